// Closing a sale (operation 21): change, the service charge, the retries of
// the closing, requests on an order already closed, refusals that book
// nothing, and two closings of one order at once.

#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "food/cabecalho_venda_dao.hpp"
#include "settlement/settlement_fixture.hpp"

namespace ordalo {
namespace {

using testing::Exec;
using json = nlohmann::ordered_json;

// Tests closing a sale through FinalizarVenda and FinalizarCupomVenda on a SettlementTest
// database. Body builds the request with three people, table 12 and sat 0, and Close sends it
// through a given service or a fresh one. Query helpers read back status and position, the
// receipt, the change line, stock moves and payment rows. OrderOf4230 makes an order whose items
// total 42.30, as the first test asserts. Several tests first count the statements of a reference
// run on a counting connection, then use FailStatements on a second run to fail a chosen statement
// and check the order's state afterwards.
class ClosingTest : public testing::SettlementTest {
 protected:
  // extra is a list of JSON members without braces; it is wrapped, parsed and each key overwrites
  // the default, so "sat":"1" replaces "0". A null pagamento leaves the key out.
  std::string Body(int order, const json& pagamento, const std::string& extra = "") {
    json j = {{"numeroCupom", Str(order)}, {"pessoas", "3"}, {"mesa", "12"}, {"sat", "0"}};
    if (!pagamento.is_null()) j["pagamento"] = pagamento;
    if (!extra.empty()) {
      const json more = json::parse("{" + extra + "}");
      for (auto& [k, v] : more.items()) j[k] = v;
    }
    return j.dump();
  }
  static json Cash(const std::string& price) { return json::array({{{"idPay", "1"}, {"price", price}}}); }
  // With no service given, one is created and owned for this call only. A null result becomes a
  // null json, which never equals {"MSG":""}.
  json Close(int order, const json& pagamento, TServiceTavolix* s = nullptr, const std::string& extra = "") {
    auto owned = s ? nullptr : Service();
    auto r = (s ? *s : *owned).FinalizarVenda(Body(order, pagamento, extra));
    if (!r) return json();
    return Details(r);
  }
  std::string Status(int order) {
    // STATUS and POSICAO_VENDA are concatenated, so "F3" is status F at position 3 and "A0" is
    // status A at position 0.
    return Scalar("SELECT STATUS || POSICAO_VENDA FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = " + Str(order));
  }
  std::string Receipt(int order) {
    return Scalar("SELECT CUPOM_CABECALHO_COD FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = " + Str(order));
  }
  // The receipt's change line: "type amount", empty when none.
  std::string Change(int order) {
    return Scalar("SELECT TRIM(TIPO_RECEBIMENTO_COD) || ' ' || CAST(VALOR_RECEBIDO AS NUMERIC(18,2)) FROM "
                  "CUPOM_NUMERARIO WHERE TIPO = 'T' AND CUPOM_CABECALHO_COD = " + Receipt(order));
  }
  int SaleMoves(int order) {
    // Only moves with operation 'SV' count, reached through the order's VENDA lines.
    return Count("SELECT COUNT(*) FROM ESTOQUE_MOVIMENTO M JOIN VENDA V ON V.CODIGO = M.CUPOM_DETALHE_COD WHERE "
                 "M.OPERACAO = 'SV' AND V.NUMERO_CUPOM = " + Str(order));
  }
  int Payments(int order) {
    return Count("SELECT COUNT(*) FROM VENDA_NUMERARIO WHERE TIPO = 'R' AND VENDA_CABECALHO_COD = " + Str(order));
  }
  // Books a type '01' payment straight into VENDA_NUMERARIO, so FinalizarCupomVenda can be called
  // on an order that is already paid.
  void PayCash(int order, const std::string& valor) {
    Exec(*conn_, "INSERT INTO VENDA_NUMERARIO (VENDA_CABECALHO_COD, TIPO_RECEBIMENTO_COD, VALOR_RECEBIDO) VALUES (" +
                     Str(order) + ", '01', " + valor + ")");
  }
};

TEST_F(ClosingTest, ChangeGoesInTheFirstPaymentsChangeTypeElseInCash) {
  struct Case {
    const char* idPay;
    const char* price;
    const char* change;
  };
  // Paying 50 against 42.30 leaves 50 − 42.30 = 7.70 change. The prices "50" and "50,00" are also
  // accepted.
  const Case cases[] = {
      {"1", "42.30", ""},          // exact: no change line
      {"1", "50.00", "01 7.70"},   // cash gives change in cash
      {"2", "50", "05 7.70"},      // the card names the voucher
      {"5", "50,00", "01 7.70"},   // the voucher names none: the "DINHEIRO" type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.idPay) + " " + c.price);
    const int order = OrderOf4230();
    EXPECT_EQ(Scalar("SELECT CAST(VALOR_ITENS AS NUMERIC(18,2)) FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = " +
                     Str(order)),
              "42.30");
    EXPECT_EQ(Close(order, json::array({{{"idPay", c.idPay}, {"price", c.price}}})), json::parse(R"({"MSG":""})"));
    EXPECT_EQ(Status(order), "F3");
    EXPECT_EQ(Change(order), c.change);
    // The receipt carries the payment; the order nets the change back.
    const std::string cupom = Receipt(order);
    // The receipt holds one 'R' line, while the order's lines sum to 50 − 7.70 = 42.30. The
    // header's opening 6 and employee 7 come from the fixture.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CUPOM_NUMERARIO WHERE TIPO = 'R' AND CUPOM_CABECALHO_COD = " + cupom), 1);
    EXPECT_EQ(Scalar("SELECT CAST(SUM(VALOR_RECEBIDO) AS NUMERIC(18,2)) FROM VENDA_NUMERARIO WHERE "
                     "VENDA_CABECALHO_COD = " + Str(order)),
              "42.30");
    EXPECT_EQ(Scalar("SELECT CAST(valor_da_venda AS NUMERIC(18,2)) || ' ' || codigo_da_abertura || ' ' || "
                     "codigo_do_funcionario FROM cabecalho_do_cupom WHERE cupom_cabecalho_cod = " + cupom),
              "42.30 6 7");
    EXPECT_EQ(SaleMoves(order), 2);
    // Released, people stored.
    EXPECT_EQ(Scalar("SELECT VENDA_USO || ' ' || QTDE_PESSOAS FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = " + Str(order)),
              "0 3");
  }
}

// With a 10% table service charge, 42.30 × 10% = 4.23 is booked as a type 09 line, so cash 50
// leaves 50 − 42.30 − 4.23 = 3.47 change.
TEST_F(ClosingTest, TheServiceChargeIsBookedAsAPaymentLineOrAsAnItem) {
  WriteConfig(
      "[ATENDIMENTO]\nCAIXA_COD=1\nTIPO_RECEBIMENTO_COD_SERVICO=09\nPERCENTUAL_SERVICO_MESA=10\n"
      "[VENDAS]\nLOCAL_ESTOQUE_PADRAO=1\n");
  // As a payment line of kind 4: 3.49 + 0.74 over 42.30.
  int order = OrderOf4230();
  ASSERT_EQ(Close(order, Cash("50")), json::parse(R"({"MSG":""})"));
  EXPECT_EQ(Scalar("SELECT TRIM(TIPO_RECEBIMENTO_COD) || ' ' || CAST(VALOR_RECEBIDO AS NUMERIC(18,2)) || ' ' || "
                   "NUMERARIO_VARIAVEL FROM VENDA_NUMERARIO WHERE TIPO_LANCAMENTO = 4 AND VENDA_CABECALHO_COD = " +
                   Str(order)),
            "09 4.23 1");
  EXPECT_EQ(Change(order), "01 3.47");

  // As an item of kind 5 at that price, and then no payment line.
  Exec(*conn_, "UPDATE PRODUTO SET NAO_COBRAR_SERVICO = 'S' WHERE CODIGO_DE_BARRA = 'SERV'");
  Exec(*conn_, "INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_MEMO) VALUES ('PRODUTO_TAXA_SERVICO', 'M', 'SERV')");
  order = OrderOf4230();
  ASSERT_EQ(Close(order, Cash("60")), json::parse(R"({"MSG":""})"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) || ' ' || MAX(CAST(VALOR_UNITARIO AS NUMERIC(18,2))) || ' ' || MAX(PRECO_MANUAL) "
                   "FROM VENDA WHERE TIPO_ITEM = 5 AND NUMERO_CUPOM = " + Str(order)),
            "1 4.23 1");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM VENDA_NUMERARIO WHERE TIPO_LANCAMENTO = 4 AND VENDA_CABECALHO_COD = " +
                  Str(order)),
            0);
  // The service is among the items now: it is not due a second time.
  EXPECT_EQ(Change(order), "01 13.47");
}

