// A fiscal closing over HTTP against the real ordalo-server on the demo shop,
// with the SAT stand-in loaded through the helper program in homologation:
// authorised once and stored once; a lost answer recovered by its session;
// a rejection that leaves the order open with the device's message; a device
// that hangs, after which a later attempt issues the sale.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/rounding.hpp"
#include "fiscal/cfe_text.hpp"
#include "support/demo_server.hpp"

namespace ordalo {
namespace {

using json = nlohmann::json;
using testing::UrlEncode;

std::string MonthFolder() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%m-%Y", &tm);
  return buf;
}

class FiscalSaleTest : public testing::DemoServerTest {
 protected:
  // Order matters here: the base setup must succeed first, then controle.ini is written with the
  // defaults and the Emitidas folder is created, all before StartServer. The device therefore sees
  // a known configuration from its first call, and the folder the tests probe for the XML already
  // exists.
  void SetUp() override {
    DemoServerTest::SetUp();
    if (HasFatalFailure()) return;
    SetDevice({});
    std::filesystem::create_directories(dir_ / "SAT" / MonthFolder() / "Emitidas");
    StartServer();
  }
  // Extra configuration for the server. The SAT section comes from the virtual SatModel, so
  // RemoteSaleTest swaps the device type without repeating the other sections.
  std::string ExtraConfig() const override {
    const std::filesystem::path sim = std::filesystem::path(ORDALO_SIM_DIR) / "sat" / "libordalo_sat_sim.so";
    return "[ATENDIMENTO]\nCAIXA_COD=1\nTIPO_RECEBIMENTO_COD_SERVICO=09\n[VENDAS]\nLOCAL_ESTOQUE_PADRAO=1\n[DELIVERY]\n"
           "NUMERARIO_ENTREGA=10\n[REST]\nPERMITIR_TROCO_1=S\n"
           "[SAT]\n" + SatModel(sim) +
           "\nATIVACAO=ativa-123\nAMBIENTE=H\nCNPJ_TESTE_DIMEP=11111111111111\n"
           "CNPJ_SOFTWARE_HOUSE=12345678000195\nASSINATURA=SGR-SAT\nVERSAO_XML_SAT=3\nLOG=SAT\n";
  }
  // Hands the server process the variable that names controle.ini, the file SetDevice rewrites
  // between attempts.
  std::vector<std::string> ExtraEnv() const override { return {control_env_}; }

  // The stand-in's taxpayer: in homologation the driver sends the model's
  // test taxpayer as the emitter.
  virtual std::map<std::string, std::string> DeviceDefaults() const {
    // Defaults written to controle.ini by every SetDevice call; RemoteSaleTest overrides them.
    return {{"ATIVACAO", "ativa-123"}, {"CNPJ_EMITENTE", "11111111111111"}, {"IE_EMITENTE", "111111111111"}};
  }

  // The "SAT" keys that choose the device: the stand-in as a local library.
  virtual std::string SatModel(const std::filesystem::path& sim) const {
    return "TIPO=2\nBIBLIOTECA_DIMEP=" + sim.string() + "\nTEMPO_LIMITE=1";
  }

  // Keys in extra replace the defaults of the same name. The whole file is rewritten on each call,
  // so SetDevice({}) drops any FALHA keys an earlier call set. std::map writes the keys in sorted
  // order.
  void SetDevice(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> all = DeviceDefaults();
    for (const auto& [k, v] : extra) all[k] = v;
    std::string text;
    for (const auto& [k, v] : all) text += k + "=" + v + "\n";
    testing::WriteFile(dir_ / "controle.ini", text);
  }

