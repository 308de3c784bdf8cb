#pragma once
// HttpListeners: the server's HTTP/1.1 listeners, up to four ports at once, on
// every local address. Each accepted connection is served on a thread of its
// own, synchronously, with keep-alive: a request may block for seconds on the
// database, a printer or a SAT device, and must not hold up other clients.
// Connections end after an idle timeout; beyond a cap on open connections new
// ones are closed at once. The request header (which carries the whole payload
// in the URL) and the body are each limited by one setting.
//
// Every answer carries the cross-origin headers (cross_origin.hpp) exactly
// once: the handler's, whatever headers it set, and the listeners' own
// refusals, which end the connection: 400 for a malformed request (request
// line, fields, length, chunked body), 413 for a body over the limit, 431 for
// a header over the limit or a single field of 64 KiB or more, 500 when the
// handler raised. A connection that times out or is closed by the client ends
// without an answer.
//
// Thread safety: Start, Stop, ActivePorts and AnyActive may be called from any
// thread; they serialise on an internal mutex. The handler is called from many
// connection threads at once and must be thread-safe. Stop waits for requests
// already inside the handler to finish (so the handler must never call it);
// idle connections are cut at once.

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
  // A connection that sends nothing, or takes nothing, for this long is closed.
  std::chrono::milliseconds idle_timeout{60000};
  std::size_t max_connections = 512;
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

  // Closes every listener and every connection, and joins their threads.
  void Stop();

  // Ports of the active slots, in slot order.
  std::vector<int> ActivePorts() const;
  bool AnyActive() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ordalo::http
