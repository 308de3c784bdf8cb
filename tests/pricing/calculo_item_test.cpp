// The recalculation of one order line (TVendaItemDAO::CalcularAtendimentoItem)
// and the filling of a new line from its product (PreencheDadosDoProduto).

#include <gtest/gtest.h>

#include "food/fracao.hpp"
#include "food/venda_item.hpp"
#include "food/venda_item_dao.hpp"
#include "pricing/pricing_fixture.hpp"

namespace ordalo::pricing_test {
namespace {

// Exercises TVendaItemDAO against a seeded database through the PricingTest fixture. Each case
// seeds orders, products and lines with Pedido, Produto, Inserir, Sql and Ini, runs Calcular on
// one line id, then reads stored columns back as text with Col or Cab, with an optional count of
// decimal places. Cases that share one database call Reiniciar first. Tests that skip Reiniciar
// give each case its own order, line id and cupom from a counter, so earlier rows stay apart.
// Pizza builds the split-pizza scenario used by the fraction and description tests, and the last
// test calls PreencheDadosDoProduto on in-memory TVendaItem objects.
class CalculoItemTest : public PricingTest {
 protected:
  // Builds a fresh DAO on the fixture connection for every call and recalculates the line whose
  // CODIGO is item; tests call it more than once on the same line to check repeated runs.
  void Calcular(int item) {
    TVendaItemDAO dao(conn_.get());
    dao.CalcularAtendimentoItem(item, ib_.get());
  }

