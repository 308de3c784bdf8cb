// Starts the real ordalo-server on a temporary program folder, with its
// database behind the local Firebird server, and talks HTTP to it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "db/firebird.hpp"
#include "support/demo_server.hpp"

namespace ordalo {
namespace {

using json = nlohmann::json;
using testing::FreePort;
using testing::ServerProcess;

class ServerTest : public ::testing::Test {
 protected:
  // Every test gets a fresh copy of the template database in its own temporary folder, and a free
  // port written into Rest.ini; Config.ini is left to each test, which chooses whether it carries
  // the password.
  void SetUp() override {
    db_ = testing::CopyTemplateDb(dir_.path(), "food.fdb", true);
    port_ = FreePort();
    testing::WriteRestIni(dir_.path(), port_);
  }
  // With with_password false the SENHA_BD line is left out entirely, which is the case the last
  // test expects the server to refuse at start.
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
  // The folder must exist before the server starts, because the big request's copy is looked for
  // in it afterwards.
  std::filesystem::create_directories(dir_ / "Log" / "JSON");
  ServerProcess server(dir_.path());
  ASSERT_TRUE(server.WaitReady(port_)) << server.Output();

  auto r = testing::HttpRequest(Url("/datasnap/rest/TSM/updateManipularDB/0/%7B%7D"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(json::parse(r.body), json::parse(R"({"result":[{}]})"));

  // A payload far above the usual 8 KB URL limits reaches the method.
  std::string big = "%7B%22Id%22%3A%227%22%2C%22quantity%22%3A%221%22%2C%22obs%22%3A%22" +
                    std::string(200 * 1024, 'x') + "%22%7D";
  // The 200 KB run of 'x' sits inside the obs value, so the path segment is still one URL-encoded
  // JSON object.
  r = testing::HttpRequest(Url("/datasnap/rest/TSM/updateManipularDB/3/" + big));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(json::parse(r.body), json::parse(R"({"result":[{}]})"));
  // The flag turns true only if some file in Log/JSON is larger than the padding alone, so a
  // shortened copy would not count.
  bool copied = false;
  for (auto& f : std::filesystem::directory_iterator(dir_ / "Log" / "JSON"))
    copied |= testing::ReadFile(f.path()).size() > 200 * 1024;
  EXPECT_TRUE(copied);

  // A non-numeric operation code gives HTTP 500 with an "error" member, unlike the refusal below,
  // which comes back as 200.
  r = testing::HttpRequest(Url("/datasnap/rest/TSM/updateManipularDB/abc/%7B%7D"));
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(json::parse(r.body).contains("error"));

  // A clean stop exits with 0, and the password from Config.ini must not appear anywhere in what
  // the server printed.
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(server.Output().find(testing::ServerPassword()), std::string::npos);
}

TEST_F(ServerTest, JournalsRequestsAndRefusesAnOrderHeldByAnotherDevice) {
  WriteConfig(true);
  {
    // The connection lives only inside this block, so it is closed before the server starts; the
    // row marks order 120 as held by terminal 3 with serial ABCDEF.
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

  // The journal writes its day file in the background, within a second.
  std::vector<std::filesystem::path> days;
  // Up to 200 tries, 100 ms apart, about 20 seconds.
  for (int tries = 0; days.empty() && tries < 200; ++tries) {
    // The error_code form keeps a Log folder that is not there yet from throwing; the loop just
    // tries again.
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir_ / "Log", ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
      if (it->is_regular_file() && it->path().extension() == ".ini") days.push_back(it->path());
    if (days.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(days.size(), 1u);
  EXPECT_NE(testing::ReadFile(days[0]).find("[8080 XYZ]"), std::string::npos);
  EXPECT_NE(server.Output().find("[8080 XYZ] "), std::string::npos);  // the window's line on standard output

  EXPECT_EQ(server.Stop(), 0);
}

TEST_F(ServerTest, RefusesToStartWithoutThePasswordSetting) {
  WriteConfig(false);
  ServerProcess server(dir_.path());
  // The server exits instead of listening, so the wait fails, the exit status is non-zero and the
  // output names the missing SENHA_BD setting.
  EXPECT_FALSE(server.WaitReady(port_));
  EXPECT_NE(server.exit_status(), 0);
  EXPECT_NE(server.Output().find("SENHA_BD"), std::string::npos) << server.Output();
}

}  // namespace
}  // namespace ordalo
