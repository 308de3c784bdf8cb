/*
 * Drives a SAT fiscal device through one of three back ends, picked by the configured driver: a
 * built-in simulator, a remote terminal, or a native library run through a LibraryHost helper.
 * Each public command builds a Chamada and hands it to Operacao. Operacao uses up a new session
 * number, runs the call through Executar, parses the pipe-separated answer into ultima_ with
 * LerRespostaSAT, and checks for loss, the success code, completeness and a matching session. Only
 * then does it copy the key, the QR text and the decoded XML into cfe_. Failures either throw ESAT
 * or return false, depending on LevantarExcecao.
 */
#include "fiscal/sat.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "common/code_page.hpp"
#include "common/error_reporter.hpp"
#include "common/library_host.hpp"
#include "common/text.hpp"
#include "fiscal/cfe_exceptions.hpp"
#include "fiscal/sat_remoto.hpp"

namespace ordalo {

namespace {

// Indexed by the integer value of Funcao, so this list must keep the same order as that enum; the
// names are both the exported symbols called in the library and the labels used in error text.
const char* NomeFuncao(int f) {
  static const char* const nomes[] = {
      "AssociarAssinatura", "AtualizarSoftwareSAT", "BloquearSAT", "ConsultarSAT",
      "ConsultarStatusOperacional", "DesbloquearSAT", "ExtrairLogs", "TesteFimAFim",
      "EnviarDadosVenda", "CancelarUltimaVenda", "ConsultarNumeroSessao"};
  return nomes[f];
}

// A missing field reads as empty, so a short answer leaves the later fields blank rather than
// failing.
std::string Campo(const std::vector<std::string>& f, std::size_t i) {
  return i < f.size() ? Trim(f[i]) : std::string();
}

// Local time as fourteen digits, year first down to seconds, used as the simulated answer's
// timestamp.
std::string AgoraTexto() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

// Doubles every single quote and wraps the text in single quotes, e.g. a'b becomes 'a''b', so the
// raw answer stands out in error messages.
std::string EntreAspas(const std::string& s) { return "'" + ReplaceAll(s, "'", "''") + "'"; }

// The simulator's sample file: not a CF-e, so loading it leaves an empty document.
constexpr const char* kAmostraBase64 = "U2ltdWxhZG9yIFNBVCBkbyBPcmRhbG8=";
// Sent as the last field of a simulated sale, where the QR signature would sit.
constexpr const char* kAssinaturaSimulador = "SimuladorOrdalo";

}  // namespace

// Splits on '|' and maps fields by position for each layout; the raw text is always kept in
// RespostaDLL, even when the fields come out empty.
TRespostaRec LerRespostaSAT(std::string_view resposta, TSATLayoutResposta layout) {
  std::vector<std::string> f = SplitStrict(resposta, '|');
  TRespostaRec r;
  r.RespostaDLL = std::string(resposta);
  auto comum = [&] {
    r.NumeroSessao = Campo(f, 0);
    r.CodigoResposta = Campo(f, 1);
    r.Mensagem = Campo(f, 2);
    r.MensagemSEFAZCodigo = Campo(f, 3);
    r.MensagemSEFAZDescricao = Campo(f, 4);
  };
  switch (layout) {
    case TSATLayoutResposta::Comum:
      comum();
      break;
    case TSATLayoutResposta::Assinatura:
      // Exactly six fields means the answer carries a subcode after the code; any other count is
      // read in the common five-field order.
      if (f.size() == 6) {
        r.NumeroSessao = Campo(f, 0);
        r.CodigoResposta = Campo(f, 1);
        r.SubcodigoResposta = Campo(f, 2);
        r.Mensagem = Campo(f, 3);
        r.MensagemSEFAZCodigo = Campo(f, 4);
        r.MensagemSEFAZDescricao = Campo(f, 5);
      } else {
        comum();
      }
      break;
    case TSATLayoutResposta::Status:
      comum();
      // The status layout keeps the common first five fields and reads the versions and cupom
      // numbers at fixed positions 18 to 22.
      r.VersaoSoftwareBasico = Campo(f, 18);
      r.VersaoLayout = Campo(f, 19);
      r.UltimoCupomSATCFe = Campo(f, 20);
      r.PrimeiroCupomSATCFeMemoria = Campo(f, 21);
      r.UltimoCupomSATCFeMemoria = Campo(f, 22);
      break;
    case TSATLayoutResposta::Logs:
      comum();
      r.ArquivoBase64 = Campo(f, 5);
      break;
    case TSATLayoutResposta::TesteFimAFim:
      comum();
      r.ArquivoBase64 = Campo(f, 5);
      r.TimeStamp = Campo(f, 6);
      // Position 7 is not read in this layout.
      r.ChaveConsulta = Campo(f, 8);
      break;
    // Sales, cancellations and session consultations all use this twelve-field order.
    case TSATLayoutResposta::Venda:
      r.NumeroSessao = Campo(f, 0);
      r.CodigoResposta = Campo(f, 1);
      r.SubcodigoResposta = Campo(f, 2);
      r.Mensagem = Campo(f, 3);
      r.MensagemSEFAZCodigo = Campo(f, 4);
      r.MensagemSEFAZDescricao = Campo(f, 5);
      r.ArquivoBase64 = Campo(f, 6);
      r.TimeStamp = Campo(f, 7);
      r.ChaveConsulta = Campo(f, 8);
      r.ValorTotalCFe = Campo(f, 9);
      r.CPFCNPJValue = Campo(f, 10);
      r.AssinaturaQRCODE = Campo(f, 11);
      break;
  }
  return r;
}

// Any character outside the Base64 alphabet, including '=' padding and line breaks, is skipped.
// Bits build up six at a time, and a byte is emitted whenever eight are ready, so any leftover
// bits at the end are dropped.
std::string DecodificarBase64SAT(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    // After two characters, 12 bits are held: one byte goes out from the top eight, and four bits
    // stay in bits for the next character.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// cfe_ is bound to configuracoes_ here, so the XML writer's settings lookup finds this device's
// settings.
TSAT::TSAT() : cfe_(&configuracoes_) {}

TSAT::~TSAT() = default;

// Dropping the host makes the next library call start a new helper with the new paths, time limit
// and code page.
void TSAT::SetBibliotecas(TSATBibliotecas bibliotecas) {
  bibliotecas_ = std::move(bibliotecas);
  host_.reset();
}

void TSAT::Encerrar() {
  if (host_) host_->Shutdown(false);
}

// Puts the till number before a three-digit counter, e.g. PDV 12 and counter 7 give "12007", which
// is 12007.
int TSAT::SessaoDe(int contador) const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d%03d", configuracoes_.PDV(), contador);
  return std::atoi(buf);
}

// Only predicts the next number and does not change the stored counter; counter 999 wraps to 0,
// e.g. PDV 12 gives 12000.
int TSAT::ProximaSessao() const {
  int next = configuracoes_.SessaoNumero() + 1;
  return SessaoDe(next >= 1000 ? 0 : next);
}

// Moves the stored counter forward before building the number, so every call uses a new one,
// including calls that end up refused.
int TSAT::NovaSessao() {
  configuracoes_.SetSessaoNumero(configuracoes_.SessaoNumero() + 1);
  return SessaoDe(configuracoes_.SessaoNumero());
}

// Makes up answers without any device: the session is zero-padded to six digits, and each function
// gets its usual success code.
std::string TSAT::Simulador(int sessao, const Chamada& c) {
  char s[16];
  std::snprintf(s, sizeof s, "%06d", sessao);
  std::string p = s;
  // Makes twelve fields: session, code, "0000", message, two empty fields, sample file, timestamp,
  // a key of "CFe" and 44 zeros, "0.00", an empty document and the signature, which is enough to
  // pass the Venda layout check.
  auto venda = [&](const char* codigo, const char* mensagem) {
    return p + "|" + codigo + "|0000|" + mensagem + "|||" + kAmostraBase64 + "|" + AgoraTexto() + "|CFe" +
           std::string(44, '0') + "|0.00||" + kAssinaturaSimulador;
  };
  switch (c.funcao) {
    case Funcao::AssociarAssinatura: return p + "|13000|Assinatura do AC registrada.||";
    case Funcao::AtualizarSoftwareSAT: return p + "|14000|Software atualizado com sucesso.||";
    case Funcao::BloquearSAT: return p + "|16000|Equipamento SAT bloqueado com sucesso.||";
    case Funcao::ConsultarSAT: return p + "|08000|SAT em operação.||";
    case Funcao::ConsultarStatusOperacional: return p + "|10000|Resposta com sucesso.||";
    case Funcao::DesbloquearSAT: return p + "|17000|Equipamento SAT desbloqueado com sucesso.||";
    case Funcao::ExtrairLogs: return p + "|15000|Transferência completa.||";
    case Funcao::TesteFimAFim: return p + "|09000|Emitido com sucesso.||";
    case Funcao::EnviarDadosVenda:
    // A session consultation is answered as an authorised sale.
    case Funcao::ConsultarNumeroSessao:
      return venda("06000", "Emitido com sucesso");
    case Funcao::CancelarUltimaVenda: return venda("07000", "Cancelado com sucesso");
  }
  return "";
}

// Throws ESAT when no remote terminal is attached, then passes the session and arguments through
// to the matching remote function.
std::string TSAT::Remoto(int sessao, const Chamada& c) {
  if (!remoto_)
    throw ESAT("SAT remoto não configurado.", "O modelo de SAT remoto exige o terminal que tem o equipamento.");
  ISATRemoto& r = *remoto_;
  std::string resposta;
  switch (c.funcao) {
    case Funcao::AssociarAssinatura: resposta = r.AssociarAssinatura(sessao, c.arg1, c.arg2, c.arg3); break;
    case Funcao::AtualizarSoftwareSAT: resposta = r.AtualizarSoftwareSAT(sessao, c.arg1); break;
    case Funcao::BloquearSAT: resposta = r.BloquearSAT(sessao, c.arg1); break;
    case Funcao::ConsultarSAT: resposta = r.ConsultarSAT(sessao); break;
    case Funcao::ConsultarStatusOperacional: resposta = r.ConsultarStatusOperacionalSAT(sessao, c.arg1); break;
    case Funcao::DesbloquearSAT: resposta = r.DesbloquearSAT(sessao, c.arg1); break;
    case Funcao::ExtrairLogs: resposta = r.ExtrairLogs(sessao, c.arg1); break;
    case Funcao::TesteFimAFim: resposta = r.TesteFimAFim(sessao, c.arg1, c.arg2); break;
    case Funcao::EnviarDadosVenda: resposta = r.EnviarDadosVenda(sessao, c.arg1, c.arg2); break;
    case Funcao::CancelarUltimaVenda: resposta = r.CancelarUltimaVenda(sessao, c.arg1, c.arg2, c.arg3); break;
    case Funcao::ConsultarNumeroSessao: resposta = r.ConsultarNumeroSessao(sessao, c.arg1, c.numero); break;
  }
  // The other terminal passes its library's raw answer: one that is not
  // UTF-8 is read in the code page, as a local library's would be.
  return IsValidUtf8(resposta) ? resposta : DaPaginaCodigo(resposta);
}

// An empty setting falls back to kDefaultCodePage.
std::string TSAT::PaginaCodigo() const {
  return bibliotecas_.PaginaCodigo.empty() ? std::string(kDefaultCodePage) : bibliotecas_.PaginaCodigo;
}

// A conversion failure becomes an ESAT error, with the converter's message as the detail.
std::string TSAT::DaPaginaCodigo(const std::string& resposta) const {
  try {
    return ConvertToUtf8(resposta, PaginaCodigo());
  } catch (const std::runtime_error& e) {
    throw ESAT("Página de código do SAT inválida.", e.what());
  }
}

// The driver picks the library path, and a missing or empty path throws ESAT. perdida is set only
// when the call may have reached the device without an answer coming back.
std::string TSAT::Biblioteca(int sessao, const Chamada& c, bool& perdida) {
  const TSATDriver driver = configuracoes_.DriverSAT();
  auto it = bibliotecas_.Caminhos.find(driver);
  if (it == bibliotecas_.Caminhos.end() || it->second.empty())
    throw ESAT("Biblioteca do SAT não configurada.",
               "Não há caminho de biblioteca configurado para o modelo de SAT " +
                   std::to_string(Ordinal(driver)) + ".");
  const std::filesystem::path& caminho = it->second;
  // Only an absolute path from the settings is ever loaded: never the working
  // folder, never the loader's search path.
  if (!caminho.is_absolute())
    throw ESAT("Biblioteca do SAT recusada.",
               "O caminho da biblioteca do SAT deve ser absoluto: " + caminho.string());
  // The helper is reused while it hosts the same library; a different path replaces it.
  if (!host_ || host_->library() != caminho) {
    std::filesystem::path auxiliar =
        bibliotecas_.Auxiliar.empty() ? LibraryHost::DefaultHelperPath() : bibliotecas_.Auxiliar;
    host_ = std::make_unique<LibraryHost>(auxiliar, caminho, bibliotecas_.TempoLimite);
  }
  const std::string cp = PaginaCodigo();
  // The session always goes first, followed by the function's text arguments changed from UTF-8
  // into the device's code page.
  std::vector<LibraryArg> args{LibraryArg::Int(sessao)};
  auto texto = [&](const std::string& s) {
    try {
      args.push_back(LibraryArg::Text(ConvertFromUtf8(s, cp)));
    } catch (const std::runtime_error& e) {
      throw ESAT("Página de código do SAT inválida.", e.what());
    }
  };
  switch (c.funcao) {
    case Funcao::ConsultarSAT:
      break;
    case Funcao::AssociarAssinatura:
    case Funcao::CancelarUltimaVenda:
      texto(c.arg1);
      texto(c.arg2);
      texto(c.arg3);
      break;
    case Funcao::TesteFimAFim:
    case Funcao::EnviarDadosVenda:
      texto(c.arg1);
      texto(c.arg2);
      break;
    case Funcao::ConsultarNumeroSessao:
      texto(c.arg1);
      args.push_back(LibraryArg::Int(c.numero));
      break;
    // Every other function takes a single text argument, the activation code.
    default:
      texto(c.arg1);
      break;
  }
  std::string resposta;
  try {
    resposta = host_->CallText(NomeFuncao(static_cast<int>(c.funcao)), args);
  } catch (const LibraryError& e) {
    if (e.kind() == LibraryError::Kind::kLoad)
      throw ESAT("Falha ao carregar a biblioteca do SAT.", e.what());
    // Time-out or the helper died: the device may have done the work, so the
    // answer counts as lost (the session can be consulted later).
    perdida = true;
    ReportErrorTo(reporter_, std::string("SAT: resposta perdida em ") + NomeFuncao(static_cast<int>(c.funcao)) +
                                 " (sessão " + std::to_string(sessao) + "): " + e.what());
    // An empty answer parses to empty fields, and Operacao reports it as lost because perdida is
    // set.
    return "";
  }
  // The emulator answers in the code page, every other library in UTF-8;
  // an answer that is not UTF-8 is read in the code page rather than lost.
  if (driver == TSATDriver::satEmulador || !IsValidUtf8(resposta)) return DaPaginaCodigo(resposta);
  return resposta;
}

// Only the library path can set perdida; the simulator and the remote terminal either answer or
// throw.
std::string TSAT::Executar(int sessao, const Chamada& c, bool& perdida) {
  switch (configuracoes_.DriverSAT()) {
    case TSATDriver::satNenhum:
      return Simulador(sessao, c);
    case TSATDriver::satSATRemoto:
      return Remoto(sessao, c);
    default:
      return Biblioteca(sessao, c, perdida);
  }
}

bool TSAT::Operacao(const Chamada& c, TSATLayoutResposta layout) {
  // The session is used up before anything else, so even a simulated refusal moves the counter
  // forward.
  const int sessao = NovaSessao();
  const TSATDriver driver = configuracoes_.DriverSAT();
  const bool simulador = driver == TSATDriver::satNenhum;
  // The simulator refuses only sales and end-to-end tests, and only when SimuladorRecusaVendas is
  // set.
  const bool recusa_simulada = simulador && bibliotecas_.SimuladorRecusaVendas &&
                               (c.funcao == Funcao::EnviarDadosVenda || c.funcao == Funcao::TesteFimAFim);
  bool perdida = false;
  std::string resposta;
  if (recusa_simulada) {
    ultima_ = TRespostaRec();
    ultima_.NumeroSessao = std::to_string(sessao);
    ultima_.Mensagem = "Nenhum SAT configurado: emissão recusada.";
    if (configuracoes_.LevantarExcecao())
      throw ESAT(ultima_.Mensagem,
                 "O modelo de SAT é 0 (nenhum) e a configuração não permite simular a emissão do CF-e.");
    return false;
  }
  resposta = Executar(sessao, c, perdida);
  // Parsed even when the answer was lost, so ultima_ then holds empty fields and the raw empty
  // text.
  ultima_ = LerRespostaSAT(resposta, layout);
  if (perdida) {
    if (configuracoes_.LevantarExcecao())
      throw ESAT("Sem resposta do SAT.",
                 std::string("A chamada ") + NomeFuncao(static_cast<int>(c.funcao)) +
                     " não respondeu dentro do tempo limite ou foi interrompida; consulte a sessão " +
                     std::to_string(sessao) + ".");
    return false;
  }

  const std::string& codigo = ultima_.CodigoResposta;
  bool ok = false;
  switch (c.funcao) {
    case Funcao::AssociarAssinatura: ok = codigo == "13000"; break;
    case Funcao::AtualizarSoftwareSAT: ok = codigo == "14000"; break;
    case Funcao::BloquearSAT: ok = codigo == "16000"; break;
    case Funcao::ConsultarSAT: ok = codigo == "08000"; break;
    case Funcao::ConsultarStatusOperacional: ok = codigo == "10000"; break;
    case Funcao::DesbloquearSAT: ok = codigo == "17000"; break;
    case Funcao::ExtrairLogs: ok = codigo == "15000"; break;
    case Funcao::TesteFimAFim: ok = codigo == "09000"; break;
    // A sale also needs its file; a 06000 with an empty file field counts as a failure.
    case Funcao::EnviarDadosVenda: ok = codigo == "06000" && !ultima_.ArquivoBase64.empty(); break;
    case Funcao::CancelarUltimaVenda: ok = codigo == "07000"; break;
    case Funcao::ConsultarNumeroSessao: ok = codigo == "06000" || codigo == "07000"; break;
  }
  // An authorisation always carries the twelve fields of its layout; one cut
  // short lost its end on the way (its file may be half there) and is
  // treated as a lost answer, to be recovered by consulting the session.
  if (ok && layout == TSATLayoutResposta::Venda && SplitStrict(resposta, '|').size() < 12) {
    if (configuracoes_.LevantarExcecao())
      throw ESAT("Resposta do SAT incompleta.",
                 "Código do erro: " + codigo + "\r\nString de retorno: " + EntreAspas(resposta));
    return false;
  }

  // A local device answers with the session it was given; an answer for
  // another session is not ours and must never pass for a success. (The
  // consultation returns the stored answer of the consulted session.)
  bool sessao_errada = false;
  // A non-numeric session field counts as a mismatch; when consulting, the session asked about is
  // accepted as well as the one just sent.
  if (driver != TSATDriver::satSATRemoto && !ultima_.NumeroSessao.empty()) {
    auto numero = ParseInteger(ultima_.NumeroSessao);
    bool confere = numero && (*numero == sessao ||
                              (c.funcao == Funcao::ConsultarNumeroSessao && *numero == c.numero));
    sessao_errada = !confere;
  } else if (driver != TSATDriver::satSATRemoto && ok) {
    sessao_errada = true;
  }
  if (sessao_errada) {
    if (configuracoes_.LevantarExcecao())
      throw ESAT(kSessaoNaoConfere,
                 "Enviada a sessão " + std::to_string(sessao) + ", respondida a sessão " +
                     EntreAspas(ultima_.NumeroSessao) + ".\r\nString de retorno: " + EntreAspas(resposta));
    return false;
  }

  if (!ok) {
    // When consulting, code 11003 returns false without throwing, even when LevantarExcecao is
    // set.
    if (c.funcao == Funcao::ConsultarNumeroSessao && codigo == "11003") return false;
    if (configuracoes_.LevantarExcecao())
      throw ESAT(ultima_.Mensagem, "Código do erro: " + codigo + "\r\nString de retorno: " + EntreAspas(resposta));
    return false;
  }

  // Drops the three-character prefix of the key, e.g. "CFe" followed by 44 digits gives just the
  // 44 digits, and joins it with timestamp, total, document and signature using '|'.
  auto qr = [&] {
    const std::string& k = ultima_.ChaveConsulta;
    return (k.size() > 3 ? k.substr(3, 44) : std::string()) + "|" + ultima_.TimeStamp + "|" +
           ultima_.ValorTotalCFe + "|" + ultima_.CPFCNPJValue + "|" + ultima_.AssinaturaQRCODE;
  };
  // A consultation answered with 06000 is handled as a sale, and one answered with 07000 as a
  // cancellation, so the stored document is rebuilt either way.
  const bool venda = c.funcao == Funcao::EnviarDadosVenda ||
                     (c.funcao == Funcao::ConsultarNumeroSessao && codigo == "06000");
  const bool cancelamento = c.funcao == Funcao::CancelarUltimaVenda ||
                            (c.funcao == Funcao::ConsultarNumeroSessao && codigo == "07000");
  if (venda) {
    if (simulador)
      ReportErrorTo(reporter_,
                    "SAT: venda \"autorizada\" pelo simulador interno (modelo 0, nenhum SAT): nenhum CF-e foi emitido.");
    cfe_.SetChave(ultima_.ChaveConsulta);
    cfe_.SetQRCodeVenda(qr());
    // The decoded file replaces the document's XML, so after success cfe_ holds what the device
    // returned.
    ultima_.ArquivoDecodeBase64 = DecodificarBase64SAT(ultima_.ArquivoBase64);
    cfe_.SetXML(ultima_.ArquivoDecodeBase64);
  } else if (cancelamento) {
    cfe_.SetChaveCancelamento(ultima_.ChaveConsulta);
    cfe_.SetQRCodeCancelamento(qr());
    ultima_.ArquivoDecodeBase64 = DecodificarBase64SAT(ultima_.ArquivoBase64);
    cfe_.SetXMLCancelamento(ultima_.ArquivoDecodeBase64);
  } else if (c.funcao == Funcao::TesteFimAFim) {
    cfe_.SetChave(ultima_.ChaveConsulta);
    ultima_.ArquivoDecodeBase64 = DecodificarBase64SAT(ultima_.ArquivoBase64);
    cfe_.SetXML(ultima_.ArquivoDecodeBase64);
  } else if (c.funcao == Funcao::ExtrairLogs) {
    ultima_.ArquivoDecodeBase64 = DecodificarBase64SAT(ultima_.ArquivoBase64);
  }
  return true;
}

bool TSAT::AssociarAssinatura() {
  const TSATConfiguracoes& k = configuracoes_;
  // The second argument joins the software house CNPJ and the emitter CNPJ with nothing between
  // them.
  return Operacao({Funcao::AssociarAssinatura, k.CodigoAtivacao(),
                   k.CNPJSoftwareHouseAssinatura() + k.CNPJEmitente(), k.Assinatura()},
                  TSATLayoutResposta::Assinatura);
}

bool TSAT::AtualizarSoftwareSAT() {
  return Operacao({Funcao::AtualizarSoftwareSAT, configuracoes_.CodigoAtivacao()}, TSATLayoutResposta::Comum);
}

bool TSAT::BloquearSAT() {
  return Operacao({Funcao::BloquearSAT, configuracoes_.CodigoAtivacao()}, TSATLayoutResposta::Comum);
}

bool TSAT::ConsultarSAT() { return Operacao({Funcao::ConsultarSAT}, TSATLayoutResposta::Comum); }

bool TSAT::ConsultarStatusOperacionalSAT() {
  return Operacao({Funcao::ConsultarStatusOperacional, configuracoes_.CodigoAtivacao()},
                  TSATLayoutResposta::Status);
}

bool TSAT::DesbloquearSAT() {
  return Operacao({Funcao::DesbloquearSAT, configuracoes_.CodigoAtivacao()}, TSATLayoutResposta::Comum);
}

bool TSAT::ExtrairLogs() {
  return Operacao({Funcao::ExtrairLogs, configuracoes_.CodigoAtivacao()}, TSATLayoutResposta::Logs);
}

bool TSAT::TesteFimAFim() {
  // Clears cfe_ and fills it with a fixed one-item fuel sale paid in cash, so any sale being
  // prepared in cfe_ is lost.
  cfe_.Limpar();
  TCFeItensItem& it = cfe_.Itens().Add();
  it.SetCodigo("01");
  it.SetNome("Mega Alcool 92,8");
  it.SetTipoProduto(TTipoProduto::tpCombustiveis);
  it.SetCFOP("5929");
  it.SetUnidade("UN");
  it.SetQuantidade(1);
  it.SetPreco(21000);
  it.ICMS().ColocarCSTPorCodigo("000");
  it.ICMS().SetAliquota(5);
  it.PIS().ColocarCSTPorCodigo("01");
  it.PIS().SetTipoBaseCalculo(TPISTipoBaseCalculo::pisBCValor);
  it.PIS().SetBaseCalculo(1.1L);
  it.PIS().SetAliquota(1);
  it.COFINS().ColocarCSTPorCodigo("01");
  it.COFINS().SetTipoBaseCalculo(TCOFINSTipoBaseCalculo::cofBCValor);
  it.COFINS().SetBaseCalculo(1);
  it.COFINS().SetAliquota(1);
  TCFeMPsMP& mp = cfe_.Recebimentos().Add();
  mp.SetCodigoMeioPagamento(TCodigoMP::mpDinheiro);
  mp.SetValor(330000);
  // cfe_.XML() runs before Operacao, so the XML is built from the test sale just set up.
  return Operacao({Funcao::TesteFimAFim, configuracoes_.CodigoAtivacao(), cfe_.XML()},
                  TSATLayoutResposta::TesteFimAFim);
}

// Builds the XML from cfe_, which also resets its approximate tax total and item precision.
bool TSAT::EnviarDadosVenda() { return EnviarDadosVenda(cfe_.XML()); }

bool TSAT::EnviarDadosVenda(const std::string& xml_venda) {
  bool ok = Operacao({Funcao::EnviarDadosVenda, configuracoes_.CodigoAtivacao(), xml_venda},
                     TSATLayoutResposta::Venda);
  // Stores the key again after success; Operacao has already set it from the same answer.
  if (ok) cfe_.SetChave(ultima_.ChaveConsulta);
  return ok;
}

bool TSAT::CancelarUltimaVenda() {
  // Sends the stored key and the cancellation XML; the answer is read with the sale layout because
  // it has the same twelve fields.
  return Operacao({Funcao::CancelarUltimaVenda, configuracoes_.CodigoAtivacao(), cfe_.Chave(),
                   cfe_.XMLCancelamento()},
                  TSATLayoutResposta::Venda);
}

bool TSAT::ConsultarNumeroSessao() {
  Chamada c{Funcao::ConsultarNumeroSessao, configuracoes_.CodigoAtivacao()};
  // The session to consult gets the same till prefix as outgoing sessions, e.g. PDV 12 and counter
  // 5 give 12005.
  c.numero = SessaoDe(cfe_.NumeroSessaoConsulta());
  return Operacao(c, TSATLayoutResposta::Venda);
}

}  // namespace ordalo
