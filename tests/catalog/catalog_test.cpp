// The catalog operations on a small fixture catalog: groups, subgroups,
// products by group, by code and by search, prices per table, scale labels,
// complements, flavours, and the listing files served instead of the database.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "catalog/catalog_fixture.hpp"
#include "food/listing_files.hpp"
#include "food/produto_complemento_dao.hpp"
#include "food/produto_dao.hpp"
#include "food/service_tavolix.hpp"

namespace ordalo {
namespace {

using json = nlohmann::ordered_json;

struct Answer {
  int code = 0;
  std::string details;
  std::string erro;
  json Dados() const { return json::parse(details); }
};

// Every test runs on the catalog fixture, which provides conn_, listed_, dir_ and Config; Config
// replaces the whole configuration, so Config("") drops any earlier setting.
class CatalogTest : public testing::CatalogFixture {
 protected:
  // Each call builds a new service bound to the fixture's connection and to listed_, which the
  // listing fills with the codes it lists. A null status becomes the default Answer with code 0
  // and empty strings.
  Answer Call(const std::function<StatusPtr(TServiceTavolix&)>& op) {
    TServiceTavolix service;
    service.FADConnection = conn_.get();
    service.FListedCodes = &listed_;
    StatusPtr status = op(service);
    if (!status) return {};
    return {status->GetStatusCode(), status->GetJsonDetails(), status->GetMensagemErro()};
  }
  // somente_ids is passed straight to ObterProduto: the tests below show that false adds a
  // COMPLEMENTOS array to each product and true leaves the key out.
  Answer Produto(const std::string& payload, bool somente_ids) {
    return Call([&](TServiceTavolix& s) { return s.ObterProduto(payload, somente_ids); });
  }
  Answer Listagem(const std::string& payload) {
    return Call([&](TServiceTavolix& s) { return s.ObterProdutoGrupoEhSubGrupo(payload); });
  }
  // Keeps the answer's order. at() throws when an object lacks the key and get<std::string> throws
  // on a value that is not a string, so a malformed answer surfaces as an exception rather than as
  // a mismatch.
  static std::vector<std::string> Values(const json& list, const std::string& key) {
    std::vector<std::string> v;
    for (const auto& o : list) v.push_back(o.at(key).get<std::string>());
    return v;
  }
};

// Destaque, with GRUPO_CONTROLE -99, comes ahead of the real groups.
TEST_F(CatalogTest, GroupsStartWithDestaqueAndOnlyListGroupsWithShownProducts) {
  Answer a = Call([](TServiceTavolix& s) { return s.ObterGrupos(); });
  EXPECT_EQ(a.code, 200);
  EXPECT_EQ(a.details, R"([{"GRUPO_CONTROLE":"-99","NOME":"Destaque"},{"GRUPO_CONTROLE":"1","NOME":"LANCHES"}])");

  // Once no product is shown on the touch PDV, every group disappears, Destaque included, and the
  // answer is 404 with empty details rather than an array.
  conn_->ExecuteOnce("UPDATE PRODUTO SET MOSTRAR_PDV_TOUCH = 0");
  a = Call([](TServiceTavolix& s) { return s.ObterGrupos(); });
  EXPECT_EQ(a.code, 404);
  EXPECT_EQ(a.details, "");  // the handheld gets {}, without "Destaque"
}

// The group id may be a string or a number. An unknown group, a non-numeric id or a missing key
// gives 404 with "[]". Text that is not a JSON object, such as "[1]", gives 404 with empty details
// and an error quoting the payload inside braces.
TEST_F(CatalogTest, SubgroupsOfAGroup) {
  struct Case {
    const char* payload;
    int code;
    const char* details;
    const char* erro;
  } cases[] = {
      {R"({"IdGrupo":"1"})", 200, R"([{"SUBGRUPO_CONTROLE":"10","NOME":"BURGERS"}])", ""},
      {R"({"IdGrupo":1})", 200, R"([{"SUBGRUPO_CONTROLE":"10","NOME":"BURGERS"}])", ""},
      {R"({"IdGrupo":"2"})", 404, "[]", ""},
      {R"({"IdGrupo":"um"})", 404, "[]", ""},
      {R"({})", 404, "[]", ""},
      {"nada", 404, "", "Arquivo JSON inválido: { nada }."},
      {"[1]", 404, "", "Arquivo JSON inválido: { [1] }."},
  };
  for (const auto& c : cases) {
    Answer a = Call([&](TServiceTavolix& s) { return s.ObterSubGrupos(c.payload); });
    EXPECT_EQ(a.code, c.code) << c.payload;
    EXPECT_EQ(a.details, c.details) << c.payload;
    EXPECT_EQ(a.erro, c.erro) << c.payload;
  }
}

// Subgroup 0 and a missing subgroup both mean the whole group. For Destaque (-99) subgroup 10 and
// subgroup 0 give the same single product. A group or subgroup with no shown product gives 404
// with "[]".
TEST_F(CatalogTest, ProductsOfAGroupAndSubgroup) {
  struct Case {
    const char* payload;
    // Codes are compared in order, so the order of the answer is part of each case.
    std::vector<std::string> codes;  // empty: 404 with "[]"
  } cases[] = {
      {R"({"IdGrupo":"1","IdSubGrupo":"10"})", {"x/../../pic", "100"}},
      {R"({"IdGrupo":"1","IdSubGrupo":"0"})", {"301", "302", "300", "102", "101"}},
      {R"({"IdGrupo":"1"})", {"301", "302", "300", "102", "101"}},
      {R"({"IdGrupo":"-99","IdSubGrupo":"10"})", {"100"}},
      {R"({"IdGrupo":"-99","IdSubGrupo":"0"})", {"100"}},
      {R"({"IdGrupo":"2","IdSubGrupo":"0"})", {}},
      {R"({"IdGrupo":"1","IdSubGrupo":"11"})", {}},
  };
  for (const auto& c : cases) {
    Answer a = Listagem(c.payload);
    if (c.codes.empty()) {
      EXPECT_EQ(a.code, 404) << c.payload;
      EXPECT_EQ(a.details, "[]") << c.payload;
    } else {
      EXPECT_EQ(a.code, 200) << c.payload;
      EXPECT_EQ(Values(a.Dados(), "CODIGO"), c.codes) << c.payload;
    }
  }

  // The whole object, keys in order; the listing carries the complement count.
  listed_.Clear();
  // Clearing listed_ first makes Snapshot show only the codes recorded by this listing, in listing
  // order, the odd code included.
  Answer a = Listagem(R"({"IdGrupo":"1","IdSubGrupo":"10"})");
  // Dumping an ordered_json keeps insertion order, so this also checks the key order. Every value
  // is a string, prices use a decimal comma (20,5), and COMPLEMENTOS is a count here rather than
  // an array.
  EXPECT_EQ(a.Dados().at(1).dump(),
            R"({"PRODUTO_CONTROLE":"1","COMPLEMENTOS":"2","COBRAR_SERVICO":"1","USAR_BALANCA":"0","CODIGO":"100",)"
            R"("NOME":"X-BURGUER","INFORMACAO_ADICIONAL":"COM MOLHO","FRACAO_VENDA":"2","LIMITEFRACIONAMENTO":"0",)"
            R"("UNIDADE_CONTROLE":"0","TIPO_PRODUTO":"P","QUANTIDADE":"1","UNIDADE":"UN","PRECO":"20,5",)"
            R"("QUANTIDADE2":"1","IMAGE":""})");
  EXPECT_EQ(listed_.Snapshot(), (std::vector<std::string>{"x/../../pic", "100"}));

  // Names are sanitised; the listing prices in the configured default table.
  a = Listagem(R"({"IdGrupo":"1","IdSubGrupo":"0"})");
  // The expected name keeps a double space, so sanitising does not collapse spaces.
  EXPECT_EQ(a.Dados().at(4).at("NOME"), "SUCO NATURAL  500ML");
  EXPECT_EQ(a.Dados().at(4).at("COBRAR_SERVICO"), "0");
  EXPECT_EQ(a.Dados().at(4).at("PRECO"), "8");
  // With TABELA_PRECO_PADRAO=2 the same product is priced 7,5 instead of 8.
  Config("[PDV_TOUCH]\nTABELA_PRECO_PADRAO=2\n");
  a = Listagem(R"({"IdGrupo":"1","IdSubGrupo":"0"})");
  EXPECT_EQ(a.Dados().at(4).at("PRECO"), "7,5");
}

// With ITEM_PRECO_ADICIONAL=1 the additional code 2999 is listed besides the five products. The
// order is not asserted, hence the sort.
TEST_F(CatalogTest, AdditionalCodesAreListedOnlyWhenConfigured) {
  Config("[ATENDIMENTO]\nITEM_PRECO_ADICIONAL=1\n");
  Answer a = Listagem(R"({"IdGrupo":"1","IdSubGrupo":"0"})");
  auto codes = Values(a.Dados(), "CODIGO");
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::string>{"101", "102", "2999", "300", "301", "302"}));
  // An empty configuration removes the setting again, so only the five products remain.
  Config("");
  a = Listagem(R"({"IdGrupo":"1","IdSubGrupo":"0"})");
  EXPECT_EQ(a.Dados().size(), 5u);
}

