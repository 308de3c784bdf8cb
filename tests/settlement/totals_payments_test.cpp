// Totals and apportionment of an order, the sums of its payment lines by
// payment-type class, and the payment operations 20, 24 and 25.

#include <gtest/gtest.h>

#include "common/rounding.hpp"
#include "settlement/settlement_fixture.hpp"

namespace ordalo {
namespace {

using testing::Exec;
using json = nlohmann::ordered_json;

// Writes receipt lines and header values straight into the tables, so the service's totals and
// apportionment can be checked against chosen numbers without going through pricing.
class TotalsTest : public testing::SettlementTest {
 protected:
  // Receipt lines written as the database holds them after pricing.
  int Line(int order, const std::string& valor_total, const std::string& cupom_total, int imprimir = 1,
           const std::string& status = "A") {
    // Quantity 1, so unit price and line total both take valor_total; imprimir 0 keeps the line
    // off the receipt and status "C" cancels it. MAX(CODIGO) is the new line only while nothing
    // else inserts at the same time.
    Exec(*conn_, "INSERT INTO VENDA (NUMERO_CUPOM, CODIGO_BARRA, QUANTIDADE, VALOR_UNITARIO, VALOR_TOTAL, "
                 "CUPOM_VALOR_TOTAL, CUPOM_IMPRIMIR, STATUS) VALUES (" +
                     Str(order) + ", '2003', 1, " + valor_total + ", " + valor_total + ", " + cupom_total + ", " +
                     Str(imprimir) + ", '" + status + "')");
    return std::stoi(Scalar("SELECT MAX(CODIGO) FROM VENDA"));
  }
  void Header(int order, const std::string& sets) {
    // sets is pasted into the statement as written, so it must be a valid SET list.
    Exec(*conn_, "UPDATE CABECALHO_VENDA SET " + sets + " WHERE NUMERO_CUPOM = " + Str(order));
  }
  // Discount, service, addition and delivery shares of one line, each cast to two places and
  // joined by spaces in that order.
  std::string Shares(int line) {
    return Scalar("SELECT CAST(desconto_valor_rateado AS NUMERIC(18,2)) || ' ' || "
                  "CAST(servico_recebido_valor AS NUMERIC(18,2)) || ' ' || CAST(acrescimo_valor_rateado AS "
                  "NUMERIC(18,2)) || ' ' || CAST(entrega_valor_rateado AS NUMERIC(18,2)) FROM VENDA WHERE CODIGO = " +
                  Str(line));
  }
};

TEST_F(TotalsTest, ReceiptTotalsFollowTheItemDiscountKind) {
  // One parameter value per case, with the receipt subtotal, discount, total and the stored
  // item-discount kind expected for it.
  struct Case {
    const char* tipo;
    const char* subtotal;
    const char* desconto;
    const char* total;
    const char* armazenado;
  };
  // Lines 100.00, item discounts 5.00, order discount 2.00, addition 1.00,
  // service 10.00, delivery 3.00.
  const Case cases[] = {
      {"A", "100.00", "2.00", "112.00", "0"},
      {"B", "95.00", "2.00", "107.00", "1"},
      {"C", "100.00", "7.00", "107.00", "2"},
  };
  // Only the 60 and 40 lines count. Kind A: subtotal 100, discount 2, total 100 - 2 + 1 + 10 + 3 =
  // 112, using the charged service and delivery. Kind B takes the 5 off the subtotal (95, total
  // 107); kind C adds it to the discount (7, total 107).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tipo);
    // Changed before NewOrder, so each order is opened under its case's kind.
    Exec(*conn_, std::string("UPDATE PARAMETRO SET VALOR_STRING = '") + c.tipo +
                     "' WHERE DESCRICAO = 'TIPO_DESCONTO_ITENS'");
    const int order = NewOrder();
    Line(order, "60", "60");
    Line(order, "40", "40");
    Line(order, "30", "30", 0);        // not on the receipt
    Line(order, "20", "20", 1, "C");  // cancelled
    // Service and delivery each have a plain and a charged value (9 and 10, 1 and 3); the expected
    // totals use only the charged ones.
    Header(order,
           "VALOR_DESCONTO_ITENS = 5, VALOR_DESCONTO = 2, VALOR_ACRESCIMO = 1, VALOR_SERVICO = 9, "
           "VALOR_SERVICO_COBRADO = 10, VALOR_ENTREGA = 1, VALOR_ENTREGA_COBRADO = 3");
    Service()->CalcularTotaisImpAtendimento(order);
    EXPECT_EQ(Scalar("SELECT CAST(CUPOM_SUBTOTAL_VALOR AS NUMERIC(18,2)) || ' ' || CAST(CUPOM_DESCONTO_VALOR AS "
                     "NUMERIC(18,2)) || ' ' || CAST(CUPOM_TOTAL_VALOR AS NUMERIC(18,2)) || ' ' || TIPO_DESCONTO_ITENS "
                     "FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = " + Str(order)),
              std::string(c.subtotal) + " " + c.desconto + " " + c.total + " " + c.armazenado);
    // Finished, so that the next case opens an order of its own.
    Exec(*conn_, "UPDATE CABECALHO_VENDA SET STATUS = 'F' WHERE NUMERO_CUPOM = " + Str(order));
  }
}

// The 9s written beforehand must all be overwritten, so a sum of 0 proves each of the three totals
// was reset.
TEST_F(TotalsTest, AnOrderWithoutReceiptLinesStoresZeroTotals) {
  const int order = NewOrder();
  Header(order, "CUPOM_SUBTOTAL_VALOR = 9, CUPOM_DESCONTO_VALOR = 9, CUPOM_TOTAL_VALOR = 9");
  Service()->CalcularTotaisImpAtendimento(order);
  EXPECT_EQ(Scalar("SELECT CAST(CUPOM_SUBTOTAL_VALOR + CUPOM_DESCONTO_VALOR + CUPOM_TOTAL_VALOR AS INTEGER) FROM "
                   "CABECALHO_VENDA WHERE NUMERO_CUPOM = " + Str(order)),
            "0");
}

TEST_F(TotalsTest, ApportionmentPutsTheRemainderOnTheFirstPositiveLine) {
  const int order = NewOrder();
  // A zero-priced line first, so "first positive line" has to skip it and falls on a.
  const int free_line = Line(order, "0", "0");
  const int a = Line(order, "33.33", "33.33");
  const int b = Line(order, "33.33", "33.33");
  const int c = Line(order, "33.34", "33.34");
  Line(order, "50", "50", 0);  // not on the receipt
  // Discount 10, service 10, addition 5, delivery 6 over items of 100.
  Header(order,
         "VALOR_ITENS = 100, CUPOM_DESCONTO_VALOR = 10, VALOR_DESCONTO = 99, VALOR_SERVICO_COBRADO = 10, "
         "VALOR_ACRESCIMO = 5, VALOR_ENTREGA_COBRADO = 6");
  // The expected shares follow proportion and cents: 33.33/100 × 10 = 3.333, so 3.33 per line,
  // 9.99 in all, and a takes the missing cent (3.34). Delivery 6 gives 2.00 per line, nothing left
  // over. The discount comes from CUPOM_DESCONTO_VALOR, not the 99 in VALOR_DESCONTO.
  Service()->RatearValoresItens(order);
  EXPECT_EQ(Shares(free_line), "0.00 0.00 0.00 0.00");
  // Additions of 1.67 each sum to 5.01: the first line gives the cent back.
  EXPECT_EQ(Shares(a), "3.34 3.34 1.66 2.00");
  EXPECT_EQ(Shares(b), "3.33 3.33 1.67 2.00");
  EXPECT_EQ(Shares(c), "3.33 3.33 1.67 2.00");
  // The shares add up to each amount.
  EXPECT_EQ(Scalar("SELECT CAST(SUM(desconto_valor_rateado) AS NUMERIC(18,2)) || ' ' || "
                   "CAST(SUM(entrega_valor_rateado) AS NUMERIC(18,2)) FROM VENDA WHERE NUMERO_CUPOM = " + Str(order)),
            "10.00 6.00");
}

// With an items total of 0 there is no ratio to spread by: the whole discount of 4 and addition of
// 1 go on a, and b gets nothing.
TEST_F(TotalsTest, ItemsTotalOfZeroPutsTheWholeAmountsOnTheFirstPositiveLine) {
  const int order = NewOrder();
  const int a = Line(order, "10", "10");
  const int b = Line(order, "5", "5");
  Header(order, "VALOR_ITENS = 0, CUPOM_DESCONTO_VALOR = 4, VALOR_SERVICO_COBRADO = 0, VALOR_ACRESCIMO = 1, "
                "VALOR_ENTREGA_COBRADO = 0");
  Service()->RatearValoresItens(order);
  EXPECT_EQ(Shares(a), "4.00 0.00 1.00 0.00");
  EXPECT_EQ(Shares(b), "0.00 0.00 0.00 0.00");
}

TEST_F(TotalsTest, PaymentLinesAreSummedByTheirTypesClass) {
  // Names type 07 in VENDA_TROCA_NUMERARIO; the lines below then expect kind 5 deductions on 07 to
  // count as discount.
  Exec(*conn_, "INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_MEMO) VALUES ('VENDA_TROCA_NUMERARIO', 'M', '07')");
  const int order = NewOrder();
  // Defaults: discount kind 0 and launch type 2.
  auto pay = [&](const char* tipo, const char* valor, int desconto = 0, int lancamento = 2) {
    Exec(*conn_, "INSERT INTO VENDA_NUMERARIO (VENDA_CABECALHO_COD, TIPO_RECEBIMENTO_COD, VALOR_RECEBIDO, "
                 "tipo_desconto, TIPO_LANCAMENTO) VALUES (" +
                     Str(order) + ", '" + tipo + "', " + valor + ", " + Str(desconto) + ", " + Str(lancamento) + ")");
  };
  pay("01", "20");
  pay("02", "10.50");
  pay("06", "5");           // on credit
  pay("07", "3");           // discount, kind 0
  pay("07", "4", 1, 5);     // deduction of kind 5 in the change type: a discount
  pay("07", "100", 1, 2);   // other deduction lines do not count
  pay("07", "0.25", 2, 6);  // kind 6 always counts
  pay("08", "2");           // addition
  pay("09", "3.10");        // the service type, though its class is "A"
  pay("10", "6");           // the delivery type
  auto s = Service();
  s->SalvarNumerariosTotais(order);
  // Received is 20 + 10.50 = 30.50; discount is 3 + 4 + 0.25 = 7.25 with the 100 left out; 09 and
  // 10 go to service and delivery as the configured types, so addition holds only the 2. The same
  // six values are also stored on the header.
  EXPECT_EQ(FormatFixed15(s->FfRecebido, 2), "30.50");
  EXPECT_EQ(FormatFixed15(s->FfFiado, 2), "5.00");
  EXPECT_EQ(FormatFixed15(s->FfDesconto, 2), "7.25");
  EXPECT_EQ(FormatFixed15(s->FfAcrescimo, 2), "2.00");
  EXPECT_EQ(FormatFixed15(s->FfServico, 2), "3.10");
  EXPECT_EQ(FormatFixed15(s->FfEntrega, 2), "6.00");
  EXPECT_EQ(Scalar("SELECT CAST(RECEBIDO_VALOR AS NUMERIC(18,2)) || ' ' || CAST(FIADO_VALOR AS NUMERIC(18,2)) || ' ' "
                   "|| CAST(VALOR_DESCONTO AS NUMERIC(18,2)) || ' ' || CAST(VALOR_ACRESCIMO AS NUMERIC(18,2)) || ' ' "
                   "|| CAST(VALOR_SERVICO_COBRADO AS NUMERIC(18,2)) || ' ' || CAST(VALOR_ENTREGA_COBRADO AS "
                   "NUMERIC(18,2)) FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = " + Str(order)),
            "30.50 5.00 7.25 2.00 3.10 6.00");
}

class PaymentsTest : public testing::SettlementTest {
 protected:
  // pagamento may be one object or an array of them; returns the reply's details whatever the
  // status.
  json Call24(int order, const json& pagamento) {
    json body = {{"numeroCupom", Str(order)}, {"pagamento", pagamento}};
    return Details(Service()->InserirPagamentoAvulso(body.dump()));
  }
};

// Of the types with a flag here, 05 has a lowercase "s", 11 has status 0 and 06 has class "D";
// only 01 and 02 come back, the card with TEF 1 and its receiving type, cash with an empty one.
TEST_F(PaymentsTest, OperationTwentyListsOnlyEnabledCashTypes) {
  WriteConfig(std::string(kConfig) + "[REST]\nPERMITIR_TROCO_1=S\nPERMITIR_TROCO_2=S\nPERMITIR_TEF_2=S\n"
                                     "PERMITIR_TROCO_5=s\nPERMITIR_TROCO_11=S\nPERMITIR_TROCO_6=S\n");
  auto r = Service()->BuscarNumerarios("");
  EXPECT_EQ(r->GetStatusCode(), 200);
  EXPECT_EQ(Details(r), json::parse(R"([
    {"TEF":"0","ID":"1","TIPO_NUMERARIO":"","OPERACAO":"C","NOME":"DINHEIRO","NUMERARIO_TROCO":"01","POS7":"0"},
    {"TEF":"1","ID":"2","TIPO_NUMERARIO":"2","OPERACAO":"C","NOME":"CARTAO","NUMERARIO_TROCO":"05","POS7":"1"}])"));
}

TEST_F(PaymentsTest, OperationTwentyFourBooksCashAndCardPayments) {
  const int order = NewOrder();
  json d = Call24(order, {{"idPay", "1"}, {"price", "12.50"}});
  ASSERT_EQ(d["MSG"], "");
  const std::string cash = d["ID"];
  // The four columns joined: amount with four places, kind R, launch type 2 and NUMERARIO_VARIAVEL
  // 0.
  EXPECT_EQ(Scalar("SELECT VALOR_RECEBIDO || TIPO || TIPO_LANCAMENTO || NUMERARIO_VARIAVEL FROM VENDA_NUMERARIO "
                   "WHERE VENDA_NUMERARIO_COD = " + cash),
            "12.5000R20");

  // A card paid on the POS terminal: the line, and its card record.
  json card = {{"authorization", "A1B2"}, {"merchant", "REDE MUITO LONGA"}, {"status", "APPROVED"},
               {"amount", "1234"},        {"time", "20240305142207"},     {"stan", "778899"},
               {"rrn", "R55"},            {"installments", "2"},          {"print", "VIA CLIENTE"}};
  // The array form, with the amount in the local decimal format and the card data as an array of
  // one record.
  d = Call24(order, json::array({{{"idPay", "2"}, {"price", "12,34"}, {"nsu", "NSU-1"}, {"operation", "A"},
                                  {"json", json::array({card})}}}));
  ASSERT_EQ(d["MSG"], "");
  const std::string line = d["ID"];
  const std::string tef = Scalar("SELECT TEF_LOG_COD FROM VENDA_NUMERARIO WHERE VENDA_NUMERARIO_COD = " + line);
  ASSERT_NE(tef, "");
  // VALOR holds the parsed amount and VALOR_TRANSACAO the text as sent; the time is split into a
  // dashed date and a colon hour and also kept as its two raw halves; network name and status are
  // kept to their first ten and three characters; opening 6 is the open one.
  EXPECT_EQ(Scalar("SELECT VALOR || '|' || VALOR_TRANSACAO || '|' || DATA || '|' || HORA || '|' || TRANSACAO_DATA || "
                   "'|' || TRANSACAO_HORA || '|' || NOME_REDE || '|' || STATUS_TRANSACAO || '|' || CODIGO_AUTORIZACAO "
                   "|| '|' || CUPOM || '|' || CAIXA_ABERTURA_COD FROM TEF_LOG WHERE TEF_LOG_COD = " + tef),
            "12.3400|12,34|2024-03-05|14:22:07|20240305|142207|REDE MUITO|APP|A1B2|" + Str(order) + "|6");
  // NSU_POS from nsu, NSU_SITEF from stan, NSU_HOST from rrn; a card line has launch type 0 where
  // the cash line had 2.
  EXPECT_EQ(Scalar("SELECT NSU_POS || '|' || NSU_SITEF || '|' || NSU_HOST || '|' || PARCELAS || '|' || TEF_DATA || "
                   "'|' || TEF_HORA || '|' || TIPO_LANCAMENTO FROM VENDA_NUMERARIO WHERE VENDA_NUMERARIO_COD = " + line),
            "NSU-1|778899|R55|2|20240305|142207|0");

  // The same card payment sent again (a retry after a timeout) is not booked twice.
  d = Call24(order, {{"idPay", "2"}, {"price", "12.34"}, {"nsu", "NSU-1"}, {"json", card}});
  // The repeat, sent as a single object this time, names the same line and adds no second card
  // record.
  EXPECT_EQ(d["ID"], line);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM TEF_LOG"), 1);
  // A line already booked is only named.
  EXPECT_EQ(Call24(order, {{"id", "57"}, {"idPay", "1"}, {"price", "1"}})["ID"], "57");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM VENDA_NUMERARIO"), 2);
}

TEST_F(PaymentsTest, AShortCardTimeStillStoresThePayment) {
  const int order = NewOrder();
  json d = Call24(order, {{"idPay", "2"}, {"price", "5"}, {"nsu", "9"}, {"json", {{"time", "2024"}}}});
  ASSERT_EQ(d["MSG"], "");
  // A four-character time fills only the first piece of the date: DATA keeps its dashes, HORA is
  // colons only, TRANSACAO_HORA is empty, and the payment is still booked.
  EXPECT_EQ(Scalar("SELECT DATA || '|' || HORA || '|' || TRANSACAO_HORA FROM TEF_LOG"), "2024--|::|");
}

TEST_F(PaymentsTest, OperationTwentyFourRefusalsBookNothing) {
  const int order = NewOrder();
  struct Case {
    int order;
    json pagamento;
    std::string msg;
  };
  // Order 0, a payment type that does not exist, a null payment, and an order number never opened;
  // each must answer 404 with its message and ID "0".
  const Case cases[] = {
      {0, {{"idPay", "1"}, {"price", "1"}}, "Número do cupom inválido."},
      {order, {{"idPay", "77"}, {"price", "1"}}, "Forma de pagamento não encontrada: { 77 }."},
      {order, json(), "Pagamento não informado."},
      {order + 50, {{"idPay", "1"}, {"price", "1"}}, "A venda " + Str(order + 50) + " não está aberta."},
  };
  for (const Case& c : cases) {
    json body = {{"numeroCupom", Str(c.order)}, {"pagamento", c.pagamento}};
    auto r = Service()->InserirPagamentoAvulso(body.dump());
    EXPECT_EQ(r->GetStatusCode(), 404);
    EXPECT_EQ(json::parse(r->GetJsonDetails()), (json{{"MSG", c.msg}, {"ID", "0"}}));
  }
  // A database error is a refusal too, never an empty message.
  auto c = Open(db_);
  // The service runs on its own connection c, so the simulated failure hits only its statements
  // while Count reads through the fixture's connection.
  auto s = Service(c.get());
  c->FailStatements(3, 1, "falha simulada");  // the insert, after the open-order check and type lookup
  auto r = s->InserirPagamentoAvulso(json{{"numeroCupom", Str(order)}, {"pagamento", {{"idPay", "1"}, {"price", "1"}}}}.dump());
  // The failed insert yields a fixed message, stores no line, and the driver's text reaches the
  // captured log.
  EXPECT_EQ(json::parse(r->GetJsonDetails()), (json{{"MSG", "Erro ao gravar o pagamento."}, {"ID", "0"}}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM VENDA_NUMERARIO"), 0);
  EXPECT_NE(log_.All().find("falha simulada"), std::string::npos);
}

TEST_F(PaymentsTest, OperationTwentyFiveRemovesOnlyALineOfTheNamedOpenOrder) {
  // Two orders on different tables and devices, so each has lines of its own.
  const int order = NewOrder(12, "A");
  const int other = NewOrder(4, "B");
  const std::string mine = Call24(order, {{"idPay", "1"}, {"price", "12.50"}})["ID"];
  const std::string theirs = Call24(other, {{"idPay", "1"}, {"price", "8"}})["ID"];
  // Returns the reply's details; the status is not checked here.
  auto del = [&](const json& body) { return Details(Service()->ExcluirPagamento(body.dump())); };

  // The other order's line named with this order's number stays.
  EXPECT_EQ(del({{"numeroCupom", Str(order)}, {"id", theirs}}), (json{{"MSG", "Id do numerário não encontrado."}}));
  // The other order's line is still there.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM VENDA_NUMERARIO WHERE VENDA_NUMERARIO_COD = " + theirs), 1);
  // By type and amount, the amount written in the local format.
  EXPECT_EQ(del({{"numeroCupom", Str(order)}, {"idPay", "1"}, {"price", "12,5"}}), (json{{"MSG", ""}, {"ID", mine}}));
  // Type 1 with "12,5" matched the 12.50 line, leaving this order with no payments.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM VENDA_NUMERARIO WHERE VENDA_CABECALHO_COD = " + Str(order)), 0);
  // A text meant to change the statement is only a value that matches nothing.
  EXPECT_EQ(del({{"numeroCupom", Str(other)}, {"idPay", "1"}, {"price", "8' OR '1'='1"}})["ID"], "0");
  // A closed order keeps its payments.
  Exec(*conn_, "UPDATE CABECALHO_VENDA SET STATUS = 'F' WHERE NUMERO_CUPOM = " + Str(other));
  // Once the order is closed, even the right order and id are refused, and the line stays.
  EXPECT_EQ(del({{"numeroCupom", Str(other)}, {"id", theirs}})["MSG"], "A venda " + Str(other) + " não está aberta.");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM VENDA_NUMERARIO WHERE VENDA_NUMERARIO_COD = " + theirs), 1);
}

}  // namespace
}  // namespace ordalo
