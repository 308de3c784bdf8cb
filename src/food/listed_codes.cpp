/*
 * Wraps a vector of codes in one mutex, and each method holds the lock for its whole body.
 * Snapshot returns a copy, so callers can read it without holding the lock.
 */
#include "food/listed_codes.hpp"

namespace ordalo {

void ListedCodes::Add(std::string code) {
  std::lock_guard<std::mutex> lock(mu_);
  codes_.push_back(std::move(code));
}

void ListedCodes::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  codes_.clear();
}

std::vector<std::string> ListedCodes::Snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  return codes_;
}

std::size_t ListedCodes::Size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return codes_.size();
}


}  // namespace ordalo
