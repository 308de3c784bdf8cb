// Writing buffered lines, linking children to their main line, cancelling,
// and the "ITENS" and "PAGAMENTOS" arrays.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/error_reporter.hpp"
#include "dispatch/api_tavolix.hpp"
#include "dispatch/item_buffer.hpp"
#include "dispatch/request_hooks.hpp"
#include "food/venda_item.hpp"
#include "food/venda_item_dao.hpp"
#include "orders/food_fixture.hpp"

namespace ordalo {
namespace {

using testing::Exec;
using json = nlohmann::ordered_json;

class CapturedLog : public ErrorReporter {
 public:
  void ReportError(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

class ItemEntryTest : public testing::FoodTest {
 protected:
  void SetUp() override {
    FoodTest::SetUp();
    // Pizza (up to 2 flavours, dearest), flavours, burger with paid
    // complements, rodizio, a kit and its parts.
    const char* produtos[] = {
        "(1, '1001', 'PIZZA GRANDE', 'PIZZA G', 'P', 'S', 2, 0)",
        "(2, '1002', 'PIZZA CALABRESA', 'CALABRESA', 'P', NULL, 0, 52.90)",
        "(3, '1003', 'PIZZA MUSSARELA', 'MUSSARELA', 'P', NULL, 0, 49.90)",
        "(10, '2003', 'X-BURGUER', 'X-BURGUER', 'P', NULL, 0, 34.90)",
        "(23, '6003', 'BACON', 'BACON', 'P', NULL, 0, 6.00)",
        "(24, '6004', 'OVO', 'OVO', 'P', NULL, 0, 3.00)",
        "(7, '1010', 'RODIZIO', 'RODIZIO', 'R', NULL, 0, 69.90)",
        "(20, '5001', 'COMBO', 'COMBO', 'K', NULL, 0, 0)",
        "(9, '2002', 'EXECUTIVO', 'EXECUTIVO', 'P', NULL, 0, 27.90)",
        "(12, '7891', 'REFRI', 'REFRI', 'P', NULL, 0, 5.00)",
    };
    for (const char* p : produtos)
      Exec(*conn_,
           std::string("INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, NOME_REDUZIDO, TIPO, FRACAO_VENDA, "
                       "LIMITEFRACIONAMENTO, PRECO_DE_VENDA) VALUES ") +
               p);
    Exec(*conn_,
         "INSERT INTO TBL_PRODUTO_CODIGO (TBL_PRODUTO_CODIGO_ID, TBL_PRODUTO_ID, CODIGO_BARRAS, TIPO_CODIGO, STATUS) "
         "SELECT CODIGO_INTERNO, CODIGO_INTERNO, CODIGO_DE_BARRA, 1, 1 FROM PRODUTO");
    order_ = NewOrder(12, "A");
    reporter_ = &log_;
  }

  int NewOrder(int mesa, const std::string& dispositivo) {
    auto r = Service()->NovoPedido(R"({"mesa":")" + std::to_string(mesa) + R"(","dispositivo":")" + dispositivo +
                                   R"("})");
    EXPECT_EQ(r->GetStatusCode(), 200);
    const int order = std::stoi(Details(r)["ID"].get<std::string>());
    // Every test's database numbers its orders from 1 again: what the
    // process kept about an earlier test's order of that number must go.
    ForgetOrder(order);
    return order;
  }

  // One buffered line: order, kind, product and code, quantity 1 at 10.00,
  // then the extra members (given as `"key":"value",...`).
  std::string Line(int order, int type, int produto, const std::string& code, const std::string& extra = "") {
    json j = {{"numeroCupom", std::to_string(order)}, {"type", std::to_string(type)},
              {"Id", std::to_string(produto)},        {"code", code},
              {"quantity", "1"},                      {"price", "10"}};
    const json more = json::parse("{" + extra + "}");
    for (auto& [k, v] : more.items()) j[k] = v;
    return j.dump();
  }
  // Writes a line as the flush does; returns the new line id (0 when refused).
  int Send(const std::string& line, TVendaItemList* list = nullptr, TServiceTavolix* service = nullptr) {
    auto s = service ? nullptr : Service();
    TServiceTavolix& svc = service ? *service : *s;
    svc.DefiniVariavelGlobalVendaItens(list);
    auto r = svc.InserirOuAtualizarItem(line, false);
    if (r->GetStatusCode() != 200) return 0;
    json d = Details(r);
    return d.contains("ID") ? std::stoi(d["ID"].get<std::string>()) : 0;
  }

  struct Row {
    std::string numero, complemento, tipo, status, kit, quantidade;
  };
  Row Get(int id) {
    db::Transaction tx(*conn_);
    auto q = tx.Prepare(
        "SELECT NUMERO_ITEM, COMPLEMENTO_COD, TIPO_ITEM, STATUS, VENDA_KIT_ID_PRINCIPAL, QUANTIDADE FROM VENDA "
        "WHERE CODIGO = :C");
    q.SetInt("C", id);
    q.Open();
    Row r;
    if (q.Next())
      r = {q.Field(0).AsString(), q.Field(1).AsString(), q.Field(2).AsString(), q.Field(3).AsString(),
           q.Field(4).AsString(), q.Field(5).AsString()};
    tx.Commit();
    return r;
  }
  std::string Col(int id, const std::string& col) {
    return Scalar("SELECT " + col + " FROM VENDA WHERE CODIGO = " + std::to_string(id));
  }

