#pragma once
// LinePrinter prints lines from a thread of its own, so that whoever hands it
// a line never waits for the output: ordalo-server prints the window's log
// lines through it, and a slow pipe on standard output must not hold up the
// requests that add those lines. Lines come out in the order they were given.
// The queue holds at most `capacity` lines; a line that finds it full is
// dropped and counted, and the printer says how many it dropped, in their
// place, before the next line it prints. A line comes out within a few tens
// of milliseconds: lines arriving close together are printed together.
//
// Threading: Print and Dropped may be called from any thread at once; Print
// takes the queue's mutex for a push and never waits for the output. The
// output function runs on the printer's thread only. The destructor prints
// what is queued and ends the thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace ordalo {

class LinePrinter {
 public:
  // Receives one or more whole lines, each ending with '\n'.
  using Output = std::function<void(const std::string& text)>;

  // The default output writes to standard output and flushes it.
  explicit LinePrinter(std::size_t capacity = 10000, Output output = {});
  ~LinePrinter();
  LinePrinter(const LinePrinter&) = delete;
  LinePrinter& operator=(const LinePrinter&) = delete;

  void Print(std::string line);
  // Lines dropped since the printer was made.
  std::size_t Dropped() const;

  // The line that stands for `count` dropped lines.
  static std::string DroppedNotice(std::size_t count);

 private:
  void Run();

  const std::size_t capacity_;
  Output output_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;    // mu_
  std::size_t dropped_since_ = 0;    // dropped since the last queued line; mu_
  std::size_t dropped_total_ = 0;    // mu_
  bool stopping_ = false;            // mu_
  std::thread thread_;
};

}  // namespace ordalo
