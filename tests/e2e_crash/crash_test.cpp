// The real ordalo-server ended abruptly in the middle of a kitchen send (after
// each of its database writes in turn) or with lines waiting (SIGKILL), then
// started again: every line answered {} reaches the order exactly once, and no
// main line is ever written without the lines that hang on it.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "support/demo_server.hpp"

namespace ordalo {
namespace {

using json = nlohmann::json;
using testing::ServerProcess;
using testing::TempDir;

constexpr int kCrashExitStatus = 86;  // what the test switch exits with
constexpr const char* kDevice = "TAB01";

// The demo shop with table 12's order open and a kit already sent to the
// kitchen, made once: every run starts from a copy of it.
struct PreparedShop {
  TempDir dir;
  std::filesystem::path db;
  std::string order;
  std::string kit;  // the kit's line (VENDA.CODIGO), for its parts
};

struct Row {
  int codigo = 0, numero = 0, tipo = 0, produto = 0, complemento = 0, kit = 0;
  std::string valor_total, valor_complementos, descricao;
};

class Shop {
 public:
  explicit Shop(const std::filesystem::path& template_db) {
    db_ = dir_ / "food.fdb";
    std::filesystem::copy_file(template_db, db_);
    EXPECT_TRUE(testing::HandToFirebird(dir_.path(), db_));
    port_ = testing::FreePort();
    testing::WriteRestIni(dir_.path(), port_);
    testing::WriteFile(dir_ / "Config.ini", testing::ServerConfig(db_));
  }

  std::unique_ptr<ServerProcess> Start(const std::vector<std::string>& env = {}) {
    auto server = std::make_unique<ServerProcess>(dir_.path(), env);
    EXPECT_TRUE(server->WaitReady(port_)) << server->Output();
    return server;
  }

  // One request; the reply's "result" object, or nothing when no answer came.
  std::optional<json> Call(int tipo, json payload) {
    payload["dispositivo"] = kDevice;
    auto r = testing::OperationRequest(port_, tipo, payload.dump());
    if (!r.ok) return std::nullopt;
    EXPECT_EQ(r.status, 200) << r.body;
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("result")) return json::object();
    return body["result"][0];
  }
  void Buffer(const std::string& order, json line) {
    line["numeroCupom"] = order;
    line["idFuncionario"] = "1";
    EXPECT_EQ(Call(3, line), json::object()) << line.dump();
  }
  std::optional<json> KitchenSend(const std::string& order) {
    return Call(6, {{"numeroCupom", order}, {"pessoas", "2"}, {"preFechamento", "N"}});
  }

  std::vector<Row> Rows(const std::string& order) {
    db::Connection c(testing::ServerParams(db_));
    c.Open();
    db::Transaction tx(c);
    auto q = tx.Prepare(
        "SELECT CODIGO, NUMERO_ITEM, TIPO_ITEM, TBL_PRODUTO_ID, COMPLEMENTO_COD, VENDA_KIT_ID_PRINCIPAL, VALOR_TOTAL, "
        "VALOR_COMPLEMENTOS, COALESCE(DESCRICAO, '') || COALESCE(COMPLEMENTO_DESCRICAO, '') FROM VENDA "
        "WHERE NUMERO_CUPOM = :N ORDER BY CODIGO");
    q.SetText("N", order);
    q.Open();
    std::vector<Row> rows;
    while (q.Next())
      rows.push_back({q.Field(0).AsInt(), q.Field(1).AsInt(), q.Field(2).AsInt(), q.Field(3).AsInt(),
                      q.Field(4).AsInt(), q.Field(5).AsInt(), q.Field(6).AsString(), q.Field(7).AsString(),
                      q.Field(8).AsString()});
    tx.Commit();
    return rows;
  }
  void Execute(const std::string& sql) {
    db::Connection c(testing::ServerParams(db_));
    c.Open();
    c.ExecuteOnce(sql);
  }

  const std::filesystem::path& dir() const { return dir_.path(); }
  const std::filesystem::path& db() const { return db_; }