// A letter table picks a price column (product 100: A gives 20,5 and B gives 22) and applies no
// promotion filter. A numeric table filters promotions but picks no column, so 100 at table 2
// keeps 20,5 while 101 gets its promotion price 7,5.
TEST_F(CatalogTest, PriceTableAsLetterAndAsNumber) {
  struct Case {
    const char* codigo;
    const char* tabela;
    const char* preco;
  } cases[] = {
      {"100", "A", "20,5"}, {"100", "B", "22"},   {"100", "2", "20,5"},  // a number picks no price column
      {"101", "2", "7,5"},  {"101", "1", "8"},    {"101", "B", "7,5"},   // a letter applies no table filter
      {"102", "1", "5,5"},  {"102", "B", "5,5"},                         // fixed price of the code
      {"301", "C", "0"},
  };
  for (const auto& c : cases) {
    // Building the payload with json escapes the values. ASSERT_EQ ends the test on a non-200
    // answer, so Dados is never parsed from an error.
    Answer a = Produto(json{{"Codigo", c.codigo}, {"IdTabela", c.tabela}}.dump(), true);
    ASSERT_EQ(a.code, 200) << c.codigo << " " << c.tabela;
    EXPECT_EQ(a.Dados().at(0).at("PRECO"), c.preco) << c.codigo << " " << c.tabela;
  }
  // The unit promotion also gives quantity and unit.
  Answer a = Produto(R"({"Codigo":"101","IdTabela":"2"})", true);
  EXPECT_EQ(a.Dados().at(0).at("QUANTIDADE"), "1");
  EXPECT_EQ(a.Dados().at(0).at("UNIDADE"), "UN");
}

