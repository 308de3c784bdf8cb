#include "http/http_server.hpp"
#include "common/text.hpp"

#include "http/cross_origin.hpp"
#include "http/http_url.hpp"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

// The only translation unit that includes Boost.Asio and Boost.Beast.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http.hpp>

namespace ordalo::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

// How long a connection may take to hand back what the client still sends
// after its last answer; closing with unread input would reset the
// connection and could destroy that answer in flight.
constexpr std::chrono::seconds kLingerTime{2};
// How long Stop lets the answer of a handler that was running go out.
constexpr std::chrono::seconds kStopGrace{1};
// Descriptors kept for the rest of the process (database, logs, printers)
// when the connection cap is fitted to the descriptor limit.
constexpr std::size_t kReservedDescriptors = 256;

std::string_view StdView(beast::string_view text) { return {text.data(), text.size()}; }

// Header texts come from our own code, but some echo request values: a line
// break or NUL must never split the response.
std::string HeaderSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
  }
  return out;
}

// Builds one answer. Every answer of the listeners, the handler's and their
// own refusals alike, is built here, so each carries the cross-origin
// headers exactly once whatever produced it.
bhttp::response<bhttp::string_body> BuildAnswer(unsigned version, HttpResponse out, bool keep_alive,
                                                bool head) {
  AddCrossOriginHeaders(out.headers);
  bhttp::response<bhttp::string_body> res;
  res.version(version);
  res.result(static_cast<unsigned>(out.status));
  if (!out.content_type.empty()) res.set(bhttp::field::content_type, HeaderSafe(out.content_type));
  for (const auto& [name, value] : out.headers) res.insert(HeaderSafe(name), HeaderSafe(value));
  res.keep_alive(keep_alive);
  if (head) {
    res.content_length(out.body.size());
  } else {
    res.body() = std::move(out.body);
    res.prepare_payload();
  }
  return res;
}

// A refusal by the listener itself; the connection ends after it.
HttpResponse Refusal(bhttp::status status) {
  HttpResponse out;
  out.status = static_cast<int>(status);
  out.content_type = "text/plain";
  out.body = std::string(bhttp::obsolete_reason(status));
  return out;
}

// The refusal a request that could not be read gets, or nullopt when there
// is nobody to answer: the client closed the connection between requests or
// the socket failed.
std::optional<bhttp::status> RefusalFor(const beast::error_code& ec) {
  if (ec == bhttp::error::header_limit) return bhttp::status::request_header_fields_too_large;
  if (ec == bhttp::error::body_limit) return bhttp::status::payload_too_large;
  if (ec == bhttp::error::end_of_stream) return std::nullopt;
  // Any other parse error: a malformed request line, field, length or chunk,
  // or a request cut short.
  if (ec.category() == beast::error_code(bhttp::error::bad_method).category()) {
    return bhttp::status::bad_request;
  }
  return std::nullopt;
}

HttpRequest ToHttpRequest(bhttp::request<bhttp::string_body>&& req) {
  HttpRequest out;
  out.method = std::string(req.method_string());
  out.target = std::string(req.target());
  for (const auto& field : req) {
    out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  out.body = std::move(req.body());
  return out;
}

// Raises the soft limit on open files to the hard one, since every connection
// holds a descriptor, and returns the soft limit in force (0 when unknown).
std::size_t RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  // An unlimited hard limit still stops at the kernel's nr_open.
  const rlim_t target = limit.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_max;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < target) {
    rlimit raised = limit;
    raised.rlim_cur = target;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::size_t>(limit.rlim_cur);
}

// The threads that run the handler, and the bounded queue of requests
// waiting for one of them. Thread safety: every method may be called from
// any thread; a mutex guards the queue.
class WorkerPool {
 public:
  using Job = std::function<void()>;

  ~WorkerPool() { Stop(); }

  void Start(std::size_t threads, std::size_t queue_limit) {
    std::lock_guard lock(mutex_);
    stopping_ = false;
    queue_limit_ = queue_limit;
    while (threads_.size() < threads) threads_.emplace_back([this] { Run(); });
  }

