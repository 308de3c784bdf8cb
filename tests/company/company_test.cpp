// The company profile, the handheld log-in and the client search and quick
// registration, on a fresh database with a small fixture of their own.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "food/service_tavolix.hpp"
#include "food/usuario_dao.hpp"
#include "ordalo_version.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

using json = nlohmann::ordered_json;

// Fixture for the company, log-in and client tests. Each test gets its own temporary directory as
// program directory and a fresh copy of the template database, opened through an embedded
// connection. Members are destroyed in reverse order: the service first, then the connection it
// points at, then the directory that holds the database file.
class CompanyTest : public ::testing::Test {
 protected:
  // The program directory is set before anything reads the configuration, so the config file and
  // relative paths such as the logo resolve inside this test's directory.
  void SetUp() override {
    SetProgramDir(dir_.path());
    conn_ = std::make_unique<db::Connection>(testing::EmbeddedParams(testing::CopyTemplateDb(dir_.path())));
    conn_->Open();
    // The service only borrows the connection; conn_ owns it and outlives service_ by declaration
    // order.
    service_.FADConnection = conn_.get();
  }
  void Sql(const std::string& sql) { conn_->ExecuteOnce(sql); }
  // Each call opens a new IniFile on the config path. The cases below write through temporaries
  // and expect the service to see the value on the next statement.
  IniFile Config() { return IniFile(ConfigIniPath()); }
  // A null status or empty details gives a null json, which iterates as empty and compares unequal
  // to any object. Anything else must be valid JSON or parse throws.
  static json Details(const StatusPtr& status) {
    return status && !status->GetJsonDetails().empty() ? json::parse(status->GetJsonDetails()) : json();
  }
  // Reads the first column of the first row as an int, or -1 when the query returns no row. It
  // uses its own committed transaction, so it sees what the service has already committed.
  int Count(const std::string& sql) {
    db::Transaction tx(*conn_);
    auto q = tx.Prepare(sql);
    q.Open();
    int n = q.Next() ? q.Field(0).AsInt() : -1;
    tx.Commit();
    return n;
  }

  testing::TempDir dir_;
  std::unique_ptr<db::Connection> conn_;
  TServiceTavolix service_;
};

// --- Company profile -------------------------------------------------------

