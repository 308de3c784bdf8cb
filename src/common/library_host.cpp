/*
 * Runs the library's functions in a spawned helper process, talking to it over a socket pair, one
 * call at a time. Call holds call_mutex_ for the whole call. It starts the helper on demand
 * through StartLocked, which spawns it and sends a load frame. It then sends a call frame through
 * Exchange and decodes the answer. state_mutex_ guards only pid_, fd_ and closed_, so Shutdown can
 * kill the helper without waiting for a running call. Every failure inside Exchange goes through
 * KillHelper, so the next Call starts a fresh helper.
 */
#include "common/library_host.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "common/library_host_protocol.hpp"

extern char** environ;

namespace ordalo {

namespace proto = library_protocol;

namespace {

// Polls waitpid without blocking up to 200 times, 10 ms apart (about 2 s at most). It stops early
// once the child is reaped, or when waitpid fails with anything but EINTR, such as ECHILD for a
// child already reaped.
void Reap(pid_t pid) {
  // A killed process is normally gone at once; do not wait forever on one
  // stuck in the kernel, the stop of the program matters more.
  for (int i = 0; i < 200; ++i) {
    pid_t r = waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

LibraryHost::LibraryHost(std::filesystem::path helper, std::filesystem::path library,
                         std::chrono::milliseconds time_limit)
    : helper_(std::move(helper)), library_(std::move(library)), time_limit_(time_limit) {}

LibraryHost::~LibraryHost() { Shutdown(true); }

std::filesystem::path LibraryHost::DefaultHelperPath() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without /proc/self/exe the bare name is returned; posix_spawn, unlike posix_spawnp, then takes
  // it relative to the working folder.
  if (ec) return "ordalo-libhost";
  return exe.parent_path() / "ordalo-libhost";
}

void LibraryHost::set_time_limit(std::chrono::milliseconds limit) {
  // Taking call_mutex_ means the limit never changes under a running Exchange; the setter waits
  // for that call to finish.
  std::lock_guard lock(call_mutex_);
  time_limit_ = limit;
}

pid_t LibraryHost::helper_pid() const {
  std::lock_guard lock(state_mutex_);
  return pid_;
}

void LibraryHost::KillHelper() {
  pid_t pid;
  int fd;
  {
    // pid and fd are taken out and zeroed under the lock, so two concurrent callers never kill,
    // reap or close the same helper twice. The slow Reap and the close run with no lock held.
    std::lock_guard lock(state_mutex_);
    pid = pid_;
    fd = fd_;
    pid_ = 0;
    fd_ = -1;
  }
  if (pid > 0) {
    kill(pid, SIGKILL);
    Reap(pid);
  }
  if (fd >= 0) close(fd);
}

void LibraryHost::Shutdown(bool final) {
  {
    std::lock_guard lock(state_mutex_);
    // Once closed_ is set, any later Call throws kLost before it can start a helper.
    if (final) closed_ = true;
    if (pid_ > 0) kill(pid_, SIGKILL);
  }
  // A running call sees the helper end and cleans up itself; otherwise we do.
  std::unique_lock call(call_mutex_, std::try_to_lock);
  if (call.owns_lock()) KillHelper();
}

// Must run with call_mutex_ held. The helper gets the socket's second end as both standard input
// and output. SOCK_CLOEXEC keeps the original descriptors out of the child; the dup2 copies on 0
// and 1 do not carry that flag.
void LibraryHost::StartLocked() {
  if (!library_.is_absolute())
    throw LibraryError(LibraryError::Kind::kLoad,
                       "Biblioteca recusada: o caminho não é absoluto: " + library_.string());
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
    throw LibraryError(LibraryError::Kind::kLoad, std::string("socketpair: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
  posix_spawn_file_actions_adddup2(&actions, sv[1], 1);
  std::string helper = helper_.string();
  char* argv[] = {helper.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its copy of the child's end, so a dead helper makes recv see end of file at
  // once instead of running to the deadline.
  close(sv[1]);
  if (rc != 0) {
    close(sv[0]);
    throw LibraryError(LibraryError::Kind::kLoad,
                       "Não foi possível iniciar " + helper + ": " + std::strerror(rc));
  }
  {
    // fd_ is published before the load exchange, so that Exchange and Shutdown can reach this
    // helper.
    std::lock_guard lock(state_mutex_);
    pid_ = pid;
    fd_ = sv[0];
  }
  proto::Writer w;
  w.Byte(proto::kLoad);
  w.Text(library_.string());
  std::string body = Exchange(w.Frame());
  proto::Reader r(body);
  // A failed load kills the helper, so pid_ is 0 again and the next Call retries the whole start.
  if (r.Byte() != proto::kOk) {
    std::string error = r.Text();
    KillHelper();
    throw LibraryError(LibraryError::Kind::kLoad, error);
  }
}

std::string LibraryHost::Exchange(const std::string& frame) {
  int fd;
  {
    std::lock_guard lock(state_mutex_);
    fd = fd_;
  }
  auto lost = [&](LibraryError::Kind kind, const std::string& why) -> LibraryError {
    KillHelper();
    return LibraryError(kind, why + " (" + library_.string() + ")");
  };
  // One deadline covers sending and the whole wait for the answer, not each single read.
  const auto deadline = std::chrono::steady_clock::now() + time_limit_;
  std::size_t sent = 0;
  while (sent < frame.size()) {
    // MSG_NOSIGNAL makes a dead helper give EPIPE here instead of a SIGPIPE to the whole program.
    ssize_t n = send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw lost(LibraryError::Kind::kLost, "O processo da biblioteca terminou");
    sent += static_cast<std::size_t>(n);
  }
  std::string in;
  std::size_t want = 4;
  bool have_length = false;
  char buf[65536];
  while (in.size() < want) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw lost(LibraryError::Kind::kTimeout, "Tempo limite da chamada esgotado");
    pollfd p{fd, POLLIN, 0};
    // Waits at most 1 s per round so the deadline is checked again; a poll timeout just loops.
    int pr = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (pr < 0 && errno == EINTR) continue;
    if (pr == 0) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw lost(LibraryError::Kind::kLost, "O processo da biblioteca terminou durante a chamada");
    in.append(buf, static_cast<std::size_t>(n));
    // Once the 4-byte length has arrived, the total is fixed: a length of 10 gives want = 14.
    if (!have_length && in.size() >= 4) {
      std::uint32_t len;
      std::memcpy(&len, in.data(), 4);
      if (len > proto::kMaxFrame) throw lost(LibraryError::Kind::kLost, "Resposta corrompida");
      want = 4 + len;
      have_length = true;
    }
  }
  // Bytes past the end of the announced frame are treated as a corrupt answer.
  if (in.size() > want) throw lost(LibraryError::Kind::kLost, "Resposta corrompida");
  return in.substr(4);
}

LibraryHost::Answer LibraryHost::Call(const std::string& function, char return_kind,
                                      const std::vector<LibraryArg>& args) {
  std::lock_guard call(call_mutex_);
  {
    std::lock_guard lock(state_mutex_);
    if (closed_) throw LibraryError(LibraryError::Kind::kLost, "Biblioteca encerrada: " + library_.string());
  }
  // The helper is started lazily here, and again after any kill, including one from a timeout or a
  // Shutdown(false).
  if (helper_pid() == 0) StartLocked();
  proto::Writer w;
  w.Byte(proto::kCall);
  w.Text(function);
  w.Byte(return_kind);
  w.Int(static_cast<std::int32_t>(args.size()));
  for (const LibraryArg& a : args) {
    if (a.is_text) {
      w.Byte(proto::kString);
      w.Text(a.text);
    } else {
      w.Byte(proto::kInt32);
      w.Int(a.number);
    }
  }
  std::string body = Exchange(w.Frame());
  try {
    proto::Reader r(body);
    char status = r.Byte();
    // An error answer from the helper (missing function, bad argument count) is reported as kLoad
    // and leaves the helper running.
    if (status != proto::kOk) throw LibraryError(LibraryError::Kind::kLoad, r.Text());
    Answer a{r.Byte(), 0, {}};
    if (a.kind == proto::kInt32) a.number = r.Int();
    if (a.kind == proto::kString) a.text = r.Text();
    return a;
  } catch (const LibraryError&) {
    throw;
  } catch (const std::exception& e) {
    KillHelper();
    throw LibraryError(LibraryError::Kind::kLost, "Resposta corrompida");
  }
}

std::string LibraryHost::CallText(const std::string& function, const std::vector<LibraryArg>& args) {
  return Call(function, proto::kString, args).text;
}

std::int32_t LibraryHost::CallInt(const std::string& function, const std::vector<LibraryArg>& args) {
  return Call(function, proto::kInt32, args).number;
}

}  // namespace ordalo
