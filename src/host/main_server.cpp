// ordalo-server: the headless order server. Reads the program folder, starts
// the service at once, serves until SIGINT or SIGTERM, then stops it. The
// window's log lines go to standard output; the reason a start failed goes to
// standard error as well, so that a service manager shows it.

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "common/ini_file.hpp"
#include "common/line_printer.hpp"
#include "common/text.hpp"
#include "host/server_host.hpp"
#include "host/standard_workers.hpp"
#include "ordalo_version.hpp"

namespace {

// Exit statuses, listed by --help.
constexpr int kExitOk = 0;
constexpr int kExitStartFailed = 1;
constexpr int kExitUsage = 2;

std::filesystem::path ExecutableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

void PrintHelp() {
  std::cout <<
      "usage: ordalo-server [--dir PROGRAM_FOLDER]\n"
      "       ordalo-server --dir PROGRAM_FOLDER --check-config\n"
      "       ordalo-server --help | --version\n"
      "\n"
      "The Ordalo order server without its window: starts the service at once\n"
      "(what the console's \"Iniciar\" does), serves until SIGINT or SIGTERM, then\n"
      "runs the stop sequence (\"Parar\") and ends.\n"
      "\n"
      "Options:\n"
      "  --dir DIR       the program folder: Config.ini, Rest.ini, Json/, Log/,\n"
      "                  Log_POS/, Log_Erro/, Imagens/ and the static files served\n"
      "                  over HTTP. Default: the folder of the executable.\n"
      "  --check-config  exit 0 when Config.ini names the Food database\n"
      "                  ([CONEXAO] CAMINHO_BD not empty), 1 otherwise; starts nothing.\n"
      "  --help          this text.\n"
      "  --version       the release version.\n"
      "\n"
      "Logs: the window's lines (requests, errors, messages) go to standard output\n"
      "(the journal when run by systemd); the reason a start failed also goes to\n"
      "standard error. Day files: DIR/Log (requests), DIR/Log_POS (POS texts),\n"
      "DIR/Log_Erro (errors), one DD_MM_YYYY.ini per day.\n"
      "\n"
      "Exit status:\n"
      "  0  stopped by SIGINT or SIGTERM after a normal run (or --help, --version)\n"
      "  1  the service did not start (settings, database, port); see standard error\n"
      "  2  bad command line, or the program folder does not exist\n";
}

int Usage(const std::string& problem) {
  std::cerr << "ordalo-server: " << problem << "\n"
            << "usage: ordalo-server [--dir PROGRAM_FOLDER] [--check-config] | --help | --version\n";
  return kExitUsage;
}

// The service is not worth starting until an administrator has named the
// database: a template left as installed would only fail and restart.
int CheckConfig(const std::filesystem::path& dir) {
  const std::filesystem::path config = dir / "Config.ini";
  if (!std::filesystem::is_regular_file(config)) {
    std::cerr << "ordalo-server: " << config.string() << " not found\n";
    return kExitStartFailed;
  }
  try {
    ordalo::IniFile ini(config);
    if (ordalo::Trim(ini.ReadString("CONEXAO", "CAMINHO_BD", "")).empty()) {
      std::cerr << "ordalo-server: " << config.string()
                << " names no database yet ([CONEXAO] CAMINHO_BD is empty)\n";
      return kExitStartFailed;
    }
  } catch (const std::exception& e) {
    std::cerr << "ordalo-server: " << config.string() << ": " << e.what() << "\n";
    return kExitStartFailed;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = ExecutableDir();
  bool check_config = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir") {
      if (i + 1 >= argc) return Usage("--dir needs a folder");
      dir = argv[++i];
    } else if (a.rfind("--dir=", 0) == 0) {
      dir = a.substr(6);
    } else if (a == "--check-config") {
      check_config = true;
    } else if (a == "--version") {
      std::cout << ORDALO_VERSION << "\n";
      return kExitOk;
    } else if (a == "--help" || a == "-h") {
      PrintHelp();
      return kExitOk;
    } else {
      return Usage("unknown option: " + a);
    }
  }
  if (!std::filesystem::is_directory(dir)) {
    std::cerr << "ordalo-server: program folder not found: " << dir.string() << "\n";
    return kExitUsage;
  }
  if (check_config) return CheckConfig(dir);

  // Every thread started from here on inherits the blocked signals; the main
  // thread alone waits for them.
  // Request threads share at most eight malloc arenas: one arena per thread
  // (glibc allows eight per core) keeps tens of MB of freed memory that no
  // other thread reuses, while two made every request wait on the arena locks
  // (a futex call for each wait) for its many small allocations.
  mallopt(M_ARENA_MAX, 8);

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Requests add window lines: they reach standard output through the
  // printer's thread and never wait for a slow reader. The printer outlives the
  // host, whose stop still prints. The messages of the start are kept to repeat
  // them on standard error when the start fails.
  ordalo::LinePrinter printer;
  std::mutex start_messages_mutex;
  std::vector<std::string> start_messages;
  bool starting = true;
  ordalo::ServerHost host(dir, [&](const ordalo::HostEvent& e) {
    using K = ordalo::HostEvent::Kind;
    if (e.kind == K::LogLine || e.kind == K::Message) {
      printer.Print(e.text);
      if (e.kind == K::Message) {
        std::lock_guard<std::mutex> lock(start_messages_mutex);
        if (starting) start_messages.push_back(e.text);
      }
    } else if (e.kind == K::State) {
      printer.Print(e.running ? "Servidor iniciado" : "Servidor parado");
    }
  });
  ordalo::InstallStandardWorkers(host);
  const bool started = host.Iniciar();
  {
    std::lock_guard<std::mutex> lock(start_messages_mutex);
    starting = false;
  }
  if (!started) {
    std::lock_guard<std::mutex> lock(start_messages_mutex);
    std::cerr << "ordalo-server: the service did not start";
    if (start_messages.empty()) std::cerr << "\n";
    else std::cerr << ":\n";
    for (const std::string& m : start_messages) std::cerr << m << "\n";
    std::cerr.flush();
    return kExitStartFailed;
  }
  // While it waits for a stop signal, the main thread gives the memory the
  // requests freed back to the system once a second (the working-set trim of
  // the shop's original platform).
  for (;;) {
    timespec second{1, 0};
    if (sigtimedwait(&stop_signals, nullptr, &second) > 0) break;
    if (errno == EAGAIN) malloc_trim(0);
  }
  host.Parar();
  host.Sair();
  return kExitOk;
}