TEST_F(CompanyTest, ProfileCarriesTheRecordTheLogoAndTheSalesSettings) {
  // The legal name carries double quotes and the street a backslash, so the expected profile can
  // show both stripped: RUA A\B comes back as RUA AB.
  Sql("INSERT INTO EMPRESA (EMPRESA_COD, RAZAO_SOCIAL, NOME_FANTASIA, CNPJ, IE, LOGRADOURO, NUMERO, BAIRRO, CEP, "
      "MUNICIPIO, MUNICIPIO_IBGE, UF, UF_IBGE, TELEFONE, EMAIL) VALUES (1, 'PADARIA PÃO \"QUENTE\" LTDA', "
      "'PÃO QUENTE', '45321789000110', '111222333444', 'RUA A\\B', '12', 'CENTRO', '05422012', 'SÃO PAULO', "
      "3550308, 'SP', 35, '1130815577', 'pao@quente.com.br')");
  // The integer parameter surfaces as COMANDA_ALFA_NUMERICA "1"; without it the key is "" (see the
  // next test).
  Sql("INSERT INTO PARAMETRO (PARAMETRO_COD, DESCRICAO, TIPO_VALOR, VALOR_INTEIRO) VALUES (1, 'COMANDA_TIPO_NUMERO', "
      "'I', 1)");
  // The memo parameter also loses its double quotes in DESCRITIVO_TAXA_SERVICO.
  Sql("INSERT INTO PARAMETRO (PARAMETRO_COD, DESCRICAO, TIPO_VALOR, VALOR_MEMO) VALUES (2, "
      "'DESCRITIVO_TAXA_SERVICO', 'M', 'Serviço \"opcional\"')");
  // Ten binary bytes including a NUL and 0xff. The explicit length keeps the string from stopping
  // at the NUL, and IMAGE must be the base64 of exactly these bytes.
  const std::string logo("\x89PNG\r\n\x1a\n\0\xff", 10);
  testing::WriteFile(dir_ / "Imagens/logo.png", logo);
  IniFile config = Config();
  // The configured path uses a backslash while the file was written with a forward slash; the
  // profile still finds it.
  config.WriteString("CONEXAO", "CAMINHO_LOGO", "Imagens\\logo.png");
  config.WriteString("VENDAS", "LOCAL_ESTOQUE_PADRAO", "3");
  config.WriteString("PDV_TOUCH", "TABELA_PRECO_PADRAO", "2");
  config.WriteString("ATENDIMENTO", "COBRAR_SERVICO", "S");
  config.WriteString("ATENDIMENTO", "PERCENTUAL_SERVICO_MESA", "10");
  // The decimal comma is passed through untouched as the string "12,5". NFP is never configured
  // and comes back as "0".
  config.WriteString("COMANDA", "PERCENTUAL_SERVICO", "12,5");

  StatusPtr status = service_.ObterDadosEmpresa();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->GetStatusCode(), 200);
  // Keys in this order; quotes and backslashes of the database are gone.
  EXPECT_EQ(Details(status), json::parse(R"({
    "NOMEFANTASIA":"PÃO QUENTE","NOME":"PADARIA PÃO QUENTE LTDA","LOGRADOURO":"RUA AB","NUMERO":"12",
    "BAIRRO":"CENTRO","CEP":"05422012","CNPJ":"45321789000110","IE":"111222333444","TELEFONE":"1130815577",
    "EMAIL":"pao@quente.com.br","MUNICIPIO_CONTROLE":"3550308","MUNICIPIO_NOME":"SÃO PAULO","UF_CONTROLE":"35",
    "UF_SIGLA":"SP","IMAGE":")" + EncodeBase64(logo) + R"(","LOCAL_ESTOQUE_PADRAO":"3","NFP":"0",
    "TABELA_PRECO_PADRAO":"2","COBRAR_SERVICO":"S","PERCENTUAL_MESA":"10","PERCENTUAL_COMANDA":"12,5",
    "COMANDA_ALFA_NUMERICA":"1","DESCRITIVO_TAXA_SERVICO":"Serviço opcional","SOMAR_COMPLEMENTOS":"1"})"));
}

TEST_F(CompanyTest, ProfileFlagsAndMissingPieces) {
  // Only code and legal name: every other column, every parameter and every setting is absent.
  Sql("INSERT INTO EMPRESA (EMPRESA_COD, RAZAO_SOCIAL) VALUES (1, 'LOJA')");
  struct Case {
    const char* somar;  // nullptr: key missing
    const char* logo;   // nullptr: key missing
    const char* want_somar;
  } cases[] = {
      {nullptr, nullptr, "1"}, {"S", "Imagens/nao-existe.png", "1"}, {"s", "", "0"}, {"N", nullptr, "0"},
  };
  // The config file is removed each round so one case's settings never leak into the next.
  for (const auto& c : cases) {
    std::filesystem::remove(ConfigIniPath());
    // Only a missing key or exactly "S" gives SOMAR_COMPLEMENTOS "1". Lowercase "s" and "N" both
    // give "0", so the check is case-sensitive.
    if (c.somar) Config().WriteString("ATENDIMENTO", "SOMAR_COMPLEMENTO", c.somar);
    if (c.logo) Config().WriteString("CONEXAO", "CAMINHO_LOGO", c.logo);
    json d = Details(service_.ObterDadosEmpresa());
    EXPECT_EQ(d["SOMAR_COMPLEMENTOS"], c.want_somar) << (c.somar ? c.somar : "missing");
    // A missing file, an empty path and a missing key all yield an empty IMAGE rather than an
    // error.
    EXPECT_EQ(d["IMAGE"], "");
    // Defaults of the settings and parameters that are not there.
    EXPECT_EQ(d["NOMEFANTASIA"], "");
    EXPECT_EQ(d["TABELA_PRECO_PADRAO"], "A");
    EXPECT_EQ(d["COBRAR_SERVICO"], "N");
    EXPECT_EQ(d["PERCENTUAL_MESA"], "0");
    EXPECT_EQ(d["COMANDA_ALFA_NUMERICA"], "");
  }
}

