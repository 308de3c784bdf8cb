/*
 * Calls a printer library by function name. AbrirPorta sets the printer model, starts the port at
 * the configured address once, and then sends a fixed set of setup commands. ImprimirTexto splits
 * the receipt text at the markup tags listed in kTags. Plain runs go through SendText, which
 * encodes them, and each tag's raw bytes go through SendCommand with an explicit length; a flag
 * tracks when left alignment must be restored after a line feed. The barcode, QR code, drawer and
 * cutter methods each call one library function, where 1 means success. Any other return becomes a
 * message, a description and an error code offset, built with Ending and Index4.
 */
#include "printing/cfe_impressora_bema_mp2032.hpp"

namespace ordalo {
namespace {
using namespace std::string_literals;
using A = LibraryArg;

// The endings the library's failure values get in descriptions.
std::string Ending(int r) {
  // Maps the library's failure returns to the suffix appended to error descriptions: 0, -1 and -2
  // each have their own text, and any other value, such as 99, takes the default.
  switch (r) {
    case 0: return " (Erro de comunicação).";
    case -1: return " (Erro de execução).";
    case -2: return " (Parâmetro inválido).";
    default: return " (Erro desconhecido).";
  }
}

// Turns a failure return into an offset added to a base error code: 0 gives 0, -1 gives 1, -2
// gives 2 and anything else gives 3. For example, r = -2 from the barcode setup yields
// kBarrasConfiguracaoBematech + 2.
int Index4(int r) { return r == 0 ? 0 : r == -1 ? 1 : r == -2 ? 2 : 3; }

// One markup tag matched literally in ImprimirTexto, with the raw bytes it is replaced with (empty
// means nothing is sent) and how it changes the alignment flag.
struct Tag {
  std::string_view text;
  std::string command;
  int align;  // -1 clears the alignment reset, +1 sets it, 0 leaves it
};

// The s suffix keeps embedded zero bytes inside each command, which a plain literal would cut
// short at the first zero. kGuilhotinaFim has an empty command, so it is consumed without sending
// anything.
const Tag kTags[] = {
    {markup::kNegrito, "\x1b\x45"s, 0},           {markup::kNegritoFim, "\x1b\x46"s, 0},
    {markup::kCompactado, "\x1b\x61\x00\x1b\x0f"s, 0}, {markup::kCompactadoFim, "\x1b\x48"s, 0},
    {markup::kExpandido, "\x1b\x57\x01"s, 0},     {markup::kExpandidoFim, "\x1b\x57\x00"s, 0},
    {markup::kDireita, "\x1b\x61\x02"s, -1},      {markup::kDireitaFim, "\x1b\x61\x00"s, 1},
    {markup::kCentralizado, "\x1b\x61\x01"s, -1}, {markup::kCentralizadoFim, "\x1b\x61\x00"s, 1},
    {markup::kGuilhotina, "\x1b\x69"s, 0},        {markup::kGuilhotinaFim, "", 0},
    {markup::kGaveta, "\x1b\x76\x7d"s, 0},        {markup::kGavetaFim, "\x1b\x80\x7d"s, 0},
};

}  // namespace

TCFeImpressoraBemaMP2032::TCFeImpressoraBemaMP2032(PrinterLibrarySettings biblioteca)
    : biblioteca_(std::move(biblioteca)) {
  Configuracoes().ColunasCompactado = 64;
  Configuracoes().ColunasNormal = 48;
}

TCFeImpressoraBemaMP2032::~TCFeImpressoraBemaMP2032() { CloseQuietly(); }

// Text runs pass through the library's Encode before sending, unlike SendCommand. 1 is the only
// success value; 0 is described as a communication error and any other value as unknown, all under
// kEnviarBematech.
void TCFeImpressoraBemaMP2032::SendText(const std::string& text) {
  int r = biblioteca_.Call("BematechTX", {A::Text(biblioteca_.Encode(text))}, 0);
  if (r == 1) return;
  Raise("Não foi possível enviar o texto para a impressora.",
        r == 0 ? "Erro na função BemaMP2032_BematechTX: 0 (Erro na comunicação)."
               : "Erro desconhecido na função BemaMP2032_BematechTX: " + std::to_string(r) + ".",
        codigo_impressora::kEnviarBematech, r);
}

// Command bytes go out unencoded with their length passed explicitly, since several commands
// contain zero bytes. Failures are described like SendText's but name ComandoTX.
void TCFeImpressoraBemaMP2032::SendCommand(const std::string& bytes) {
  int r = biblioteca_.Call("ComandoTX", {A::Text(bytes), A::Int(static_cast<std::int32_t>(bytes.size()))}, 0);
  if (r == 1) return;
  Raise("Não foi possível enviar o texto para a impressora.",
        r == 0 ? "Erro na função BemaMP2032_ComandoTX: 0 (Erro na comunicação)."
               : "Erro desconhecido na função BemaMP2032_ComandoTX: " + std::to_string(r) + ".",
        codigo_impressora::kEnviarBematech, r);
}

bool TCFeImpressoraBemaMP2032::AbrirPorta() {
  // The library is told the model on every call, even when the port is already open: 8 for
  // bmiMP2500TH and 7 for any other model.
  const int model = bema_.ModeloImpressora == TBemaModeloImpressora::bmiMP2500TH ? 8 : 7;
  int r = biblioteca_.Call("ConfiguraModeloImpressora", {A::Int(model)}, 0);
  // -2 is checked before the general r != 1 test so an invalid model gets its own message and the
  // kModeloInvalido code.
  if (r == -2)
    Raise("Erro na configuração do modelo da impressora.",
          "Modelo de impressora inválido(BemaMP2032_ConfiguraModeloImpressora(" + std::to_string(model) +
              ") = -2 (Parâmetro inválido)).",
          codigo_impressora::kModeloInvalido, r);
  if (r != 1)
    Raise("Erro desconhecido na configuração do modelo da impressora.",
          "Ocorreu um erro desconhecido durante a configuração do modelo de impressora "
          "(BemaMP2032_ConfiguraModeloImpressora(" + std::to_string(model) + ") = " + std::to_string(r) + ".",
          codigo_impressora::kModeloFalha, r);
  // The port is started only once. FPortaAberta is set from the result before any error is raised,
  // so a failed start leaves it false and the next call tries again.
  if (!FPortaAberta) {
    const std::string& e = Configuracoes().Endereco;
    r = biblioteca_.Call("IniciaPorta", {A::Text(biblioteca_.Encode(e))}, 0);
    FPortaAberta = r == 1;
    if (r == 0)
      Raise("Não foi possível iniciar a comunicação com a impressora.",
            "Problemas ao iniciar a comunicação com a impressora (BemaMP2032_IniciaPorta(" + Quoted(e) +
                "): 0 (Problemas ao abrir a porta de comunicação)).",
            codigo_impressora::kAbrirPortaZero, r);
    if (r != 1)
      Raise("Erro desconhecido ao iniciar a comunicação com a impressora.",
            "A biblioteca retornou um erro desconhecido ao tentar iniciar a comunicação com a impressora "
            "(BemaMP2032_IniciaPorta(" + Quoted(e) + "): " + std::to_string(r) + ").",
            codigo_impressora::kAbrirPortaOutro, r);
  }
  // The three setup commands and the print quality call run on every AbrirPorta, whether or not
  // the port was already open. The quality call's return value is not checked.
  SendCommand("\x1b\x40"s);
  SendCommand("\x1d\xf9\x20\x00\x1b\x74\x08"s);
  SendCommand("\x1d\xf9\x37\x02"s);
  biblioteca_.Call("SelecionaQualidadeImpressao", {A::Int(4)}, 0);
  return true;
}

bool TCFeImpressoraBemaMP2032::FecharPorta() {
  // The flag is cleared only after the close succeeded. A 0 or other failing return is reported
  // with the configured address, quoted, in the description.
  int r = biblioteca_.Call("FechaPorta", {}, 0);
  const std::string& e = Configuracoes().Endereco;
  if (r == 0)
    Raise("Não foi possível fechar a porta de impressão",
          "Não foi possível desconectar-se da impressora do endereço " + Quoted(e) + " (BemaMP2032_FechaPorta: 0).",
          codigo_impressora::kFecharPortaZero, r);
  if (r != 1)
    Raise("Erro desconhecido ao fechar a porta de impressão",
          "Não foi possível desconectar-se da impressora do endereço " + Quoted(e) + " (BemaMP2032_FechaPorta: " +
              std::to_string(r) + ").",
          codigo_impressora::kFecharPortaOutro, r);
  FPortaAberta = false;
  return true;
}

bool TCFeImpressoraBemaMP2032::ImprimirTexto(const std::string& texto) {
  // Nothing is sent unless the port is open. The loop then batches ordinary characters in pending
  // and flushes them before every recognised tag and every alignment-resetting line feed, so tag
  // bytes and text keep their order.
  RequireOpen("Não foi possível enviar o texto para a impressora.",
              "Erro na função BemaMP2032_BematechTX: 0 (Erro na comunicação).", codigo_impressora::kEnviarBematech, 0);
  std::string pending;
  // Starting true means the first line feed of every call also sends the left-alignment command.
  bool reset_alignment = true;
  bool sent = false;
  for (std::size_t i = 0; i < texto.size();) {
    if (texto[i] == '<') {
      // A '<' with no later '>', or whose span matches no entry in kTags, falls through and is
      // printed as ordinary text.
      std::size_t close = texto.find('>', i);
      if (close != std::string::npos) {
        std::string_view piece(texto.data() + i, close - i + 1);
        const Tag* tag = nullptr;
        for (const Tag& t : kTags)
          if (t.text == piece) tag = &t;
        if (tag) {
          if (!pending.empty()) SendText(pending), sent = true;
          pending.clear();
          if (!tag->command.empty()) SendCommand(tag->command), sent = true;
          // An opening alignment tag (align -1) suppresses the reset so the aligned lines keep
          // their alignment, and its closing tag (+1) arms it again. Example: the centring tag,
          // "AB", its closing tag, then "\nC" sends the centring bytes, "AB", the closing bytes,
          // "\n", the left-alignment bytes and finally "C".
          if (tag->align != 0) reset_alignment = tag->align > 0;
          i = close + 1;
          continue;
        }
      }
    } else if (texto[i] == '\n' && reset_alignment) {
      // Alignment takes effect at a line's start: after a closing alignment
      // tag, left alignment is sent again right after the next line feed.
      if (!pending.empty()) SendText(pending);
      pending.clear();
      SendText("\n");
      SendCommand("\x1b\x61\x00"s);
      sent = true;
      reset_alignment = false;
      ++i;
      continue;
    }
    pending += texto[i++];
  }
  if (!pending.empty()) SendText(pending), sent = true;
  // sent stays false only when nothing went out, for example for an empty texto or a text made
  // only of kGuilhotinaFim tags.
  return sent;
}

bool TCFeImpressoraBemaMP2032::ImprimirBarras128(const std::string& conteudo, int altura, TLarguraBarras largura,
                                                 int margem, TBarrasPosicaoTexto posicao_texto,
                                                 TBarrasTipoTexto fonte) {
  const int h = NormalHeight(altura);
  // lbMedias maps to 1, lbGrossas to 2 and any other width to 0.
  const int w = largura == TLarguraBarras::lbMedias ? 1 : largura == TLarguraBarras::lbGrossas ? 2 : 0;
  const int pos = static_cast<int>(posicao_texto);
  const int f = fonte == TBarrasTipoTexto::bttCondensado ? 1 : 0;
  // A margin outside 0 to 575 falls back to 10.
  if (margem < 0 || margem > 575) margem = 10;
  // args repeats the values in call order, so the description names exactly what the library was
  // given.
  const std::string args = std::to_string(h) + ", " + std::to_string(w) + ", " + std::to_string(pos) + ", " +
                           std::to_string(f) + ", " + std::to_string(margem);
  const std::string setup_msg = "Não foi possível configurar a impressão do código de barras.";
  auto setup_desc = [&](int r) {
    return "Falha na execução da função BemaMP2032_ConfiguraCodigoBarras(" + args + "): " + std::to_string(r) + Ending(r);
  };
  RequireOpen(setup_msg, setup_desc(0), codigo_impressora::kBarrasConfiguracaoBematech, 0);
  int r = biblioteca_.Call("ConfiguraCodigoBarras", {A::Int(h), A::Int(w), A::Int(pos), A::Int(f), A::Int(margem)}, 0);
  // A failing setup return becomes kBarrasConfiguracaoBematech plus the Index4 offset; only a
  // return of 1 goes on to printing.
  if (r != 1) Raise(setup_msg, setup_desc(r), codigo_impressora::kBarrasConfiguracaoBematech + Index4(r), r);
  // These are the same bytes kTags gives kCentralizado, sent before the barcode. Nothing in this
  // method restores the alignment afterwards.
  SendCommand("\x1b\x61\x01"s);
  r = biblioteca_.Call("ImprimeCodigoBarrasCODE128", {A::Text(conteudo)}, 0);
  // The 0x0a byte is sent before the print result is checked, so it goes out even when printing
  // the barcode failed.
  SendCommand("\x0a"s);
  if (r != 1)
    Raise("Não foi possível imprimir o código de barras.",
          "Falha na execução da função BemaMP2032_ImprimeCodigoBarrasCode128(" + Quoted(conteudo) + "): " +
              std::to_string(r) + Ending(r),
          codigo_impressora::kBarrasBematech + Index4(r), r);
  return true;
}

bool TCFeImpressoraBemaMP2032::ImprimirQRCode(const std::string& conteudo, TQRCodeRestauracao restauracao,
                                              std::int8_t tamanho_modulo, TQRCodeTipo tipo, std::int8_t versao,
                                              TQRCodeModo modo) {
  // The module size is clamped to at least 1 and then raised by 2 unless it is already 126 or
  // more. So 4 becomes 6, 0 becomes 3, and 126 and 127 stay as they are.
  int size = tamanho_modulo < 1 ? 1 : tamanho_modulo;
  if (size < 126) size += 2;
  // Versions outside 1 to 40 become 1.
  const int ver = versao < 1 || versao > 40 ? 1 : versao;
  // nums holds the arguments in the order the library call takes them, and the description lists
  // them in that same order before the quoted content. qrtReduzido is sent as 1 and any other type
  // as 0.
  const int nums[] = {static_cast<int>(restauracao), size, tipo == TQRCodeTipo::qrtReduzido ? 1 : 0, ver,
                      static_cast<int>(modo)};
  auto desc = [&](int r) {
    std::string d = "Falha na execução da função BemaMP2032_ImprimeCodigoQRCode(";
    for (int v : nums) d += std::to_string(v) + ", ";
    return d + Quoted(conteudo) + "): " + std::to_string(r) + Ending(r);
  };
  auto msg = [](int r) {
    return r == 0 || r == -1 ? "Não foi possível imprimir o QRCode." : "Não foi possível imprimir o código de barras.";
  };
  RequireOpen(msg(0), desc(0), codigo_impressora::kQRCodeDispositivo, 0);
  std::vector<LibraryArg> a;
  for (int v : nums) a.push_back(A::Int(v));
  a.push_back(A::Text(conteudo));
  int r = biblioteca_.Call("ImprimeCodigoQRCODE", a, 0);
  // Failures take kQRCodeDispositivo plus the Index4 offset; for example, -1 gives
  // kQRCodeDispositivo + 1.
  if (r != 1) Raise(msg(r), desc(r), codigo_impressora::kQRCodeDispositivo + Index4(r), r);
  return true;
}

bool TCFeImpressoraBemaMP2032::AcionarGaveta() {
  auto desc = [](int r) {
    return "Erro na execução da função BemaMP2032_ComandoTX(#27#118#140, 3): " + std::to_string(r) +
           (r == 0 ? " (Erro na comunicação)." : " (Erro desconhecido).");
  };
  RequireOpen("Não foi possível abrir a gaveta.", desc(0), codigo_impressora::kGavetaBematech, 0);
  // The three command bytes go out with an explicit length of 3. A 0 return maps to
  // kGavetaBematech and any other failure to kGavetaBematech + 1.
  int r = biblioteca_.Call("ComandoTX", {A::Text("\x1b\x76\x8c"s), A::Int(3)}, 0);
  if (r != 1)
    Raise("Não foi possível abrir a gaveta.", desc(r), r == 0 ? codigo_impressora::kGavetaBematech
                                                              : codigo_impressora::kGavetaBematech + 1, r);
  return true;
}

bool TCFeImpressoraBemaMP2032::AcionarGuilhotina(TGuilhotinaTipo modo) {
  // guiParcial is sent as 0 and any other mode as 1.
  const int value = modo == TGuilhotinaTipo::guiParcial ? 0 : 1;
  // Only 0 and -2 get their own endings; any other return uses Ending(99), which falls to the
  // default text.
  auto desc = [&](int r) {
    return "Falha na execução da função BemaMP2032_AcionaGuilhotina(" + std::to_string(value) + "): " +
           std::to_string(r) + (r == 0 ? Ending(0) : r == -2 ? Ending(-2) : Ending(99));
  };
  RequireOpen("Erro ao acionar a guilhotina.", desc(0), codigo_impressora::kGuilhotinaBematech, 0);
  int r = biblioteca_.Call("AcionaGuilhotina", {A::Int(value)}, 0);
  // Error code offsets are 0 for a 0 return, 1 for -2 and 2 otherwise, a three-way split unlike
  // the four-way Index4 used elsewhere.
  if (r != 1)
    Raise("Erro ao acionar a guilhotina.", desc(r),
          codigo_impressora::kGuilhotinaBematech + (r == 0 ? 0 : r == -2 ? 1 : 2), r);
  return true;
}

}  // namespace ordalo