  int order_ = 0;
  CapturedLog log_;
};

TEST_F(ItemEntryTest, MainLineWithTwoComplementsLinksThemAndSumsTheirValue) {
  const int main = Send(Line(order_, 0, 10, "2003", R"("idFuncionario":"7")"));
  ASSERT_GT(main, 0);
  // The handheld's "item" only says "a child of something": the order's
  // last main line is what it attaches to.
  const int bacon = Send(Line(order_, 2, 23, "6003", R"("item":"9")"));
  const int ovo = Send(Line(order_, 2, 24, "6004", R"("item":"1","price":"3")"));
  ASSERT_GT(bacon, 0);
  ASSERT_GT(ovo, 0);
  EXPECT_EQ(Get(main).numero, "1");
  EXPECT_EQ(Get(main).complemento, "");
  EXPECT_EQ(Get(bacon).numero + "/" + Get(bacon).complemento + "/" + Get(bacon).tipo, "2/1/2");
  EXPECT_EQ(Get(ovo).numero + "/" + Get(ovo).complemento + "/" + Get(ovo).tipo, "3/1/2");
  // The main line carries what its complements add up to.
  EXPECT_EQ(Col(main, "VALOR_COMPLEMENTOS"),
            Scalar("SELECT CAST(SUM(VALOR_TOTAL) AS NUMERIC(18,4)) FROM VENDA WHERE COMPLEMENTO_COD = 1"));
  EXPECT_EQ(Col(main, "FUNCIONARIO_COD"), "7");
  EXPECT_EQ(TVendaItemDAO::UltimoItemPrincipal(order_), 1);

  // A free complement without "item" stays unlinked.
  const int livre = Send(Line(order_, 3, 0, "", R"("name":"SEM CEBOLA","item":"0")"));
  EXPECT_EQ(Get(livre).complemento, "");
  EXPECT_EQ(Col(livre, "COMPLEMENTO_DESCRICAO"), "SEM CEBOLA");
}

TEST_F(ItemEntryTest, RegisteredComplementOfARodizioIsKind4) {
  Send(Line(order_, 0, 7, "1010"));
  const int fatia = Send(Line(order_, 2, 2, "1002", R"("item":"1")"));
  EXPECT_EQ(Get(fatia).tipo, "4");
  TVendaItemDAO dao(conn_.get());
  json itens = dao.GetVendaItensJsonObject(order_);
  ASSERT_EQ(itens.size(), 2u);
  for (const json& i : itens)
    if (i["CAIXACUPOMITEM_CONTROLE"] == std::to_string(fatia)) {
      EXPECT_EQ(i["TIPOITEM"], "2");
    }
}

TEST_F(ItemEntryTest, TwoFlavourPizzaAndTheFractionList) {
  TVendaItemList list;
  const int pizza = Send(Line(order_, 0, 1, "1001"), &list);
  const int f1 = Send(Line(order_, 1, 2, "1002", R"("quantity":"0.5","qtde":"0.5","totalPrice":"26.45")"), &list);
  const int f2 = Send(Line(order_, 1, 3, "1003", R"("quantity":"0.5","qtde":"0.5")"), &list);
  EXPECT_EQ(Get(f1).complemento, Get(pizza).numero);
  EXPECT_EQ(Get(f2).complemento, Get(pizza).numero);
  EXPECT_EQ(Col(f1, "VALOR_TOTAL"), "0.0000");
  // The pizza takes up to 2 flavours: its own price waits for them.
  EXPECT_EQ(Col(pizza, "QTDE_PROD_FRACIONADOS"), "2");
  EXPECT_EQ(Col(pizza, "PRECO_VENDA_ITEM"), "0.000");
  EXPECT_EQ(list.size(), 1u);  // the second flavour completed the unit

  // A new fraction against the flavours listed so far in the flush.
  struct Case {
    std::string listed_qtde, quantity, stored;
    size_t list_after;
  };
  const Case cases[] = {
      {"0.5", "0.5", "0.500", 1},   // over one unit: kept as sent
      {"0.5", "0.49", "0.510", 1},  // completes the unit: takes what is left
      {"0.25", "0.25", "0.250", 2},  // still short of a unit: listed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed_qtde + " " + c.quantity);
    TVendaItemList l;
    auto listed = std::make_shared<TVendaItem>();
    listed->FQuantidade2 = std::stold(c.listed_qtde);
    l.push_back(listed);
    const int id = Send(Line(order_, 1, 2, "1002", R"("quantity":")" + c.quantity + R"(")"), &l);
    EXPECT_EQ(Get(id).quantidade, c.stored);
    EXPECT_EQ(l.size(), c.list_after);
  }
}

TEST_F(ItemEntryTest, KitPartsPointToTheKitLineAndGoWithItWhenCancelled) {
  const int kit = Send(Line(order_, 0, 20, "5001", R"("quantity":"2")"));
  const std::string principal = R"("itemIdPrincipal":")" + std::to_string(kit) + R"(")";
  const int prato = Send(Line(order_, 0, 9, "2002", principal));
  const int refri = Send(Line(order_, 0, 12, "7891", principal));
  const int obs = Send(Line(order_, 3, 0, "", R"("name":"SEM GELO","item":"1")"));  // a note on the drink
  EXPECT_EQ(Get(prato).kit, std::to_string(kit));
  EXPECT_EQ(Get(refri).kit, std::to_string(kit));
  EXPECT_EQ(Get(obs).complemento, Get(refri).numero);
  EXPECT_EQ(Col(prato, "QTDE_ITEM_PRINCIPAL"), "2.000");
  const int outro = Send(Line(order_, 0, 10, "2003"));

  auto r = Service()->CancelarVendaItem(R"({"itemCaixa":")" + std::to_string(kit) + R"(","idFuncionario":"7"})");
  EXPECT_EQ(r->GetStatusCode(), 200);
  EXPECT_EQ(r->GetJsonDetails(), R"({"MENSAGEM":""})");
  for (int id : {kit, prato, refri, obs}) {
    EXPECT_EQ(Get(id).status, "C") << id;
    EXPECT_EQ(Col(id, "CUPOM_IMPRIMIR") + Col(id, "FUNCIONARIO_CANCELAMENTO_COD"), "07") << id;
  }
  EXPECT_EQ(Get(outro).status, "A");
}

TEST_F(ItemEntryTest, CancellingAMainLineCancelsItsChildrenOnly) {
  const int pizza = Send(Line(order_, 0, 1, "1001"));
  const int f1 = Send(Line(order_, 1, 2, "1002", R"("quantity":"0.5")"));
  const int borda = Send(Line(order_, 2, 23, "6003", R"("item":"1")"));
  const int burger = Send(Line(order_, 0, 10, "2003"));
  const int ovo = Send(Line(order_, 2, 24, "6004", R"("item":"1")"));

  // A child alone goes alone.
  EXPECT_EQ(Service()->CancelarVendaItem(R"({"itemCaixa":")" + std::to_string(ovo) + R"("})")->GetStatusCode(), 200);
  EXPECT_EQ(Get(ovo).status, "C");
  EXPECT_EQ(Get(burger).status, "A");

  EXPECT_EQ(Service()->CancelarVendaItem(R"({"itemCaixa":")" + std::to_string(pizza) + R"("})")->GetStatusCode(),
            200);
  for (int id : {pizza, f1, borda}) EXPECT_EQ(Get(id).status, "C") << id;
  EXPECT_EQ(Get(burger).status, "A");

  struct Case {
    std::string payload, message;
    std::string shown;  // the message as the details carry it, when it differs
  };
  const Case cases[] = {
      {R"({"itemCaixa":"77"})", "Erro ao tentar cancelar item {77}.", ""},
      {R"({"itemCaixa":""})", "Erro ao tentar cancelar item {0}.", ""},
      {"77", "Arquivo JSON inválido: { 77 }.", ""},
      // A byte that is not text still gets its answer.
      {"7\xff", "Arquivo JSON inválido: { 7\xff }.", "Arquivo JSON inválido: { 7\ufffd }."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    StatusPtr r;
    ASSERT_NO_THROW(r = Service()->CancelarVendaItem(c.payload));
    EXPECT_EQ(r->GetStatusCode(), 404);
    EXPECT_EQ(r->GetMensagemErro(), c.message);
    EXPECT_EQ(Details(r), json::array({json{{"MENSAGEM", c.shown.empty() ? c.message : c.shown}}}));
  }
}

TEST_F(ItemEntryTest, ServerSideProductLineIsFoundByCodeAndWrittenAtPriceZero) {
  Exec(*conn_, "INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, NOME_REDUZIDO, TIPO, PRECO_DE_VENDA) "
               "VALUES (30, 'TX10', 'TAXA DE SERVICO', '', 'S', 0)");
  TVendaItemDAO dao(conn_.get());
  struct Case {
    std::string code;
    int produto;  // the product the code opens (0: none)
  };
  const Case cases[] = {
      {"7891", 12},            // a registered code
      {"tx10", 30},            // the product's own code, typed in lower case
      {"12345678901234", 0},   // too long for a product's own code
      {"NAOEXISTE", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(dao.AbrirProduto(c.code, 0), c.produto) << c.code;

  const int burger = Send(Line(order_, 0, 10, "2003"));
  struct Linha {
    std::string code;
    int owner, kind, detail;
    std::string expected;  // TBL_PRODUTO_ID|DESCRICAO|COMPLEMENTO_COD|TIPO_ITEM|CODIGO_BARRAS_DIGITADO|KIT
  };
  const Linha linhas[] = {
      {"tx10", 0, 5, 0, "30|TAXA DE SERVICO||5|tx10|"},
      {"6003", burger, 2, 0, "23|BACON|1|2|6003|"},
      {"7891", burger, 0, 1, "12|REFRI||0||" + std::to_string(burger)},  // a kit part: no typed code
      {"NAOEXISTE", 0, 0, 0, "0|||0|NAOEXISTE|"},  // still written, without product
  };
  for (const Linha& l : linhas) {
    SCOPED_TRACE(l.code);
    int id = 0;
    std::string msg;
    ASSERT_TRUE(dao.InserirItem(order_, l.owner, l.kind, 7, 0, l.detail, l.code, "2", 1, id, msg));
    ASSERT_GT(id, 0);
    EXPECT_EQ(Col(id, "TBL_PRODUTO_ID") + "|" + Col(id, "DESCRICAO") + "|" + Col(id, "COMPLEMENTO_COD") + "|" +
                  Col(id, "TIPO_ITEM") + "|" + Col(id, "CODIGO_BARRAS_DIGITADO") + "|" +
                  Col(id, "VENDA_KIT_ID_PRINCIPAL"),
              l.expected);
    EXPECT_EQ(Col(id, "PRECO_VENDA_ITEM") + "|" + Col(id, "PRECO_MANUAL") + "|" + Col(id, "TBL_TABELA_PRECO_ID") +
                  "|" + Col(id, "FUNCIONARIO_COD"),
              "0.000|1|2|7");
  }
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT NUMERO_ITEM) FROM VENDA WHERE NUMERO_CUPOM = " + std::to_string(order_)),
            5);
}

TEST_F(ItemEntryTest, ReSentLineChangesOnlyItsQuantityAndTotal) {
  const int id = Send(Line(order_, 0, 10, "2003", R"("idFuncionario":"7")"));
  // What pricing and the back office set on the line since it was written.
  Exec(*conn_, "UPDATE VENDA SET CFOP = '5102', PRECO_MANUAL = 1, VALOR_UNITARIO = 40, PRECO_VENDA_ITEM = 12.5 "
               "WHERE CODIGO = " + std::to_string(id));
  const std::string resent = R"({"numeroCupom":")" + std::to_string(order_) + R"(","itemCaixa":")" +
                             std::to_string(id) + R"(","Id":"10","quantity":"3","type":"0"})";
  auto r = Service()->InserirOuAtualizarItem(resent, false);
  EXPECT_EQ(r->GetJsonDetails(), R"({"ID":")" + std::to_string(id) + R"("})");
  EXPECT_EQ(Col(id, "QUANTIDADE"), "3.000");
  EXPECT_EQ(Col(id, "VALOR_TOTAL"), "37.5000");
  EXPECT_EQ(Col(id, "CFOP") + "|" + Col(id, "PRECO_MANUAL") + "|" + Col(id, "VALOR_UNITARIO") + "|" +
                Col(id, "FUNCIONARIO_COD") + "|" + Col(id, "NUMERO_ITEM"),
            "5102|1|40.000|7|1");

