#pragma once
// TMyThread2, the order-release worker: every FIntervalo seconds it frees the
// orders the server has seen named (the open-order register, read through a
// function the host gives it) that a device has held in use without
// any change for more than "DESBLOQUEIO"/"TEMPO" minutes, so that another
// terminal may open them, and tells the Food service to forget them
// (ForgetOrder). It has a database connection of its own, opened
// for a pass only when the register lists orders, and reports failures to
// the error log.
//
// Threading: Run and Pass run on the worker's own thread (or a test's); the
// order list function is called from that thread and must be safe for it
// (the register copies its numbers under its own lock). The error sink is
// called from that thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/firebird.hpp"
#include "common/worker.hpp"

namespace ordalo {

class TMyThread2 : public BackgroundWorker {
 public:
  using ErrorSink = std::function<void(const std::string&)>;
  // An open connection to the Food database.
  using Connector = std::function<std::unique_ptr<db::Connection>()>;
  // The order numbers to look at.
  using OrderList = std::function<std::vector<int>()>;

  // Without a connector the worker attaches as the server does, with the
  // location and account of Config.ini read at each pass.
  TMyThread2(ErrorSink on_error, OrderList open_orders, Connector connect = {});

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
  OrderList open_orders_;
  Connector connect_;
  bool sem_conexao_ = false;  // the last pass could not reach the database
};

}  // namespace ordalo