// Without a company record the answer is 404 with empty details, not an empty object.
TEST_F(CompanyTest, NoCompanyRecordAnswersNothing) {
  StatusPtr status = service_.ObterDadosEmpresa();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->GetStatusCode(), 404);
  EXPECT_EQ(status->GetJsonDetails(), "");
}

// --- Log-in ----------------------------------------------------------------

class LoginTest : public CompanyTest {
 protected:
  void SetUp() override {
    CompanyTest::SetUp();
    // Employee 7 supplies the usual name and CPF of user 1. The cash discount of 10.5 is answered
    // as "10,5".
    Sql("INSERT INTO FUNCIONARIO (CODIGO, NOME, NOME_USUAL, CPF) VALUES (7, 'MARIA DOS SANTOS', 'MARIA', "
        "'39857412041')");
    Sql("INSERT INTO USUARIO (USUARIO_COD, FUNCIONARIO_COD, NOME_USUARIO, USUARIO_POCKETPC, SENHA_POCKETPC, "
        "PERMISSAO_ITEM_DESCONTO, DESCONTO_MAXIMO_CAIXA, PERMISSAO_ITEM_ALTERAR_QTDE, PERMISSAO_ITEM_ALTERAR_PRECO) "
        "VALUES (1, 7, 'MARIA', 'maria', 's3gr3do', 1, 10.5, 1, 0)");
    // Two users sharing a login and password: the log-in must not pick one.
    Sql("INSERT INTO USUARIO (USUARIO_COD, NOME_USUARIO, USUARIO_POCKETPC, SENHA_POCKETPC) VALUES (2, 'A', 'dup', "
        "'s3gr3do')");
    Sql("INSERT INTO USUARIO (USUARIO_COD, NOME_USUARIO, USUARIO_POCKETPC, SENHA_POCKETPC) VALUES (3, 'B', 'dup', "
        "'s3gr3do')");
    // Money received (C) counts when change is allowed for it; other kinds
    // and retired types never do.
    Sql("INSERT INTO TIPOPAGAMENTO (CODIGO, TIPOPAGAMENTO_ID, DESCRICAO, SINAL, STATUS) VALUES ('01', 1, 'DINHEIRO', "
        "'C', 1)");
    // Of the four types only 01 (status 1) and 02 (status NULL) are counted: cheque has status 0
    // and FIADO sign D. That gives QTDE_PAGAMENTOS "2".
    Sql("INSERT INTO TIPOPAGAMENTO (CODIGO, TIPOPAGAMENTO_ID, DESCRICAO, SINAL, STATUS) VALUES ('02', 2, 'PIX', 'C', "
        "NULL)");
    Sql("INSERT INTO TIPOPAGAMENTO (CODIGO, TIPOPAGAMENTO_ID, DESCRICAO, SINAL, STATUS) VALUES ('03', 3, 'CHEQUE', "
        "'C', 0)");
    Sql("INSERT INTO TIPOPAGAMENTO (CODIGO, TIPOPAGAMENTO_ID, DESCRICAO, SINAL, STATUS) VALUES ('06', 6, 'FIADO', "
        "'D', 1)");
    IniFile config = Config();
    // Every type is allowed change, so only the status and the sign decide which ones count.
    for (const char* id : {"1", "2", "3", "6"}) config.WriteString("REST", std::string("PERMITIR_TROCO_") + id, "S");
  }
  // The full list a current app sends: login;password;version;...;device;order;port.
  static std::string Payload(const std::string& login, const std::string& senha,
                             const std::string& versao = ORDALO_VERSION) {
    // Eight fields with the version third. Any other field count loses the version (see the next
    // test).
    return login + ";" + senha + ";" + versao + ";x;y;SERIAL01;0;8080";
  }
};

