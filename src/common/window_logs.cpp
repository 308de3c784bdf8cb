/*
 * Keeps each memo as a queue of lines with its byte total, all under one mutex; Add shortens an
 * overlong line before locking, then evicts, stores and forwards it to the sink.
 */
#include "common/window_logs.hpp"

namespace ordalo {

void WindowLogs::SetSink(Sink sink) {
  std::lock_guard<std::mutex> lock(mu_);
  sink_ = std::move(sink);
}

void WindowLogs::Add(Memo memo, const std::string& text) {
  std::string line = text;
  if (line.size() > kMaxLineBytes) {
    // Cut at a character boundary: never inside a UTF-8 sequence.
    size_t end = kMaxLineBytes;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    line.resize(end);
    line += "...";
  }
  std::lock_guard<std::mutex> lock(mu_);
  auto& memo_lines = memo == Memo::Requests ? requests_ : errors_;
  while (!memo_lines.lines.empty() &&
         (memo_lines.lines.size() >= kMaxLines || memo_lines.bytes + line.size() > kMaxBytes)) {
    memo_lines.bytes -= memo_lines.lines.front().size();
    memo_lines.lines.pop_front();
  }
  memo_lines.bytes += line.size();
  memo_lines.lines.push_back(line);
  if (sink_) sink_(memo, line);
}

void WindowLogs::Clear(Memo memo) {
  std::lock_guard<std::mutex> lock(mu_);
  auto& memo_lines = memo == Memo::Requests ? requests_ : errors_;
  memo_lines.lines.clear();
  memo_lines.bytes = 0;
}

std::vector<std::string> WindowLogs::Lines(Memo memo) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto& memo_lines = memo == Memo::Requests ? requests_ : errors_;
  return {memo_lines.lines.begin(), memo_lines.lines.end()};
}

}  // namespace ordalo
