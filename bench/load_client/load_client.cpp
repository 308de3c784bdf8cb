// ordalo_load_client: the load driver's simulated handhelds in native code, so
// that the driver's own CPU (an interpreter and its lock) stays out of the
// server's figures on a small machine. bench/load starts it and drives its
// phases over stdin/stdout:
//
//   ordalo_load_client PORT HANDHELDS SECONDS TABLES_PER_HANDHELD
//
//   warm-up: one flow per handheld, all at once        -> prints "warm", waits for "go"
//   timed:   every handheld runs flows for SECONDS     -> prints "timed <elapsed>", waits for "close"
//   closing: each handheld's last flow paid and closed, one at a time
//            -> prints one JSON object (timed flows, p50/p99 ms and counts per operation)
//
// On any wrong answer or failure it prints "error <message>" and exits 1.
// Threading: one thread per handheld; a handheld's connection, clock samples
// and counters belong to its thread, the first error is shared under a mutex.
// Requests are the driver's byte for byte (same path quoting, headers and
// JSON separators), so both clients load the server the same way.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <nlohmann/json.hpp>

namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// `Op` indexes both `times_` and `kOpNames`, and `kOpCount` sizes them. Each label pairs the
// operation code sent in the path with a name. Open and reopen both use code 2.
enum Op { kOpen, kItem, kKitchen, kReopen, kRelease, kPayment, kClosing, kOpCount };
constexpr std::array<const char*, kOpCount> kOpNames = {"2 open",     "3 item",     "6 kitchen", "2 reopen",
                                                        "17 release", "24 payment", "21 closing"};
// Used as both the receive and the send timeout. A receive that runs out of time surfaces as
// `net::error::timed_out` in `read_some`.
constexpr int kTimeoutSeconds = 120;

// Set once by `main` before any thread starts. Each handheld uses this many table numbers in a
// range of its own.
int g_tables_per_handheld = 200;

// JSON as the driver writes it: ", " and ": " between items, non-ASCII escaped.
void DumpLikePython(const json& value, std::string& out) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) out += ", ";
      first = false;
      // The key is wrapped in a json string so it gets the same quoting and escaping as string
      // values.
      out += json(key).dump(-1, ' ', true);
      out += ": ";
      DumpLikePython(item, out);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ", ";
      DumpLikePython(value[i], out);
    }
    out += ']';
  } else {
    // Scalars use the library's compact dump with `ensure_ascii` on.
    out += value.dump(-1, ' ', true);
  }
}

std::string DumpLikePython(const json& value) {
  std::string out;
  DumpLikePython(value, out);
  return out;
}