  // A pizza (line 1, base price 2.00, up to 8 flavours) split in flavours
  // priced 30, 40, 46 and 52.01, by the fraction rule given. The flavours'
  // own prices in tables B to D and the pizza's own table prices feed the
  // composed rule ("C"). As saved, the line still counts the product's limit
  // of flavours, so the first recalculation sees a new count.
  void Pizza(const std::string& regra, int sabores, int manual = 0) {
    // Every row Pizza inserts goes to order 1 with fixed ids 1 to 5, which is why each caller runs
    // Reiniciar before it.
    Pedido(1, "PEDIDO");
    // The pizza's table A price is 60 while its line carries 2.00, and the expected totals add the
    // 2.00, not the 60. Under rule C the D price 63 supplies the fourth flavour because FRANGO has
    // none of its own.
    Produto(10, "PIZZA", "PIZZA G", "60",
            "FRACAO_VENDA = '" + regra + "', LIMITEFRACIONAMENTO = 8, PRECO_VENDA_B = 61, PRECO_VENDA_C = 62, "
            "PRECO_VENDA_D = 63");
    Produto(11, "CAL", "CALABRESA", "30", "PRECO_VENDA_B = 33");
    Produto(12, "MUS", "MUSSARELA", "40", "PRECO_VENDA_B = 44");
    Produto(13, "POR", "PORTUGUESA", "46", "PRECO_VENDA_B = 48, PRECO_VENDA_C = 50");
    Produto(14, "FRA", "FRANGO", "52.01");
    // Main line: codigo and numero_item are both 1, so the flavours point at it with complemento =
    // 1; manual goes straight into preco_manual.
    Inserir({.codigo = 1, .numero_item = 1, .produto = 10, .codigo_barra = "PIZZA", .descricao = "PIZZA",
             .valor_unitario = "9.99", .preco_venda_item = "2", .qtde_prod_fracionados = 8,
             .preco_manual = manual});
    const char* codigos[] = {"CAL", "MUS", "POR", "FRA"};
    const char* precos[] = {"30", "40", "46", "52.01"};
    // Flavours get ids 2 to sabores + 1 in the order CAL, MUS, POR, FRA, so the newest flavour has
    // the highest id; no quantity is given, and the R cases show them stored as 1.000.
    for (int i = 0; i < sabores; ++i)
      Inserir({.codigo = 2 + i, .numero_item = 2 + i, .tipo_item = 1, .complemento = 1, .produto = 11 + i,
               .codigo_barra = codigos[i], .valor_unitario = precos[i]});
  }
};

// Rule C with four flavours: CAL on A 30, MUS on B 44, POR on C 50, FRA on the pizza's D 63 gives
// 187, plus the line's 2.00 is 189.00. S takes the dearest flavour plus 2.00 (52.01 + 2 = 54.01).
// M and P average: three flavours give 116 / 3, so 38.666 + 2 = 40.666 under M and 40.667 under P,
// both 40.67 at two places.
TEST_F(CalculoItemTest, FractionRulesWithTwoThreeAndFourFlavours) {
  // unitario and total are read at the default places, cupom_unitario at three; quantidades lists
  // each flavour's share in id order, and manual becomes preco_manual on the main line.
  struct Caso {
    std::string regra;
    int sabores;
    std::string unitario, cupom_unitario, total;
    std::vector<std::string> quantidades;
    int manual = 0;
  } casos[] = {
      // Composed: the k-th flavour takes table A, B, C, then D (the pizza's D
      // price when the flavour has none there).
      {"C", 2, "76.00", "76.000", "76.00", {"0.500", "0.500"}},
      {"C", 3, "126.00", "126.000", "126.00", {"0.333", "0.333", "0.333"}},
      {"C", 4, "189.00", "189.000", "189.00", {"0.250", "0.250", "0.250", "0.250"}},
      {"S", 2, "42.00", "42.000", "42.00", {"0.500", "0.500"}},
      {"S", 3, "48.00", "48.000", "48.00", {"0.333", "0.333", "0.334"}},
      {"S", 4, "54.01", "54.010", "54.01", {"0.250", "0.250", "0.250", "0.250"}},
      // Average by the database: SUM / COUNT truncated to three decimals.
      {"M", 2, "37.00", "37.000", "37.00", {"0.500", "0.500"}},
      {"M", 3, "40.67", "40.666", "40.67", {"0.333", "0.333", "0.334"}},
      {"M", 4, "44.00", "44.002", "44.00", {"0.250", "0.250", "0.250", "0.250"}},
      // Proportional: each share in extended precision.
      {"P", 2, "37.00", "37.000", "37.00", {"0.500", "0.500"}},
      {"P", 3, "40.67", "40.667", "40.67", {"0.333", "0.333", "0.334"}},
      {"P", 4, "44.00", "44.003", "44.00", {"0.250", "0.250", "0.250", "0.250"}},
      // None: the stored price, quantities untouched.
      {"R", 2, "9.99", "9.990", "9.99", {"1.000", "1.000"}},
      {"R", 4, "9.99", "9.990", "9.99", {"1.000", "1.000", "1.000", "1.000"}},
      // A price set by hand is kept; the flavours are still split.
      {"M", 2, "9.99", "9.990", "9.99", {"0.500", "0.500"}, 1},
  };
  // Every case starts from Reiniciar because Pizza reuses order 1 and the same ids.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.regra + " " + std::to_string(c.sabores));
    Reiniciar();
    Pizza(c.regra, c.sabores, c.manual);
    Calcular(1);
    EXPECT_EQ(Col(1, "VALOR_UNITARIO"), c.unitario);
    EXPECT_EQ(Col(1, "CUPOM_VALOR_UNITARIO", 3), c.cupom_unitario);
    EXPECT_EQ(Col(1, "VALOR_TOTAL"), c.total);
    // The stored flavour count is rewritten to the number of flavours present, also under rule R
    // and with a hand-set price.
    EXPECT_EQ(Col(1, "QTDE_PROD_FRACIONADOS"), std::to_string(c.sabores));
    // Under C the three shares stay 0.333 each, while S, M and P hand the 0.001 remainder to the
    // newest flavour.
    EXPECT_EQ(QuantidadesFracoes(1, 1), c.quantidades);
    EXPECT_EQ(Col(2, "VALOR_TOTAL"), "0.00");  // a fraction has no total of its own
  }
}

// Each flavour is stored at 0.4 and the main line's count at contados; the pizza's price is 0 and
// every flavour costs 30, so the average is 30.00 whatever the count.
TEST_F(CalculoItemTest, FractionQuantitiesGiveTheRemainderToTheNewest) {
  struct Caso {
    int sabores, contados;  // flavours, and the count stored on the main line
    std::vector<std::string> quantidades;
  } casos[] = {
      {1, 9, {"1.000"}},
      {3, 9, {"0.333", "0.333", "0.334"}},
      {6, 0, {"0.167", "0.167", "0.167", "0.167", "0.167", "0.167"}},  // 1.002: never corrected downwards
      {9, 0, {"0.111", "0.111", "0.111", "0.111", "0.111", "0.111", "0.111", "0.111", "0.112"}},
      {3, 3, {"0.400", "0.400", "0.400"}},  // the count did not change: quantities as they were
  };
  // Shares are 1 / sabores rounded to three places. The newest takes 1 minus the others only when
  // that is larger, so nine flavours end 0.111 x 8 + 0.112. Six flavours stay 0.167 each, even
  // though 1 - 5 x 0.167 = 0.165.
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.sabores) + " " + std::to_string(c.contados));
    Reiniciar();
    Pedido(1, "PEDIDO");
    Produto(10, "PIZZA", "PIZZA G", "0", "FRACAO_VENDA = 'M', LIMITEFRACIONAMENTO = 9");
    Produto(11, "CAL", "CALABRESA", "30");
    Inserir({.codigo = 1, .numero_item = 1, .produto = 10, .codigo_barra = "PIZZA",
             .qtde_prod_fracionados = c.contados});
    for (int i = 0; i < c.sabores; ++i)
      Inserir({.codigo = 2 + i, .numero_item = 2 + i, .tipo_item = 1, .complemento = 1, .produto = 11,
               .codigo_barra = "CAL", .quantidade = "0.4", .valor_unitario = "30"});
    // A cancelled flavour counts for nothing.
    Inserir({.codigo = 50, .numero_item = 50, .tipo_item = 1, .complemento = 1, .produto = 11, .codigo_barra = "CAL",
             .quantidade = "0.5", .valor_unitario = "99", .status = "C"});
    Calcular(1);
    std::vector<std::string> q = QuantidadesFracoes(1, 1);
    q.pop_back();  // the cancelled one, last by its id
    EXPECT_EQ(q, c.quantidades);
    // The cancelled flavour keeps its 0.5, and its price 99 stays out of the average, which is why
    // the unit price is still 30.00 and the count leaves it out.
    EXPECT_EQ(Col(50, "QUANTIDADE", 3), "0.500");
    EXPECT_EQ(Col(1, "VALOR_UNITARIO"), "30.00");
    EXPECT_EQ(Col(1, "QTDE_PROD_FRACIONADOS"), std::to_string(c.sabores));
  }
}

