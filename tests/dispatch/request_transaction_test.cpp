// One transaction per request: what an operation's units keep is committed
// once at the end of the request, a unit that rolls back undoes its own
// statements alone, and a request that fails keeps what its units kept, as
// when each unit committed on its own.

#include <gtest/gtest.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/program_paths.hpp"
#include "db/firebird.hpp"
#include "dispatch/api_tavolix.hpp"
#include "dispatch/item_buffer.hpp"
#include "dispatch/operations.hpp"
#include "dispatch/request_hooks.hpp"
#include "food/service_tavolix.hpp"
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

  json Call(int tipo) {
    TAPITavolix api(&conn_, &latin1_, context_);
    return api.updateManipularDBFood(tipo, "{}");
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

}  // namespace
}  // namespace ordalo
