/*
 * Drives the printer through a maker's library, sending almost everything as tagged text through
 * one function, kFunc, each call with a trailing integer 0. A result of 1 means success. Opening
 * asks the library to find the port itself, so `Endereco` is not passed. Later operations check
 * FPortaAberta through RequireOpen and raise ECFeImpressora with return value 0 on failure.
 * Barcodes are built from several tagged-text calls made in a fixed order, and a failure stops at
 * that step with that step's message.
 */
#include "printing/cfe_impressora_sweda.hpp"

namespace ordalo {
namespace {
using A = LibraryArg;
const std::string kFunc = "SI300_iImprimirTexto";
}  // namespace

TCFeImpressoraSweda::TCFeImpressoraSweda(PrinterLibrarySettings biblioteca) : biblioteca_(std::move(biblioteca)) {
  Configuracoes().ColunasCompactado = 56;
  Configuracoes().ColunasNormal = 42;
}

TCFeImpressoraSweda::~TCFeImpressoraSweda() { CloseQuietly(); }

bool TCFeImpressoraSweda::AbrirPorta() {
  // Called only while the port is closed, and the call takes no address.
  if (!FPortaAberta) FPortaAberta = biblioteca_.Call("SI300_eBuscarPortaVelocidade", {}, 0) == 1;
  if (!FPortaAberta) RaiseAbrir(0, biblioteca_.last_error());
  return true;
}

bool TCFeImpressoraSweda::FecharPorta() {
  // A failed close raises before the flag is cleared.
  if (biblioteca_.Call("SI300_fecharPorta", {}, 0) != 1) RaiseFechar(0, biblioteca_.last_error());
  FPortaAberta = false;
  return true;
}

bool TCFeImpressoraSweda::ImprimirTexto(const std::string& texto) {
  const std::string msg = "Não foi possível imprimir o texto formatado.";
  const std::string desc = "Não foi possível enviar para a impressora o texto da função SWEDA_iImprimirTexto";
  RequireOpen(msg, desc, codigo_impressora::kEnviar, 0);
  // Tags are translated and the text is encoded before the single call.
  if (biblioteca_.Call(kFunc, {A::Text(biblioteca_.Encode(TranslateTags(texto))), A::Int(0)}, 0) != 1)
    Raise(msg, desc, codigo_impressora::kEnviar, 0);
  return true;
}

bool TCFeImpressoraSweda::ImprimirBarras128(const std::string& conteudo, int altura, TLarguraBarras, int margem,
                                            TBarrasPosicaoTexto, TBarrasTipoTexto fonte) {
  const std::string setup = "A função SWEDA_iImprimirTexto falhou.";
  // Condensed digits wrap the code in "<c>" tags, any other font in "<n>" tags.
  const std::string element = fonte == TBarrasTipoTexto::bttCondensado
                                  ? "<c><code128>" + conteudo + "</code128></c>"
                                  : "<n><code128>" + conteudo + "</code128></n>";
  RequireOpen("Não foi possível configurar a altura do código de barras.", setup, codigo_impressora::kBarrasConfiguracao, 0);
  // Margins outside 0..255 become 10 and are sent twice, so 300 gives "<mg>10;10</mg>". The width
  // is always 1, whatever `largura` says.
  if (margem < 0 || margem > 255) margem = 10;
  const std::string m = std::to_string(margem);
  // Height, width and margin are set in this order, each raising its own message under the
  // barcode-configuration code; the text-position argument is not used.
  const std::pair<std::string, std::string> steps[] = {
      {"<altbarras>" + std::to_string(NormalHeight(altura)) + "</altbarras>",
       "Não foi possível configurar a altura do código de barras."},
      {"<largbarras>1</largbarras>", "Não foi possível configurar a largura do código de barras."},
      {"<mg>" + m + ";" + m + "</mg>", "Não foi possível configurar a margem do código de barras."},
  };
  for (const auto& [text, msg] : steps)
    if (biblioteca_.Call(kFunc, {A::Text(text), A::Int(0)}, 0) != 1)
      Raise(msg, setup, codigo_impressora::kBarrasConfiguracao, 0);
  if (biblioteca_.Call(kFunc, {A::Text("<ce>" + element + "</ce>"), A::Int(0)}, 0) != 1)
    Raise("Não foi possível imprimir o código de barras.", "A função SWEDA_iImprimirTexto(" + Quoted(element) + ") falhou.",
          codigo_impressora::kEnviar, 0);
  return true;
}

bool TCFeImpressoraSweda::ImprimirQRCode(const std::string& conteudo, TQRCodeRestauracao, std::int8_t, TQRCodeTipo,
                                         std::int8_t, TQRCodeModo) {
  const std::string msg = "Não foi possível configurar a impressão do código de barras.";
  const std::string desc = "A função SWEDA_iImprimirTexto falhou.";
  RequireOpen(msg, desc, codigo_impressora::kBarrasConfiguracao, 0);
  // Only the content is used, since restoration, size, type, version and mode are ignored. A
  // failure raises under the barcode-configuration code.
  if (biblioteca_.Call(kFunc, {A::Text("<ce><qrcode>" + conteudo + "</qrcode></ce>"), A::Int(0)}, 0) != 1)
    Raise(msg, desc, codigo_impressora::kBarrasConfiguracao, 0);
  return true;
}

bool TCFeImpressoraSweda::AcionarGaveta() {
  const std::string msg = "Não foi possível enviar o texto para a impressora.";
  const std::string desc = "A função SWEDA_iImprimirTexto('<g></g>') falhou.";
  RequireOpen(msg, desc, codigo_impressora::kEnviar, 0);
  if (biblioteca_.Call(kFunc, {A::Text("<g></g>"), A::Int(0)}, 0) != 1) Raise(msg, desc, codigo_impressora::kEnviar, 0);
  return true;
}

bool TCFeImpressoraSweda::AcionarGuilhotina(TGuilhotinaTipo modo) {
  // A partial cut sends an empty gui element, and any other mode one holding "T".
  const std::string cmd = modo == TGuilhotinaTipo::guiParcial ? "<gui></gui>" : "<gui>T</gui>";
  const std::string msg = "Erro ao acionar a guilhotina.";
  // The description names the command sent, the one value at hand.
  const std::string desc = "A função SWEDA_iImprimirTexto(" + Quoted(cmd) + ") falhou.";
  RequireOpen(msg, desc, codigo_impressora::kGuilhotina, 0);
  if (biblioteca_.Call(kFunc, {A::Text(cmd), A::Int(0)}, 0) != 1) Raise(msg, desc, codigo_impressora::kGuilhotina, 0);
  return true;
}

}  // namespace ordalo
