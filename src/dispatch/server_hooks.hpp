#pragma once
// The request hooks of the running server: the journal and logs, the
// open-order register and the terminal-use guard, with the terminal code
// read from Config.ini. One per process; safe to call from any thread.

#include "dispatch/request_hooks.hpp"

namespace ordalo {

class RequestJournal;
class OpenOrderRegister;

class ServerHooks : public RequestHooks {
 public:
  ServerHooks(RequestJournal& journal, OpenOrderRegister& orders) : journal_(journal), orders_(orders) {}

  void Journal(int tipo, const std::string& payload) override;
  void PosLog(const std::string& payload) override;
  void UpdateRegister(int order, int tipo, const std::string& payload) override;
  GuardVerdict Guard(const std::string& payload, int tipo, db::Connection& connection) override;
  int WaitingTurnMs() override;
  void ClosingEnded(int order) override;
  void ErrorLog(const std::string& text) override;

 private:
  RequestJournal& journal_;
  OpenOrderRegister& orders_;
};

}  // namespace ordalo
