// Printing through a private CUPS (its own cupsd, configuration and socket in
// a temporary folder): a raw queue whose device is a loopback socket this
// test listens on. The raw driver's job must arrive byte for byte, and the
// page printer's PDF must reach the queue it names, or the default one when
// the name is no queue. Skipped where cupsd is not installed.

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "../printing/byte_capture.hpp"
#include "printing/cfe_impressora_elgin.hpp"
#include "printing/impressao_windows.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// A cupsd of our own with one raw queue "ordalo-raw" (also the default),
// whose backend writes each job to a TCP port on this machine.
class PrivateCups {
 public:
  explicit PrivateCups(int port) {
    const fs::path d = dir_.path();
    for (const char* sub : {"spool", "tmp", "cache", "state", "bin/backend", "logs"}) fs::create_directories(d / sub);
    for (const char* sub : {"daemon", "notifier", "filter", "cgi-bin", "monitor", "driver"})
      if (fs::exists(fs::path("/usr/lib/cups") / sub)) fs::create_directory_symlink(fs::path("/usr/lib/cups") / sub, d / "bin" / sub);
    // The device: job bytes (from the file argument or stdin) to the port in the URI.
    const fs::path backend = d / "bin/backend/ordalo-socket";
    testing::WriteFile(backend,
                       "#!/bin/bash\n"
                       "[ $# -eq 0 ] && { echo 'direct ordalo-socket \"Unknown\" \"Ordalo test socket\"'; exit 0; }\n"
                       "port=\"${DEVICE_URI##*:}\"\n"
                       "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > /dev/tcp/127.0.0.1/$port || exit 1\n");
    ::chmod(backend.c_str(), 0700);  // run as root, like the system's socket backend
    testing::WriteFile(d / "cupsd.conf",
                       "Listen " + (d / "cups.sock").string() + "\n"
                       "LogLevel warn\nWebInterface No\nDefaultAuthType None\nBrowsing No\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    testing::WriteFile(d / "cups-files.conf",
                       "ServerRoot " + d.string() + "\nRequestRoot " + (d / "spool").string() + "\nTempDir " +
                           (d / "tmp").string() + "\nCacheDir " + (d / "cache").string() + "\nStateDir " +
                           (d / "state").string() + "\nServerBin " + (d / "bin").string() +
                           "\nErrorLog " + (d / "logs/error_log").string() + "\nAccessLog " + (d / "logs/access_log").string() +
                           "\nPageLog " + (d / "logs/page_log").string() + "\nSandboxing Relaxed\nFileDevice No\n");
    testing::WriteFile(d / "printers.conf", "<DefaultPrinter ordalo-raw>\nInfo Ordalo\nDeviceURI ordalo-socket:" +
                                                std::to_string(port) + "\nState Idle\nAccepting Yes\nShared No\n"
                                                "</DefaultPrinter>\n");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (d / "cupsd.conf").c_str(), "-s", (d / "cups-files.conf").c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 200 && !fs::exists(d / "cups.sock"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The client library keeps its server per thread: name ours directly.
    ::setenv("CUPS_SERVER", (d / "cups.sock").c_str(), 1);
    cupsSetServer((d / "cups.sock").c_str());
  }
  ~PrivateCups() {
    ::unsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return fs::exists(dir_.path() / "cups.sock"); }
  std::string log() const {
    std::error_code ec;
    return fs::exists(dir_.path() / "logs/error_log", ec) ? testing::ReadFile(dir_.path() / "logs/error_log") : "";
  }

 private:
  testing::TempDir dir_;
  pid_t pid_ = -1;
};

class CupsQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/sbin/cupsd")) GTEST_SKIP() << "cupsd is not installed";
    capture_ = std::make_unique<printing_test::ByteCapture>();
    const std::string a = capture_->address();
    cups_ = std::make_unique<PrivateCups>(std::stoi(a.substr(a.rfind(':') + 1)));
    ASSERT_TRUE(cups_->running()) << cups_->log();
  }
  std::unique_ptr<printing_test::ByteCapture> capture_;
  std::unique_ptr<PrivateCups> cups_;
};

TEST_F(CupsQueue, RawDriverJobArrivesByteForByte) {
  TCFeImpressoraElgin elgin;
  elgin.Configuracoes().Endereco = "ordalo-raw";
  elgin.AbrirPorta();
  ASSERT_NO_THROW(elgin.ImprimirTexto("<negrito>Olá</negrito>\n"));
  ASSERT_NO_THROW(elgin.AcionarGaveta());
  const auto jobs = capture_->Jobs(2);
  ASSERT_EQ(jobs.size(), 2u) << cups_->log();
  EXPECT_EQ(jobs[0], "\x1b\x40\x1b\x45\x01Ol\xa0\x1b\x45\x00\n"s);
  EXPECT_EQ(jobs[1], "\x1b\x70\x00\x64\xc8"s);
}

TEST_F(CupsQueue, PagePrinterSendsItsPdfToTheQueueOrTheDefaultOne) {
  for (const char* queue : {"ordalo-raw", "impressora-que-nao-existe"}) {
    TImpressaoWindows w;
    w.Configuracoes().Endereco = queue;
    w.AbrirPorta();
    w.ImprimirTexto(std::string("Cupom para ") + queue);
    ASSERT_NO_THROW(w.FecharPorta()) << queue;
  }
  const auto jobs = capture_->Jobs(2);
  ASSERT_EQ(jobs.size(), 2u) << cups_->log();
  for (const auto& job : jobs) EXPECT_EQ(job.rfind("%PDF-", 0), 0u);
}

}  // namespace
}  // namespace ordalo
