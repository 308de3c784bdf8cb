// SP_MOVIMENTA_ESTOQUE, called once per movement when an order is closed
// (sale, "SV") and when an exchange linked to it comes back ("ED").

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "db_schema/schema_db.hpp"

namespace ordalo::db_schema {
namespace {

using Row = std::vector<std::string>;
using Table = std::vector<Row>;

class StockMovement : public SchemaDb {
 protected:
  void SetUp() override {
    SchemaDb::SetUp();
    // Product 1 is 'S' in BAIXA_ESTOQUE, 2 leaves it unset and 3 is 'N'; the cases expect 1 and 2
    // to move stock and 3 not.
    Run("INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, BAIXA_ESTOQUE) VALUES (1, 'PIZZA1', 'PIZZA', 'S')");
    Run("INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME) VALUES (2, 'AGUA', 'AGUA')");
    Run("INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, BAIXA_ESTOQUE) VALUES (3, 'TAXA', 'TAXA', 'N')");
    // Extra codes for product 2: 'AGUA-CX' with STATUS 1 moves product 2's stock under its main
    // code 'AGUA', while 'AGUA-OLD' with STATUS 0 moves nothing.
    Run("INSERT INTO TBL_PRODUTO_CODIGO (TBL_PRODUTO_CODIGO_ID, TBL_PRODUTO_ID, CODIGO_BARRAS, TIPO_CODIGO, STATUS) "
        "VALUES (1, 2, 'AGUA-CX', 2, 1)");
    Run("INSERT INTO TBL_PRODUTO_CODIGO (TBL_PRODUTO_CODIGO_ID, TBL_PRODUTO_ID, CODIGO_BARRAS, TIPO_CODIGO, STATUS) "
        "VALUES (2, 2, 'AGUA-OLD', 2, 0)");
    ResetStock();
  }

  void ResetStock() {
    // Ledger rows go first, then stock, then 10 of PIZZA1 and 5 of AGUA at location 0 are put
    // back, which is what kUntouched holds.
    Run("DELETE FROM ESTOQUE_MOVIMENTO");
    Run("DELETE FROM ESTOCAGEM");
    Run("INSERT INTO ESTOCAGEM (CODIGO_DO_PRODUTO, CODIGO_DO_LOCAL, ESTOQUE_ATUAL) VALUES ('PIZZA1', 0, 10)");
    Run("INSERT INTO ESTOCAGEM (CODIGO_DO_PRODUTO, CODIGO_DO_LOCAL, ESTOQUE_ATUAL) VALUES ('AGUA', 0, 5)");
  }

  // With every parameter, as the closing fills them.
  void Move(std::optional<std::string> operation, const std::string& code, const char* quantity, int location = 0,
            int line = 0, int exchange = 0) {
    db::Transaction tx(conn_);
    auto q = tx.Prepare(
        "EXECUTE PROCEDURE SP_MOVIMENTA_ESTOQUE(:OPERACAO, :CODIGO, :DATA, :QUANTIDADE, :UNITARIO, "
        ":CUPOM_DETALHE_COD, :TROCA_ITEM_ID, :LOCAL_ESTOQUE, :NF_ENTRADA_DETALHE_COD, :INVENTARIO_DETALHE_COD, "
        ":MOVIMENTO_DETALHE_COD, :NF_SAIDA_DETALHE_COD, :CLIENTE_COD_ESTOQUE)");
    // A missing operation is bound as SQL null, which the procedure must reject like an unknown
    // code.
    if (operation)
      q.SetText("OPERACAO", *operation);
    else
      q.SetNull("OPERACAO");
    // A fixed time, so the ledger's DATA reads back as 2024-05-06 20:15:00.0000.
    q.SetText("CODIGO", code).SetTimestamp("DATA", db::Timestamp{2024, 5, 6, 20, 15, 0, 0});
    q.SetDecimal("QUANTIDADE", quantity).SetDecimal("UNITARIO", "12.5");
    q.SetInt("CUPOM_DETALHE_COD", line).SetInt("TROCA_ITEM_ID", exchange).SetInt("LOCAL_ESTOQUE", location);
    for (auto n : {"NF_ENTRADA_DETALHE_COD", "INVENTARIO_DETALHE_COD", "MOVIMENTO_DETALHE_COD", "NF_SAIDA_DETALHE_COD",
                   "CLIENTE_COD_ESTOQUE"})
      q.SetInt(n, 0);
    q.Execute();
    tx.Commit();
  }

