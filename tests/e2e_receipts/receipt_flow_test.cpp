// The receipt texts over HTTP against the real ordalo-server on the demo
// shop: a half-and-half pizza on the pre-closing bill (operation 22) and a
// text sent to the server's printer (operation 23).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/demo_server.hpp"
#include "support/receipt_lines.hpp"

namespace ordalo {
namespace {

using json = nlohmann::json;
using testing::ServerProcess;

class ReceiptFlowTest : public testing::DemoServerTest {
 protected:
  std::string ExtraConfig() const override { return testing::kSaleSettings; }
};

TEST_F(ReceiptFlowTest, TheBillOfAHalfAndHalfPizza) {
  ServerProcess server(dir_.path());
  ASSERT_TRUE(server.WaitReady(port_)) << server.Output();

  json dados = Call(2, {{"mesa", "12"}, {"dispositivo", "TAB01"}, {"idFuncionario", "1"}});
  ASSERT_EQ(dados.size(), 1u);
  const std::string order = dados[0]["ID"];
  auto line = [&](json j) {
    j["numeroCupom"] = order;
    j["dispositivo"] = "TAB01";
    j["idFuncionario"] = "1";
    EXPECT_EQ(Call(3, j), json::array());
  };
  line({{"type", "0"}, {"Id", "1"}, {"code", "1001"}, {"quantity", "1"}, {"price", "0"}});
  line({{"type", "1"}, {"Id", "2"}, {"code", "1002"}, {"quantity", "0.5"}, {"qtde", "0.5"}, {"price", "52.90"}});
  line({{"type", "1"}, {"Id", "3"}, {"code", "1003"}, {"quantity", "0.5"}, {"qtde", "0.5"}, {"price", "49.90"}});
  dados = Call(6, {{"numeroCupom", order}, {"dispositivo", "TAB01"}, {"pessoas", "2"}, {"preFechamento", "2"}});
  EXPECT_EQ(dados, json::parse(R"([{"MSG":""}])"));

  // A cash payment of 60,00.
  dados = Call(24, {{"numeroCupom", order}, {"dispositivo", "TAB01"}, {"pagamento", {{"idPay", "1"}, {"price", "60.00"}}}});
  ASSERT_EQ(dados.size(), 1u);
  EXPECT_EQ(dados[0]["MSG"], "");

  // The pizza is one line at the price of its dearest half; its halves are
  // off the receipt. The title carries the time of the request.
  dados = Call(22, {{"numeroCupom", order}, {"dispositivo", "TAB01"}, {"colunas", "48"}});
  ASSERT_EQ(dados.size(), 1u) << dados.dump();
  EXPECT_EQ(dados[0]["qrcode"], "");
  EXPECT_EQ(dados[0]["rodape"], "");
  const std::vector<std::string> texto = testing::ReceiptLines(dados[0]["texto"]);
  ASSERT_GT(texto.size(), 3u);
  const std::string kTitulo = texto[3];
  EXPECT_EQ(kTitulo.substr(0, 14), "Cupom #" + std::string(6 - order.size(), '0') + order + " ");
  EXPECT_EQ(kTitulo.size(), 48u);
  const std::vector<std::string> esperado = {
      "================================================",
      "                   1130815577                   ",
      "================================================",
      kTitulo,
      "",
      "Item  Codigo       Descricao",
      "            Quantidade x Vlr. unit. =  Vlr. tot.",
      "------------------------------------------------",
      "001 1001           PIZZA GRANDE ATE 3 SABORES",
      "                  1 UN x      52,90 =      52,90",
      "                                      ----------",
      "Subtotal (R$)                              52,90",
      "------------------------------------------------",
      "TOTAL (R$)                                 52,90",
      "DINHEIRO                                   60,00",
      "Troco                                       7,10",
      "",
      "Vendedor: MARIA",
      "________________________________________________",
      "                Ordalonet App Pocket  v. 1.0.8.4",
      "",
  };
  EXPECT_EQ(texto, esperado);

  // A text sent to the server's printer: the base driver takes it.
  dados = Call(23, {{"texto", "<centralizado>Mesa 12</centralizado>{<br>}Obrigado"}, {"dispositivo", "TAB01"}});
  EXPECT_EQ(dados, json::parse(R"([{"MSG":""}])"));
}

}  // namespace
}  // namespace ordalo