TEST(FracaoRotulo, UsualSharesAndPlainQuantities) {
  struct Caso {
    long double q;
    std::string rotulo;
  } casos[] = {{0.5L, "1/2"},  {0.333L, "1/3"}, {0.334L, "1/3"}, {0.25L, "1/4"}, {0.2L, "1/5"},
               {0.167L, "1/6"}, {0.16L, "1/6"},  {0.143L, "1/7"}, {0.125L, "1/8"}, {0.12L, "1/8"},
               {0.75L, ""},     {1, ""},         {0.1L, ""},      {0.4L, ""}};
  // FormatFixed15 at three places names the failing quantity in the assertion message.
  for (const Caso& c : casos) EXPECT_EQ(FractionLabel(c.q), c.rotulo) << FormatFixed15(c.q, 3);
  EXPECT_EQ(FormatFractionQuantity(0.75L), "0,75");
  EXPECT_EQ(FormatFractionQuantity(0.125L), "0,125");
  EXPECT_EQ(FormatFractionQuantity(2), "2");
  EXPECT_EQ(FormatFractionQuantity(1234.5L), "1.234,5");
}

// The main line's stored text (PIZZA, X) gives way to its product's name followed by each child's
// label and name, joined with " + ".
TEST_F(CalculoItemTest, DescriptionsAssembledFromTheChildren) {
  struct Caso {
    std::string regra;
    int sabores;
    std::string descricao;
  } casos[] = {
      {"M", 2, "PIZZA G 1/2 CALABRESA + 1/2 MUSSARELA"},
      {"S", 3, "PIZZA G 1/3 CALABRESA + 1/3 MUSSARELA + 1/3 PORTUGUESA"},
      {"P", 4, "PIZZA G 1/4 CALABRESA + 1/4 MUSSARELA + 1/4 PORTUGUESA + 1/4 FRANGO"},
      {"R", 2, "PIZZA"},  // no split rule: the description is kept
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.regra);
    Reiniciar();
    // The setting is given here as lowercase b and below as B; both assemble the description.
    Ini("[ATENDIMENTO]\nTIPO_MONTAGEM_DESCRICAO_PRODUTO=b\n");
    Pizza(c.regra, c.sabores);
    Calcular(1);
    // Under S the third flavour holds 0.334, which FractionLabel still names 1/3.
    EXPECT_EQ(Col(1, "DESCRICAO"), c.descricao);
  }

  // Complements with their quantities: a label from table QUANTIDADE, else
  // the number; a free complement by its text.
  Reiniciar();
  Ini("[ATENDIMENTO]\nTIPO_MONTAGEM_DESCRICAO_PRODUTO=B\n");
  Pedido(1, "PEDIDO");
  Produto(40, "BURG", "X-BURGER", "20");
  Produto(41, "BAC", "BACON", "3");
  Produto(42, "OVO", "OVO", "2");
  // 0.75 has no unit-fraction label, so the 3/4 comes only from this QUANTIDADE row; 1.5 has no
  // row and is written as the number 1,5.
  Sql("INSERT INTO QUANTIDADE (QUANTIDADE, DESCRICAO) VALUES (0.75, '3/4')");
  Inserir({.codigo = 1, .numero_item = 1, .produto = 40, .codigo_barra = "BURG", .descricao = "X",
           .valor_unitario = "20"});
  Inserir({.codigo = 2, .numero_item = 2, .tipo_item = 2, .complemento = 1, .produto = 41, .codigo_barra = "BAC",
           .quantidade = "0.75", .valor_unitario = "3"});
  Inserir({.codigo = 3, .numero_item = 3, .tipo_item = 2, .complemento = 1, .produto = 42, .codigo_barra = "OVO",
           .quantidade = "1.5", .valor_unitario = "2"});
  // A tipo_item 3 line with no product contributes its own descricao, preceded by its quantity,
  // which shows as 1.
  Inserir({.codigo = 4, .numero_item = 4, .tipo_item = 3, .complemento = 1, .descricao = "SEM CEBOLA"});
  Calcular(1);
  EXPECT_EQ(Col(1, "DESCRICAO"), "X-BURGER 3/4 BACON + 1,5 OVO + 1 SEM CEBOLA");
}