// Percent-encoding of every byte but the unreserved ones (letters, digits, "_.-~").
std::string QuoteAll(std::string_view text) {
  // Example: "a b/" becomes "a%20b%2F". A byte grows to at most three characters, which is why the
  // output reserves three times the input.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
        c == '-' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high nibble is written first, then the low one.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Messages go out as one line each: control bytes of a server's answer are escaped.
std::string OneLine(std::string_view text) {
  // `Fail` prints through this so each error stays on one stdout line for the driver. Example:
  // "a", newline, "b", byte 0x01 becomes a\nb\x01 as literal text.
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Head(const std::string& text, std::size_t n) { return text.substr(0, std::min(n, text.size())); }

// Follows Python truthiness: null, false, "", numeric zero and empty arrays or objects are false.
// The string "0" is true because it is not empty. Other value types fall to true.
bool Truthy(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return false;
    case json::value_t::boolean: return value.get<bool>();
    case json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case json::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    case json::value_t::number_float: return value.get<double>() != 0.0;
    case json::value_t::array:
    case json::value_t::object: return !value.empty();
    default: return true;
  }
}

// A member of an answer's row, null when the row is not an object or lacks it.
json Member(const json& row, const char* key) {
  // A row that is not an object throws, showing its first 300 dumped bytes. A missing key gives
  // null.
  if (!row.is_object()) throw std::runtime_error("a row is not an object: " + Head(DumpLikePython(row), 300));
  auto it = row.find(key);
  return it == row.end() ? json() : *it;
}

// A blocking socket with a receive timeout, read by Beast's HTTP parser.
class Socket {
 public:
  // Owns the descriptor, so copying is deleted and destruction closes it.
  Socket() = default;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { Close(); }

  bool Open() const { return fd_ >= 0; }

  void Connect(int port) {
    // Any earlier descriptor is closed first, so the same object can reconnect. The target is
    // always IPv4 loopback on `port`.
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    timeval timeout{kTimeoutSeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    int one = 1;  // as the driver's connection: each request goes out at once
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // `errno` is saved before `Close()`, because `close` may overwrite it. After a failure
    // `Open()` is false.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      std::string why = std::strerror(errno);
      Close();
      throw std::runtime_error("connect to port " + std::to_string(port) + ": " + why);
    }
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void WriteAll(std::string_view data) {
    while (!data.empty()) {
      // With `MSG_NOSIGNAL`, a peer that closed makes `send` fail with an error instead of raising
      // SIGPIPE. Partial sends loop, and EINTR retries.
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error(std::string("send: ") + std::strerror(errno));
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, boost::system::error_code& ec) {
    ec = {};
    for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers); ++it) {
      net::mutable_buffer buffer = *it;
      if (buffer.size() == 0) continue;
      for (;;) {
        ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) {
          ec = net::error::eof;
          return 0;
        }
        if (errno == EINTR) continue;
        ec = (errno == EAGAIN || errno == EWOULDBLOCK) ? net::error::timed_out
                                                       : boost::system::error_code(errno, boost::system::system_category());
        return 0;
      }
    }
    return 0;
  }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    boost::system::error_code ec;
    std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  int fd_ = -1;
};

// One simulated device: its connection, session id, table counter, timings and flow count. Only
// the thread running it touches these.
class Handheld {
 public:
  Handheld(int port, int index, bool session_header)
      : port_(port), index_(index), session_header_(session_header) {
    char device[32];
    // Device names are zero-padded to three digits: LOAD000, LOAD001 and so on.
    std::snprintf(device, sizeof device, "LOAD%03d", index);
    device_ = device;
    host_line_ = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  }

  void Flow(bool close) {
    // Table = 10000 + index × T + next_table_ % T. Example with T = 200, index 2 and next_table_
    // 205: 10000 + 400 + 5 = 10405. Handhelds therefore never share a table number.
    mesa_ = std::to_string(10000 + index_ * g_tables_per_handheld + next_table_ % g_tables_per_handheld);
    ++next_table_;
    // Open must return exactly one row with a truthy ID. That ID is the order used by every later
    // call of the flow.
    json d = Call(kOpen, 2, json{{"mesa", mesa_}, {"dispositivo", device_}, {"idFuncionario", "1"}});
    if (d.size() != 1 || !Truthy(Member(d[0], "ID")))
      throw std::runtime_error("2 open: " + Head(DumpLikePython(d), 300));
    json order = Member(d[0], "ID");
    // Five identical items; each answer must be an empty array.
    for (int i = 0; i < 5; ++i) {
      Expect(kItem,
             Call(kItem, 3,
                  json{{"numeroCupom", order}, {"dispositivo", device_}, {"idFuncionario", "1"}, {"type", "0"},
                       {"Id", "12"}, {"code", "7891000001011"}, {"quantity", "1"}, {"price", "7.00"}}),
             json::array());
    }
    Expect(kKitchen,
           Call(kKitchen, 6,
                json{{"numeroCupom", order}, {"dispositivo", device_}, {"pessoas", "1"}, {"preFechamento", "0"}}),
           json::array({json{{"MSG", ""}}}));
    // Reopening the same table must return the same order ID, so the order is still open after the
    // kitchen send.
    d = Call(kReopen, 2, json{{"mesa", mesa_}, {"dispositivo", device_}, {"idFuncionario", "1"}});
    if (d.size() != 1 || Member(d[0], "ID") != order)
      throw std::runtime_error("2 reopen: " + Head(DumpLikePython(d), 300) + " (order " + OrderText(order) + ")");
    // Release's rows are not checked; only the HTTP and JSON shape checks in `Call` apply.
    Call(kRelease, 17, json{{"numeroCupom", order}, {"dispositivo", device_}});
    ++flows_;
    if (close) Close(order);
  }

