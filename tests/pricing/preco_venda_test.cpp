// The base sale price of a product (CProduto::getPreco_Venda) from each of
// its sources, and the loading of the product register, on the second handle
// (ISO8859_1, dialect 1) as the service uses it.

#include <gtest/gtest.h>

#include "food/preco_cliente.hpp"
#include "food/produto.hpp"
#include "pricing/pricing_fixture.hpp"

namespace ordalo::pricing_test {
namespace {

db::Timestamp Momento(int y, int mo, int d, int h = 0, int mi = 0) { return db::Timestamp{y, mo, d, h, mi, 0, 0}; }

class PrecoVendaTest : public PricingTest {
 protected:
  long double Preco(int produto, const std::string& tabela, int cliente = 0, db::Timestamp promocao = {},
                    db::Timestamp referencia = {}, const std::string& digitado = "", int fase = 0) {
    CProduto p(ib_.get());
    EXPECT_TRUE(p.Abrir(produto, 0, digitado));
    return p.getPreco_Venda(tabela, cliente, promocao, referencia, fase);
  }
  static std::string Fmt(long double v) { return FormatFixed15(v, 2); }
};

TEST_F(PrecoVendaTest, TablePriceByLetterAndPricePerSalesCode) {
  Produto(1, "P001", "AGUA", "10", "PRECO_VENDA_B = 11, PRECO_VENDA_C = 12, PRECO_VENDA_D = 13, "
                                   "PRECO_VENDA_E = 14, PRECO_VENDA_F = 15");
  // The main code, and a six-pack code of the same product.
  Sql("INSERT INTO TBL_PRODUTO_CODIGO (TBL_PRODUTO_CODIGO_ID, TBL_PRODUTO_ID, CODIGO_BARRAS, TIPO_CODIGO) "
      "VALUES (501, 1, 'P001', 1)");
  Sql("INSERT INTO TBL_PRODUTO_CODIGO (TBL_PRODUTO_CODIGO_ID, TBL_PRODUTO_ID, CODIGO_BARRAS, TIPO_CODIGO) "
      "VALUES (502, 1, 'CX6', 2)");
  // Fixed prices of sales codes per numeric price table.
  Sql("INSERT INTO PRODUTO_PROMOCAO (PRODUTO_PROMOCAO_COD, TBL_PRODUTO_CODIGO_ID, TBL_TABELA_PRECO_ID, TIPO, "
      "VALOR) VALUES (1, 501, 2, 4, 9.5)");
  Sql("INSERT INTO PRODUTO_PROMOCAO (PRODUTO_PROMOCAO_COD, CODIGO_BARRA, TBL_TABELA_PRECO_ID, TIPO, VALOR) "
      "VALUES (2, 'P001', 3, 4, 8.75)");
  Sql("INSERT INTO PRODUTO_PROMOCAO (PRODUTO_PROMOCAO_COD, TBL_PRODUTO_CODIGO_ID, TBL_TABELA_PRECO_ID, TIPO, "
      "VALOR) VALUES (3, 502, 1, 4, 54)");
  // Not in force, or not a sales-code price.
  Sql("INSERT INTO PRODUTO_PROMOCAO (PRODUTO_PROMOCAO_COD, TBL_PRODUTO_CODIGO_ID, TBL_TABELA_PRECO_ID, TIPO, "
      "VALOR, STATUS) VALUES (4, 501, 5, 4, 1, 0)");
  Sql("INSERT INTO PRODUTO_PROMOCAO (PRODUTO_PROMOCAO_COD, TBL_PRODUTO_CODIGO_ID, TBL_TABELA_PRECO_ID, TIPO, "
      "VALOR) VALUES (5, 501, 6, 0, 1)");

  struct Caso {
    std::string tabela, digitado, preco;
  } casos[] = {
      {"A", "", "10.00"}, {"", "", "10.00"},  {"B", "", "11.00"}, {"C", "", "12.00"}, {"D", "", "13.00"},
      {"E", "", "14.00"}, {"F", "", "15.00"}, {"G", "", "0.00"},  {"a", "", "0.00"},
      {"1", "", "0.00"},          // a numeric table without a code price
      {"2", "", "9.50"},          // price of the code's row
      {"3", "", "8.75"},          // price of the product's main code, for its kind-1 code
      {"3", "CX6", "0.00"},       // ... which an additional code does not take
      {"1", "CX6", "54.00"},      // the additional code's own price
      {"B", "CX6", "11.00"},      // a letter table has no code price: the letter's price stays
      {"5", "", "0.00"},          // row not in force
      {"6", "", "0.00"},          // row of another kind
  };
  for (const Caso& c : casos)
    EXPECT_EQ(Fmt(Preco(1, c.tabela, 0, {}, {}, c.digitado)), c.preco) << c.tabela << " " << c.digitado;
}

TEST_F(PrecoVendaTest, PromotionsByDateTimeDateAndTimeOfDay) {
  Produto(2, "P002", "SUCO", "20");
  Sql("INSERT INTO PRODUTO_PROMOCAO (PRODUTO_PROMOCAO_COD, CODIGO_BARRA, TIPO, VALOR, DATA_INICIO, DATA_TERMINO) "
      "VALUES (10, 'P002', 2, 15, '2024-03-01 00:00', '2024-03-10 00:00')");
  Sql("INSERT INTO PRODUTO_PROMOCAO (PRODUTO_PROMOCAO_COD, CODIGO_BARRA, TIPO, VALOR, DATA_INICIO, DATA_TERMINO) "
      "VALUES (11, 'P002', 3, 17, '1899-12-30 11:00', '1899-12-30 14:00')");
  Sql("INSERT INTO PRODUTO_PROMOCAO (PRODUTO_PROMOCAO_COD, CODIGO_BARRA, TIPO, VALOR, DATA_INICIO, DATA_TERMINO) "
      "VALUES (12, 'P002', 1, 16, '2024-05-01 18:00', '2024-05-01 23:00')");
  Sql("INSERT INTO PRODUTO_PROMOCAO (PRODUTO_PROMOCAO_COD, CODIGO_BARRA, TIPO, VALOR, DATA_INICIO, DATA_TERMINO, "
      "STATUS) VALUES (13, 'P002', 2, 1, '2024-06-01 00:00', '2024-06-30 00:00', 0)");
  // A promotion dearer than the price is no promotion.
  Produto(3, "P003", "CHA", "5");
  Sql("INSERT INTO PRODUTO_PROMOCAO (PRODUTO_PROMOCAO_COD, CODIGO_BARRA, TIPO, VALOR, DATA_INICIO, DATA_TERMINO) "
      "VALUES (14, 'P003', 2, 6, '2024-03-01 00:00', '2024-03-10 00:00')");

  struct Caso {
    int produto;
    db::Timestamp momento;
    std::string preco;
  } casos[] = {
      {2, {}, "20.00"},                              // no moment: no promotion
      {2, Momento(2024, 3, 5, 9), "15.00"},          // date window
      {2, Momento(2024, 3, 10, 22), "15.00"},        // the whole last day counts
      {2, Momento(2024, 3, 11, 9), "20.00"},
      {2, Momento(2024, 4, 2, 12, 30), "17.00"},     // time-of-day window
      {2, Momento(2024, 4, 2, 14, 30), "20.00"},
      {2, Momento(2024, 5, 1, 19), "16.00"},         // date-and-time window
      {2, Momento(2024, 5, 2, 19), "20.00"},
      {2, Momento(2024, 6, 15, 9), "20.00"},         // not in force
      {3, Momento(2024, 3, 5, 9), "5.00"},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(Fmt(Preco(c.produto, "A", 0, c.momento)), c.preco) << c.produto << " " << c.momento.ToIsoText();
}

TEST_F(PrecoVendaTest, ClientSpecialPricesAndDiscountsByWeekday) {
  Sql("INSERT INTO GRUPO (CODIGO, DESCRICAO) VALUES (1, 'BEBIDAS')");
  Sql("INSERT INTO GRUPO (CODIGO, DESCRICAO) VALUES (2, 'DOCES')");
  Sql("INSERT INTO SUBGRUPO (CODIGO, CODIGO_DO_GRUPO, DESCRICAO) VALUES (10, 1, 'VINHOS')");
  Sql("INSERT INTO SUBGRUPO (CODIGO, CODIGO_DO_GRUPO, DESCRICAO) VALUES (11, 1, 'CERVEJAS')");
  Produto(4, "P004", "VINHO", "50", "CODIGO_DO_GRUPO = 1, CODIGO_DO_SUBGRUPO = 10");
  Produto(5, "P005", "CERVEJA", "50", "CODIGO_DO_GRUPO = 1, CODIGO_DO_SUBGRUPO = 11");
  Produto(6, "P006", "AGUA", "50", "CODIGO_DO_GRUPO = 1");
  Produto(7, "P007", "PUDIM", "10", "CODIGO_DO_GRUPO = 2");
  for (int c : {7, 8, 9, 10}) Sql("INSERT INTO CLIENTE (CODIGO, NOME) VALUES (" + std::to_string(c) + ", 'C')");
  auto regra = [&](int id, int cliente, const std::string& grupo, const std::string& subgrupo,
                   const std::string& produto, const std::string& preco, const std::string& desconto,
                   const std::string& extra = "") {
    Sql("INSERT INTO CLIENTE_PRODUTO (CLIENTE_PRODUTO_ID, CLIENTE_ID, GRUPO_ID, SUBGRUPO_ID, PRODUTO_ID, PRECO, "
        "DESCONTO) VALUES (" +
        std::to_string(id) + ", " + std::to_string(cliente) + ", " + grupo + ", " + subgrupo + ", " + produto + ", " +
        preco + ", " + desconto + ")");
    if (!extra.empty()) Sql("UPDATE CLIENTE_PRODUTO SET " + extra + " WHERE CLIENTE_PRODUTO_ID = " + std::to_string(id));
  };
  regra(1, 7, "1", "NULL", "NULL", "NULL", "10");                  // the group
  regra(2, 7, "1", "10", "NULL", "NULL", "20");                    // its subgroup VINHOS
  regra(3, 7, "1", "10", "4", "42", "NULL",                        // the product, on Mondays only
        "DOMINGO = 0, TERCA = 0, QUARTA = 0, QUINTA = 0, SEXTA = 0, SABADO = 0");
  regra(4, 7, "NULL", "NULL", "5", "NULL", "50", "STATUS = 0");    // not in force
  regra(5, 7, "NULL", "NULL", "7", "NULL", "12.451");              // discount rounded half up in two stages
  regra(6, 9, "NULL", "NULL", "4", "NULL", "5");                   // a discount-only rule of the product
  regra(7, 9, "1", "10", "NULL", "30", "NULL");                    // ... and a price for its subgroup
  regra(8, 10, "NULL", "NULL", "4", "60", "NULL");                 // a special price above the table's

  const db::Timestamp segunda = Momento(2024, 3, 4), terca = Momento(2024, 3, 5);
  struct Caso {
    int cliente, produto;
    db::Timestamp dia;
    std::string preco;
  } casos[] = {
      {7, 4, segunda, "42.00"},  // the product's special price beats every discount
      {7, 4, terca, "40.00"},    // not valid on Tuesdays: the subgroup's 20% beats the group's 10%
      {7, 5, terca, "45.00"},    // another subgroup of the group: only the group's rule
      {7, 6, terca, "45.00"},    // a product without subgroup: the group's rule
      {7, 7, terca, "8.76"},     // 10 - 1.2451 = 8.7549
      {0, 4, segunda, "50.00"},  // no client
      {8, 4, segunda, "50.00"},  // a client without rules
      {9, 4, terca, "30.00"},    // the subgroup's price, not the product's empty price
      {10, 4, terca, "50.00"},   // the lower price wins
  };
  for (const Caso& c : casos)
    EXPECT_EQ(Fmt(Preco(c.produto, "A", c.cliente, {}, c.dia)), c.preco) << c.cliente << " " << c.produto;

  CPreco_Cliente cliente(ib_.get());
  EXPECT_TRUE(cliente.Possui_Preco_Especial(7, 4, segunda));
  EXPECT_FALSE(cliente.Possui_Preco_Especial(7, 4, terca));
  EXPECT_EQ(FormatFixed15(cliente.getDesconto_Especial(7, 5, terca), 2), "10.00");
  EXPECT_EQ(FormatFixed15(cliente.getPreco_Especial(8, 4, terca), 2), "0.00");
}

TEST(DiaDaSemana, SundayIsOne) {
  struct Caso {
    db::Timestamp dia;
    int semana;
  } casos[] = {{Momento(2024, 3, 3), 1},   {Momento(2024, 3, 4), 2}, {Momento(2024, 3, 9), 7},
               {Momento(2000, 2, 29), 3}, {Momento(1899, 12, 30), 7}, {db::Timestamp{}, 7}};
  for (const Caso& c : casos) EXPECT_EQ(DiaDaSemana(c.dia), c.semana) << c.dia.ToIsoText();
}

TEST_F(PrecoVendaTest, KitsAndKitPhases) {
  Produto(20, "KIT1", "COMBO", "99", "TIPO = 'K', COMPOSICAO_PRECOVENDA_ITENS = 1");
  Produto(21, "KIT2", "PROMO", "35", "TIPO = 'K', COMPOSICAO_PRECOVENDA_ITENS = 0");
  Sql("INSERT INTO DETALHE_PRODUTO (DETALHE_PRODUTO_COD, CODIGO_BARRA_PRODUTO, FASE, PRECO_VENDA, PRECO_CUSTO, "
      "UNIDADE) VALUES (1, 'KIT1', 1, 7.5, 2.1, 'PCT')");
  Sql("INSERT INTO DETALHE_PRODUTO (DETALHE_PRODUTO_COD, CODIGO_BARRA_PRODUTO, FASE, PRECO_VENDA, PRECO_CUSTO, "
      "UNIDADE) VALUES (2, 'KIT2', 2, 8, 3, 'UN')");

  CProduto composto(ib_.get());
  ASSERT_TRUE(composto.Abrir(20));
  EXPECT_EQ(composto.getTipoPrecoKit(), TTipoPrecoKit::tpkItemComposicao);
  EXPECT_EQ(Fmt(composto.getPreco_Venda("A", 0, {}, {}, 0)), "0.00");  // priced by its items
  EXPECT_EQ(Fmt(composto.getPreco_Venda("A", 0, {}, {}, 1)), "7.50");  // a phase of it
  EXPECT_EQ(FormatFixed15(composto.getPreco_Custo(), 4), "2.1000");
  EXPECT_EQ(composto.getUnidade(), "PC");

  CProduto inteiro(ib_.get());
  ASSERT_TRUE(inteiro.Abrir(21));
  EXPECT_EQ(inteiro.getTipoPrecoKit(), TTipoPrecoKit::tpkItemPrincipal);
  EXPECT_EQ(Fmt(inteiro.getPreco_Venda("A", 0, {}, {}, 0)), "35.00");
  EXPECT_EQ(Fmt(inteiro.getPreco_Venda("A", 0, {}, {}, 2)), "0.00");  // a phase of a kit priced as a whole
  EXPECT_EQ(Fmt(inteiro.getPreco_Venda("A", 0, {}, {}, 77)), "0.00");  // no such phase

  // The phase's unit keeps its first two letters, whatever their bytes.
  struct Caso {
    std::string unidade, esperada;
  } casos[] = {{"PCT", "PC"}, {"M³", "M³"}, {"Ç X", "Ç"}, {"UN", "UN"}};
  int fase = 10;
  for (const Caso& c : casos) {
    ++fase;
    Sql("INSERT INTO DETALHE_PRODUTO (DETALHE_PRODUTO_COD, CODIGO_BARRA_PRODUTO, FASE, PRECO_VENDA, PRECO_CUSTO, "
        "UNIDADE) VALUES (" + std::to_string(fase) + ", 'KIT1', " + std::to_string(fase) + ", 1, 1, '" + c.unidade +
        "')");
    CProduto kit(ib_.get());
    ASSERT_TRUE(kit.Abrir(20));
    kit.getPreco_Venda("A", 0, {}, {}, fase);
    EXPECT_EQ(kit.getUnidade(), c.esperada) << c.unidade;
  }
}

TEST_F(PrecoVendaTest, LoadsTheRegisterWithItsFiscalDefaults) {
  Sql("INSERT INTO NATUREZA (NATUREZA_COD, DESCRICAO, CFOP) VALUES (1, 'VENDA', '5405')");
  Sql("INSERT INTO PARAMETRO (PARAMETRO_COD, DESCRICAO, TIPO_VALOR, VALOR_MEMO) VALUES (1, 'ncm', 'M', '21069090')");
  Sql("INSERT INTO PARAMETRO (PARAMETRO_COD, DESCRICAO, TIPO_VALOR, VALOR_MEMO) VALUES (2, 'Icms_Cst', 'M', '102')");
  Produto(30, "P030", "CAFÉ COM AÇÚCAR", "4.5",
          "TIPO = 'P', EMBALAGEM = 'XC', PRECO_DE_CUSTO = 1.2345, CODIGO_DA_NATUREZA = 1, SITUACAO_TRIBUTARIA = "
          "'060', ICMS_SAIDA = 18, PIS_CST = '49', COFINS_CST = '49', COFINS = 0");
  Produto(31, "P031", "SEM FISCAL", "1", "TIPO = 'X', CLASSIFICACAO_FISCAL = '   '");

  CProduto p(ib_.get());
  ASSERT_TRUE(p.Abrir(30));
  EXPECT_EQ(p.getNome(), "CAFÉ COM AÇÚCAR");  // read through the Latin-1 handle, handed out in UTF-8
  EXPECT_EQ(p.getCodigo_Barras(), "P030");
  EXPECT_EQ(p.getCodigo_Digitado(), "P030");
  EXPECT_EQ(p.getProdutoTipo(), TProdutoTipo::ptMercadoria);
  EXPECT_EQ(p.getTipoPrecoKit(), TTipoPrecoKit::tpkNaoAplicavel);
  EXPECT_EQ(p.getUnidade(), "XC");
  EXPECT_EQ(FormatFixed15(p.getPreco_Custo(), 4), "1.2345");
  EXPECT_EQ(p.getCFOP(), "5405");
  EXPECT_EQ(p.getICMS_CST(), "060");
  EXPECT_EQ(p.getNCM(), "21069090");  // blank on the product: the parameter, found ignoring case
  ASSERT_TRUE(p.getICMS_Aliquota());
  EXPECT_EQ(FormatFixed15(*p.getICMS_Aliquota(), 2), "18.00");
  EXPECT_FALSE(p.getPIS_Aliquota());
  ASSERT_TRUE(p.getCOFINS_Aliquota());

  CProduto q(ib_.get());
  ASSERT_TRUE(q.Abrir(31, 0, "DIGITADO"));
  EXPECT_EQ(q.getProdutoTipo(), TProdutoTipo::ptDesconhecido);
  EXPECT_EQ(q.getICMS_CST(), "102");
  EXPECT_EQ(q.getNCM(), "21069090");
  EXPECT_EQ(q.getCodigo_Digitado(), "DIGITADO");

  CProduto nenhum(ib_.get());
  EXPECT_FALSE(nenhum.Abrir(999));
  EXPECT_EQ(nenhum.getNome(), "");
  EXPECT_EQ(Fmt(nenhum.getPreco_Venda("A", 0, {}, {}, 0)), "0.00");
}

TEST(ProdutoTipo, Letters) {
  EXPECT_EQ(ProdutoTipoDeLetra("M"), TProdutoTipo::ptMateriaPrima);
  EXPECT_EQ(ProdutoTipoDeLetra("P"), TProdutoTipo::ptMercadoria);
  EXPECT_EQ(ProdutoTipoDeLetra("R"), TProdutoTipo::ptRodizio);
  EXPECT_EQ(ProdutoTipoDeLetra("K"), TProdutoTipo::ptKit);
  EXPECT_EQ(ProdutoTipoDeLetra("S"), TProdutoTipo::ptServico);
  EXPECT_EQ(ProdutoTipoDeLetra("p"), TProdutoTipo::ptDesconhecido);
  EXPECT_EQ(ProdutoTipoDeLetra(""), TProdutoTipo::ptDesconhecido);
}

}  // namespace
}  // namespace ordalo::pricing_test
