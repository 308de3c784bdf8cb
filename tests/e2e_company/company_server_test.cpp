// Starts the real ordalo-server on a program folder holding the demo shop
// (db/schema.sql + db/demo.sql, embedded engine) and asks it over HTTP for
// the company profile and for handheld log-ins.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/base64.hpp"
#include "ordalo_version.hpp"
#include "support/http_get.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

using json = nlohmann::json;

int FreePort() {
  static int next = 19000 + static_cast<int>(getpid() % 1000) * 10;
  return next++;
}

class ServerProcess {
 public:
  explicit ServerProcess(const std::filesystem::path& dir) {
    out_ = dir / "stdout.txt";
    pid_ = fork();
    if (pid_ == 0) {
      FILE* f = freopen(out_.c_str(), "w", stdout);
      (void)f;
      dup2(fileno(stdout), fileno(stderr));
      execl(ORDALO_SERVER_BIN, ORDALO_SERVER_BIN, "--dir", dir.c_str(), nullptr);
      _exit(127);
    }
  }
  ~ServerProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool WaitReady(int port) {
    for (int i = 0; i < 300; ++i) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return false;
      }
      if (testing::HttpRequest("http://127.0.0.1:" + std::to_string(port) + "/").ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  int Stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Output() const { return testing::ReadFile(out_); }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  std::filesystem::path out_;
};

// Percent-encodes everything but letters, digits and ".-_~".
std::string Encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

class CompanyServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string src = ORDALO_SOURCE_DIR;
    const std::string cmd = src + "/scripts/make-db '" + (dir_ / "food.fdb").string() + "' '" + src +
                            "/db/schema.sql' '" + src + "/db/demo.sql' > '" + (dir_ / "make-db.txt").string() +
                            "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << testing::ReadFile(dir_ / "make-db.txt");
    port_ = FreePort();
    testing::WriteFile(dir_ / "Rest.ini", "[CONEXAO]\r\nPORTA_1=" + std::to_string(port_) + "\r\n");
    // The embedded engine (no server name), the logo beside the program and
    // change allowed in cash only.
    testing::WriteFile(dir_ / "Config.ini",
                       "[CONEXAO]\r\nCAMINHO_BD=food.fdb\r\nSERVIDOR=\r\nUSUARIO_BD=SYSDBA\r\nSENHA_BD=embedded\r\n"
                       "CAMINHO_LOGO=Imagens\\logo.png\r\n[REST]\r\nPERMITIR_TROCO_1=S\r\n");
    testing::WriteFile(dir_ / "Imagens" / "logo.png", logo_);
    std::filesystem::create_directories(dir_ / "Log" / "JSON");
  }
  json Call(int tipo, const std::string& payload) {
    auto r = testing::HttpRequest("http://127.0.0.1:" + std::to_string(port_) +
                                  "/datasnap/rest/TSM/updateManipularDB/" + std::to_string(tipo) + "/" +
                                  Encode(payload));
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
