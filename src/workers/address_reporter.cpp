#include "workers/address_reporter.hpp"

#include <chrono>
#include <exception>

namespace ordalo {

void TMyThread3::Run(const StopFlag& stop) {
  while (!stop.IsSet()) {
    for (int i = 0; i < FIntervalo; ++i)
      if (stop.WaitFor(std::chrono::seconds(1))) return;
    Pass(&stop);
  }
}

void TMyThread3::Pass(const StopFlag* stop) {
  std::string text;
  try {
    text = "DNS: " + report_([stop] { return stop && stop->IsSet(); });
  } catch (const std::exception& e) {
    text = "DNS: " + std::string(e.what());
  }
  // A report cut short by "Parar" shows nothing: the window has just cleared its status.
  if (stop && stop->IsSet()) return;
  try {
    if (status_) status_(text);
  } catch (const std::exception&) {
    // A status that cannot be shown must not end the worker.
  }
}

}  // namespace ordalo