TEST_F(LoginTest, ParametersTakeTheVersionOnlyFromTheFullList) {
  struct Case {
    const char* payload;
    const char* usuario;
    const char* senha;
    const char* versao;
  } cases[] = {
      {"maria;pw;9.9.9.9;a;b;c;d;e", "maria", "pw", "9.9.9.9"},
      {"maria;pw;9.9.9.9", "maria", "pw", "1.0.0.0"},
      {"maria;pw;9.9.9.9;a;b;c;d;e;f", "maria", "pw", "1.0.0.0"},
      {" maria ;p w;9.9.9.9;a;b;c;d;e", " maria ", "p w", "9.9.9.9"},  // strict: blanks are kept
      {"maria;", "maria", "", "1.0.0.0"},
  };
  for (const auto& c : cases) {
    TUsuario u = TUsuarioDAO::TratarParametros(c.payload);
    EXPECT_EQ(u.Usuario, c.usuario) << c.payload;
    EXPECT_EQ(u.Senha, c.senha) << c.payload;
    EXPECT_EQ(u.Versao, c.versao) << c.payload;
  }
  EXPECT_THROW(TUsuarioDAO::TratarParametros("maria"), std::out_of_range);
  // The empty payload makes the service itself throw instead of answering a status.
  EXPECT_THROW(service_.BuscarUsuario(""), std::out_of_range);
}

