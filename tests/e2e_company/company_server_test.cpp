// Starts the real ordalo-server on a program folder holding the demo shop
// (db/schema.sql + db/demo.sql, embedded engine) and asks it over HTTP for
// the company profile and for handheld log-ins.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "ordalo_version.hpp"
#include "support/demo_server.hpp"

namespace ordalo {
namespace {

using json = nlohmann::json;
using testing::FreePort;
using testing::ServerProcess;

class CompanyServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string log;
    ASSERT_TRUE(testing::MakeDemoDatabase(dir_ / "food.fdb", &log)) << log;
    port_ = FreePort();
    testing::WriteRestIni(dir_.path(), port_);
    // The embedded engine (no server name), the logo beside the program and
    // change allowed in cash only.
    testing::WriteFile(dir_ / "Config.ini",
                       "[CONEXAO]\r\nCAMINHO_BD=food.fdb\r\nSERVIDOR=\r\nUSUARIO_BD=SYSDBA\r\nSENHA_BD=embedded\r\n"
                       "CAMINHO_LOGO=Imagens\\logo.png\r\n[REST]\r\nPERMITIR_TROCO_1=S\r\n");
    testing::WriteFile(dir_ / "Imagens" / "logo.png", logo_);
    std::filesystem::create_directories(dir_ / "Log" / "JSON");
  }
  json Call(int tipo, const std::string& payload) {
    auto r = testing::OperationRequest(port_, tipo, payload);
    EXPECT_EQ(r.status, 200) << r.body;
    json answer = json::parse(r.body, nullptr, false);
    return answer.is_object() && answer.contains("result") ? answer["result"][0] : answer;
  }

  testing::TempDir dir_;
  int port_ = 0;
  const std::string logo_ = std::string("\x89PNG\r\n\x1a\n", 8) + "logo";
};

TEST_F(CompanyServerTest, CompanyProfileAndLogInOverHttp) {
  ServerProcess server(dir_.path());
  ASSERT_TRUE(server.WaitReady(port_)) << server.Output();

  json empresa = Call(0, "{}");
  ASSERT_TRUE(empresa.contains("dados")) << empresa;
  ASSERT_EQ(empresa["dados"].size(), 1u);
  const json& e = empresa["dados"][0];
  EXPECT_EQ(e["NOMEFANTASIA"], "CANTINA BELLA MASSA");
  EXPECT_EQ(e["NOME"], "BELLA MASSA COMERCIO DE ALIMENTOS LTDA");
  EXPECT_EQ(e["CNPJ"], "45321789000110");
  EXPECT_EQ(e["MUNICIPIO_CONTROLE"], "3550308");
  EXPECT_EQ(e["UF_SIGLA"], "SP");
  EXPECT_EQ(e["IMAGE"], EncodeBase64(logo_));
  EXPECT_EQ(e["COMANDA_ALFA_NUMERICA"], "0");
  EXPECT_EQ(e["DESCRITIVO_TAXA_SERVICO"], "O SERVICO DE 10% NAO E OBRIGATORIO. PAGUE SE FICOU SATISFEITO.");
  EXPECT_EQ(e["SOMAR_COMPLEMENTOS"], "1");

  const std::string tail = std::string(";") + ORDALO_VERSION + ";x;y;SERIAL01;0;8080";
  json login = Call(5, "maria;1234" + tail);
  EXPECT_EQ(login, json::parse(R"({"dados":[{"USUARIO_CONTROLE":"1","PESSOA_CONTROLE":"1","NOME":"MARIA",
    "PERMISSAO_ITEM_DESCONTO":"1","DESCONTO_MAXIMO_CAIXA":"10","PERMISSAO_ITEM_ALTERAR_QTDE":"1",
    "PERMISSAO_ITEM_ALTERAR_PRECO":"0","NOMEUSUAL":"MARIA","CPF_CNPJ":"39857412041","QTDE_PAGAMENTOS":"1"}]})"));

  // Refusals reach the handheld without accents.
  const std::string wrong = "segredoErrado9";
  EXPECT_EQ(Call(5, "maria;" + wrong + tail),
            json::parse(R"({"dados":[{"USUARIO_CONTROLE":"0","MSG":"O login ou senha nao e valido. Tente novamente."}]})"));
  json old = Call(5, "maria;1234;0.0.0.1;x;y;SERIAL01;0;8080");
  EXPECT_EQ(old["dados"][0]["USUARIO_CONTROLE"], "0");
  EXPECT_EQ(old["dados"][0]["MSG"], std::string("A versao do aplicativo esta desatualizada. Por favor atualize o "
                                                "aplicativo para a versao '") +
                                        ORDALO_VERSION + "' e tente novamente.");

  EXPECT_EQ(server.Stop(), 0);
  // The password typed at log-in is kept nowhere: not in the request copies,
  // the logs or the server's output.
  int login_copies = 0;
  for (auto& f : std::filesystem::recursive_directory_iterator(dir_.path())) {
    if (!f.is_regular_file() || f.path().extension() == ".fdb") continue;
    const std::string content = testing::ReadFile(f.path());
    EXPECT_EQ(content.find(wrong), std::string::npos) << f.path();
    login_copies += content.rfind("maria;", 0) == 0;
  }
  EXPECT_EQ(login_copies, 3);  // the request copies were written, masked
}

}  // namespace
}  // namespace ordalo
