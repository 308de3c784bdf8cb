// A handheld's order over HTTP against the real ordalo-server on the demo
// shop: open a table, send lines one by one, send them to the kitchen, reopen
// the order, cancel a line, release the order.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/demo_server.hpp"

namespace ordalo {
namespace {

using json = nlohmann::json;
using testing::ServerProcess;

class OrderFlowTest : public testing::DemoServerTest {};

TEST_F(OrderFlowTest, TableOrderFromOpeningToRelease) {
  ServerProcess server(dir_.path());
  ASSERT_TRUE(server.WaitReady(port_)) << server.Output();

  // Open table 12.
  json dados = Call(2, {{"mesa", "12"}, {"dispositivo", "TAB01"}, {"idFuncionario", "1"}});
  ASSERT_EQ(dados.size(), 1u);
  const std::string order = dados[0]["ID"];
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(dados[0]["ITENS"], json::array());

  // Another handheld on the same table is told who holds it.
  dados = Call(2, {{"mesa", "12"}, {"dispositivo", "TAB02"}});
  EXPECT_EQ(dados[0]["MSG"], "A mesa escolhida ja esta em uso pelo terminal #2 - TAB01 (pocket app).");
  EXPECT_EQ(dados[0]["ID"], "");

  // Lines one by one, priced as the handheld's listing shows them: a drink, a
  // half-and-half pizza with a filled crust, a burger.
  auto line = [&](json j) {
    j["numeroCupom"] = order;
    j["dispositivo"] = "TAB01";
    j["idFuncionario"] = "1";
    EXPECT_EQ(Call(3, j), json::array());
  };
  line({{"type", "0"}, {"Id", "12"}, {"code", "7891000001011"}, {"quantity", "2"}, {"price", "7.00"}});
  line({{"type", "0"}, {"Id", "1"}, {"code", "1001"}, {"quantity", "1"}, {"price", "0"}});
  line({{"type", "1"}, {"Id", "2"}, {"code", "1002"}, {"quantity", "0.5"}, {"qtde", "0.5"}, {"price", "52.90"}});
  line({{"type", "1"}, {"Id", "3"}, {"code", "1003"}, {"quantity", "0.5"}, {"qtde", "0.5"}, {"price", "49.90"}});
  line({{"type", "2"}, {"Id", "21"}, {"code", "6001"}, {"item", "1"}, {"quantity", "1"}, {"price", "9.00"}});
  line({{"type", "0"}, {"Id", "10"}, {"code", "2003"}, {"quantity", "1"}, {"price", "34.90"}});
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM VENDA WHERE NUMERO_CUPOM = " + order), "0");

  // To the kitchen: the buffer is written.
  Call(6, {{"numeroCupom", order}, {"dispositivo", "TAB01"}, {"pessoas", "2"}, {"preFechamento", "N"}});
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM VENDA WHERE NUMERO_CUPOM = " + order), "6");
  // The flavours and the crust hang on the pizza (line 2).
  EXPECT_EQ(Scalar("SELECT LIST(TIPO_ITEM || ':' || COMPLEMENTO_COD, ' ') FROM (SELECT TIPO_ITEM, COMPLEMENTO_COD "
                   "FROM VENDA WHERE NUMERO_CUPOM = " + order + " AND COMPLEMENTO_COD IS NOT NULL ORDER BY CODIGO)"),
            "1:2 1:2 2:2");

  // The holder reopens the order with its number and sees its lines.
  dados = Call(2, {{"mesa", "12"}, {"dispositivo", "TAB01"}, {"numeroCupom", order}});
  ASSERT_EQ(dados.size(), 1u);
  EXPECT_EQ(dados[0]["ID"], order);
  EXPECT_EQ(dados[0]["MSG"], "");
  const json& itens = dados[0]["ITENS"];
  ASSERT_EQ(itens.size(), 6u) << itens.dump();
  std::map<std::string, json> by_code;
  for (const json& i : itens) by_code[i["CODIGO"].get<std::string>()] = i;
  EXPECT_EQ(by_code["7891000001011"]["QUANTIDADE"], "2");
  EXPECT_EQ(by_code["7891000001011"]["PRECOUNITARIOBRUTO"], "7");
  EXPECT_EQ(by_code["1002"]["PRECOUNITARIOBRUTO"], "52,9");
  EXPECT_EQ(by_code["1002"]["TIPOITEM"], "1");
  EXPECT_EQ(by_code["1003"]["QUANTIDADE"], "0,5");
  EXPECT_EQ(by_code["6001"]["VALORCOMPLEMENTOS"], "9");
  EXPECT_EQ(by_code["1001"]["FRACAO_VENDA"], "1");
  // Filled from the product register on the way in.
  EXPECT_EQ(by_code["2003"]["PRECOUNITARIOBRUTO"], "34,9");
  EXPECT_EQ(by_code["2003"]["DESCRICAO"], "X-BURGUER ARTESANAL");
  EXPECT_EQ(by_code["2003"]["UNIDADE"], "UN");
  EXPECT_EQ(by_code["2003"]["INFORMACAO_ADICIONAL"], "");
  EXPECT_EQ(by_code["1001"]["INFORMACAO_ADICIONAL"], "8 FATIAS. ESCOLHA ATE 3 SABORES.");
  EXPECT_EQ(dados[0]["PAGAMENTOS"], json::array());

  // Cancel the drink.
  const std::string drink = by_code["7891000001011"]["CAIXACUPOMITEM_CONTROLE"];
  dados = Call(8, {{"itemCaixa", drink}, {"idFuncionario", "1"}, {"numeroCupom", order}, {"dispositivo", "TAB01"}});
  EXPECT_EQ(dados, json::parse(R"([{"MENSAGEM":""}])"));
  EXPECT_EQ(Scalar("SELECT STATUS || CUPOM_IMPRIMIR FROM VENDA WHERE CODIGO = " + drink), "C0");
  // Looking the table up again: the holder names its order, which lets it through.
  dados = Call(19, {{"mesa", "12"}, {"dispositivo", "TAB01"}, {"numeroCupom", order}});
  EXPECT_EQ(dados[0]["ID"], order);

  // Release: the order is free for any handheld.
  dados = Call(17, {{"numeroCupom", order}, {"dispositivo", "TAB01"}});
  EXPECT_EQ(dados, json::parse(R"([{"MSG":""}])"));
  EXPECT_EQ(Scalar("SELECT VENDA_USO FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = " + order), "0");
  dados = Call(2, {{"mesa", "12"}, {"dispositivo", "TAB02"}});
  EXPECT_EQ(dados[0]["ID"], order);
  EXPECT_EQ(dados[0]["ITENS"].size(), 5u);
}

TEST_F(OrderFlowTest, DevicesOpeningOneFreeTableOrTabAtOnceShareOneOrder) {
  ServerProcess server(dir_.path());
  ASSERT_TRUE(server.WaitReady(port_)) << server.Output();
  struct Case {
    const char* key;
    const char* value;
    const char* where;
  };
  const Case cases[] = {{"comanda", "401", "MESA_COD = '401'"}, {"mesa", "13", "PRACA_MESA_COD = (SELECT "
                                                                             "PRACA_MESA_COD FROM PRACA_MESA WHERE MESA = 13)"}};
  for (const Case& c : cases) {
    constexpr int kDevices = 12;
    std::atomic<int> ready{0}, opened{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kDevices; ++i) {
      threads.emplace_back([&, i] {
        const json payload{{c.key, c.value}, {"dispositivo", "Q" + std::to_string(i)}};
        ++ready;
        while (ready < kDevices) std::this_thread::yield();
        auto r = testing::OperationRequest(port_, 2, payload.dump());
        json body = json::parse(r.body, nullptr, false);
        if (body.is_object() && body["result"][0]["dados"][0].value("ID", "") != "") ++opened;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(opened, 1) << c.key;
    EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM CABECALHO_VENDA WHERE STATUS = 'A' AND ") + c.where), "1")
        << c.key;
  }
}

}  // namespace
}  // namespace ordalo
