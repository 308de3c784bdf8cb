// The driver without a device: answer layouts, the session counter, the
// success rules per operation (through a scripted remote broker, which hands
// back whatever answer the test wants) and the built-in simulator.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "common/error_reporter.hpp"
#include "fiscal/cfe_exceptions.hpp"
#include "fiscal/sat.hpp"
#include "fiscal/sat_remoto.hpp"
#include "fiscal/sat_settings.hpp"

namespace ordalo {
namespace {

// Each layout reads the pipe-separated answer by position. Numeric fields come back trimmed, while
// RespostaDLL keeps the raw text, spaces included.
TEST(SATAnswer, EveryLayoutTakesItsFields) {
  TRespostaRec r = LerRespostaSAT(" 12005 |08000| SAT em operação ||", TSATLayoutResposta::Comum);
  EXPECT_EQ(r.NumeroSessao, "12005");
  EXPECT_EQ(r.CodigoResposta, "08000");
  EXPECT_EQ(r.Mensagem, "SAT em operação");
  EXPECT_EQ(r.RespostaDLL, " 12005 |08000| SAT em operação ||");

  // With six fields the signature layout has a subcode at index 2. That pushes the message to
  // index 3 and the SEFAZ description to index 5.
  r = LerRespostaSAT("1|13000|0000|Assinatura registrada|c|d", TSATLayoutResposta::Assinatura);
  EXPECT_EQ(r.SubcodigoResposta, "0000");
  EXPECT_EQ(r.Mensagem, "Assinatura registrada");
  EXPECT_EQ(r.MensagemSEFAZDescricao, "d");
  r = LerRespostaSAT("1|13000|Assinatura registrada||", TSATLayoutResposta::Assinatura);  // 5 fields: common
  EXPECT_EQ(r.SubcodigoResposta, "");
  EXPECT_EQ(r.Mensagem, "Assinatura registrada");

  // Five common fields are followed by f5..f22, so each appended name matches its zero-based
  // index. The status layout reads its last five fields from indexes 18 to 22.
  std::string status = "1|10000|ok||";
  for (int i = 5; i <= 22; ++i) status += "|f" + std::to_string(i);
  r = LerRespostaSAT(status, TSATLayoutResposta::Status);
  EXPECT_EQ(r.VersaoSoftwareBasico, "f18");
  EXPECT_EQ(r.VersaoLayout, "f19");
  EXPECT_EQ(r.UltimoCupomSATCFe, "f20");
  EXPECT_EQ(r.PrimeiroCupomSATCFeMemoria, "f21");
  EXPECT_EQ(r.UltimoCupomSATCFeMemoria, "f22");

  // Logs carry the file at index 5. The end-to-end layout adds the timestamp at index 6 and the
  // key at index 8; index 7 is not checked here.
  r = LerRespostaSAT("1|15000|ok|||TE9H", TSATLayoutResposta::Logs);
  EXPECT_EQ(r.ArquivoBase64, "TE9H");
  r = LerRespostaSAT("1|09000|ok|||B64|20240101120000|000001|CFe123", TSATLayoutResposta::TesteFimAFim);
  EXPECT_EQ(r.ArquivoBase64, "B64");
  EXPECT_EQ(r.TimeStamp, "20240101120000");
  EXPECT_EQ(r.ChaveConsulta, "CFe123");

  // The sale layout has the subcode at index 2, so its file sits one place later, at index 6.
  // Timestamp, key, total, document and signature follow it, and the thirteenth field is ignored.
  r = LerRespostaSAT("1|06000|0000|Emitido|||B64|TS|CFe1|10.00|123|SIG|extra", TSATLayoutResposta::Venda);
  EXPECT_EQ(r.SubcodigoResposta, "0000");
  EXPECT_EQ(r.ArquivoBase64, "B64");
  EXPECT_EQ(r.TimeStamp, "TS");
  EXPECT_EQ(r.ChaveConsulta, "CFe1");
  EXPECT_EQ(r.ValorTotalCFe, "10.00");
  EXPECT_EQ(r.CPFCNPJValue, "123");
  EXPECT_EQ(r.AssinaturaQRCODE, "SIG");
  r = LerRespostaSAT("1|06000|0000|Emitido", TSATLayoutResposta::Venda);  // short: the rest stays empty
  EXPECT_EQ(r.ArquivoBase64, "");
  EXPECT_EQ(r.AssinaturaQRCODE, "");
  // An empty answer still parses, into an all-empty record, rather than failing.
  r = LerRespostaSAT("", TSATLayoutResposta::Venda);
  EXPECT_EQ(r.CodigoResposta, "");
}

TEST(SATAnswer, Base64SkipsWhatIsNotOfTheAlphabet) {
  // Line breaks and the accented character are outside the alphabet and are skipped, so the rest
  // decodes as one text.
  EXPECT_EQ(DecodificarBase64SAT("PENG\r\nZT48\nL0NG\u00e9ZT4="), "<CFe></CFe>");
  // A round trip through EncodeBase64 keeps non-ASCII text byte for byte.
  EXPECT_EQ(DecodificarBase64SAT(EncodeBase64("ação")), "ação");
}

// The session number is PDV × 1000 plus the counter's next value. ProximaSessao only previews it;
// the operation itself then stores the counter it used.
TEST(SATSession, CounterAdvancesAndWraps) {
  TSAT sat;
  TSATConfiguracoes& c = sat.Configuracoes();
  c.SetPDV(1);
  c.SetSessaoNumero(998);
  // PDV 1 with counter 998 gives 1 × 1000 + 999 = 1999, and the answer shows it padded to six
  // digits.
  EXPECT_EQ(sat.ProximaSessao(), 1999);
  ASSERT_TRUE(sat.ConsultarSAT());
  EXPECT_EQ(sat.UltimaResposta().NumeroSessao, "001999");
  EXPECT_EQ(c.SessaoNumero(), 999);
  // After 999 the counter wraps to 0, so the next session is 1 × 1000 + 0 = 1000.
  EXPECT_EQ(sat.ProximaSessao(), 1000);
  ASSERT_TRUE(sat.ConsultarSAT());
  EXPECT_EQ(sat.UltimaResposta().NumeroSessao, "001000");  // counter 0
  EXPECT_EQ(c.SessaoNumero(), 0);
  ASSERT_TRUE(sat.ConsultarSAT());
  EXPECT_EQ(sat.UltimaResposta().NumeroSessao, "001001");
  c.SetPDV(12);
  c.SetSessaoNumero(4);
  // PDV 12 with counter 4 gives 12 × 1000 + 5 = 12005. With PDV 0 only the counter part remains,
  // 5.
  EXPECT_EQ(sat.ProximaSessao(), 12005);
  c.SetPDV(0);
  c.SetSessaoNumero(4);
  EXPECT_EQ(sat.ProximaSessao(), 5);
  // A counter of 1000 is out of range and is stored as 0 instead of throwing.
  c.SetSessaoNumero(1000);
  EXPECT_EQ(c.SessaoNumero(), 0);
  try {
    // PDV 1000 throws. The short text goes to what() and the text naming the value and the range
    // goes to Descricao().
    c.SetPDV(1000);
    ADD_FAILURE();
  } catch (const ESAT& e) {
    EXPECT_STREQ(e.what(), "Número de PDV inválido.");
    EXPECT_EQ(e.Descricao(),
              "Foi informado um número de PDV 1000. Só é permitido uma numeração de 1 até 999 para números de PDV.");
  }
}

TEST(SATConfig, EmitterCnpjRule) {
  TSATConfiguracoes c;
  // Punctuation is stripped before the digits are stored.
  EXPECT_NO_THROW(c.SetCNPJEmitente("11.222.333/0001-82"));  // 14 digits taken as they are
  EXPECT_EQ(c.CNPJEmitente(), "11222333000182");
  // An 11-digit number written with its own punctuation is accepted too.
  EXPECT_NO_THROW(c.SetCNPJEmitente("529.982.247-25"));
  // These are refused: 13 digits, an 11-digit number differing from the accepted one only in its
  // last digit, and an empty string. So the check digit is verified.
  for (const char* bad : {"1122233300018", "52998224724", ""}) {
    try {
      c.SetCNPJEmitente(bad);
      ADD_FAILURE() << bad;
    } catch (const ESAT& e) {
      EXPECT_STREQ(e.what(), "CNPJ inválido.");
    }
  }
  // The state registration keeps only its digits, cut to the first 12.
  c.SetIEEmitente("123.456.789.012.345");
  EXPECT_EQ(c.IEEmitente(), "123456789012");
}

// No remote and no library are set, so the simulator answers every operation with success while
// exceptions are on.
TEST(SATSimulator, AnswersEveryFunctionAndLoadsAnEmptySale) {
  // Collects every reported error line, so the test can count the logs and search them for the
  // activation code.
  struct Collect : ErrorReporter {
    void ReportError(const std::string& t) override { lines.push_back(t); }
    std::vector<std::string> lines;
  } log;
  TSAT sat;
  sat.SetErrorReporter(&log);
  sat.Configuracoes().SetLevantarExcecao(true);
  sat.Configuracoes().SetCodigoAtivacao("segredo-123");
  EXPECT_TRUE(sat.AssociarAssinatura());
  EXPECT_TRUE(sat.AtualizarSoftwareSAT());
  EXPECT_TRUE(sat.BloquearSAT());
  EXPECT_TRUE(sat.DesbloquearSAT());
  EXPECT_TRUE(sat.ConsultarSAT());
  EXPECT_TRUE(sat.ConsultarStatusOperacionalSAT());
  EXPECT_TRUE(sat.ExtrairLogs());
  EXPECT_TRUE(sat.TesteFimAFim());
  // None of the operations before the sale reports anything to the error log.
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(sat.EnviarDadosVenda());
  // The simulated sale loads a CF-e whose key is "CFe" followed by 44 zeros, with no items.
  EXPECT_EQ(sat.CFe().Chave(), "CFe" + std::string(44, '0'));
  EXPECT_EQ(sat.CFe().Itens().Count(), 0);
  ASSERT_EQ(log.lines.size(), 1u);  // every sale the simulator "authorises" is logged
  // The one logged line for the sale must not contain the activation code.
  EXPECT_EQ(log.lines[0].find("segredo"), std::string::npos);
  EXPECT_TRUE(sat.ConsultarNumeroSessao());
  EXPECT_TRUE(sat.CancelarUltimaVenda());
  // The cancellation leaves code 07000 in the last answer.
  EXPECT_EQ(sat.UltimaResposta().CodigoResposta, "07000");

  // The setting that makes the simulator refuse sales.
  TSATBibliotecas b;
  // With the refusal setting, the sale throws while exceptions are on and returns false once they
  // are off. The query still succeeds.
  b.SimuladorRecusaVendas = true;
  sat.SetBibliotecas(b);
  EXPECT_THROW(sat.EnviarDadosVenda(), ESAT);
  sat.Configuracoes().SetLevantarExcecao(false);
  EXPECT_FALSE(sat.EnviarDadosVenda());
  EXPECT_TRUE(sat.ConsultarSAT());
}

// A broker that hands back scripted answers and records what it was given.
struct ScriptedRemote : ISATRemoto {
  // Answers are consumed one per call, front first.
  std::deque<std::string> answers;
  // Labels of each call, with selected arguments, so tests can check what the driver sent.
  std::vector<std::string> calls;
  // Records the call and pops the front answer. With the queue empty it returns an empty string,
  // which the driver sees as a lost answer.
  std::string Next(std::string call) {
    calls.push_back(std::move(call));
    std::string a = answers.empty() ? "" : answers.front();
    if (!answers.empty()) answers.pop_front();
    return a;
  }
  // Only the CNPJ, the test XML, the cancelled key and the consulted session number go into the
  // labels; other arguments are ignored.
  std::string AssociarAssinatura(int s, const std::string&, const std::string& cnpj, const std::string&) override {
    return Next("AssociarAssinatura " + cnpj);
  }
  std::string AtualizarSoftwareSAT(int, const std::string&) override { return Next("AtualizarSoftwareSAT"); }
  std::string BloquearSAT(int, const std::string&) override { return Next("BloquearSAT"); }
  std::string ConsultarSAT(int) override { return Next("ConsultarSAT"); }
  std::string ConsultarStatusOperacionalSAT(int, const std::string&) override { return Next("Status"); }
  std::string DesbloquearSAT(int, const std::string&) override { return Next("DesbloquearSAT"); }
  std::string ExtrairLogs(int, const std::string&) override { return Next("ExtrairLogs"); }
  std::string TesteFimAFim(int, const std::string&, const std::string& xml) override { return Next("TesteFimAFim " + xml); }
  std::string EnviarDadosVenda(int, const std::string&, const std::string&) override { return Next("EnviarDadosVenda"); }
  std::string CancelarUltimaVenda(int, const std::string&, const std::string& k, const std::string&) override {
    return Next("CancelarUltimaVenda " + k);
  }
  std::string ConsultarNumeroSessao(int, const std::string&, int n) override {
    return Next("ConsultarNumeroSessao " + std::to_string(n));
  }
};

// Each case queues one answer and checks success. Success depends on the operation's own code, the
// number of fields and, for sales, on the file being present.
TEST(SATDriver, SuccessRulesPerOperation) {
  ScriptedRemote remote;
  TSAT sat;
  sat.SetSATRemoto(&remote);
  sat.Configuracoes().SetDriverSAT(TSATDriver::satSATRemoto);
  const std::string sale_xml =
      "<CFe><infCFe Id=\"CFe35240111111111111111590009000040000011234560\" versaoDadosEnt=\"0.08\">"
      "<ide><dEmi>20240101</dEmi><hEmi>120000</hEmi></ide><total><vCFe>1.00</vCFe></total></infCFe></CFe>";
  // The key repeats the Id of sale_xml's infCFe, so the loaded CF-e can be matched against it.
  const std::string key = "CFe35240111111111111111590009000040000011234560";
  const std::string good_sale = "1|06000|0000|Emitido|||" + EncodeBase64(sale_xml) + "|20240101120000|" + key + "|1.00|52998224725|SIG";
  struct Case {
    const char* name;
    std::string answer;
    std::function<bool()> call;
    bool ok;
  };
  // Some cases fail for other reasons than their code. "sale without file" has the key but no
  // file. "unlock wrong code" answers with the lock's code 16000, so an operation accepts only its
  // own code. In "session was a sale", a sale answer to the session query succeeds and loads the
  // CF-e.
  const Case cases[] = {
      {"sale", good_sale, [&] { return sat.EnviarDadosVenda(); }, true},
      {"sale without file", "1|06000|0000|Emitido|||||" + key, [&] { return sat.EnviarDadosVenda(); }, false},
      {"sale of four fields", "1|06000|0000|Emitido", [&] { return sat.EnviarDadosVenda(); }, false},
      {"sale refused", "1|06010|1999|Erro|||", [&] { return sat.EnviarDadosVenda(); }, false},
      {"signature of 5 fields", "1|13000|ok||", [&] { return sat.AssociarAssinatura(); }, true},
      {"signature of 6 fields", "1|13000|0000|ok||", [&] { return sat.AssociarAssinatura(); }, true},
      {"update", "1|14000|ok||", [&] { return sat.AtualizarSoftwareSAT(); }, true},
      {"lock", "1|16000|ok||", [&] { return sat.BloquearSAT(); }, true},
      {"unlock wrong code", "1|16000|ok||", [&] { return sat.DesbloquearSAT(); }, false},
      {"query", "1|08000|ok||", [&] { return sat.ConsultarSAT(); }, true},
      {"status", "1|10000|ok||", [&] { return sat.ConsultarStatusOperacionalSAT(); }, true},
      {"logs", "1|15000|ok|||TE9H", [&] { return sat.ExtrairLogs(); }, true},
      {"session unknown", "1|11003|Sessão não existe||", [&] { return sat.ConsultarNumeroSessao(); }, false},
      {"lost answer", "", [&] { return sat.ConsultarSAT(); }, false},
      {"session was a sale", good_sale, [&] { return sat.ConsultarNumeroSessao(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the queue with its single answer, so a leftover answer cannot reach the
    // next case.
    remote.answers = {c.answer};
    EXPECT_EQ(c.call(), c.ok);
  }
  // The last case leaves the sale of good_sale loaded: its key, QR text and decoded XML.
  EXPECT_EQ(sat.CFe().Chave(), key);
  // The QR text joins the key without its "CFe" prefix, the timestamp and the total. Its last two
  // fields are empty here, although the answer carried a document and a signature.
  EXPECT_EQ(sat.CFe().QRCodeVenda(), key.substr(3) + "|20240101120000|1.00||");
  EXPECT_EQ(sat.UltimaResposta().ArquivoDecodeBase64, sale_xml);

  // With exceptions on, a failure raises with the code and the whole answer;
  // the unknown session of a consultation still only answers false.
  sat.Configuracoes().SetLevantarExcecao(true);
  // The message field becomes what(). The description holds the code and the whole answer in
  // quotes, with the apostrophe doubled.
  remote.answers = {"1|06010|1999|Rejeitado: it's|||"};
  try {
    sat.EnviarDadosVenda();
    ADD_FAILURE();
  } catch (const ESAT& e) {
    EXPECT_STREQ(e.what(), "Rejeitado: it's");
    EXPECT_EQ(e.Descricao(), "Código do erro: 06010\r\nString de retorno: '1|06010|1999|Rejeitado: it''s|||'");
  }
  // Code 11003 on a session query returns false even with exceptions on.
  remote.answers = {"1|11003|Sessão não existe||"};
  EXPECT_FALSE(sat.ConsultarNumeroSessao());
}

TEST(SATDriver, ConsultedNumberAndTestDocument) {
  ScriptedRemote remote;
  TSAT sat;
  sat.SetSATRemoto(&remote);
  sat.Configuracoes().SetDriverSAT(TSATDriver::satSATRemoto);
  sat.Configuracoes().SetPDV(3);
  sat.Configuracoes().SetVersaoXML(TVersaoXML::vx008);
  sat.Configuracoes().SetCNPJEmitente("11111111111111");
  // PDV 3 and the consulted number 42 are sent as 3 × 1000 + 42 = 3042.
  sat.CFe().SetNumeroSessaoConsulta(42);
  // Two empty answers make both calls fail; only what was sent is inspected.
  remote.answers = {"", ""};
  sat.ConsultarNumeroSessao();
  EXPECT_EQ(remote.calls.back(), "ConsultarNumeroSessao 3042");
  sat.TesteFimAFim();
  // The TesteFimAFim label carries the whole XML, so the fixed test item, its taxes and its
  // payment can be searched for in it.
  const std::string& call = remote.calls.back();
  EXPECT_NE(call.find("<xProd>Mega Alcool 92,8</xProd><CFOP>5929</CFOP><uCom>UN</uCom><qCom>1.0000</qCom>"
                      "<vUnCom>2.100</vUnCom><indRegra>T</indRegra>"),
            std::string::npos)
      << call;
  EXPECT_NE(call.find("<ICMS00><Orig>0</Orig><CST>00</CST><pICMS>5.00</pICMS></ICMS00>"), std::string::npos);
  EXPECT_NE(call.find("<PISAliq><CST>01</CST><vBC>1.10</vBC><pPIS>0.0100</pPIS></PISAliq>"), std::string::npos);
  EXPECT_NE(call.find("<MP><cMP>01</cMP><vMP>33.00</vMP></MP>"), std::string::npos);
}

TEST(SATSettings, ModelTableAndVersionDocument) {
  // DriverSATDoTipo maps the integers 0 to 12 to drivers, and 13 gives no value.
  EXPECT_EQ(DriverSATDoTipo(0), TSATDriver::satNenhum);
  EXPECT_EQ(DriverSATDoTipo(9), TSATDriver::satGERTEC);
  EXPECT_EQ(DriverSATDoTipo(10), TSATDriver::satDaruma);
  EXPECT_EQ(DriverSATDoTipo(11), TSATDriver::satKryptus);
  EXPECT_EQ(DriverSATDoTipo(12), TSATDriver::satControliD);
  EXPECT_FALSE(DriverSATDoTipo(13).has_value());
  // Only a known version attribute is taken. Version 0.09, or a missing attribute even in an
  // unclosed document, leaves the automatic version.
  EXPECT_EQ(VersaoXMLDoDocumento("<parametros><sat versao=\"0.07\"/></parametros>"), TVersaoXML::vx007);
  EXPECT_EQ(VersaoXMLDoDocumento("<parametros><sat versao=\"0.09\"/></parametros>"), TVersaoXML::vxAutomatico);
  EXPECT_EQ(VersaoXMLDoDocumento("<parametros><sat/>"), TVersaoXML::vxAutomatico);
  // No address: no lookup at all, the automatic version stays.
  EXPECT_EQ(ConsultarVersaoXMLOnline({}, TAmbienteSAT::taProducao), TVersaoXML::vxAutomatico);
  TSATConfiguracoes c;
  // The integer 7 selects no version and leaves vxAutomatico configured, so VersaoXML resolves by
  // the date rule.
  c.SetVersaoXML(7);
  EXPECT_EQ(c.VersaoXMLConfigurada(), TVersaoXML::vxAutomatico);
  EXPECT_EQ(c.VersaoXML(), TVersaoXML::vx008);  // the date rule today
  // An online version overrides the date rule, and an explicitly configured version overrides the
  // online one.
  c.SetVersaoXMLOnline(TVersaoXML::vx007);
  EXPECT_EQ(c.VersaoXML(), TVersaoXML::vx007);
  c.SetVersaoXML(TVersaoXML::vx006);
  EXPECT_EQ(c.VersaoXML(), TVersaoXML::vx006);
}

}  // namespace
}  // namespace ordalo