  // A table with a burger and two sodas, sent to the kitchen; the order id.
  std::string OrderWithItems() {
    // Operation 2 opens table 12 and must answer with exactly one record, whose ID is the order
    // number used by every later call.
    json dados = Call(2, {{"mesa", "12"}, {"dispositivo", "TAB01"}, {"idFuncionario", "1"}});
    EXPECT_EQ(dados.size(), 1u);
    const std::string order = dados[0]["ID"];
    // Each line is taken by value, so adding the order, device and employee keys leaves the
    // literals untouched. Operation 3 answers an empty array when it accepts a line.
    for (json j : {json{{"type", "0"}, {"Id", "10"}, {"code", "2003"}, {"quantity", "1"}, {"price", "34.90"}},
                   json{{"type", "0"}, {"Id", "12"}, {"code", "7891000001011"}, {"quantity", "2"}, {"price", "7.00"}}}) {
      j["numeroCupom"] = order;
      j["dispositivo"] = "TAB01";
      j["idFuncionario"] = "1";
      EXPECT_EQ(Call(3, j), json::array());
    }
    // Operation 6 with preFechamento "0" sends the lines to the kitchen and must answer with an
    // empty MSG.
    EXPECT_EQ(Call(6, {{"numeroCupom", order}, {"dispositivo", "TAB01"}, {"pessoas", "2"}, {"preFechamento", "0"}}),
              json::parse(R"([{"MSG":""}])"));
    return order;
  }

  // The amount due is computed in SQL from the order header. Missing surcharge, discount, service
  // and delivery count as 0 through COALESCE, and the sum is cast to two decimals. With none of
  // them set, the result is 34.90 + 2 × 7.00 = 48.90.
  std::string Due(const std::string& order) {
    return Scalar("SELECT CAST(VALOR_ITENS - VALOR_DESCONTO_ITENS + COALESCE(VALOR_ACRESCIMO, 0) - "
                  "COALESCE(VALOR_DESCONTO, 0) + COALESCE(VALOR_SERVICO, 0) + COALESCE(VALOR_ENTREGA, 0) AS "
                  "NUMERIC(18,2)) FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = " + order);
  }

  // Operation 21 with "sat" 1; the answer's "MSG". Payments only when given.
  std::string CloseSat(const std::string& order, const std::string& paid) {
    // Retries pass an empty paid, so the attempt carries an empty pagamento array instead of a
    // second payment.
    json pagamento = json::array();
    if (!paid.empty()) pagamento.push_back({{"idPay", "1"}, {"price", paid}});
    json dados = Call(21, {{"numeroCupom", order}, {"dispositivo", "TAB01"}, {"pessoas", "2"}, {"mesa", "12"},
                           {"sat", "1"},           {"documento", "52998224725"}, {"pagamento", pagamento}});
    // Any answer that is not a single record with MSG is returned wrapped in angle brackets. It
    // can never equal "", so a test expecting success fails and shows the raw answer.
    if (dados.size() != 1u || !dados[0].contains("MSG")) return "<" + dados.dump() + ">";
    return dados[0]["MSG"];
  }

  // col is spliced in as an SQL expression, so "STATUS || SAT" reads both columns as one string
  // such as "F1".
  std::string Col(const std::string& order, const std::string& col) {
    return Scalar("SELECT " + col + " FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = " + order);
  }
  std::string Documents(const std::string& order) {
    return Scalar("SELECT COUNT(*) FROM TBL_DF WHERE TBL_ATENDIMENTO_ID = " + order);
  }

  // Initialised from dir_, so the path follows the directory the base fixture holds.
  std::string control_env_ = "ORDALO_SAT_SIM_CONTROL=" + (dir_ / "controle.ini").string();
};

TEST_F(FiscalSaleTest, AuthorisedOnceAndStoredOnce) {
  const std::string order = OrderWithItems();
  EXPECT_EQ(CloseSat(order, Due(order)), "");
  EXPECT_EQ(Col(order, "STATUS || SAT"), "F1");
  const std::string chave = Col(order, "CHAVE_CONSULTA");
  EXPECT_TRUE(ChaveCFeValida(chave)) << chave;
  EXPECT_EQ(Col(order, "VALOR_TOTAL_CFE"), Due(order));
  EXPECT_EQ(Col(order, "CPF_CNPJ_VALUE"), "52998224725");
  EXPECT_EQ(Documents(order), "1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TBL_DF_ITEM"), "2");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TBL_DF_NUMERARIO"), "1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DETALHE_SAT WHERE MENSAGEM_CODIGO = 6000"), "1");
  EXPECT_EQ(Scalar("SELECT C.TIPO_EMISSAO || ' ' || C.SAT_NUMERO FROM CABECALHO_DO_CUPOM C JOIN CABECALHO_VENDA V ON "
                   "V.CUPOM_CABECALHO_COD = C.CUPOM_CABECALHO_COD WHERE V.NUMERO_CUPOM = " + order),
            "2 1");
  // The XML file name is "CFe" followed by the access key without its first three characters.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "SAT" / MonthFolder() / "Emitidas" / ("CFe" + chave.substr(3) + ".xml")));

