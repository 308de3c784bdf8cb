/*
 * Lets request threads obtain a weight from the capture window on the GUI thread. Capture
 * registers a Pending under mu_ and either runs the window in place or posts ShowWindow and waits
 * on changed_ until that Pending is done. Finish records the window's result; Abort cancels every
 * open Pending and blocks new captures until Resume. Whichever of them reaches a Pending first
 * decides its result.
 */
#include "console/console_weight_capture.hpp"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "console/frm_weight_capture.hpp"
#include "scale/scale_settings.hpp"
#include "scale/weighting_machine.hpp"

namespace ordalo {

namespace {

// mrOk and mrAbort both carry the window's error detail; any other modal result counts as
// cancelled.
WeightCaptureResult ResultOf(const TFrmWeightCapture& window, int modal_result) {
  WeightCaptureResult r;
  if (modal_result == TFrmWeightCapture::mrOk) {
    r.outcome = WeightCaptureResult::Outcome::Ok;
    r.weight = window.Weight();
    r.code = window.ErrorDetail().Value;
    r.message = window.ErrorDetail().Name;
  } else if (modal_result == TFrmWeightCapture::mrAbort) {
    r.outcome = WeightCaptureResult::Outcome::Failed;
    r.code = window.ErrorDetail().Value;
    r.message = window.ErrorDetail().Name;
  } else {
    r.outcome = WeightCaptureResult::Outcome::Cancelled;
    r.message = kWeightCaptureCancelled;
  }
  return r;
}

WeightCaptureResult Cancelled() {
  WeightCaptureResult r;
  r.outcome = WeightCaptureResult::Outcome::Cancelled;
  r.message = kWeightCaptureCancelled;
  return r;
}

}  // namespace

ConsoleWeightCapture::ConsoleWeightCapture(MachineFactory factory, QObject* parent)
    : QObject(parent), factory_(std::move(factory)) {
  // The lambda builds a fresh IniFile on each call, so edits to Config.ini apply to the next
  // capture.
  if (!factory_) factory_ = [] { return CreateWeightingMachine(IniFile(ConfigIniPath())); };
}

ConsoleWeightCapture::~ConsoleWeightCapture() { Abort(); }

void ConsoleWeightCapture::Abort() {
  std::lock_guard<std::mutex> lock(mu_);
  stopped_ = true;
  // Requests blocked in Capture wake on notify_all and return Cancelled; the destructor relies on
  // this to release them.
  for (auto& p : pending_) {
    if (p->done) continue;
    p->done = true;
    p->result = Cancelled();
  }
  pending_.clear();
  changed_.notify_all();
}

void ConsoleWeightCapture::Resume() {
  std::lock_guard<std::mutex> lock(mu_);
  stopped_ = false;
}

void ConsoleWeightCapture::Finish(const std::shared_ptr<Pending>& pending, WeightCaptureResult result) {
  std::lock_guard<std::mutex> lock(mu_);
  // A Pending already cancelled by Abort keeps Cancelled; a window closing later only removes it
  // from the list.
  if (!pending->done) {
    pending->done = true;
    pending->result = std::move(result);
  }
  pending_.erase(std::remove(pending_.begin(), pending_.end(), pending), pending_.end());
  changed_.notify_all();
}

bool ConsoleWeightCapture::MakeMachine(const std::shared_ptr<Pending>& pending,
                                       std::unique_ptr<TWeightingMachine>& machine) {
  try {
    machine = factory_();
    return true;
  } catch (const std::exception& e) {
    WeightCaptureResult r;
    // Only the message is set; the outcome keeps WeightCaptureResult's default.
    r.message = e.what();
    Finish(pending, std::move(r));
    return false;
  }
}

void ConsoleWeightCapture::ShowWindow(std::shared_ptr<Pending> pending) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (pending->done) return;  // aborted before the window could show
  }
  std::unique_ptr<TWeightingMachine> machine;
  if (!MakeMachine(pending, machine)) return;
  auto* window = new TFrmWeightCapture(std::move(machine));
  // The dialog is freed by deleteLater after finished, once ResultOf has read it, and the lambda's
  // copy of pending keeps it alive until then.
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  connect(window, &QDialog::finished, this, [this, window, pending](int result) {
    Finish(pending, ResultOf(*window, result));
    window->deleteLater();
  });
  // open returns at once; the requester stays blocked in Capture until finished fires.
  window->open();
}

WeightCaptureResult ConsoleWeightCapture::Capture() {
  auto pending = std::make_shared<Pending>();
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_) return Cancelled();
    pending_.push_back(pending);
  }
  if (QThread::currentThread() == thread()) {
    // Already on the GUI thread: the window runs modally right here.
    std::unique_ptr<TWeightingMachine> machine;
    if (!MakeMachine(pending, machine)) return pending->result;
    TFrmWeightCapture window(std::move(machine));
    int result = window.exec();
    Finish(pending, ResultOf(window, result));
    return pending->result;
  }
  QMetaObject::invokeMethod(this, [this, pending] { ShowWindow(pending); }, Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(mu_);
  changed_.wait(lock, [&] { return pending->done; });
  return pending->result;
}

}  // namespace ordalo