  // Queues a job; false when every worker is busy and the queue is full, or
  // the pool is stopped.
  bool TryPush(Job job) {
    std::lock_guard lock(mutex_);
    // Counted from the jobs taken, not from the workers seen waiting: a
    // worker just started may not have reached its wait yet.
    if (stopping_ || threads_.empty() || queue_.size() + busy_ >= threads_.size() + queue_limit_) return false;
    queue_.push_back(std::move(job));
    wake_.notify_one();
    return true;
  }

  // Drops the queued jobs and waits for the running ones.
  void Stop() {
    std::deque<Job> dropped;
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(queue_);
      threads.swap(threads_);
      wake_.notify_all();
    }
    for (auto& thread : threads) thread.join();
    // `dropped` dies here, outside the lock: a job may own the last reference
    // to its connection.
  }

 private:
  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
      }
      try {
        job();
      } catch (...) {
        // Jobs report their own failures; a worker never dies of one.
      }
      job = nullptr;  // its connection is released before the worker counts as free
      std::lock_guard lock(mutex_);
      --busy_;
    }
  }

  std::mutex mutex_;  // guards every member below
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::vector<std::thread> threads_;
  std::size_t queue_limit_ = 0;
  std::size_t busy_ = 0;  // jobs taken by a worker and not finished
  bool stopping_ = false;
};

}  // namespace

const std::string* HttpRequest::FindHeader(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoreCase(key, name)) return &value;
  }
  return nullptr;
}

long ParsePortText(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;  // negative numbers end here too
    // Anything this large is no port; keep it large enough for Start to refuse.
    if (value < 1000000000L) value = value * 10 + (c - '0');
  }
  return value;
}

struct HttpListeners::Impl {
  class Connection;

  Impl(HttpHandler h, HttpLimits l) : handler(std::move(h)), limits(l) {}

  void StartThreads();
  void StopThreads();
  void Accept(tcp::acceptor& acceptor);
  void Adopt(tcp::socket socket);

  const HttpHandler handler;
  const HttpLimits limits;

  // Declared before everything that does I/O on it, so that it outlives them.
  asio::io_context io;

  mutable std::mutex mutex;  // serialises Start and Stop; guards the members up to `ports`
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::thread> io_threads;
  std::array<std::unique_ptr<tcp::acceptor>, kSlots> acceptors;  // each on a strand of its own
  std::array<int, kSlots> ports{};

  WorkerPool workers;

  // Guards the members below. A Connection leaves the list in its destructor,
  // so no Connection may die while this is held.
  std::mutex conn_mutex;
  std::list<std::weak_ptr<Connection>> connections;
  std::size_t connection_cap = 0;
  bool stopping = false;
};