  // Another product under that id: nothing is written, the id is answered.
  r = Service()->InserirOuAtualizarItem(
      R"({"itemCaixa":")" + std::to_string(id) + R"(","Id":"12","quantity":"9"})", false);
  EXPECT_EQ(r->GetJsonDetails(), R"({"ID":")" + std::to_string(id) + R"("})");
  EXPECT_EQ(Col(id, "QUANTIDADE"), "3.000");

  r = Service()->InserirOuAtualizarItem(R"({"itemCaixa":"777","Id":"10"})", false);
  EXPECT_EQ(r->GetStatusCode(), 404);
  EXPECT_EQ(r->GetMensagemErro(), "Erro ao obter item do banco de dados.");
}

TEST_F(ItemEntryTest, ChildrenAttachToTheirOwnOrdersMainLine) {
  const int outra = NewOrder(4, "B");
  Send(Line(order_, 0, 10, "2003"));  // line 1 of this order
  Send(Line(outra, 0, 9, "2002"));
  Send(Line(outra, 0, 12, "7891"));   // line 2 of the other order
  const int bacon = Send(Line(order_, 2, 23, "6003", R"("item":"1")"));
  EXPECT_EQ(Get(bacon).complemento, "1");
  EXPECT_EQ(TVendaItemDAO::UltimoItemPrincipal(order_), 1);
  EXPECT_EQ(TVendaItemDAO::UltimoItemPrincipal(outra), 2);
}

