#pragma once
// TMyThread3, the address-report worker: every FIntervalo seconds it runs one
// report (given by the host: the post of name, machine and address to the
// cloud service) and shows "DNS: " followed by the answer, or by the
// error's message, through the status sink. Errors never end it.
//
// Threading: Run runs on the worker's own thread; the report and the status
// sink are called from it (the host's sink hands the text to the window's
// thread). FIntervalo is set before the thread starts.

#include <functional>
#include <string>

#include "common/worker.hpp"

namespace ordalo {

class TMyThread3 : public BackgroundWorker {
 public:
  // One exchange; returns the answer's text or raises. It gives up (raises)
  // once `cancelled` answers true, so that "Parar" never waits for the network.
  using Report = std::function<std::string(const std::function<bool()>& cancelled)>;
  using StatusSink = std::function<void(const std::string&)>;

  TMyThread3(Report report, StatusSink status) : report_(std::move(report)), status_(std::move(status)) {}

  std::string Name() const override { return "TMyThread3"; }
  // Waits FIntervalo seconds in one-second steps and reports, until stop is
  // set. A stop during the wait ends the worker without a last report, so
  // that "Parar" never waits for the network.
  void Run(const StopFlag& stop) override;
  // One report and its status text; `stop`, when given, cuts the report short.
  void Pass(const StopFlag* stop = nullptr);

  int FIntervalo = 10;

 private:
  Report report_;
  StatusSink status_;
};

}  // namespace ordalo