  // Clears timings and the flow count after warm-up. The table counter, the connection and the
  // session are kept.
  void Reset() {
    for (auto& t : times_) t.clear();
    flows_ = 0;
  }

  int flows() const { return flows_; }
  const std::vector<double>& times(int op) const { return times_[op]; }

 private:
  static std::string OrderText(const json& order) {
    return order.is_string() ? order.get<std::string>() : DumpLikePython(order);
  }

  // Runs payment, then closing, on `order`. Payment must answer one row with an empty MSG and a
  // truthy ID.
  void Close(const json& order) {
    json card = {{"authorization", "123456"}, {"amount", "100"}, {"time", "20240305142207"}, {"stan", "000123"}};
    json d = Call(kPayment, 24,
                  json{{"numeroCupom", order},
                       {"dispositivo", device_},
                       {"pagamento", {{"idPay", "2"}, {"price", "1.00"}, {"nsu", "000123"}, {"json", card}}}});
    if (d.size() != 1 || Member(d[0], "MSG") != json("") || !Truthy(Member(d[0], "ID")))
      throw std::runtime_error("24 payment: " + Head(DumpLikePython(d), 300));
    Expect(kClosing,
           Call(kClosing, 21,
                json{{"numeroCupom", order},
                     {"dispositivo", device_},
                     {"pessoas", "1"},
                     {"mesa", mesa_},
                     {"sat", "0"},
                     {"pagamento", json::array({json{{"idPay", "1"}, {"price", "1000.00"}}})}}),
           json::array({json{{"MSG", ""}}}));
  }

  void Expect(Op op, const json& dados, const json& want) {
    // Compares whole JSON values. Any difference throws with the operation label, the device and
    // the first 300 bytes of the answer.
    if (dados != want)
      throw std::runtime_error(std::string(kOpNames[op]) + " (" + device_ + "): " + Head(DumpLikePython(dados), 300) +
                               " instead of " + DumpLikePython(want));
  }

