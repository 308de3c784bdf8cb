// One transaction per request: what an operation's units keep is committed
// once at the end of the request, a unit that rolls back undoes its own
// statements alone, and a request that fails keeps what its units kept, as
// when each unit committed on its own.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/program_paths.hpp"
#include "db/firebird.hpp"
#include "dispatch/api_tavolix.hpp"
#include "dispatch/durable_item_log.hpp"
#include "dispatch/item_buffer.hpp"
#include "dispatch/operations.hpp"
#include "dispatch/request_hooks.hpp"
#include "food/service_tavolix.hpp"
#include "food/venda_item_dao.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

using json = nlohmann::ordered_json;

class RequestTransactionTest : public ::testing::Test {
 protected:
  RequestTransactionTest()
      : params_(testing::EmbeddedParams(testing::CopyTemplateDb(dir_.path()))), conn_(params_), latin1_(params_) {
    SetProgramDir(dir_.path());
    context_.items = &items_;
    context_.hooks = &hooks_;
    context_.json_copy_dir = dir_.path() / "Log" / "JSON";
    operations_ = AllOperations();
    context_.operations = &operations_;
  }

  // Operation `code` runs `body` on the request's Food connection.
  void Define(int code, std::function<void(db::Connection&)> body) {
    for (Operation& op : operations_) {
      if (op.code != code) continue;
      op.kind = OperationKind::Call;
      op.built = true;
      op.run = [body](TServiceTavolix& s, const std::string&) -> StatusPtr {
        body(*s.FADConnection);
        return std::make_unique<THttpStatus200>(R"({"MSG":""})");
      };
    }
  }

  json Call(int tipo, const std::string& payload = "{}") {
    TAPITavolix api(&conn_, &latin1_, context_);
    return api.updateManipularDBFood(tipo, payload);
  }

  static void Unit(db::Connection& c, const std::string& sql, bool commit) {
    db::Transaction tx(c);
    tx.Prepare(sql).Execute();
    if (commit) tx.Commit();
  }
  static std::string Insert(int id, const char* text) {
    return "INSERT INTO PARAMETRO (PARAMETRO_COD, DESCRICAO, TIPO_VALOR, VALOR_STRING) VALUES (" +
           std::to_string(id) + ", 'PROBE_" + std::to_string(id) + "', 'S', '" + text + "')";
  }

  // The probe rows as another attachment sees them: only what was committed.
  std::string Committed() {
    db::Connection other(params_);
    other.Open();
    db::Transaction tx(other);
    auto q = tx.Prepare(
        "SELECT COALESCE(LIST(PARAMETRO_COD || ':' || VALOR_STRING, ','), '') FROM (SELECT * FROM PARAMETRO "
        "WHERE DESCRICAO STARTING WITH 'PROBE_' ORDER BY PARAMETRO_COD)");
    q.Open();
    std::string rows = q.Next() ? q.Field(0).AsString() : "";
    q.Close();
    tx.Commit();
    return rows;
  }

  testing::TempDir dir_;
  db::ConnectParams params_;
  db::Connection conn_;
  db::Connection latin1_;
  PassThroughHooks hooks_;
  ItemBuffer items_;
  DispatchContext context_;
  std::vector<Operation> operations_;
};

TEST_F(RequestTransactionTest, AUnitRolledBackAloneLeavesTheRestOfItsRequest) {
  std::string seen_during;
  Define(0, [&](db::Connection& c) {
    Unit(c, Insert(9001, "kept"), true);
    // A unit whose write is rolled back, as an operation does with an error
    // it does not report; the request goes on.
    Unit(c, Insert(9002, "undone"), false);
    // A statement that fails (a duplicate key) undoes itself; its unit
    // catches the error and commits what it did before it.
    {
      db::Transaction tx(c);
      tx.Prepare("UPDATE PARAMETRO SET VALOR_STRING = 'changed' WHERE PARAMETRO_COD = 9001").Execute();
      EXPECT_THROW(tx.Prepare(Insert(9001, "again")).Execute(), db::DbError);
      tx.Commit();
    }
    Unit(c, Insert(9003, "after"), true);
    seen_during = Committed();
  });
  EXPECT_EQ(Call(0), json::parse(R"({"dados":[{"MSG":""}]})"));
  EXPECT_EQ(seen_during, "");  // one commit, at the end of the request
  EXPECT_EQ(Committed(), "9001:changed,9003:after");
}