// One accepted connection. Every member is touched only on the connection's
// strand, except `executor_` (immutable) and the handler call, which runs on
// a worker with the request moved out and posts its answer back.
class HttpListeners::Impl::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Impl& impl, tcp::socket socket, std::list<std::weak_ptr<Connection>>::iterator entry)
      : impl_(impl),
        executor_(socket.get_executor()),
        socket_(std::move(socket)),
        timer_(executor_),
        entry_(entry) {}

  ~Connection() {
    std::lock_guard lock(impl_.conn_mutex);
    impl_.connections.erase(entry_);
  }

  const asio::any_io_executor& executor() const { return executor_; }

  void Begin() {
    beast::error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    WaitForRequest();
  }

  // Stop: idle and half-read connections close now; one whose request is with
  // the handler closes after its answer, which gets a moment to go out.
  void Cut() {
    if (phase_ == Phase::kClosed) return;
    stopping_ = true;
    if (phase_ == Phase::kHandling) return;
    if (phase_ == Phase::kWriting) {
      stop_deadline_ = std::chrono::steady_clock::now() + kStopGrace;
      return Arm(kStopGrace);
    }
    Close();
  }

 private:
  enum class Phase { kIdle, kReading, kHandling, kWriting, kLingering, kClosed };

  // Between requests only readiness is awaited, so an idle connection holds
  // no read buffer; the request's own time limit starts with its first byte.
  void WaitForRequest() {
    if (stopping_) return Close();
    phase_ = Phase::kIdle;
    if (buffer_.size() > 0) return ReadRequest();  // the client sent ahead
    Arm(impl_.limits.idle_timeout);
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](const beast::error_code& ec) {
      if (self->phase_ == Phase::kClosed) return;
      if (ec) return self->Close();
      self->ReadRequest();
    });
  }

  void ReadRequest() {
    phase_ = Phase::kReading;
    timed_out_ = false;
    reading_body_ = false;
    version_ = 11;
    head_ = false;
    parser_.emplace();
    parser_->header_limit(
        static_cast<std::uint32_t>(std::min<std::size_t>(impl_.limits.request_limit, UINT32_MAX)));
    parser_->body_limit(static_cast<std::uint64_t>(impl_.limits.request_limit));
    Arm(impl_.limits.request_timeout);
    Parse();
  }

  // Feeds the parser what the buffer holds, then reads more or moves on.
  // Beast keeps a header field in at most 64 KiB (a name or value of 65534
  // bytes or more) and throws std::length_error for a longer one, trailers of
  // a chunked body included, where it should report an error: that becomes
  // the error of an oversized header, so the request gets its answer instead
  // of a silent close.
  void Parse() {
    for (;;) {
      if (reading_body_ ? parser_->is_done() : parser_->is_header_done()) {
        return reading_body_ ? Dispatch() : OnHeader();
      }
      if (buffer_.size() == 0) return ReadMore();
      beast::error_code ec;
      std::size_t used = 0;
      try {
        used = parser_->put(buffer_.data(), ec);
      } catch (const std::length_error&) {
        ec = bhttp::error::header_limit;
      }
      buffer_.consume(used);
      if (ec == bhttp::error::need_more) return ReadMore();
      if (ec) return Fail(ec);
      if (used == 0) return ReadMore();
    }
  }

  void ReadMore() {
    const std::size_t size = beast::read_size(buffer_, 65536);
    if (size == 0) return Fail(bhttp::error::buffer_overflow);
    socket_.async_read_some(buffer_.prepare(size), [self = shared_from_this()](const beast::error_code& ec,
                                                                                std::size_t n) {
      self->OnRead(ec, n);
    });
  }

  void OnRead(const beast::error_code& ec, std::size_t n) {
    if (phase_ == Phase::kClosed) return;
    if (timed_out_) return Refuse(bhttp::status::request_timeout);
    if (ec == asio::error::eof) {
      if (!parser_->got_some()) return Close();  // the client hung up between requests
      beast::error_code eof;
      parser_->put_eof(eof);
      if (eof) return Fail(eof);
      return Parse();
    }
    if (ec) return Close();
    buffer_.commit(n);
    Parse();
  }

  void Fail(const beast::error_code& ec) {
    if (const auto refusal = RefusalFor(ec)) return Refuse(*refusal);
    Close();
  }

  void OnHeader() {
    version_ = parser_->get().version();
    head_ = parser_->get().method() == bhttp::verb::head;
    reading_body_ = true;
    parser_->eager(true);
    if (!parser_->is_done() &&
        EqualsIgnoreCase(StdView(parser_->get()[bhttp::field::expect]), "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                        [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
                          if (self->phase_ == Phase::kClosed) return;
                          if (self->timed_out_) return self->Refuse(bhttp::status::request_timeout);
                          if (ec) return self->Close();
                          self->Parse();
                        });
      return;
    }
    Parse();
  }

  // Hands the whole request to a worker; the connection reads nothing more
  // until the answer is written.
  void Dispatch() {
    Disarm();
    phase_ = Phase::kHandling;
    bhttp::request<bhttp::string_body> req = parser_->release();
    parser_.reset();
    keep_alive_ = req.keep_alive();
    const bool queued = impl_.workers.TryPush(
        [self = shared_from_this(), request = ToHttpRequest(std::move(req))]() { self->RunHandler(request); });
    if (!queued) Refuse(bhttp::status::service_unavailable);
  }

  // On a worker thread.
  void RunHandler(const HttpRequest& request) {
    HttpResponse out;
    bool failed = false;
    try {
      out = impl_.handler(request);
    } catch (...) {
      failed = true;
    }
    asio::post(executor_, [self = shared_from_this(), out = std::move(out), failed]() mutable {
      if (self->phase_ == Phase::kClosed) return;
      if (failed) return self->Refuse(bhttp::status::internal_server_error);
      self->Send(std::move(out), self->keep_alive_ && !self->stopping_);
    });
  }

  void Refuse(bhttp::status status) { Send(Refusal(status), false); }

  void Send(HttpResponse out, bool keep_alive) {
    phase_ = Phase::kWriting;
    keep_alive_ = keep_alive;
    try {
      answer_.emplace(BuildAnswer(version_, std::move(out), keep_alive, head_));
    } catch (const std::exception&) {
      // A header the handler set that cannot be sent (Beast refuses a field
      // of 64 KiB or more): the request failed as if the handler had raised.
      try {
        keep_alive_ = false;
        answer_.emplace(BuildAnswer(version_, Refusal(bhttp::status::internal_server_error), false, head_));
      } catch (const std::exception&) {
        return Close();
      }
    }
    serializer_.emplace(*answer_);
    WriteSome();
  }

  // Writes in steps so that the idle timeout counts from the last progress:
  // a large answer to a slow but live client is not cut.
  // After Stop the answer has one grace period in all, however it progresses.
  void WriteSome() {
    if (stopping_) {
      if (!stop_deadline_) stop_deadline_ = std::chrono::steady_clock::now() + kStopGrace;
      Arm(*stop_deadline_ - std::chrono::steady_clock::now());
    } else {
      Arm(impl_.limits.idle_timeout);
    }
    bhttp::async_write_some(socket_, *serializer_,
                            [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
                              self->OnWritten(ec);
                            });
  }

  void OnWritten(const beast::error_code& ec) {
    if (phase_ == Phase::kClosed) return;
    if (ec) return Close();
    if (!serializer_->is_done()) return WriteSome();
    serializer_.reset();
    answer_.reset();
    if (!keep_alive_ || stopping_) return Linger();
    // A payload of megabytes must not pin its memory for the life of the connection.
    if (buffer_.capacity() > (std::size_t{64} << 10) && buffer_.size() == 0) buffer_.shrink_to_fit();
    WaitForRequest();
  }

  // Ends our side and drains what the client still sends, for a moment.
  void Linger() {
    if (stopping_) return Close();
    phase_ = Phase::kLingering;
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return Close();
    Arm(kLingerTime);
    Drain();
  }

  void Drain() {
    buffer_.clear();
    socket_.async_read_some(buffer_.prepare(16384),
                            [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
                              if (self->phase_ == Phase::kClosed) return;
                              if (ec) return self->Close();
                              self->Drain();
                            });
  }

  void Close() {
    if (phase_ == Phase::kClosed) return;
    phase_ = Phase::kClosed;
    Disarm();
    timer_.cancel();  // its wait holds the connection
    beast::error_code ec;
    socket_.close(ec);
  }

  // One deadline at a time. The timer waits for the earliest deadline asked
  // for and, woken before the current one, waits again: moving the deadline
  // later (twice per request) costs no system call. A wait that was replaced
  // does nothing, nor one that finds the deadline taken back.
  void Arm(std::chrono::steady_clock::duration after) {
    deadline_ = std::chrono::steady_clock::now() + after;
    armed_ = true;
    if (timer_waiting_ && timer_expiry_ <= deadline_) return;
    WaitForDeadline();
  }

  void WaitForDeadline() {
    const std::uint64_t generation = ++timer_generation_;
    timer_expiry_ = deadline_;
    timer_waiting_ = true;
    timer_.expires_at(deadline_);
    timer_.async_wait([self = shared_from_this(), generation](const beast::error_code& ec) {
      if (generation != self->timer_generation_) return;
      self->timer_waiting_ = false;
      if (ec || !self->armed_ || self->phase_ == Phase::kClosed) return;
      if (std::chrono::steady_clock::now() < self->deadline_) return self->WaitForDeadline();
      self->armed_ = false;
      self->OnDeadline();
    });
  }

  void Disarm() { armed_ = false; }

  void OnDeadline() {
    if (phase_ == Phase::kReading) {
      // The pending read or write ends aborted and answers 408.
      timed_out_ = true;
      beast::error_code ec;
      socket_.cancel(ec);
      return;
    }
    Close();  // idle, not taking its answer, or done lingering
  }

  Impl& impl_;
  const asio::any_io_executor executor_;  // a strand of its own
  tcp::socket socket_;
  asio::steady_timer timer_;
  const std::list<std::weak_ptr<Connection>>::iterator entry_;

  Phase phase_ = Phase::kIdle;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::optional<bhttp::response<bhttp::string_body>> answer_;
  std::optional<bhttp::response_serializer<bhttp::string_body>> serializer_;
  std::uint64_t timer_generation_ = 0;
  std::chrono::steady_clock::time_point deadline_;      // what Arm asked for
  std::chrono::steady_clock::time_point timer_expiry_;  // what the timer waits for
  bool armed_ = false;
  bool timer_waiting_ = false;
  std::optional<std::chrono::steady_clock::time_point> stop_deadline_;
  unsigned version_ = 11;
  bool head_ = false;
  bool reading_body_ = false;
  bool keep_alive_ = false;
  bool timed_out_ = false;
  bool stopping_ = false;
};

