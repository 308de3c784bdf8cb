#pragma once
// The window's two log memos ("Log's de requisição" and "Log's de erro"),
// kept here so that the headless server and the console share them. Each memo
// holds at most 1000 lines: adding the 1001st removes the first. A line is cut
// to kMaxLineBytes and a memo holds at most kMaxBytes in all (its oldest lines
// go first), so a front end sending megabytes cannot grow them.
//
// Threading: lines arrive from every request thread, the workers and the
// main thread. Add() takes one mutex, appends the line and hands it to the
// sink under that same mutex, so the sink sees lines in arrival order and one
// at a time. A sink must never wait for its output, since request threads are
// held meanwhile: it posts to the window's thread, or hands the line to a
// LinePrinter (ordalo-server's standard output).

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ordalo {

enum class Memo { Requests, Errors };

class WindowLogs {
 public:
  using Sink = std::function<void(Memo, const std::string&)>;
  static constexpr size_t kMaxLines = 1000;
  static constexpr size_t kMaxLineBytes = 4096;
  static constexpr size_t kMaxBytes = 1 << 20;

  void SetSink(Sink sink);
  void Add(Memo memo, const std::string& line);
  void Clear(Memo memo);
  std::vector<std::string> Lines(Memo memo) const;

 private:
  mutable std::mutex mu_;
  struct Lines_ {
    std::deque<std::string> lines;
    size_t bytes = 0;
  };
  Lines_ requests_, errors_;
  Sink sink_;
};

}  // namespace ordalo