  // The same closing again: nothing is sent or stored twice.
  EXPECT_EQ(CloseSat(order, ""), "");
  // One TBL_DF row and one DETALHE_SAT row after the second closing show that the repeat neither
  // stored a document nor logged a device call.
  EXPECT_EQ(Documents(order), "1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DETALHE_SAT"), "1");
}

TEST_F(FiscalSaleTest, LostAnswerIsRecoveredBySession) {
  const std::string order = OrderWithItems();
  // perder_vazia is read by the device from controle.ini. The first closing must fail, with a
  // non-empty message, and leave "A2" in STATUS || SAT.
  SetDevice({{"FALHA", "perder_vazia"}});
  EXPECT_NE(CloseSat(order, Due(order)), "");
  EXPECT_EQ(Col(order, "STATUS || SAT"), "A2");
  SetDevice({});
  // After the device is restored, a closing without payments must finish the sale. The single
  // document numbered 1 shows the first sale was recovered rather than issued again.
  EXPECT_EQ(CloseSat(order, ""), "");
  EXPECT_EQ(Col(order, "STATUS || SAT"), "F1");
  EXPECT_EQ(Documents(order), "1");
  // The device's first and only CF-e.
  EXPECT_EQ(Scalar("SELECT NUMERO FROM TBL_DF"), "1");
}

TEST_F(FiscalSaleTest, RejectionLeavesTheOrderOpenWithTheDevicesMessage) {
  const std::string order = OrderWithItems();
  // The device's own text must come back inside the answer's message, while the order stays with
  // STATUS "A" and no document is stored.
  SetDevice({{"FALHA", "rejeitar"}, {"FALHA_MENSAGEM", "Rejeicao de teste."}});
  const std::string msg = CloseSat(order, Due(order));
  EXPECT_NE(msg.find("Rejeicao de teste."), std::string::npos) << msg;
  EXPECT_EQ(Col(order, "STATUS"), "A");
  EXPECT_EQ(Documents(order), "0");
}

TEST_F(FiscalSaleTest, HangingDeviceEndsTheRequestAndALaterAttemptIssuesTheSale) {
  const std::string order = OrderWithItems();
  // travar makes the device hang. The closing must still return, with "Sem resposta do SAT", after
  // the TEMPO_LIMITE set in SatModel.
  SetDevice({{"FALHA", "travar"}});
  const std::string msg = CloseSat(order, Due(order));
  EXPECT_NE(msg.find("Sem resposta do SAT"), std::string::npos) << msg;
  EXPECT_EQ(Col(order, "STATUS"), "A");
  SetDevice({});
  EXPECT_EQ(CloseSat(order, ""), "");
  EXPECT_EQ(Col(order, "STATUS || SAT"), "F1");
  EXPECT_EQ(Documents(order), "1");
  EXPECT_EQ(Scalar("SELECT NUMERO FROM TBL_DF"), "1");
}