TEST_F(ItemEntryTest, LinesOfAClosedOrderAreRefusedAndLogged) {
  const int id = Send(Line(order_, 0, 10, "2003"));
  Exec(*conn_, "UPDATE CABECALHO_VENDA SET STATUS = 'F' WHERE NUMERO_CUPOM = " + std::to_string(order_));
  const std::string nova = Line(order_, 0, 12, "7891");
  EXPECT_EQ(Send(nova), 0);
  const std::string resent = R"({"numeroCupom":")" + std::to_string(order_) + R"(","itemCaixa":")" +
                             std::to_string(id) + R"(","Id":"10","quantity":"5"})";
  auto r = Service()->InserirOuAtualizarItem(resent, false);
  EXPECT_EQ(r->GetStatusCode(), 404);
  EXPECT_EQ(Col(id, "QUANTIDADE"), "1.000");
  EXPECT_EQ(Service()->CancelarVendaItem(R"({"itemCaixa":")" + std::to_string(id) + R"("})")->GetStatusCode(), 404);
  EXPECT_EQ(Get(id).status, "A");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM VENDA"), 1);

  ASSERT_EQ(log_.lines.size(), 2u);
  EXPECT_NE(log_.lines[0].find("venda " + std::to_string(order_)), std::string::npos) << log_.lines[0];
  EXPECT_NE(log_.lines[0].find(nova), std::string::npos);
  EXPECT_NE(log_.lines[1].find(resent), std::string::npos);
}

TEST_F(ItemEntryTest, ALineWithoutAnIdIsNeverWritten) {
  Exec(*conn_, "CREATE EXCEPTION E_TESTE_SEM_ID 'sem id de teste'");
  Exec(*conn_,
       "ALTER PROCEDURE SP_GEN_VENDA_COD RETURNS (ID INTEGER) AS BEGIN EXCEPTION E_TESTE_SEM_ID; SUSPEND; END");
  auto fresh = Open(db_);  // statements prepared before the change keep the old procedure
  auto s = Service(fresh.get());
  const std::string line = Line(order_, 0, 10, "2003");
  // Not a refusal the flush would discard: the call raises, so the line
  // stays buffered for the next flush.
  EXPECT_THROW(s->InserirOuAtualizarItem(line, false), db::DbError);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM VENDA"), 0);
  // The database's own message reaches the error log, then the line it
  // stopped.
  ASSERT_EQ(log_.lines.size(), 2u);
  EXPECT_NE(log_.lines[0].find("SP_GEN_VENDA_COD"), std::string::npos) << log_.lines[0];
  EXPECT_NE(log_.lines[0].find("E_TESTE_SEM_ID"), std::string::npos) << log_.lines[0];
  EXPECT_NE(log_.lines[1].find("venda " + std::to_string(order_)), std::string::npos) << log_.lines[1];
  EXPECT_NE(log_.lines[1].find(line), std::string::npos) << log_.lines[1];
}