// With SOMAR_COMPLEMENTO S the bacon's price is folded into the main line on the receipt: unit 20
// + 3 = 23.000, total 46.00, and the bacon is not printed. With N the bacon prints its own 6.00,
// and the main line keeps 20.000 and 40.00.
TEST_F(CalculoItemTest, ComplementsFoldedIntoTheMainLineOrNot) {
  struct Caso {
    std::string somar, preco_principal;
    std::string bacon_cupom, livre_cupom, principal_cupom, principal_unitario, principal_total;
  } casos[] = {
      {"S", "20", "0", "0", "1", "23.000", "46.00"},
      {"N", "20", "1", "0", "1", "20.000", "40.00"},
      // A main line of no price stays on the receipt when it carries folded
      // complements, and leaves it when they are lines of their own.
      {"S", "0", "0", "0", "1", "3.000", "6.00"},
      {"N", "0", "1", "0", "0", "0.000", "0.00"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.somar + " " + c.preco_principal);
    Reiniciar();
    Ini("[ATENDIMENTO]\nSOMAR_COMPLEMENTO=" + c.somar + "\n");
    Pedido(1, "PEDIDO");
    Produto(40, "BURG", "X-BURGER", "20");
    // A federal rate of 10 on the bacon gives 10% of 6.00 = 0.60, copied to the main line's
    // VALOR_FEDERAL_COMPLEMENTOS.
    Produto(41, "BAC", "BACON", "3", "ALIQ_FEDERAL = 10, FONTE = 'IBPT', CHAVE = 'K1'");
    Inserir({.codigo = 1, .numero_item = 1, .produto = 40, .codigo_barra = "BURG", .quantidade = "2",
             .valor_unitario = c.preco_principal});
    Inserir({.codigo = 2, .numero_item = 2, .tipo_item = 2, .complemento = 1, .produto = 41, .codigo_barra = "BAC",
             .valor_unitario = "3"});
    // The free complement has no price and is never printed under either setting.
    Inserir({.codigo = 3, .numero_item = 3, .tipo_item = 3, .complemento = 1, .descricao = "SEM CEBOLA"});
    Calcular(1);

    // The complement counts once per main unit: 3.00 x 1 x 2.
    EXPECT_EQ(Col(2, "VALOR_TOTAL"), "6.00");
    EXPECT_EQ(Col(2, "CUPOM_IMPRIMIR"), c.bacon_cupom);
    EXPECT_EQ(Col(2, "CUPOM_VALOR_TOTAL"), "6.00");
    EXPECT_EQ(Col(2, "VALOR_FEDERAL"), "0.60");
    EXPECT_EQ(Col(2, "FONTE") + Col(2, "CHAVE"), "IBPTK1");
    EXPECT_EQ(Col(3, "CUPOM_IMPRIMIR"), c.livre_cupom);
    EXPECT_EQ(Col(1, "VALOR_COMPLEMENTOS"), "6.00");
    EXPECT_EQ(Col(1, "VALOR_FEDERAL_COMPLEMENTOS"), "0.60");
    // The two flags are read as one string: federal 1, state 0.
    EXPECT_EQ(Col(1, "ITEM_FEDERAL_COMPLEMENTOS") + Col(1, "ITEM_ESTADUAL_COMPLEMENTOS"), "10");
    EXPECT_EQ(Col(1, "CUPOM_IMPRIMIR"), c.principal_cupom);
    EXPECT_EQ(Col(1, "CUPOM_VALOR_UNITARIO", 3), c.principal_unitario);
    // Header total: when folded, 46.00 comes from the main line alone; otherwise it is 40.00 +
    // 6.00. With a main price of 0 both settings give 6.00.
    EXPECT_EQ(Col(1, "CUPOM_VALOR_TOTAL"), c.principal_total);
    // Either way the receipt adds up to the same items total.
    EXPECT_EQ(Cab(1, "VALOR_ITENS"), c.preco_principal == "20" ? "46.00" : "6.00");
  }
}

// A tipo_item 4 complement under a TIPO R main line of quantity 3. Its VALOR_TOTAL is 2.00 x 3 =
// 6.00, but its receipt total of 2.00 and cost total of 0.50 count one unit. The main line's
// 150.00 = 50 x 3 leaves out the 6.00 held in VALOR_COMPLEMENTOS.
TEST_F(CalculoItemTest, RodizioComplementCountsTheMainQuantityInItsTotalOnly) {
  Ini("[ATENDIMENTO]\nSOMAR_COMPLEMENTO=N\n");
  Pedido(1, "PEDIDO");
  Produto(60, "ROD", "RODIZIO", "50", "TIPO = 'R'");
  Produto(61, "SOB", "SOBREMESA", "2");
  Inserir({.codigo = 1, .numero_item = 1, .produto = 60, .quantidade = "3", .valor_unitario = "50"});
  Inserir({.codigo = 2, .numero_item = 2, .tipo_item = 4, .complemento = 1, .produto = 61, .valor_unitario = "2",
           .preco_custo = "0.5"});
  Calcular(1);
  EXPECT_EQ(Col(2, "VALOR_TOTAL"), "6.00");
  EXPECT_EQ(Col(2, "CUPOM_VALOR_TOTAL"), "2.00");
  EXPECT_EQ(Col(2, "PRECO_CUSTO_TOTAL"), "0.50");
  EXPECT_EQ(Col(1, "VALOR_TOTAL"), "150.00");
  EXPECT_EQ(Col(1, "VALOR_COMPLEMENTOS"), "6.00");
  EXPECT_EQ(Col(1, "QTDE_PROD_FRACIONADOS"), "0");  // not merchandise: no flavour count
}

