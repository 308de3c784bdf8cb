// The order-release worker on a fresh database: which orders a pass frees,
// when it opens no connection at all, how it reports failures and how
// quickly it stops. Passes are driven directly instead of waiting for the
// worker's interval.

#include "workers/release_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "dispatch/open_order_register.hpp"
#include "food/venda_item.hpp"
#include "food/venda_item_dao.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

// The claim columns of an order.
struct Claim {
  int uso, tipo_terminal, terminal;
  std::string serial;
  bool null_serial;
  bool operator==(const Claim&) const = default;
};
const Claim kHeld{1, 4, 3, "ABCDEF", false};
const Claim kFreed{0, 0, 7, "", true};

class ReleaseWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramDir(dir_.path());
    db_ = testing::CopyTemplateDb(dir_.path());
    conn_ = std::make_unique<db::Connection>(testing::EmbeddedParams(db_));
    conn_->Open();
    IniFile config(ConfigIniPath());
    config.WriteString("CONEXAO", "CAMINHO_BD", "food.fdb");
    config.WriteString("CONEXAO", "SERVIDOR", "");  // the embedded engine
    config.WriteString("CONEXAO", "SENHA_BD", "embedded");
    config.WriteString("DESBLOQUEIO", "TEMPO", "5");
    config.WriteString("GERAL", "TERMINAL_COD_POCKET", "7");
  }

  // An order claimed (or not) by a device, last changed `minutes_ago` minutes
  // before now; the schema keeps a modification time that is written explicitly.
  void Order(int n, int uso, int minutes_ago) {
    db::Transaction tx(*conn_);
    auto q = tx.Prepare(
        "INSERT INTO CABECALHO_VENDA (NUMERO_CUPOM, TIPO_ATENDIMENTO, VENDA_USO, TIPO_TERMINAL_USO, TERMINAL_USO, "
        "SERIAL_HD_USO, DATAHORA_MODIFICACAO) VALUES (:N, 'MESA', :U, 4, 3, 'ABCDEF', "
        "DATEADD(:M MINUTE TO CURRENT_TIMESTAMP))");
    q.SetInt("N", n).SetInt("U", uso).SetInt("M", -minutes_ago);
    q.Execute();
    tx.Commit();
  }
  // A main line written to the order, which the process then remembers as
  // the order's last one.
  void MainLine(int order) {
    TVendaItemDAO dao(conn_.get());
    TVendaItem line;
    line.FAtendimentoId = order;
    ASSERT_TRUE(dao.Salvar(line));
    ASSERT_GT(TVendaItemDAO::UltimoItemPrincipal(order), 0);
  }
  Claim ClaimOf(int n) {
    db::Transaction tx(*conn_);
    auto q = tx.Prepare(
        "SELECT VENDA_USO, TIPO_TERMINAL_USO, TERMINAL_USO, SERIAL_HD_USO FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = :N");
    q.SetInt("N", n);
    q.Open();
    EXPECT_TRUE(q.Next());
    Claim c{q.Field(0).AsInt(), q.Field(1).AsInt(), q.Field(2).AsInt(), q.Field(3).AsString(), q.Field(3).IsNull()};
    tx.Commit();
    return c;
  }
  // The database compares whole minutes: keep the ageing and the pass inside
  // one minute of the clock so that "5 minutes ago" still reads as 5.
  static void AvoidMinuteBoundary() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    if (tm.tm_sec >= 57) std::this_thread::sleep_for(std::chrono::seconds(61 - tm.tm_sec));
  }
  TMyThread2 Worker(std::function<std::unique_ptr<db::Connection>()> connect = {}) {
    return TMyThread2([this](const std::string& text) { errors_.push_back(text); }, [this] { return register_.Orders(); }, std::move(connect));
  }

  testing::TempDir dir_;
  std::filesystem::path db_;
  std::unique_ptr<db::Connection> conn_;
  OpenOrderRegister register_;
  std::vector<std::string> errors_;
  StopFlag running_;  // never set
};

