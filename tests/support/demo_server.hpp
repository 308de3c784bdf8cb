#pragma once
// Test support for end-to-end tests on the demo shop: the program folder of a
// real ordalo-server (the demo database handed to the local Firebird server,
// Rest.ini on a free port, Config.ini), the server started on it, operation
// requests over HTTP and reads of its database. A fixture belongs to the one
// test thread that runs it; the free helpers hold no state.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/firebird.hpp"
#include "support/server_process.hpp"
#include "support/test_db.hpp"

namespace ordalo::testing {

// Rest.ini of a server that listens on `port`.
inline void WriteRestIni(const std::filesystem::path& dir, int port) {
  WriteFile(dir / "Rest.ini", "[CONEXAO]\r\nPORTA_1=" + std::to_string(port) + "\r\n");
}

// The Config.ini sections that reach `db` through the local Firebird server,
// the handhelds' requests counted as terminal 2.
inline std::string ServerConfig(const std::filesystem::path& db) {
  return "[CONEXAO]\nCAMINHO_BD=" + db.string() + "\nSERVIDOR=localhost\nUSUARIO_BD=SYSDBA\nSENHA_BD=" +
         ServerPassword() + "\n[GERAL]\nTERMINAL_COD_POCKET=2\n";
}

// The Config.ini sections a sale's closing reads: the cash register, the
// service fee's payment type, the stock place, the delivery payment, and
// change and card payments allowed.
inline constexpr const char* kSaleSettings =
    "[ATENDIMENTO]\nCAIXA_COD=1\nTIPO_RECEBIMENTO_COD_SERVICO=09\n[VENDAS]\nLOCAL_ESTOQUE_PADRAO=1\n[DELIVERY]\n"
    "NUMERARIO_ENTREGA=10\n[REST]\nPERMITIR_TROCO_1=S\nPERMITIR_TROCO_2=S\nPERMITIR_TEF_2=S\n"
    "PERMITIR_TROCO_3=S\nPERMITIR_TEF_3=S\n";

// One operation of the remote method, as a handheld sends it: `payload` goes
// URL-encoded in the path.
inline HttpReply OperationRequest(int port, int tipo, const std::string& payload) {
  return HttpRequest("http://127.0.0.1:" + std::to_string(port) + "/datasnap/rest/TSM/updateManipularDB/" +
                     std::to_string(tipo) + "/" + UrlEncode(payload));
}

// The first column of the first row of `sql`, read through the local server
// (as the running ordalo-server sees the data); "" when there is no row.
inline std::string ScalarAt(const std::filesystem::path& db, const std::string& sql) {
  db::Connection c(ServerParams(db));
  c.Open();
  return FirstValue(c, sql);
}

// The demo shop behind the local Firebird server, ready to start: SetUp
// makes the database and writes Rest.ini and Config.ini. A test starts the
// server itself (a ServerProcess on dir_) or with StartServer(). Derived
// fixtures add Config.ini sections and server environment through the hooks,
// and may write more files in their SetUp before starting the server.
class DemoServerTest : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  void SetUp() override {
    db_ = dir_ / "food.fdb";
    std::string log;
    ASSERT_TRUE(MakeDemoDatabase(db_, &log)) << log;
    ASSERT_TRUE(HandToFirebird(dir_.path(), db_));
    port_ = FreePort();
    WriteRestIni(dir_.path(), port_);
    WriteFile(dir_ / "Config.ini", ServerConfig(db_) + ExtraConfig());
  }

  // Config.ini sections after the connection's and [GERAL]'s.
  virtual std::string ExtraConfig() const { return ""; }
  // "NAME=value" settings added to the environment of the server StartServer starts.
  virtual std::vector<std::string> ExtraEnv() const { return {}; }

  // Starts the server into server_ and waits until it answers.
  void StartServer() {
    server_ = std::make_unique<ServerProcess>(dir_.path(), ExtraEnv());
    ASSERT_TRUE(server_->WaitReady(port_)) << server_->Output();
  }

  // The "dados" array of one request; an empty array when the answer has none.
  json Call(int tipo, const json& payload) {
    auto r = OperationRequest(port_, tipo, payload.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("result")) {
      ADD_FAILURE() << r.body;
      return json::array();
    }
    const json& answer = body["result"][0];
    return answer.contains("dados") ? answer["dados"] : json::array();
  }

  // Reads the database through the local server.
  std::string Scalar(const std::string& sql) { return ScalarAt(db_, sql); }

  TempDir dir_;
  std::filesystem::path db_;
  int port_ = 0;
  std::unique_ptr<ServerProcess> server_;
};

}  // namespace ordalo::testing
