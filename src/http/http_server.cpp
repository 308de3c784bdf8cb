#include "http/http_server.hpp"
#include "common/text.hpp"

#include "http/cross_origin.hpp"
#include "http/http_url.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

// The only translation unit that includes Boost.Asio and Boost.Beast.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace ordalo::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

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

// A connected socket as a Beast synchronous stream whose every wait has a
// timeout: Asio's own synchronous socket operations wait forever, whatever
// SO_RCVTIMEO says. Non-blocking calls plus poll() make the socket's own
// blocking mode irrelevant, and a shutdown() from Stop wakes the poll.
class SocketStream {
 public:
  SocketStream(int fd, std::chrono::milliseconds timeout)
      : fd_(fd), timeout_ms_(static_cast<int>(std::min<std::int64_t>(timeout.count(), INT32_MAX))) {}

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, beast::error_code& ec) {
    std::array<iovec, kMaxIov> iov;
    msghdr msg{};
    msg.msg_iov = iov.data();
    msg.msg_iovlen = Fill(buffers, iov);
    ec = {};
    if (msg.msg_iovlen == 0) return 0;
    for (;;) {
      ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) {
        ec = asio::error::eof;
        return 0;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        ec.assign(errno, boost::system::system_category());
        return 0;
      }
      if (!Wait(POLLIN, ec)) return 0;
    }
  }

  template <class ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers, beast::error_code& ec) {
    std::array<iovec, kMaxIov> iov;
    msghdr msg{};
    msg.msg_iov = iov.data();
    msg.msg_iovlen = Fill(buffers, iov);
    ec = {};
    if (msg.msg_iovlen == 0) return 0;
    for (;;) {
      ssize_t n = ::sendmsg(fd_, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        ec.assign(errno, boost::system::system_category());
        return 0;
      }
      if (!Wait(POLLOUT, ec)) return 0;
    }
  }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    beast::error_code ec;
    std::size_t n = read_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

  template <class ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers) {
    beast::error_code ec;
    std::size_t n = write_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

 private:
  static constexpr std::size_t kMaxIov = 16;

  template <class Buffers>
  static std::size_t Fill(const Buffers& buffers, std::array<iovec, kMaxIov>& iov) {
    std::size_t n = 0;
    for (auto it = asio::buffer_sequence_begin(buffers);
         it != asio::buffer_sequence_end(buffers) && n < kMaxIov; ++it) {
      asio::const_buffer b(*it);
      if (b.size() == 0) continue;
      iov[n].iov_base = const_cast<void*>(b.data());
      iov[n].iov_len = b.size();
      ++n;
    }
    return n;
  }

  // Waits until the socket is ready; false with `ec` set on timeout or error.
  bool Wait(short events, beast::error_code& ec) {
    pollfd p{fd_, events, 0};
    for (;;) {
      int r = ::poll(&p, 1, timeout_ms_);
      if (r > 0) return true;  // readiness, hang-up or error: the next call tells which
      if (r == 0) {
        ec = asio::error::timed_out;
        return false;
      }
      if (errno != EINTR) {
        ec.assign(errno, boost::system::system_category());
        return false;
      }
    }
  }

  int fd_;
  int timeout_ms_;
};

// Writes one answer. Every answer of the listeners, the handler's and their
// own refusals alike, is written here, so each carries the cross-origin
// headers exactly once whatever produced it.
void WriteAnswer(SocketStream& stream, unsigned version, HttpResponse out, bool keep_alive, bool head,
                 beast::error_code& ec) {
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
  bhttp::write(stream, res, ec);
}

// A refusal by the listener itself; the connection ends after it.
void WriteRefusal(SocketStream& stream, unsigned version, bhttp::status status, bool head = false) {
  HttpResponse out;
  out.status = static_cast<int>(status);
  out.content_type = "text/plain";
  out.body = std::string(bhttp::obsolete_reason(status));
  beast::error_code ec;
  WriteAnswer(stream, version, std::move(out), false, head, ec);
}