TEST_F(ReleaseWorkerTest, FreesListedOrdersHeldLongerThanTheConfiguredMinutes) {
  AvoidMinuteBoundary();
  struct Case {
    int order;
    int uso;
    int minutes_ago;
    bool listed;
    Claim after;
  } cases[] = {
      {101, 1, 6, true, kFreed},        // more than TEMPO minutes
      {102, 1, 5, true, kHeld},         // exactly TEMPO minutes: not yet
      {103, 1, 0, true, kHeld},
      {104, 1, 60, false, kHeld},       // outside the register: never
      {105, 0, 60, true, {0, 4, 3, "ABCDEF", false}},  // not in use: untouched
      {106, 1, 30, true, kFreed},       // several in one pass
  };
  for (const auto& c : cases) {
    Order(c.order, c.uso, c.minutes_ago);
    if (c.listed) register_.Update(c.order, 19, "");
    MainLine(c.order);
  }
  const auto listed = register_.Orders();
  auto worker = Worker();
  EXPECT_TRUE(worker.Pass(running_));
  for (const auto& c : cases) {
    EXPECT_EQ(ClaimOf(c.order), c.after) << c.order;
    // Exactly the orders freed are forgotten by the process.
    EXPECT_EQ(TVendaItemDAO::UltimoItemPrincipal(c.order) == 0, c.after == kFreed) << c.order;
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
  EXPECT_EQ(register_.Orders(), listed);  // the worker never changes the register
}

TEST_F(ReleaseWorkerTest, ReadsTheMinutesAndTerminalAfreshAtEachPass) {
  AvoidMinuteBoundary();
  Order(201, 1, 3);
  register_.Update(201, 19, "");
  auto worker = Worker();
  EXPECT_TRUE(worker.Pass(running_));
  EXPECT_EQ(ClaimOf(201), kHeld);
  IniFile config(ConfigIniPath());
  config.WriteString("DESBLOQUEIO", "TEMPO", "2");
  config.WriteString("GERAL", "TERMINAL_COD_POCKET", "9");
  EXPECT_TRUE(worker.Pass(running_));
  EXPECT_EQ(ClaimOf(201), (Claim{0, 0, 9, "", true}));
}

TEST_F(ReleaseWorkerTest, OpensNoConnectionWhileThereIsNothingToRelease) {
  Order(301, 1, 60);
  int connections = 0;
  auto counting = [&] {
    ++connections;
    auto c = std::make_unique<db::Connection>(testing::EmbeddedParams(db_));
    c->Open();
    return c;
  };
  auto worker = Worker(counting);
  EXPECT_TRUE(worker.Pass(running_));  // empty register
  EXPECT_EQ(connections, 0);

  register_.Update(301, 19, "");
  StopFlag stopped;
  stopped.Set();
  EXPECT_TRUE(worker.Pass(stopped));  // told to stop before reaching the database
  EXPECT_EQ(connections, 0);
  EXPECT_EQ(ClaimOf(301), kHeld);

  EXPECT_TRUE(worker.Pass(running_));
  EXPECT_EQ(connections, 1);
  EXPECT_EQ(ClaimOf(301), kFreed);
}

TEST_F(ReleaseWorkerTest, AFailedReleaseIsLoggedAndTheWorkerGoesOn) {
  Order(401, 1, 60);
  register_.Update(401, 19, "");
  conn_->ExecuteOnce("CREATE EXCEPTION E_TESTE_BLOQUEIO 'liberacao recusada pelo teste'");
  conn_->ExecuteOnce(
      "CREATE TRIGGER TR_TESTE_BLOQUEIO FOR CABECALHO_VENDA ACTIVE BEFORE UPDATE POSITION 99 AS BEGIN "
      "EXCEPTION E_TESTE_BLOQUEIO; END");
  auto worker = Worker();
  EXPECT_TRUE(worker.Pass(running_));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("liberacao recusada pelo teste"), std::string::npos) << errors_[0];
  EXPECT_EQ(ClaimOf(401), kHeld);

  conn_->ExecuteOnce("DROP TRIGGER TR_TESTE_BLOQUEIO");
  EXPECT_TRUE(worker.Pass(running_));  // the next pass succeeds
  EXPECT_EQ(ClaimOf(401), kFreed);
  EXPECT_EQ(errors_.size(), 1u);
}

TEST_F(ReleaseWorkerTest, AnUnreachableDatabaseIsLoggedOnceAndTriedAgain) {
  Order(501, 1, 60);
  register_.Update(501, 19, "");
  IniFile(ConfigIniPath()).EraseKey("CONEXAO", "SENHA_BD");
  auto worker = Worker();
  for (int pass = 0; pass < 3; ++pass) EXPECT_FALSE(worker.Pass(running_));
  ASSERT_EQ(errors_.size(), 1u);  // one line for the whole outage
  EXPECT_NE(errors_[0].find("SENHA_BD"), std::string::npos) << errors_[0];

  IniFile(ConfigIniPath()).WriteString("CONEXAO", "SENHA_BD", "embedded");
  EXPECT_TRUE(worker.Pass(running_));  // back: the order is freed after all
  EXPECT_EQ(ClaimOf(501), kFreed);
  EXPECT_EQ(errors_.size(), 1u);
}

TEST_F(ReleaseWorkerTest, StopsWhenTold) {
  register_.Update(601, 19, "");
  std::atomic<int> connections{0};
  auto worker = Worker([&]() -> std::unique_ptr<db::Connection> {
    ++connections;
    throw std::runtime_error("not expected");
  });
  StopFlag stop;
  std::thread t([&] { worker.Run(stop); });
  stop.Set();  // well before the first ten-second wait is over
  t.join();
  EXPECT_EQ(connections, 0);
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace ordalo