// With somente_ids false, COMPLEMENTOS holds exactly what ObterProdutoComplementos returns. With
// true, that key is absent and every other field is equal. An empty Codigo lets IdProd choose the
// product.
TEST_F(CatalogTest, ProductByCodeWithAndWithoutComplements) {
  Answer com = Produto(R"({"Codigo":"100","IdTabela":"1"})", false);
  Answer sem = Produto(R"({"Codigo":"","IdProd":"100","IdTabela":"1"})", true);
  Answer complementos = Call([](TServiceTavolix& s) { return s.ObterProdutoComplementos(R"({"Codigo":"100","IdTabela":"1"})"); });
  ASSERT_EQ(com.code, 200);
  ASSERT_EQ(sem.code, 200);
  EXPECT_EQ(com.Dados().at(0).at("COMPLEMENTOS"), complementos.Dados());
  EXPECT_FALSE(sem.Dados().at(0).contains("COMPLEMENTOS"));
  json sem_complementos = com.Dados().at(0);
  sem_complementos.erase("COMPLEMENTOS");
  EXPECT_EQ(sem_complementos, sem.Dados().at(0));

  // The fraction product 300 reports FRACAO_VENDA 1 and LIMITEFRACIONAMENTO 2.
  Answer pizza = Produto(R"({"Codigo":"300","IdTabela":"1"})", true);
  EXPECT_EQ(pizza.Dados().at(0).at("FRACAO_VENDA"), "1");
  EXPECT_EQ(pizza.Dados().at(0).at("LIMITEFRACIONAMENTO"), "2");

  // Whatever somente_ids is, an unknown code gives 404 with "[]" and unparsable JSON gives 404
  // with empty details.
  for (bool somente_ids : {false, true}) {
    Answer nenhum = Produto(R"({"Codigo":"999","IdTabela":"1"})", somente_ids);
    EXPECT_EQ(nenhum.code, 404);
    EXPECT_EQ(nenhum.details, "[]");
    Answer invalido = Produto("{", somente_ids);
    EXPECT_EQ(invalido.code, 404);
    EXPECT_EQ(invalido.details, "");
  }
}

