// The fiscal closing against the SAT stand-in: a sale authorised and stored
// once, a lost answer recovered by its session (never sent twice), an order
// whose total changed after a lost answer (and one whose total is a cent off
// only by a weighed line's rounding), a rejection, a consultation that
// gets no answer, the session counter and its wrap, closings in parallel on
// one device, the XML copies (and the folders they need) and the pass that
// files missing documents.

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "common/ini_file.hpp"
#include "emission/emission_fixture.hpp"

namespace ordalo {
namespace {

using testing::Exec;
using json = nlohmann::ordered_json;

std::string MonthFolder() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%m-%Y", &tm);
  return buf;
}

class FiscalClosingTest : public testing::EmissionTest {};

TEST_F(FiscalClosingTest, AuthorisedOnceAndStoredOnEveryRecord) {
  std::filesystem::create_directories(dir_ / "SATLOG" / MonthFolder() / "Emitidas");
  Exec(*conn_, "INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_INTEIRO) VALUES ('SESSAO_SAT', 'I', 41)");
  const int order = OrderOf4230();
  EXPECT_EQ(CloseSat(order, Cash("50.00")), "");

  EXPECT_EQ(Col(order, "STATUS || POSICAO_VENDA"), "F3");
  EXPECT_EQ(Col(order, "SAT"), "1");
  const std::string chave = Col(order, "CHAVE_CONSULTA");
  EXPECT_TRUE(testing::KeyCheckDigitValid(chave)) << chave;
  EXPECT_EQ(Col(order, "CODIGO_RESPOSTA"), "06000");
  EXPECT_EQ(Col(order, "VALOR_TOTAL_CFE"), "42.30");
  EXPECT_NE(Col(order, "TIME_STAMP"), "");
  EXPECT_NE(Col(order, "ARQUIVO_DECODE_BASE_64").find("<CFe>"), std::string::npos);
  // The counter goes 41 -> 42 in PARAMETRO, on the receipt and to the device (PDV 3).
  EXPECT_EQ(Col(order, "NUMERO_SESSAO"), "3042");
  EXPECT_EQ(ReceiptCol(order, "SAT_SESSAO"), "42");
  EXPECT_EQ(Scalar("SELECT VALOR_INTEIRO FROM PARAMETRO WHERE DESCRICAO = 'SESSAO_SAT'"), "42");
  EXPECT_EQ(ReceiptCol(order, "TIPO_EMISSAO"), "2");
  EXPECT_EQ(ReceiptCol(order, "SAT_NUMERO"), "1");
  EXPECT_EQ(ReceiptCol(order, "SAT_CNPJ_EMITENTE"), "11111111111111");

  EXPECT_EQ(Documents(order), 1);
  EXPECT_EQ(Scalar("SELECT CHAVE_ACESSO || ' ' || AMBIENTE || ' ' || CAST(DOCUMENTO_VALOR AS NUMERIC(18,2)) || ' ' || "
                   "PDV FROM TBL_DF WHERE TBL_ATENDIMENTO_ID = " + Str(order)),
            chave + " 1 42.30 3");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM TBL_DF_ITEM I JOIN TBL_DF D ON D.TBL_DF_ID = I.TBL_DF_ID WHERE "
                  "D.TBL_ATENDIMENTO_ID = " + Str(order) + " AND I.ICMS_CST = 102 AND I.PIS_CST = 49"),
            2);
  EXPECT_EQ(Scalar("SELECT N.CODIGO || ' ' || CAST(N.VALOR AS NUMERIC(18,2)) FROM TBL_DF_NUMERARIO N JOIN TBL_DF D "
                   "ON D.TBL_DF_ID = N.TBL_DF_ID WHERE D.TBL_ATENDIMENTO_ID = " + Str(order)),
            "0 50.00");  // the cash type's CODIGO_SAT is the default 10, "others"
  EXPECT_EQ(Scalar("SELECT MENSAGEM_CODIGO || ' ' || ACAO || ' ' || NUMERO_SESSAO_SAT FROM DETALHE_SAT"), "6000 1 42");
  // The item rows carry the tax data sent and the receipt link.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM VENDA WHERE NUMERO_CUPOM = " + Str(order) +
                  " AND NCM = '21069090' AND CFOP = '5102' AND ICMS_CST = '0102' AND CUPOM_CABECALHO_COD IS NOT NULL"),
            2);
  // The change, stock and payments of the settlement still happen.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CUPOM_NUMERARIO WHERE TIPO = 'T' AND CUPOM_CABECALHO_COD = " +
                  Col(order, "CUPOM_CABECALHO_COD")),
            1);
  // One copy in the month folder; the backup folder is missing, so no backup.
  const std::string xml =
      testing::ReadFile(dir_ / "SATLOG" / MonthFolder() / "Emitidas" / ("CFe" + chave.substr(3) + ".xml"));
  EXPECT_EQ(xml, Col(order, "ARQUIVO_DECODE_BASE_64") + "\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "SATLOG" / "Backup"));

  // Closing it again books nothing and sends nothing.
  EXPECT_EQ(CloseSat(order, json::array()), "");
  EXPECT_EQ(Documents(order), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM DETALHE_SAT"), 1);
}

// The receipt's change line of an emitted sale is what was received minus
// what was due, whatever its sign.
TEST_F(FiscalClosingTest, TheChangeLineIsReceivedMinusDue) {
  struct Case {
    const char* name;
    json pagamento;
    const char* troco;
  };
  const Case cases[] = {
      {"change given", Cash("50.00"), "7.70"},
      {"exact payment", Cash("42.30"), "0.00"},
      {"part on credit",
       json::array({{{"idPay", "1"}, {"price", "32.30"}}, {{"idPay", "6"}, {"price", "10.00"}, {"idCliente", "1"}}}),
       "-10.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int order = OrderOf4230();
    EXPECT_EQ(CloseSat(order, c.pagamento), "");
    EXPECT_EQ(Col(order, "STATUS || SAT"), "F1");
    EXPECT_EQ(Scalar("SELECT LIST(CAST(VALOR_RECEBIDO AS NUMERIC(18,2))) FROM CUPOM_NUMERARIO WHERE TIPO = 'T' AND "
                     "CUPOM_CABECALHO_COD = " + Col(order, "CUPOM_CABECALHO_COD")),
              c.troco);
  }
}

// The two XML copies are written in turn into folders that must exist: with
// the month folder missing there is no copy at all, the backup's included.
TEST_F(FiscalClosingTest, XmlCopiesNeedTheMonthFolder) {
  struct Case {
    const char* name;
    bool mes, backup;  // which folders exist
    bool copia_mes, copia_backup;
  };
  const Case cases[] = {
      {"both folders", true, true, true, true},
      {"month folder missing", false, true, false, false},
      {"backup folder missing", true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mes = dir_ / "SATLOG" / MonthFolder() / "Emitidas";
    const auto backup = dir_ / "SATLOG" / "Backup" / MonthFolder() / "Emitidas";
    std::filesystem::remove_all(dir_ / "SATLOG");
    if (c.mes) std::filesystem::create_directories(mes);
    if (c.backup) std::filesystem::create_directories(backup);
    const int order = OrderOf4230();
    EXPECT_EQ(CloseSat(order, Cash("42.30")), "");
    const std::string digitos = Col(order, "CHAVE_CONSULTA").substr(3);
    EXPECT_EQ(std::filesystem::exists(mes / ("CFe" + digitos + ".xml")), c.copia_mes);
    EXPECT_EQ(std::filesystem::exists(backup / ("AD" + digitos + ".xml")), c.copia_backup);
  }
}

TEST_F(FiscalClosingTest, AClosingRewritesTheConverterSettingsOfPrinterKindThree) {
  const auto file = dir_ / "CONVERSOR.ini";
  std::filesystem::remove(file);
  Reconfigure("TIPO_IMPRESSORA=3\nIP_IMPRESSORA=COM3\n");
  EXPECT_EQ(CloseSat(OrderOf4230(), Cash("42.30")), "");
  EXPECT_EQ(IniFile(file).ReadString("SI300", "PORTA", "-"), "COM3");
}

TEST_F(FiscalClosingTest, AClosingThatFailsAfterTheAuthorisationMovesTheStockOnceWhenItIsDone) {
  testing::FailFinishingOrders(*conn_);
  const int order = OrderOf4230();
  const std::string moves = "SELECT COUNT(*) FROM ESTOQUE_MOVIMENTO M JOIN VENDA V ON V.CODIGO = M.CUPOM_DETALHE_COD "
                            "WHERE M.OPERACAO = 'SV' AND V.NUMERO_CUPOM = " + Str(order);
  const std::string msg = CloseSat(order, Cash("50.00"));
  EXPECT_EQ(msg.rfind("Erro ao finalizar a venda. Mensagem original:", 0), 0u) << msg;
  EXPECT_EQ(Col(order, "STATUS"), "A");
  EXPECT_EQ(Count(moves), 0);

  Exec(*conn_, "DELETE FROM FALHA_FECHAMENTO");
  EXPECT_EQ(CloseSat(order, json::array()), "");
  EXPECT_EQ(Col(order, "STATUS || POSICAO_VENDA"), "F3");
  EXPECT_EQ(Count(moves), 2);
  EXPECT_EQ(Documents(order), 1);
}

TEST_F(FiscalClosingTest, LostAnswerIsRecoveredBySessionNeverSentTwice) {
  for (const char* falha : {"perder_vazia", "perder_cortada"}) {
    SCOPED_TRACE(falha);
    const int order = OrderOf4230();
    SetDevice({{"FALHA", falha}});
    const std::string msg = CloseSat(order, Cash("42.30"));
    EXPECT_NE(msg, "");
    EXPECT_EQ(Col(order, "STATUS"), "A");
    EXPECT_EQ(Col(order, "SAT"), "2");
    const std::string sessao = ReceiptCol(order, "SAT_SESSAO");
    EXPECT_NE(sessao, "");

    SetDevice({});
    EXPECT_EQ(CloseSat(order, json::array()), "");
    EXPECT_EQ(Col(order, "STATUS || SAT"), "F1");
    EXPECT_EQ(Documents(order), 1);
    // The recovered sale is the one sent: the device issued one CF-e per order.
    const std::string numeros = Scalar("SELECT LIST(NUMERO) FROM TBL_DF");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TBL_DF"), Count("SELECT COUNT(DISTINCT NUMERO) FROM TBL_DF")) << numeros;
    EXPECT_EQ(Scalar("SELECT MAX(NUMERO) FROM TBL_DF"), Str(Count("SELECT COUNT(*) FROM TBL_DF")));
    EXPECT_EQ(ReceiptCol(order, "SAT_SESSAO"), sessao);
    EXPECT_TRUE(testing::KeyCheckDigitValid(Col(order, "CHAVE_CONSULTA")));
  }
}

// The session counter came round: the session a receipt names holds, or
// held before it, another order's sale or answer. When the device had
// refused this receipt's sending, the sale was never issued and goes anew,
// its own XML, whatever the session holds now (even an unstored sale of the
// same total). After a lost answer it may be on the device: it is found
// there when the session is still its own; a sale stored on an order sent
// under the session before it means this one never reached the device; a
// receipt that used the session after it leaves nothing to trust, and the
// closing says why instead of sending.
TEST_F(FiscalClosingTest, ASessionUsedByAnotherOrderSendsAnewOnlyWhenThisSaleWasNotIssued) {
  struct Case {
    const char* falha;        // of this receipt's first sending
    bool outra_antes;         // the other order's sending came before it (an earlier lap)
    const char* falha_outra;  // of the other order's sending under the same session
    bool mesmo_total;         // the other order's total is this one's
    bool outra_tenta;         // the other order retries first (and is refused: its session was used again)
    const char* fim;          // "nova" (sent anew), "recuperada" (found by its session) or part of the refusal
  } cases[] = {
      {"rejeitar", false, "", false, false, "nova"},
      {"rejeitar", false, "perder_vazia", true, false, "nova"},  // its sale stored nowhere, of the same total
      {"perder_vazia", false, "", false, false, "foi usada de novo no SAT"},
      {"perder_vazia", false, "rejeitar", false, false, "foi usada de novo no SAT"},
      {"atraso", true, "", true, false, "nova"},              // never taken: the session still holds the older sale
      {"perder_vazia", true, "", true, false, "recuperada"},  // taken: the session holds this very sale
      // The other order's consultation after this sending changes nothing on the device.
      {"perder_vazia", true, "perder_vazia", true, true, "recuperada"},
  };
  int mesa = 40;
  // An order on a table of its own: 42.30, or 7.40.
  auto pedido = [&](bool inteiro) {
    ++mesa;
    Exec(*conn_, "INSERT INTO PRACA_MESA (PRACA_MESA_COD, PRACA_COD, MESA) VALUES (" + Str(100 + mesa) + ", 1, " +
                     Str(mesa) + ")");
    const int o = NewOrder(mesa);
    if (inteiro) AddLine(o, 10, "2003", "1", "34.90");
    AddLine(o, 12, "7891", "1", "7.40");
    Service()->CalcularAtendimento(o);
    return o;
  };
  auto falha = [](const char* modo) {
    std::map<std::string, std::string> m;
    if (*modo) m["FALHA"] = modo;
    if (std::string(modo) == "atraso") m["ATRASO_MS"] = "3000";  // past the 2 s limit: never taken
    return m;
  };
  auto volta = [&](const std::string& sessao) {
    Exec(*conn_, "UPDATE PARAMETRO SET VALOR_INTEIRO = " + sessao + " - 1 WHERE DESCRICAO = 'SESSAO_SAT'");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.falha) + (c.outra_antes ? " after " : " before ") + c.falha_outra);
    const int order = pedido(true);
    const int other = pedido(c.mesmo_total);
    const json pago_outra = Cash(c.mesmo_total ? "42.30" : "7.40");
    std::string sessao;
    if (c.outra_antes) {
      SetDevice(falha(c.falha_outra));
      CloseSat(other, pago_outra);
      sessao = ReceiptCol(other, "SAT_SESSAO");
      volta(sessao);
      SetDevice(falha(c.falha));
      EXPECT_NE(CloseSat(order, Cash("42.30")), "");
      ASSERT_EQ(ReceiptCol(order, "SAT_SESSAO"), sessao);
    } else {
      SetDevice(falha(c.falha));
      EXPECT_NE(CloseSat(order, Cash("42.30")), "");
      sessao = ReceiptCol(order, "SAT_SESSAO");
      volta(sessao);
      SetDevice(falha(c.falha_outra));
      CloseSat(other, pago_outra);
      ASSERT_EQ(ReceiptCol(other, "SAT_SESSAO"), sessao);
    }

    SetDevice({});
    if (c.outra_tenta) EXPECT_NE(CloseSat(other, json::array()).find("foi usada de novo no SAT"), std::string::npos);
    const std::string msg = CloseSat(order, json::array());
    const std::string fim = c.fim;
    if (fim == "nova" || fim == "recuperada") {
      EXPECT_EQ(msg, "");
      EXPECT_EQ(Col(order, "STATUS || SAT"), "F1");
      EXPECT_TRUE(testing::KeyCheckDigitValid(Col(order, "CHAVE_CONSULTA")));
      EXPECT_EQ(Col(order, "VALOR_TOTAL_CFE"), "42.30");
      EXPECT_EQ(Documents(order), 1);
      EXPECT_EQ(ReceiptCol(order, "SAT_SESSAO") == sessao, fim == "recuperada");
      // The other order's sale stays its own: found again by its session.
      if (*c.falha_outra && !c.outra_tenta) EXPECT_EQ(CloseSat(other, json::array()), "");
      EXPECT_NE(Col(order, "CHAVE_CONSULTA"), Col(other, "CHAVE_CONSULTA"));
    } else {
      EXPECT_NE(msg.find(c.fim), std::string::npos) << msg;
      EXPECT_EQ(Col(order, "STATUS || SAT"), "A2");
      EXPECT_EQ(Documents(order), 0);
      EXPECT_EQ(ReceiptCol(order, "SAT_SESSAO"), sessao);
      // Asked again, the same refusal: never sent a second time.
      EXPECT_EQ(CloseSat(order, json::array()), msg);
    }
  }
}

// A weighed line is priced on the order apart from the CF-e, whose device
// computes qCom x vUnCom itself: 0.455 kg at 69.90 is 31.81 on the order and
// 31.80 on the CF-e. The sale found again is still this very sale.
TEST_F(FiscalClosingTest, ALostAnswerOfAWeighedSaleIsRecoveredThoughItsTotalIsACentOff) {
  const int order = NewOrder();
  AddLine(order, 10, "2003", "0.455", "69.90");
  Service()->CalcularAtendimento(order);
  SetDevice({{"FALHA", "perder_vazia"}});
  EXPECT_NE(CloseSat(order, Cash("40.00")), "");
  EXPECT_EQ(Col(order, "STATUS || SAT"), "A2");

  SetDevice({});
  EXPECT_EQ(CloseSat(order, json::array()), "");
  EXPECT_EQ(Col(order, "STATUS || SAT"), "F1");
  EXPECT_EQ(Col(order, "VALOR_TOTAL_CFE"), "31.80");
  EXPECT_EQ(Documents(order), 1);
}

TEST_F(FiscalClosingTest, TotalChangedAfterLostAnswerIsRefusedNamingTheKey) {
  const int order = OrderOf4230();
  SetDevice({{"FALHA", "perder_vazia"}});
  EXPECT_NE(CloseSat(order, Cash("50.00")), "");
  SetDevice({});
  // The handheld adds a soda after the failed attempt.
  AddLine(order, 12, "7891", "1", "7.40");
  Service()->CalcularAtendimento(order);
  const std::string msg = CloseSat(order, json::array());
  const size_t k = msg.find("CFe");
  ASSERT_NE(k, std::string::npos) << msg;
  EXPECT_TRUE(testing::KeyCheckDigitValid(msg.substr(k, 47))) << msg;
  EXPECT_NE(msg.find("R$ 42,30"), std::string::npos) << msg;
  EXPECT_EQ(Col(order, "STATUS || SAT"), "A2");
  EXPECT_EQ(Documents(order), 0);
  // Asked again, the same refusal: the sale is never sent a second time.
  EXPECT_EQ(CloseSat(order, json::array()), msg);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM DETALHE_SAT WHERE MENSAGEM_CODIGO = 6000"), 2);
}

TEST_F(FiscalClosingTest, RejectionLeavesTheOrderOpenWithTheDevicesMessage) {
  const int order = OrderOf4230();
  SetDevice({{"FALHA", "rejeitar"}, {"FALHA_MENSAGEM", "Rejeicao de teste."}});
  const std::string msg = CloseSat(order, Cash("42.30"));
  EXPECT_NE(msg.find("Rejeicao de teste."), std::string::npos) << msg;
  EXPECT_EQ(Col(order, "STATUS"), "A");
  EXPECT_EQ(Documents(order), 0);
  EXPECT_EQ(Scalar("SELECT MENSAGEM_CODIGO FROM DETALHE_SAT"), "6010");

  // The rejected session holds no sale: the next attempt sends again.
  SetDevice({});
  EXPECT_EQ(CloseSat(order, json::array()), "");
  EXPECT_EQ(Col(order, "STATUS || SAT"), "F1");
  EXPECT_EQ(Documents(order), 1);
}

TEST_F(FiscalClosingTest, ConsultationWithoutAnswerFailsWithoutSending) {
  const int order = OrderOf4230();
  SetDevice({{"FALHA", "perder_vazia"}});
  EXPECT_NE(CloseSat(order, Cash("42.30")), "");
  SetDevice({{"FALHA", "travar"}});
  const std::string msg = CloseSat(order, json::array());
  EXPECT_NE(msg.find("não respondeu"), std::string::npos) << msg;
  EXPECT_EQ(Col(order, "STATUS || SAT"), "A2");
  SetDevice({});
  EXPECT_EQ(CloseSat(order, json::array()), "");
  EXPECT_EQ(Documents(order), 1);
  EXPECT_EQ(Scalar("SELECT NUMERO FROM TBL_DF"), "1");
}

TEST_F(FiscalClosingTest, SessionCounterStoredIsTheOneSent) {
  struct Case {
    const char* inicial;  // SESSAO_SAT before, "" for no row
    const char* enviada;  // counter on the receipt and in PARAMETRO after
  };
  // No row reads as 1; the counter wraps from 999 to 1 on the device as in
  // PARAMETRO, so the receipt never names a session the device was not given.
  const Case cases[] = {{"", "2"}, {"41", "42"}, {"998", "999"}, {"999", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inicial);
    Exec(*conn_, "DELETE FROM PARAMETRO WHERE DESCRICAO = 'SESSAO_SAT'");
    if (*c.inicial)
      Exec(*conn_, std::string("INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_INTEIRO) VALUES ('SESSAO_SAT', "
                               "'I', ") + c.inicial + ")");
    const int order = OrderOf4230();
    EXPECT_EQ(CloseSat(order, Cash("42.30")), "");
    EXPECT_EQ(ReceiptCol(order, "SAT_SESSAO"), c.enviada);
    EXPECT_EQ(Scalar("SELECT VALOR_INTEIRO FROM PARAMETRO WHERE DESCRICAO = 'SESSAO_SAT'"), c.enviada);
    EXPECT_EQ(Col(order, "CAST(NUMERO_SESSAO AS INTEGER) - 3000"), c.enviada);
  }
}

TEST_F(FiscalClosingTest, IncrementarNumeroSATWrapsAndCreatesTheRow) {
  auto s = Service();
  auto valor = [&] { return Scalar("SELECT TIPO_VALOR || VALOR_INTEIRO FROM PARAMETRO WHERE DESCRICAO = 'SESSAO_SAT'"); };
  s->IncrementarNumeroSAT(5, false);
  EXPECT_EQ(valor(), "I5");
  s->IncrementarNumeroSAT(1000, false);
  EXPECT_EQ(valor(), "I1");
  s->IncrementarNumeroSAT(999, true);
  EXPECT_EQ(valor(), "I1");
  s->IncrementarNumeroSAT(7, true);
  EXPECT_EQ(valor(), "I8");
}

TEST_F(FiscalClosingTest, ClosingsInParallelOnOneDeviceGetTheirOwnSessions) {
  const int a = OrderOf4230(), b = NewOrder(4);
  AddLine(b, 10, "2003", "1", "34.90");
  Service()->CalcularAtendimento(b);
  auto c1 = Open(db_), c2 = Open(db_);
  std::string ma, mb;
  std::thread t1([&] { ma = CloseSat(a, Cash("42.30"), c1.get()); });
  std::thread t2([&] { mb = CloseSat(b, Cash("34.90"), c2.get()); });
  t1.join();
  t2.join();
  EXPECT_EQ(ma, "");
  EXPECT_EQ(mb, "");
  EXPECT_EQ(Documents(a), 1);
  EXPECT_EQ(Documents(b), 1);
  EXPECT_NE(ReceiptCol(a, "SAT_SESSAO"), ReceiptCol(b, "SAT_SESSAO"));
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT NUMERO_SESSAO_SAT) FROM DETALHE_SAT"), 2);
}

