// The SAT driver against the stand-in device, loaded through the library
// host from its built path: every operation, the device's refusals and every
// fault mode of the stand-in.

#include <gtest/gtest.h>

#include <thread>

#include "common/error_reporter.hpp"
#include "fiscal/cfe_exceptions.hpp"
#include "fiscal/sat.hpp"
#include "device_fixture.hpp"

namespace ordalo {
namespace {

using device_test::FillSale;
using device_test::StandInDevice;
using device_test::Wire;

// The public mod-11 rule of access keys, computed here independently.
bool KeyCheckDigitOk(const std::string& key) {
  // A key is "CFe" plus 44 digits: 43 body digits and the check digit at index 46.
  if (key.size() != 47 || key.compare(0, 3, "CFe") != 0) return false;
  int sum = 0;
  // Weights run 2 to 9 from the right and repeat. The last body digit (i = 42) gets 2, i = 35 gets
  // 9, and i = 34 gets 2 again.
  for (int i = 0; i < 43; ++i) sum += (key[3 + i] - '0') * (2 + (42 - i) % 8);
  int dv = 11 - sum % 11;
  // Remainders 0 and 1 give 11 and 10, and both map to 0.
  if (dv >= 10) dv = 0;
  return key[46] - '0' == dv;
}

struct Log : ErrorReporter {
  void ReportError(const std::string& t) override { lines.push_back(t); }
  std::vector<std::string> lines;
};

// Every operation runs once through Wire's settings, then a sale, a session query and a
// cancellation. They run in this order because each uses the state the previous one left.
TEST(SATDevice, EveryOperationAgainstTheStandIn) {
  StandInDevice device;
  TSAT sat;
  Wire(sat);
  EXPECT_TRUE(sat.AssociarAssinatura());
  EXPECT_EQ(sat.UltimaResposta().SubcodigoResposta, "0000");
  EXPECT_TRUE(sat.AtualizarSoftwareSAT());
  EXPECT_TRUE(sat.BloquearSAT());
  EXPECT_TRUE(sat.DesbloquearSAT());
  EXPECT_TRUE(sat.ConsultarSAT());
  EXPECT_EQ(sat.UltimaResposta().Mensagem, "SAT em operação.");  // UTF-8 answer decoded as such
  EXPECT_TRUE(sat.ConsultarStatusOperacionalSAT());
  EXPECT_EQ(sat.UltimaResposta().VersaoLayout, "0.08");
  EXPECT_TRUE(sat.ExtrairLogs());
  EXPECT_NE(sat.UltimaResposta().ArquivoDecodeBase64.find("SAT de homologacao"), std::string::npos);
  EXPECT_TRUE(sat.TesteFimAFim());
  // The end-to-end test loads the returned CF-e, with a valid key and the single fixed test item.
  EXPECT_TRUE(KeyCheckDigitOk(sat.CFe().Chave())) << sat.CFe().Chave();
  ASSERT_EQ(sat.CFe().Itens().Count(), 1);
  EXPECT_EQ(sat.CFe().Itens().GetItem(0).Nome(), "Mega Alcool 92,8");

  FillSale(sat.CFe());
  ASSERT_TRUE(sat.EnviarDadosVenda()) << sat.UltimaResposta().RespostaDLL;
  // After the sale the counter is the one the sale used, which the session query below asks for.
  const int sale_counter = sat.Configuracoes().SessaoNumero();
  const std::string key = sat.CFe().Chave();
  EXPECT_TRUE(KeyCheckDigitOk(key)) << key;
  // FillSale's items give 2 × 10.50 + 2 × 4.50 = 30.00, that is 300000 in ten-thousandths, equal
  // to the card payment.
  EXPECT_EQ(sat.UltimaResposta().ValorTotalCFe, "30.00");
  EXPECT_EQ(sat.UltimaResposta().CPFCNPJValue, "52998224725");
  // The authorised CF-e the stand-in built from our XML, read back by our reader.
  const TCFe& cfe = sat.CFe();
  ASSERT_EQ(cfe.Itens().Count(), 2);
  EXPECT_EQ(cfe.Itens().GetItem(0).Nome(), "Açaí & granola");
  // Item 0 is 2 units at 105000, so its total is 210000.
  EXPECT_EQ(cfe.Itens().GetItem(0).ValorTotal(), 210000);
  EXPECT_EQ(cfe.Itens().GetItem(1).ICMS().CST(), TTributacaoICMS::trbSIMPLES102);
  EXPECT_EQ(cfe.Totais().ValorTotalLiquido(), 300000);
  EXPECT_EQ(cfe.Totais().ValorTotalBruto(), 300000);
  EXPECT_EQ(cfe.Emitente().RazaoSocial(), "EMITENTE DE TESTES DO SAT");
  EXPECT_EQ(cfe.Emitente().NomeFantasia(), "LOJA & CIA");
  EXPECT_EQ(cfe.Destinatario().Documento(), "52998224725");
  EXPECT_EQ(cfe.Identificacao().SerialSAT(), "900004019");
  // The QR text starts with the 44 key digits, the key without its "CFe" prefix.
  EXPECT_EQ(cfe.QRCodeVenda().substr(0, 44), key.substr(3));
  EXPECT_EQ(cfe.InformacaoAdicionais().ObsFisco().Count(), 1);

  // Querying the sale's session returns the sale code and reloads the same key. Session 999 was
  // never used and gives 11003.
  sat.CFe().SetNumeroSessaoConsulta(sale_counter);
  EXPECT_TRUE(sat.ConsultarNumeroSessao());
  EXPECT_EQ(sat.UltimaResposta().CodigoResposta, "06000");
  EXPECT_EQ(sat.CFe().Chave(), key);
  sat.CFe().SetNumeroSessaoConsulta(999);
  EXPECT_FALSE(sat.ConsultarNumeroSessao());
  EXPECT_EQ(sat.UltimaResposta().CodigoResposta, "11003");

  // The cancellation keeps the original key in Chave, puts a new valid key in ChaveCancelamento
  // and leaves the totals unchanged.
  sat.CFe().SetChave(key);
  ASSERT_TRUE(sat.CancelarUltimaVenda()) << sat.UltimaResposta().RespostaDLL;
  EXPECT_EQ(sat.CFe().Chave(), key);
  EXPECT_TRUE(KeyCheckDigitOk(sat.CFe().ChaveCancelamento()));
  EXPECT_NE(sat.CFe().ChaveCancelamento(), key);
  EXPECT_EQ(sat.CFe().Totais().ValorTotalLiquido(), 300000);
  // Only the last sale can be cancelled, and only once.
  EXPECT_FALSE(sat.CancelarUltimaVenda());
  // A second cancellation of the same sale fails with 07007.
  EXPECT_EQ(sat.UltimaResposta().CodigoResposta, "07007");
}

// Each case resets the control file before its preparation, so one case's setting does not reach
// the next. Then the refused sale's code and subcode are checked.
TEST(SATDevice, RefusalsOfTheDevice) {
  StandInDevice device;
  TSAT sat;
  Wire(sat);
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string code, subcode;
  };
  // Payments of 29.99 against a 30.00 total give subcode 1002, and clearing one item's COFINS
  // gives 1001. Another emitter gives 1003, and a wrong activation code gives 06001 with subcode
  // 0000.
  const Case cases[] = {
      {"payments below the total", [&] { FillSale(sat.CFe(), 299900); }, "06010", "1002"},
      {"missing tax group",
       [&] {
         FillSale(sat.CFe());
         sat.CFe().Itens().GetItem(1).COFINS().Limpar();
       },
       "06010", "1001"},
      {"emitter not the test taxpayer",
       [&] {
         device.Set({{"CNPJ_EMITENTE", "22222222222222"}});
         FillSale(sat.CFe());
       },
       "06010", "1003"},
      {"activation code",
       [&] {
         device.Set({{"ATIVACAO", "outro"}});
         FillSale(sat.CFe());
       },
       "06001", "0000"},
      {"rejection fault",
       [&] {
         device.Set({{"FALHA", "rejeitar"}, {"FALHA_CODIGO", "06098"}, {"FALHA_SUBCODIGO", "0000"}});
         FillSale(sat.CFe());
       },
       "06098", "0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.Set({});
    c.prepare();
    EXPECT_FALSE(sat.EnviarDadosVenda());
    EXPECT_EQ(sat.UltimaResposta().CodigoResposta, c.code);
    EXPECT_EQ(sat.UltimaResposta().SubcodigoResposta, c.subcode);
  }
  // Without FALHA_CODIGO the rejection fault answers 06010. With exceptions on, the message goes
  // to what() and the description holds the code but not the activation code.
  device.Set({{"FALHA", "rejeitar"}, {"FALHA_MENSAGEM", "Recusado"}});
  sat.Configuracoes().SetLevantarExcecao(true);
  try {
    sat.EnviarDadosVenda();
    ADD_FAILURE();
  } catch (const ESAT& e) {
    EXPECT_STREQ(e.what(), "Recusado");
    EXPECT_NE(e.Descricao().find("Código do erro: 06010"), std::string::npos);
    EXPECT_EQ(e.Descricao().find("ativa-123"), std::string::npos);
  }
}

TEST(SATDevice, LostAnswersAreRecoveredByConsultingTheSession) {
  // Under both lost-answer faults the driver reports failure, yet the device kept the sale under
  // its session, as the query below shows.
  for (const char* fault : {"perder_vazia", "perder_cortada"}) {
    SCOPED_TRACE(fault);
    StandInDevice device;
    TSAT sat;
    Wire(sat);
    device.Set({{"FALHA", fault}});
    FillSale(sat.CFe());
    EXPECT_FALSE(sat.EnviarDadosVenda());
    // The CF-e still holds the two items filled in, so nothing from the broken answer replaced
    // them.
    EXPECT_EQ(sat.CFe().Itens().Count(), 2);  // nothing half-loaded
    // After the failed sale the counter is the session that sale used.
    const int counter = sat.Configuracoes().SessaoNumero();
    device.Set({});
    sat.CFe().SetNumeroSessaoConsulta(counter);
    ASSERT_TRUE(sat.ConsultarNumeroSessao()) << sat.UltimaResposta().RespostaDLL;
    EXPECT_TRUE(KeyCheckDigitOk(sat.CFe().Chave()));
    EXPECT_EQ(sat.CFe().Itens().Count(), 2);
    // The stored answer survives a restart of the program (a new driver and helper).
    TSAT again;
    Wire(again);
    // A new driver with its counter moved ahead still finds the answer stored under the old
    // session, across a new helper process.
    again.Configuracoes().SetSessaoNumero(counter + 5);
    again.CFe().SetNumeroSessaoConsulta(counter);
    EXPECT_TRUE(again.ConsultarNumeroSessao());
    EXPECT_EQ(again.CFe().Chave(), sat.CFe().Chave());
  }
}

// A 300 ms delay stays within the 2-second limit. A hang exceeds it, so the sale fails with an
// empty code and logs one line.
TEST(SATDevice, DelayHangAndTimeLimit) {
  StandInDevice device;
  Log log;
  TSAT sat;
  sat.SetErrorReporter(&log);
  Wire(sat, std::chrono::seconds(2));
  device.Set({{"FALHA", "atraso"}, {"ATRASO_MS", "300"}});
  EXPECT_TRUE(sat.ConsultarSAT());
  device.Set({{"FALHA", "travar"}});
  FillSale(sat.CFe());
  EXPECT_FALSE(sat.EnviarDadosVenda());
  EXPECT_EQ(sat.UltimaResposta().CodigoResposta, "");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].find("ativa-123"), std::string::npos);  // the activation code is never logged
  sat.Configuracoes().SetLevantarExcecao(true);
  try {
    sat.ConsultarStatusOperacionalSAT();
    ADD_FAILURE();
  } catch (const ESAT& e) {
    EXPECT_STREQ(e.what(), "Sem resposta do SAT.");
  }
  // The hung device never got to record the sale: its session is unknown.
  device.Set({});
  sat.Configuracoes().SetLevantarExcecao(false);
  // The sale and the status query each took a session, so the sale's session is SessaoNumero() −
  // 1.
  sat.CFe().SetNumeroSessaoConsulta(sat.Configuracoes().SessaoNumero() - 1);
  EXPECT_FALSE(sat.ConsultarNumeroSessao());
  EXPECT_EQ(sat.UltimaResposta().CodigoResposta, "11003");
}