TEST_F(CatalogTest, ScaleLabelsGiveProductAndQuantity) {
  // With this layout the cases expect 2400000010500 to give product 400 and the value 10.50, taken
  // from digits 8 to 12 (01050) counted from 1.
  const std::string balanca =
      "[BALANCA]\nBALANCA_IDENTIFICACAO_VALOR=2\nBALANCA_IDENTIFICACAO_POSICAO_INICIAL=2\n"
      "BALANCA_CODIGO_TAMANHO=3\nBALANCA_PRECO_POSICAO_INICIAL=8\nBALANCA_PRECO_TAMANHO=5\n";
  // TIPO_VALOR 1 takes the value as the quantity. TIPO_VALOR 2 takes it as an amount and divides
  // it by the product's price: 10.50 / 21.00 = 0.5 and 10.00 / 21.00 = 0.476190476190476.
  // BALANCA_ARREDONDAR S or T, upper case only, brings that down to three decimals.
  struct Case {
    const char* config;  // TIPO_VALOR and rounding
    const char* label;
    const char* codigo;  // "" for none found
    const char* quantidade2;
  } cases[] = {
      {"TIPO_VALOR=1\n", "2400000010500", "400", "10.5"},     // a weight
      {"TIPO_VALOR=2\n", "2400000010500", "400", "0.5"},      // 10.50 at 21.00
      {"TIPO_VALOR=2\n", "2400000010000", "400", "0.476190476190476"},
      {"TIPO_VALOR=2\n[ECF]\nBALANCA_ARREDONDAR=S\n", "2400000010000", "400", "0.476"},
      {"TIPO_VALOR=2\n[ECF]\nBALANCA_ARREDONDAR=T\n", "2400000010000", "400", "0.476"},
      {"TIPO_VALOR=2\n[ECF]\nBALANCA_ARREDONDAR=s\n", "2400000010000", "400", "0.476190476190476"},
      {"TIPO_VALOR=2\n[ECF]\nBALANCA_ARREDONDAR=t\n", "2400000010000", "400", "0.476190476190476"},
      {"TIPO_VALOR=1\n", "2999", "2999", "1"},                // prefix, but no product 999: a plain code
      {"TIPO_VALOR=1\n", "400", "400", "1"},
  };
  for (const auto& c : cases) {
    // The configuration is replaced for each case, so one case's rounding never carries into the
    // next.
    Config(balanca + c.config);
    Answer a = Produto(json{{"Codigo", c.label}, {"IdTabela", "1"}}.dump(), true);
    ASSERT_EQ(a.code, 200) << c.label << " " << c.config;
    EXPECT_EQ(a.Dados().at(0).at("CODIGO"), c.codigo) << c.label;
    EXPECT_EQ(a.Dados().at(0).at("QUANTIDADE2"), c.quantidade2) << c.label << " " << c.config;
  }
  // Without a prefix configured a label is just an unknown code.
  Config("");
  // The same label that gave product 400 above is now looked up whole as a code.
  EXPECT_EQ(Produto(R"({"Codigo":"2400000010500","IdTabela":"1"})", true).code, 404);
}