void HttpListeners::Impl::StartThreads() {
  const std::size_t descriptors = RaiseDescriptorLimit();
  {
    std::lock_guard lock(conn_mutex);
    connection_cap = limits.max_connections;
    if (descriptors > 0) {
      const std::size_t room = descriptors > 2 * kReservedDescriptors ? descriptors - kReservedDescriptors
                                                                       : descriptors / 2;
      connection_cap = std::min(connection_cap, room);
    }
  }
  workers.Start(std::max<std::size_t>(limits.handler_threads, 1), limits.handler_queue);
  work.emplace(io.get_executor());
  const std::size_t count = std::max<std::size_t>(limits.io_threads, 1);
  for (std::size_t i = 0; i < count; ++i) {
    io_threads.emplace_back([this] {
      for (;;) {
        try {
          io.run();
          return;
        } catch (...) {
          // Handlers catch their own errors; keep serving whatever escaped.
        }
      }
    });
  }
}

void HttpListeners::Impl::StopThreads() {
  // Closing on each acceptor's strand aborts its pending accept.
  for (auto& acceptor : acceptors) {
    if (!acceptor) continue;
    asio::post(acceptor->get_executor(), [raw = acceptor.get()] {
      boost::system::error_code ec;
      raw->close(ec);
    });
  }
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard lock(conn_mutex);
    stopping = true;
    for (const auto& weak : connections) {
      if (auto connection = weak.lock()) open.push_back(std::move(connection));
    }
  }
  for (auto& connection : open) {
    asio::post(connection->executor(), [connection] { connection->Cut(); });
  }
  open.clear();
  // Queued requests are dropped; the pool returns when the running handlers
  // have, and their answers are posted by then.
  workers.Stop();
  // run() returns once every connection has ended and the accepts are aborted.
  work.reset();
  for (auto& thread : io_threads) thread.join();
  io_threads.clear();
  io.restart();
  std::lock_guard lock(conn_mutex);
  stopping = false;
}