// With COMPOSICAO_PRECOVENDA_ITENS = 1 the kit head's total is zeroed and it leaves the receipt,
// while its kit = 1 items print. BATATA, with no price, prints only when SAT TIPO is 0 or 1 among
// the values tried.
TEST_F(CalculoItemTest, KitHeadAndKitItemsOnTheReceipt) {
  struct Caso {
    int sat;
    std::string item_gratis_cupom;
  } casos[] = {{0, "1"}, {1, "1"}, {2, "0"}, {9, "0"}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.sat);
    Reiniciar();
    Ini("[SAT]\nTIPO=" + std::to_string(c.sat) + "\n");
    Pedido(1, "PEDIDO");
    Produto(20, "KIT1", "COMBO", "0", "TIPO = 'K', COMPOSICAO_PRECOVENDA_ITENS = 1");
    Produto(21, "REF", "REFRIGERANTE", "5");
    Produto(22, "BAT", "BATATA", "0");
    Inserir({.codigo = 1, .numero_item = 1, .produto = 20, .codigo_barra = "KIT1", .valor_unitario = "12"});
    Inserir({.codigo = 2, .numero_item = 2, .kit = 1, .produto = 21, .codigo_barra = "REF", .valor_unitario = "5"});
    Inserir({.codigo = 3, .numero_item = 3, .kit = 1, .produto = 22, .codigo_barra = "BAT"});
    Calcular(1);
    EXPECT_EQ(Col(1, "VALOR_TOTAL"), "0.00");  // priced by its items
    EXPECT_EQ(Col(1, "CUPOM_IMPRIMIR"), "0");
    EXPECT_EQ(Col(2, "VALOR_TOTAL"), "5.00");
    EXPECT_EQ(Col(2, "CUPOM_IMPRIMIR"), "1");
    EXPECT_EQ(Col(3, "CUPOM_IMPRIMIR"), c.item_gratis_cupom);
  }

  // A kit priced as a whole is an ordinary line.
  Reiniciar();
  Pedido(1, "PEDIDO");
  // With COMPOSICAO_PRECOVENDA_ITENS = 0 the head keeps its 35.00 and prints.
  Produto(23, "KIT2", "PROMO", "35", "TIPO = 'K', COMPOSICAO_PRECOVENDA_ITENS = 0");
  Inserir({.codigo = 1, .numero_item = 1, .produto = 23, .codigo_barra = "KIT2", .valor_unitario = "35"});
  Calcular(1);
  EXPECT_EQ(Col(1, "VALOR_TOTAL"), "35.00");
  EXPECT_EQ(Col(1, "CUPOM_IMPRIMIR"), "1");
}

// Service is a percentage of the line after discount, 25 - 5 = 20. COMANDA in either letter case
// takes [COMANDA] 10% = 2.00, MESA takes [ATENDIMENTO] 12,5 = 2.50, and DELIVERY gets none.
// DESCONTO stores the discount as a percentage, 5 / 25 = 20.00.
TEST_F(CalculoItemTest, ServiceChargeByOrderKindAndDiscountPercentage) {
  Ini("[COMANDA]\nPERCENTUAL_SERVICO=10\n[ATENDIMENTO]\nPERCENTUAL_SERVICO_MESA=12,5\n");
  Produto(1, "COBRA", "PRATO", "25");
  Produto(2, "NULO", "ISENTO", "25", "NAO_COBRAR_SERVICO = NULL");
  Produto(3, "NAO", "COUVERT", "25", "NAO_COBRAR_SERVICO = 'S'");
  struct Caso {
    std::string atendimento;
    int produto;
    std::string servico;
  } casos[] = {
      {"COMANDA", 1, "2.00"},  // 10% of 25.00 - 5.00
      {"comanda", 1, "2.00"},
      {"MESA", 1, "2.50"},     // 12,5% as Config.ini writes it
      {"DELIVERY", 1, "null"},
      {"COMANDA", 2, "null"},  // a null flag charges nothing
      {"COMANDA", 3, "null"},
  };
  // No Reiniciar between cases: the counter gives each case its own order, line id and cupom over
  // the shared products.
  int cupom = 0;
  for (const Caso& c : casos) {
    ++cupom;
    Pedido(cupom, c.atendimento);
    Inserir({.codigo = cupom, .numero_item = 1, .cupom = cupom, .produto = c.produto, .valor_unitario = "25",
             .desconto_valor = "5"});
    Calcular(cupom);
    EXPECT_EQ(Col(cupom, "VALOR_SERVICO"), c.servico) << c.atendimento << " " << c.produto;
    EXPECT_EQ(Col(cupom, "DESCONTO"), "20.00");
  }
}

