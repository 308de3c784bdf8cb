// Starts the real ordalo-server on a temporary program folder, with its
// database behind the local Firebird server, and talks HTTP to it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "db/firebird.hpp"
#include "support/http_get.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

using json = nlohmann::json;

int FreePort() {
  static int next = 18000 + static_cast<int>(getpid() % 1000) * 10;
  return next++;
}

class ServerProcess {
 public:
  ServerProcess(const std::filesystem::path& dir) {
    out_ = dir / "stdout.txt";
    pid_ = fork();
    if (pid_ == 0) {
      FILE* f = freopen(out_.c_str(), "w", stdout);
      (void)f;
      dup2(fileno(stdout), fileno(stderr));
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
  // Waits for the port to answer, or for the process to end (returns false).
  bool WaitReady(int port) {
    for (int i = 0; i < 300; ++i) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
      }
      if (testing::HttpRequest("http://127.0.0.1:" + std::to_string(port) + "/").ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  int Stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int exit_status() const { return exit_status_; }
  std::string Output() const { return testing::ReadFile(out_); }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int exit_status_ = -1;
  std::filesystem::path out_;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = testing::CopyTemplateDb(dir_.path(), "food.fdb", true);
    port_ = FreePort();
    testing::WriteFile(dir_ / "Rest.ini", "[CONEXAO]\r\nPORTA_1=" + std::to_string(port_) + "\r\n");
  }
  void WriteConfig(bool with_password) {
    testing::WriteFile(dir_ / "Config.ini", "[CONEXAO]\nCAMINHO_BD=" + db_.string() +
                                                "\nSERVIDOR=localhost\nUSUARIO_BD=SYSDBA\n" +
                                                (with_password ? "SENHA_BD=" + testing::ServerPassword() + "\n" : ""));
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  testing::TempDir dir_;
  std::filesystem::path db_;
  int port_ = 0;
};

TEST_F(ServerTest, AnswersTheRemoteMethodAndStopsCleanly) {
  WriteConfig(true);
  std::filesystem::create_directories(dir_ / "Log" / "JSON");
  ServerProcess server(dir_.path());
  ASSERT_TRUE(server.WaitReady(port_)) << server.Output();

  auto r = testing::HttpRequest(Url("/datasnap/rest/TSM/updateManipularDB/0/%7B%7D"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(json::parse(r.body), json::parse(R"({"result":[{}]})"));

  // A payload far above the usual 8 KB URL limits reaches the method.
  std::string big = "%7B%22numeroCupom%22%3A900%2C%22obs%22%3A%22" + std::string(200 * 1024, 'x') + "%22%7D";
  r = testing::HttpRequest(Url("/datasnap/rest/TSM/updateManipularDB/3/" + big));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(json::parse(r.body), json::parse(R"({"result":[{}]})"));
  bool copied = false;
  for (auto& f : std::filesystem::directory_iterator(dir_ / "Log" / "JSON"))
    copied |= testing::ReadFile(f.path()).size() > 200 * 1024;
  EXPECT_TRUE(copied);

  r = testing::HttpRequest(Url("/datasnap/rest/TSM/updateManipularDB/abc/%7B%7D"));
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(json::parse(r.body).contains("error"));

  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(server.Output().find(testing::ServerPassword()), std::string::npos);
}

TEST_F(ServerTest, JournalsRequestsAndRefusesAnOrderHeldByAnotherDevice) {
  WriteConfig(true);
  {
    db::Connection c(testing::ServerParams(db_));
    c.ExecuteOnce(
        "INSERT INTO CABECALHO_VENDA (NUMERO_CUPOM, TIPO_ATENDIMENTO, VENDA_USO, SERIAL_HD_USO, TIPO_TERMINAL_USO, "
        "TERMINAL_USO) VALUES (120, 'MESA', 1, 'ABCDEF', 1, 3)");
  }
  ServerProcess server(dir_.path());
  ASSERT_TRUE(server.WaitReady(port_)) << server.Output();

  // {"numeroCupom":"120","dispositivo":"XYZ","porta":"8080"}
  auto r = testing::HttpRequest(Url(
      "/datasnap/rest/TSM/updateManipularDB/19/"
      "%7B%22numeroCupom%22%3A%22120%22%2C%22dispositivo%22%3A%22XYZ%22%2C%22porta%22%3A%228080%22%7D"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(json::parse(r.body),
            json::parse(R"({"result":[{"dados":[{"MSG_ERRO_SISTEMA":"A mesa escolhida ja esta em uso por outro )"
                        R"(terminal #3 - ABCDEF (microterminal).","MSG_ERRO_TIPO":"2"}]}]})"));

  std::vector<std::filesystem::path> days;
  for (auto& f : std::filesystem::directory_iterator(dir_ / "Log"))
    if (f.is_regular_file()) days.push_back(f.path());
  ASSERT_EQ(days.size(), 1u);
  EXPECT_NE(testing::ReadFile(days[0]).find("[8080 XYZ]"), std::string::npos);
  EXPECT_NE(server.Output().find("[8080 XYZ] "), std::string::npos);  // the window's line on standard output

  EXPECT_EQ(server.Stop(), 0);
}

TEST_F(ServerTest, RefusesToStartWithoutThePasswordSetting) {
  WriteConfig(false);
  ServerProcess server(dir_.path());
  EXPECT_FALSE(server.WaitReady(port_));
  EXPECT_NE(server.exit_status(), 0);
  EXPECT_NE(server.Output().find("SENHA_BD"), std::string::npos) << server.Output();
}

}  // namespace
}  // namespace ordalo
