/*
 * Checks the JSON form of the HTTP status objects and the data-access base class TADDAO, against
 * an embedded copy of the template database. It also checks the rule that maps the configured food
 * database location to connection parameters. Each test points the program folder at its own
 * temporary directory first. That puts ConfigIniPath and the database file there, so tests never
 * see each other's settings.
 */
#include "data/addao.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "data/custom_http_status.hpp"
#include "data/food_database.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

using json = nlohmann::ordered_json;

TEST(TCustomHttpStatus, ToJsonCarriesOnlyWhatIsSet) {
  // Presets fill only code and message; details and erro appear once something sets them, as the
  // next case shows.
  EXPECT_EQ(THttpStatus404().ToJson().dump(), R"({"code":404,"message":"Not Found"})");
  EXPECT_EQ(THttpStatus204().ToJson().dump(), R"({"code":204,"message":"No Content"})");
  THttpStatus200 ok(R"({"A":"1"})");
  ok.SetMensagemErro("falhou");
  // The constructor text lands as a plain string under details.message, not parsed as JSON, and
  // erro comes from SetMensagemErro.
  EXPECT_EQ(ok.ToJson().dump(), R"({"code":200,"message":"Ok","details":{"message":"{\"A\":\"1\"}"},"erro":"falhou"})");
  TCustomHttpStatus bare;  // built without a preset
  EXPECT_EQ(bare.ToJson().dump(), R"({"code":0,"message":""})");
}

class TADDAOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramDir(dir_.path());
    conn_ = std::make_unique<db::Connection>(testing::EmbeddedParams(testing::CopyTemplateDb(dir_.path())));
    conn_->Open();
    // A scratch table that starts empty in every test, for ObterMaxId.
    conn_->ExecuteOnce("CREATE TABLE T_IDS (ID INTEGER)");
  }
  testing::TempDir dir_;
  std::unique_ptr<db::Connection> conn_;
};

TEST_F(TADDAOTest, ObterMaxIdIsMaxPlusOne) {
  TADDAO dao(conn_.get());
  // An empty table yields 1, so the first id handed out is 1.
  EXPECT_EQ(dao.ObterMaxId("T_IDS", "ID"), 1);
  conn_->ExecuteOnce("INSERT INTO T_IDS VALUES (41)");
  conn_->ExecuteOnce("INSERT INTO T_IDS VALUES (7)");
  // The result is the largest stored value plus one, 41 + 1 = 42, whatever the insertion order.
  EXPECT_EQ(dao.ObterMaxId("T_IDS", "ID"), 42);
  // A table name carrying a statement separator is refused with invalid_argument.
  EXPECT_THROW(dao.ObterMaxId("T_IDS; DELETE FROM T_IDS", "ID"), std::invalid_argument);
}

TEST_F(TADDAOTest, MissingConnectionIsReported) {
  // Built with no connection, VerificarConexao throws runtime_error with exactly this message.
  TADDAO dao;
  try {
    dao.VerificarConexao();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "TADDAO: Não foi especificado uma conexão ao banco de dados do Tavolix (TADConnection).");
  }
}

TEST_F(TADDAOTest, ArredondarFollowsTheScaleRoundingSetting) {
  struct Case {
    const char* setting;  // nullptr: key missing
    long double expected;
  } cases[] = {{nullptr, 1.24L}, {"S", 1.24L}, {"s", 1.24L}, {"N", 1.23L}};
  for (const auto& c : cases) {
    // The ini file is deleted first, so the previous case's setting never carries over to the
    // next.
    std::filesystem::remove(ConfigIniPath());
    if (c.setting) IniFile(ConfigIniPath()).WriteString("ECF", "BALANCA_ARREDONDAR", c.setting);
    TADDAO dao;
    EXPECT_NEAR(static_cast<double>(dao.Arredondar(2, 1.2349L)), static_cast<double>(c.expected), 1e-12)
        << (c.setting ? c.setting : "missing");
  }
}

TEST(FoodDatabase, LocationRule) {
  struct Case {
    const char* path;
    const char* server;
    const char* want_path;
  } cases[] = {
      {"SRV:C:\\DB\\X.FDB", "srv", "C:\\DB\\X.FDB"},
      {"srv01:/var/db/x.fdb", "SRV01", "/var/db/x.fdb"},
      {"/var/db/x.fdb", "localhost", "/var/db/x.fdb"},
      {"SRV:C:\\DB\\X.FDB", "", "SRV:C:\\DB\\X.FDB"},
  };
  for (const auto& c : cases) {
    // When the path begins with the server name and a colon, compared without case, that prefix is
    // stripped. An empty server leaves the path whole, and the server comes back as given.
    auto loc = LocateFoodDatabase(c.path, c.server);
    EXPECT_EQ(loc.path, c.want_path) << c.path;
    EXPECT_EQ(loc.server, c.server);
  }
}

TEST(FoodDatabase, BothHandlesFollowTheSameRuleAndNeedAPassword) {
  testing::TempDir dir;
  SetProgramDir(dir.path());
  IniFile config(ConfigIniPath());
  config.WriteString("CONEXAO", "CAMINHO_BD", "srv:/data/food.fdb");
  config.WriteString("CONEXAO", "SERVIDOR", "srv");
  // Without SENHA_BD, building the parameters throws.
  EXPECT_THROW(FoodConnectParams(config), std::runtime_error);
  config.WriteString("CONEXAO", "SENHA_BD", "pw");
  auto utf8 = FoodConnectParams(config);
  auto latin1 = FoodLatin1ConnectParams(config);
  EXPECT_EQ(utf8.database, "srv:/data/food.fdb");
  // Both handles share path and user and differ only in charset and dialect.
  EXPECT_EQ(latin1.database, utf8.database);
  EXPECT_EQ(utf8.user, "SYSDBA");
  EXPECT_EQ(std::make_pair(utf8.charset, utf8.dialect), std::make_pair(std::string("UTF8"), 3));
  EXPECT_EQ(std::make_pair(latin1.charset, latin1.dialect), std::make_pair(std::string("ISO8859_1"), 1));
  config.WriteString("CONEXAO", "SERVIDOR", "");
  config.WriteString("CONEXAO", "CAMINHO_BD", "food.fdb");
  // With no server, a relative path is resolved against the program folder.
  EXPECT_EQ(FoodConnectParams(config).database, (dir.path() / "food.fdb").string());  // embedded, in the program folder
}

}  // namespace
}  // namespace ordalo