// The same shop without a device of its own: the sale goes through the
// remote broker to the responder, which answers through the stand-in.
class RemoteSaleTest : public FiscalSaleTest {
 protected:
  // responder.ini is written before the server starts, and the responder process is forked only
  // after the base setup succeeded. The child sends its stderr to responder.log, puts the database
  // password and the controle.ini path into its environment, and replaces itself with the
  // responder. _exit(127) stops a child whose redirect or exec failed from running the test body.
  void SetUp() override {
    SetResponder("imediato");
    FiscalSaleTest::SetUp();
    if (HasFatalFailure()) return;
    const std::filesystem::path bin = std::filesystem::path(ORDALO_SIM_DIR) / "ordalo-sat-responder";
    const std::filesystem::path lib = std::filesystem::path(ORDALO_SIM_DIR) / "sat" / "libordalo_sat_sim.so";
    const std::string database = testing::ServerParams(db_).database;
    const std::string password = "ISC_PASSWORD=" + testing::ServerPassword();
    const std::string out = (dir_ / "responder.log").string();
    responder_ = fork();
    if (responder_ == 0) {
      if (!freopen(out.c_str(), "w", stderr)) _exit(127);
      putenv(const_cast<char*>(password.c_str()));
      putenv(const_cast<char*>(control_env_.c_str()));
      execl(bin.c_str(), bin.c_str(), "--database", database.c_str(), "--library", lib.c_str(), "--activation",
            "ativa-123", "--control", (dir_ / "responder.ini").c_str(), nullptr);
      _exit(127);
    }
  }
  // SIGTERM, then waitpid, so the child is reaped before the next test forks another.
  void TearDown() override {
    if (responder_ > 0) {
      kill(responder_, SIGTERM);
      waitpid(responder_, nullptr, 0);
    }
  }

  // The remote model has no test taxpayer of its own: the shop's company goes as the emitter.
  std::map<std::string, std::string> DeviceDefaults() const override {
    // Replaces the defaults so the remote model sends the shop's company as the emitter.
    return {{"ATIVACAO", "ativa-123"}, {"CNPJ_EMITENTE", "45321789000110"}, {"IE_EMITENTE", "111222333444"}};
  }

  // 8 polls 250 ms apart: a wait of about 2 s instead of 100 s.
  std::string SatModel(const std::filesystem::path&) const override {
    return "TIPO=8\nREMOTO_TENTATIVAS=8\nREMOTO_INTERVALO=250";
  }

  // Rewrites responder.ini with the mode and a delay in milliseconds. The responder is given this
  // file through --control.
  void SetResponder(const std::string& modo, int atraso_ms = 0) {
    testing::WriteFile(dir_ / "responder.ini", "MODO=" + modo + "\nATRASO_MS=" + std::to_string(atraso_ms) + "\n");
  }
  std::string Requests(const std::string& where = "") {
    return Scalar("SELECT COUNT(*) FROM TBL_SAT_REQUISICAO" + (where.empty() ? "" : " WHERE " + where));
  }
  // Waits (up to 20 s) until the request rows satisfy `where`.
  bool WaitRequests(const std::string& where) {
    // 200 checks 100 ms apart bound the wait at about 20 s. It returns true at the first nonzero
    // count.
    for (int i = 0; i < 200; ++i) {
      if (Requests(where) != "0") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // -1 means no child; TearDown signals only a positive pid.
  pid_t responder_ = -1;
};

TEST_F(RemoteSaleTest, AuthorisedThroughTheOtherTerminalOnceAndStoredOnce) {
  const std::string order = OrderWithItems();
  EXPECT_EQ(CloseSat(order, Due(order)), "");
  EXPECT_EQ(Col(order, "STATUS || SAT"), "F1");
  const std::string chave = Col(order, "CHAVE_CONSULTA");
  EXPECT_TRUE(ChaveCFeValida(chave)) << chave;
  EXPECT_EQ(Col(order, "VALOR_TOTAL_CFE"), Due(order));
  EXPECT_EQ(Documents(order), "1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DETALHE_SAT WHERE MENSAGEM_CODIGO = 6000"), "1");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "SAT" / MonthFolder() / "Emitidas" / ("CFe" + chave.substr(3) + ".xml")));
  // One request: the sale, from this terminal, collected.
  EXPECT_EQ(Scalar("SELECT OPERACAO || ' ' || TERMINAL_ID || ' ' || RESPONDIDO FROM TBL_SAT_REQUISICAO"), "9 2 4");
  // A repeated closing must succeed without adding a request or a document.
  EXPECT_EQ(CloseSat(order, ""), "");
  EXPECT_EQ(Requests(), "1");
  EXPECT_EQ(Documents(order), "1");
}

