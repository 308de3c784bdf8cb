#include "common/window_logs.hpp"

namespace ordalo {

void WindowLogs::SetSink(Sink sink) {
  std::lock_guard<std::mutex> lock(mu_);
  sink_ = std::move(sink);
}

void WindowLogs::Add(Memo memo, const std::string& line) {
  std::lock_guard<std::mutex> lock(mu_);
  auto& lines = memo == Memo::Requests ? requests_ : errors_;
  if (lines.size() >= kMaxLines) lines.pop_front();
  lines.push_back(line);
  if (sink_) sink_(memo, line);
}

void WindowLogs::Clear(Memo memo) {
  std::lock_guard<std::mutex> lock(mu_);
  (memo == Memo::Requests ? requests_ : errors_).clear();
}

std::vector<std::string> WindowLogs::Lines(Memo memo) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto& lines = memo == Memo::Requests ? requests_ : errors_;
  return {lines.begin(), lines.end()};
}

}  // namespace ordalo
