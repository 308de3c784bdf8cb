#include "common/line_printer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/window_logs.hpp"

namespace ordalo {
namespace {

// An output that blocks until it is opened, as a pipe nobody reads does.
class Gate {
 public:
  void Output(const std::string& text) {
    std::unique_lock<std::mutex> lock(mu_);
    entered_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
    printed_ += text;
    cv_.notify_all();
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool WaitPrinted(const std::string& tail) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] {
      return printed_.size() >= tail.size() && printed_.compare(printed_.size() - tail.size(), tail.size(), tail) == 0;
    });
  }
  std::string printed() {
    std::lock_guard<std::mutex> lock(mu_);
    return printed_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false, open_ = false;
  std::string printed_;
};

// Window lines that go to a stuck standard output never hold up the thread
// adding them; what fits in the queue comes out in order, and the rest is
// counted in its place.
TEST(LinePrinter, AStuckOutputNeverHoldsUpTheWindowLogs) {
  Gate gate;
  WindowLogs logs;
  {
    LinePrinter printer(10, [&](const std::string& text) { gate.Output(text); });
    logs.SetSink([&](Memo, const std::string& line) { printer.Print(line); });
    logs.Add(Memo::Requests, "first");
    ASSERT_TRUE(gate.WaitEntered());  // the printer is stuck on "first"

    std::atomic<bool> done{false};
    std::thread adder([&] {
      for (int i = 1; i <= 1000; ++i) logs.Add(i % 2 ? Memo::Requests : Memo::Errors, std::to_string(i));
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool finished = done;
    gate.Open();
    adder.join();
    ASSERT_TRUE(finished) << "adding a window line waited for the output";
    EXPECT_EQ(printer.Dropped(), 990u);
    ASSERT_TRUE(gate.WaitPrinted("\n10\n"));  // the queue has room again
    logs.Add(Memo::Errors, "after");
    logs.SetSink(nullptr);
  }  // the printer prints what is queued before it ends
  std::string expected = "first\n";
  for (int i = 1; i <= 10; ++i) expected += std::to_string(i) + "\n";
  expected += LinePrinter::DroppedNotice(990) + "\nafter\n";
  EXPECT_EQ(gate.printed(), expected);
  EXPECT_EQ(logs.Lines(Memo::Requests).size(), 501u);  // the memos keep every line
}

TEST(LinePrinter, DropsAtTheEndAreStillCounted) {
  Gate gate;
  {
    LinePrinter printer(1, [&](const std::string& text) { gate.Output(text); });
    printer.Print("a");
    ASSERT_TRUE(gate.WaitEntered());
    printer.Print("b");
    printer.Print("c");
    printer.Print("d");
    gate.Open();
  }
  EXPECT_EQ(gate.printed(), "a\nb\n" + LinePrinter::DroppedNotice(2) + "\n");
}

}  // namespace
}  // namespace ordalo
