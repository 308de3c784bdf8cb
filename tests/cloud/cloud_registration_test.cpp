// The exchanges with the cloud service: the answers' parsing, and the real
// HTTPS posts against the stand-in (certificates checked, forms encoded).

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cloud/address_report.hpp"
#include "cloud/cloud_registration.hpp"
#include "common/ini_file.hpp"
#include "support/cloud_services.hpp"
#include "workers/address_reporter.hpp"

namespace ordalo {
namespace {

using cloud::CloudClient;
using cloud::CloudSettings;

// Each case gives ParseCapturarConexao one answer text and checks the account user and the start
// of the error. An answer with code 100 fills the account. Code 101 becomes the message followed
// by the code in parentheses. Blank text gives neither an account nor an error. Truncated XML is
// reported as invalid, and so is a document that declares an external entity, whose account stays
// empty.
TEST(CloudLookupAnswer, ReadsTheAccountOrTheRefusal) {
  struct Case {
    const char* xml;
    const char* usuario;
    const char* error;  // prefix
  } cases[] = {
      {"<resposta><retorno><codigo>100</codigo><BDEmpresa><usuario>u</usuario><senha>s</senha><banco>b</banco>"
       "<servidor>h:3307</servidor></BDEmpresa></retorno></resposta>",
       "u", ""},
      {"<resposta><retorno><codigo>101</codigo><mensagem>Empresa bloqueada</mensagem></retorno></resposta>", "",
       "Empresa bloqueada(101)."},
      {"  \r\n", "", ""},
      {"<resposta><retorno>", "", "Resposta XML inválida"},
      {"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><resposta><retorno>"
       "<codigo>100</codigo><BDEmpresa><usuario>&x;</usuario></BDEmpresa></retorno></resposta>",
       "", "Resposta XML inválida"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    cloud::LookupResult r = cloud::ParseCapturarConexao(c.xml);
    EXPECT_EQ(r.DadosDB.UsuarioEmpresa, c.usuario);
    // rfind(prefix, 0) returns 0 only when the error begins with the prefix, and an empty prefix
    // matches any error.
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
    // An empty prefix alone would accept any error, so an empty expectation is also checked
    // exactly.
    if (*c.error == 0) {
      EXPECT_EQ(r.error, "");
    }
  }
  // The server field keeps host and port together as one string, "h:3307", not split.
  EXPECT_EQ(cloud::ParseCapturarConexao(cases[0].xml).DadosDB.ServidorEmpresa, "h:3307");
}

// ParseImportacao takes its identifiers from the last "dados" entry. In the second case "empresa"
// becomes "9", and "cgc", absent from both entries, stays empty. A number such as 12 is read as
// the text "12". A non-ASCII character turns into '?', so "São" becomes "S?o". Broken JSON and a
// top-level array give "Dados recebidos inválidos.". A "result" that is an object, or a later
// "dados" that is not an array, gives an error starting "Erro: ". In the last case the "5" read
// before that error is kept.
TEST(CloudImportAnswer, FillsTheIdentifiersOrSaysWhatWasWrong) {
  struct Case {
    const char* json;
    const char* cgc;
    const char* empresa;
    const char* matriz;
    const char* error;
  } cases[] = {
      {R"({"result":[{"dados":[{"cgc":"123","empresa":"7","matriz":"3"}]}]})", "123", "7", "3", ""},
      {R"({"result":[{"dados":[{"empresa":"8"},{"empresa":"9","matriz":""}]}]})", "", "9", "", ""},
      {R"({"result":[]})", "", "", "", ""},
      {R"({"result":[{"dados":[{"empresa":12,"cgc":"São"}]}]})", "S?o", "12", "", ""},
      {"{\"result\": [ {\"dados\": ", "", "", "", "Dados recebidos inválidos."},
      {"[1,2]", "", "", "", "Dados recebidos inválidos."},
      {R"({"result":{"dados":[]}})", "", "", "", "Erro: "},
      {R"({"result":[{"dados":[{"empresa":"5"}]},{"dados":"x"}]})", "", "5", "", "Erro: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    cloud::ImportResult r = cloud::ParseImportacao(c.json);
    EXPECT_EQ(r.cgc, c.cgc);
    EXPECT_EQ(r.empresa, c.empresa);
    EXPECT_EQ(r.matriz, c.matriz);
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
    if (*c.error == 0) {
      EXPECT_EQ(r.error, "");
    }
  }
}

// FormatMachineId writes 13 uppercase hex digits, padded with zeros. The 64-bit all-ones value, 16
// digits long, comes out as 13 Fs. MachineId of an existing folder is 13 characters long, and a
// folder that does not exist gives an empty string. FirstIPv4 never returns a 127.x loopback
// address; an empty result also passes.
TEST(CloudAddressReport, FormatsTheMachineIdAndFindsAnAddress) {
  EXPECT_EQ(cloud::FormatMachineId(0x1A2B3C4D), "000001A2B3C4D");
  EXPECT_EQ(cloud::FormatMachineId(0), "0000000000000");
  EXPECT_EQ(cloud::FormatMachineId(0xFFFFFFFFFFFFFFFFull), "FFFFFFFFFFFFF");
  const std::string id = cloud::MachineId(std::filesystem::temp_directory_path());
  EXPECT_EQ(id.size(), 13u);
  EXPECT_EQ(id, cloud::MachineId(std::filesystem::temp_directory_path()));  // stable
  EXPECT_EQ(cloud::MachineId("/no/such/folder"), "");
  const std::string ip = cloud::FirstIPv4();
  EXPECT_EQ(ip.rfind("127.", 0), std::string::npos);
}

// A default CloudSettings lacks both the production host and the certificate file, so Missing
// names both keys. Filling the homologation host and the CA satisfies homologation only. Post in
// production mode then throws instead of sending. EncodeForm percent-encodes both names and
// values: blank as %20, '&' as %26, '=' as %3D, '/' as %2F, and the UTF-8 bytes of "ç" as %C3%A7.
// '~' stays literal.
TEST(CloudSettingsTest, CloudModeNeedsTheHostAndTheAuthority) {
  CloudSettings s;
  EXPECT_EQ(s.Missing(cloud::kProducao),
            "Ordalonet não configurado: informe HOST_PRODUCAO e CA_CERTIFICADOS na seção [ORDALONET] do Config.ini.");
  s.host_homologacao = "h";
  s.ca_file = "ca.pem";
  EXPECT_EQ(s.Missing(cloud::kHomologacao), "");
  EXPECT_NE(s.Missing(cloud::kProducao), "");
  EXPECT_THROW(CloudClient(s).Post(cloud::kProducao, "x", {}, "a"), std::runtime_error);
  EXPECT_EQ(cloud::EncodeForm({{"dns", "loja 1&2=3"}, {"ç", "/~"}}), "dns=loja%201%262%3D3&%C3%A7=%2F~");
}

// One local HTTPS service serves the whole suite: it is made in SetUpTestSuite and deleted in
// TearDownTestSuite. It records every request, so tests compare the record count before and after
// a call. dir_ is a fresh folder for each test.
class CloudServiceTest : public ::testing::Test {
 protected:
  // The text passed here is split into the four account fields the lookup returns. The last two
  // parts, address and port, form the server field.
  static void SetUpTestSuite() { standin_ = new testing::CloudStandIn("pocket:s3nha:ordalo_nuvem:127.0.0.1:3307"); }
  static void TearDownTestSuite() {
    delete standin_;
    standin_ = nullptr;
  }
  CloudSettings Settings() const {
    CloudSettings s;
    // Both modes reach the same service, which is signed by the service's own CA.
    s.host_producao = standin_->host();
    // The trailing slash must not double the slash in the request: the recorded homologation paths
    // begin with a single '/'.
    s.host_homologacao = standin_->host() + "/";
    s.ca_file = standin_->ca().string();
    return s;
  }
  static testing::CloudStandIn* standin_;
  testing::TempDir dir_;
};
testing::CloudStandIn* CloudServiceTest::standin_ = nullptr;

// A production lookup returns the account split from the service's text, with no error.
TEST_F(CloudServiceTest, TheLookUpPostsTheFormAndReadsEachAnswer) {
  const CloudClient client(Settings());
  const size_t before = standin_->Records().size();
  cloud::LookupResult ok = cloud::CapturarConexao(client, "1", "2", "12.345.678/0001-99", cloud::kProducao,
                                                  dir_.path().string());
  EXPECT_EQ(ok.error, "");
  EXPECT_EQ(ok.DadosDB.UsuarioEmpresa, "pocket");
  EXPECT_EQ(ok.DadosDB.SenhaEmpresa, "s3nha");
  EXPECT_EQ(ok.DadosDB.BancoEmpresa, "ordalo_nuvem");
  EXPECT_EQ(ok.DadosDB.ServidorEmpresa, "127.0.0.1:3307");
  auto records = standin_->Records();
  // A lookup makes exactly one request.
  ASSERT_EQ(records.size(), before + 1);
  EXPECT_EQ(records.back()["path"], "/token/capturar_conexao.php");
  // The form carries empresa, matriz and cnpj in that order, with the '/' of the CNPJ encoded, and
  // then servico=5, which the lookup always adds.
  EXPECT_EQ(records.back()["body"], "empresa=1&matriz=2&cnpj=12.345.678%2F0001-99&servico=5");
  EXPECT_EQ(records.back()["type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(records.back()["agent"], "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0");

  // In homologation the service answers by company id. Id 2 is refused with code 101, ids 3 and 5
  // get malformed XML, and id 4 gets an answer with neither an account nor an error. A non-numeric
  // id is refused with a message naming the value.
  struct Case {
    const char* empresa;
    const char* error;  // prefix
  } cases[] = {{"2", "Empresa bloqueada(101)."},
               {"3", "Resposta XML inválida"},
               {"4", ""},
               {"5", "Resposta XML inválida"},
               {"abc", "'abc' não é um valor válido para Id empresa."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.empresa);
    cloud::LookupResult r = cloud::CapturarConexao(client, c.empresa, "1", "1", cloud::kHomologacao, dir_.path().string());
    EXPECT_EQ(r.DadosDB.UsuarioEmpresa, "");
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
  }
  // Homologation posts go under /painel/ instead of /token/.
  EXPECT_EQ(standin_->Records().back()["path"], "/painel/capturar_conexao.php");
}

TEST_F(CloudServiceTest, TheTestAccountReplacesTheLookedUpOneOnlyWhenSetAndMarked) {
  CloudSettings s = Settings();
  const std::string dir = dir_.path().string();
  // The empty root.ini in the folder given to CapturarConexao is the marker; its content is not
  // read here.
  testing::WriteFile(dir_ / "root.ini", "");
  // Without a configured account the marker changes nothing.
  EXPECT_EQ(cloud::CapturarConexao(CloudClient(s), "1", "1", "", cloud::kHomologacao, dir).DadosDB.UsuarioEmpresa,
            "pocket");
  // Once both test credentials are set, a homologation lookup returns them instead of the
  // looked-up account.
  s.usuario_teste = "adm";
  s.senha_teste = "segredo";
  cloud::LookupResult r = cloud::CapturarConexao(CloudClient(s), "1", "1", "", cloud::kHomologacao, dir);
  EXPECT_EQ(r.DadosDB.UsuarioEmpresa, "adm");
  EXPECT_EQ(r.DadosDB.SenhaEmpresa, "segredo");
  // Production never uses it.
  EXPECT_EQ(cloud::CapturarConexao(CloudClient(s), "1", "1", "", cloud::kProducao, dir).DadosDB.UsuarioEmpresa,
            "pocket");
}

TEST_F(CloudServiceTest, APeerWhoseCertificateTheAuthorityDidNotSignIsRefused) {
  CloudSettings s = Settings();
  s.ca_file = standin_->other_ca().string();
  const size_t before = standin_->Records().size();
  cloud::LookupResult r = cloud::CapturarConexao(CloudClient(s), "1", "1", "", cloud::kProducao, dir_.path().string());
  EXPECT_EQ(r.DadosDB.UsuarioEmpresa, "");
  EXPECT_NE(r.error, "");
  // The host name is checked too: the certificate is for localhost, not for this name.
  s = Settings();
  // The port is kept and only the address changes to another loopback address, so the name no
  // longer matches the certificate.
  s.host_producao = "127.0.0.2:" + s.host_producao.substr(s.host_producao.find(':') + 1);
  EXPECT_THROW(CloudClient(s).Post(cloud::kProducao, "token/pocket_dns.php", {}, "a"), std::runtime_error);
  // Plain HTTP is never used.
  s = Settings();
  s.host_producao = "http://" + s.host_producao;
  EXPECT_THROW(CloudClient(s).Post(cloud::kProducao, "token/pocket_dns.php", {}, "a"), std::runtime_error);
  // None of the three refused attempts left a record at the service.
  EXPECT_EQ(standin_->Records().size(), before);
}

// The subdomain chooses the service's answer. "demo" gives the full company, "dois" gives company
// 9 with its non-ASCII name reduced to '?', "ruim" gives malformed data, and "vazio" gives an
// empty result with no error. Import uses a different user agent from the lookup. Production paths
// start with /sistema, and homologation drops that part.
TEST_F(CloudServiceTest, TheImportReadsTheCompanyOfTheSubdomain) {
  const CloudClient client(Settings());
  cloud::ImportResult r = cloud::ImportarConfiguracoes(client, "demo", cloud::kProducao);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.cgc, "12345678000199");
  EXPECT_EQ(r.empresa, "7");
  EXPECT_EQ(r.matriz, "3");
  EXPECT_EQ(standin_->Records().back()["path"], "/sistema/comanda/pdv_local/capturar_empresa.php");
  EXPECT_EQ(standin_->Records().back()["agent"], "Mozilla/3.0 (compatible;Indy Library)");
  r = cloud::ImportarConfiguracoes(client, "dois", cloud::kHomologacao);
  EXPECT_EQ(r.empresa, "9");
  EXPECT_EQ(r.cgc, "Lanchonete S?o Jo?o");
  EXPECT_EQ(standin_->Records().back()["path"], "/comanda/pdv_local/capturar_empresa.php");
  EXPECT_EQ(cloud::ImportarConfiguracoes(client, "ruim", cloud::kProducao).error, "Dados recebidos inválidos.");
  r = cloud::ImportarConfiguracoes(client, "vazio", cloud::kProducao);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.empresa, "");
}

TEST_F(CloudServiceTest, TheReporterPostsNameMachineAndAddressAndShowsTheAnswer) {
  auto client = std::make_shared<CloudClient>(Settings());
  const std::string hd = cloud::MachineId(dir_.path());
  std::vector<std::string> shown;
  // TMyThread3 takes a work function and a callback for status text. The work function receives a
  // cancellation check. Pass runs the work once and hands the resulting text to the callback.
  TMyThread3 reporter([client, hd](const std::function<bool()>&) { return cloud::ReportAddress(*client, "minha loja", hd); },
                      [&](const std::string& t) { shown.push_back(t); });
  reporter.Pass();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "DNS: Registrado minha loja");
  const nlohmann::json rec = standin_->Records().back();
  EXPECT_EQ(rec["path"], "/token/pocket_dns.php");
  // hd is the machine id of the test folder, and ip is whatever FirstIPv4 returns, so the body
  // matches what the reporter read on this machine.
  EXPECT_EQ(rec["body"], "dns=minha%20loja&hd=" + hd + "&ip=" + cloud::FirstIPv4());

  // Errors go to the status text too, and the worker goes on.
  CloudSettings broken = Settings();
  broken.ca_file = standin_->other_ca().string();
  auto bad = std::make_shared<CloudClient>(broken);
  TMyThread3 failing([bad](const std::function<bool()>&) { return cloud::ReportAddress(*bad, "x", ""); },
                     [&](const std::string& t) { shown.push_back(t); });
  // Each failed Pass still shows exactly one text, and the second Pass runs after the first
  // failure. The list therefore grows from one entry to three.
  failing.Pass();
  failing.Pass();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1].rfind("DNS: Ordalonet: ", 0), 0u) << shown[1];

