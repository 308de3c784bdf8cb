#include "dispatch/item_buffer.hpp"

namespace ordalo {

ItemBuffer::Flush::Flush(ItemBuffer* owner, int order, bool found, std::vector<std::string> lines)
    : owner_(owner), order_(order), found_(found), lines_(std::move(lines)), done_(lines_.size(), false) {}

ItemBuffer::Flush::Flush(Flush&& o) noexcept
    : owner_(o.owner_), order_(o.order_), found_(o.found_), lines_(std::move(o.lines_)), done_(std::move(o.done_)) {
  o.owner_ = nullptr;
}

void ItemBuffer::Flush::End() {
  if (!owner_) return;
  std::vector<std::string> unwritten;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (!done_[i]) unwritten.push_back(std::move(lines_[i]));
  ItemBuffer* owner = owner_;
  owner_ = nullptr;
  owner->EndFlush(order_, std::move(unwritten));
}

void ItemBuffer::Append(int order, std::string line) {
  std::lock_guard<std::mutex> lock(mu_);
  open_[order].push_back(std::move(line));
  last_activity_[order] = std::chrono::steady_clock::now();
}

bool ItemBuffer::Busy(int order, std::chrono::steady_clock::duration recent) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (open_.count(order) || flushing_.count(order)) return true;
  auto it = last_activity_.find(order);
  if (it == last_activity_.end()) return false;
  if (std::chrono::steady_clock::now() - it->second < recent) return true;
  last_activity_.erase(it);
  return false;
}

ItemBuffer::Flush ItemBuffer::BeginFlush(int order) {
  std::unique_lock<std::mutex> lock(mu_);
  flush_done_.wait(lock, [&] { return flushing_.count(order) == 0; });
  flushing_.insert(order);
  auto it = open_.find(order);
  if (it == open_.end()) return Flush(this, order, false, {});
  std::vector<std::string> lines = std::move(it->second);
  open_.erase(it);
  return Flush(this, order, true, std::move(lines));
}

void ItemBuffer::EndFlush(int order, std::vector<std::string> unwritten) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!unwritten.empty()) {
      auto& entry = open_[order];
      entry.insert(entry.begin(), std::make_move_iterator(unwritten.begin()),
                   std::make_move_iterator(unwritten.end()));
    }
    flushing_.erase(order);
    last_activity_[order] = std::chrono::steady_clock::now();
  }
  flush_done_.notify_all();
}

std::vector<std::string> ItemBuffer::Pending(int order) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = open_.find(order);
  return it == open_.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace ordalo
