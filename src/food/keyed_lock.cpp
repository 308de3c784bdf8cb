/*
 * Keeps a set of held keys under one mutex. Lock waits on the condition variable until its key is
 * absent from the set. Release erases the key and wakes every waiter so each can check again.
 */
#include "food/keyed_lock.hpp"

namespace ordalo {

KeyedMutex::Guard KeyedMutex::Lock(const std::string& key) {
  std::unique_lock<std::mutex> lock(mu_);
  released_.wait(lock, [&] { return held_.count(key) == 0; });
  held_.insert(key);
  return Guard(this, key);
}

void KeyedMutex::Release(const std::string& key) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    held_.erase(key);
  }
  released_.notify_all();
}

KeyedMutex& KeyedMutex::Atendimentos() {
  static KeyedMutex m;
  return m;
}

KeyedMutex& KeyedMutex::LinhasDoAtendimento() {
  static KeyedMutex m;
  return m;
}

}  // namespace ordalo