 private:
  TempDir dir_;
  std::filesystem::path db_;
  int port_ = 0;
};

class CrashTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prepared_ = new PreparedShop;
    prepared_->db = prepared_->dir / "demo.fdb";
    std::string log;
    ASSERT_TRUE(testing::MakeDemoDatabase(prepared_->db, &log)) << log;
    Shop shop(prepared_->db);
    {
      auto server = shop.Start();
      auto opened = shop.Call(2, {{"mesa", "12"}, {"idFuncionario", "1"}});
      ASSERT_TRUE(opened);
      prepared_->order = (*opened)["dados"][0]["ID"];
      shop.Buffer(prepared_->order, {{"type", "0"}, {"Id", "20"}, {"code", "5001"}, {"quantity", "1"}, {"price", "0"}});
      ASSERT_TRUE(shop.KitchenSend(prepared_->order));
      ASSERT_EQ(server->Stop(), 0);
    }
    auto rows = shop.Rows(prepared_->order);
    ASSERT_EQ(rows.size(), 1u);
    prepared_->kit = std::to_string(rows[0].codigo);
    std::filesystem::copy_file(shop.db(), prepared_->db, std::filesystem::copy_options::overwrite_existing);
  }
  static void TearDownTestSuite() {
    delete prepared_;
    prepared_ = nullptr;
  }

  // What the handheld sends, one group per entry: a half-and-half pizza with
  // a filled crust (paid complement), a kit, two parts of the kit sent
  // earlier (the dessert with a note), a drink.
  std::vector<std::vector<json>> Groups() const {
    const std::string kit = prepared_->kit;
    return {
        {{{"type", "0"}, {"Id", "1"}, {"code", "1001"}, {"quantity", "1"}, {"price", "0"}},
         {{"type", "1"}, {"Id", "2"}, {"code", "1002"}, {"quantity", "0.5"}, {"qtde", "0.5"}, {"price", "52.90"}},
         {{"type", "1"}, {"Id", "3"}, {"code", "1003"}, {"quantity", "0.5"}, {"qtde", "0.5"}, {"price", "49.90"}},
         {{"type", "2"}, {"Id", "21"}, {"code", "6001"}, {"item", "1"}, {"quantity", "1"}, {"price", "9.00"}}},
        {{{"type", "0"}, {"Id", "20"}, {"code", "5001"}, {"quantity", "1"}, {"price", "0"}}},
        {{{"type", "0"}, {"Id", "9"}, {"code", "2002"}, {"quantity", "1"}, {"price", "0"}, {"itemIdPrincipal", kit}}},
        {{{"type", "0"}, {"Id", "18"}, {"code", "4001"}, {"quantity", "1"}, {"price", "0"}, {"itemIdPrincipal", kit}},
         {{"type", "3"}, {"name", "SEM CALDA"}, {"item", "1"}, {"quantity", "1"}, {"price", "0"}}},
        {{{"type", "0"}, {"Id", "12"}, {"code", "7891000001011"}, {"quantity", "2"}, {"price", "7.00"}}},
    };
  }

  // A line's identity in the order: its product, or the note's text.
  static std::string Key(const json& line) {
    return line.contains("Id") ? "P" + line["Id"].get<std::string>() : line["name"].get<std::string>();
  }
  static std::string Key(const Row& r) { return r.produto ? "P" + std::to_string(r.produto) : r.descricao; }

  // The order as stored: each group sent either whole or not at all, and in
  // the order sent; the links and the complements' value consistent. Returns
  // how many groups are there.
  size_t CheckWholeGroups(const std::vector<Row>& rows) {
    std::multiset<std::string> stored;
    std::map<int, const Row*> mains;  // by NUMERO_ITEM
    std::set<int> numbers;
    for (const Row& r : rows) {
      stored.insert(Key(r));
      EXPECT_TRUE(numbers.insert(r.numero).second) << "line number " << r.numero << " twice";
      if (r.tipo == 0) mains[r.numero] = &r;
    }
    if (auto kit = stored.find("P20"); kit != stored.end()) stored.erase(kit);  // the kit sent beforehand
    size_t whole = 0;
    bool missing_before = false;
    for (const auto& group : Groups()) {
      size_t present = 0;
      for (const json& line : group) present += stored.count(Key(line));
      EXPECT_TRUE(present == 0 || present == group.size()) << Key(group[0]) << ": half a group";
      if (present == 0) {
        missing_before = true;
      } else {
        EXPECT_FALSE(missing_before) << Key(group[0]) << " written before an earlier group";
        ++whole;
      }
    }
    // Each child hangs on the main line it was sent after.
    const std::map<std::string, int> parent = {{"P2", 1}, {"P3", 1}, {"P21", 1}, {"SEM CALDA", 18}};
    for (const Row& r : rows) {
      if (r.produto == 9 || r.produto == 18) EXPECT_EQ(std::to_string(r.kit), prepared_->kit);
      if (r.tipo == 0) continue;
      auto main = mains.find(r.complemento);
      if (main == mains.end()) {
        ADD_FAILURE() << Key(r) << " hangs on line " << r.complemento << ", which is not there";
        continue;
      }
      EXPECT_EQ(main->second->produto, parent.at(Key(r))) << Key(r);
    }
    // A main line charges for exactly the complements it has.
    for (const auto& [numero, main] : mains) {
      long double sum = 0;
      for (const Row& r : rows)
        if (r.complemento == numero && (r.tipo == 2 || r.tipo == 4)) sum += std::stold(r.valor_total);
      const long double charged = main->valor_complementos.empty() ? 0 : std::stold(main->valor_complementos);
      EXPECT_NEAR(static_cast<double>(charged), static_cast<double>(sum), 0.001) << Key(*main);
    }
    return whole;
  }

  static PreparedShop* prepared_;
};

