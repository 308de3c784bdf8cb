#pragma once
// Test support: the scale stand-in (sim/scale) running on a pseudo-terminal,
// in one of its modes; its port's path is known once it started. Stopped
// when the object goes.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace ordalo::testing {

class ScaleSimulator {
 public:
  // `args` go to the program as they are ("--mode", "late", ...).
  explicit ScaleSimulator(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      const std::string bin = std::string(ORDALO_SIM_DIR) + "/ordalo-scale-sim";
      std::vector<char*> argv{const_cast<char*>(bin.c_str())};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') port_ += c;
    close(out[0]);
  }
  ~ScaleSimulator() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  ScaleSimulator(const ScaleSimulator&) = delete;
  ScaleSimulator& operator=(const ScaleSimulator&) = delete;

  // The path of the scale's serial port ("/dev/pts/N"); empty when it did not start.
  const std::string& port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::string port_;
};

}  // namespace ordalo::testing
