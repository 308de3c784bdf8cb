/*
 * Builds on FoodTest a settlement fixture whose SetUp writes the config, points reporter_ at a
 * captured log and seeds parameters, printers, a cash register with two openings, payment types,
 * priced products with barcode rows and a two-material recipe for the caipirinha. Tests then open
 * orders through NovoPedido with NewOrder, post item lines with AddLine as the kitchen send does,
 * or take OrderOf4230 for a ready two-line order with its totals calculated. CapturedLog keeps
 * every reported error, so a test can search the joined text for a driver's message.
 */
#pragma once
// Test support for settlement: the order fixture plus payment types, an open
// cash register, kitchen stations, priced products with a recipe, and
// helpers to put lines and payments on an order.

#include <string>
#include <vector>

#include "common/error_reporter.hpp"
#include "food/venda_item_dao.hpp"
#include "orders/food_fixture.hpp"

namespace ordalo::testing {

// Keeps each reported error, in arrival order, so a test can assert that a message reached the
// reporter.
class CapturedLog : public ErrorReporter {
 public:
  void ReportError(const std::string& text) override { lines.push_back(text); }
  // Ends every line with a newline, so an empty log gives an empty string and any find() on it
  // fails.
  std::string All() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
  std::vector<std::string> lines;
};

class SettlementTest : public FoodTest {
 protected:
  // The config each settlement test starts from; a test needing more sections writes kConfig
  // followed by its own text, as the operation 20 test does with [REST].
  static constexpr const char* kConfig =
      "[ATENDIMENTO]\nCAIXA_COD=1\nTIPO_RECEBIMENTO_COD_SERVICO=09\n[DELIVERY]\nNUMERARIO_ENTREGA=10\n"
      "[VENDAS]\nLOCAL_ESTOQUE_PADRAO=1\n[IMPRESSAO.PRE_FECHAMENTO_MESA]\nIMPRESSORA_PRE_FECHAMENTO=1\n";

  void SetUp() override {
    FoodTest::SetUp();
    WriteConfig(kConfig);
    // reporter_ points at log_, a member of this fixture, so the pointer is only good while the
    // fixture lives.
    reporter_ = &log_;
    // Register 1 gets two openings: opening 5 carries a closing time in the past and opening 6
    // none; the card test expects 6 in its record, the one still open.
    const char* sql[] = {
        "INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_STRING) VALUES ('ESTOQUE_CALCULO_LOCAL', 'S', 'S')",
        "INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_STRING) VALUES ('TIPO_DESCONTO_ITENS', 'S', 'A')",
        "INSERT INTO TBL_IMPRESSORA (TBL_IMPRESSORA_COD, DESCRICAO, PORTA) VALUES (1, 'CAIXA', 'USB001')",
        "INSERT INTO TABELA_IMPRESSAO (IMPRESSAO_COD, DESCRICAO, PORTA, TIPO) VALUES (1, 'COZINHA', 'P1', 'C')",
        "INSERT INTO TABELA_IMPRESSAO (IMPRESSAO_COD, DESCRICAO, PORTA, TIPO) VALUES (2, 'BAR', 'P2', 'C')",
        "INSERT INTO CAIXA (CODIGO_DO_CAIXA, DESCRICAO) VALUES (1, 'SALAO')",
        "INSERT INTO ABERTURA_DE_CAIXA (CODIGO_DA_ABERTURA, CODIGO_DO_CAIXA, DATA_DO_FECHAMENTO) VALUES (5, 1, "
        "CURRENT_TIMESTAMP - 1)",
        "INSERT INTO ABERTURA_DE_CAIXA (CODIGO_DA_ABERTURA, CODIGO_DO_CAIXA) VALUES (6, 1)",
    };
    for (const char* s : sql) Exec(*conn_, s);
    // Payment types: cash gives change in cash; the card names the voucher
    // as its change type; the voucher names none.
    const char* tipos[] = {
        "('01', 1, 'DINHEIRO', 'C', 1, 0, NULL, '01')",  "('02', 2, 'CARTAO', 'C', 1, 1, 2, '05')",
        "('05', 5, 'VALE', 'C', 1, 1, 5, NULL)",         "('06', 6, 'FIADO', 'D', 1, 0, NULL, NULL)",
        "('07', 7, 'DESCONTO', 'B', 1, 0, NULL, NULL)",  "('08', 8, 'ACRESCIMO', 'A', 1, 0, NULL, NULL)",
        "('09', 9, 'SERVICO', 'A', 1, 0, NULL, NULL)",   "('10', 10, 'ENTREGA', 'A', 1, 0, NULL, NULL)",
        "('11', 11, 'CHEQUE', 'C', 0, 0, NULL, NULL)",
    };
    // Each row holds code, id, name, sign class, status, card flag, card receiving type and change
    // type, in the insert's column order; the cheque alone has status 0.
    for (const char* t : tipos)
      Exec(*conn_, std::string("INSERT INTO TIPOPAGAMENTO (CODIGO, TIPOPAGAMENTO_ID, DESCRICAO, SINAL, STATUS, "
                               "TIPO_TEF, TIPO_RECEBIMENTO_TEF, TIPO_PAGAMENTO_COD_TROCO) VALUES ") +
                       t);
    // Burger (kitchen), soda (bar), caipirinha made of cachaça and lime,
    // the materials, and the service product.
    const char* produtos[] = {
        "(10, '2003', 'X-BURGUER', 'P', 34.90, 1)", "(12, '7891', 'REFRI', 'P', 7.40, 2)",
        "(30, '3003', 'CAIPIRINHA', 'P', 15.00, 2)", "(91, '9001', 'CACHACA', 'M', 30.00, NULL)",
        "(92, '9002', 'LIMAO', 'M', 1.00, NULL)",    "(99, 'SERV', 'TAXA DE SERVICO', 'S', 0, NULL)",
    };
    // Columns: internal code, barcode, name, type, sale price and print station (1 and 2 are the
    // kitchen and bar stations inserted above); the materials have no station.
    for (const char* p : produtos)
      Exec(*conn_, std::string("INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, TIPO, PRECO_DE_VENDA, "
                               "IMPRESSAO_COD) VALUES ") +
                       p);
    Exec(*conn_, "UPDATE PRODUTO SET NOME_REDUZIDO = NOME");
    // One code row per product, its id and product id both the internal code, so each of the six
    // barcodes maps back to its product.
    Exec(*conn_,
         "INSERT INTO TBL_PRODUTO_CODIGO (TBL_PRODUTO_CODIGO_ID, TBL_PRODUTO_ID, CODIGO_BARRAS, TIPO_CODIGO, STATUS) "
         "SELECT CODIGO_INTERNO, CODIGO_INTERNO, CODIGO_DE_BARRA, 1, 1 FROM PRODUTO");
    // Recipe rows link the caipirinha's barcode to each material's barcode, with quantity and cost
    // price: 0.060 of cachaça and 1 lime.
    Exec(*conn_,
         "INSERT INTO DETALHE_PRODUTO (DETALHE_PRODUTO_COD, CODIGO_BARRA_PRODUTO, CODIGO_BARRA_MATERIA, QUANTIDADE, "
         "PRECO_CUSTO, STATUS) VALUES (1, '3003', '9001', 0.060, 1.68, 1)");
    Exec(*conn_,
         "INSERT INTO DETALHE_PRODUTO (DETALHE_PRODUTO_COD, CODIGO_BARRA_PRODUTO, CODIGO_BARRA_MATERIA, QUANTIDADE, "
         "PRECO_CUSTO, STATUS) VALUES (2, '3003', '9002', 1, 0.35, 1)");
  }

