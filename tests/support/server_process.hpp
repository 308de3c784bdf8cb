#pragma once
// Test support for end-to-end tests: the real ordalo-server started on a
// program folder, a free port, URL encoding and the demo shop's database.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/http_get.hpp"
#include "support/test_db.hpp"

namespace ordalo::testing {

// A port nobody listens on right now: the one the system hands out for port 0.
inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

// Percent-encodes everything but letters, digits and ".-_~".
inline std::string UrlEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The demo shop (db/schema.sql + db/demo.sql) as an embedded database at
// `target`; false (with the tool's output in `log`) when it cannot be made.
inline bool MakeDemoDatabase(const std::filesystem::path& target, std::string* log = nullptr) {
  const std::filesystem::path src = ORDALO_SOURCE_DIR;
  const std::filesystem::path out = target.parent_path() / "make-db.txt";
  const std::string cmd = "'" + (src / "scripts/make-db").string() + "' '" + target.string() + "' '" +
                          (src / "db/schema.sql").string() + "' '" + (src / "db/demo.sql").string() + "' > '" +
                          out.string() + "' 2>&1";
  bool ok = std::system(cmd.c_str()) == 0;
  if (log) *log = ReadFile(out);
  return ok;
}

// ordalo-server running on a program folder; killed when the object goes.
class ServerProcess {
 public:
  // `env`: "NAME=value" settings added to the server's environment.
  explicit ServerProcess(const std::filesystem::path& dir, const std::vector<std::string>& env = {})
      : out_(dir / "stdout.txt") {
    pid_ = fork();
    if (pid_ == 0) {
      FILE* f = freopen(out_.c_str(), "w", stdout);
      (void)f;
      dup2(fileno(stdout), fileno(stderr));
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      execl(ORDALO_SERVER_BIN, ORDALO_SERVER_BIN, "--dir", dir.c_str(), nullptr);
      _exit(127);
    }
  }
  ~ServerProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits for the port to answer; false when the process ended first (see
  // exit_status()) or it never answered.
  bool WaitReady(int port) {
    for (int i = 0; i < 1500; ++i) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
      }
      if (HttpRequest("http://127.0.0.1:" + std::to_string(port) + "/").ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // SIGTERM, then the exit status.
  int Stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Waits up to `limit` for the process to end by itself; its exit status,
  // or -1 when it is still running (or was killed by a signal).
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!exited_ && std::chrono::steady_clock::now() < until) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exited_ ? exit_status_ : -1;
  }
  // SIGKILL: the end nothing can clean up after.
  void Kill() {
    if (exited_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    exited_ = true;
  }
  int exit_status() const { return exit_status_; }
  std::string Output() const { return ReadFile(out_); }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int exit_status_ = -1;
  std::filesystem::path out_;
};

}  // namespace ordalo::testing