TEST_F(CatalogTest, ComplementsWithGroupsLimitsAndPrices) {
  Answer a = Call([](TServiceTavolix& s) { return s.ObterProdutoComplementos(R"({"Codigo":"100","IdTabela":"B"})"); });
  ASSERT_EQ(a.code, 200);
  // The first complement in full, key order included, with the group's limits QUANTIDADE_MINIMA 0
  // and QUANTIDADE_MAXIMA 2.
  EXPECT_EQ(a.Dados().at(0).dump(),
            R"({"COMPLEMENTOPRODUTO_CONTROLE":"200","STATUS":"1","MINIMO":"0","COBRAR_SERVICO":"1","MAXIMO":"1",)"
            R"("CODIGO":"200","PRODUTO_CONTROLE":"5","COMPLEMENTO_NOME":"BACON",)"
            R"("DATAHORA_MODIFICACAO":"05/03/2024 14:22:07","PRODUTOCOMPLEMENTO_GRUPO_CONTRO":"1",)"
            R"("GRUPO_NOME":"EXTRAS","QUANTIDADE_MINIMA":"0","QUANTIDADE_MAXIMA":"2","PRECO":"3","IMAGE":""})");

  struct Case {
    const char* payload;
    // Prices are compared in answer order.
    std::vector<std::string> precos;  // empty: 404 with "[]"
  } cases[] = {
      {R"({"Codigo":"100","IdTabela":"B"})", {"3", "4,5"}},  // own price, else the table's column
      {R"({"Codigo":"100","IdTabela":"1"})", {"3", "4"}},
      {R"({"Codigo":"999","IdProd":"100"})", {"3", "4"}},    // "IdProd" wins when sent
      {R"({"Codigo":"500","IdTabela":"1"})", {"0"}},         // a rodizio's complements are free
      {R"({"Codigo":"101","IdTabela":"1"})", {}},
      {"x", {}},
  };
  // Codigo 999 with IdProd 100 answers for product 100, and without IdTabela gives the same prices
  // as table 1. Unlike ObterProduto, text that is not JSON gives "[]" here, not empty details.
  for (const auto& c : cases) {
    Answer r = Call([&](TServiceTavolix& s) { return s.ObterProdutoComplementos(c.payload); });
    if (c.precos.empty()) {
      EXPECT_EQ(r.code, 404) << c.payload;
      EXPECT_EQ(r.details, "[]") << c.payload;
    } else {
      EXPECT_EQ(r.code, 200) << c.payload;
      EXPECT_EQ(Values(r.Dados(), "PRECO"), c.precos) << c.payload;
    }
  }

  // The image of the complement's code.
  testing::WriteFile(dir_ / "Imagens" / "200.jpg", "abc");
  a = Call([](TServiceTavolix& s) { return s.ObterProdutoComplementos(R"({"Codigo":"100"})"); });
  EXPECT_EQ(a.Dados().at(0).at("IMAGE"), "YWJj");
}

TEST_F(CatalogTest, ComplementIds) {
  auto ids = [&](const char* payload) {
    return Call([&](TServiceTavolix& s) { return s.ObterProdutoComplementosSomenteIds(payload); });
  };
  // The answer holds PRODUTOCOMPLEMENTO_CONTROLE ids in no asserted order, hence the sort.
  Answer a = ids(R"({"IdProd":"100"})");
  ASSERT_EQ(a.code, 200);
  auto v = Values(a.Dados(), "PRODUTOCOMPLEMENTO_CONTROLE");
  std::sort(v.begin(), v.end());
  EXPECT_EQ(v, (std::vector<std::string>{"1", "2"}));
  // A numeric table keeps only complements with a promotion in it.
  EXPECT_EQ(ids(R"({"IdProd":"100","IdTabela":"1"})").details, "[]");
  EXPECT_EQ(ids(R"({"Codigo":"100"})").details, "[]");  // only "IdProd" is read
  // Text that is not JSON gives "[]" as well.
  EXPECT_EQ(ids("-").details, "[]");
}

TEST_F(CatalogTest, FlavoursOfAFractionProduct) {
  auto sabores = [&](const char* payload) {
    return Call([&](TServiceTavolix& s) { return s.ObterProdutosFracao(payload); });
  };
  // The flavours of 300 carry FRACAO_PRODUTO_CONTROLE 300 and are priced in the requested table.
  Answer a = sabores(R"({"IdProd":"300","IdTabela":"B"})");
  ASSERT_EQ(a.code, 200);
  json lista = a.Dados();
  // The order of the flavours is not fixed, so they are sorted by CODIGO before the whole dump is
  // compared.
  std::sort(lista.begin(), lista.end(), [](const json& x, const json& y) { return x.at("CODIGO") < y.at("CODIGO"); });
  EXPECT_EQ(lista.dump(),
            R"([{"PRODUTO_CONTROLE":"8","CODIGO":"301","NOME":"CALABRESA","INFORMACAO_ADICIONAL":"PICANTE",)"
            R"("FRACAO_PRODUTO_CONTROLE":"300","GRUPO":"","LIMITEFRACIONAMENTO":"0","PRECO":"55","IMAGE":""},)"
            R"({"PRODUTO_CONTROLE":"9","CODIGO":"302","NOME":"MUSSARELA","INFORMACAO_ADICIONAL":"",)"
            R"("FRACAO_PRODUTO_CONTROLE":"300","GRUPO":"","LIMITEFRACIONAMENTO":"0","PRECO":"49","IMAGE":""}])");
  // Each payload gives 404 with "[]": a flavour has no flavours of its own, a Codigo without
  // IdProd is not read, and "?" is not JSON.
  for (const char* payload : {R"({"IdProd":"301"})", R"({"Codigo":"300"})", "?"}) {
    Answer none = sabores(payload);
    EXPECT_EQ(none.code, 404) << payload;
    EXPECT_EQ(none.details, "[]") << payload;
  }
}

