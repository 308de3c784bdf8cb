/*
 * Each worker thread starts in the constructor and ends through its stop flag, which wakes any
 * WaitFor at once.
 */
#include "common/worker.hpp"

namespace ordalo {

void StopFlag::Set() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    set_ = true;
  }
  cv_.notify_all();
}

bool StopFlag::WaitFor(std::chrono::milliseconds d) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, d, [&] { return set_.load(); });
}

WorkerThread::WorkerThread(std::unique_ptr<BackgroundWorker> worker) : worker_(std::move(worker)) {
  // worker_ and stop_ are declared before thread_, so both exist before the thread runs.
  thread_ = std::thread([this] { worker_->Run(stop_); });
}

WorkerThread::~WorkerThread() { Stop(); }

void WorkerThread::Stop() {
  stop_.Set();
  if (thread_.joinable()) thread_.join();
}

}  // namespace ordalo