TEST_F(RequestTransactionTest, AFailingRequestKeepsWhatItsUnitsKept) {
  Define(0, [&](db::Connection& c) {
    Unit(c, Insert(9011, "kept"), true);
    db::Transaction tx(c);
    tx.Prepare(Insert(9012, "undone")).Execute();
    throw std::runtime_error("falha simulada");  // leaves with the unit open
  });
  EXPECT_THROW(Call(0), std::runtime_error);
  EXPECT_EQ(Committed(), "9011:kept");
  // The connection serves the next request normally.
  Define(0, [&](db::Connection& c) { Unit(c, Insert(9013, "next"), true); });
  Call(0);
  EXPECT_EQ(Committed(), "9011:kept,9013:next");
}

// The kitchen send writes every line group in the request's transaction, a
// savepoint each: a group that fails is undone alone and stays buffered with
// the groups after it, the groups before it are committed with the request,
// and no line leaves the buffer before its row is committed.
class LineWritingService : public TServiceTavolix {
 public:
  explicit LineWritingService(std::function<void(db::Connection&, const std::string&)> write)
      : write_(std::move(write)) {}
  StatusPtr InserirOuAtualizarItem(const std::string& line, bool) override {
    write_(*FADConnection, line);
    return nullptr;
  }

 private:
  std::function<void(db::Connection&, const std::string&)> write_;
};

TEST_F(RequestTransactionTest, AKitchenSendCommitsItsLineGroupsOnceAndKeepsAFailedGroupBuffered) {
  const int order = 4321;
  auto line = [](int id, int type) {
    return R"({"numeroCupom":4321,"Id":")" + std::to_string(id) + R"(","type":")" + std::to_string(type) + R"("})";
  };
  // Three groups: 9101 with its complement 9102, 9103 with 9104, and 9105.
  const std::vector<std::string> lines = {line(9101, 0), line(9102, 2), line(9103, 0), line(9104, 3), line(9105, 0)};
  int fail_at = 9104;
  context_.make_service = [&] {
    return std::make_unique<LineWritingService>([&](db::Connection& c, const std::string& text) {
      const int id = std::stoi(json::parse(text)["Id"].get<std::string>());
      Unit(c, Insert(id, "line"), true);
      if (id == fail_at) throw db::DbError("lock conflict on update");
    });
  };
  std::string committed_while_printing;
  std::vector<std::string> pending_while_printing;
  for (Operation& op : operations_) {
    if (op.code != 6) continue;
    op.built = true;
    op.run = [&](TServiceTavolix& s, const std::string&) -> StatusPtr {
      Unit(*s.FADConnection, Insert(9100, "flags"), true);
      committed_while_printing = Committed();
      pending_while_printing = items_.Pending(order);
      return std::make_unique<THttpStatus200>(R"({"MSG":""})");
    };
  }
  for (const std::string& l : lines) items_.Append(order, l);

  TAPITavolix first(&conn_, &latin1_, context_);
  EXPECT_THROW(first.updateManipularDBFood(6, R"({"numeroCupom":4321})"), db::DbError);
  // The first group is in; the failed group (9103 and 9104) was undone to its
  // savepoint and waits with the group after it.
  EXPECT_EQ(Committed(), "9101:line,9102:line");
  EXPECT_EQ(items_.Pending(order), (std::vector<std::string>{lines[2], lines[3], lines[4]}));

  fail_at = 0;
  EXPECT_EQ(Call(6, R"({"numeroCupom":4321})"), json::parse(R"({"dados":[{"MSG":""}]})"));
  EXPECT_EQ(committed_while_printing, "9101:line,9102:line");  // one commit, at the end
  EXPECT_TRUE(pending_while_printing.empty());                 // the lines are the flush's meanwhile
  EXPECT_EQ(Committed(), "9100:flags,9101:line,9102:line,9103:line,9104:line,9105:line");
  EXPECT_TRUE(items_.Pending(order).empty());
}