TEST_F(CatalogTest, ProductSearchByCodeAndName) {
  auto pesquisa = [&](const std::string& payload) {
    return Call([&](TServiceTavolix& s) { return s.ObterProdutoPesquisa(payload, false); });
  };
  Answer a = pesquisa(R"({"Nome":"PIZZA","IdTabela":"1"})");
  ASSERT_EQ(a.code, 200);
  EXPECT_EQ(Values(a.Dados(), "CODIGO"), std::vector<std::string>{"300"});
  EXPECT_EQ(a.Dados().at(0).at("COMPLEMENTOS"), json::array());  // a name alone finds no complements

  // A partial code matches 100, 101 and 102 in no asserted order.
  a = pesquisa(R"({"Codigo":"10","IdTabela":"1"})");
  auto codes = Values(a.Dados(), "CODIGO");
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::string>{"100", "101", "102"}));

  a = pesquisa(R"({"Codigo":"100","IdTabela":"1"})");
  // Searching by the full code fills COMPLEMENTOS, here with the two complements of product 100.
  EXPECT_EQ(a.Dados().at(0).at("COMPLEMENTOS").size(), 2u);
  // No match gives "[]", even with IdTabela left out.
  EXPECT_EQ(pesquisa(R"({"Nome":"NADA"})").details, "[]");
}

TEST_F(CatalogTest, ListingFilesAreServedInsteadOfTheDatabase) {
  const auto json_dir = dir_ / "Json";
  // Names follow Listagem_Complementos_<code>_<table>_<flag>. The line breaks are removed when the
  // file is served, so the answer is [{"FROM":"FILE0"}].
  testing::WriteFile(json_dir / "Listagem_Complementos_100_1_0.txt", "[{\"FROM\":\r\n\"FILE0\"}]\r\n");
  testing::WriteFile(json_dir / "Listagem_Produtos_1_10.txt", "[{\"FROM\":\"GRUPO\"}]");
  testing::WriteFile(json_dir / "Listagem_Complementos_101_1_1.txt", "");  // empty: ignored

  struct Case {
    std::function<Answer()> call;
    // A null value means the answer came from the database, which is checked only by a PRECO in
    // the first object. Flag 0 files serve calls with complements and flag 1 files serve
    // somente_ids, so the third case finds no 100_1_1 file.
    const char* details;  // nullptr: answered from the database
  } cases[] = {
      {[&] { return Produto(R"({"Codigo":"100","IdTabela":"1"})", false); }, R"([{"FROM":"FILE0"}])"},
      {[&] { return Produto(R"({"IdProd":"100","IdTabela":"1"})", false); }, R"([{"FROM":"FILE0"}])"},
      {[&] { return Produto(R"({"Codigo":"100","IdTabela":"1"})", true); }, nullptr},  // reads the "_1" file
      {[&] { return Produto(R"({"Codigo":"101","IdTabela":"1"})", true); }, nullptr},
      {[&] {
         return Call([](TServiceTavolix& s) { return s.ObterProdutoPesquisa(R"({"Codigo":"100","IdTabela":"1"})", false); });
       },
       R"([{"FROM":"FILE0"}])"},
      {[&] { return Listagem(R"({"IdGrupo":"1","IdSubGrupo":"10"})"); }, R"([{"FROM":"GRUPO"}])"},
      {[&] { return Listagem(R"({"IdGrupo":"1","IdSubGrupo":"0"})"); }, nullptr},
  };
  // The index identifies the failing case.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Answer a = cases[i].call();
    EXPECT_EQ(a.code, 200) << i;
    if (cases[i].details) EXPECT_EQ(a.details, cases[i].details) << i;
    else EXPECT_TRUE(a.Dados().at(0).contains("PRECO")) << i;
  }
}