void HttpListeners::Impl::Accept(tcp::acceptor& acceptor) {
  // Each connection gets a strand of its own: two I/O threads never run its
  // steps at once.
  acceptor.async_accept(
      asio::any_io_executor(asio::make_strand(io)),
      [this, &acceptor](const boost::system::error_code& ec, tcp::socket socket) {
        // Acceptors are destroyed only after the I/O threads have ended, so this is safe.
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (!ec) {
          Adopt(std::move(socket));
        } else if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
                   ec == asio::error::no_memory) {
          // Out of descriptors or memory: give closing connections a moment instead of spinning.
          auto pause = std::make_shared<asio::steady_timer>(acceptor.get_executor(), std::chrono::milliseconds(50));
          pause->async_wait([this, &acceptor, pause](const boost::system::error_code&) {
            if (acceptor.is_open()) Accept(acceptor);
          });
          return;
        }
        Accept(acceptor);
      });
}

void HttpListeners::Impl::Adopt(tcp::socket socket) {
  // A child process started by any part of the server must not inherit it.
  ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(conn_mutex);
    if (stopping || connections.size() >= connection_cap) return;  // the socket closes on return
    connections.emplace_front();
    try {
      connection = std::make_shared<Connection>(*this, std::move(socket), connections.begin());
    } catch (...) {
      connections.pop_front();
      return;
    }
    connections.front() = connection;
  }
  asio::post(connection->executor(), [connection] { connection->Begin(); });
}