TEST_F(RemoteSaleTest, ALateAnswerIsCollectedByTheNextAttemptWithoutSendingAgain) {
  const std::string order = OrderWithItems();
  // The 4000 ms delay outlasts the roughly 2 s of polling set in SatModel, so the first closing
  // times out.
  SetResponder("atrasado", 4000);
  const std::string msg = CloseSat(order, Due(order));
  EXPECT_NE(msg.find("Timeout"), std::string::npos) << msg;
  EXPECT_EQ(Col(order, "STATUS"), "A");
  // Taken by the other terminal, so left open for its answer.
  EXPECT_EQ(Requests("RESPONDIDO = 1"), "1");
  // Waits for the responder's late answer to reach the request row; only then does the next
  // closing collect it, without adding a request.
  ASSERT_TRUE(WaitRequests("RESPONDIDO = 2"));
  EXPECT_EQ(CloseSat(order, ""), "");
  EXPECT_EQ(Col(order, "STATUS || SAT"), "F1");
  EXPECT_EQ(Documents(order), "1");
  EXPECT_EQ(Requests(), "1");
  EXPECT_EQ(Requests("RESPONDIDO = 4"), "1");
}

// The order gains another soda after the late answer arrives. The first retry pays the extra 7.00,
// and the second retry pays nothing. Both must be refused with the stored key in the message, send
// nothing and store no document.
TEST_F(RemoteSaleTest, ALateAnswerForAnOrderThatChangedIsRefusedNamingTheKey) {
  const std::string order = OrderWithItems();
  SetResponder("atrasado", 4000);
  EXPECT_NE(CloseSat(order, Due(order)), "");
  ASSERT_TRUE(WaitRequests("RESPONDIDO = 2"));
  json item{{"type", "0"}, {"Id", "12"}, {"code", "7891000001011"}, {"quantity", "1"}, {"price", "7.00"},
            {"numeroCupom", order}, {"dispositivo", "TAB01"}, {"idFuncionario", "1"}};
  EXPECT_EQ(Call(3, item), json::array());
  Call(6, {{"numeroCupom", order}, {"dispositivo", "TAB01"}, {"pessoas", "2"}, {"preFechamento", "0"}});
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string msg = CloseSat(order, attempt == 0 ? "7.00" : "");
    EXPECT_NE(msg.find("ja tem um CF-e autorizado (chave CFe"), std::string::npos) << msg;
    EXPECT_EQ(Col(order, "STATUS"), "A");
  }
  EXPECT_EQ(Requests(), "1");
  EXPECT_EQ(Documents(order), "0");
}

TEST_F(RemoteSaleTest, ARequestNobodyTookOrAnEmptyAnswerLetsTheNextAttemptSendAgain) {
  const std::string order = OrderWithItems();
  SetResponder("nunca");
  // nunca: the closing times out and the request row ends with RESPONDIDO 4.
  EXPECT_NE(CloseSat(order, Due(order)).find("Timeout"), std::string::npos);
  EXPECT_EQ(Requests("RESPONDIDO = 4"), "1");  // closed unanswered, never taken
  // vazio: the next attempt must fail, leaving STATUS "A". The final imediato attempt succeeds,
  // giving three requests in all and one document.
  SetResponder("vazio");
  EXPECT_NE(CloseSat(order, ""), "");
  EXPECT_EQ(Col(order, "STATUS"), "A");
  SetResponder("imediato");
  EXPECT_EQ(CloseSat(order, ""), "");
  EXPECT_EQ(Col(order, "STATUS || SAT"), "F1");
  EXPECT_EQ(Requests(), "3");
  EXPECT_EQ(Documents(order), "1");
}

TEST_F(RemoteSaleTest, AnAnswerWithAWrongKeyIsNotTakenAndTheSaleIsNotSentAgain) {
  const std::string order = OrderWithItems();
  SetResponder("chave_errada");
  // The responder is switched to imediato after the first attempt. The second attempt must still
  // fail with the key message, and the request count stays at 1, so the sale is not sent again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string msg = CloseSat(order, attempt == 0 ? Due(order) : "");
    EXPECT_NE(msg.find("nao confere: chave de acesso invalida"), std::string::npos) << msg;
    EXPECT_EQ(Col(order, "STATUS"), "A");
    SetResponder("imediato");
  }
  EXPECT_EQ(Requests(), "1");
  EXPECT_EQ(Documents(order), "0");
}

}  // namespace
}  // namespace ordalo