  // One request on the keep-alive connection; the answer's "dados" rows.
  json Call(Op op, int code, const json& payload) {
    std::string text = DumpLikePython(payload);
    // Every '/' in the payload becomes "!@$" before quoting, so no slash reaches the path. `at +=
    // 3` resumes the search after the inserted text. Example: a/b becomes a!@$b, then a%21%40%24b.
    for (std::size_t at = 0; (at = text.find('/', at)) != std::string::npos; at += 3) text.replace(at, 1, "!@$");
    // The whole payload becomes the last path segment of a GET request.
    std::string request = "GET /datasnap/rest/TSM/updateManipularDB/" + std::to_string(code) + "/" + QuoteAll(text) +
                          " HTTP/1.1\r\n" + host_line_ + "Accept-Encoding: identity\r\n";
    if (session_header_ && !session_.empty()) request += "Pragma: dssession=" + session_ + "\r\n";
    request += "\r\n";

    // The timing covers any reconnect, the send and the full response read, but not the JSON
    // checks.
    auto start = Clock::now();
    if (!socket_.Open()) socket_.Connect(port_);
    socket_.WriteAll(request);
    http::response_parser<http::string_body> parser;
    // Removes Beast's default limit on the body size.
    parser.body_limit(boost::none);
    boost::system::error_code ec;
    // `buffer_` keeps bytes read past this response for the next read on the same connection.
    http::read(socket_, buffer_, parser, ec);
    // On a read error the connection and any leftover bytes are dropped, so the next call
    // reconnects.
    if (ec) {
      socket_.Close();
      buffer_.clear();
      throw std::runtime_error(std::string(kOpNames[op]) + ": " + ec.message());
    }
    // Only requests whose response was fully read are timed, including non-200 ones.
    times_[op].push_back(std::chrono::duration<double>(Clock::now() - start).count());

    auto& response = parser.get();
    if (session_header_) {
      for (const auto& field : response.base()) {
        std::string_view name(field.name_string().data(), field.name_string().size());
        if (name.size() != 6 || !std::equal(name.begin(), name.end(), "pragma",
                                            [](char a, char b) { return std::tolower((unsigned char)a) == b; }))
          continue;
        std::string_view value(field.value().data(), field.value().size());
        auto at = value.find("dssession=");
        if (at == std::string_view::npos) continue;
        // The id runs from after "dssession=" up to the first comma or the next "dssession=", then
        // it is trimmed. Example: "dssession=42, x" gives "42". A later matching header overwrites
        // an earlier one.
        std::string_view id = value.substr(at + 10);
        id = id.substr(0, std::min(id.find(','), id.find("dssession=")));
        while (!id.empty() && std::isspace((unsigned char)id.front())) id.remove_prefix(1);
        while (!id.empty() && std::isspace((unsigned char)id.back())) id.remove_suffix(1);
        session_ = id;
      }
    }
    // A server that ends the connection gets a new one on the next request.
    if (!response.keep_alive()) {
      socket_.Close();
      buffer_.clear();
    }
    const std::string& body = response.body();
    // A status other than 200 throws with the first 200 bytes of the body.
    if (response.result_int() != 200)
      throw std::runtime_error(std::string(kOpNames[op]) + ": HTTP " + std::to_string(response.result_int()) + " " +
                               Head(body, 200));
    // Parses without exceptions; a discarded value means the body was not JSON.
    json answer = json::parse(body, nullptr, false);
    if (answer.is_discarded())
      throw std::runtime_error(std::string(kOpNames[op]) + ": not JSON: " + Head(body, 300));
    if (!answer.is_object() || !answer.contains("result"))
      throw std::runtime_error(std::string(kOpNames[op]) + ": " + Head(body, 300));
    const json& result = answer["result"];
    if (!result.is_array() || result.empty() || !result[0].is_object())
      throw std::runtime_error(std::string(kOpNames[op]) + ": no result row: " + Head(body, 300));
    // The answer must look like {"result":[{...}]}. A missing "dados" yields an empty array.
    auto dados = result[0].find("dados");
    return dados == result[0].end() ? json::array() : *dados;
  }

  int port_;
  int index_;
  bool session_header_;
  std::string device_;
  std::string host_line_;
  std::string mesa_;
  int next_table_ = 0;
  std::string session_;
  Socket socket_;
  boost::beast::flat_buffer buffer_;
  std::array<std::vector<double>, kOpCount> times_;
  int flows_ = 0;
};

// The first failure of any handheld; the others stop at their next flow.
class Errors {
 public:
  // Only the first message is kept. The exchange runs under the mutex, so `first_` is set before
  // any later `First()` reads it. `Any()` reads the flag without the lock, so loops can poll it
  // cheaply.
  void Add(const std::string& message) {
    std::lock_guard lock(mutex_);
    if (!failed_.exchange(true)) first_ = message;
  }
  bool Any() const { return failed_.load(std::memory_order_relaxed); }
  std::string First() {
    std::lock_guard lock(mutex_);
    return first_;
  }

 private:
  std::mutex mutex_;
  std::atomic<bool> failed_{false};
  std::string first_;
};

template <class Fn>
void EachAtOnce(std::vector<std::unique_ptr<Handheld>>& hands, Errors& errors, Fn fn) {
  std::vector<std::thread> threads;
  threads.reserve(hands.size());
  for (auto& h : hands) {
    threads.emplace_back([&errors, &fn, hand = h.get()] {
      try {
        fn(*hand);
      } catch (const std::exception& e) {
        errors.Add(e.what());
      }
    });
  }
  for (auto& t : threads) t.join();
}

[[noreturn]] void Fail(const std::string& message) {
  // `endl` flushes, so the driver sees the line before the exit.
  std::cout << "error " << OneLine(message) << std::endl;
  std::exit(1);
}