// FiTentativas is set to 1 and read back as 5, so it ends as the number of attempts made. All 1000
// statements from the first fail, so every attempt fails, and the 1 ms pause keeps the five
// attempts quick. The order stays at A0.
TEST_F(ClosingTest, FiveAttemptsThenTheMessageWithTheErrorsOwnText) {
  const int order = OrderOf4230();
  PayCash(order, "50");
  auto c = Open(db_);
  auto s = Service(c.get());
  s->FiPausaTentativaMs = 1;
  s->FiTentativas = 1;
  c->FailStatements(1, 1000, "falha simulada");
  EXPECT_FALSE(s->FinalizarCupomVenda(order, false, ""));
  EXPECT_EQ(s->FiTentativas, 5);
  EXPECT_EQ(s->FErroSAT, "Erro ao executar a finalização da venda. Mensagem original:falha simulada");
  EXPECT_EQ(Status(order), "A0");
}

// The first block only counts the statements of a successful closing, and its order's VENDA_USO is
// then set back to 0.
TEST_F(ClosingTest, ARetryAfterTheOrderWasFinishedRepeatsNothing) {
  // Count the statements of a whole closing; the last one copies the change
  // back to the order.
  int total = 0;
  {
    const int order = OrderOf4230();
    PayCash(order, "50");
    auto c = Open(db_);
    auto s = Service(c.get());
    c->FailStatements(INT_MAX, 1, "");
    s->FiTentativas = 1;
    ASSERT_TRUE(s->FinalizarCupomVenda(order, false, ""));
    total = c->StatementsSeen();
    Exec(*conn_, "UPDATE CABECALHO_VENDA SET VENDA_USO = 0 WHERE NUMERO_CUPOM = " + Str(order));
  }
  // The same closing whose last statement fails once: the order is already
  // finished, so the retry moves no stock and books no change again.
  const int order = OrderOf4230();
  PayCash(order, "50");
  auto c = Open(db_);
  auto s = Service(c.get());
  s->FiPausaTentativaMs = 1;
  s->FiTentativas = 1;
  // The failure is placed on statement number total, the last one, for a single time. FiTentativas
  // reaching 2 shows one retry happened. Afterwards there are still two stock moves, one change
  // line, and two receipt lines (payment and change).
  c->FailStatements(total, 1, "falha simulada");
  EXPECT_TRUE(s->FinalizarCupomVenda(order, false, ""));
  EXPECT_EQ(s->FiTentativas, 2);
  EXPECT_EQ(Status(order), "F3");
  EXPECT_EQ(SaleMoves(order), 2);
  EXPECT_EQ(Change(order), "01 7.70");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM VENDA_NUMERARIO WHERE TIPO = 'T' AND VENDA_CABECALHO_COD = " + Str(order)), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CUPOM_NUMERARIO WHERE CUPOM_CABECALHO_COD = " + Receipt(order)), 2);
}

