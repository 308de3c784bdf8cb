#pragma once
// The weight capture of the headless server: the machine the settings
// describe reads once on a thread of its own, and the request waits for it
// at most a time limit. A reading that outlives the limit (or a stop) goes on
// in the background and holds the device until it ends; the next capture
// waits for it within its own limit.
//
// Threading: Capture and Abort from any thread. Captures are serialised on
// the device; every state they share is guarded by one mutex.

#include <chrono>
#include <functional>
#include <memory>

#include "food/weight_capture.hpp"

namespace ordalo {

class TWeightingMachine;

class HeadlessWeightCapture : public WeightCapture {
 public:
  using MachineFactory = std::function<std::unique_ptr<TWeightingMachine>()>;
  // The default factory builds the machine from Config.ini at each capture,
  // so changed settings take effect at the next reading.
  static constexpr std::chrono::milliseconds kDefaultLimit{15000};

  explicit HeadlessWeightCapture(MachineFactory factory = nullptr,
                                 std::chrono::milliseconds limit = kDefaultLimit);
  ~HeadlessWeightCapture() override;

  WeightCaptureResult Capture() override;
  void Abort() override;
  void Resume() override;

 private:
  struct Shared;
  MachineFactory factory_;
  std::chrono::milliseconds limit_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace ordalo