TEST_F(FiscalClosingTest, AuthorisedOrdersWithoutDocumentAreFiledAgain) {
  const int order = OrderOf4230();
  EXPECT_EQ(CloseSat(order, Cash("42.30")), "");
  Exec(*conn_, "DELETE FROM TBL_DF_ITEM");
  Exec(*conn_, "DELETE FROM TBL_DF_NUMERARIO");
  Exec(*conn_, "DELETE FROM TBL_DF");
  EXPECT_EQ(Service()->ArquivarDocumentosFiscaisPendentes(), 1);
  EXPECT_EQ(Documents(order), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM TBL_DF_ITEM"), 2);
  EXPECT_EQ(Service()->ArquivarDocumentosFiscaisPendentes(), 0);
}

TEST_F(FiscalClosingTest, PaidBelowDueSendsNothing) {
  const int order = OrderOf4230();
  EXPECT_EQ(CloseSat(order, Cash("42.29")), "Erro ao executar a venda. Valor da venda incorreto.");
  EXPECT_EQ(Col(order, "STATUS"), "A");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM DETALHE_SAT"), 0);
  EXPECT_EQ(Col(order, "SAT"), "");
}

}  // namespace
}  // namespace ordalo

namespace ordalo {
namespace {

TEST_F(FiscalClosingTest, FailedFilingIsLoggedWithOrderAndKeyAndFiledAtTheNextPass) {
  Exec(*conn_, "CREATE EXCEPTION E_TESTE_DF 'falha de teste'");
  // Fails while the flag row exists (data, not metadata: the device's
  // records connection keeps the triggers it has seen).
  Exec(*conn_, "CREATE TRIGGER TR_TESTE_DF FOR TBL_DF BEFORE INSERT AS BEGIN IF (EXISTS(SELECT 1 FROM PARAMETRO WHERE "
               "DESCRICAO = 'FALHA_TESTE_DF')) THEN EXCEPTION E_TESTE_DF; END");
  Exec(*conn_, "INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_STRING) VALUES ('FALHA_TESTE_DF', 'S', 'S')");
  const int order = OrderOf4230();
  // The device authorised the sale: the order closes, the missing documents are logged.
  EXPECT_EQ(CloseSat(order, Cash("42.30")), "");
  EXPECT_EQ(Col(order, "STATUS || SAT"), "F1");
  EXPECT_EQ(Documents(order), 0);
  const std::string chave = Col(order, "CHAVE_CONSULTA");
  const std::string log = log_.All();
  EXPECT_NE(log.find("venda " + Str(order)), std::string::npos) << log;
  EXPECT_NE(log.find(chave), std::string::npos) << log;

  Exec(*conn_, "DELETE FROM PARAMETRO WHERE DESCRICAO = 'FALHA_TESTE_DF'");
  EXPECT_EQ(Service()->ArquivarDocumentosFiscaisPendentes(), 1) << log_.All();
  EXPECT_EQ(Documents(order), 1);
}

}  // namespace
}  // namespace ordalo