TEST_F(ClosingTest, AClosingThatFailsAtItsLastStepLeavesNoStockAndTheNextMovesItOnce) {
  // FailFinishingOrders makes the finishing step fail while FALHA_FECHAMENTO has rows. Deleting
  // them below lets the next closing go through.
  testing::FailFinishingOrders(*conn_);
  const int order = OrderOf4230();
  PayCash(order, "50");
  {
    auto s = Service();
    EXPECT_FALSE(s->FinalizarCupomVenda(order, false, ""));
    EXPECT_EQ(s->FErroSAT.rfind("Erro ao executar a venda. Mensagem original:", 0), 0u) << s->FErroSAT;
  }
  EXPECT_EQ(Status(order), "A0");
  EXPECT_EQ(SaleMoves(order), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM VENDA_NUMERARIO WHERE TIPO = 'T' AND VENDA_CABECALHO_COD = " + Str(order)), 0);

  Exec(*conn_, "DELETE FROM FALHA_FECHAMENTO");
  EXPECT_TRUE(Service()->FinalizarCupomVenda(order, false, ""));
  EXPECT_EQ(Status(order), "F3");
  EXPECT_EQ(SaleMoves(order), 2);
  EXPECT_EQ(Change(order), "01 7.70");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM VENDA_NUMERARIO WHERE TIPO = 'T' AND VENDA_CABECALHO_COD = " + Str(order)), 1);
}

// A repeated request and a different card payment both answer success and book nothing more. There
// is one payment, two moves and one fiscal header in the whole table.
TEST_F(ClosingTest, AClosedOrderBooksNothingMoreAndAnswersSuccess) {
  const int order = OrderOf4230();
  ASSERT_EQ(Close(order, Cash("50")), json::parse(R"({"MSG":""})"));
  // The same request again (a retry after a timeout), and a card payment.
  EXPECT_EQ(Close(order, Cash("50")), json::parse(R"({"MSG":""})"));
  EXPECT_EQ(Close(order, json::array({{{"idPay", "2"}, {"price", "5"}, {"nsu", "X"}}})), json::parse(R"({"MSG":""})"));
  EXPECT_EQ(Payments(order), 1);
  EXPECT_EQ(SaleMoves(order), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM cabecalho_do_cupom"), 1);
}

// The valid cash line is refused along with the unknown idPay 77. Paying 40 is below 42.30 and is
// refused, but that payment is kept, so 2.30 completes it exactly with no change. Closing every
// register opening makes CAIXA_COD 1 fail as unopened.
TEST_F(ClosingTest, RefusedClosingsBookNothingOrKeepWhatWasPaid) {
  const int order = OrderOf4230();
  // A payment type that does not exist: the whole request is refused.
  json pagamento = json::array({{{"idPay", "1"}, {"price", "20"}}, {{"idPay", "77"}, {"price", "30"}}});
  EXPECT_EQ(Close(order, pagamento)["MSG"], "Forma de pagamento não encontrada: { 77 }.");
  EXPECT_EQ(Payments(order), 0);
  // A fiscal receipt without a SAT model configured.
  EXPECT_EQ(Close(order, Cash("50"), nullptr, R"("sat":"1")")["MSG"],
            "Emissão fiscal (SAT) não configurada neste servidor.");
  EXPECT_EQ(Payments(order), 0);
  // Paid below what is due: refused, the payment stays, the next request pays the rest.
  EXPECT_EQ(Close(order, Cash("40"))["MSG"], "Erro ao executar a venda. Valor da venda incorreto.");
  EXPECT_EQ(Status(order), "A0");
  EXPECT_EQ(Payments(order), 1);
  EXPECT_EQ(Close(order, Cash("2.30")), json::parse(R"({"MSG":""})"));
  EXPECT_EQ(Status(order), "F3");
  EXPECT_EQ(Change(order), "");
  // No open cash register: nothing happens.
  const int other = OrderOf4230();
  Exec(*conn_, "UPDATE ABERTURA_DE_CAIXA SET DATA_DO_FECHAMENTO = CURRENT_TIMESTAMP");
  EXPECT_EQ(Close(other, Cash("50"))["MSG"], "Caixa sem abertura: { 1 }.");
  EXPECT_EQ(Payments(other), 0);
}

// Without pagamento FinalizarVenda returns null and the order stays at A1. It is still released,
// with its three people stored.
TEST_F(ClosingTest, WithoutPaymentsNothingClosesAndTheOrderIsReleased) {
  const int order = OrderOf4230();
  auto r = Service()->FinalizarVenda(Body(order, json()));
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(Status(order), "A1");
  EXPECT_EQ(Scalar("SELECT VENDA_USO || ' ' || QTDE_PESSOAS FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = " + Str(order)),
            "0 3");
}

// Tab 150 has an earlier closed use with coupon 999 and one open use. Only the open row gets this
// order and opening 6; the old row keeps 999 and a null opening, shown as 0.
TEST_F(ClosingTest, OnlyTheOpenUseOfTheTabIsClosed) {
  const int order = OrderOf4230();
  Exec(*conn_, "INSERT INTO COMANDA_DETALHE (COMANDA_NUMERO, DATA, DATA_FECHAMENTO, NUMERO_CUPOM) VALUES ('150', "
               "CURRENT_TIMESTAMP - 2, CURRENT_TIMESTAMP - 1, 999)");
  Exec(*conn_, "INSERT INTO COMANDA_DETALHE (COMANDA_NUMERO, DATA) VALUES ('150', CURRENT_TIMESTAMP)");
  ASSERT_EQ(Close(order, Cash("50"), nullptr, R"("comanda":"150")"), json::parse(R"({"MSG":""})"));
  EXPECT_EQ(Scalar("SELECT LIST(NUMERO_CUPOM || ':' || ABERTURA_CAIXA_COD, ' ') FROM (SELECT NUMERO_CUPOM, "
                   "COALESCE(ABERTURA_CAIXA_COD, 0) AS ABERTURA_CAIXA_COD FROM COMANDA_DETALHE ORDER BY "
                   "COMANDA_DETALHE_COD)"),
            "999:0 " + Str(order) + ":6");
}

// The probe counts only the tail of a closing: release, people count and kitchen flag. The second
// block counts a whole closing. Failing from total − tail + 1 hits the first tail statement; with
// total 40 and tail 3 that is statement 38. The order is still F3, the answer is still success,
// and the release error is logged.
TEST_F(ClosingTest, AFailureAfterTheClosingStillAnswersSuccessAndIsLogged) {
  // The statements of release, people count and kitchen flag, counted on an
  // order like the one closed below.
  int tail = 0;
  {
    const int probe = OrderOf4230();
    auto c = Open(db_);
    auto s = Service(c.get());
    TCabecalhoVendaDAO dao(c.get(), nullptr);
    c->FailStatements(INT_MAX, 1, "");
    dao.DesbloquearVenda(probe);
    dao.AtualizarQuantidadeDePessoas(probe, 3);
    s->MarcarImpressaoCozinha(probe);
    tail = c->StatementsSeen();
    Exec(*conn_, "UPDATE CABECALHO_VENDA SET STATUS = 'C' WHERE NUMERO_CUPOM = " + Str(probe));
  }
  int total = 0;
  {
    const int order = OrderOf4230();
    auto c = Open(db_);
    auto s = Service(c.get());
    c->FailStatements(INT_MAX, 1, "");
    ASSERT_EQ(Close(order, Cash("50"), s.get()), json::parse(R"({"MSG":""})"));
    total = c->StatementsSeen();
  }
  const int order = OrderOf4230();
  auto c = Open(db_);
  auto s = Service(c.get());
  c->FailStatements(total - tail + 1, 1000, "falha simulada");
  EXPECT_EQ(Close(order, Cash("50"), s.get()), json::parse(R"({"MSG":""})"));
  EXPECT_EQ(Status(order), "F3");
  EXPECT_NE(log_.All().find("Erro ao desbloquear venda"), std::string::npos) << log_.All();
}

// Each thread opens its own connection and a second ISO8859_1 connection for its service, and
// writes only its own answers slot. Both answer success, yet there is one payment, two moves, one
// fiscal header and one change line.
TEST_F(ClosingTest, TwoClosingsAtOnceCloseTheOrderOnce) {
  const int order = OrderOf4230();
  json answers[2];
  std::thread t[2];
  for (int i = 0; i < 2; ++i)
    t[i] = std::thread([&, i] {
      auto c = Open(db_);
      auto ib = std::make_unique<db::Connection>(testing::EmbeddedParams(db_, "ISO8859_1", 1));
      ib->Open();
      auto s = Service(c.get(), ib.get());
      answers[i] = Close(order, Cash("50"), s.get());
    });
  for (auto& th : t) th.join();
  EXPECT_EQ(answers[0], json::parse(R"({"MSG":""})"));
  EXPECT_EQ(answers[1], json::parse(R"({"MSG":""})"));
  EXPECT_EQ(Status(order), "F3");
  EXPECT_EQ(Payments(order), 1);
  EXPECT_EQ(SaleMoves(order), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM cabecalho_do_cupom"), 1);
  EXPECT_EQ(Change(order), "01 7.70");
}

}  // namespace
}  // namespace ordalo
