// The kitchen send's flags (operation 6) and the stock moved for a product,
// a kit, a composition and an exchange.

#include <gtest/gtest.h>

#include <climits>

#include "food/cabecalho_venda_dao.hpp"
#include "food/estoque_dao.hpp"
#include "settlement/settlement_fixture.hpp"

namespace ordalo {
namespace {

using testing::Exec;
using json = nlohmann::ordered_json;

// Tests operation 6 (Imprimir), the kitchen send, and stock processing. KitchenTest sends requests
// made of bare JSON members plus numeroCupom, then reads the order's flags and each line's
// PROCESSADO mark. StockTest inserts VENDA rows with Row, runs TEstoqueDAO::ProcessarEstoqueCupom
// and lists ESTOQUE_MOVIMENTO in id order through Moves. The fault tests count statements on a
// reference order first, then fail the chosen statement on a fresh order.
class KitchenTest : public testing::SettlementTest {
 protected:
  StatusPtr Send(int order, const std::string& extra, TServiceTavolix* s = nullptr) {
    auto owned = s ? nullptr : Service();
    // numeroCupom is set after parsing, so it overrides any value in extra.
    json j = json::parse("{" + extra + "}");
    j["numeroCupom"] = Str(order);
    return (s ? *s : *owned).Imprimir(j.dump());
  }
  // STATUS_IMPRESSAO, POSICAO_VENDA, TBL_IMPRESSORA_COD, QTDE_PESSOAS, VENDA_USO.
  std::string Flags(int order) {
    // Nulls show as '-', so "- 1 - 2 0" means no print status, position 1, no printer, two people
    // and released.
    return Scalar("SELECT COALESCE(STATUS_IMPRESSAO, '-') || ' ' || POSICAO_VENDA || ' ' || "
                  "COALESCE(TBL_IMPRESSORA_COD, '-') || ' ' || COALESCE(QTDE_PESSOAS, '-') || ' ' || VENDA_USO FROM "
                  "CABECALHO_VENDA WHERE NUMERO_CUPOM = " + Str(order));
  }
  std::string Waiting(int order) {
    // One character per line in CODIGO order, with '-' for an unmarked line, so "NN" means two
    // lines waiting.
    return Scalar("SELECT LIST(COALESCE(PROCESSADO, '-'), '') FROM (SELECT PROCESSADO FROM VENDA WHERE NUMERO_CUPOM = " +
                  Str(order) + " ORDER BY CODIGO)");
  }
};

TEST_F(KitchenTest, LinesWaitFromOneRequestAndReachTheStationAtTheNext) {
  const int order = OrderOf4230();
  EXPECT_EQ(Waiting(order), "--");
  // The first send marks the new lines waiting; no station had waiting lines yet.
  EXPECT_EQ(Details(Send(order, R"("preFechamento":"0","pessoas":"2")")), json::parse(R"({"MSG":""})"));
  EXPECT_EQ(Waiting(order), "NN");
  EXPECT_EQ(Flags(order), "- 1 - 2 0");
  // A line saved between two requests waits for the next one.
  AddLine(order, 30, "3003", "1", "15.00");
  Send(order, R"("preFechamento":"N")");
  EXPECT_EQ(Flags(order), "1 1 - 0 0");
  EXPECT_EQ(Waiting(order), "NNN");
  // The order's totals follow the lines.
  EXPECT_EQ(Scalar("SELECT CAST(VALOR_ITENS AS NUMERIC(18,2)) FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = " + Str(order)),
            "57.30");
}

TEST_F(KitchenTest, PreClosingRequestsAndTheirPrinter) {
  struct Case {
    const char* pre;
    const char* printer;  // IMPRESSORA_PRE_FECHAMENTO
    const char* flags;
    const char* waiting;
  };
  const Case cases[] = {
      {"1", "1", "2 2 1 4 0", "NN"},  // pre-closing on the registered printer
      {"1", "7", "2 2 - 4 0", "NN"},  // a printer that does not exist is not named
      {"2", "1", "- 0 - 4 0", "--"},  // neither flag; people stored and released
      {"", "1", "- 0 - - 1", "--"},   // nothing at all: still claimed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pre) + "/" + c.printer);
    WriteConfig(std::string("[IMPRESSAO.PRE_FECHAMENTO_MESA]\nIMPRESSORA_PRE_FECHAMENTO=") + c.printer + "\n");
    const int order = OrderOf4230();
    json j = {{"pessoas", "4"}};
    // An empty pre leaves preFechamento out, and the braces of the dump are cut off below because
    // Send adds its own.
    if (*c.pre) j["preFechamento"] = c.pre;
    std::string extra = j.dump();
    auto r = Send(order, extra.substr(1, extra.size() - 2));
    EXPECT_EQ(Details(r), json::parse(R"({"MSG":""})"));
    EXPECT_EQ(Flags(order), c.flags);
    EXPECT_EQ(Waiting(order), c.waiting);
    Exec(*conn_, "UPDATE CABECALHO_VENDA SET STATUS = 'C' WHERE NUMERO_CUPOM = " + Str(order));
  }
}

TEST_F(KitchenTest, AClosedOrdersPositionIsNotLowered) {
  const int order = OrderOf4230();
  // Position 3 must survive requests that would otherwise set 2 and 1 (see the cases above).
  Exec(*conn_, "UPDATE CABECALHO_VENDA SET POSICAO_VENDA = 3 WHERE NUMERO_CUPOM = " + Str(order));
  Send(order, R"("preFechamento":"1")");
  Send(order, R"("preFechamento":"0")");
  EXPECT_EQ(Scalar("SELECT POSICAO_VENDA FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = " + Str(order)), "3");
}

TEST_F(KitchenTest, PaymentsOfTheRequestAreBookedAllOrNone) {
  const int order = OrderOf4230();
  // idPay 99 refuses the whole list, so nothing is booked. The next list books 10 + 5 = 15.00 into
  // RECEBIDO_VALOR.
  auto r = Send(order, R"("preFechamento":"2","pagamento":[{"idPay":"1","price":"10"},{"idPay":"99","price":"5"}])");
  EXPECT_EQ(Details(r), json::parse(R"({"MSG":"Forma de pagamento não encontrada: { 99 }."})"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM VENDA_NUMERARIO"), 0);
  r = Send(order, R"("preFechamento":"2","pagamento":[{"idPay":"1","price":"10"},{"idPay":"2","price":"5"}])");
  EXPECT_EQ(Details(r), json::parse(R"({"MSG":""})"));
  EXPECT_EQ(Scalar("SELECT CAST(RECEBIDO_VALOR AS NUMERIC(18,2)) FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = " +
                   Str(order)),
            "15.00");
}

TEST_F(KitchenTest, AFlagThatCouldNotBeWrittenIsAnsweredAsAFailure) {
  // The last statement before the release is the kitchen flag's update of
  // the order's position.
  int release = 0, total = 0;
  {
    const int probe = OrderOf4230();
    auto c = Open(db_);
    TCabecalhoVendaDAO dao(c.get(), nullptr);
    c->FailStatements(INT_MAX, 1, "");
    dao.DesbloquearVenda(probe);
    release = c->StatementsSeen();
    auto s = Service(c.get());
    c->FailStatements(INT_MAX, 1, "");
    Send(probe, R"("preFechamento":"0")", s.get());
    total = c->StatementsSeen();
    Exec(*conn_, "UPDATE CABECALHO_VENDA SET STATUS = 'C' WHERE NUMERO_CUPOM = " + Str(probe));
  }
  const int order = OrderOf4230();
  auto c = Open(db_);
  auto s = Service(c.get());
  // If release is the number of release statements and they come last, then total − release is the
  // flag update just before them. For example, with total 12 and release 1 the failure hits
  // statement 11.
  c->FailStatements(total - release, 1, "falha simulada");
  auto r = Send(order, R"("preFechamento":"0")", s.get());
  EXPECT_EQ(r->GetJsonDetails(), "[]");
  EXPECT_EQ(r->GetMensagemErro().rfind("Erro ao executar impressão da cozinha: json { ", 0), 0u)
      << r->GetMensagemErro();
  EXPECT_NE(r->GetMensagemErro().find("Número do Cupom : " + Str(order) + "."), std::string::npos);
  // Not released: the failure stopped the request.
  EXPECT_EQ(Scalar("SELECT VENDA_USO FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = " + Str(order)), "1");
}

class StockTest : public testing::SettlementTest {
 protected:
  // VALOR_TOTAL is computed in SQL as qty * unit, the product id is looked up by barcode, and kit
  // links the line to its parent. The new line's code is taken as MAX(CODIGO).
  int Row(int order, const std::string& code, const std::string& qty, const std::string& unit,
          const std::string& status = "A", int kit = 0) {
    Exec(*conn_, "INSERT INTO VENDA (NUMERO_CUPOM, CODIGO_BARRA, QUANTIDADE, VALOR_UNITARIO, VALOR_TOTAL, STATUS, "
                 "VENDA_KIT_ID_PRINCIPAL, TBL_PRODUTO_ID) VALUES (" +
                     Str(order) + ", '" + code + "', " + qty + ", " + unit + ", " + qty + " * " + unit + ", '" + status +
                     "', " + (kit ? Str(kit) : "NULL") + ", (SELECT CODIGO_INTERNO FROM PRODUTO WHERE CODIGO_DE_BARRA = '" +
                     code + "'))");
    return std::stoi(Scalar("SELECT MAX(CODIGO) FROM VENDA"));
  }
  // Each movement as "operation product quantity unit detail exchange".
  std::string Moves() {
    return Scalar("SELECT LIST(M, ', ') FROM (SELECT OPERACAO || ' ' || TRIM(CODIGO_DO_PRODUTO) || ' ' || "
                  "CAST(QUANTIDADE AS NUMERIC(18,3)) || ' ' || CAST(UNITARIO AS NUMERIC(18,2)) || ' ' || "
                  "CUPOM_DETALHE_COD || ' ' || TROCA_ITEM_ID AS M FROM ESTOQUE_MOVIMENTO ORDER BY ESTOQUE_MOVIMENTO_ID)");
  }
};

// 'S' moves stock and 'N' does not, whatever CALCULO_ONLINE says. An empty parameter falls back to
// CALCULO_ONLINE = 'S'. Lower-case 's' counts as neither.
TEST_F(StockTest, WhetherThisServerMovesStock) {
  struct Case {
    const char* parametro;
    const char* online;
    bool moves;
  };
  const Case cases[] = {
      {"S", "N", true}, {"N", "S", false}, {"", "S", true}, {"", "N", false}, {"s", "S", false}, {"", "s", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parametro) + "/" + c.online);
    Exec(*conn_, std::string("UPDATE PARAMETRO SET VALOR_STRING = '") + c.parametro +
                     "' WHERE DESCRICAO = 'ESTOQUE_CALCULO_LOCAL'");
    WriteConfig(std::string("[ESTOQUE]\nCALCULO_ONLINE=") + c.online + "\n");
    TEstoqueDAO dao(conn_.get(), nullptr);
    EXPECT_EQ(dao.VerificarParametroBaixarEstoqueLocal(), c.moves);
  }
}

TEST_F(StockTest, AProductAKitAndACompositionMove) {
  Exec(*conn_, "INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, TIPO) VALUES (50, '5001', 'COMBO', 'K')");
  // The kit's phases carry no quantity: they are not materials.
  Exec(*conn_, "INSERT INTO DETALHE_PRODUTO (DETALHE_PRODUTO_COD, CODIGO_BARRA_PRODUTO, FASE, CODIGO_BARRA_MATERIA, "
               "STATUS) VALUES (9, '5001', 1, '2003', 1)");
  const int order = NewOrder();
  const int burger = Row(order, "2003", "2", "34.90");
  const int caipirinha = Row(order, "3003", "2", "15");
  Row(order, "7891", "1", "7.40", "C");
  const int kit = Row(order, "5001", "1", "30");
  const int part = Row(order, "2003", "1", "0", "A", kit);
  TEstoqueDAO dao(conn_.get(), nullptr);
  dao.ProcessarEstoqueCupom(order, 0);
  const std::string b = Str(burger), c = Str(caipirinha), k = Str(kit), p = Str(part);
  // Caipirinha 3003 moves itself and the fixture's composition materials 9001 and 9002. The
  // cancelled 7891 line moves nothing, and the kit moves both its own line and its part line.
  EXPECT_EQ(Moves(), "SV 2003 -2.000 34.90 " + b + " 0, SV 3003 -2.000 15.00 " + c + " 0, SV 9001 -0.120 1.68 " + c +
                         " 0, SV 9002 -2.000 0.35 " + c + " 0, SV 5001 -1.000 30.00 " + k + " 0, SV 2003 -1.000 0.00 " +
                         p + " 0");
}

TEST_F(StockTest, AnExchangeGoesBackIntoStockAndFailuresAreLogged) {
  const int order = NewOrder();
  Exec(*conn_, "INSERT INTO TBL_TROCA (TBL_TROCA_ID, CABECALHO_CUPOM_COD, STATUS) VALUES (3, " + Str(order) + ", 1)");
  // Item 31 is product 12 (2 at 7.40) and item 32 is product 10 (1 at 34.90).
  Exec(*conn_, "INSERT INTO TBL_TROCA_ITEM (TBL_TROCA_ITEM_ID, TBL_TROCA_ID, PRODUTO_ID, QUANTIDADE, VALOR_UNITARIO) "
               "VALUES (31, 3, 12, 2, 7.40)");
  Exec(*conn_, "INSERT INTO TBL_TROCA_ITEM (TBL_TROCA_ITEM_ID, TBL_TROCA_ID, PRODUTO_ID, QUANTIDADE, VALOR_UNITARIO) "
               "VALUES (32, 3, 10, 1, 34.90)");
  // With stock moved elsewhere, the exchange stays unprocessed.
  Exec(*conn_, "UPDATE PARAMETRO SET VALOR_STRING = 'N' WHERE DESCRICAO = 'ESTOQUE_CALCULO_LOCAL'");
  TEstoqueDAO(conn_.get(), nullptr).ProcessarEstoqueCupom(order, 0);
  EXPECT_EQ(Scalar("SELECT PROCESSADO FROM TBL_TROCA WHERE TBL_TROCA_ID = 3"), "0");

  Exec(*conn_, "UPDATE PARAMETRO SET VALOR_STRING = 'S' WHERE DESCRICAO = 'ESTOQUE_CALCULO_LOCAL'");
  // The first item's movement fails (statements: the setting, the order's
  // lines, the exchange, its items, then the first movement).
  auto c = Open(db_);
  TEstoqueDAO dao(c.get(), &log_);
  // With the fifth statement failing, only item 32 returns to stock, as an ED move of +1. Item
  // 31's failure is logged, yet the exchange and both items end up marked processed.
  c->FailStatements(5, 1, "falha simulada");
  dao.ProcessarEstoqueCupom(order, 0);
  EXPECT_EQ(Moves(), "ED 2003 1.000 34.90 0 3");
  EXPECT_NE(log_.All().find("troca 3, item 31"), std::string::npos) << log_.All();
  EXPECT_EQ(Scalar("SELECT PROCESSADO || STATUS_TRANSFER FROM TBL_TROCA WHERE TBL_TROCA_ID = 3"), "11");
  EXPECT_EQ(Scalar("SELECT LIST(PROCESSADO, '') FROM TBL_TROCA_ITEM"), "11");
}

}  // namespace
}  // namespace ordalo
