/*
 * Checks ServerHost's start and stop in a temporary folder that holds Config.ini, Rest.ini and a
 * copy of the template database, and checks GroupTree against such a database. The fixture writes
 * the ini files with CRLF line ends and collects the host's message events. Its three worker
 * factories all build ProbeWorker, which counts starts and finishes. Iniciar is expected to fill
 * in and write back default settings, clear generated files under Json, open the configured port
 * and start the workers. Parar must signal the workers, await them, close the ports and empty the
 * group tree.
 */
#include "host/server_host.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "common/ini_file.hpp"
#include "food/group_tree.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

// Counts its start, then waits on the stop flag in one-second slices until asked to stop, and
// counts its finish. Equal counts after Parar show that the host both signalled the workers and
// waited for them.
class ProbeWorker : public BackgroundWorker {
 public:
  ProbeWorker(std::atomic<int>& started, std::atomic<int>& finished) : started_(started), finished_(finished) {}
  std::string Name() const override { return "probe"; }
  void Run(const StopFlag& stop) override {
    ++started_;
    while (!stop.WaitFor(std::chrono::seconds(1))) {
    }
    ++finished_;
  }

 private:
  std::atomic<int>& started_;
  std::atomic<int>& finished_;
};

class ServerHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = testing::CopyTemplateDb(dir_.path());
    // getpid() % 500 × 2 gives even ports from 19000 to 19998, so runs in parallel processes
    // seldom pick the same one.
    port_ = 19000 + static_cast<int>(getpid() % 500) * 2;
  }
  void WriteConfig(const std::string& extra = "") {
    // The leading comment line and the [OUTRO] section let later checks see that the rewrite on
    // Iniciar keeps lines it does not own.
    testing::WriteFile(dir_ / "Config.ini", "; shared with the back office\r\n[CONEXAO]\r\nCAMINHO_BD=" + db_.string() +
                                                "\r\nSERVIDOR=\r\nSENHA_BD=x\r\n[OUTRO]\r\nCHAVE=valor\r\n" + extra);
  }
  void WriteRest(const std::string& body) { testing::WriteFile(dir_ / "Rest.ini", "[CONEXAO]\r\n" + body); }
  std::unique_ptr<ServerHost> MakeHost() {
    auto host = std::make_unique<ServerHost>(dir_.path(), [this](const HostEvent& e) {
      // Only Message events are kept; the last one explains a failed Iniciar.
      if (e.kind == HostEvent::Kind::Message) messages_.push_back(e.text);
    });
    host->SetWorkers([this] { return std::make_unique<ProbeWorker>(started_, finished_); },
                     [this] { return std::make_unique<ProbeWorker>(started_, finished_); },
                     [this] { return std::make_unique<ProbeWorker>(started_, finished_); });
    return host;
  }
  std::string Config(const char* section, const char* key) {
    // The default "<missing>" makes an absent key show up, instead of reading as an empty value.
    return IniFile(dir_ / "Config.ini").ReadString(section, key, "<missing>");
  }

  testing::TempDir dir_;
  std::filesystem::path db_;
  int port_ = 0;
  std::vector<std::string> messages_;
  std::atomic<int> started_{0}, finished_{0};
};

TEST_F(ServerHostTest, PortOneDefaultsTo211) {
  WriteConfig();
  // With only PORTA_2 given, the first port falls back to 211.
  WriteRest("PORTA_2=\r\n");
  EXPECT_EQ(MakeHost()->settings().ports[0], "211");
  WriteRest("PORTA_1=8080\r\n");
  EXPECT_EQ(MakeHost()->settings().ports[0], "8080");
}