// desconto_valor 1 is the discount on the whole line of 3 x 10, so DESCONTO is 1 / 30 = 3.33%. A
// spreads it into the receipt unit price (29 / 3 = 9.667, total 29.00). B in either case prints it
// as its own 1.00 beside the gross 30.00, and an empty or unknown value leaves it off the receipt.
TEST_F(CalculoItemTest, ItemDiscountOnTheReceiptByParameter) {
  struct Caso {
    std::string parametro, cupom_unitario, cupom_desconto, cupom_total;
  } casos[] = {
      {"", "10.000", "0.00", "30.00"},
      {"A", "9.667", "0.00", "29.00"},  // taken off the receipt unit price
      {"b", "10.000", "1.00", "30.00"}, // a discount of its own on the receipt
      {"X", "10.000", "0.00", "30.00"},
  };
  Produto(1, "P1", "PRATO", "10");
  // The parameter row is created once and rewritten by each case before its order is placed.
  Sql("INSERT INTO PARAMETRO (PARAMETRO_COD, DESCRICAO, TIPO_VALOR, VALOR_STRING) VALUES (1, "
      "'TIPO_DESCONTO_ITENS', 'S', '')");
  int cupom = 0;
  for (const Caso& c : casos) {
    ++cupom;
    Sql("UPDATE PARAMETRO SET VALOR_STRING = '" + c.parametro + "' WHERE PARAMETRO_COD = 1");
    Pedido(cupom, "PEDIDO");
    Inserir({.codigo = cupom, .numero_item = 1, .cupom = cupom, .produto = 1, .quantidade = "3",
             .valor_unitario = "10", .desconto_valor = "1"});
    Calcular(cupom);
    EXPECT_EQ(Col(cupom, "CUPOM_VALOR_UNITARIO", 3), c.cupom_unitario) << c.parametro;
    EXPECT_EQ(Col(cupom, "CUPOM_DESCONTO_VALOR"), c.cupom_desconto) << c.parametro;
    EXPECT_EQ(Col(cupom, "CUPOM_VALOR_TOTAL"), c.cupom_total) << c.parametro;
    EXPECT_EQ(Col(cupom, "DESCONTO"), "3.33");
    EXPECT_EQ(Cab(cupom, "VALOR_ITENS"), "30.00") << c.parametro;
  }
}

TEST_F(CalculoItemTest, RoundingAtTheStatedPlaces) {
  // 0.823 x 1.5 = 1.2345: half up in two stages gives 1.24, plain rounding
  // to two decimals 1.23.
  struct Caso {
    int sat;
    std::string arredondar, unitario, total, cupom_total;
  } casos[] = {
      {0, "S", "0.82", "1.24", "1.24"},
      {0, "s", "0.82", "1.24", "1.24"},
      {0, "N", "0.82", "1.23", "1.23"},
      {1, "N", "0.82", "1.24", "1.23"},  // a fiscal device makes the line total two-stage
  };
  Produto(1, "KG", "QUEIJO", "0");
  int cupom = 0;
  for (const Caso& c : casos) {
    ++cupom;
    // The configuration is replaced per case without Reiniciar; the rounding flag is accepted in
    // either letter case.
    Ini("[SAT]\nTIPO=" + std::to_string(c.sat) + "\n[ECF]\nBALANCA_ARREDONDAR=" + c.arredondar + "\n");
    Pedido(cupom, "PEDIDO");
    Inserir({.codigo = cupom, .numero_item = 1, .cupom = cupom, .produto = 1, .quantidade = "1.5",
             .valor_unitario = "0.823", .preco_custo = "0.3333"});
    Calcular(cupom);
    SCOPED_TRACE(std::to_string(c.sat) + c.arredondar);
    // The stored unit price is cut to 0.82 while the receipt keeps 0.823, yet the totals come from
    // 0.823 x 1.5: 0.82 x 1.5 would give 1.23 even under S.
    EXPECT_EQ(Col(cupom, "VALOR_UNITARIO", 3), c.unitario + "0");
    EXPECT_EQ(Col(cupom, "VALOR_TOTAL", 4), c.total + "00");
    EXPECT_EQ(Col(cupom, "CUPOM_VALOR_UNITARIO", 3), "0.823");
    EXPECT_EQ(Col(cupom, "CUPOM_VALOR_TOTAL", 4), c.cupom_total + "00");
    // Cost 0.3333 x 1.5 rounds at four places.
    EXPECT_EQ(Col(cupom, "PRECO_CUSTO_TOTAL", 4), "0.5000");  // 0.49995
  }
}

