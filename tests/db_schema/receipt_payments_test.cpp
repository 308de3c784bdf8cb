// Payment lines on the receipt at closing: the copy of the order's payment
// lines with the sums the closing stores, and the change copied back to the
// order. A closing that fails half-way is run again from the start, so both
// procedures must leave the same result when run twice.

#include <gtest/gtest.h>

#include <vector>

#include "db_schema/schema_db.hpp"

namespace ordalo::db_schema {
namespace {

using Row = std::vector<std::string>;

// The three values SP_COPIA_VENDA_NUMERARIO returns, as text with nulls as kNull; the defaulted ==
// compares all three, so a case fails on any one.
struct Sums {
  std::string presented, addition, discount;
  bool operator==(const Sums&) const = default;
};

class ReceiptPayments : public SchemaDb {
 protected:
  void SetUp() override {
    SchemaDb::SetUp();
    // In the cases below, types with SINAL 'C' ('01', '02') count in presented, 'D' ('03') in
    // none, 'B' ('04', '07') in discount and 'A' ('05') in addition, and a code with no row here
    // such as '99' counts as presented.
    Run("INSERT INTO TIPOPAGAMENTO (CODIGO, TIPOPAGAMENTO_ID, DESCRICAO, SINAL, TIPO_PAGAMENTO_COD_TROCO) "
        "VALUES ('01', 1, 'DINHEIRO', 'C', '01')");
    Run("INSERT INTO TIPOPAGAMENTO (CODIGO, TIPOPAGAMENTO_ID, DESCRICAO, SINAL) VALUES ('02', 2, 'CARTAO', 'C')");
    Run("INSERT INTO TIPOPAGAMENTO (CODIGO, TIPOPAGAMENTO_ID, DESCRICAO, SINAL) VALUES ('03', 3, 'FIADO', 'D')");
    Run("INSERT INTO TIPOPAGAMENTO (CODIGO, TIPOPAGAMENTO_ID, DESCRICAO, SINAL) VALUES ('04', 4, 'DESCONTO', 'B')");
    Run("INSERT INTO TIPOPAGAMENTO (CODIGO, TIPOPAGAMENTO_ID, DESCRICAO, SINAL) VALUES ('05', 5, 'ACRESCIMO', 'A')");
    Run("INSERT INTO TIPOPAGAMENTO (CODIGO, TIPOPAGAMENTO_ID, DESCRICAO, SINAL) VALUES ('07', 7, 'VALE TROCA', 'B')");
    // The cases expect type '07', named by this parameter, to count as discount when booked with
    // TIPO_LANCAMENTO 5 and TIPO_DESCONTO 1, where '04' with the same values counts nothing.
    Run("INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_MEMO) VALUES ('VENDA_TROCA_NUMERARIO', 'M', '07')");
  }

  // An order and its receipt header, as closing makes them.
  std::pair<int, int> OrderWithReceipt() {
    int order = NewOrder();
    // The receipt header records the order number, and the order is then pointed back at it
    // through CUPOM_CABECALHO_COD, so both links are in place before any copy.
    int receipt = static_cast<int>(Int("INSERT INTO CABECALHO_DO_CUPOM (NUMERO_DO_CUPOM) VALUES (" + Str(order) +
                                       ") RETURNING CUPOM_CABECALHO_COD"));
    Run("UPDATE CABECALHO_VENDA SET CUPOM_CABECALHO_COD = " + Str(receipt) + " WHERE NUMERO_CUPOM = " + Str(order));
    return {order, receipt};
  }

  // values: TIPO_RECEBIMENTO_COD, VALOR_RECEBIDO, TIPO, TIPO_LANCAMENTO, TIPO_DESCONTO, NUMERARIO_VARIAVEL
  int AddPayment(int order, const std::string& values, const char* nsu = "NULL", int instalments = 0) {
    // values, nsu and instalments are pasted as raw SQL, so text needs its own quotes and the nsu
    // default "NULL" gives an SQL null.
    return static_cast<int>(
        Int("INSERT INTO VENDA_NUMERARIO (VENDA_CABECALHO_COD, TIPO_RECEBIMENTO_COD, VALOR_RECEBIDO, TIPO, "
            "TIPO_LANCAMENTO, TIPO_DESCONTO, NUMERARIO_VARIAVEL, NSU_POS, PARCELAS) VALUES (" +
            Str(order) + ", " + values + ", " + nsu + ", " + Str(instalments) + ") RETURNING VENDA_NUMERARIO_COD"));
  }

