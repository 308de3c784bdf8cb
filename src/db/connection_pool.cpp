#include "db/connection_pool.hpp"

#include <algorithm>

namespace ordalo::db {

namespace {
// An idle attachment older than this is pinged before it is handed out, so a
// server restart costs one failed ping, not one failed request.
constexpr auto kPingAfter = std::chrono::seconds(30);
}  // namespace

ConnectionPool::Lease& ConnectionPool::Lease::operator=(Lease&& o) noexcept {
  if (this != &o) {
    if (pool_ && conn_) pool_->Return(std::move(conn_));
    pool_ = o.pool_;
    conn_ = std::move(o.conn_);
    o.pool_ = nullptr;
  }
  return *this;
}

ConnectionPool::Lease::~Lease() {
  if (pool_ && conn_) pool_->Return(std::move(conn_));
}

ConnectionPool::~ConnectionPool() { Clear(); }

ConnectionPool::Lease ConnectionPool::Acquire(const ConnectParams& params) {
  for (;;) {
    Idle found;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = std::find_if(idle_.rbegin(), idle_.rend(),
                             [&](const Idle& i) { return i.conn->params() == params; });
      if (it == idle_.rend()) break;
      found = std::move(*it);
      idle_.erase(std::next(it).base());
    }
    if (std::chrono::steady_clock::now() - found.since < kPingAfter || found.conn->Ping())
      return Lease(this, std::move(found.conn));
  }
  auto conn = std::make_unique<Connection>(params);
  conn->Open();
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++attaches_;
  }
  return Lease(this, std::move(conn));
}

void ConnectionPool::Return(std::unique_ptr<Connection> conn) {
  if (!conn->Connected()) return;
  std::unique_ptr<Connection> surplus;
  {
    std::lock_guard<std::mutex> lock(mu_);
    size_t same = std::count_if(idle_.begin(), idle_.end(),
                                [&](const Idle& i) { return i.conn->params() == conn->params(); });
    if (same >= max_idle_) {
      surplus = std::move(conn);
    } else {
      idle_.push_back(Idle{std::move(conn), std::chrono::steady_clock::now()});
    }
  }
  // surplus detaches here, outside the lock.
}

void ConnectionPool::Clear() {
  std::vector<Idle> drop;
  {
    std::lock_guard<std::mutex> lock(mu_);
    drop.swap(idle_);
  }
}

size_t ConnectionPool::IdleCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return idle_.size();
}

void ConnectionPool::SetMaxIdle(size_t max_idle_per_params) {
  std::lock_guard<std::mutex> lock(mu_);
  max_idle_ = std::max<size_t>(max_idle_per_params, 1);
}

size_t ConnectionPool::MaxIdle() const {
  std::lock_guard<std::mutex> lock(mu_);
  return max_idle_;
}

size_t ConnectionPool::AttachCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return attaches_;
}

ConnectionPool& ConnectionPool::Shared() {
  static ConnectionPool pool;
  return pool;
}

}  // namespace ordalo::db