// Cashback is a percentage of the line total, 2 x 20 = 40. A client with a positive rate wins (5%
// = 2.00). A client at 0, client 99 absent from CLIENTE, or client 0 falls back to the product's
// 2% = 0.80. No client at all, or a product at 0 without a client rate, leaves the column null.
TEST_F(CalculoItemTest, CashbackOfTheClientOrElseOfTheProduct) {
  Sql("INSERT INTO CLIENTE (CODIGO, NOME, PERCENTUAL_CASHBACK) VALUES (1, 'COM', 5)");
  Sql("INSERT INTO CLIENTE (CODIGO, NOME, PERCENTUAL_CASHBACK) VALUES (2, 'SEM', 0)");
  Produto(50, "CB2", "PRATO", "20", "PERCENTUAL_CASHBACK = 2");
  Produto(51, "CB0", "PRATO", "20", "PERCENTUAL_CASHBACK = 0");
  struct Caso {
    std::optional<int> cliente;
    int produto;
    std::string cashback;
  } casos[] = {
      {std::nullopt, 50, "null"}, {1, 50, "2.00"}, {2, 50, "0.80"}, {2, 51, "null"}, {99, 50, "0.80"}, {0, 50, "0.80"},
  };
  int cupom = 0;
  for (const Caso& c : casos) {
    ++cupom;
    Pedido(cupom, "PEDIDO", c.cliente);
    Inserir({.codigo = cupom, .numero_item = 1, .cupom = cupom, .produto = c.produto, .quantidade = "2",
             .valor_unitario = "20"});
    Calcular(cupom);
    EXPECT_EQ(Col(cupom, "VALOR_CASHBACK"), c.cashback) << cupom;
  }
}

// Estimates are rates over the discounted line, 25 - 5 = 20: IBPT 31.45% = 6.29, federal 13.45% =
// 2.69, state 18% = 3.60. The ITEM_ flags read 1, 1, 1, 0, with no municipal rate given.
TEST_F(CalculoItemTest, TaxEstimatesOfTheLine) {
  Pedido(1, "PEDIDO");
  Produto(1, "P1", "PRATO", "25",
          "ALIQ_IBPT = 31.45, ALIQ_FEDERAL = 13.45, ALIQ_ESTADUAL = 18, FONTE = 'IBPT', CHAVE = 'ABC'");
  Inserir({.codigo = 1, .numero_item = 1, .produto = 1, .valor_unitario = "25", .desconto_valor = "5"});
  Calcular(1);
  EXPECT_EQ(Col(1, "VALOR_IBPT"), "6.29");
  EXPECT_EQ(Col(1, "VALOR_FEDERAL"), "2.69");
  EXPECT_EQ(Col(1, "VALOR_ESTADUAL"), "3.60");
  EXPECT_EQ(Col(1, "VALOR_MUNICIPAL"), "0.00");
  EXPECT_EQ(Col(1, "ITEM_IBPT") + Col(1, "ITEM_FEDERAL") + Col(1, "ITEM_ESTADUAL") + Col(1, "ITEM_MUNICIPAL"),
            "1110");
  EXPECT_EQ(Col(1, "FONTE") + "/" + Col(1, "CHAVE"), "IBPT/ABC");

  // A product missing from the register: no service, no rates.
  Ini("[COMANDA]\nPERCENTUAL_SERVICO=10\n");
  Pedido(2, "COMANDA");
  Inserir({.codigo = 2, .numero_item = 1, .cupom = 2, .produto = 999, .valor_unitario = "25"});
  Calcular(2);
  EXPECT_EQ(Col(2, "VALOR_TOTAL"), "25.00");
  EXPECT_EQ(Col(2, "VALOR_SERVICO"), "null");
  EXPECT_EQ(Col(2, "ITEM_IBPT") + Col(2, "VALOR_IBPT"), "00.00");
}

// Escritas is counted from ContarEscritas and reset by ZerarEscritas. The first recalculation
// stores once and two more on unchanged data store nothing. A quantity changed directly with Sql
// is picked up and stored once, 3 x 25 = 75.00.
TEST_F(CalculoItemTest, WritesOnlyWhenSomethingChanged) {
  Pedido(1, "PEDIDO");
  Produto(1, "P1", "PRATO", "25");
  Inserir({.codigo = 1, .numero_item = 1, .produto = 1, .quantidade = "2", .valor_unitario = "25"});
  ContarEscritas();
  Calcular(1);
  EXPECT_EQ(Escritas(), 1);
  ZerarEscritas();
  Calcular(1);
  Calcular(1);
  EXPECT_EQ(Escritas(), 0);
  Sql("UPDATE VENDA SET QUANTIDADE = 3 WHERE CODIGO = 1");
  ZerarEscritas();
  Calcular(1);
  EXPECT_EQ(Escritas(), 1);
  EXPECT_EQ(Col(1, "VALOR_TOTAL"), "75.00");
  // An item that does not exist changes nothing.
  ZerarEscritas();
  Calcular(12345);
  EXPECT_EQ(Escritas(), 0);
}

// A cancelled main line is not priced, so both its totals stay null, yet its active complement is
// still computed at 3.00.
TEST_F(CalculoItemTest, CancelledLineStaysAndItsActiveChildrenAreRecalculated) {
  Pedido(1, "PEDIDO");
  Produto(40, "BURG", "X-BURGER", "20");
  Produto(41, "BAC", "BACON", "3");
  Inserir({.codigo = 1, .numero_item = 1, .produto = 40, .valor_unitario = "20", .status = "C"});
  Inserir({.codigo = 2, .numero_item = 2, .tipo_item = 2, .complemento = 1, .produto = 41, .valor_unitario = "3"});
  Calcular(1);
  EXPECT_EQ(Col(1, "CUPOM_VALOR_TOTAL"), "null");
  EXPECT_EQ(Col(1, "VALOR_TOTAL"), "null");
  EXPECT_EQ(Col(2, "VALOR_TOTAL"), "3.00");
}