TEST_F(LoginTest, AcceptedLoginCarriesTheUserAndThePaymentTypesWithChange) {
  StatusPtr status = service_.BuscarUsuario(Payload("maria", "s3gr3do"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->GetStatusCode(), 200);
  // Every value is a string, including codes and counts; QTDE_PAGAMENTOS is the 2 traced in SetUp.
  EXPECT_EQ(Details(status), json::parse(R"({"USUARIO_CONTROLE":"1","PESSOA_CONTROLE":"7","NOME":"MARIA",
    "PERMISSAO_ITEM_DESCONTO":"1","DESCONTO_MAXIMO_CAIXA":"10,5","PERMISSAO_ITEM_ALTERAR_QTDE":"1",
    "PERMISSAO_ITEM_ALTERAR_PRECO":"0","NOMEUSUAL":"MARIA","CPF_CNPJ":"39857412041","QTDE_PAGAMENTOS":"2"})"));
}

// Every refusal is 404 with exactly USUARIO_CONTROLE "0" and MSG. Login and password are compared
// exactly as stored, with no trimming or case folding. The version must match exactly, so a
// trailing blank is outdated. Values longer than their columns simply find no user, and the
// password never appears in the details or the error message.
TEST_F(LoginTest, RefusalsAlwaysCarryTheTwoKeysAndNeverThePassword) {
  const std::string desatualizada = std::string(
                                        "A versão do aplicativo está desatualizada. Por favor atualize o aplicativo "
                                        "para a versão '") +
                                    ORDALO_VERSION + "' e tente novamente.";
  const std::string invalido = "O login ou senha não é válido. Tente novamente.";
  struct Case {
    std::string payload;
    std::string msg;
  } cases[] = {
      {Payload("maria", "errada"), invalido},
      {Payload("maria", "S3GR3DO"), invalido},    // compared exactly as stored
      {Payload(" maria", "s3gr3do"), invalido},   // not trimmed
      {Payload("ninguem", "s3gr3do"), invalido},
      {Payload("maria", "s3gr3do", "0.9.0.0"), desatualizada},
      {Payload("maria", "s3gr3do", std::string(ORDALO_VERSION) + " "), desatualizada},
      {Payload("dup", "s3gr3do"),
       "Contate o suporte foi encontrado mais de uma ocorrência com o mesmo login ou senha. Operação bloqueada para "
       "o usuário [dup]."},
      {Payload("d\"u\\p", "s3gr3do"), invalido},
      {Payload("maria", std::string(240, 'x')), invalido},  // longer than the column: no user has it
      {Payload(std::string(50, 'm'), "s3gr3do"), invalido},
  };
  for (const auto& c : cases) {
    StatusPtr status = service_.BuscarUsuario(c.payload);
    ASSERT_TRUE(status) << c.payload;
    EXPECT_EQ(status->GetStatusCode(), 404) << c.payload;
    EXPECT_EQ(Details(status), (json{{"USUARIO_CONTROLE", "0"}, {"MSG", c.msg}})) << c.payload;
    EXPECT_EQ(status->GetJsonDetails().find("s3gr3do"), std::string::npos);
    EXPECT_EQ(status->GetMensagemErro().find("s3gr3do"), std::string::npos);
  }
}

TEST_F(LoginTest, OutdatedAppIsRefusedWithoutReadingTheDatabase) {
  // A service with no connection proves ordering: the outdated version is answered first, while a
  // current version goes on to the database and throws.
  TServiceTavolix offline;  // no connection: any database access would raise
  StatusPtr status = offline.BuscarUsuario(Payload("maria", "s3gr3do", "0.9.0.0"));
  ASSERT_TRUE(status);
  EXPECT_EQ(Details(status)["USUARIO_CONTROLE"], "0");
  EXPECT_THROW(offline.BuscarUsuario(Payload("maria", "s3gr3do")), std::runtime_error);
}

// --- Clients ---------------------------------------------------------------

class ClientTest : public CompanyTest {
 protected:
  void SetUp() override {
    CompanyTest::SetUp();
    // Four clients: 1 and 2 are active people, 3 is inactive, and 4 is an active company whose
    // name carries double quotes.
    Sql("INSERT INTO CLIENTE (CODIGO, NOME, NOME_USUAL, PESSOA, CGC, TELEFONE, STATUS) VALUES (1, "
        "'ANA CAROLINA FERREIRA', 'ANA CAROLINA', 'F', '70391546252', '11991234567', 1)");
    Sql("INSERT INTO CLIENTE (CODIGO, NOME, NOME_USUAL, PESSOA, CGC, TELEFONE, STATUS) VALUES (2, "
        "'RICARDO ALMEIDA PRADO', 'RICARDO', 'F', '39053344705', '11976543210', 1)");
    Sql("INSERT INTO CLIENTE (CODIGO, NOME, NOME_USUAL, PESSOA, CGC, TELEFONE, STATUS) VALUES (3, "
        "'ANA INATIVA', 'ANA', 'F', '70391546000', '11991230000', 0)");
    Sql("INSERT INTO CLIENTE (CODIGO, NOME, NOME_USUAL, PESSOA, CGC, TELEFONE, STATUS) VALUES (4, "
        "'Construtora \"Horizonte\" Ltda', 'CONSTRUTORA', 'J', '11222333000181', '1132105000', 1)");
  }
  // Collects PESSOA_CONTROLE in response order; a 404 yields an empty vector because the null
  // details iterate as nothing.
  std::vector<std::string> Codes(const StatusPtr& status) {
    std::vector<std::string> codes;
    for (const auto& c : Details(status)) codes.push_back(c["PESSOA_CONTROLE"]);
    return codes;
  }
  struct Cliente {
    std::string nome, nome_usual, pessoa, cgc, telefone;
    int status;
    bool operator==(const Cliente&) const = default;
  };
  // Reads back every client from a code upward in code order, so registration steps can compare
  // only the rows they added.
  std::vector<Cliente> Clientes(int from_code) {
    db::Transaction tx(*conn_);
    auto q = tx.Prepare(
        "SELECT NOME, NOME_USUAL, PESSOA, CGC, TELEFONE, STATUS FROM CLIENTE WHERE CODIGO >= :C ORDER BY CODIGO");
    q.SetInt("C", from_code);
    q.Open();
    std::vector<Cliente> out;
    while (q.Next())
      out.push_back({q.Field(0).AsString(), q.Field(1).AsString(), q.Field(2).AsString(), q.Field(3).AsString(),
                     q.Field(4).AsString(), q.Field(5).AsInt()});
    tx.Commit();
    return out;
  }
};

// Results come ordered by usual name: ANA CAROLINA, CONSTRUTORA, RICARDO gives 1, 4, 2. The fields
// are document;telephone;name, and the name matches case-insensitively within the stored name.
// Blank-only filter fields are ignored. An unquoted name is cut at its first blank, while a quoted
// one is searched whole. A lone single quote matches nobody without breaking the query.
TEST_F(ClientTest, SearchFiltersActiveClientsOrderedByUsualName) {
  using V = std::vector<std::string>;
  struct Case {
    const char* payload;
    V codes;
  } cases[] = {
      {"", {"1", "4", "2"}},
      {";;", {"1", "4", "2"}},
      {";;ana", {"1"}},                       // inactive clients never appear
      {"703;;", {"1"}},
      {";1197;", {"2"}},
      {";;horizonte", {"4"}},
      {";;carolina;x;y;SERIAL01;0;8080", {"1"}},  // the full list of the app
      {"703;1197;", {}},                       // every filter must hold
      {"  ; ;RICARDO", {"2"}},
      {";;RICARDO X", {"2"}},                  // the loose split cuts at the blank
      {";;\"RICARDO X\"", {}},                  // unless the name is quoted
      {";;\"ALMEIDA PRADO\"", {"2"}},
      {";;'", {}},
  };
  for (const auto& c : cases) {
    StatusPtr status = service_.ObterClientes(c.payload);
    ASSERT_TRUE(status) << c.payload;
    EXPECT_EQ(Codes(status), c.codes) << c.payload;
    EXPECT_EQ(status->GetStatusCode(), c.codes.empty() ? 404 : 200) << c.payload;
    if (c.codes.empty()) {
      EXPECT_EQ(status->GetJsonDetails(), "") << c.payload;
    }
  }
  // A single field is too few and throws out_of_range, while the empty payload is accepted.
  EXPECT_THROW(service_.ObterClientes("703"), std::out_of_range);
  // Entries longer than their columns match nobody (and are not sent to fail there).
  for (const std::string& longa : {";;" + std::string(120, 'a'), std::string(25, '7') + ";;", ";" + std::string(21, '1') + ";"}) {
    StatusPtr status = service_.ObterClientes(longa);
    ASSERT_TRUE(status) << longa;
    EXPECT_EQ(status->GetStatusCode(), 404) << longa;
    EXPECT_EQ(Codes(status), V{}) << longa;
  }
  // An entry that fills its column still finds the client it names.
  conn_->ExecuteOnce("UPDATE CLIENTE SET TELEFONE = '11987654321098765432' WHERE CODIGO = 2");
  EXPECT_EQ(Codes(service_.ObterClientes(";11987654321098765432;")), V{"2"});
}

TEST_F(ClientTest, SearchRowsAreSanitisedStrings) {
  // Quotes are stripped from NOME and every value, codes included, is a string.
  EXPECT_EQ(Details(service_.ObterClientes(";;horizonte")), json::parse(R"([{"PESSOA_CONTROLE":"4",
    "NOME":"Construtora Horizonte Ltda","NOMEUSUAL":"CONSTRUTORA","CPF_CNPJ":"11222333000181",
    "TELEFONE":"1132105000"}])"));
}