// Runs a Beast read. Beast keeps a header field in at most 64 KiB (a name or
// value of 65534 bytes or more) and throws std::length_error for a longer one,
// trailers of a chunked body included, where it should report an error: that
// becomes the error of an oversized header, so the request gets its answer
// instead of a silent close.
template <class Read>
beast::error_code GuardedRead(Read&& read) {
  beast::error_code ec;
  try {
    read(ec);
  } catch (const std::length_error&) {
    ec = bhttp::error::header_limit;
  }
  return ec;
}

// The refusal a request that could not be read gets, or nullopt when there
// is nobody to answer: the client closed the connection between requests, it
// timed out, or the socket failed.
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
  struct Connection {
    int fd = -1;       // guarded by conn_mutex once the thread runs
    bool done = false;  // guarded by conn_mutex
    std::thread thread;
  };

  Impl(HttpHandler h, HttpLimits l) : handler(std::move(h)), limits(l) {}

  void Accept(tcp::acceptor& acceptor);
  void Adopt(tcp::socket socket);
  void Serve(Connection& connection);
  void ServeRequests(int fd);
  void ReapLocked();

  const HttpHandler handler;
  const HttpLimits limits;

  mutable std::mutex mutex;  // serialises Start and Stop; guards the members below
  asio::io_context io;       // runs the acceptors only; connections use plain sockets
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::thread io_thread;
  std::array<std::unique_ptr<tcp::acceptor>, kSlots> acceptors;
  std::array<int, kSlots> ports{};

  std::mutex conn_mutex;  // guards connections, stopping and each Connection's fd and done
  std::list<std::unique_ptr<Connection>> connections;
  bool stopping = false;
};

void HttpListeners::Impl::Accept(tcp::acceptor& acceptor) {
  acceptor.async_accept([this, &acceptor](const boost::system::error_code& ec, tcp::socket socket) {
    // Acceptors are destroyed only after the io thread has ended, so this is safe.
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec) {
      Adopt(std::move(socket));
    } else if (ec == asio::error::no_descriptors) {
      // Out of file descriptors: give closing connections a moment instead of spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Accept(acceptor);
  });
}

void HttpListeners::Impl::ReapLocked() {
  for (auto it = connections.begin(); it != connections.end();) {
    if ((*it)->done) {
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = connections.erase(it);
    } else {
      ++it;
    }
  }
}

void HttpListeners::Impl::Adopt(tcp::socket socket) {
  boost::system::error_code ec;
  int fd = socket.release(ec);
  if (ec) return;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);

  std::lock_guard lock(conn_mutex);
  ReapLocked();
  if (stopping || connections.size() >= limits.max_connections) {
    ::close(fd);
    return;
  }
  connections.push_back(std::make_unique<Connection>());
  Connection& connection = *connections.back();
  connection.fd = fd;
  try {
    connection.thread = std::thread([this, &connection] { Serve(connection); });
  } catch (const std::system_error&) {
    ::close(fd);
    connections.pop_back();
  }
}

