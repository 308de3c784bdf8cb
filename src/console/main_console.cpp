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

int Usage() {
  std::cerr << "usage: ordalo [--dir PROGRAM_FOLDER]\n"
               "       ordalo [--dir PROGRAM_FOLDER] --contra-chave CHALLENGE\n";
  return 2;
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
    if (args[i] == "--contra-chave" || args[i] == "--version") gui_needed = false;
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
      return 0;
    } else {
      return Usage();
    }
  }
  if (!std::filesystem::is_directory(dir)) {
    std::cerr << "ordalo: program folder not found: " << dir << "\n";
    return 2;
  }

  if (counter_key) {
    if (ordalo::NormaliseChallenge(challenge).empty()) return Usage();
    try {
      // Support answers only challenges of a console that already made its key.
      ordalo::SupportCode code(dir / ordalo::SupportCode::kKeyFileName);
      std::cout << code.CounterKey(challenge, /*create_key=*/false) << "\n";
      return 0;
    } catch (const std::exception& e) {
      std::cerr << "ordalo: " << e.what() << "\n";
      return 1;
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
