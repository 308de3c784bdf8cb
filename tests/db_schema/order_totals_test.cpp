// The order header's totals, which the server reads and never writes: kept
// by the database from the active lines as the fiscal receipt shows them.

#include <gtest/gtest.h>

#include <vector>

#include "db_schema/schema_db.hpp"

namespace ordalo::db_schema {
namespace {

using Row = std::vector<std::string>;

// Fixture helpers that set the discount parameter, add lines to an order and read that order's
// header totals back, all through plain SQL on the schema database.
class OrderTotals : public SchemaDb {
 protected:
  // The old row is deleted first so at most one TIPO_DESCONTO_ITENS row exists; a null mode leaves
  // none. The mode is pasted in as given, so " a " reaches the database with its spaces and lower
  // case.
  void SetDiscountMode(const char* mode) {
    Run("DELETE FROM PARAMETRO WHERE DESCRICAO = 'TIPO_DESCONTO_ITENS'");
    if (mode)
      Run(std::string("INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_STRING) VALUES "
                      "('TIPO_DESCONTO_ITENS', 'S', '") + mode + "')");
  }
  // NUMERO_CUPOM is always prepended, so every line belongs to the given order; columns and values
  // are joined straight into the SQL, so values must already be SQL literals.
  void AddLine(int order, const std::string& columns, const std::string& values) {
    Run("INSERT INTO VENDA (NUMERO_CUPOM, " + columns + ") VALUES (" + Str(order) + ", " + values + ")");
  }
  // Takes the first row, which assumes the order exists. Index order: 0 items, 1 discount, 2 cost,
  // 3 to 6 the tax estimates (4 is federal), 7 to 10 the tax flags (8 is federal), 11 FONTE, 12
  // CHAVE.
  Row AllTotals(int order) {
    return Rows("SELECT VALOR_ITENS, VALOR_DESCONTO_ITENS, PRECO_CUSTO_TOTAL, VALOR_IBPT_TOTAL, VALOR_FEDERAL_TOTAL, "
                "VALOR_ESTADUAL_TOTAL, VALOR_MUNICIPAL_TOTAL, ITEM_IBPT, ITEM_FEDERAL, ITEM_ESTADUAL, ITEM_MUNICIPAL, "
                "FONTE, CHAVE FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = " + Str(order))[0];
  }
};

TEST_F(OrderTotals, AddUpTheActiveLinesByTheReceiptRules) {
  struct Line {
    const char* columns;
    const char* values;
  };
  struct Case {
    const char* what;
    const char* discount_mode;  // parameter TIPO_DESCONTO_ITENS; null: no row
    std::vector<Line> lines;
    // VALOR_ITENS, VALOR_DESCONTO_ITENS, PRECO_CUSTO_TOTAL, the four tax
    // estimates, the four tax flags, FONTE, CHAVE.
    Row totals;
  } cases[] = {
      {"cancelled lines count in nothing",
       nullptr,
       {{"NUMERO_ITEM, CUPOM_VALOR_TOTAL, DESCONTO_VALOR, PRECO_CUSTO_TOTAL, VALOR_IBPT, VALOR_FEDERAL, "
         "VALOR_ESTADUAL, VALOR_MUNICIPAL, ITEM_IBPT, ITEM_FEDERAL, FONTE, CHAVE",
         "1, 30.5, 0, 10.25, 4.1, 2, 1.5, 0.6, 1, 1, 'IBPT', 'A1B2'"},
        {"NUMERO_ITEM, CUPOM_VALOR_TOTAL, DESCONTO_VALOR, PRECO_CUSTO_TOTAL, VALOR_FEDERAL, VALOR_ESTADUAL, "
         "ITEM_ESTADUAL",
         "2, 19.5, 1.5, 4, 1, 0.25, 1"},
        {"NUMERO_ITEM, STATUS, CUPOM_VALOR_TOTAL, DESCONTO_VALOR, PRECO_CUSTO_TOTAL, VALOR_IBPT, VALOR_MUNICIPAL, "
         "ITEM_MUNICIPAL, FONTE, CHAVE",
         "3, 'C', 100, 10, 50, 9, 3, 1, 'ZZZ', 'ZZZ'"}},
       {"50.0000", "1.5000", "14.2500", "4.1000", "3.0000", "1.7500", "0.6000", "1", "1", "1", "0", "IBPT", "A1B2"}},
      {"a folded complement counts in cost and taxes but not in money, and the main line's complement "
       "aggregates are not added again",
       nullptr,
       {{"NUMERO_ITEM, CUPOM_VALOR_TOTAL, DESCONTO_VALOR, PRECO_CUSTO_TOTAL, VALOR_IBPT, VALOR_IBPT_COMPLEMENTOS, "
         "VALOR_FEDERAL_COMPLEMENTOS, ITEM_IBPT_COMPLEMENTOS, ITEM_FEDERAL_COMPLEMENTOS",
         "1, 25, 0, 8, 2, 0.5, 0.3, 1, 1"},
        {"NUMERO_ITEM, COMPLEMENTO_COD, TIPO_ITEM, CUPOM_IMPRIMIR, CUPOM_VALOR_TOTAL, DESCONTO_VALOR, "
         "PRECO_CUSTO_TOTAL, VALOR_IBPT, VALOR_FEDERAL, ITEM_IBPT, ITEM_FEDERAL",
         "2, 1, 2, 0, 5, 1, 2, 0.5, 0.3, 1, 1"}},
       {"25.0000", "0.0000", "10.0000", "2.5000", "0.3000", "0.0000", "0.0000", "1", "1", "0", "0", kNull, kNull}},
      {"mode B: the receipt discount of a line replaces its own discount",
       "B",
       {{"NUMERO_ITEM, CUPOM_VALOR_TOTAL, DESCONTO_VALOR, CUPOM_DESCONTO_VALOR", "1, 40, 2, 3"},
        {"NUMERO_ITEM, CUPOM_VALOR_TOTAL, DESCONTO_VALOR, CUPOM_DESCONTO_VALOR", "2, 10, 1, NULL"}},
       {"50.0000", "4.0000", "0.0000", "0.0000", "0.0000", "0.0000", "0.0000", "0", "0", "0", "0", kNull, kNull}},
      {"mode A: receipt prices are net, so the items total adds the discounts back",
       " a ",
       {{"NUMERO_ITEM, CUPOM_VALOR_TOTAL, DESCONTO_VALOR", "1, 18, 2"},
        {"NUMERO_ITEM, CUPOM_VALOR_TOTAL, DESCONTO_VALOR", "2, 10, 0"},
        {"NUMERO_ITEM, COMPLEMENTO_COD, CUPOM_IMPRIMIR, CUPOM_VALOR_TOTAL, DESCONTO_VALOR", "3, 1, 0, 4, 1"}},
       {"30.0000", "2.0000", "0.0000", "0.0000", "0.0000", "0.0000", "0.0000", "0", "0", "0", "0", kNull, kNull}},
  };
  // The parameter is global to the database, so each case sets it before adding its lines; each
  // case gets a fresh order, so no earlier case's lines are counted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetDiscountMode(c.discount_mode);
    int order = NewOrder();
    for (const auto& l : c.lines) AddLine(order, l.columns, l.values);
    EXPECT_EQ(AllTotals(order), c.totals);
  }
}

TEST_F(OrderTotals, FollowInsertsUpdatesCancellationsMovesAndDeletes) {
  int order = NewOrder();
  int other = NewOrder();
  struct Step {
    const char* sql;  // :O is the order, :P the other order
    // VALOR_ITENS, VALOR_DESCONTO_ITENS, PRECO_CUSTO_TOTAL, VALOR_FEDERAL_TOTAL, ITEM_FEDERAL, FONTE of the order
    Row totals;
  } steps[] = {
      {"INSERT INTO VENDA (CODIGO, NUMERO_CUPOM, NUMERO_ITEM, CUPOM_VALOR_TOTAL, DESCONTO_VALOR, PRECO_CUSTO_TOTAL) "
       "VALUES (501, :O, 1, 10, 1, 3)",
       {"10.0000", "1.0000", "3.0000", "0.0000", "0", kNull}},
      {"INSERT INTO VENDA (CODIGO, NUMERO_CUPOM, NUMERO_ITEM, CUPOM_VALOR_TOTAL, PRECO_CUSTO_TOTAL, VALOR_FEDERAL, "
       "ITEM_FEDERAL, FONTE) VALUES (502, :O, 2, 20, 5, 1.2, 1, 'IBPT')",
       {"30.0000", "1.0000", "8.0000", "1.2000", "1", "IBPT"}},
      {"UPDATE VENDA SET CUPOM_VALOR_TOTAL = 12.34 WHERE CODIGO = 501",
       {"32.3400", "1.0000", "8.0000", "1.2000", "1", "IBPT"}},
      {"UPDATE VENDA SET CUPOM_DESCONTO_VALOR = 2.5 WHERE CODIGO = 502",
       {"32.3400", "3.5000", "8.0000", "1.2000", "1", "IBPT"}},
      {"UPDATE VENDA SET VALOR_FEDERAL = 0.8, FONTE = 'IBPT 24.1' WHERE CODIGO = 502",
       {"32.3400", "3.5000", "8.0000", "0.8000", "1", "IBPT 24.1"}},
      {"UPDATE VENDA SET CUPOM_IMPRIMIR = 0 WHERE CODIGO = 502",
       {"12.3400", "1.0000", "8.0000", "0.8000", "1", "IBPT 24.1"}},
      {"UPDATE VENDA SET STATUS = 'C' WHERE CODIGO = 502", {"12.3400", "1.0000", "3.0000", "0.0000", "0", kNull}},
      {"UPDATE VENDA SET STATUS = 'A', CUPOM_IMPRIMIR = 1 WHERE CODIGO = 502",
       {"32.3400", "3.5000", "8.0000", "0.8000", "1", "IBPT 24.1"}},
      {"UPDATE VENDA SET NUMERO_CUPOM = :P WHERE CODIGO = 502", {"12.3400", "1.0000", "3.0000", "0.0000", "0", kNull}},
      {"DELETE FROM VENDA WHERE CODIGO = 501", {"0.0000", "0.0000", "0.0000", "0.0000", "0", kNull}},
  };
  // Only names that the statement uses are bound: setting a name the statement lacks throws
  // DbError.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.sql);
    {
      db::Transaction tx(conn_);
      auto q = tx.Prepare(s.sql);
      if (q.HasParam("O")) q.SetInt("O", order);
      if (q.HasParam("P")) q.SetInt("P", other);
      q.Execute();
      tx.Commit();
    }
    auto t = AllTotals(order);
    // Picks items, discount, cost, federal estimate, federal flag and FONTE, in the order of the
    // Step comment.
    EXPECT_EQ((Row{t[0], t[1], t[2], t[4], t[8], t[11]}), s.totals);
  }
  // The line moved away took its amounts to the other order.
  auto t = AllTotals(other);
  EXPECT_EQ((Row{t[0], t[1], t[2], t[4], t[8], t[11]}),
            (Row{"20.0000", "2.5000", "5.0000", "0.8000", "1", "IBPT 24.1"}));
}

}  // namespace
}  // namespace ordalo::db_schema