// Each save answers 404 with empty details whether or not a row was written. Document and
// telephone keep only their digits, and names are trimmed. Eleven digits make a person (F),
// fourteen a company (J). An existing client is found by document first, then by telephone. Fields
// of punctuation only become empty, so that step is a name-only registration like the one before
// it.
TEST_F(ClientTest, RegistrationStoresDigitsAndNeverDuplicatesAClient) {
  struct Step {
    const char* payload;
    std::vector<Cliente> after;  // clients from code 5 on
  };
  const Cliente joao{"João da Silva", "João da Silva", "F", "12345678909", "11987654321", 1};
  const Cliente empresa{"Empresa X", "Empresa X", "J", "11444777000161", "", 1};
  const Cliente telefone{"Sem Documento", "Sem Documento", "F", "", "1132109999", 1};
  const Cliente balcao{"Cliente Balcão", "Cliente Balcão", "F", "", "", 1};
  const Cliente joana{"Joana D'Ávila ?", "Joana D'Ávila ?", "F", "52998224725", "", 1};
  Step steps[] = {
      {"123.456.789-09;(11) 98765-4321; João da Silva ;x;y;SERIAL01;0;8080", {joao}},
      {"123.456.789-09;(11) 98765-4321;João da Silva", {joao}},    // the same data again
      {"12345678909;;Outro Nome", {joao}},                         // the same CPF typed otherwise
      {" 11.444.777/0001-61 ;;Empresa X", {joao, empresa}},        // 14 digits: a company
      {";(11) 3210-9999;Sem Documento", {joao, empresa, telefone}},  // no document: by telephone
      {";11 3210 9999;Outra Pessoa", {joao, empresa, telefone}},
      {"70391546252;;Ana de Novo", {joao, empresa, telefone}},    // an existing client of the shop
      // By name only there is no key: never matched to the company (no
      // telephone) nor to each other.
      {";;Cliente Balcão", {joao, empresa, telefone, balcao}},
      {" . ; ( ) - ;Cliente Balcão", {joao, empresa, telefone, balcao, balcao}},
      // Typed on a phone keyboard: what the Latin-1 columns cannot hold is best fitted.
      {"529.982.247-25;;Joana D’Ávila 😀", {joao, empresa, telefone, balcao, balcao, joana}},
  };
  for (const auto& s : steps) {
    StatusPtr status = service_.SalvarCliente(s.payload);
    ASSERT_TRUE(status) << s.payload;
    EXPECT_EQ(status->GetStatusCode(), 404) << s.payload;
    EXPECT_EQ(status->GetJsonDetails(), "") << s.payload;  // the handheld receives {}
    EXPECT_EQ(Clientes(5), s.after) << s.payload;
  }
  // Four fixture clients plus six new rows (codes 5 to 10) gives 10.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CLIENTE"), 10);
  // The search term is fitted the same way, so the curly apostrophe finds the row stored with a
  // plain one.
  EXPECT_EQ(Codes(service_.ObterClientes(";;D’Ávila")), std::vector<std::string>{"10"});
  // Two fields are too few for a registration and throw out_of_range.
  EXPECT_THROW(service_.SalvarCliente("123;456"), std::out_of_range);
}

TEST_F(ClientTest, ARegisteredClientIsFoundByWhatTheHandheldTyped) {
  // The first registration on this fixture gets code 5. Its formatted document is found by its
  // bare digits, and the quoted lowercase name still matches.
  service_.SalvarCliente("123.456.789-09;(11) 98765-4321;Maria Nova");
  EXPECT_EQ(Codes(service_.ObterClientes("12345678909;;")), std::vector<std::string>{"5"});
  EXPECT_EQ(Codes(service_.ObterClientes(";;\"maria nova\"")), std::vector<std::string>{"5"});
}

}  // namespace
}  // namespace ordalo