  // Stopped during its wait, the worker ends without another report.
  const size_t before = standin_->Records().size();
  {
    // Destroying WorkerThread at the end of the block stops the worker. The unchanged record count
    // shows that the worker waits its interval before its first report.
    WorkerThread thread(std::make_unique<TMyThread3>(
        [client, hd](const std::function<bool()>&) { return cloud::ReportAddress(*client, "minha loja", hd); },
        [](const std::string&) {}));
  }
  EXPECT_EQ(standin_->Records().size(), before);

  // Stopped while the service holds its answer, the report is cut short and
  // shows nothing: the stop does not wait for the network.
  std::vector<std::string> slow_shown;
  auto slow = std::make_unique<TMyThread3>(
      [client, hd](const std::function<bool()>& cancelled) {
        return cloud::ReportAddress(*client, "lento", hd, cancelled);
      },
      [&](const std::string& t) { slow_shown.push_back(t); });
  // With no interval the worker reports at once, so the request is in flight when the block ends.
  slow->FIntervalo = 0;
  const auto started = std::chrono::steady_clock::now();
  {
    WorkerThread thread(std::move(slow));
    // The loop polls every 20 ms, for up to 20 s, until the service has recorded the held request.
    while (standin_->Records().size() == before && std::chrono::steady_clock::now() - started < std::chrono::seconds(20))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(standin_->Records().back()["fields"]["dns"], "lento");
  }
  // The stop, the polling and the whole teardown finish in under 15 s, even though the service is
  // still holding its answer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  EXPECT_TRUE(slow_shown.empty());
}

}  // namespace
}  // namespace ordalo