PreparedShop* CrashTest::prepared_ = nullptr;

TEST_F(CrashTest, AKitchenSendCutShortAtAnyWriteIsCompletedOnceAfterARestart) {
  const std::string order = prepared_->order;
  std::set<size_t> seen_after_crash;  // how many groups a crash left written
  int crashes = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("exit after write " + std::to_string(n));
    Shop shop(prepared_->db);
    {
      auto server = shop.Start({"ORDALO_TEST_EXIT_AFTER_WRITES=" + std::to_string(n)});
      for (const auto& group : Groups())
        for (const json& line : group) shop.Buffer(order, line);
      if (shop.KitchenSend(order)) {
        // Fewer writes than n: the send went through; every write has had its turn.
        ASSERT_GT(crashes, 0);
        EXPECT_EQ(CheckWholeGroups(shop.Rows(order)), Groups().size());
        break;
      }
      ASSERT_EQ(server->Wait(), kCrashExitStatus) << server->Output();
    }
    ++crashes;
    seen_after_crash.insert(CheckWholeGroups(shop.Rows(order)));

    auto server = shop.Start();
    ASSERT_TRUE(shop.KitchenSend(order));
    auto rows = shop.Rows(order);
    ASSERT_EQ(CheckWholeGroups(rows), Groups().size());
    EXPECT_EQ(rows.size(), 10u);  // the kit sent beforehand and the nine lines, each once
    // Nothing is left to write.
    ASSERT_TRUE(shop.KitchenSend(order));
    EXPECT_EQ(shop.Rows(order).size(), 10u);
    server->Kill();  // quicker than the stop sequence, and nothing is waiting
  }
  // The send is one transaction: a crash left no group or every group (a
  // crash after its commit, with the lines still in the buffer), never a part.
  EXPECT_TRUE(seen_after_crash.count(0));
  EXPECT_TRUE(seen_after_crash.count(Groups().size()));
  EXPECT_EQ(seen_after_crash.size(), 2u);
}

TEST_F(CrashTest, LinesWaitingAtAKillAreWrittenOnceAfterARestart) {
  const std::string order = prepared_->order;
  Shop shop(prepared_->db);
  std::string other;
  {
    auto server = shop.Start();
    for (const auto& group : Groups())
      for (const json& line : group) shop.Buffer(order, line);
    // Another table's order, with a line waiting, closes while the server is down.
    auto opened = shop.Call(2, {{"mesa", "13"}, {"idFuncionario", "1"}});
    ASSERT_TRUE(opened);
    other = (*opened)["dados"][0]["ID"];
    shop.Buffer(other, {{"type", "0"}, {"Id", "12"}, {"code", "7891000001011"}, {"quantity", "1"}, {"price", "7.00"}});
    server->Kill();
  }
  shop.Execute("UPDATE CABECALHO_VENDA SET STATUS = 'F' WHERE NUMERO_CUPOM = " + other);
  EXPECT_EQ(shop.Rows(order).size(), 1u);

  auto server = shop.Start();
  ASSERT_TRUE(shop.KitchenSend(order));
  auto rows = shop.Rows(order);
  EXPECT_EQ(CheckWholeGroups(rows), Groups().size());
  EXPECT_EQ(rows.size(), 10u);
  EXPECT_TRUE(shop.Rows(other).empty());
  EXPECT_EQ(server->Stop(), 0);

  // The closed order's line left the buffer for the error log, payload and all.
  std::string errors;
  for (const auto& f : std::filesystem::directory_iterator(shop.dir() / "Log_Erro"))
    errors += testing::ReadFile(f.path());
  EXPECT_NE(errors.find("Item pendente descartado na venda " + other + ": "), std::string::npos) << errors;
  EXPECT_NE(errors.find("7891000001011"), std::string::npos) << errors;
}

// Answering {} for lines it cannot keep would be a promise it cannot hold.
TEST_F(CrashTest, AServerThatCannotKeepItsBufferOnDiskDoesNotStart) {
  Shop shop(prepared_->db);
  std::filesystem::create_directory(shop.dir() / "ItensPendentes.dat");  // not a file it can open
  ServerProcess server(shop.dir());
  EXPECT_EQ(server.Wait(), 1);
  EXPECT_NE(server.Output().find("Erro ao abrir o arquivo de itens pendentes."), std::string::npos)
      << server.Output();
}

}  // namespace
}  // namespace ordalo
