#pragma once
// Process-wide mutexes by key: "one at a time per table", "one at a time per
// order". A key is in the table only while it is held, so the table stays as
// small as the number of keys in use.
//
// Threading: Lock may be called from any thread; the returned guard releases
// the key when it is destroyed and belongs to the thread that took it. Taking
// two keys of the same KeyedMutex in one thread in different orders can
// deadlock: each caller takes at most one key of a given KeyedMutex.

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

namespace ordalo {

class KeyedMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& o) noexcept : owner_(o.owner_), key_(std::move(o.key_)) { o.owner_ = nullptr; }
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_) owner_->Release(key_);
    }

   private:
    friend class KeyedMutex;
    Guard(KeyedMutex* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    KeyedMutex* owner_;
    std::string key_;
  };

  // Waits until no other guard holds the key, then holds it.
  Guard Lock(const std::string& key);

  // Finding or creating the open order of a table or tab ("MESA:<area>",
  // "COMANDA:<tab>").
  static KeyedMutex& Atendimentos();
  // Drawing line numbers and writing lines of one order (the order number).
  static KeyedMutex& LinhasDoAtendimento();

 private:
  void Release(const std::string& key);

  std::mutex mu_;
  std::condition_variable released_;
  std::set<std::string> held_;  // keys held right now
};

}  // namespace ordalo