// Lines of product 12 cannot be written: the database raises an error that
// says nothing about the line's values (as a lock or a trigger of the shop's
// might), so the line is not refused but kept for the next send.
class FailingLineTest : public ItemEntryTest {
 protected:
  void SetUp() override {
    ItemEntryTest::SetUp();
    Exec(*conn_, "CREATE EXCEPTION E_TESTE_RECUSA 'recusa de teste'");
    Exec(*conn_,
         "CREATE TRIGGER TR_TESTE_RECUSA FOR VENDA BEFORE INSERT AS BEGIN "
         "IF (NEW.TBL_PRODUTO_ID = 12) THEN EXCEPTION E_TESTE_RECUSA; END");
    fresh_ = Open(db_);  // sees the trigger
  }
  std::unique_ptr<db::Connection> fresh_;
};

TEST_F(FailingLineTest, AFailedMainLineIsNeverTheLineItsFollowersAttachTo) {
  struct Case {
    int order;
    bool earlier_main;     // a main line was written before the failed one
    std::string attached;  // COMPLEMENTO_COD of the complement sent after it
  };
  const Case cases[] = {
      {order_, true, "1"},           // the earlier main line, never the failed one's number
      {NewOrder(4, "B"), false, ""},  // no main line at all: the complement stays unlinked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.earlier_main);
    const int order = c.order;
    auto s = Service(fresh_.get());
    if (c.earlier_main) {
      ASSERT_GT(Send(Line(order, 0, 10, "2003"), nullptr, s.get()), 0);
    }
    const std::string refri = Line(order, 0, 12, "7891");
    EXPECT_THROW(s->InserirOuAtualizarItem(refri, false), db::DbError);
    EXPECT_EQ(TVendaItemDAO::UltimoItemPrincipal(order), c.earlier_main ? 1 : 0);
    // The complement takes the number the failed line had drawn.
    const int bacon = Send(Line(order, 2, 23, "6003", R"("item":"1")"), nullptr, s.get());
    ASSERT_GT(bacon, 0);
    EXPECT_EQ(Get(bacon).numero, c.earlier_main ? "2" : "1");
    EXPECT_EQ(Get(bacon).complemento, c.attached);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM VENDA WHERE TBL_PRODUTO_ID = 12"), 0);
    // The database's message, with the line it stopped.
    ASSERT_FALSE(log_.lines.empty());
    EXPECT_NE(log_.lines.back().find("E_TESTE_RECUSA"), std::string::npos) << log_.lines.back();
    EXPECT_NE(log_.lines.back().find(refri), std::string::npos) << log_.lines.back();
    log_.lines.clear();
  }
}

// A kitchen send through the dispatcher, stopped by a database error in its
// second group: the first group stays written, the failed group and those
// after it stay buffered, and the next send writes them once.
TEST_F(FailingLineTest, AKitchenSendStoppedByADatabaseErrorKeepsTheRestBuffered) {
  ItemBuffer items;
  PassThroughHooks hooks;
  DispatchContext context;
  context.items = &items;
  context.hooks = &hooks;
  auto call = [&](int tipo, const std::string& payload) {
    TAPITavolix api(fresh_.get(), ib_.get(), context);
    return api.updateManipularDBFood(tipo, payload);
  };
  const std::string lines[] = {
      Line(order_, 0, 10, "2003"), Line(order_, 2, 23, "6003", R"("item":"1","price":"6")"),  // group 1
      Line(order_, 0, 12, "7891"), Line(order_, 3, 0, "", R"("name":"SEM GELO","item":"1")"),  // group 2 fails
      Line(order_, 0, 9, "2002"),                                                                 // group 3
  };
  for (const std::string& l : lines) ASSERT_EQ(call(3, l), json::object());
  const std::string send = R"({"numeroCupom":")" + std::to_string(order_) + R"("})";
  EXPECT_THROW(call(6, send), db::DbError);
  EXPECT_EQ(Scalar("SELECT LIST(TBL_PRODUTO_ID) FROM (SELECT TBL_PRODUTO_ID FROM VENDA ORDER BY CODIGO)"), "10,23");
  EXPECT_EQ(items.Pending(order_), (std::vector<std::string>{lines[2], lines[3], lines[4]}));

  Exec(*conn_, "DROP TRIGGER TR_TESTE_RECUSA");
  auto mended = Open(db_);
  TAPITavolix api(mended.get(), ib_.get(), context);
  api.updateManipularDBFood(6, send);
  EXPECT_TRUE(items.Pending(order_).empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM VENDA"), 5);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT NUMERO_ITEM) FROM VENDA"), 5);
  EXPECT_EQ(Scalar("SELECT V.COMPLEMENTO_COD FROM VENDA V WHERE V.COMPLEMENTO_DESCRICAO = 'SEM GELO'"),
            Scalar("SELECT NUMERO_ITEM FROM VENDA WHERE TBL_PRODUTO_ID = 12"));
}