// With a 10-minute limit only Encerrar can end the hung call. result starts true, so false shows
// the call returned, and exceptions are off.
TEST(SATDevice, StopDoesNotWaitForAHungDevice) {
  StandInDevice device;
  device.Set({{"FALHA", "travar"}});
  TSAT sat;
  Wire(sat, std::chrono::minutes(10));
  bool result = true;
  std::thread caller([&] { result = sat.ConsultarSAT(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  sat.Encerrar();
  caller.join();
  EXPECT_FALSE(result);
}

// The status fault makes the query answer 08098 and fail, while the status operation still
// succeeds. Its last field is the operating state.
TEST(SATDevice, StatusOtherThanOperational) {
  StandInDevice device;
  device.Set({{"FALHA", "status"}});
  TSAT sat;
  Wire(sat);
  EXPECT_FALSE(sat.ConsultarSAT());
  EXPECT_EQ(sat.UltimaResposta().CodigoResposta, "08098");
  EXPECT_TRUE(sat.ConsultarStatusOperacionalSAT());
  const std::string& answer = sat.UltimaResposta().RespostaDLL;
  EXPECT_EQ(answer.substr(answer.rfind('|')), "|1");  // ESTADO_OPERACAO: blocked
}

// The answer carries code 06000 but for another session, so the sale fails and loads nothing.
// Other operations fail too, and with exceptions on they throw.
TEST(SATDevice, AnAnswerForAnotherSessionIsNeverASuccess) {
  StandInDevice device;
  device.Set({{"FALHA", "sessao_errada"}});
  TSAT sat;
  Wire(sat);
  FillSale(sat.CFe());
  EXPECT_FALSE(sat.EnviarDadosVenda());
  EXPECT_EQ(sat.UltimaResposta().CodigoResposta, "06000");
  EXPECT_EQ(sat.CFe().Chave(), "");  // nothing was loaded
  EXPECT_FALSE(sat.ConsultarSAT());
  sat.Configuracoes().SetLevantarExcecao(true);
  try {
    sat.BloquearSAT();
    ADD_FAILURE();
  } catch (const ESAT& e) {
    EXPECT_STREQ(e.what(), "Número de sessão da resposta não confere.");
  }
}

// The copy of Bibliotecas keeps Wire's paths. The emulator driver decodes answers as CP1252, so
// each two-byte UTF-8 letter comes out as two characters.
TEST(SATDevice, TheEmulatorAnswersInTheCodePage) {
  StandInDevice device;
  TSAT sat;
  Wire(sat);
  TSATBibliotecas b = sat.Bibliotecas();
  b.Caminhos[TSATDriver::satEmulador] = device_test::StandIn();
  sat.SetBibliotecas(b);
  sat.Configuracoes().SetDriverSAT(TSATDriver::satEmulador);
  // The stand-in answers in UTF-8; read as CP1252 each of its bytes is a letter.
  EXPECT_TRUE(sat.ConsultarSAT());
  EXPECT_EQ(sat.UltimaResposta().Mensagem, "SAT em operaÃ§Ã£o.");
  // An unknown code page makes the next call throw.
  b.PaginaCodigo = "NO-SUCH-PAGE";
  sat.SetBibliotecas(b);
  EXPECT_THROW(sat.BloquearSAT(), ESAT);
}

// Library paths come only from Bibliotecas. A relative path throws a refusal even with exceptions
// off, a missing file throws, and a driver without a configured path throws.
TEST(SATDevice, LibraryPathsFromSettingsOnly) {
  StandInDevice device;
  TSAT sat;
  Wire(sat);
  sat.Configuracoes().SetLevantarExcecao(false);
  TSATBibliotecas b = sat.Bibliotecas();
  b.Caminhos[TSATDriver::satDIMEP] = "libordalo_sat_sim.so";
  sat.SetBibliotecas(b);
  try {
    sat.ConsultarSAT();
    ADD_FAILURE();
  } catch (const ESAT& e) {
    EXPECT_STREQ(e.what(), "Biblioteca do SAT recusada.");
  }
  b.Caminhos[TSATDriver::satDIMEP] = "/nonexistent/dllsat.dll";
  sat.SetBibliotecas(b);
  EXPECT_THROW(sat.ConsultarSAT(), ESAT);
  sat.Configuracoes().SetDriverSAT(TSATDriver::satSweda);  // no path configured for it
  EXPECT_THROW(sat.ConsultarSAT(), ESAT);
}

}  // namespace
}  // namespace ordalo
