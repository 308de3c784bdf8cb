/*
 * Each call takes one scale reading. It waits for the device to be free, builds a machine through
 * the factory, reads on a detached thread and then waits for the result until a deadline or an
 * Abort. Shared is reached only under its mutex, and each reading thread holds its own copy of the
 * pointer to it.
 */
#include "host/headless_weight_capture.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "scale/scale_settings.hpp"
#include "scale/weighting_machine.hpp"

namespace ordalo {

namespace {
constexpr const char* kTimedOut = "Tempo esgotado aguardando a balança.";
}

// Lives as long as the last reading thread that uses it.
struct HeadlessWeightCapture::Shared {
  std::mutex mu;
  std::condition_variable changed;
  bool device_busy = false;
  // A counter rather than a flag, so a Resume soon after an Abort cannot hide it: a capture that
  // saw 3 on entry still finds 4 and is cancelled.
  unsigned aborts = 0;  // every Abort ends the captures waiting at that moment
  bool stopped = false;  // from Abort to Resume
};

HeadlessWeightCapture::HeadlessWeightCapture(MachineFactory factory, std::chrono::milliseconds limit)
    : factory_(std::move(factory)), limit_(limit), shared_(std::make_shared<Shared>()) {
  if (!factory_) factory_ = [] { return CreateWeightingMachine(IniFile(ConfigIniPath())); };
}

HeadlessWeightCapture::~HeadlessWeightCapture() { Abort(); }

void HeadlessWeightCapture::Abort() {
  std::lock_guard<std::mutex> lock(shared_->mu);
  ++shared_->aborts;
  shared_->stopped = true;
  shared_->changed.notify_all();
}

void HeadlessWeightCapture::Resume() {
  std::lock_guard<std::mutex> lock(shared_->mu);
  shared_->stopped = false;
}

WeightCaptureResult HeadlessWeightCapture::Capture() {
  struct Reading {
    bool done = false;
    WeightCaptureResult result;
  };
  auto reading = std::make_shared<Reading>();
  std::shared_ptr<Shared> shared = shared_;
  // One deadline covers both waits: with the 15000 ms default, 10 s spent waiting for a leftover
  // reading leaves 5 s for this one.
  const auto deadline = std::chrono::steady_clock::now() + limit_;
  std::unique_lock<std::mutex> lock(shared->mu);
  const unsigned aborts = shared->aborts;
  auto timed_out = [&] {
    WeightCaptureResult r;
    r.message = kTimedOut;
    return r;
  };
  auto cancelled = [&] {
    WeightCaptureResult r;
    r.outcome = WeightCaptureResult::Outcome::Cancelled;
    r.message = kWeightCaptureCancelled;
    return r;
  };
  if (shared->stopped) return cancelled();
  // A reading left over from an earlier capture still holds the device.
  if (!shared->changed.wait_until(lock, deadline, [&] { return !shared->device_busy || shared->aborts != aborts; }))
    return timed_out();
  if (shared->aborts != aborts) return cancelled();
  shared->device_busy = true;
  std::unique_ptr<TWeightingMachine> machine;
  try {
    machine = factory_();
  } catch (const std::exception& e) {
    // The device is freed and the waiters are woken, or the next capture would wait for a reading
    // that never starts.
    shared->device_busy = false;
    shared->changed.notify_all();
    WeightCaptureResult r;
    r.message = e.what();
    return r;
  }
  // The thread is detached, so a reading that outlasts the deadline or an Abort runs on, and it
  // keeps device_busy set until it ends.
  std::thread([shared, reading, machine = std::move(machine)]() mutable {
    WeightCaptureResult r;
    float weight = 0;
    if (machine->getWeight(weight)) {
      r.outcome = WeightCaptureResult::Outcome::Ok;
      r.weight = weight;
    }
    r.code = machine->ErrorDetail().Value;
    r.message = machine->ErrorDetail().Name;
    machine.reset();  // closes the port before the next capture may open it
    std::lock_guard<std::mutex> guard(shared->mu);
    reading->done = true;
    reading->result = std::move(r);
    shared->device_busy = false;
    shared->changed.notify_all();
  }).detach();
  if (!shared->changed.wait_until(lock, deadline, [&] { return reading->done || shared->aborts != aborts; }))
    return timed_out();
  // A reading that finished is returned even when an Abort came in during the same wait.
  if (!reading->done) return cancelled();
  return reading->result;
}

}  // namespace ordalo