TEST_F(FailingLineTest, WritesTheDaoTurnsIntoFalseReportTheDatabaseMessage) {
  TVendaItemDAO dao(fresh_.get(), &log_);
  struct Case {
    const char* where;
    std::function<bool()> write;
  };
  const Case cases[] = {
      {"TVendaItemDAO.InserirItem",
       [&] {
         int id = 0;
         std::string msg;
         return dao.InserirItem(order_, 0, 0, 7, 0, 0, "7891", "A", 1, id, msg);
       }},
      {"TVendaItemDAO.Salvar",
       [&] {
         TVendaItem v;
         v.FAtendimentoId = order_;
         v.FProdutoId = 12;
         v.FQuantidade = 1;
         return dao.Salvar(v);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    log_.lines.clear();
    EXPECT_FALSE(c.write());
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_NE(log_.lines[0].find(c.where), std::string::npos) << log_.lines[0];
    EXPECT_NE(log_.lines[0].find("E_TESTE_RECUSA"), std::string::npos) << log_.lines[0];
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM VENDA"), 0);
}

// A line whose values the database itself refuses (here a description longer
// than its column, buffered before lines were checked on arrival) fails every
// send the same way: it is refused and logged, and the lines around it are
// written and the send goes on.
TEST_F(ItemEntryTest, ALineTheDatabaseRefusesIsDroppedAndTheKitchenSendGoesOn) {
  struct Hooks : PassThroughHooks {
    void ErrorLog(const std::string& text) override { log += text + "\n"; }
    std::string log;
  };
  ItemBuffer items;
  Hooks hooks;
  DispatchContext context;
  context.items = &items;
  context.hooks = &hooks;
  const std::string lines[] = {
      Line(order_, 0, 10, "2003"),
      Line(order_, 0, 12, "7891", R"("name":")" + std::string(300, 'N') + R"(")"),
      Line(order_, 0, 9, "2002"),
  };
  for (const std::string& l : lines) items.Append(order_, l);
  TAPITavolix api(conn_.get(), ib_.get(), context);
  const json answer = api.updateManipularDBFood(6, R"({"numeroCupom":")" + std::to_string(order_) + R"("})");
  EXPECT_FALSE(answer.dump().find("MSG_ERRO") != std::string::npos) << answer.dump();
  EXPECT_TRUE(items.Pending(order_).empty());
  EXPECT_EQ(Scalar("SELECT LIST(TBL_PRODUTO_ID) FROM (SELECT TBL_PRODUTO_ID FROM VENDA ORDER BY CODIGO)"), "10,9");
  EXPECT_NE(hooks.log.find("Erro ao tentar salvar item."), std::string::npos) << hooks.log;
  EXPECT_NE(hooks.log.find("truncation"), std::string::npos) << hooks.log;
}

// --- A main line and its children as one group, and lines written again ----

// Rows another attachment sees: only what was committed.
int CommittedCount(const std::filesystem::path& db, const std::string& where) {
  db::Connection other(testing::EmbeddedParams(db));
  other.Open();
  db::Transaction tx(other);
  auto q = tx.Prepare("SELECT COUNT(*) FROM VENDA WHERE " + where);
  q.Open();
  const int n = q.Next() ? q.Field(0).AsInt() : -1;
  q.Close();
  tx.Commit();
  return n;
}

TEST_F(ItemEntryTest, AGroupLandsWholeOrNotAtAll) {
  ASSERT_GT(Send(Line(order_, 0, 9, "2002")), 0);  // line 1, on its own
  const std::string of_order = "NUMERO_CUPOM = " + std::to_string(order_);
  auto s = Service();
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    int burger = 0, bacon = 0;
    {
      LineGroupTransaction group(*conn_, order_);
      TVendaItemList fracoes;
      burger = Send(Line(order_, 0, 10, "2003"), &fracoes, s.get());
      bacon = Send(Line(order_, 2, 23, "6003", R"("item":"1","price":"6")"), &fracoes, s.get());
      ASSERT_GT(bacon, 0);
      // Inside the group its lines are there: the complement found its main
      // line's number and brought the main line's value up to date.
      EXPECT_EQ(Get(bacon).complemento, "2");
      EXPECT_EQ(Col(burger, "VALOR_COMPLEMENTOS"), "6.0000");
      EXPECT_EQ(CommittedCount(db_, of_order), 1);
      if (commit) group.Commit();
    }
    if (!commit) {
      EXPECT_EQ(CommittedCount(db_, of_order), 1);
      // The rolled back main line is not the one later children hang on.
      EXPECT_EQ(TVendaItemDAO::UltimoItemPrincipal(order_), 1);
    } else {
      EXPECT_EQ(CommittedCount(db_, of_order), 3);
      EXPECT_EQ(Get(burger).numero, "2");
      EXPECT_EQ(Get(bacon).complemento, "2");
      EXPECT_EQ(Col(burger, "VALOR_COMPLEMENTOS"), "6.0000");
    }
  }
}

// After a crash or a failed send the buffer writes a group again with the
// keys its lines drew: whether or not the first attempt reached the
// database, the order ends with each line once.
TEST_F(ItemEntryTest, ALineWrittenAgainWithItsKeysRewritesItsOwnRow) {
  for (bool first_committed : {true, false}) {
    SCOPED_TRACE(first_committed);
    const int order = first_committed ? order_ : NewOrder(4, "B");
    ItemLineKeys burger, bacon;
    auto write_group = [&](bool commit) {
      auto conn = Open(db_);  // a new process: new connection, nothing remembered
      ForgetOrder(order);
      auto s = Service(conn.get());
      LineGroupTransaction group(*conn, order);
      s->FChavesDaLinha = &burger;
      ASSERT_GT(Send(Line(order, 0, 10, "2003"), nullptr, s.get()), 0);
      s->FChavesDaLinha = &bacon;
      ASSERT_GT(Send(Line(order, 2, 23, "6003", R"("item":"1","price":"6")"), nullptr, s.get()), 0);
      if (commit) group.Commit();
    };
    write_group(first_committed);
    ASSERT_TRUE(burger.Drawn());
    ASSERT_TRUE(bacon.Drawn());
    EXPECT_EQ(bacon.complemento_cod, burger.numero_item);
    const ItemLineKeys drawn_burger = burger, drawn_bacon = bacon;
    write_group(true);
    EXPECT_EQ(burger.codigo, drawn_burger.codigo);  // not drawn again
    EXPECT_EQ(bacon.codigo, drawn_bacon.codigo);

    EXPECT_EQ(Count("SELECT COUNT(*) FROM VENDA WHERE NUMERO_CUPOM = " + std::to_string(order)), 2);
    EXPECT_EQ(Get(drawn_burger.codigo).numero, std::to_string(drawn_burger.numero_item));
    EXPECT_EQ(Get(drawn_bacon.codigo).numero, std::to_string(drawn_bacon.numero_item));
    EXPECT_EQ(Get(drawn_bacon.codigo).complemento, std::to_string(drawn_burger.numero_item));
    EXPECT_EQ(Col(drawn_burger.codigo, "VALOR_COMPLEMENTOS"), "6.0000");  // counted once
  }
}

TEST_F(ItemEntryTest, NoOtherSaveOfTheOrderTakesANumberAGroupHolds) {
  std::atomic<bool> other_done{false};
  int other = 0;
  std::thread t;
  {
    LineGroupTransaction group(*conn_, order_);
    ASSERT_GT(Send(Line(order_, 0, 10, "2003")), 0);  // line 1, not committed yet
    t = std::thread([&] {
      auto conn = Open(db_);
      other = Send(Line(order_, 0, 12, "7891"), nullptr, Service(conn.get()).get());
      other_done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(other_done);  // waits for the group
    group.Commit();
  }
  t.join();
  EXPECT_EQ(Get(other).numero, "2");
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT NUMERO_ITEM) FROM VENDA"), 2);
}

TEST_F(ItemEntryTest, AChildTheProcessKnowsNoMainLineForHangsOnTheLastOneWritten) {
  Send(Line(order_, 0, 10, "2003"));
  Send(Line(order_, 0, 9, "2002"));
  ForgetOrder(order_);  // a restart, or the order released and taken up again
  const int bacon = Send(Line(order_, 2, 23, "6003", R"("item":"1")"));
  EXPECT_EQ(Get(bacon).complemento, "2");
}

TEST_F(ItemEntryTest, AReleasedOrderIsForgotten) {
  Send(Line(order_, 0, 10, "2003"));
  ASSERT_EQ(TVendaItemDAO::UltimoItemPrincipal(order_), 1);
  const std::size_t remembered = RememberedOrderCount();
  // Operation 17: the order's entry goes, not just its value.
  Service()->DesbloquearVenda(R"({"numeroCupom":")" + std::to_string(order_) + R"("})");
  EXPECT_EQ(TVendaItemDAO::UltimoItemPrincipal(order_), 0);
  EXPECT_EQ(RememberedOrderCount(), remembered - 1);
}

TEST_F(ItemEntryTest, TwoFlushesOfOneOrderTakeDistinctLineNumbers) {
  constexpr int kLines = 12;
  auto flush = [&](int produto, const std::string& code) {
    auto conn = Open(db_);
    auto s = Service(conn.get());
    for (int i = 0; i < kLines; ++i) Send(Line(order_, 0, produto, code), nullptr, s.get());
  };
  std::thread a(flush, 10, "2003"), b(flush, 12, "7891");
  a.join();
  b.join();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM VENDA"), 2 * kLines);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT NUMERO_ITEM) FROM VENDA"), 2 * kLines);
  EXPECT_EQ(Scalar("SELECT MAX(NUMERO_ITEM) FROM VENDA"), std::to_string(2 * kLines));
}

TEST_F(ItemEntryTest, ItemsArrayListsEachActiveLineOnceWithItsImage) {
  // The bacon belongs to two complement groups: one row per group.
  Exec(*conn_, "INSERT INTO PRODUTO_COMPLEMENTO_GRUPO (PRODUTO_COMPLEMENTO_GRUPO_ID, NOME) VALUES (1, 'ADICIONAIS')");
  Exec(*conn_, "INSERT INTO PRODUTO_COMPLEMENTO_GRUPO (PRODUTO_COMPLEMENTO_GRUPO_ID, NOME) VALUES (2, 'EXTRAS')");
  Exec(*conn_,
       "INSERT INTO PRODUTO_COMPLEMENTO (PRODUTO_COMPLEMENTO_COD, PRODUTO_COD_PRINCIPAL, PRODUTO_COD_COMPLEMENTO, "
       "PRODUTO_COMPLEMENTO_GRUPO_ID) VALUES (1, '2003', '6003', 1)");
  Exec(*conn_,
       "INSERT INTO PRODUTO_COMPLEMENTO (PRODUTO_COMPLEMENTO_COD, PRODUTO_COD_PRINCIPAL, PRODUTO_COD_COMPLEMENTO, "
       "PRODUTO_COMPLEMENTO_GRUPO_ID) VALUES (2, '1001', '6003', 2)");
  testing::WriteFile(dir_ / "Imagens" / "2003.jpg", "abc");
  testing::WriteFile(dir_ / "segredo.jpg", "xyz");

  const int burger = Send(Line(order_, 0, 10, "2003", R"("quantity":"2","price":"34.9")"));
  const int bacon = Send(Line(order_, 2, 23, "6003", R"("item":"1","price":"6")"));
  const int estranho = Send(Line(order_, 0, 12, "../segredo"));
  const int pizza = Send(Line(order_, 0, 1, "1001"));
  const int cancelado = Send(Line(order_, 0, 9, "2002"));
  Exec(*conn_, "UPDATE VENDA SET STATUS = 'C' WHERE CODIGO = " + std::to_string(cancelado));
  Exec(*conn_, "INSERT INTO TBL_VENDA_CONT_IMPR (TBL_VENDA_CONT_IMPR_ID, TBL_VENDA_ID) VALUES (1, " +
                   std::to_string(bacon) + ")");

  TVendaItemDAO dao(conn_.get());
  json itens = dao.GetVendaItensJsonObject(order_);
  ASSERT_EQ(itens.size(), 4u) << itens.dump();
  std::map<std::string, json> by_id;
  for (const json& i : itens) by_id[i["CAIXACUPOMITEM_CONTROLE"].get<std::string>()] = i;
  const json& b = by_id.at(std::to_string(burger));
  EXPECT_EQ(b["IMAGE"], "YWJj");
  EXPECT_EQ(b["CODIGO"], "2003");
  EXPECT_EQ(b["QUANTIDADE"], "2");
  EXPECT_EQ(b["TIPOITEM"], "0");
  EXPECT_EQ(b["PROCESSADO"], "0");
  EXPECT_EQ(b["FRACAO_VENDA"], "0");
  EXPECT_EQ(by_id.at(std::to_string(bacon))["PROCESSADO"], "1");
  EXPECT_EQ(by_id.at(std::to_string(estranho))["IMAGE"], "");
  EXPECT_EQ(by_id.at(std::to_string(pizza))["FRACAO_VENDA"], "1");
  EXPECT_EQ(dao.GetVendaItensJsonObject(order_ + 1000), json::array());
}

TEST_F(ItemEntryTest, PaymentsArrayLeavesOutChangeAndServerLines) {
  Exec(*conn_,
       "INSERT INTO TIPOPAGAMENTO (CODIGO, TIPOPAGAMENTO_ID, DESCRICAO, SINAL, TIPO_TEF, TIPO_RECEBIMENTO_TEF) "
       "VALUES ('02', 2, 'CARTAO \"X\"', 'C', 1, 2)");
  const std::string o = std::to_string(order_);
  Exec(*conn_, "INSERT INTO VENDA_NUMERARIO (VENDA_NUMERARIO_COD, VENDA_CABECALHO_COD, TIPO_RECEBIMENTO_COD, "
               "VALOR_RECEBIDO, TIPO, NUMERARIO_VARIAVEL, NSU_POS) VALUES (1, " + o + ", '02', 12.5, 'R', 0, '999')");
  Exec(*conn_, "INSERT INTO VENDA_NUMERARIO (VENDA_NUMERARIO_COD, VENDA_CABECALHO_COD, TIPO_RECEBIMENTO_COD, "
               "VALOR_RECEBIDO, TIPO, NUMERARIO_VARIAVEL) VALUES (2, " + o + ", '02', -2, 'T', 0)");
  Exec(*conn_, "INSERT INTO VENDA_NUMERARIO (VENDA_NUMERARIO_COD, VENDA_CABECALHO_COD, TIPO_RECEBIMENTO_COD, "
               "VALOR_RECEBIDO, TIPO, NUMERARIO_VARIAVEL) VALUES (3, " + o + ", '02', 4, 'R', 1)");
  TVendaItemDAO dao(conn_.get());
  EXPECT_EQ(dao.GetVendaPagamentosJsonObject(order_),
            json::parse(R"([{"DESCRICAO":"CARTAO X","VALOR":"12,5","ID_PAY":"2","ID_TEF":"1","TIPO_NUMERARIO":"2",)"
                        R"("ID":"1","OPERACAO":"C","NSU":"999"}])"));
  EXPECT_EQ(dao.GetVendaPagamentosJsonObject(order_ + 1), json::array());
}

TEST_F(ItemEntryTest, APayloadNestedTooDeepIsInvalidJsonAndItsQuoteIsCut) {
  const std::string deep = R"({"itemCaixa":"1","a":)" + std::string(50000, '[') + std::string(50000, ']') + "}";
  for (bool cancel : {true, false}) {
    auto s = Service();
    auto r = cancel ? s->CancelarVendaItem(deep) : s->InserirOuAtualizarItem(deep, false);
    EXPECT_EQ(r->GetStatusCode(), 404);
    EXPECT_EQ(r->GetMensagemErro().rfind("Arquivo JSON inválido: { {", 0), 0u);
    EXPECT_LT(r->GetMensagemErro().size(), 1000u);
  }
}

}  // namespace
}  // namespace ordalo
