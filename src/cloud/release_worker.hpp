#pragma once
// TMyThread2, the order-release worker: every FIntervalo seconds it frees the
// orders of the open-order register that a device has held in use without
// any change for more than "DESBLOQUEIO"/"TEMPO" minutes, so that another
// terminal may open them. It has a database connection of its own, opened
// for a pass only when the register lists orders, and reports failures to
// the error log.
//
// Threading: Run and Pass run on the worker's own thread (or a test's);
// the register is read through its own lock and its order numbers copied
// before the statement is built. The error sink is called from that thread.

#include <functional>
#include <memory>
#include <string>

#include "db/firebird.hpp"
#include "host/worker.hpp"

namespace ordalo {

class OpenOrderRegister;

class TMyThread2 : public HostWorker {
 public:
  using ErrorSink = std::function<void(const std::string&)>;
  // An open connection to the Food database.
  using Connector = std::function<std::unique_ptr<db::Connection>()>;

  // Without a connector the worker attaches as the server does, with the
  // location and account of Config.ini read at each pass.
  explicit TMyThread2(ErrorSink on_error, OpenOrderRegister* open_orders = nullptr, Connector connect = {});

  std::string Name() const override { return "TMyThread2"; }
  // Waits FIntervalo seconds, runs a pass, and again, until stop is set.
  void Run(const StopFlag& stop) override;

  // One pass. False when the database could not be reached (logged at the
  // first failed pass of an outage; the next pass tries again); errors of
  // the release itself are logged and the pass still counts as done.
  bool Pass(const StopFlag& stop);

  // Seconds between passes.
  int FIntervalo = 10;

 private:
  void Report(const std::string& text);

  ErrorSink on_error_;
  OpenOrderRegister& open_orders_;
  Connector connect_;
  bool sem_conexao_ = false;  // the last pass could not reach the database
};

}  // namespace ordalo