// Draws each line's keys as the real writer does (the row's id).
int LineId(const std::string& line) { return std::stoi(json::parse(line)["Id"].get<std::string>()); }
class KeyDrawingService : public LineWritingService {
 public:
  using LineWritingService::LineWritingService;
  StatusPtr InserirOuAtualizarItem(const std::string& line, bool closing) override {
    auto status = LineWritingService::InserirOuAtualizarItem(line, closing);
    if (FChavesDaLinha) FChavesDaLinha->codigo = LineId(line);
    return status;
  }
};

// The keys a kitchen send's lines draw reach the disk before their rows can
// reach the database (a restart writes a line again with the same keys, never
// twice): a send whose keys cannot be made durable commits none of its rows,
// and its lines stay in the file for the next start.
TEST_F(RequestTransactionTest, AKitchenSendWhoseKeysCannotReachTheDiskCommitsNoRow) {
  const int order = 4322;
  const auto file = dir_.path() / "Itens.dat";
  auto durable = std::make_unique<ItemBuffer>();
  durable->OpenDurable(file);
  context_.items = durable.get();
  context_.make_service = [&] {
    return std::make_unique<KeyDrawingService>([&](db::Connection& c, const std::string& text) {
      Unit(c, Insert(LineId(text), "line"), true);
    });
  };
  const std::vector<std::string> lines = {R"({"numeroCupom":4322,"Id":"9301","type":"0"})",
                                          R"({"numeroCupom":4322,"Id":"9302","type":"0"})"};
  for (const std::string& l : lines) durable->Append(order, l);
  for (Operation& op : operations_) {
    if (op.code != 6) continue;
    op.built = true;
    op.run = [](TServiceTavolix&, const std::string&) -> StatusPtr {
      return std::make_unique<THttpStatus200>(R"({"MSG":""})");
    };
  }

  DurableItemLog::FailSyncsForTests(true);
  EXPECT_ANY_THROW(Call(6, R"({"numeroCupom":4322})"));
  DurableItemLog::FailSyncsForTests(false);
  EXPECT_EQ(Committed(), "");
  EXPECT_EQ(durable->Pending(order), lines);
  // The file refuses writes until a restart, but a send with nothing to
  // write still goes through.
  EXPECT_EQ(Call(6, R"({"numeroCupom":4399})"), json::parse(R"({"dados":[{"MSG":""}]})"));

  context_.items = &items_;
  durable.reset();
  ItemBuffer restarted;
  restarted.OpenDurable(file);
  EXPECT_EQ(restarted.Pending(order), lines);
}

// A payment booked on an order and a closing of that order, sent at once (a
// handheld retrying after a time-out): the closing runs only once the
// payment's request has committed, so it counts the payment, and a payment
// that comes while a closing runs waits for it likewise.
TEST_F(RequestTransactionTest, AClosingWaitsForAPaymentOfItsOrderToCommit) {
  std::promise<void> booked;
  Define(24, [&](db::Connection& c) {
    Unit(c, Insert(9201, "payment"), true);
    booked.set_value();
    // Long enough for a closing that did not wait to run to its end.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  std::string seen_by_closing = "not run";
  for (Operation& op : operations_) {
    if (op.code != 21) continue;
    op.built = true;
    op.run = [&](TServiceTavolix&, const std::string&) -> StatusPtr {
      seen_by_closing = Committed();
      return std::make_unique<THttpStatus200>(R"({"MSG":""})");
    };
  }
  std::thread payment([&] {
    db::Connection food(params_), latin1(params_);
    TAPITavolix api(&food, &latin1, context_);
    api.updateManipularDBFood(24, R"({"numeroCupom":"77"})");
  });
  booked.get_future().wait();
  Call(21, R"({"numeroCupom":"77"})");
  payment.join();
  EXPECT_EQ(seen_by_closing, "9201:payment");
}

}  // namespace
}  // namespace ordalo
