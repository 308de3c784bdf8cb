/*
 * Prints through a framework library whose text function takes a job as tagged text. The text,
 * barcode, QR code and cutter methods build such a string and send it through Print, which passes
 * the bytes and their length to kFunc; the drawer uses its own library function. AbrirPorta must
 * succeed first: it configures the library, picks a port from the address prefix and records the
 * result in FPortaAberta, which RequireOpen checks before each print. A return of 1 is the only
 * success, and every failure is raised with a fixed message and code.
 */
#include "printing/cfe_impressora_daruma.hpp"

#include <algorithm>
#include <cctype>

namespace ordalo {
namespace {
using A = LibraryArg;
const std::string kFunc = "iImprimirTexto_DUAL_DarumaFramework";
}  // namespace

TCFeImpressoraDaruma::TCFeImpressoraDaruma(PrinterLibrarySettings biblioteca) : biblioteca_(std::move(biblioteca)) {
  Configuracoes().ColunasCompactado = 57;
  Configuracoes().ColunasNormal = 44;
}

TCFeImpressoraDaruma::~TCFeImpressoraDaruma() { CloseQuietly(); }

bool TCFeImpressoraDaruma::AbrirPorta() {
  // An already-open port returns at once, so the library settings below are written again only
  // until an open succeeds.
  if (FPortaAberta) return true;
  // The two settings are written without checking their results; only the product selection must
  // return 1.
  biblioteca_.Call("regAlterarValor_Daruma", {A::Text("DUAL\\ControleAutomatico"), A::Text("1")}, 0);
  biblioteca_.Call("regAlterarValor_Daruma", {A::Text("DUAL\\EncontrarDUAL"), A::Text("0")}, 0);
  if (biblioteca_.Call("eDefinirProduto_Daruma", {A::Text("DUAL")}, 0) != 1) RaiseAbrir(0, biblioteca_.last_error());
  const std::string& e = Configuracoes().Endereco;
  // The first three characters, upper-cased, pick the port kind. A shorter address is compared
  // whole and so falls to the network branch.
  std::string kind = e.substr(0, 3);
  std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::toupper(c); });
  int r;
  // For USB addresses the library searches for the port and the address itself is not used. COM
  // addresses are passed as given, and anything else gets ":2000" appended, so "host" becomes
  // "host:2000".
  if (kind == "USB")
    r = biblioteca_.Call("eBuscarPortaVelocidade_DUAL_DarumaFramework", {}, 0);
  else if (kind == "COM")
    r = biblioteca_.Call("regPortaComunicacao_DUAL_DarumaFramework", {A::Text(biblioteca_.Encode(e))}, 0);
  else
    r = biblioteca_.Call("regPortaComunicacao_DUAL_DarumaFramework", {A::Text(biblioteca_.Encode(e + ":2000"))}, 0);
  FPortaAberta = r == 1;
  if (!FPortaAberta) RaiseAbrir(0, biblioteca_.last_error());
  return true;
}

bool TCFeImpressoraDaruma::FecharPorta() {
  // Closing only clears the flag; the library is not called.
  FPortaAberta = false;
  return true;
}

namespace {
int Print(PrinterLibrary& lib, const std::string& bytes) {
  return lib.Call(kFunc, {A::Text(bytes), A::Int(static_cast<std::int32_t>(bytes.size()))}, 0);
}
}  // namespace

bool TCFeImpressoraDaruma::ImprimirTexto(const std::string& texto) {
  const std::string msg = "Não foi possível imprimir o texto formatado.";
  const std::string desc = "Não foi possível enviar para a impressora o texto da função DARUMA_ImprimirTexto";
  RequireOpen(msg, desc, codigo_impressora::kEnviar, 0);
  // The markup is translated to the library's tags before encoding. The same message, description
  // and kEnviar code are used for both a closed port and a failed print.
  if (Print(biblioteca_, biblioteca_.Encode(TranslateTags(texto))) != 1) Raise(msg, desc, codigo_impressora::kEnviar, 0);
  return true;
}

bool TCFeImpressoraDaruma::ImprimirBarras128(const std::string& conteudo, int altura, TLarguraBarras largura, int,
                                             TBarrasPosicaoTexto, TBarrasTipoTexto) {
  const std::string h = std::to_string(NormalHeight(altura));
  // lbFinas maps to the w2 tag and every other width to w3. The margin, text position and font are
  // ignored.
  const std::string w = largura == TLarguraBarras::lbFinas ? "w2" : "w3";
  // For height 50, content 123 and lbFinas this gives
  // <ce><code128><h50><w2>123</w2></h50></code128></ce>. Unlike ImprimirTexto, the string is not
  // passed through Encode.
  const std::string text =
      "<ce><code128><h" + h + "><" + w + ">" + conteudo + "</" + w + "></h" + h + "></code128></ce>";
  const std::string msg = "Não foi possível imprimir o código de barras.";
  const std::string desc = "A função DARUMA_ImprimirTexto(" + Quoted(text) + ") falhou.";
  RequireOpen(msg, desc, codigo_impressora::kEnviar, 0);
  if (Print(biblioteca_, text) != 1) Raise(msg, desc, codigo_impressora::kEnviar, 0);
  return true;
}

bool TCFeImpressoraDaruma::ImprimirQRCode(const std::string& conteudo, TQRCodeRestauracao, std::int8_t tamanho_modulo,
                                          TQRCodeTipo, std::int8_t, TQRCodeModo) {
  const std::string msg = "Não foi possível imprimir o QRCode.";
  const std::string desc = "A função DARUMA_ImprimirTexto falhou.";
  RequireOpen(msg, desc, codigo_impressora::kQRCode, 0);
  // std::to_string promotes the int8_t, so the module size appears as a decimal number such as 4,
  // not as a character. The other QR options are ignored.
  const std::string text = "<ce><qrcode>" + conteudo + "<lmodulo>" + std::to_string(tamanho_modulo) +
                           "</lmodulo></qrcode></ce>";
  if (Print(biblioteca_, text) != 1) Raise(msg, desc, codigo_impressora::kQRCode, 0);
  return true;
}

bool TCFeImpressoraDaruma::AcionarGaveta() {
  const std::string msg = "Não foi possível acionar a gaveta.";
  const std::string desc = "A função DARUMA_AcionarGaveta falhou.";
  RequireOpen(msg, desc, codigo_impressora::kEnviar, 0);
  // The drawer has its own library function instead of a tag string, but reports failure under
  // kEnviar.
  if (biblioteca_.Call("iAcionarGaveta_DUAL_DarumaFramework", {}, 0) != 1) Raise(msg, desc, codigo_impressora::kEnviar, 0);
  return true;
}

bool TCFeImpressoraDaruma::AcionarGuilhotina(TGuilhotinaTipo modo) {
  const std::string msg = "Erro ao acionar a guilhotina.";
  const std::string desc = "A função DARUMA_AcionarGuilhotina falhou.";
  RequireOpen(msg, desc, codigo_impressora::kGuilhotina, 0);
  // A partial cut selects P and any other mode T, after the <sl>05</sl> prefix; the text goes out
  // unencoded through Print.
  const std::string text = std::string("<sl>05</sl>") +
                           (modo == TGuilhotinaTipo::guiParcial ? "<confgui>P</confgui>" : "<confgui>T</confgui>") +
                           "<gui></gui>";
  if (Print(biblioteca_, text) != 1) Raise(msg, desc, codigo_impressora::kGuilhotina, 0);
  return true;
}

}  // namespace ordalo