TEST_F(ServerHostTest, StartNormalisesSettingsAndStopAwaitsTheWorkers) {
  // TABELA_PRECO_PADRAO "C" becomes "3", "3" stays, "G" stays and a missing key becomes "1". TEMPO
  // "0" and a missing TEMPO both become "1", while "5" stays. A non-blank DNS starts three
  // workers, and an empty or all-space DNS starts two.
  struct Case {
    const char* tabela;  // nullptr: key missing
    const char* tabela_after;
    const char* tempo;
    const char* tempo_after;
    const char* dns;
    int workers;
  } cases[] = {
      {"C", "3", "0", "1", "", 2},
      {"3", "3", nullptr, "1", "loja.exemplo", 3},
      {"G", "G", "5", "5", "  ", 2},
      {nullptr, "1", "1", "1", "", 2},
  };
  for (const auto& c : cases) {
    std::string extra = "[PDV_TOUCH]\r\n";
    if (c.tabela) extra += std::string("TABELA_PRECO_PADRAO=") + c.tabela + "\r\n";
    extra += "[DESBLOQUEIO]\r\n";
    if (c.tempo) extra += std::string("TEMPO=") + c.tempo + "\r\n";
    WriteConfig(extra);
    WriteRest("PORTA_1=" + std::to_string(port_) + "\r\nDNS=" + c.dns + "\r\n");
    // Start must delete this generated listing file but keep the subfolder.
    testing::WriteFile(dir_ / "Json" / "Listagem_Produtos_1_2.json", "[]");
    std::filesystem::create_directories(dir_ / "Json" / "sub");
    // The counters live in the fixture across cases, so each case starts them again from zero.
    started_ = finished_ = 0;

    auto host = MakeHost();
    ASSERT_TRUE(host->Iniciar()) << (messages_.empty() ? "" : messages_.back());
    EXPECT_EQ(host->ActivePorts(), std::vector<int>{port_});
    EXPECT_EQ(Config("PDV_TOUCH", "TABELA_PRECO_PADRAO"), c.tabela_after);
    EXPECT_EQ(Config("DESBLOQUEIO", "TEMPO"), c.tempo_after);
    EXPECT_EQ(Config("OUTRO", "CHAVE"), "valor");  // foreign keys untouched
    EXPECT_TRUE(testing::ReadFile(dir_ / "Config.ini").rfind("; shared with the back office\r\n", 0) == 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Json" / "Listagem_Produtos_1_2.json"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "Json" / "sub"));
    // After start, the group snapshot begins with the entry {-99, {0}}.
    EXPECT_EQ(host->groups().Snapshot().front(), (TGrupos{-99, {0}}));
    host->Parar();
    EXPECT_EQ(started_.load(), c.workers);
    EXPECT_EQ(finished_.load(), c.workers);  // asked to stop and awaited
    EXPECT_TRUE(host->ActivePorts().empty());
    EXPECT_TRUE(host->groups().Snapshot().empty());
    EXPECT_FALSE(host->Running());
  }
  // Rest.ini keeps what the window holds.
  IniFile rest(dir_ / "Rest.ini");
  // After the runs, ORDALO reads "0" and PORTA_1 holds the port that was used.
  EXPECT_EQ(rest.ReadString("CONEXAO", "ORDALO", "?"), "0");
  EXPECT_EQ(rest.ReadString("CONEXAO", "PORTA_1", "?"), std::to_string(port_));
}

TEST_F(ServerHostTest, CloudModeAndAnUnreachableDatabaseStartNothing) {
  WriteConfig();
  // With ORDALO=1, Iniciar refuses without a fatal state and starts no worker or port.
  WriteRest("PORTA_1=" + std::to_string(port_) + "\r\nORDALO=1\r\n");
  auto host = MakeHost();
  EXPECT_FALSE(host->Iniciar());
  EXPECT_FALSE(host->Fatal());
  EXPECT_EQ(started_.load(), 0);
  EXPECT_TRUE(host->ActivePorts().empty());

  testing::WriteFile(dir_ / "Config.ini", "[CONEXAO]\r\nCAMINHO_BD=" + (dir_.path() / "missing.fdb").string() +
                                              "\r\nSERVIDOR=\r\nSENHA_BD=x\r\n");
  WriteRest("PORTA_1=" + std::to_string(port_) + "\r\n");
  messages_.clear();
  auto host2 = MakeHost();
  EXPECT_FALSE(host2->Iniciar());
  // A database file that does not exist makes Iniciar fail as fatal and report the connection
  // error as its last message.
  EXPECT_TRUE(host2->Fatal());
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.back().rfind("Erro de conexão no banco de dados de controle (1).\nContate o suporte", 0), 0u);
  EXPECT_TRUE(host2->ActivePorts().empty());
}

TEST(GroupTree, GroupsWithTheirActiveSubgroupsInNameOrder) {
  testing::TempDir dir;
  db::Connection c(testing::EmbeddedParams(testing::CopyTemplateDb(dir.path())));
  c.Open();
  for (const char* sql : {
           "INSERT INTO GRUPO (CODIGO, DESCRICAO, STATUS) VALUES (10, 'PIZZAS', 1)",
           "INSERT INTO GRUPO (CODIGO, DESCRICAO, STATUS) VALUES (20, 'BEBIDAS', 1)",
           "INSERT INTO GRUPO (CODIGO, DESCRICAO, STATUS) VALUES (30, 'INATIVO', 0)",
           "INSERT INTO SUBGRUPO (CODIGO, DESCRICAO, CODIGO_DO_GRUPO, STATUS) VALUES (101, 'SALGADAS', 10, 1)",
           "INSERT INTO SUBGRUPO (CODIGO, DESCRICAO, CODIGO_DO_GRUPO, STATUS) VALUES (102, 'DOCES', 10, 1)",
           "INSERT INTO SUBGRUPO (CODIGO, DESCRICAO, CODIGO_DO_GRUPO, STATUS) VALUES (103, 'VELHAS', 10, 0)",
       })
    c.ExecuteOnce(sql);
  GroupTree tree;
  tree.Rebuild(c);
  // Inactive rows (STATUS 0) are left out. After {-99, {0}}, groups follow in name order: BEBIDAS
  // (20) comes before PIZZAS (10). Each subgroup list starts with 0, then follows names in order:
  // DOCES (102) comes before SALGADAS (101).
  EXPECT_EQ(tree.Snapshot(), (std::vector<TGrupos>{{-99, {0}}, {20, {0}}, {10, {0, 102, 101}}}));
}

}  // namespace
}  // namespace ordalo
