/*
 * Hands out Firebird connections per parameter set, reusing idle ones before attaching new ones.
 * It counts open attachments so that SetMaxOpen can cap them. Acquire takes a connection from
 * idle_ or attaches one. A lease's destructor calls Return, which keeps the connection idle or
 * lets it detach, and Clear empties the idle list. mu_ guards idle_, open_, attaches_ and the
 * limits. returned_ wakes Acquire calls waiting at the cap whenever a connection comes back or a
 * count drops.
 */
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
    // Assigning over a live lease first gives that lease's own connection back to its pool, so the
    // connection is neither lost nor held by two leases.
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
      // The search runs from the back, so the connection returned last, the one that has waited
      // least, is reused first.
      auto it = std::find_if(idle_.rbegin(), idle_.rend(),
                             [&](const Idle& i) { return i.conn->params() == params; });
      if (it == idle_.rend()) break;
      found = std::move(*it);
      // std::next(it).base() turns the reverse iterator into the forward iterator of the same
      // element, which erase needs.
      idle_.erase(std::next(it).base());
    }
    // A connection idle for less than kPingAfter is handed out without a round trip. A failed ping
    // has already closed it, so below it stops counting as open and the loop tries the next idle
    // one.
    if (std::chrono::steady_clock::now() - found.since < kPingAfter || found.conn->Ping())
      return Lease(this, std::move(found.conn));
    std::lock_guard<std::mutex> lock(mu_);  // a dead one is no longer open
    size_t& open = OpenCount(params);
    if (open > 0) --open;
  }
  {
    // At the limit: a lease coming back is handed over (as an idle one)
    // instead of a new attachment.
    std::unique_lock<std::mutex> lock(mu_);
    // With max_open_ at 0 there is no cap. At the cap the loop waits until a count drops, a
    // matching idle connection appears, or open_wait_ runs out. After a timeout it attaches
    // anyway, above the cap.
    if (max_open_ > 0 && OpenCount(params) >= max_open_) {
      const auto until = std::chrono::steady_clock::now() + open_wait_;
      auto idle_here = [&] {
        return std::any_of(idle_.begin(), idle_.end(), [&](const Idle& i) { return i.conn->params() == params; });
      };
      while (OpenCount(params) >= max_open_ && !idle_here())
        if (returned_.wait_until(lock, until) == std::cv_status::timeout) break;
      if (idle_here()) {
        lock.unlock();
        // Calling Acquire again reruns the idle search, with its ping check, for the connection
        // that just came back.
        return Acquire(params);
      }
    }
    // The slot is counted before the attach, which runs outside the lock, so concurrent callers
    // already see it. A failed Open gives the slot back and wakes the waiters.
    ++OpenCount(params);
  }
  auto conn = std::make_unique<Connection>(params);
  try {
    conn->Open();
  } catch (...) {
    std::lock_guard<std::mutex> lock(mu_);
    --OpenCount(params);
    returned_.notify_all();
    throw;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++attaches_;
  }
  return Lease(this, std::move(conn));
}

void ConnectionPool::Check(const ConnectParams& params) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Any open attachment with these parameters, leased or idle, counts as proof, so Check
    // attaches only when there is none. Its temporary lease goes back to the pool at the end of
    // the function.
    if (OpenCount(params) > 0) return;
  }
  Lease lease = Acquire(params);
}

size_t& ConnectionPool::OpenCount(const ConnectParams& params) {
  // A linear search that adds an entry with count 0 the first time a parameter set is seen. Every
  // caller holds mu_.
  for (auto& [p, n] : open_)
    if (p == params) return n;
  open_.emplace_back(params, 0);
  return open_.back().second;
}

void ConnectionPool::SetMaxOpen(size_t max_open_per_params, std::chrono::milliseconds wait) {
  std::lock_guard<std::mutex> lock(mu_);
  max_open_ = max_open_per_params;
  open_wait_ = wait;
}

size_t ConnectionPool::MaxOpen() const {
  std::lock_guard<std::mutex> lock(mu_);
  return max_open_;
}

void ConnectionPool::Return(std::unique_ptr<Connection> conn) {
  std::unique_ptr<Connection> surplus;
  {
    std::lock_guard<std::mutex> lock(mu_);
    size_t same = std::count_if(idle_.begin(), idle_.end(),
                                [&](const Idle& i) { return i.conn->params() == conn->params(); });
    // A broken connection, or one that would go past max_idle_ idle ones for its parameters, is
    // not kept and stops counting as open.
    if (!conn->Connected() || same >= max_idle_) {
      size_t& open = OpenCount(conn->params());
      if (open > 0) --open;
      surplus = std::move(conn);
    } else {
      idle_.push_back(Idle{std::move(conn), std::chrono::steady_clock::now()});
    }
  }
  returned_.notify_all();
  // surplus detaches here, outside the lock.
}

void ConnectionPool::Clear() {
  std::vector<Idle> drop;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The idle list is moved out under the lock. Its connections detach when drop is destroyed at
    // the end of the function, outside the lock.
    drop.swap(idle_);
    for (const Idle& i : drop) {
      size_t& open = OpenCount(i.conn->params());
      if (open > 0) --open;
    }
  }
  returned_.notify_all();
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
  // A function-local static: built on first use with thread-safe initialization, and destroyed at
  // exit, where its destructor runs Clear.
  static ConnectionPool pool;
  return pool;
}

}  // namespace ordalo::db
