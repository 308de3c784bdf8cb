#pragma once
// A pool of Firebird connections, so that a request never attaches in steady
// state. Connections are kept per set of connection parameters; a lease hands
// one out and gives it back when it goes out of scope.
//
// Threading: Acquire, Clear and the lease's destructor may be called from any
// thread; the pool's mutex guards its idle lists only, never a database call.
// A leased connection belongs to the thread holding the lease.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "db/firebird.hpp"

namespace ordalo::db {

class ConnectionPool {
 public:
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& o) noexcept : pool_(o.pool_), conn_(std::move(o.conn_)) { o.pool_ = nullptr; }
    Lease& operator=(Lease&& o) noexcept;
    ~Lease();
    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_.get(); }
    Connection* get() const { return conn_.get(); }
    explicit operator bool() const { return conn_ != nullptr; }

   private:
    friend class ConnectionPool;
      Lease(ConnectionPool* pool, std::unique_ptr<Connection> conn) : pool_(pool), conn_(std::move(conn)) {}
    ConnectionPool* pool_ = nullptr;
    std::unique_ptr<Connection> conn_;
  };

  // The default keeps an attachment for each of the HTTP handler threads
  // (32) plus the few the host's own threads hold (window, workers, cloud
  // queue): a pool smaller than what the server uses at once detaches the
  // surplus and attaches again at the next burst, over and over.
  static constexpr size_t kDefaultMaxIdle = 40;
  explicit ConnectionPool(size_t max_idle_per_params = kDefaultMaxIdle) : max_idle_(max_idle_per_params) {}
  ~ConnectionPool();

  // An open connection: an idle one when there is one (checked with a ping
  // when it waited long), else a new attachment. Raises DbError on failure.
  Lease Acquire(const ConnectParams& params);
  // Raises DbError when no attachment with these parameters can be made. An
  // attachment already open (idle or leased) answers for itself: the checks
  // of many sessions made at once then attach nothing more.
  void Check(const ConnectParams& params);
  // Detaches every idle connection (at stop).
  void Clear();
  size_t IdleCount() const;
  // Idle attachments kept per set of parameters (at least 1); a lower limit
  // takes effect as connections come back.
  void SetMaxIdle(size_t max_idle_per_params);
  size_t MaxIdle() const;
  // Attachments made since the pool was created.
  size_t AttachCount() const;
  // Most attachments open at once per set of parameters, leased or idle (0:
  // no limit). At the limit, Acquire waits for a lease to come back, up to
  // `wait`, and then attaches anyway (a slow request never stops the rest).
  // Each attachment of the embedded engine costs a few MB, and a 2-core
  // machine gains nothing from more database work at once than it can run.
  void SetMaxOpen(size_t max_open_per_params, std::chrono::milliseconds wait = std::chrono::seconds(30));
  size_t MaxOpen() const;

  // The process-wide pool.
  static ConnectionPool& Shared();

 private:
  struct Idle {
    std::unique_ptr<Connection> conn;
    std::chrono::steady_clock::time_point since;
  };
  void Return(std::unique_ptr<Connection> conn);

  // Open attachments (leased or idle) per set of parameters.
  size_t& OpenCount(const ConnectParams& params);

  size_t max_idle_;
  size_t max_open_ = 0;
  std::chrono::milliseconds open_wait_{30000};
  mutable std::mutex mu_;
  std::condition_variable returned_;
  std::vector<Idle> idle_;
  std::vector<std::pair<ConnectParams, size_t>> open_;
  size_t attaches_ = 0;
};

}  // namespace ordalo::db
