// Starts the real ordalo-server on a temporary program folder holding the
// demo shop (embedded database) and walks a handheld's first screens over
// HTTP: groups, subgroups, the products of a subgroup, one product with its
// complements, the complements alone and the flavours of the large pizza.
// The listing worker started with the server writes its files meanwhile.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/demo_server.hpp"

namespace ordalo {
namespace {

using json = nlohmann::json;
using testing::FreePort;
using testing::ServerProcess;

class CatalogServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_ / "Tavolix.fdb";
    std::string log;
    ASSERT_TRUE(testing::MakeDemoDatabase(db_, &log)) << log;
    port_ = FreePort();
    ASSERT_GT(port_, 0);
    testing::WriteRestIni(dir_.path(), port_);
    testing::WriteFile(dir_ / "Config.ini", "[CONEXAO]\r\nCAMINHO_BD=" + db_.string() +
                                                "\r\nSERVIDOR=\r\nSENHA_BD=embedded\r\n"
                                                "[PDV_TOUCH]\r\nTABELA_PRECO_PADRAO=A\r\n"
                                                "[GERAL]\r\nTERMINAL_COD_POCKET=1\r\n");
  }

  // The "dados" of an operation's answer ({"result":[{"dados":[...]}]}).
  json Dados(int code, const std::string& payload) {
    auto r = testing::OperationRequest(port_, code, payload);
    EXPECT_EQ(r.status, 200) << code << " " << r.body;
    json body = json::parse(r.body, nullptr, false);
    if (!body.contains("result") || !body["result"][0].contains("dados")) {
      ADD_FAILURE() << code << " " << payload << ": " << r.body;
      return json::array();
    }
    return body["result"][0]["dados"];
  }
  static std::vector<std::string> Column(const json& list, const char* key) {
    std::vector<std::string> v;
    for (const auto& o : list) v.push_back(o.at(key).get<std::string>());
    return v;
  }

  testing::TempDir dir_;
  std::filesystem::path db_;
  int port_ = 0;
};

TEST_F(CatalogServerTest, AHandheldsFirstScreens) {
  ServerProcess server(dir_.path());
  ASSERT_TRUE(server.WaitReady(port_)) << server.Output();

  json grupos = Dados(1, "{}");
  EXPECT_EQ(Column(grupos, "NOME"),
            (std::vector<std::string>{"Destaque", "BEBIDAS", "PIZZAS", "PRATOS", "SOBREMESAS"}));
  EXPECT_EQ(Column(grupos, "GRUPO_CONTROLE"), (std::vector<std::string>{"-99", "3", "1", "2", "4"}));

  EXPECT_EQ(Dados(9, R"({"IdGrupo":"1"})"),
            json::parse(R"([{"SUBGRUPO_CONTROLE":"2","NOME":"PIZZAS DOCES"},)"
                        R"({"SUBGRUPO_CONTROLE":"1","NOME":"PIZZAS SALGADAS"}])"));

  json pizzas = Dados(13, R"({"IdGrupo":"1","IdSubGrupo":"1"})");
  EXPECT_EQ(Column(pizzas, "CODIGO"), (std::vector<std::string>{"1002", "1005", "1001", "1003", "1004"}));
  EXPECT_EQ(Column(pizzas, "PRECO"), (std::vector<std::string>{"52,9", "57,9", "0", "49,9", "56,9"}));
  EXPECT_EQ(pizzas.at(2).at("COMPLEMENTOS"), "2");
  EXPECT_EQ(pizzas.at(2).at("FRACAO_VENDA"), "1");
  EXPECT_EQ(pizzas.at(2).at("LIMITEFRACIONAMENTO"), "3");

  json burger = Dados(11, R"({"Codigo":"2003","IdTabela":"1","dispositivo":"ABC123"})");
  ASSERT_EQ(burger.size(), 1u);
  EXPECT_EQ(burger[0].at("NOME"), "X-BURGUER ARTESANAL");
  EXPECT_EQ(burger[0].at("PRECO"), "34,9");
  const json& extras = burger[0].at("COMPLEMENTOS");
  EXPECT_EQ(Column(extras, "COMPLEMENTO_NOME"),
            (std::vector<std::string>{"ADICIONAL DE BACON", "ADICIONAL DE OVO", "ADICIONAL DE QUEIJO"}));
  EXPECT_EQ(Column(extras, "PRECO"), (std::vector<std::string>{"6", "2,5", "5"}));  // the egg's own price
  EXPECT_EQ(Column(extras, "QUANTIDADE_MAXIMA"), (std::vector<std::string>{"3", "3", "3"}));
  EXPECT_EQ(Dados(10, R"({"Codigo":"2003","IdTabela":"1"})"), extras);

  json sabores = Dados(16, R"({"IdProd":"1001","IdTabela":"1"})");
  std::sort(sabores.begin(), sabores.end(),
            [](const json& a, const json& b) { return a.at("CODIGO") < b.at("CODIGO"); });
  EXPECT_EQ(Column(sabores, "CODIGO"), (std::vector<std::string>{"1002", "1003", "1004", "1005", "1006"}));
  EXPECT_EQ(Column(sabores, "PRECO"), (std::vector<std::string>{"52,9", "49,9", "56,9", "57,9", "59,9"}));

  // The listing worker's first pass, with the default table made a digit at start.
  // The pass may list a product of another group first: wait for each file.
  const auto listagem = dir_ / "Json" / "Listagem_Complementos_2003_1_0.txt";
  const auto produtos = dir_ / "Json" / "Listagem_Produtos_1_1.txt";
  for (int i = 0; i < 600 && !(std::filesystem::exists(listagem) && std::filesystem::exists(produtos)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(std::filesystem::exists(listagem)) << server.Output();
  EXPECT_TRUE(std::filesystem::exists(produtos));
  EXPECT_EQ(json::parse(testing::ReadFile(listagem)), burger);
  EXPECT_EQ(Dados(11, R"({"Codigo":"2003","IdTabela":"1"})"), burger);

  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

}  // namespace
}  // namespace ordalo
