// The headless server's weight capture: a reading within its time limit, a
// reading that outlives it (and still holds the scale for the next one), and
// a stop that ends a capture in progress.

#include "host/headless_weight_capture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "scale/weighting_machine.hpp"

namespace ordalo {
namespace {

using namespace std::chrono_literals;
using Outcome = WeightCaptureResult::Outcome;

// A scale that answers after `delay` with `weight`, counting readings that
// overlap.
struct Probe {
  std::atomic<int> inside{0}, most_inside{0}, readings{0};
};

class SlowMachine : public TWeightingMachine {
 public:
  SlowMachine(Probe& probe, std::chrono::milliseconds delay, bool ok) : probe_(probe), delay_(delay), ok_(ok) {}
  bool getWeight(float& Weight) override {
    int now = ++probe_.inside;
    for (int seen = probe_.most_inside; now > seen && !probe_.most_inside.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::sleep_for(delay_);
    ++probe_.readings;
    --probe_.inside;
    if (!ok_) {
      SetStatus(true, WeightStatus(weight_status::kInvalidReply, "abc"));
      return false;
    }
    Weight = 1.25f;
    SetStatus(false, WeightStatus(weight_status::kOk));
    return true;
  }

 private:
  Probe& probe_;
  std::chrono::milliseconds delay_;
  bool ok_;
};

TEST(HeadlessWeightCapture, AReadingWithinTheLimit) {
  Probe probe;
  HeadlessWeightCapture ok([&] { return std::make_unique<SlowMachine>(probe, 10ms, true); }, 5s);
  WeightCaptureResult r = ok.Capture();
  EXPECT_EQ(r.outcome, Outcome::Ok);
  EXPECT_FLOAT_EQ(r.weight, 1.25f);
  EXPECT_EQ(r.code, 0x11000);

  HeadlessWeightCapture failed([&] { return std::make_unique<SlowMachine>(probe, 10ms, false); }, 5s);
  r = failed.Capture();
  EXPECT_EQ(r.outcome, Outcome::Failed);
  EXPECT_EQ(r.code, 0x12001);
  EXPECT_EQ(r.message, "Peso recebido inválido. Valor original recebido: abc.");
}

TEST(HeadlessWeightCapture, AReadingPastTheLimitStillHoldsTheScale) {
  Probe probe;
  std::atomic<int> delay_ms{600};
  HeadlessWeightCapture capture(
      [&] { return std::make_unique<SlowMachine>(probe, std::chrono::milliseconds(delay_ms.load()), true); }, 100ms);
  WeightCaptureResult r = capture.Capture();
  EXPECT_EQ(r.outcome, Outcome::Failed);
  EXPECT_EQ(r.message, "Tempo esgotado aguardando a balança.");
  // The next capture waits for the first reading to end, never reads beside it.
  delay_ms = 10;
  HeadlessWeightCapture* c = &capture;
  for (int i = 0; i < 50 && probe.readings < 2; ++i) c->Capture();
  EXPECT_GE(probe.readings, 2);
  EXPECT_EQ(probe.most_inside, 1);
}

TEST(HeadlessWeightCapture, AStopEndsACaptureInProgressUntilResumed) {
  Probe probe;
  HeadlessWeightCapture capture([&] { return std::make_unique<SlowMachine>(probe, 300ms, true); }, 60s);
  WeightCaptureResult r;
  std::thread request([&] { r = capture.Capture(); });
  while (probe.inside == 0) std::this_thread::sleep_for(1ms);
  capture.Abort();
  request.join();
  EXPECT_EQ(r.outcome, Outcome::Cancelled);
  EXPECT_EQ(r.message, "Captura de peso cancelada.");
  EXPECT_EQ(capture.Capture().outcome, Outcome::Cancelled);  // stopped: refused at once
  capture.Resume();
  EXPECT_EQ(capture.Capture().outcome, Outcome::Ok);
}

}  // namespace
}  // namespace ordalo
