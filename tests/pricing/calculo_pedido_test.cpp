// The recalculation of a whole order (TCabecalhoVendaDAO::CalcularAtendimento)
// with the service totals of its header.

#include <gtest/gtest.h>

#include "food/cabecalho_venda_dao.hpp"
#include "pricing/pricing_fixture.hpp"

namespace ordalo::pricing_test {
namespace {

class CalculoPedidoTest : public PricingTest {
 protected:
  void Calcular(int cupom) {
    TCabecalhoVendaDAO dao(conn_.get());
    dao.CalcularAtendimento(cupom, ib_.get());
  }

  void Numerario(int id, int cupom, const std::string& tipo, const std::string& valor, int variavel) {
    Sql("INSERT INTO VENDA_NUMERARIO (VENDA_NUMERARIO_COD, VENDA_CABECALHO_COD, TIPO_RECEBIMENTO_COD, "
        "VALOR_RECEBIDO, NUMERARIO_VARIAVEL) VALUES (" +
        std::to_string(id) + ", " + std::to_string(cupom) + ", '" + tipo + "', " + valor + ", " +
        std::to_string(variavel) + ")");
  }
};

TEST_F(CalculoPedidoTest, RecalculatesTheLinesAndTheHeaderService) {
  Ini("[ATENDIMENTO]\nPERCENTUAL_SERVICO_MESA=10\nTIPO_RECEBIMENTO_COD_SERVICO=SV\n");
  Pedido(1, "MESA");
  Produto(1, "PRATO", "PRATO", "30");
  Produto(2, "BURG", "X-BURGER", "20");
  Produto(3, "BAC", "BACON", "5");
  Produto(4, "AGUA", "AGUA", "0");
  Inserir({.codigo = 1, .numero_item = 1, .produto = 1, .valor_unitario = "30"});
  Inserir({.codigo = 2, .numero_item = 2, .produto = 2, .quantidade = "2", .valor_unitario = "20"});
  Inserir({.codigo = 3, .numero_item = 3, .tipo_item = 2, .complemento = 2, .produto = 3, .valor_unitario = "5"});
  Inserir({.codigo = 4, .numero_item = 4, .produto = 1, .valor_unitario = "100", .status = "C"});
  Inserir({.codigo = 5, .numero_item = 5, .produto = 4});  // free: off the receipt
  // Service paid as a payment line of its own counts as charged; lines the
  // server booked itself and other payment types do not.
  Numerario(1, 1, "SV", "2.5", 0);
  Numerario(2, 1, "SV", "99", 1);
  Numerario(3, 1, "DI", "50", 0);
  // Another order is left alone.
  Pedido(2, "MESA");
  Inserir({.codigo = 9, .numero_item = 1, .cupom = 2, .produto = 1, .valor_unitario = "30"});

  Calcular(1);
  EXPECT_EQ(Col(1, "VALOR_SERVICO"), "3.00");
  EXPECT_EQ(Col(2, "VALOR_SERVICO"), "4.00");
  EXPECT_EQ(Col(3, "VALOR_TOTAL"), "10.00");  // 5.00 for each of the two burgers
  EXPECT_EQ(Col(3, "VALOR_SERVICO"), "1.00");
  EXPECT_EQ(Col(2, "VALOR_SERVICO_COMPLEMENTOS"), "1.00");
  EXPECT_EQ(Col(2, "CUPOM_VALOR_TOTAL"), "50.00");
  EXPECT_EQ(Col(4, "CUPOM_VALOR_TOTAL"), "null");  // cancelled: untouched
  EXPECT_EQ(Col(5, "CUPOM_IMPRIMIR"), "0");
  EXPECT_EQ(Col(9, "VALOR_TOTAL"), "null");
  EXPECT_EQ(Cab(1, "VALOR_SERVICO"), "8.00");           // 3.00 + 4.00 + 1.00 of the complement
  EXPECT_EQ(Cab(1, "VALOR_SERVICO_COBRADO"), "10.50");  // and 2.50 paid apart
  EXPECT_EQ(Cab(1, "VALOR_ITENS"), "80.00");            // 30.00 + 2 x (20.00 + 5.00)
  EXPECT_EQ(Cab(2, "VALOR_SERVICO"), "null");

  // Recalculating an unchanged order writes no line.
  ContarEscritas();
  Calcular(1);
  EXPECT_EQ(Escritas(), 0);
  EXPECT_EQ(Cab(1, "VALOR_SERVICO"), "8.00");

  // A line changed behind its back is set right by the next recalculation.
  Sql("UPDATE VENDA SET QUANTIDADE = 3 WHERE CODIGO = 2");
  ZerarEscritas();
  Calcular(1);
  EXPECT_EQ(Col(3, "VALOR_TOTAL"), "15.00");
  EXPECT_EQ(Cab(1, "VALOR_SERVICO"), "10.50");  // 3.00 + 6.00 + 1.50
  EXPECT_EQ(Cab(1, "VALOR_ITENS"), "105.00");
}

TEST_F(CalculoPedidoTest, ServiceOnATabAndNoneOnADelivery) {
  Ini("[COMANDA]\nPERCENTUAL_SERVICO=10\n[ATENDIMENTO]\nPERCENTUAL_SERVICO_MESA=12\n");
  Produto(1, "PRATO", "PRATO", "25");
  struct Caso {
    std::string atendimento, servico, cobrado;
  } casos[] = {{"COMANDA", "2.50", "2.50"}, {"MESA", "3.00", "3.00"}, {"DELIVERY", "0.00", "0.00"}};
  int cupom = 0;
  for (const Caso& c : casos) {
    ++cupom;
    Pedido(cupom, c.atendimento);
    Inserir({.codigo = cupom, .numero_item = 1, .cupom = cupom, .produto = 1, .valor_unitario = "25"});
    Calcular(cupom);
    EXPECT_EQ(Cab(cupom, "VALOR_SERVICO"), c.servico) << c.atendimento;
    EXPECT_EQ(Cab(cupom, "VALOR_SERVICO_COBRADO"), c.cobrado) << c.atendimento;
  }
}

}  // namespace
}  // namespace ordalo::pricing_test