void HttpListeners::Impl::Serve(Connection& connection) {
  try {
    ServeRequests(connection.fd);
  } catch (...) {
    // A connection's failure ends that connection only.
  }
  // Closing with unread input would reset the connection and could destroy
  // the answer in flight (a refusal of an oversized request, say): end our
  // side first and drain for a moment.
  ::shutdown(connection.fd, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  char sink[16384];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{connection.fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
        ::recv(connection.fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) {
      break;
    }
  }
  std::lock_guard lock(conn_mutex);
  ::close(connection.fd);
  connection.fd = -1;
  connection.done = true;
}

void HttpListeners::Impl::ServeRequests(int fd) {
  SocketStream stream(fd, limits.idle_timeout);
  beast::flat_buffer buffer;
  const auto header_limit =
      static_cast<std::uint32_t>(std::min<std::size_t>(limits.request_limit, UINT32_MAX));
  for (;;) {
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(header_limit);
    parser.body_limit(static_cast<std::uint64_t>(limits.request_limit));
    // A declared length above the limit is caught with the header already.
    beast::error_code ec =
        GuardedRead([&](beast::error_code& e) { bhttp::read_header(stream, buffer, parser, e); });
    if (ec) {
      if (const auto refusal = RefusalFor(ec)) WriteRefusal(stream, 11, *refusal);
      return;
    }

    const unsigned version = parser.get().version();
    const bool head = parser.get().method() == bhttp::verb::head;
    if (!parser.is_done() &&
        EqualsIgnoreCase(StdView(parser.get()[bhttp::field::expect]), "100-continue")) {
      bhttp::response<bhttp::empty_body> go_on{bhttp::status::continue_, version};
      bhttp::write(stream, go_on, ec);
      if (ec) return;
    }
    ec = GuardedRead([&](beast::error_code& e) { bhttp::read(stream, buffer, parser, e); });
    if (ec) {
      if (const auto refusal = RefusalFor(ec)) WriteRefusal(stream, version, *refusal, head);
      return;
    }

    bhttp::request<bhttp::string_body> req = parser.release();
    const bool keep_alive = req.keep_alive();

    HttpResponse out;
    try {
      out = handler(ToHttpRequest(std::move(req)));
    } catch (...) {
      return WriteRefusal(stream, version, bhttp::status::internal_server_error, head);
    }
    WriteAnswer(stream, version, std::move(out), keep_alive, head, ec);
    if (ec || !keep_alive) return;

    // A payload of megabytes must not pin its memory for the life of the connection.
    if (buffer.capacity() > (std::size_t{64} << 10) && buffer.size() == 0) buffer.shrink_to_fit();
  }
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
    auto acceptor = std::make_unique<tcp::acceptor>(impl_->io);
    OpenAcceptor(*acceptor, port);
    if (!impl_->io_thread.joinable()) {
      impl_->work.emplace(impl_->io.get_executor());
      impl_->io_thread = std::thread([impl = impl_.get()] {
        for (;;) {
          try {
            impl->io.run();
            return;
          } catch (...) {
            // Handlers catch their own errors; keep accepting whatever escaped.
          }
        }
      });
    }
    tcp::acceptor* raw = acceptor.get();
    impl_->acceptors[i] = std::move(acceptor);
    impl_->ports[i] = static_cast<int>(port);
    asio::post(impl_->io, [impl = impl_.get(), raw] { impl->Accept(*raw); });
  }
}

void HttpListeners::Stop() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->io_thread.joinable()) {
    // Closing on the io thread aborts the pending accepts; run() then returns
    // once their handlers have seen the abort.
    asio::post(impl_->io, [impl = impl_.get()] {
      for (auto& acceptor : impl->acceptors) {
        boost::system::error_code ec;
        if (acceptor) acceptor->close(ec);
      }
    });
    impl_->work.reset();
    impl_->io_thread.join();
    impl_->io.restart();
  }
  for (auto& acceptor : impl_->acceptors) acceptor.reset();
  impl_->ports = {};

  // No accept can run now. Cut every connection: a thread blocked in poll()
  // wakes at once, one inside the handler finishes its request first.
  std::list<std::unique_ptr<Impl::Connection>> closing;
  {
    std::lock_guard conn_lock(impl_->conn_mutex);
    impl_->stopping = true;
    for (auto& connection : impl_->connections) {
      if (!connection->done) ::shutdown(connection->fd, SHUT_RDWR);
    }
    closing.swap(impl_->connections);
  }
  for (auto& connection : closing) {
    if (connection->thread.joinable()) connection->thread.join();
  }
  std::lock_guard conn_lock(impl_->conn_mutex);
  impl_->stopping = false;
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