TEST_F(CalculoItemTest, LinesPointingAtEachOtherAreRecalculatedOnce) {
  Pedido(1, "PEDIDO");
  Produto(41, "BAC", "BACON", "3");
  Inserir({.codigo = 1, .numero_item = 1, .tipo_item = 2, .complemento = 2, .produto = 41, .valor_unitario = "3"});
  Inserir({.codigo = 2, .numero_item = 2, .tipo_item = 2, .complemento = 1, .produto = 41, .valor_unitario = "4"});
  Calcular(1);
  EXPECT_EQ(Col(1, "VALOR_TOTAL"), "3.00");
  EXPECT_EQ(Col(2, "VALOR_TOTAL"), "4.00");
}

// PreencheDadosDoProduto copies register data into a TVendaItem: name, unit from EMBALAGEM, cost,
// type, NCM from CLASSIFICACAO_FISCAL, the three CSTs and the ICMS and COFINS rates. A code or
// name the caller set is kept, and so are the caller's price and quantity.
TEST_F(CalculoItemTest, FillsANewLineFromItsProduct) {
  Pedido(1, "PEDIDO");
  // The CFOP 5102 reaches the item through the product's CODIGO_DA_NATUREZA pointing at this row.
  Sql("INSERT INTO NATUREZA (NATUREZA_COD, DESCRICAO, CFOP) VALUES (1, 'VENDA', '5102')");
  Produto(30, "P030", "CAFÉ", "4.5",
          "TIPO = 'P', EMBALAGEM = 'XC', PRECO_DE_CUSTO = 1.25, CODIGO_DA_NATUREZA = 1, CLASSIFICACAO_FISCAL = "
          "'09012100', SITUACAO_TRIBUTARIA = '060', ICMS_SAIDA = 18, PIS_CST = '49', COFINS_CST = '01', COFINS = "
          "7.6");
  TVendaItemDAO dao(conn_.get());

  TVendaItem sent;
  sent.FAtendimentoId = 1;
  sent.FProdutoId = 30;
  sent.FCodigo = "7890001";
  sent.FQuantidade = 2;
  sent.FValorUnitario = 4;
  sent.FAliquotaPIS = 1.65L;
  dao.PreencheDadosDoProduto(sent, ib_.get());
  EXPECT_EQ(sent.FNome, "CAFÉ");
  EXPECT_EQ(sent.FCodigo, "7890001");
  EXPECT_EQ(sent.FUnidade, "XC");
  EXPECT_EQ(FormatFixed15(sent.FPrecoCusto, 2), "1.25");
  EXPECT_EQ(sent.FTipoProduto, "P");
  EXPECT_EQ(sent.FNCM + "|" + sent.FCFOP + "|" + sent.FCSTICMST + "|" + sent.FCSTPIS + "|" + sent.FCSTCOFINS,
            "09012100|5102|060|49|01");
  EXPECT_EQ(FormatFixed15(sent.FAliquotaICMS, 2), "18.00");
  EXPECT_EQ(FormatFixed15(sent.FAliquotaCOFINS, 2), "7.60");
  EXPECT_EQ(FormatFixed15(sent.FAliquotaPIS, 2), "1.65");  // the product has no rate
  EXPECT_EQ(FormatFixed15(sent.FValorUnitario, 2), "4.00");  // the front end's price stays
  EXPECT_EQ(FormatFixed15(sent.FQuantidade, 2), "2.00");

  TVendaItem named;
  named.FAtendimentoId = 1;
  named.FProdutoId = 30;
  named.FNome = "CAFE PEQUENO";
  named.FValorUnitario = 4;
  dao.PreencheDadosDoProduto(named, ib_.get());
  EXPECT_EQ(named.FNome, "CAFE PEQUENO");
  // An empty code is filled from the product's own code.
  EXPECT_EQ(named.FCodigo, "P030");
  EXPECT_EQ(FormatFixed15(named.FValorUnitario, 2), "4.00");

  // Nothing identifies the product: one unit at the price it has (none).
  TVendaItem unknown;
  unknown.FAtendimentoId = 1;
  unknown.FProdutoId = 999;
  unknown.FQuantidade = 3;
  unknown.FValorUnitario = 4;
  // Product 999 is not registered: the code stays empty, and quantity, price and total become 1, 0
  // and 0, discarding the caller's 3 and 4.
  dao.PreencheDadosDoProduto(unknown, ib_.get());
  EXPECT_EQ(unknown.FCodigo, "");
  EXPECT_EQ(FormatFixed15(unknown.FQuantidade, 2), "1.00");
  EXPECT_EQ(FormatFixed15(unknown.FValorUnitario, 2), "0.00");
  EXPECT_EQ(FormatFixed15(unknown.FValorTotal, 2), "0.00");
}

}  // namespace
}  // namespace ordalo::pricing_test
