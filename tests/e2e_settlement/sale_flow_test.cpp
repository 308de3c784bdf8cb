// A whole sale over HTTP against the real ordalo-server on the demo shop:
// open a table, send items, the kitchen send, list payment types, add and
// remove a card payment, close with cash and change, and close again.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/pt_br.hpp"
#include "common/rounding.hpp"
#include "support/demo_server.hpp"

namespace ordalo {
namespace {

using json = nlohmann::json;
using testing::ServerProcess;

class SaleFlowTest : public testing::DemoServerTest {
 protected:
  std::string ExtraConfig() const override { return testing::kSaleSettings; }
};

TEST_F(SaleFlowTest, FromOpeningTheTableToTheClosedSale) {
  ServerProcess server(dir_.path());
  ASSERT_TRUE(server.WaitReady(port_)) << server.Output();

  json dados = Call(2, {{"mesa", "12"}, {"dispositivo", "TAB01"}, {"idFuncionario", "1"}});
  ASSERT_EQ(dados.size(), 1u);
  const std::string order = dados[0]["ID"];
  const std::string where = " WHERE NUMERO_CUPOM = " + order;
  auto line = [&](json j) {
    j["numeroCupom"] = order;
    j["dispositivo"] = "TAB01";
    j["idFuncionario"] = "1";
    EXPECT_EQ(Call(3, j), json::array());
  };
  // Two sodas, a half-and-half pizza with a filled crust, a burger with an egg.
  line({{"type", "0"}, {"Id", "12"}, {"code", "7891000001011"}, {"quantity", "2"}, {"price", "7.00"}});
  line({{"type", "0"}, {"Id", "1"}, {"code", "1001"}, {"quantity", "1"}, {"price", "0"}});
  line({{"type", "1"}, {"Id", "2"}, {"code", "1002"}, {"quantity", "0.5"}, {"qtde", "0.5"}, {"price", "52.90"}});
  line({{"type", "1"}, {"Id", "3"}, {"code", "1003"}, {"quantity", "0.5"}, {"qtde", "0.5"}, {"price", "49.90"}});
  line({{"type", "2"}, {"Id", "21"}, {"code", "6001"}, {"item", "1"}, {"quantity", "1"}, {"price", "9.00"}});
  line({{"type", "0"}, {"Id", "10"}, {"code", "2003"}, {"quantity", "1"}, {"price", "34.90"}});
  line({{"type", "2"}, {"Id", "24"}, {"code", "6004"}, {"item", "3"}, {"quantity", "1"}, {"price", "2.50"}});

  // The kitchen send: lines written, totals follow the priced lines, every
  // line waits for the printing station, the order is released.
  dados = Call(6, {{"numeroCupom", order}, {"dispositivo", "TAB01"}, {"pessoas", "2"}, {"preFechamento", "0"}});
  EXPECT_EQ(dados, json::parse(R"([{"MSG":""}])"));
  const std::string lines = Scalar("SELECT COUNT(*) FROM VENDA" + where + " AND STATUS = 'A'");
  EXPECT_EQ(lines, "7");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM VENDA" + where + " AND PROCESSADO = 'N'"), lines);
  EXPECT_EQ(Scalar("SELECT CAST(SUM(CUPOM_VALOR_TOTAL) AS NUMERIC(18,2)) FROM VENDA" + where +
                   " AND STATUS = 'A' AND CUPOM_IMPRIMIR = 1"),
            Scalar("SELECT CAST(VALOR_ITENS AS NUMERIC(18,2)) FROM CABECALHO_VENDA" + where));
  EXPECT_EQ(Scalar("SELECT POSICAO_VENDA || ' ' || QTDE_PESSOAS || ' ' || VENDA_USO FROM CABECALHO_VENDA" + where),
            "1 2 0");

  // Payment types the handhelds may offer.
  dados = Call(20, json::object());
  ASSERT_EQ(dados.size(), 3u) << dados.dump();
  EXPECT_EQ(dados[0]["NOME"], "DINHEIRO");
  EXPECT_EQ(dados[0]["POS7"], "0");
  EXPECT_EQ(dados[1]["ID"], "2");
  EXPECT_EQ(dados[1]["POS7"], "1");

  // A card payment added, then removed.
  json card = {{"authorization", "123456"}, {"amount", "1000"}, {"time", "20240305142207"}, {"stan", "000123"}};
  dados = Call(24, {{"numeroCupom", order},
                    {"dispositivo", "TAB01"},
                    {"pagamento", {{"idPay", "2"}, {"price", "10.00"}, {"nsu", "000123"}, {"json", card}}}});
  ASSERT_EQ(dados.size(), 1u);
  EXPECT_EQ(dados[0]["MSG"], "");
  const std::string id = dados[0]["ID"];
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TEF_LOG T JOIN VENDA_NUMERARIO V ON V.TEF_LOG_COD = T.TEF_LOG_COD WHERE "
                   "V.VENDA_NUMERARIO_COD = " + id),
            "1");
  dados = Call(25, {{"numeroCupom", order}, {"dispositivo", "TAB01"}, {"id", id}});
  EXPECT_EQ(dados, json::parse(R"([{"MSG":"","ID":")" + id + R"("}])"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM VENDA_NUMERARIO WHERE VENDA_CABECALHO_COD = " + order), "0");

  // Close with cash: 20.00 more than is due.
  const long double due = std::stold(Scalar(
      "SELECT CAST(VALOR_ITENS - VALOR_DESCONTO_ITENS + COALESCE(VALOR_ACRESCIMO, 0) - COALESCE(VALOR_DESCONTO, 0) + "
      "COALESCE(VALOR_SERVICO, 0) + COALESCE(VALOR_ENTREGA, 0) AS NUMERIC(18,2)) FROM CABECALHO_VENDA" + where));
  ASSERT_GT(due, 0);
  const std::string paid = FormatFixed15(due + 20, 2);
  const json closing = {{"numeroCupom", order}, {"dispositivo", "TAB01"}, {"pessoas", "2"}, {"mesa", "12"},
                        {"sat", "0"},           {"pagamento", json::array({{{"idPay", "1"}, {"price", paid}}})}};
  dados = Call(21, closing);
  EXPECT_EQ(dados, json::parse(R"([{"MSG":""}])"));
  EXPECT_EQ(Scalar("SELECT STATUS || POSICAO_VENDA || VENDA_USO FROM CABECALHO_VENDA" + where), "F30");
  const std::string cupom = Scalar("SELECT CUPOM_CABECALHO_COD FROM CABECALHO_VENDA" + where);
  ASSERT_NE(cupom, "");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM cabecalho_do_cupom WHERE cupom_cabecalho_cod = " + cupom), "1");
  EXPECT_EQ(Scalar("SELECT LIST(TIPO || ':' || TRIM(TIPO_RECEBIMENTO_COD) || ':' || CAST(VALOR_RECEBIDO AS "
                   "NUMERIC(18,2)), ' ') FROM (SELECT * FROM CUPOM_NUMERARIO WHERE CUPOM_CABECALHO_COD = " + cupom +
                   " ORDER BY TIPO)"),
            "R:01:" + paid + " T:01:20.00");
  const std::string moves = Scalar("SELECT COUNT(*) FROM ESTOQUE_MOVIMENTO M JOIN VENDA V ON V.CODIGO = "
                                   "M.CUPOM_DETALHE_COD WHERE M.OPERACAO = 'SV' AND V.NUMERO_CUPOM = " + order);
  // Only the sodas are kept in stock: the dishes are made to order.
  EXPECT_EQ(moves, "1");
  EXPECT_EQ(Scalar("SELECT CAST(ESTOQUE_ATUAL AS INTEGER) FROM ESTOCAGEM WHERE CODIGO_DO_PRODUTO = '7891000001011'"),
            "238");

  // The same closing sent again books nothing more and answers success.
  dados = Call(21, closing);
  EXPECT_EQ(dados, json::parse(R"([{"MSG":""}])"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM VENDA_NUMERARIO WHERE TIPO = 'R' AND VENDA_CABECALHO_COD = " + order), "1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ESTOQUE_MOVIMENTO M JOIN VENDA V ON V.CODIGO = M.CUPOM_DETALHE_COD WHERE "
                   "M.OPERACAO = 'SV' AND V.NUMERO_CUPOM = " + order),
            moves);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM cabecalho_do_cupom"), "1");
  EXPECT_EQ(Scalar("SELECT CAST(ESTOQUE_ATUAL AS INTEGER) FROM ESTOCAGEM WHERE CODIGO_DO_PRODUTO = '7891000001011'"),
            "238");
}

}  // namespace
}  // namespace ordalo
