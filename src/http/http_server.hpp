#pragma once
// HttpListeners: the server's HTTP/1.1 listeners, up to four ports at once, on
// every local address, with keep-alive. Connections are served asynchronously
// by a couple of I/O threads, so an open connection costs a socket and a few
// hundred bytes, never a thread: thousands of slow or idle clients cannot crowd
// out the handhelds. The handler, which may block for seconds on the database,
// a printer or a SAT device, runs on a bounded pool of worker threads of its
// own; requests beyond the pool wait in a bounded queue, and beyond that are
// refused with 503. Requests of one connection are served in order: the next
// one is read only after the answer to the previous one is written.
//
// Time limits: a request (header and body) must arrive whole within
// `request_timeout` of its first byte, or it gets a 408 and the connection
// closes; a connection that sends nothing between requests, or takes nothing
// of an answer, for `idle_timeout` is closed. Beyond a cap on open
// connections (never more than the process's file-descriptor limit leaves
// room for; Start raises the soft limit to the hard one) new ones are closed
// at once. The request header (which carries the whole payload in the URL)
// and the body are each limited by one setting.
//
// Every answer carries the cross-origin headers (cross_origin.hpp) exactly
// once: the handler's, whatever headers it set, and the listeners' own
// refusals, which end the connection: 400 for a malformed request (request
// line, fields, length, chunked body), 408 for a request not whole in time,
// 413 for a body over the limit, 431 for a header over the limit or a single
// field of 64 KiB or more, 500 when the handler raised, 503 when the handler
// queue is full. A connection that idles out or is closed by the client ends
// without an answer.
//
// Thread safety: Start, Stop, ActivePorts and AnyActive may be called from any
// thread; they serialise on an internal mutex. The handler is called from many
// worker threads at once and must be thread-safe. Stop waits for requests
// already inside the handler to finish and writes their answers (for at most
// a moment), so the handler must never call it; requests still queued are
// dropped and idle or half-read connections are cut at once.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ordalo::http {

struct HttpRequest {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // as sent, query string included
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of the named header (names compare ignoring case), or
  // nullptr when the request has no such header.
  const std::string* FindHeader(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type;  // empty: no Content-Type header
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

struct HttpLimits {
  // Largest request header (request line included) and largest body.
  std::size_t request_limit = std::size_t{4} << 20;
  // A request must arrive whole within this time of its first byte.
  std::chrono::milliseconds request_timeout{10000};
  // A connection that sends nothing between requests, or takes nothing of an
  // answer, for this long is closed.
  std::chrono::milliseconds idle_timeout{60000};
  std::size_t max_connections = 10000;
  // Threads that accept, read and write (never blocked by the handler).
  std::size_t io_threads = 2;
  // Threads that run the handler, and requests that may wait for one of them.
  std::size_t handler_threads = 32;
  std::size_t handler_queue = 256;
};

// The port a port box names: a decimal number above 0 (blanks around it are
// ignored). Empty, zero, negative or non-numeric text gives 0: that listener
// stays inactive.
long ParsePortText(std::string_view text);

class HttpListeners {
 public:
  static constexpr std::size_t kSlots = 4;

  explicit HttpListeners(HttpHandler handler, HttpLimits limits = {});
  ~HttpListeners();  // Stop()

  HttpListeners(const HttpListeners&) = delete;
  HttpListeners& operator=(const HttpListeners&) = delete;

  // For each slot i < ports.size() (at most kSlots) that is not already
  // listening and whose text names a port (ParsePortText), listens on that
  // port. Throws std::runtime_error when a port cannot be opened (in use, or
  // above 65535); slots started before the failure stay active.
  void Start(const std::vector<std::string>& ports);

  // Closes every listener and every connection, and joins their threads
  // (after the handler calls in progress have returned).
  void Stop();

  // Ports of the active slots, in slot order.
  std::vector<int> ActivePorts() const;
  bool AnyActive() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ordalo::http