  // Opens an order for a table and device as employee 7, expects status 200 and returns the ID
  // from the reply's details; stoi throws when that ID is not numeric.
  int NewOrder(int mesa = 12, const std::string& dispositivo = "TAB01") {
    auto r = Service()->NovoPedido(R"({"mesa":")" + std::to_string(mesa) + R"(","dispositivo":")" + dispositivo +
                                   R"(","idFuncionario":"7"})");
    EXPECT_EQ(r->GetStatusCode(), 200) << r->GetJsonDetails();
    const int order = std::stoi(Details(r)["ID"].get<std::string>());
    ForgetOrder(order);
    return order;
  }

  // A line written as the kitchen send writes it; its id.
  int AddLine(int order, int produto, const std::string& code, const std::string& qty, const std::string& price) {
    // Every field goes as a string, type "0", and the boolean passed with it is false.
    json j = {{"numeroCupom", std::to_string(order)}, {"type", "0"},      {"Id", std::to_string(produto)},
              {"code", code},                         {"quantity", qty}, {"price", price},
              {"idFuncionario", "7"}};
    auto r = Service()->InserirOuAtualizarItem(j.dump(), false);
    EXPECT_EQ(r->GetStatusCode(), 200) << r->GetJsonDetails();
    json d = Details(r);
    return d.contains("ID") ? std::stoi(d["ID"].get<std::string>()) : 0;
  }

  // An order of table 12 with a burger and a soda: 42.30.
  int OrderOf4230() {
    // Table 12, a burger at 34.90 and a soda at 7.40; CalcularAtendimento then totals them, 34.90
    // + 7.40 = 42.30.
    const int order = NewOrder();
    AddLine(order, 10, "2003", "1", "34.90");
    AddLine(order, 12, "7891", "1", "7.40");
    Service()->CalcularAtendimento(order);
    return order;
  }

  std::string Str(int v) { return std::to_string(v); }

  // Outlives no test: reporter_ refers to it only for the fixture's lifetime.
  CapturedLog log_;
};

}  // namespace ordalo::testing