  Table Stock() {
    return Rows("SELECT CODIGO_DO_PRODUTO, CODIGO_DO_LOCAL, ESTOQUE_ATUAL FROM ESTOCAGEM ORDER BY 1, 2");
  }
  Table Ledger() {
    return Rows("SELECT OPERACAO, CODIGO_DO_PRODUTO, CODIGO_DO_LOCAL, QUANTIDADE, SALDO FROM ESTOQUE_MOVIMENTO "
                "ORDER BY ESTOQUE_MOVIMENTO_ID");
  }
};

// Stock as ResetStock leaves it, sorted as Stock() reads it.
const Table kUntouched = {{"AGUA", "0", "5.000"}, {"PIZZA1", "0", "10.000"}};

TEST_F(StockMovement, MovesByOperationProductAndLocation) {
  // "IV" sets the stock to the quantity instead of moving by it, so 4 against 10 leaves 4 and
  // books -6; "sv" is booked as "SV"; a location with no stock row gets one from zero, so a sale
  // of 1 there leaves -1.
  struct Case {
    const char* what;
    const char* operation;
    const char* code;
    const char* quantity;
    int location;
    Table stock;
    Table ledger;
  } cases[] = {
      {"sale", "SV", "PIZZA1", "2", 0,
       {{"AGUA", "0", "5.000"}, {"PIZZA1", "0", "8.000"}}, {{"SV", "PIZZA1", "0", "-2.000", "8.000"}}},
      {"sale in lower case", "sv", "PIZZA1", "2", 0,
       {{"AGUA", "0", "5.000"}, {"PIZZA1", "0", "8.000"}}, {{"SV", "PIZZA1", "0", "-2.000", "8.000"}}},
      {"exchange back into stock", "ED", "PIZZA1", "1.5", 0,
       {{"AGUA", "0", "5.000"}, {"PIZZA1", "0", "11.500"}}, {{"ED", "PIZZA1", "0", "1.500", "11.500"}}},
      {"invoice out", "SN", "PIZZA1", "3", 0,
       {{"AGUA", "0", "5.000"}, {"PIZZA1", "0", "7.000"}}, {{"SN", "PIZZA1", "0", "-3.000", "7.000"}}},
      {"cancelled sale", "CV", "PIZZA1", "1", 0,
       {{"AGUA", "0", "5.000"}, {"PIZZA1", "0", "11.000"}}, {{"CV", "PIZZA1", "0", "1.000", "11.000"}}},
      {"inventory", "IV", "PIZZA1", "4", 0,
       {{"AGUA", "0", "5.000"}, {"PIZZA1", "0", "4.000"}}, {{"IV", "PIZZA1", "0", "-6.000", "4.000"}}},
      {"sale by a sales code", "SV", "AGUA-CX", "3", 0,
       {{"AGUA", "0", "2.000"}, {"PIZZA1", "0", "10.000"}}, {{"SV", "AGUA", "0", "-3.000", "2.000"}}},
      {"location without stock yet", "SV", "PIZZA1", "1", 2,
       {{"AGUA", "0", "5.000"}, {"PIZZA1", "0", "10.000"}, {"PIZZA1", "2", "-1.000"}},
       {{"SV", "PIZZA1", "2", "-1.000", "-1.000"}}},
      {"withdrawn sales code", "SV", "AGUA-OLD", "3", 0, kUntouched, {}},
      {"product not kept in stock", "SV", "TAXA", "1", 0, kUntouched, {}},
      {"code of no product", "SV", "NADA", "1", 0, kUntouched, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset per case, so each starts from kUntouched with an empty ledger.
    ResetStock();
    Move(c.operation, c.code, c.quantity, c.location);
    EXPECT_EQ(Stock(), c.stock);
    EXPECT_EQ(Ledger(), c.ledger);
  }
}

TEST_F(StockMovement, SaleTakesOutAndExchangeBringsBackWithTheirDocuments) {
  Move("SV", "PIZZA1", "3", 0, /*line=*/501);
  EXPECT_EQ(Stock(), (Table{{"AGUA", "0", "5.000"}, {"PIZZA1", "0", "7.000"}}));
  Move("ED", "PIZZA1", "3", 0, 0, /*exchange=*/12);
  EXPECT_EQ(Stock(), kUntouched);
  EXPECT_EQ(Rows("SELECT OPERACAO, QUANTIDADE, SALDO, UNITARIO, CUPOM_DETALHE_COD, TROCA_ITEM_ID, DATA "
                 "FROM ESTOQUE_MOVIMENTO ORDER BY ESTOQUE_MOVIMENTO_ID"),
            (Table{{"SV", "-3.000", "7.000", "12.5000", "501", "0", "2024-05-06 20:15:00.0000"},
                   {"ED", "3.000", "10.000", "12.5000", "0", "12", "2024-05-06 20:15:00.0000"}}));
}

TEST_F(StockMovement, UnknownOperationRaisesAndMovesNothing) {
  // "IN" is rejected even though "IV" is accepted, and an empty text is rejected like a null.
  for (std::optional<std::string> op : {std::optional<std::string>("XX"), std::optional<std::string>("IN"),
                                        std::optional<std::string>(""), std::optional<std::string>()}) {
    SCOPED_TRACE(op.value_or("<null>"));
    try {
      Move(op, "PIZZA1", "1");
      // Reached only if Move did not throw.
      ADD_FAILURE() << "no error";
    } catch (const db::DbError& e) {
      EXPECT_NE(std::string(e.what()).find("Operacao de estoque desconhecida"), std::string::npos) << e.what();
    }
    // The error must leave stock and ledger as reset, with no partial movement.
    EXPECT_EQ(Stock(), kUntouched);
    EXPECT_TRUE(Ledger().empty());
  }
}

}  // namespace
}  // namespace ordalo::db_schema
