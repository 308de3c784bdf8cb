// ordalo-server: the headless order server. Reads the program folder, starts
// the service at once, serves until SIGINT or SIGTERM, then stops it. The
// window's log lines go to standard output.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "common/line_printer.hpp"
#include "host/server_host.hpp"
#include "host/standard_workers.hpp"
#include "ordalo_version.hpp"

namespace {

std::filesystem::path ExecutableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

int Usage() {
  std::cerr << "usage: ordalo-server [--dir PROGRAM_FOLDER]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = ExecutableDir();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a.rfind("--dir=", 0) == 0) {
      dir = a.substr(6);
    } else if (a == "--version") {
      std::cout << ORDALO_VERSION << "\n";
      return 0;
    } else {
      return Usage();
    }
  }
  if (!std::filesystem::is_directory(dir)) {
    std::cerr << "ordalo-server: program folder not found: " << dir << "\n";
    return 2;
  }

  // Every thread started from here on inherits the blocked signals; the main
  // thread alone waits for them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Requests add window lines: they reach standard output through the
  // printer's thread and never wait for a slow reader. The printer outlives the
  // host, whose stop still prints.
  ordalo::LinePrinter printer;
  ordalo::ServerHost host(dir, [&printer](const ordalo::HostEvent& e) {
    using K = ordalo::HostEvent::Kind;
    if (e.kind == K::LogLine || e.kind == K::Message) {
      printer.Print(e.text);
    } else if (e.kind == K::State) {
      printer.Print(e.running ? "Servidor iniciado" : "Servidor parado");
    }
  });
  ordalo::InstallStandardWorkers(host);
  if (!host.Iniciar()) return 1;
  int sig = 0;
  sigwait(&stop_signals, &sig);
  host.Parar();
  host.Sair();
  return 0;
}