void AwaitLine(const char* want) {
  std::string line;
  if (!std::getline(std::cin, line)) Fail(std::string("the driver closed stdin before \"") + want + "\"");
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  if (line != want) Fail("expected \"" + std::string(want) + "\" from the driver, got \"" + line + "\"");
}

// Sorted sample at min(n - 1, int(n * p)), in milliseconds; NaN (null) when empty.
double Percentile(std::vector<double> values, double p) {
  // Example with 10 samples: p = 0.99 gives int(9.9) = 9, the largest; p = 0.5 gives index 5. NaN
  // is written as null by the JSON dump.
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(static_cast<double>(values.size()) * p));
  return values[at] * 1000;
}

int ParseInt(const char* text, const char* what, int low) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // The whole argument must be a base-10 integer from `low` to 1000000.
  if (end == text || *end != '\0' || value < low || value > 1000000) Fail(std::string("bad ") + what + ": " + text);
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) Fail("usage: ordalo_load_client PORT HANDHELDS SECONDS TABLES_PER_HANDHELD");
  int port = ParseInt(argv[1], "port", 1);
  int n = ParseInt(argv[2], "handheld count", 1);
  char* end = nullptr;
  double seconds = std::strtod(argv[3], &end);
  // `!(seconds >= 0)` also rejects NaN.
  if (end == argv[3] || *end != '\0' || !(seconds >= 0)) Fail(std::string("bad seconds: ") + argv[3]);
  g_tables_per_handheld = ParseInt(argv[4], "tables per handheld", 1);

  std::vector<std::unique_ptr<Handheld>> hands;
  // Even-numbered handhelds carry the session header and odd ones do not, so both kinds of client
  // are exercised.
  for (int i = 0; i < n; ++i) hands.push_back(std::make_unique<Handheld>(port, i, i % 2 == 0));
  Errors errors;

  try {
    // Warm-up: one flow per handheld, all at once, none closed. Any failure ends the run before
    // "warm" is printed.
    EachAtOnce(hands, errors, [](Handheld& h) { h.Flow(false); });
    if (errors.Any()) Fail(errors.First());
    for (auto& h : hands) h->Reset();
    std::cout << "warm" << std::endl;
    AwaitLine("go");

    auto t0 = Clock::now();
    auto stop = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // Alone, a closing never waits its turn, so a single handheld closes every flow.
    bool close_each = n == 1;
    // Each thread runs flows until `stop` or until any handheld fails. A flow begun before `stop`
    // runs to its end, so `elapsed` can exceed `seconds`.
    EachAtOnce(hands, errors, [&](Handheld& h) {
      while (Clock::now() < stop && !errors.Any()) h.Flow(close_each);
    });
    double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    if (errors.Any()) Fail(errors.First());
    // `printf` output is buffered, so it is flushed for the driver waiting on the line.
    std::printf("timed %.6f\n", elapsed);
    std::fflush(stdout);
    AwaitLine("close");

    // Closings at once wait for each other by design: one handheld at a time.
    for (auto& h : hands) h->Flow(true);
  } catch (const std::exception& e) {
    // Catches what escapes on the main thread, including the sequential closing round.
    Fail(e.what());
  }

  // The closing round adds one flow per handheld, which the start at -n removes. Example: n = 4
  // with flows summing to 104 gives 100. The round's request times stay in the samples below.
  long flows = -n;  // the closing round is not timed
  for (auto& h : hands) flows += h->flows();
  json out = {{"flows", flows}, {"p50", json::object()}, {"p99", json::object()}, {"counts", json::object()}};
  for (int op = 0; op < kOpCount; ++op) {
    std::vector<double> all;
    for (auto& h : hands) all.insert(all.end(), h->times(op).begin(), h->times(op).end());
    // Percentiles are taken over all handhelds' samples of an operation pooled together.
    out["p50"][kOpNames[op]] = Percentile(all, 0.5);
    out["p99"][kOpNames[op]] = Percentile(all, 0.99);
    out["counts"][kOpNames[op]] = all.size();
  }
  std::cout << out.dump() << std::endl;
  return 0;
}