TEST_F(CatalogTest, UnsafeValuesNeverReachTheFileSystem) {
  // Files planted where a value taken as a path would lead.
  std::filesystem::create_directories(dir_ / "Json" / "Listagem_Complementos_a");
  // These folders exist so that the dot-dot steps resolve on disk:
  // Json/Listagem_Complementos_a/../../Planted_1_0.txt leads to dir_/Planted_1_0.txt, and the same
  // holds for Imagens/x/../../pic.jpg and dir_/pic.jpg. Any PLANTED in an answer would therefore
  // mean a value was used as a path.
  std::filesystem::create_directories(dir_ / "Json" / "Listagem_Complementos_100_x");
  testing::WriteFile(dir_ / "Planted_1_0.txt", R"([{"PLANTED":"1"}])");
  testing::WriteFile(dir_ / "Planted_0.txt", R"([{"PLANTED":"2"}])");
  std::filesystem::create_directories(dir_ / "Imagens" / "x");
  testing::WriteFile(dir_ / "pic.jpg", "planted image");

  const char* payloads[] = {
      R"({"Codigo":"a/../../Planted","IdTabela":"1"})",
      R"({"Codigo":"100","IdTabela":"x/../../Planted"})",
  };
  for (const char* p : payloads) {
    for (bool somente_ids : {false, true}) {
      Answer a = Produto(p, somente_ids);
      EXPECT_EQ(a.details.find("PLANTED"), std::string::npos) << p;
    }
    Answer a = Call([&](TServiceTavolix& s) { return s.ObterProdutoPesquisa(p, false); });
    EXPECT_EQ(a.details.find("PLANTED"), std::string::npos) << p;
  }
  // The product whose code is no file name is listed without an image.
  Answer a = Listagem(R"({"IdGrupo":"1","IdSubGrupo":"10"})");
  // The product with that code is still listed first in subgroup 10; only its image is left out.
  EXPECT_EQ(a.Dados().at(0).at("CODIGO"), "x/../../pic");
  EXPECT_EQ(a.Dados().at(0).at("IMAGE"), "");
}

TEST_F(CatalogTest, EntryPointsForPricing) {
  TProdutoComplementoDAO complementos(conn_.get());
  struct Case {
    const char* codigo;
    const char* tabela;
    long double preco;
  } precos[] = {
      {"102", "1", 5.5L},   // main code: a promotion of its id or of the product's code
      {"2999", "1", 5.5L},  // additional code without its own: the product's code in the table
      {"102", "2", 0},      {"2999", "2", 0}, {"100", "1", 0}, {"999", "1", 0},
  };
  // CapturaPrecoPorCodigoDeBarras returns a long double, 0 when no price applies. Converting both
  // sides to double compares values of one type, and 5.5 is exact in both.
  for (const auto& c : precos)
    EXPECT_EQ(static_cast<double>(complementos.CapturaPrecoPorCodigoDeBarras(c.codigo, c.tabela)),
              static_cast<double>(c.preco))
        << c.codigo << " " << c.tabela;

  TProdutoDAO produtos(conn_.get());
  EXPECT_EQ(produtos.GetProdutoPrincipalIdByProdutoFracaoId(8), 7);  // CALABRESA -> PIZZA G
  EXPECT_EQ(produtos.GetProdutoPrincipalIdByProdutoFracaoId(1), 0);  // no fraction parent
}

// The cases accept ASCII letters, digits, '-', '_', a dot that neither leads nor doubles, and at
// most 64 characters, with the empty string also accepted. Separators, spaces, non-ASCII, NUL, '*'
// and ':' are refused.
TEST(ListingFiles, SafeFileNameParts) {
  struct Case {
    std::string text;
    bool safe;
  } cases[] = {
      {"100", true},          {"7891000001011", true}, {"A-1_b.2", true},   {"", true},
      {std::string(64, '9'), true},
      {std::string(65, '9'), false}, {".hidden", false}, {"a..b", false},   {"..", false},
      {"a/b", false},         {"a\\b", false},         {"a b", false},      {"ç", false},
      {std::string("a\0b", 3), false}, {"*", false},   {"a:b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeFileNamePart(c.text), c.safe) << c.text;
}

}  // namespace
}  // namespace ordalo
