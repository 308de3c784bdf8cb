/*
 * Drives the printer through a maker's library: each operation makes named calls on biblioteca_,
 * takes a result of 1 as success and otherwise raises ECFeImpressora with return value 0. The port
 * state lives in FPortaAberta. AbrirPorta passes the encoded `Endereco` to the library, and every
 * printing call first checks the flag with RequireOpen. Text and the drawer go through the
 * tag-printing call after TranslateTags, and barcodes use a configuration call followed by that
 * same call. The cutter and the QR code each have a function of their own.
 */
#include "printing/cfe_impressora_epson.hpp"

namespace ordalo {
namespace {
using namespace std::string_literals;
using A = LibraryArg;
}  // namespace

TCFeImpressoraEpson::TCFeImpressoraEpson(PrinterLibrarySettings biblioteca) : biblioteca_(std::move(biblioteca)) {
  Configuracoes().ColunasCompactado = 56;
  Configuracoes().ColunasNormal = 42;
}

TCFeImpressoraEpson::~TCFeImpressoraEpson() { CloseQuietly(); }

bool TCFeImpressoraEpson::AbrirPorta() {
  // Calls the library only when the port is not yet open, so a second AbrirPorta makes no call.
  // Any result other than 1 leaves the flag false and raises with the library's last error.
  if (!FPortaAberta)
    FPortaAberta = biblioteca_.Call("IniciaPorta", {A::Text(biblioteca_.Encode(Configuracoes().Endereco))}, 0) == 1;
  if (!FPortaAberta) RaiseAbrir(0, biblioteca_.last_error());
  return true;
}

bool TCFeImpressoraEpson::FecharPorta() {
  // The flag is cleared only when the library reports success; a failed close raises and leaves it
  // set.
  if (biblioteca_.Call("FechaPorta", {}, 0) != 1) RaiseFechar(0, biblioteca_.last_error());
  FPortaAberta = false;
  return true;
}

bool TCFeImpressoraEpson::ImprimirTexto(const std::string& texto) {
  const std::string msg = "Não foi possível imprimir o texto formatado.";
  const std::string desc = "Não foi possível enviar para a impressora o texto da função EPSON_ImprimirTextoTag";
  RequireOpen(msg, desc, codigo_impressora::kEnviar, 0);
  // The character table first (its result does not matter); the length argument is the library's 0.
  biblioteca_.Call("ComandoTX", {A::Text("\x1b\x74\x32"s), A::Int(0)}, 0);
  // Tags become the library's own, then the text is encoded with the library's settings; it is the
  // call's only argument.
  if (biblioteca_.Call("ImprimeTextoTag", {A::Text(biblioteca_.Encode(TranslateTags(texto)))}, 0) != 1)
    Raise(msg, desc, codigo_impressora::kEnviar, 0);
  return true;
}

bool TCFeImpressoraEpson::ImprimirBarras128(const std::string& conteudo, int altura, TLarguraBarras largura,
                                            int margem, TBarrasPosicaoTexto posicao_texto, TBarrasTipoTexto fonte) {
  const std::string whole = "<ce><code128>" + conteudo + "</code128></ce>";
  const std::string msg = "Não foi possível imprimir o código de barras.";
  // The error names the whole content even though it is sent in two parts.
  const std::string desc = "A função EPSON_ImprimirTextoTag(" + Quoted(whole) + ") falhou.";
  RequireOpen("Não foi possível configurar a impressão do código de barras.", "A função EPSON_ConfigurarCodigoBarras falhou.",
              codigo_impressora::kBarrasConfiguracao, 0);
  // Margins outside 0..575 become 10; the height goes through NormalHeight, and the other enums
  // are passed as their numeric values.
  if (margem < 0 || margem > 575) margem = 10;
  if (biblioteca_.Call("ConfiguraCodigoBarras",
                       {A::Int(NormalHeight(altura)), A::Int(static_cast<int>(largura)),
                        A::Int(static_cast<int>(posicao_texto)), A::Int(static_cast<int>(fonte)), A::Int(margem)},
                       0) != 1)
    Raise("Não foi possível configurar a impressão do código de barras.", "A função EPSON_ConfigurarCodigoBarras falhou.",
          codigo_impressora::kBarrasConfiguracao, 0);
  // A CF-e key of 44 digits prints as two barcodes of 22; the second call is made also for shorter contents.
  for (std::size_t from : {std::size_t{0}, std::size_t{22}}) {
    // Two parts of up to 22 characters each. A 44-digit key prints as characters 0-21 and 22-43,
    // and a 30-character content as 22 and 8. A content of 22 or fewer sends an empty second
    // element.
    const std::string part = from < conteudo.size() ? conteudo.substr(from, 22) : "";
    if (biblioteca_.Call("ImprimeTextoTag", {A::Text("<ce><code128>" + part + "</code128></ce>")}, 0) != 1)
      Raise(msg, desc, codigo_impressora::kEnviar, 0);
  }
  return true;
}

bool TCFeImpressoraEpson::ImprimirQRCode(const std::string& conteudo, TQRCodeRestauracao restauracao,
                                         std::int8_t tamanho_modulo, TQRCodeTipo tipo, std::int8_t versao,
                                         TQRCodeModo modo) {
  // A negative module size becomes 4 and a version outside 1..40 becomes 1; for example, (-1, 0)
  // is sent as size 4, version 1.
  int size = tamanho_modulo < 0 ? 4 : tamanho_modulo;
  int ver = versao < 1 || versao > 40 ? 1 : versao;
  const int nums[] = {static_cast<int>(restauracao), size, static_cast<int>(tipo), ver, static_cast<int>(modo)};
  std::string desc = "A função EPSON_ImprimirQRCODE(";
  // The description lists the same five numbers the library receives, in argument order, then the
  // quoted content.
  for (int v : nums) desc += std::to_string(v) + ", ";
  desc += Quoted(conteudo) + ") falhou.";
  const std::string msg = "Não foi possível imprimir o QRCode.";
  RequireOpen(msg, desc, codigo_impressora::kQRCode, 0);
  std::vector<LibraryArg> args;
  for (int v : nums) args.push_back(A::Int(v));
  args.push_back(A::Text(conteudo));
  if (biblioteca_.Call("ImprimeCodigoQRCODE", args, 0) != 1) Raise(msg, desc, codigo_impressora::kQRCode, 0);
  return true;
}

bool TCFeImpressoraEpson::AcionarGaveta() {
  const std::string msg = "Não foi possível enviar o texto para a impressora.";
  const std::string desc = "A função EPSON_ImprimirTextoTag('<g></g>') falhou.";
  RequireOpen(msg, desc, codigo_impressora::kEnviar, 0);
  if (biblioteca_.Call("ImprimeTextoTag", {A::Text("<g></g>")}, 0) != 1) Raise(msg, desc, codigo_impressora::kEnviar, 0);
  return true;
}

bool TCFeImpressoraEpson::AcionarGuilhotina(TGuilhotinaTipo modo) {
  // A partial cut is sent as 0, any other mode as 1.
  const int value = modo == TGuilhotinaTipo::guiParcial ? 0 : 1;
  const std::string msg = "Erro ao acionar a guilhotina.";
  const std::string desc = "A função EPSON_AcionarGuilhotina(" + std::to_string(value) + ") falhou.";
  RequireOpen(msg, desc, codigo_impressora::kGuilhotina, 0);
  if (biblioteca_.Call("AcionaGuilhotina", {A::Int(value)}, 0) != 1) Raise(msg, desc, codigo_impressora::kGuilhotina, 0);
  return true;
}

}  // namespace ordalo
