#pragma once
// The host's worker threads (listing files, order release, address
// reporter): each runs its own loop on a thread of its own and checks its
// stop flag at least once a second. The host starts them at "Iniciar" and
// asks them to stop, and awaits them, at "Parar".
//
// Threading: StopFlag may be set from any thread and waited on from the
// worker's thread; WorkerThread is driven from the host's thread only.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ordalo {

class StopFlag {
 public:
  void Set();
  bool IsSet() const { return set_.load(); }
  // Sleeps up to d; true when the flag was set (at once, not after d).
  bool WaitFor(std::chrono::milliseconds d) const;

 private:
  std::atomic<bool> set_{false};
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
};

class BackgroundWorker {
 public:
  virtual ~BackgroundWorker() = default;
  virtual std::string Name() const = 0;
  // The worker's loop; returns once stop is set (within a second).
  virtual void Run(const StopFlag& stop) = 0;
};

using WorkerFactory = std::function<std::unique_ptr<BackgroundWorker>()>;

// One running worker: its thread and its stop flag.
class WorkerThread {
 public:
  explicit WorkerThread(std::unique_ptr<BackgroundWorker> worker);
  ~WorkerThread();  // stops and joins
  void Stop();      // asks it to end and waits for it
  bool Running() const { return thread_.joinable(); }

 private:
  std::unique_ptr<BackgroundWorker> worker_;
  StopFlag stop_;
  std::thread thread_;
};

}  // namespace ordalo
