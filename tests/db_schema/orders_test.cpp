// What the database does to order headers and other rows by itself: the
// defaults of rows the server inserts with columns left out, and the time of
// an order's last change that the release worker frees claimed orders by.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "db_schema/schema_db.hpp"

namespace ordalo::db_schema {
namespace {

// Marks an expected column that must hold some value.
constexpr const char* kSet = "<set>";

// One inserted row and what it must read back as: insert_returning_key has to end in RETURNING of
// the key column so Int() yields the key, and expected pairs each column with its text as Rows()
// formats it, or with kSet when any non-null value is enough, such as a time the server stamps.
struct DefaultsCase {
  const char* what;
  const char* insert_returning_key;
  const char* table;
  const char* key_column;
  std::vector<std::pair<const char*, const char*>> expected;
};

// SetUp must call SchemaDb::SetUp first, since that opens conn_ before Run is used; the header
// inserted here with NUMERO_CUPOM 900000 is the parent that the line and payment cases below name
// in their inserts.
class NewRows : public SchemaDb {
 protected:
  void SetUp() override {
    SchemaDb::SetUp();
    Run("INSERT INTO CABECALHO_VENDA (NUMERO_CUPOM) VALUES (900000)");
  }
};

// The server inserts orders and lines without STATUS and counts only rows
// with STATUS 'A'; other programs may send the same columns as explicit nulls.
TEST_F(NewRows, GetTheDefaultsTheServerReliesOn) {
  // Cases that leave columns out and cases that send them as NULL expect the same values, so the
  // defaults have to hold for both kinds of insert, not only for absent columns.
  const DefaultsCase cases[] = {
      {"order saved by a terminal",
       "INSERT INTO CABECALHO_VENDA (NUM_ATENDIMENTO, TIPO_VENDA, DATA, TIPO_ATENDIMENTO, POSICAO_VENDA, VENDA_USO, "
       "TIPO_TERMINAL_USO, TERMINAL_USO, MESA_COD) VALUES (12, 1, CURRENT_TIMESTAMP, 'MESA', 0, 1, 0, 3, '12') "
       "RETURNING NUMERO_CUPOM",
       "CABECALHO_VENDA",
       "NUMERO_CUPOM",
       {{"STATUS", "A"},
        {"PRE_FECHADO", "0"},
        {"DATAHORA_MODIFICACAO", kSet},
        {"VALOR_ITENS", "0.0000"},
        {"VALOR_DESCONTO_ITENS", "0.0000"},
        {"PRECO_CUSTO_TOTAL", "0.0000"},
        {"VALOR_IBPT_TOTAL", "0.0000"},
        {"ITEM_IBPT", "0"}}},
      {"order with explicit nulls",
       "INSERT INTO CABECALHO_VENDA (STATUS, PRE_FECHADO, DATA, DATAHORA_MODIFICACAO) VALUES (NULL, NULL, NULL, NULL) "
       "RETURNING NUMERO_CUPOM",
       "CABECALHO_VENDA",
       "NUMERO_CUPOM",
       {{"STATUS", "A"}, {"PRE_FECHADO", "0"}, {"DATA", kSet}, {"DATAHORA_MODIFICACAO", kSet}}},
      {"line saved by a terminal",
       "INSERT INTO VENDA (NUMERO_CUPOM, NUMERO_ITEM, DESCRICAO, QUANTIDADE, VALOR_UNITARIO) "
       "VALUES (900000, 1, 'PIZZA', 1, 40) RETURNING CODIGO",
       "VENDA",
       "CODIGO",
       {{"STATUS", "A"},
        {"DATA", kSet},
        {"TIPO_ITEM", "0"},
        {"PRECO_MANUAL", "0"},
        {"QTDE_ITEM_PRINCIPAL", "1.000"},
        {"CUPOM_IMPRIMIR", "1"}}},
      {"line with explicit nulls",
       "INSERT INTO VENDA (NUMERO_CUPOM, STATUS, DATA, TIPO_ITEM, PRECO_MANUAL, QTDE_ITEM_PRINCIPAL) "
       "VALUES (900000, NULL, NULL, NULL, NULL, NULL) RETURNING CODIGO",
       "VENDA",
       "CODIGO",
       {{"STATUS", "A"}, {"DATA", kSet}, {"TIPO_ITEM", "0"}, {"PRECO_MANUAL", "0"}, {"QTDE_ITEM_PRINCIPAL", "1.000"}}},
      {"payment line with explicit nulls",
       "INSERT INTO VENDA_NUMERARIO (VENDA_CABECALHO_COD, TIPO, NUMERARIO_VARIAVEL, TIPO_DESCONTO, DATA) "
       "VALUES (900000, NULL, NULL, NULL, NULL) RETURNING VENDA_NUMERARIO_COD",
       "VENDA_NUMERARIO",
       "VENDA_NUMERARIO_COD",
       {{"TIPO", "R"}, {"NUMERARIO_VARIAVEL", "0"}, {"TIPO_DESCONTO", "0"}, {"DATA", kSet}}},
      {"client registered from a handheld", "INSERT INTO CLIENTE (NOME, STATUS) VALUES ('ANA', NULL) RETURNING CODIGO",
       "CLIENTE", "CODIGO", {{"STATUS", "1"}}},
      {"receipt header", "INSERT INTO CABECALHO_DO_CUPOM (TIPO_EMISSAO) VALUES (NULL) RETURNING CUPOM_CABECALHO_COD",
       "CABECALHO_DO_CUPOM", "CUPOM_CABECALHO_COD", {{"TIPO_EMISSAO", "0"}}},
      {"remote SAT request",
       "INSERT INTO TBL_SAT_REQUISICAO (OPERACAO, RESPONDIDO) VALUES (1, NULL) RETURNING TBL_SAT_REQUISICAO_ID",
       "TBL_SAT_REQUISICAO", "TBL_SAT_REQUISICAO_ID", {{"RESPONDIDO", "0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Int runs the insert in its own committed transaction, so the row is visible to the Rows
    // query that follows.
    int64_t key = Int(c.insert_returning_key);
    std::string columns;
    // Builds the select list in the order of expected, so result column i lines up with
    // expected[i]; for the client case it is just "STATUS", for the receipt header "TIPO_EMISSAO".
    for (const auto& [column, value] : c.expected) columns += std::string(columns.empty() ? "" : ", ") + column;
    // For a client inserted with key 7 this reads "SELECT STATUS FROM CLIENTE WHERE CODIGO = 7".
    auto rows = Rows("SELECT " + columns + " FROM " + c.table + " WHERE " + c.key_column + " = " + Str(key));
    // An ASSERT here returns from the whole test, so a case with no row also skips the cases after
    // it.
    ASSERT_EQ(rows.size(), 1u);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      // Compared as std::string so the text of kSet is matched, not its pointer; because nulls
      // read back as kNull, EXPECT_NE then rejects only null, and an empty string or zero would
      // pass.
      if (std::string(c.expected[i].second) == kSet)
        EXPECT_NE(rows[0][i], kNull) << c.expected[i].first;
      else
        EXPECT_EQ(rows[0][i], c.expected[i].second) << c.expected[i].first;
    }
  }
}

// Helpers that put an order's DATAHORA_MODIFICACAO far in the past, so that any time the database
// stamps afterwards compares greater.
class ModificationTime : public SchemaDb {
 protected:
  // Written in the form the column reads back as text, with four fractional digits, so it can be
  // compared with ModifiedAt directly.
  static constexpr const char* kAged = "2001-02-03 04:05:06.0000";

  // An order with one line, last changed long ago.
  std::pair<int, int> AgedOrderWithLine() {
    int order = NewOrder();
    int line = static_cast<int>(
        Int("INSERT INTO VENDA (NUMERO_CUPOM, NUMERO_ITEM, QUANTIDADE, CUPOM_VALOR_TOTAL) VALUES (" + Str(order) +
            ", 1, 1, 5) RETURNING CODIGO"));
    // Age runs after the line insert, because adding a line moves the order's time; aged first,
    // the order would start each case at the present time and the later-than check could not tell
    // a change from none.
    Age(order, kAged);
    // Checks that an update setting DATAHORA_MODIFICACAO itself keeps that value, or every case
    // would start from a wrong baseline; EXPECT rather than ASSERT, so the case still runs.
    EXPECT_EQ(ModifiedAt(order), kAged);
    return {order, line};
  }
  // when is pasted into a TIMESTAMP literal, so it must be timestamp text without quotes of its
  // own.
  void Age(int order, const std::string& when) {
    Run("UPDATE CABECALHO_VENDA SET DATAHORA_MODIFICACAO = TIMESTAMP '" + when + "' WHERE NUMERO_CUPOM = " +
        Str(order));
  }
  std::string ModifiedAt(int order) {
    // A null time reads back as kNull, which the caller checks for before comparing.
    return Text("SELECT DATAHORA_MODIFICACAO FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = " + Str(order));
  }
  // Runs a statement with :O bound to the order and :L to its line.
  void RunOn(const char* sql, int order, int line) {
    db::Transaction tx(conn_);
    auto q = tx.Prepare(sql);
    // Binds only the parameters the statement names, so statements with just :O, just :L, or
    // neither all run; "a line removed" binds L only.
    if (q.HasParam("O")) q.SetInt("O", order);
    if (q.HasParam("L")) q.SetInt("L", line);
    q.Execute();
    // Committed so the triggered change is visible to ModifiedAt, which reads in a transaction of
    // its own.
    tx.Commit();
  }
};

TEST_F(ModificationTime, FollowsChangesUnlessTheStatementSetsIt) {
  struct Case {
    const char* what;
    const char* sql;
    const char* kept = nullptr;  // the time the statement itself wrote; null: it must move on
  } cases[] = {
      {"a change of the order", "UPDATE CABECALHO_VENDA SET OBSERVACAO = 'SEM CEBOLA' WHERE NUMERO_CUPOM = :O"},
      {"a save by a terminal",
       "UPDATE OR INSERT INTO CABECALHO_VENDA (NUMERO_CUPOM, TIPO_ATENDIMENTO, POSICAO_VENDA, VENDA_USO, "
       "TERMINAL_USO) VALUES (:O, 'MESA', 0, 1, 3) MATCHING (NUMERO_CUPOM)"},
      {"a new line", "INSERT INTO VENDA (NUMERO_CUPOM, NUMERO_ITEM, QUANTIDADE, CUPOM_VALOR_TOTAL) VALUES (:O, 2, 1, 7.5)"},
      {"a line repriced", "UPDATE VENDA SET CUPOM_VALOR_TOTAL = 6 WHERE CODIGO = :L"},
      {"a line cancelled", "UPDATE VENDA SET STATUS = 'C' WHERE CODIGO = :L"},
      {"a line removed", "DELETE FROM VENDA WHERE CODIGO = :L"},
      {"closing", "UPDATE CABECALHO_VENDA SET STATUS = 'F', POSICAO_VENDA = 3, DATAHORA_MODIFICACAO = CURRENT_TIMESTAMP "
                  "WHERE NUMERO_CUPOM = :O"},
      {"aging for the release worker",
       "UPDATE CABECALHO_VENDA SET VENDA_USO = 1, DATAHORA_MODIFICACAO = TIMESTAMP '2000-01-01 10:00:00' "
       "WHERE NUMERO_CUPOM = :O",
       "2000-01-01 10:00:00.0000"},
      {"an explicit later time",
       "UPDATE CABECALHO_VENDA SET POSICAO_VENDA = 1, DATAHORA_MODIFICACAO = TIMESTAMP '2001-02-03 05:00:00' "
       "WHERE NUMERO_CUPOM = :O",
       "2001-02-03 05:00:00.0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh aged order per case, so a line removed or a status set by one case cannot affect the
    // next.
    auto [order, line] = AgedOrderWithLine();
    RunOn(c.sql, order, line);
    std::string after = ModifiedAt(order);
    // With kept, the stored time must equal the statement's own: "aging for the release worker"
    // writes 2000-01-01, earlier than kAged, so a time that only moves forward would fail it, and
    // "an explicit later time" must not be replaced by the present.
    if (c.kept) {
      EXPECT_EQ(after, c.kept);
    } else {
      ASSERT_NE(after, kNull);
      EXPECT_GT(after, std::string(kAged));  // ISO text orders as time does
    }
  }
}

// The release worker's own statement frees a claimed order once it has not
// changed for longer than the configured minutes, and only then.
TEST_F(ModificationTime, ReleaseWorkerFreesOnlyOrdersIdleLongEnough) {
  int idle = NewOrder();
  int busy = NewOrder();
  int other = NewOrder();  // idle too, but not in this server's register
  // All three get the same claim, so only their times and the order list in the statement tell
  // them apart.
  for (int o : {idle, busy, other})
    Run("UPDATE CABECALHO_VENDA SET VENDA_USO = 1, TIPO_TERMINAL_USO = 1, TERMINAL_USO = 4, SERIAL_HD_USO = 'ABC' "
        "WHERE NUMERO_CUPOM = " + Str(o));
  // Thirty minutes back puts these past the ten-minute limit bound to MINUTOS below.
  for (int o : {idle, other})
    Run("UPDATE CABECALHO_VENDA SET DATAHORA_MODIFICACAO = DATEADD(-30 MINUTE TO CURRENT_TIMESTAMP) "
        "WHERE NUMERO_CUPOM = " + Str(o));
  // Adding a line to the busy order counts as a change of it.
  Age(busy, "2001-02-03 04:05:06");
  // Busy was aged to 2001 just before, so only this insert can bring its time within the limit.
  Run("INSERT INTO VENDA (NUMERO_CUPOM, NUMERO_ITEM, QUANTIDADE, CUPOM_VALOR_TOTAL) VALUES (" + Str(busy) +
      ", 1, 1, 12)");

  {
    db::Transaction tx(conn_);
    // Only idle and busy are listed, so other stays claimed though idle; of those two, idle passes
    // DATEDIFF 30 > 10 while busy, changed moments ago, gives about 0.
    auto q = tx.Prepare(
        "UPDATE CABECALHO_VENDA SET VENDA_USO = :VENDA_USO, TIPO_TERMINAL_USO = :TIPO_TERMINAL_USO, "
        "TERMINAL_USO = :TERMINAL_USO, SERIAL_HD_USO = :SERIAL_HD_USO WHERE VENDA_USO = 1 "
        "  AND (  ( NUMERO_CUPOM = " + Str(idle) + " )  OR  ( NUMERO_CUPOM = " + Str(busy) + " )  ) "
        " AND DATEDIFF(MINUTE, DATAHORA_MODIFICACAO, CURRENT_TIMESTAMP) > :MINUTOS ");
    // Clears the claim, binding SERIAL_HD_USO as SQL null rather than an empty string.
    q.SetInt("VENDA_USO", 0).SetInt("TIPO_TERMINAL_USO", 0).SetInt("TERMINAL_USO", 0).SetNull("SERIAL_HD_USO");
    q.SetInt("MINUTOS", 10);
    q.Execute();
    // One row, idle only: busy fails the time test and other is not listed.
    EXPECT_EQ(q.RowsAffected(), 1);
    tx.Commit();
  }
  // The four claim columns of an order as text, nulls as kNull, for comparison with whole expected
  // rows.
  auto claim = [&](int o) {
    return Rows("SELECT VENDA_USO, TIPO_TERMINAL_USO, TERMINAL_USO, SERIAL_HD_USO FROM CABECALHO_VENDA "
                "WHERE NUMERO_CUPOM = " + Str(o))[0];
  };
  EXPECT_EQ(claim(idle), (std::vector<std::string>{"0", "0", "0", kNull}));
  // Busy and other keep the claim set at the start.
  EXPECT_EQ(claim(busy), (std::vector<std::string>{"1", "1", "4", "ABC"}));
  EXPECT_EQ(claim(other), (std::vector<std::string>{"1", "1", "4", "ABC"}));
}

}  // namespace
}  // namespace ordalo::db_schema
