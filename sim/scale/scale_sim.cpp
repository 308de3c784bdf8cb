// ordalo-scale-sim: a serial scale on one end of a pseudo-terminal pair. It
// prints the path of the other end (the "serial port" to configure) on its
// first line of standard output, then answers every enquiry byte (ENQ, 0x05)
// with its weight framed by STX (0x02) and ETX (0x03), in the chosen mode:
//
//   answer    STX digits ETX at once
//   late      the same after --delay milliseconds (default 1000)
//   no-etx    STX digits, and the ETX never comes
//   split     the frame in three writes, --delay/10 milliseconds apart
//   negative  STX "-" digits ETX
//   silent    no answer at all
//
// --digits sets the weight's digits (default 001234, 1.234 with the divisor
// 1000); --link PATH also makes PATH a symbolic link to the port (removed
// again at SIGINT or SIGTERM). Runs until one of those signals.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

volatile sig_atomic_t stop = 0;
void OnStop(int) { stop = 1; }

int Usage() {
  std::fprintf(stderr,
               "usage: ordalo-scale-sim [--mode answer|late|no-etx|split|negative|silent] [--digits D] "
               "[--delay MS] [--link PATH]\n");
  return 2;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        Sleep(1);
        continue;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = "answer", digits = "001234", link;
  int delay = 1000;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--mode" && i + 1 < argc) mode = argv[++i];
    else if (a == "--digits" && i + 1 < argc) digits = argv[++i];
    else if (a == "--delay" && i + 1 < argc) delay = std::atoi(argv[++i]);
    else if (a == "--link" && i + 1 < argc) link = argv[++i];
    else return Usage();
  }
  if (mode != "answer" && mode != "late" && mode != "no-etx" && mode != "split" && mode != "negative" &&
      mode != "silent")
    return Usage();
  signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  int master = -1, port = -1;
  char name[256] = {};
  if (openpty(&master, &port, name, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  // The port end stays open here too, so that the scale's end never reads
  // "hang-up" between the server's readings.
  if (!link.empty()) {
    unlink(link.c_str());
    if (symlink(name, link.c_str()) != 0) {
      std::perror("symlink");
      return 1;
    }
  }
  std::printf("%s\n", name);
  std::fflush(stdout);

  const std::string stx = "\x02", etx = "\x03";
  const std::string weight = (mode == "negative" ? "-" : "") + digits;
  for (;;) {
    if (stop) break;
    pollfd fds[1] = {{master, POLLIN, 0}};
    int r = poll(fds, 1, 200);
    if (r < 0 && errno != EINTR) break;
    if (!(fds[0].revents & POLLIN)) {
      if (fds[0].revents & (POLLHUP | POLLERR)) Sleep(10);
      continue;
    }
    char buf[256];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) {
      Sleep(10);
      continue;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != '\x05') continue;
      if (mode == "silent") continue;
      if (mode == "late") Sleep(delay);
      if (mode == "split") {
        const std::size_t half = weight.size() / 2;
        WriteAll(master, stx + weight.substr(0, half));
        Sleep(delay / 10);
        WriteAll(master, weight.substr(half));
        Sleep(delay / 10);
        WriteAll(master, etx);
      } else if (mode == "no-etx") {
        WriteAll(master, stx + weight);
      } else {
        WriteAll(master, stx + weight + etx);
      }
    }
  }
  if (!link.empty()) unlink(link.c_str());
  return 0;
}
