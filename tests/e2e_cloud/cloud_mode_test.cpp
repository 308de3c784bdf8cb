// The real ordalo-server in cloud mode on the demo shop: it looks its cloud
// database up at the cloud stand-in, drains the queue table of a private
// MariaDB and writes each answer into its row, the same answer that HTTP
// gives for the same request; it keeps a row waiting while the Food database
// cannot be opened; it reports its address; and it refuses to start, with
// the system's texts, when the company is not found.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "support/cloud_services.hpp"
#include "support/demo_server.hpp"

namespace ordalo {
namespace {

using json = nlohmann::json;
using testing::ServerProcess;

class CloudModeTest : public testing::DemoServerTest {
 protected:
  static void SetUpTestSuite() {
    maria_ = new testing::PrivateMariaDb();
    standin_ = new testing::CloudStandIn("pocket:pocket-teste:ordalo_nuvem:" + maria_->server());
  }
  static void TearDownTestSuite() {
    delete standin_;
    delete maria_;
  }
  void SetUp() override {
    admin_ = maria_->Open(maria_->Admin());
    testing::CreateQueueTable(*admin_);
    DemoServerTest::SetUp();
  }
  std::string ExtraConfig() const override {
    return "[ORDALONET]\nHOST_PRODUCAO=" + standin_->host() + "\nCA_CERTIFICADOS=" + standin_->ca().string() + "\n";
  }
  void WriteRest(int ordalo, const std::string& empresa, int port = 0) {
    testing::WriteFile(dir_ / "Rest.ini", "[CONEXAO]\r\nPORTA_1=" + std::to_string(port) + "\r\nORDALO=" +
                                              std::to_string(ordalo) + "\r\nAMBIENTE=1\r\nEMPRESA=" + empresa +
                                              "\r\nMATRIZ=1\r\nCNPJ=12345678000199\r\nDNS=loja-teste\r\n");
  }

