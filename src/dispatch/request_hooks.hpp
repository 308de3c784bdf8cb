#pragma once
// What the dispatcher asks, around each operation, of the request journal and
// logs, the open-order register and the terminal-use guard. The host gives
// the dispatcher one object for the whole process; its methods are called
// from every request thread at once and must be safe for that.

#include <memory>
#include <string>

#include "common/error_reporter.hpp"
#include "data/custom_http_status.hpp"

namespace ordalo {

namespace db {
class Connection;
}

struct GuardVerdict {
  bool pass = true;
  int order = 0;                                // the order number the payload names, 0 when none
  std::unique_ptr<TCustomHttpStatus> refusal;  // set when !pass
};

class RequestHooks : public ErrorReporter {
 public:
  virtual ~RequestHooks() = default;
  // The request journal: the code and the decoded payload.
  virtual void Journal(int tipo, const std::string& payload) = 0;
  // The POS log: the payload of code 99.
  virtual void PosLog(const std::string& payload) = 0;
  // The open-order register: order number (0 = read it from the payload).
  virtual void UpdateRegister(int order, int tipo, const std::string& payload) = 0;
  // The terminal-use guard.
  virtual GuardVerdict Guard(const std::string& payload, int tipo, db::Connection& connection) = 0;
  // Milliseconds a closing waits for its turn.
  virtual int WaitingTurnMs() = 0;
  // A closing of the order has ended (closed, refused or failed): it no
  // longer counts in the waiting turn of other closings.
  virtual void ClosingEnded(int order) = 0;
  // The error log (the caller prefixes its text as it needs).
  virtual void ErrorLog(const std::string& text) = 0;

  // The Food service reports through the error log.
  void ReportError(const std::string& text) final { ErrorLog(text); }
};

// Hooks that journal nothing and let every request pass with the order number
// its payload names: what runs where no journal, register or guard is set up.
class PassThroughHooks : public RequestHooks {
 public:
  void Journal(int, const std::string&) override {}
  void PosLog(const std::string&) override {}
  void UpdateRegister(int, int, const std::string&) override {}
  GuardVerdict Guard(const std::string& payload, int tipo, db::Connection& connection) override;
  int WaitingTurnMs() override { return 0; }
  void ClosingEnded(int) override {}
  void ErrorLog(const std::string& text) override;
};

}  // namespace ordalo