HttpListeners::HttpListeners(HttpHandler handler, HttpLimits limits)
    : impl_(std::make_unique<Impl>(std::move(handler), limits)) {}

HttpListeners::~HttpListeners() { Stop(); }

namespace {

void OpenAcceptor(tcp::acceptor& acceptor, long port) {
  const auto fail = [port](const boost::system::error_code& ec) {
    throw std::runtime_error("Não foi possível escutar na porta " + std::to_string(port) + ": " +
                             ec.message());
  };
  boost::system::error_code ec;
  tcp::endpoint endpoint(tcp::v6(), static_cast<unsigned short>(port));
  acceptor.open(tcp::v6(), ec);
  if (!ec) {
    // One dual-stack socket listens on every IPv4 and IPv6 address.
    acceptor.set_option(asio::ip::v6_only(false), ec);
  } else {
    endpoint = tcp::endpoint(tcp::v4(), static_cast<unsigned short>(port));
    acceptor.open(tcp::v4(), ec);
    if (ec) fail(ec);
  }
  // A child process started by any part of the server must not inherit the
  // listening socket: it would keep the port taken after a stop.
  ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
  // Lets a restart reuse a port whose old connections linger in TIME_WAIT; on
  // Linux it never lets two listeners share a port.
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  acceptor.bind(endpoint, ec);
  if (ec) fail(ec);
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) fail(ec);
}

}  // namespace

void HttpListeners::Start(const std::vector<std::string>& ports) {
  std::lock_guard lock(impl_->mutex);
  for (std::size_t i = 0; i < ports.size() && i < kSlots; ++i) {
    if (impl_->acceptors[i]) continue;
    const long port = ParsePortText(ports[i]);
    if (port <= 0) continue;
    if (port > 65535) throw std::runtime_error("Porta inválida: " + ports[i]);
    auto acceptor = std::make_unique<tcp::acceptor>(asio::make_strand(impl_->io));
    OpenAcceptor(*acceptor, port);
    if (impl_->io_threads.empty()) impl_->StartThreads();
    tcp::acceptor* raw = acceptor.get();
    impl_->acceptors[i] = std::move(acceptor);
    impl_->ports[i] = static_cast<int>(port);
    asio::post(raw->get_executor(), [impl = impl_.get(), raw] { impl->Accept(*raw); });
  }
}

void HttpListeners::Stop() {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->io_threads.empty()) impl_->StopThreads();
  for (auto& acceptor : impl_->acceptors) acceptor.reset();
  impl_->ports = {};
}

std::vector<int> HttpListeners::ActivePorts() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<int> out;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (impl_->acceptors[i]) out.push_back(impl_->ports[i]);
  }
  return out;
}

bool HttpListeners::AnyActive() const { return !ActivePorts().empty(); }

}  // namespace ordalo::http