  // Places a request in the queue and waits for the running server's answer.
  json Queue(int64_t id, int tipo, const json& payload) {
    db::MariaStatement s = admin_->Prepare(
        "INSERT INTO POCKET_JSON (POCKET_JSON_CONTROLE, STATUS, TIPO, TEXTO_ENVIO, DATAHORA) "
        "VALUES (:ID, 1, :TIPO, :TEXTO, NOW(3))");
    s.SetInt("ID", id).SetInt("TIPO", tipo).SetText("TEXTO", payload.dump());
    s.Execute();
    return Answer(id);
  }
  // Waits for the running server's answer to row `id`.
  json Answer(int64_t id) {
    for (int i = 0; i < 1500; ++i) {
      db::MariaStatement q = admin_->Prepare("SELECT JSON_RETORNO FROM POCKET_JSON WHERE POCKET_JSON_CONTROLE = :ID");
      q.SetInt("ID", id);
      q.Open();
      if (q.Next() && q.Field("JSON_RETORNO")) return json::parse(*q.Field("JSON_RETORNO"));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "row " << id << " never answered";
    return json();
  }

  static testing::PrivateMariaDb* maria_;
  static testing::CloudStandIn* standin_;
  std::unique_ptr<db::MariaConnection> admin_;
};
testing::PrivateMariaDb* CloudModeTest::maria_ = nullptr;
testing::CloudStandIn* CloudModeTest::standin_ = nullptr;

TEST_F(CloudModeTest, AnOrderPlacedThroughTheQueueIsAnsweredAsOverHttp) {
  WriteRest(1, "1");
  json reopen;
  std::string order;
  {
    ServerProcess server(dir_.path());
    json answer = Queue(1, 2, {{"mesa", "12"}, {"dispositivo", "TAB01"}, {"idFuncionario", "1"}});
    ASSERT_TRUE(answer.contains("dados")) << answer.dump() << server.Output();
    order = answer["dados"][0]["ID"];
    ASSERT_FALSE(order.empty());
    json line = {{"numeroCupom", order}, {"dispositivo", "TAB01"}, {"idFuncionario", "1"}, {"type", "0"},
                 {"Id", "10"}, {"code", "2003"}, {"quantity", "2"}, {"price", "34.90"}};
    EXPECT_EQ(Queue(2, 3, line), json::object());
    EXPECT_TRUE(Queue(3, 6, {{"numeroCupom", order}, {"dispositivo", "TAB01"}, {"pessoas", "2"},
                             {"preFechamento", "N"}}).contains("dados"));
    reopen = Queue(4, 2, {{"mesa", "12"}, {"dispositivo", "TAB01"}, {"numeroCupom", order}});
    ASSERT_EQ(reopen["dados"][0]["ITENS"].size(), 1u) << reopen.dump();
    EXPECT_EQ(reopen["dados"][0]["ITENS"][0]["QUANTIDADE"], "2");
    // A payload the operation cannot read is answered, once, like any other request.
    EXPECT_TRUE(Queue(5, 6, json("não é objeto")).is_object());

    // The address report reaches the cloud service within its interval.
    bool reported = false;
    for (int i = 0; i < 1500 && !reported; ++i) {
      for (const json& r : standin_->Records())
        reported |= r["path"] == "/token/pocket_dns.php" && r["fields"]["dns"] == "loja-teste";
      if (!reported) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(reported);

    // While Config.ini names a Food database that cannot be opened, a row
    // waits unanswered; with the settings mended it is served.
    const std::string config = testing::ReadFile(dir_ / "Config.ini");
    const std::size_t at = config.find("CAMINHO_BD=");
    ASSERT_NE(at, std::string::npos);
    testing::WriteFile(dir_ / "Config.ini", config.substr(0, at) + "CAMINHO_BD=" + (dir_ / "nao-existe.fdb").string() +
                                                config.substr(config.find('\n', at)));
    db::MariaStatement waiting = admin_->Prepare(
        "INSERT INTO POCKET_JSON (POCKET_JSON_CONTROLE, STATUS, TIPO, TEXTO_ENVIO, DATAHORA) VALUES (6, 1, 0, '{}', "
        "NOW(3))");
    waiting.Execute();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    {
      db::MariaStatement q = admin_->Prepare("SELECT JSON_RETORNO FROM POCKET_JSON WHERE POCKET_JSON_CONTROLE = 6");
      q.Open();
      ASSERT_TRUE(q.Next());
      EXPECT_FALSE(q.Field("JSON_RETORNO").has_value()) << *q.Field("JSON_RETORNO");
    }
    testing::WriteFile(dir_ / "Config.ini", config);
    EXPECT_TRUE(Answer(6).contains("dados"));
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(server.Output().find("pocket-teste"), std::string::npos);  // the password is never logged
  }

  // The same request over HTTP, with the server in local mode on the same shop.
  const int port = testing::FreePort();
  WriteRest(0, "1", port);
  ServerProcess local(dir_.path());
  ASSERT_TRUE(local.WaitReady(port)) << local.Output();
  const json payload = {{"mesa", "12"}, {"dispositivo", "TAB01"}, {"numeroCupom", order}};
  auto r = testing::OperationRequest(port, 2, payload.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body)["result"][0], reopen);
}

TEST_F(CloudModeTest, ACompanyTheServiceDoesNotKnowStartsNothing) {
  struct Case {
    std::string empresa;
    std::string shown;
  } cases[] = {{"2", "Empresa bloqueada(101)."}, {"4", "Empresa não encontrada."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.empresa);
    WriteRest(1, c.empresa);
    ServerProcess server(dir_.path());
    EXPECT_NE(server.Wait(), 0);
    const std::string out = server.Output();
    EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    EXPECT_NE(out.find("Empresa não encontrada."), std::string::npos) << out;
  }
  // Without the cloud settings the start is refused with what is missing.
  testing::WriteFile(dir_ / "Config.ini", "[CONEXAO]\nCAMINHO_BD=" + db_.string() + "\nSERVIDOR=localhost\nSENHA_BD=" +
                                              testing::ServerPassword() + "\n");
  WriteRest(1, "1");
  ServerProcess server(dir_.path());
  EXPECT_NE(server.Wait(), 0);
  EXPECT_NE(server.Output().find("Ordalonet não configurado: informe HOST_PRODUCAO e CA_CERTIFICADOS"),
            std::string::npos)
      << server.Output();
}

}  // namespace
}  // namespace ordalo
