// ordalo: the operator console. The main window over the same host as
// ordalo-server, living in the notification area while the service runs.
// `ordalo --contra-chave CHALLENGE` prints the support counter-key for a
// challenge shown by the console of this installation.

#include <pthread.h>
#include <signal.h>

#include <QApplication>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/program_paths.hpp"
#include "console/frm_principal.hpp"
#include "host/standard_workers.hpp"
#include "console/support_code.hpp"
#include "ordalo_version.hpp"

namespace {

std::filesystem::path ExecutableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

// Exit statuses, listed by --help.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Usage() {
  std::cerr << "usage: ordalo [--dir PROGRAM_FOLDER]\n"
               "       ordalo [--dir PROGRAM_FOLDER] --contra-chave CHALLENGE\n"
               "       ordalo --help | --version\n";
  return kExitUsage;
}

void PrintHelp() {
  std::cout <<
      "usage: ordalo [--dir PROGRAM_FOLDER]\n"
      "       ordalo [--dir PROGRAM_FOLDER] --contra-chave CHALLENGE\n"
      "       ordalo --help | --version\n"
      "\n"
      "The Ordalo operator console: the server's window, with its settings, its\n"
      "start and stop buttons and its logs; it runs the same service as\n"
      "ordalo-server, so do not run both on one program folder.\n"
      "\n"
      "Options:\n"
      "  --dir DIR                the program folder: Config.ini, Rest.ini, Json/,\n"
      "                           Log/, Log_POS/, Log_Erro/, Imagens/. Default: the\n"
      "                           folder of the executable.\n"
      "  --contra-chave CHALLENGE print the support counter-key for a challenge\n"
      "                           shown by the console of this program folder.\n"
      "  --help                   this text.\n"
      "  --version                the release version.\n"
      "\n"
      "Logs: the tabs \"Log's de requisição\" and \"Log's de erro\"; day files in\n"
      "DIR/Log, DIR/Log_POS and DIR/Log_Erro, one DD_MM_YYYY.ini per day.\n"
      "\n"
      "Exit status:\n"
      "  0  ended from the notification icon's \"Sair\", by SIGINT or SIGTERM\n"
      "     (or --help, --version, a counter-key printed)\n"
      "  1  the program could not go on (for example the database failed at\n"
      "     \"Iniciar\", or no counter-key could be made); the message says why\n"
      "  2  bad command line, or the program folder does not exist\n";
}

}  // namespace

int main(int argc, char** argv) {
  // SIGINT and SIGTERM are taken by one thread of ours with sigwait (every
  // thread started later inherits the mask), never by a handler: the window
  // then runs "Sair", so the service stops as cleanly as from the icon's menu.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::filesystem::path dir = ExecutableDir();
  std::string challenge, screenshot;
  bool counter_key = false;
  // Qt takes its own options (-platform, -display ...) out of argv first.
  std::vector<std::string> args(argv + 1, argv + argc);
  bool gui_needed = true;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--contra-chave" || args[i] == "--version" || args[i] == "--help" || args[i] == "-h")
      gui_needed = false;
  }
  std::unique_ptr<QApplication> app;
  if (gui_needed) {
    app = std::make_unique<QApplication>(argc, argv);
    // Qt adopts the user's locale for the C library; the server's own number
    // formatting is explicit and wants "." from the C library.
    std::setlocale(LC_NUMERIC, "C");
    args.assign(argv + 1, argv + argc);
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--dir" && i + 1 < args.size()) {
      dir = args[++i];
    } else if (a.rfind("--dir=", 0) == 0) {
      dir = a.substr(6);
    } else if (a == "--contra-chave" && i + 1 < args.size()) {
      counter_key = true;
      challenge = args[++i];
    } else if (a == "--screenshot" && i + 1 < args.size()) {
      screenshot = args[++i];
    } else if (a == "--version") {
      std::cout << ORDALO_VERSION << "\n";
      return kExitOk;
    } else if (a == "--help" || a == "-h") {
      PrintHelp();
      return kExitOk;
    } else {
      return Usage();
    }
  }
  if (!std::filesystem::is_directory(dir)) {
    std::cerr << "ordalo: program folder not found: " << dir.string() << "\n";
    return kExitUsage;
  }

  if (counter_key) {
    if (ordalo::NormaliseChallenge(challenge).empty()) return Usage();
    try {
      // Support answers only challenges of a console that already made its key.
      ordalo::SupportCode code(dir / ordalo::SupportCode::kKeyFileName);
      std::cout << code.CounterKey(challenge, /*create_key=*/false) << "\n";
      return kExitOk;
    } catch (const std::exception& e) {
      std::cerr << "ordalo: " << e.what() << "\n";
      return kExitFailed;
    }
  }

  // The window hides to the notification area: hiding it must not end the program.
  QApplication::setQuitOnLastWindowClosed(false);
  ordalo::TfrmPrincipal window(dir);
  ordalo::InstallStandardWorkers(window.host());
  window.show();
  if (!screenshot.empty()) {
    QApplication::processEvents();
    bool saved = window.grab().save(QString::fromStdString(screenshot));
    return saved ? 0 : 1;
  }

  std::atomic<bool> ending{false};
  std::thread signal_waiter([&] {
    for (;;) {
      int sig = 0;
      if (sigwait(&stop_signals, &sig) != 0 || ending) return;
      QMetaObject::invokeMethod(&window, [&window] { window.Sair(); }, Qt::QueuedConnection);
    }
  });
  int code = app->exec();
  ending = true;
  pthread_kill(signal_waiter.native_handle(), SIGTERM);  // wakes the waiter, which sees `ending`
  signal_waiter.join();
  return code;
}