  Sums CopyPayments(int order, int receipt) {
    db::Transaction tx(conn_);
    auto q = tx.Prepare("EXECUTE PROCEDURE SP_COPIA_VENDA_NUMERARIO(:VENDA_CABECALHO_COD, :CUPOM_CABECALHO_COD)");
    q.SetInt("VENDA_CABECALHO_COD", order).SetInt("CUPOM_CABECALHO_COD", receipt);
    q.Execute();
    // The procedure's outputs are read after Execute and before Commit, with null sums turned into
    // kNull.
    Sums s{q.Field("VALOR_APRESENTADO").AsString(kNull), q.Field("VALOR_ACRESCIMO").AsString(kNull),
           q.Field("VALOR_DESCONTO").AsString(kNull)};
    tx.Commit();
    return s;
  }

  void AddReceiptChange(int receipt, const char* amount) {
    // A change line ('T') in type '01' on the receipt only; amount is raw SQL. The tests expect
    // the receipt to keep only the newest change line after such an insert.
    Run("INSERT INTO CUPOM_NUMERARIO (CUPOM_CABECALHO_COD, TIPO_RECEBIMENTO_COD, VALOR_RECEBIDO, TIPO) VALUES (" +
        Str(receipt) + ", '01', " + amount + ", 'T')");
  }

  void CopyChangeBack(int order, int receipt) {
    db::Transaction tx(conn_);
    // Copies the receipt's change line back to the order as a negative amount with
    // NUMERARIO_VARIAVEL 1; 3.5 on the receipt becomes -3.5000 on the order.
    auto q = tx.Prepare("EXECUTE PROCEDURE STP_COPIAR_TROCO_CUPOM(:ATENDIMENTO_ID, :CUPOM_ID)");
    q.SetInt("ATENDIMENTO_ID", order).SetInt("CUPOM_ID", receipt);
    q.Execute();
    tx.Commit();
  }

