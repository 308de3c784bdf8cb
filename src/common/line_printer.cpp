#include "common/line_printer.hpp"

#include <chrono>
#include <cstdio>
#include <utility>

namespace ordalo {

namespace {
constexpr std::chrono::milliseconds kGather{20};

void WriteToStandardOutput(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}
}  // namespace

LinePrinter::LinePrinter(std::size_t capacity, Output output)
    : capacity_(capacity > 0 ? capacity : 1), output_(output ? std::move(output) : WriteToStandardOutput) {
  thread_ = std::thread([this] { Run(); });
}

LinePrinter::~LinePrinter() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    if (dropped_since_) queue_.push_back(DroppedNotice(std::exchange(dropped_since_, 0)));
  }
  wake_.notify_one();
  thread_.join();
}

std::string LinePrinter::DroppedNotice(std::size_t count) {
  return "[" + std::to_string(count) + " linha(s) do log não impressa(s): saída padrão lenta]";
}

void LinePrinter::Print(std::string line) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (queue_.size() >= capacity_) {
      ++dropped_since_;
      ++dropped_total_;
      return;
    }
    // The notice may take the queue one past its capacity: it is one line.
    if (dropped_since_) queue_.push_back(DroppedNotice(std::exchange(dropped_since_, 0)));
    queue_.push_back(std::move(line));
  }
  wake_.notify_one();
}

std::size_t LinePrinter::Dropped() const {
  std::lock_guard<std::mutex> lock(mu_);
  return dropped_total_;
}

void LinePrinter::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything printed
    if (!stopping_) {
      // A busy server adds a line per request: gathering them for a moment
      // makes one wake-up and one write per batch instead of one per line.
      // Print finds nobody waiting meanwhile and wakes no one.
      lock.unlock();
      std::this_thread::sleep_for(kGather);
      lock.lock();
    }
    std::deque<std::string> lines;
    lines.swap(queue_);
    lock.unlock();
    std::string text;
    for (const std::string& line : lines) text.append(line).append("\n");
    output_(text);
    lock.lock();
  }
}

}  // namespace ordalo
