#pragma once
// Test support for the HTTP endpoint: a raw HTTP/1.1 client over a POSIX
// socket (raw, so that targets reach the server exactly as written), a fake
// RemoteMethods that records its calls, a temporary folder and a server
// running on a free port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/remote_methods.hpp"
#include "http/rest_server.hpp"

namespace ordalo::http::testing {

struct Reply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the named header (any case), or nullopt.
  std::optional<std::string> Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key.size() == name.size() &&
          std::equal(key.begin(), key.end(), name.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return value;
      }
    }
    return std::nullopt;
  }

  // How many times the named header (any case) occurs.
  std::size_t Count(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(), [&](const auto& header) {
      const std::string& key = header.first;
      return key.size() == name.size() &&
             std::equal(key.begin(), key.end(), name.begin(),
                        [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    }));
  }
};

// The three cross-origin headers, each exactly once.
inline void ExpectCrossOriginHeaders(const Reply& reply) {
  const std::pair<std::string, std::string> expected[] = {
      {"Access-Control-Allow-Origin", "*"},
      {"Access-Control-Allow-Credentials", "true"},
      {"Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS"},
  };
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(reply.Count(name), 1u) << name;
    EXPECT_EQ(reply.Header(name), value) << name;
  }
}

// One keep-alive connection to 127.0.0.1:port. Every wait gives up after ten
// seconds, so a broken server fails the test instead of hanging it.
class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    timeval timeout{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      throw std::runtime_error("connect to port " + std::to_string(port));
    }
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends bytes; false when the server has closed the connection.
  bool SendRaw(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Reads one response; nullopt when the connection ends (or times out) first.
  std::optional<Reply> Receive() {
    std::size_t header_end;
    while ((header_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill()) return std::nullopt;
    }
    Reply reply;
    const std::string head = buffer_.substr(0, header_end);
    buffer_.erase(0, header_end + 4);
    std::size_t line_end = head.find("\r\n");
    const std::string status_line = head.substr(0, line_end);
    reply.status = std::atoi(status_line.substr(status_line.find(' ') + 1).c_str());
    while (line_end != std::string::npos) {
      const std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
      const std::size_t colon = line.find(':');
      std::size_t value_start = colon + 1;
      while (value_start < line.size() && line[value_start] == ' ') ++value_start;
      reply.headers.emplace_back(line.substr(0, colon), line.substr(value_start));
    }
    const std::size_t length = std::stoul(reply.Header("Content-Length").value_or("0"));
    while (buffer_.size() < length) {
      if (!Fill()) return std::nullopt;
    }
    reply.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return reply;
  }

  std::optional<Reply> Request(const std::string& method, const std::string& target,
                               const std::vector<std::pair<std::string, std::string>>& headers = {},
                               const std::string& body = "") {
    std::string raw = method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n";
    for (const auto& [name, value] : headers) raw += name + ": " + value + "\r\n";
    if (!body.empty() || method == "POST") raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    raw += "\r\n" + body;
    if (!SendRaw(raw)) return std::nullopt;
    return Receive();
  }

  // True when the server ends the connection (reading gives end of stream or
  // a reset) before anything else arrives.
  bool ServerClosed() {
    char byte;
    ssize_t n = ::recv(fd_, &byte, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

 private:
  bool Fill() {
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buffer_;
};

// A port nobody listens on right now.
inline int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ordalo-http-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Percent-encodes every byte except letters, digits and "-._~".
inline std::string Encode(std::string_view text) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the fake methods saw, shared by every object of one server.
struct CallLog {
  struct Call {
    int tipo;
    std::string sql;
    const void* object;
  };

  std::vector<Call> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }

  std::mutex mutex;
  std::vector<Call> calls;
  std::atomic<int> live{0};     // objects alive
  std::atomic<int> created{0};  // objects ever created
  std::atomic<bool> same_object_overlap{false};  // two calls ran on one object at once
  std::atomic<bool> not_ready{false};            // idle objects refuse to serve a new session

  // Calls with the payload "meet" wait here for each other.
  std::condition_variable met;
  int meeting = 0;  // guarded by mutex
};

// Answers {"dados":[{"tipo":..,"tamanho":..}]}. The payload "boom" raises;
// "slow" takes a while and notes calls overlapping on one object; "meet" waits
// (up to five seconds) until another "meet" call is running and answers
// {"met":"S"} when it came, {"met":"N"} when not.
class FakeMethods : public RemoteMethods {
 public:
  explicit FakeMethods(std::shared_ptr<CallLog> log) : log_(std::move(log)) {
    ++log_->live;
    ++log_->created;
  }
  ~FakeMethods() override { --log_->live; }

  bool ReadyForNewSession() override { return !log_->not_ready; }

  nlohmann::ordered_json updateManipularDB(int tipo, const std::string& sql) override {
    {
      std::lock_guard lock(log_->mutex);
      log_->calls.push_back({tipo, sql, this});
    }
    if (sql == "boom") throw std::runtime_error("Conexão recusada pelo banco");
    nlohmann::ordered_json answer;
    if (sql == "slow") {
      if (++inside_ > 1) log_->same_object_overlap = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      --inside_;
    }
    if (sql == "meet") {
      std::unique_lock lock(log_->mutex);
      ++log_->meeting;
      log_->met.notify_all();
      const bool met = log_->met.wait_for(lock, std::chrono::seconds(5), [&] { return log_->meeting >= 2; });
      answer["met"] = met ? "S" : "N";
      return answer;
    }
    answer["dados"] = nlohmann::ordered_json::array();
    answer["dados"].push_back({{"tipo", std::to_string(tipo)}, {"tamanho", std::to_string(sql.size())}});
    return answer;
  }

 private:
  std::shared_ptr<CallLog> log_;
  std::atomic<int> inside_{0};
};

inline RestSettings SettingsFor(const std::filesystem::path& root) {
  RestSettings settings;
  settings.root = root;
  settings.executable = root / "no-such-program";
  return settings;
}

// A server with fake methods on a free port, its root in a temporary folder.
class RunningServer {
 public:
  explicit RunningServer(std::function<void(RestSettings&)> adjust = nullptr)
      : log(std::make_shared<CallLog>()) {
    RestSettings settings = SettingsFor(root.path());
    if (adjust) adjust(settings);
    server = std::make_unique<RestServer>(
        [log = log] { return std::make_unique<FakeMethods>(log); }, settings);
    for (int attempt = 0;; ++attempt) {
      port = FreePort();
      try {
        server->Start({std::to_string(port)});
        break;
      } catch (const std::runtime_error&) {
        if (attempt == 5) throw;  // another process took the port in between
      }
    }
  }

  std::optional<Reply> Get(const std::string& target,
                           const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    Client client(port);
    return client.Request("GET", target, headers);
  }

  TempDir root;
  std::shared_ptr<CallLog> log;
  std::unique_ptr<RestServer> server;
  int port = 0;
};

// Listeners with a handler of the test's own, on a free port.
class Listening {
 public:
  explicit Listening(HttpHandler handler, HttpLimits limits = {}) : listeners(std::move(handler), limits) {
    for (int attempt = 0;; ++attempt) {
      port = FreePort();
      try {
        listeners.Start({std::to_string(port)});
        break;
      } catch (const std::runtime_error&) {
        if (attempt == 5) throw;
      }
    }
  }
  HttpListeners listeners;
  int port = 0;
};

}  // namespace ordalo::http::testing