  std::vector<Row> ReceiptLines(int receipt) {
    // Ordered by TIPO then VENDA_NUMERARIO_COD, so copied 'R' lines come first in the order of
    // their source lines and the change line, whose VENDA_NUMERARIO_COD is null, comes last.
    return Rows(
        "SELECT VENDA_NUMERARIO_COD, TIPO_RECEBIMENTO_COD, VALOR_RECEBIDO, TIPO, PARCELAS, TIPO_LANCAMENTO, NSU_POS "
        "FROM CUPOM_NUMERARIO WHERE CUPOM_CABECALHO_COD = " + Str(receipt) + " ORDER BY TIPO, VENDA_NUMERARIO_COD");
  }
  // The order's change lines: payment type, amount, booked by the server, instalments.
  std::vector<Row> OrderChangeLines(int order) {
    return Rows("SELECT TIPO_RECEBIMENTO_COD, VALOR_RECEBIDO, NUMERARIO_VARIAVEL, PARCELAS FROM VENDA_NUMERARIO "
                "WHERE VENDA_CABECALHO_COD = " + Str(order) + " AND TIPO = 'T'");
  }
};

TEST_F(ReceiptPayments, EachLineIsCopiedAndCountedByItsKind) {
  struct Case {
    const char* what;
    const char* values;  // as AddPayment takes them
    Sums sums;
    // Only a line already of TIPO 'T' is expected to stay off the receipt.
    bool copied = true;
  } cases[] = {
      {"cash handed over", "'01', 50, 'R', 0, 0, 0", {"50.0000", "0.0000", "0.0000"}},
      {"card", "'02', 30, 'R', 1, 0, 0", {"30.0000", "0.0000", "0.0000"}},
      {"a type not registered counts as money", "'99', 8, 'R', 0, 0, 0", {"8.0000", "0.0000", "0.0000"}},
      {"on credit", "'03', 20, 'R', 0, 0, 0", {"0.0000", "0.0000", "0.0000"}},
      {"booked by the server", "'01', 2.25, 'R', 0, 0, 1", {"0.0000", "0.0000", "0.0000"}},
      {"service charge booked at closing", "'01', 7, 'R', 4, 0, 0", {"0.0000", "0.0000", "0.0000"}},
      {"addition", "'05', 1.5, 'R', 0, 0, 0", {"0.0000", "1.5000", "0.0000"}},
      {"service charged as an addition", "'05', 3, 'R', 4, 0, 1", {"0.0000", "0.0000", "0.0000"}},
      {"deduction", "'04', 5, 'R', 0, 0, 0", {"0.0000", "0.0000", "5.0000"}},
      {"deduction without a discount kind", "'04', 5, 'R', 0, NULL, 0", {"0.0000", "0.0000", "5.0000"}},
      {"deduction of kind 1 booked as 6", "'04', 3, 'R', 6, 1, 0", {"0.0000", "0.0000", "3.0000"}},
      {"deduction of kind 1 booked as 5", "'04', 2, 'R', 5, 1, 0", {"0.0000", "0.0000", "0.0000"}},
      {"exchange credit of kind 1 booked as 5", "'07', 4, 'R', 5, 1, 0", {"0.0000", "0.0000", "4.0000"}},
      {"deduction of kind 2", "'04', 6, 'R', 0, 2, 0", {"0.0000", "0.0000", "0.0000"}},
      {"change already copied back", "'01', -6, 'T', 0, 0, 1", {"0.0000", "0.0000", "0.0000"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh order and receipt per case, so each sum holds exactly one line.
    auto [order, receipt] = OrderWithReceipt();
    // Every line gets NSU 'NSU9' and 3 instalments so the row comparison also checks that those
    // columns are copied.
    int line = AddPayment(order, c.values, "'NSU9'", 3);
    // A line can be copied yet count in no sum: "on credit" and "booked by the server" are copied
    // with all three sums at zero.
    EXPECT_EQ(CopyPayments(order, receipt), c.sums);
    auto lines = ReceiptLines(receipt);
    if (c.copied) {
      ASSERT_EQ(lines.size(), 1u);
      auto source = Rows("SELECT VENDA_NUMERARIO_COD, TIPO_RECEBIMENTO_COD, VALOR_RECEBIDO, TIPO, PARCELAS, "
                         "TIPO_LANCAMENTO, NSU_POS FROM VENDA_NUMERARIO WHERE VENDA_NUMERARIO_COD = " + Str(line));
      // Same column list on both sides, so the copy must keep the order line's key, amount, TIPO,
      // PARCELAS, TIPO_LANCAMENTO and NSU unchanged.
      EXPECT_EQ(lines[0], source[0]);
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST_F(ReceiptPayments, ClosingRunTwiceLeavesTheSameLinesSumsAndOneChangeLine) {
  auto [order, receipt] = OrderWithReceipt();
  // Expected sums: presented 50 + 30 = 80 from cash and card, addition 1.5, discount 5; the 7
  // booked as 4 with NUMERARIO_VARIAVEL 1 counts nowhere, as in the single-line cases.
  AddPayment(order, "'01', 50, 'R', 0, 0, 0");
  AddPayment(order, "'02', 30, 'R', 1, 0, 0", "'NSU1'", 2);
  AddPayment(order, "'05', 1.5, 'R', 0, 0, 0");
  AddPayment(order, "'04', 5, 'R', 0, 0, 0");
  AddPayment(order, "'01', 7, 'R', 4, 0, 1");

  struct Outcome {
    Sums sums;
    std::vector<Row> receipt_lines, order_lines;
  };
  auto close = [&, order = order, receipt = receipt] {
    Outcome out;
    out.sums = CopyPayments(order, receipt);
    // Adds a change line on each run; the second run only matches the first if the receipt and the
    // order still end with one each.
    AddReceiptChange(receipt, "3.5");
    CopyChangeBack(order, receipt);
    out.receipt_lines = ReceiptLines(receipt);
    out.order_lines = Rows("SELECT TIPO_RECEBIMENTO_COD, VALOR_RECEBIDO, TIPO, NUMERARIO_VARIAVEL FROM "
                           "VENDA_NUMERARIO WHERE VENDA_CABECALHO_COD = " + Str(order) + " ORDER BY TIPO, VALOR_RECEBIDO");
    return out;
  };

  Outcome first = close();
  EXPECT_EQ(first.sums, (Sums{"80.0000", "1.5000", "5.0000"}));
  // Five copied 'R' lines plus the one change line.
  ASSERT_EQ(first.receipt_lines.size(), 6u);
  // The change line links to no order line and has no instalments, booking or NSU.
  EXPECT_EQ(first.receipt_lines.back(), (Row{kNull, "01", "3.5000", "T", kNull, kNull, kNull}));
  // The 3.5 change comes back as -3.5000 in type '01', NUMERARIO_VARIAVEL 1, no instalments.
  EXPECT_EQ(OrderChangeLines(order), (std::vector<Row>{{"01", "-3.5000", "1", "0"}}));

  Outcome second = close();
  EXPECT_EQ(second.sums, first.sums);
  // Equal lines after the second run mean earlier copies were replaced, not added to, and the
  // order lines show no second change line.
  EXPECT_EQ(second.receipt_lines, first.receipt_lines);
  EXPECT_EQ(second.order_lines, first.order_lines);
}

TEST_F(ReceiptPayments, CopyReplacesEarlierCopiesAndKeepsTheChangeLine) {
  auto [order, receipt] = OrderWithReceipt();
  int cash = AddPayment(order, "'01', 50, 'R', 0, 0, 0");
  int card = AddPayment(order, "'02', 30, 'R', 1, 0, 0");
  // Sums ignored here; what matters is that both lines are now on the receipt.
  CopyPayments(order, receipt);
  AddReceiptChange(receipt, "2");

  // The card payment was removed and the cash amount corrected before closing again.
  Run("DELETE FROM VENDA_NUMERARIO WHERE VENDA_NUMERARIO_COD = " + Str(card));
  // Changed after the first copy, so a second copy that only appended would keep a stale card line
  // and a 50 cash line.
  Run("UPDATE VENDA_NUMERARIO SET VALOR_RECEBIDO = 45 WHERE VENDA_NUMERARIO_COD = " + Str(cash));
  // Only the corrected cash counts now, giving 45 presented.
  EXPECT_EQ(CopyPayments(order, receipt), (Sums{"45.0000", "0.0000", "0.0000"}));
  // The two earlier copies are replaced by the one cash line, while the change line added after
  // the first copy stays.
  EXPECT_EQ(ReceiptLines(receipt), (std::vector<Row>{{Str(cash), "01", "45.0000", "R", "0", "0", kNull},
                                                     {kNull, "01", "2.0000", "T", kNull, kNull, kNull}}));
}

TEST_F(ReceiptPayments, ChangeCopiedBackLeavesOneChangeLineOnTheOrder) {
  auto [order, receipt] = OrderWithReceipt();
  AddPayment(order, "'01', 100, 'R', 0, 0, 0");
  auto received = [&, order = order] {
    return Rows("SELECT VALOR_RECEBIDO FROM VENDA_NUMERARIO WHERE VENDA_CABECALHO_COD = " + Str(order) +
                " AND TIPO = 'R'");
  };

  AddReceiptChange(receipt, "10");
  CopyChangeBack(order, receipt);
  // Copying twice must still leave one change line on the order, not two.
  CopyChangeBack(order, receipt);
  EXPECT_EQ(OrderChangeLines(order), (std::vector<Row>{{"01", "-10.0000", "1", "0"}}));

  // Closing again with a different change: the receipt keeps only the new
  // change line, and so does the order.
  AddReceiptChange(receipt, "4");
  // The earlier 10 change line is gone, so inserting a change line leaves one per receipt.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM CUPOM_NUMERARIO WHERE TIPO = 'T' AND CUPOM_CABECALHO_COD = " + Str(receipt)), 1);
  CopyChangeBack(order, receipt);
  // The order's change line follows the receipt: -10 is replaced by -4.
  EXPECT_EQ(OrderChangeLines(order), (std::vector<Row>{{"01", "-4.0000", "1", "0"}}));

  // No change given: no change line on the order either.
  AddReceiptChange(receipt, "0");
  // A zero change leaves the order with no change line, rather than one of zero.
  CopyChangeBack(order, receipt);
  EXPECT_TRUE(OrderChangeLines(order).empty());
  // The received cash line of 100 is untouched by all the change copies.
  EXPECT_EQ(received(), (std::vector<Row>{{"100.0000"}}));
}

}  // namespace
}  // namespace ordalo::db_schema
