/*
 * Prints either through a communication library, when the settings give a library path, or by
 * writing bytes straight to a sink made from the address. AbrirPorta, FecharPorta and Write each
 * branch on UsesLibrary the same way. Text is laid out here rather than by the printer: Linhas
 * converts it to the code page and splits it into lines. It then replaces each markup tag with its
 * bytes and pads centred and right-aligned segments with spaces to the compressed column width,
 * and ImprimirTexto writes the lines one at a time. Barcodes, QR codes, the drawer and the cutter
 * are raw command strings passed to Write, whose failure reason is appended to the raised
 * description.
 */
#include "printing/cfe_impressora_diebold.hpp"

#include <stdexcept>

#include "common/code_page.hpp"
#include "printing/printer_sink.hpp"

namespace ordalo {
namespace {

using namespace std::string_literals;

// An empty library path selects the direct sink path everywhere in this file.
bool UsesLibrary(const PrinterLibrarySettings& s) { return !s.Caminho.empty(); }

struct Tag {
  std::string_view text;
  std::string bytes;
};

// The alignment tags carry no bytes because Linhas aligns by padding with spaces; tags with empty
// bytes add nothing to the output.
const Tag kTags[] = {
    {markup::kNegrito, "\x1b\x45"s},      {markup::kNegritoFim, "\x1b\x46"s},
    {markup::kCompactado, "\x0f"s},       {markup::kCompactadoFim, "\x0f"s},
    {markup::kExpandido, "\x1b\x57\x31"s}, {markup::kExpandidoFim, "\x1b\x57\x30"s},
    {markup::kDireita, ""},               {markup::kDireitaFim, ""},
    {markup::kCentralizado, ""},          {markup::kCentralizadoFim, ""},
    {markup::kGuilhotina, "\x1b\x77"s},   {markup::kGuilhotinaFim, ""},
    {markup::kGaveta, "\x1b\x26\x30\x0c\x30"s}, {markup::kGavetaFim, ""},
};

// pos must index into line. The table is scanned in order and the first entry whose text matches
// at pos wins.
const Tag* TagAt(const std::string& line, std::size_t pos) {
  if (line[pos] != '<') return nullptr;
  for (const Tag& t : kTags)
    if (line.compare(pos, t.text.size(), t.text) == 0) return &t;
  return nullptr;
}

// One run of a line: either a tag's markup or a text segment, with centred recording whether a
// centre span was open when the segment began.
struct Piece {
  bool is_tag;
  std::string text;  // the tag's markup or the segment's text
  bool centred = false;
};

// A segment must end with this text to be centred together with the text segment that follows it.
constexpr std::string_view kSatNo = "SAT No. ";

}  // namespace

TCFeImpressoraDiebold::TCFeImpressoraDiebold(PrinterLibrarySettings biblioteca) : biblioteca_(std::move(biblioteca)) {
  Configuracoes().ColunasCompactado = 64;
  Configuracoes().ColunasNormal = 42;
}

TCFeImpressoraDiebold::~TCFeImpressoraDiebold() { CloseQuietly(); }

bool TCFeImpressoraDiebold::AbrirPorta() {
  if (FPortaAberta) return true;
  const std::string& e = Configuracoes().Endereco;
  if (UsesLibrary(biblioteca_.settings())) {
    std::vector<LibraryArg> args{LibraryArg::Text(biblioteca_.Encode(e))};
    // Addresses starting with COM (case-sensitive) get five serial settings: 115200, the code of
    // the character N, 8, 1 and 1. Any other address gets five zeros.
    if (e.rfind("COM", 0) == 0) {
      for (int v : {115200, static_cast<int>('N'), 8, 1, 1}) args.push_back(LibraryArg::Int(v));
    } else {
      for (int i = 0; i < 5; ++i) args.push_back(LibraryArg::Int(0));
    }
    // This library signals success with 0, not 1.
    FPortaAberta = biblioteca_.Call("MEGENCOM32_AbrirDispositivo", args, -1) == 0;
    if (!FPortaAberta) RaiseAbrir(1, biblioteca_.last_error());
    return true;
  }
  try {
    // The sink is stored only after Open succeeds, so a failed open leaves sink_ empty and
    // FPortaAberta false. Any exception becomes RaiseAbrir with its text.
    auto sink = MakeByteSink(e, biblioteca_.settings().TempoLimite);
    sink->Open();
    sink_ = std::move(sink);
    FPortaAberta = true;
  } catch (const std::exception& ex) {
    RaiseAbrir(1, ex.what());
  }
  return true;
}

bool TCFeImpressoraDiebold::FecharPorta() {
  const std::string& e = Configuracoes().Endereco;
  if (UsesLibrary(biblioteca_.settings())) {
    // The library is asked to close the configured address, and a nonzero return is reported
    // before the flag is cleared.
    if (biblioteca_.Call("MEGENCOM32_FecharDispositivo", {LibraryArg::Text(biblioteca_.Encode(e))}, -1) != 0)
      RaiseFechar(1, biblioteca_.last_error());
    FPortaAberta = false;
    return true;
  }
  if (sink_) {
    try {
      // sink_ is moved out before Close, so it is empty even when Close throws; the sink itself is
      // destroyed when the try block ends.
      auto sink = std::move(sink_);
      sink->Close();
    } catch (const std::exception& ex) {
      FPortaAberta = false;  // the connection is gone either way
      RaiseFechar(1, ex.what());
    }
  }
  FPortaAberta = false;
  return true;
}

bool TCFeImpressoraDiebold::Write(const std::string& bytes, std::string& why) {
  if (UsesLibrary(biblioteca_.settings())) {
    std::string written(4, '\0');  // the library's count of bytes written (out), not read back
    int r = biblioteca_.Call("MEGENCOM32_EscrevernoDispositivo",
                             {LibraryArg::Text(biblioteca_.Encode(Configuracoes().Endereco)), LibraryArg::Text(bytes),
                              LibraryArg::Int(static_cast<std::int32_t>(bytes.size())), LibraryArg::Text(written)},
                             -1);
    // why is empty on success. On failure it takes the library's last error, or "retorno" and the
    // code when that is empty.
    why = r == 0 ? "" : biblioteca_.last_error().empty() ? "retorno " + std::to_string(r) : biblioteca_.last_error();
    return r == 0;
  }
  try {
    // Writing with no sink is turned into a false return with a reason rather than an exception
    // leaving the function.
    if (!sink_) throw std::runtime_error("porta não aberta");
    sink_->Write(bytes);
    return true;
  } catch (const std::exception& ex) {
    why = ex.what();
    return false;
  }
}

std::vector<std::string> TCFeImpressoraDiebold::Linhas(const std::string& texto, int largura,
                                                       const std::string& code_page) {
  // "¨" stands for a space during the layout, so one in the text prints as a space.
  std::string t = ConvertFromUtf8(ReplaceAll(texto, "\u00a8", " "), code_page);
  // An empty line between two line feeds becomes a single space, in both the LF and the CR LF
  // forms.
  t = ReplaceAll(std::move(t), "\n\n", "\n \n");
  t = ReplaceAll(std::move(t), "\r\n\r\n", "\r\n \r\n");
  // The receipt texts end their lines with CR LF: the CR belongs to the line's
  // end, not to its text, or it would be centred or padded as a character.
  std::vector<std::string> lines;
  std::vector<bool> crlf;
  std::size_t start = 0;
  while (start < t.size()) {
    std::size_t lf = t.find('\n', start);
    if (lf == std::string::npos) lf = t.size();
    // The lf > start test keeps the previous line's line feed from counting as this line's CR. For
    // "AB\r\nC" the lines are "AB" ending in CR LF and "C" ending in LF. A trailing line feed adds
    // no empty line.
    const bool cr = lf < t.size() && lf > start && t[lf - 1] == '\r';
    lines.push_back(t.substr(start, lf - start - (cr ? 1 : 0)));
    crlf.push_back(cr);
    start = lf + 1;
  }
  // A width of zero or less disables all padding, since no segment is shorter than 0.
  const std::size_t w = largura > 0 ? static_cast<std::size_t>(largura) : 0;
  auto centre = [w](const std::string& s, std::string* before, std::string* after) {
    const std::size_t n = s.size();
    if (n >= w) return;
    // Any odd space goes after the text: at width 42, an 11-character segment gets 15 spaces
    // before and 16 after.
    const std::size_t b = (w - n) / 2;
    if (before) *before = std::string(b, ' ');
    if (after) *after = std::string(w - n - b, ' ');
  };
  bool centred = false;  // a centre span may run over several lines
  std::vector<std::string> out;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < line.size();) {
      if (const Tag* tag = TagAt(line, i)) {
        pieces.push_back({true, std::string(tag->text)});
        if (tag->text == markup::kCentralizado) centred = true;
        if (tag->text == markup::kCentralizadoFim) centred = false;
        i += tag->text.size();
        continue;
      }
      // A text segment takes the centred state at its first character, so text after a closing
      // centre tag on the same line is not centred.
      if (pieces.empty() || pieces.back().is_tag) pieces.push_back({false, "", centred});
      pieces.back().text += line[i++];
    }
    // Right alignment is decided per line by the closing right tag appearing anywhere in it. Every
    // text segment of that line is then padded on the left to the full width.
    const bool right = line.find(markup::kDireitaFim) != std::string::npos;
    std::string built;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      Piece& p = pieces[i];
      if (p.is_tag) {
        for (const Tag& t : kTags)
          if (t.text == p.text) built += t.bytes;
        continue;
      }
      std::string s = p.text;
      if (right && s.size() < w) s = std::string(w - s.size(), ' ') + s;
      if (p.centred) {
        // "SAT No. " followed by the number in bold (a later segment) is centred as one piece.
        std::size_t next = i + 1;
        while (next < pieces.size() && pieces[next].is_tag) ++next;
        const bool ends_sat = s.size() >= kSatNo.size() && s.compare(s.size() - kSatNo.size(), kSatNo.size(), kSatNo) == 0;
        // With width 42, "SAT No. " (8 characters) and a 9-digit number leave 25 spaces to split:
        // 12 before the label and 13 after the number.
        if (ends_sat && next < pieces.size() && pieces[next].centred) {
          std::string before, after;
          centre(s + pieces[next].text, &before, &after);
          built += before + s;
          for (std::size_t k = i + 1; k < next; ++k)
            for (const Tag& t : kTags)
              if (t.text == pieces[k].text) built += t.bytes;
          std::string number = pieces[next].text;
          if (right && number.size() < w) number = std::string(w - number.size(), ' ') + number;
          built += number + after;
          // The number segment was consumed here, so the loop resumes after it.
          i = next;
          continue;
        }
        std::string before, after;
        centre(s, &before, &after);
        s = before + s + after;
      }
      built += s;
    }
    // Every line gets a line ending, so a text without a final line feed gains one.
    out.push_back(built + (crlf[n] ? "\r\n" : "\n"));
  }
  return out;
}

bool TCFeImpressoraDiebold::ImprimirTexto(const std::string& texto) {
  const std::string msg = "Não foi possível imprimir o texto formatado.";
  const std::string desc = "Não foi possível enviar para a impressora o texto da função Diebold_iImprimirTexto";
  RequireOpen(msg, desc, codigo_impressora::kEnviar, 1);
  // An empty code page setting falls back to kDefaultCodePage.
  const std::string cp = biblioteca_.settings().CodePage.empty() ? kDefaultCodePage : biblioteca_.settings().CodePage;
  // Lines are laid out to the compressed column count and written one by one. The first failure
  // raises, with the earlier lines already printed.
  for (const std::string& line : Linhas(texto, Configuracoes().ColunasCompactado, cp)) {
    std::string why;
    if (!Write(line, why)) Raise(msg, desc + "\r\n" + why, codigo_impressora::kEnviar, 1);
  }
  return true;
}

bool TCFeImpressoraDiebold::ImprimirBarras128(const std::string& conteudo, int altura, TLarguraBarras largura, int,
                                              TBarrasPosicaoTexto posicao_texto, TBarrasTipoTexto fonte) {
  const std::string msg = "Não foi possível imprimir o código de barras.";
  const std::string desc = "A função Diebold_iImprimirTexto(" + Quoted(conteudo) + ") falhou.";
  RequireOpen(msg, desc, codigo_impressora::kEnviar, 1);
  // The content length travels in a single byte, so content over 255 bytes is rejected before
  // anything is written.
  if (conteudo.size() > 255) Raise(msg, desc + "\r\nConteúdo longo demais.", codigo_impressora::kEnviar, 1);
  std::string head = "\x1b\x7c\x33"s;
  head += static_cast<char>(NormalHeight(altura));
  // The width is sent as its enum value plus 1, then the text position as its enum value, then the
  // length byte (5 for content 12345).
  head += static_cast<char>(static_cast<int>(largura) + 1);
  head += static_cast<char>(static_cast<int>(posicao_texto));
  head += static_cast<char>(conteudo.size());
  // With the condensed font the command is sent as built. Otherwise it gets the same byte kTags
  // gives kCompactado in front and other closing bytes after it.
  const std::string bytes = fonte == TBarrasTipoTexto::bttCondensado
                                ? head + conteudo + "\x1b\x48\x0a"s
                                : "\x0f"s + head + conteudo + "\x12\x0a"s;
  std::string why;
  if (!Write(bytes, why)) Raise(msg, desc + "\r\n" + why, codigo_impressora::kEnviar, 1);
  return true;
}

bool TCFeImpressoraDiebold::ImprimirQRCode(const std::string& conteudo, TQRCodeRestauracao restauracao, std::int8_t,
                                           TQRCodeTipo, std::int8_t, TQRCodeModo) {
  // n counts the content plus the three bytes after the length field, sent low byte first: 100
  // bytes of content give 103, sent as 0x67 then 0x00.
  const std::size_t n = conteudo.size() + 3;
  std::string cmd = "\x1b\x28\x6b\x03\x00\x31\x45"s + static_cast<char>(static_cast<int>(restauracao));
  cmd += "\x1b\x28\x6b\x03\x00\x31\x43\x05"s;
  cmd += "\x1b\x28\x6b"s + static_cast<char>(n & 0xFF) + static_cast<char>((n >> 8) & 0xFF) + "\x31\x50\x30"s + conteudo;
  cmd += "\x1b\x28\x6b\x03\x00\x31\x42\x31"s;
  cmd += "\x1b\x28\x6b\x03\x00\x31\x51\x30"s;
  cmd += "\x0a\x0a"s;
  const std::string msg = "Não foi possível imprimir o QRCode.";
  // The command is built before RequireOpen because the description shows it, and over-long
  // content still raises before any write. Only restauracao goes into the command; the module
  // size, type, version and mode are not used.
  const std::string desc = "A função Diebold_iImprimirTexto(" + Quoted(CommandLiteral(cmd)) + ") falhou.";
  RequireOpen(msg, desc, codigo_impressora::kQRCodeDispositivo, 1);
  if (n > 0xFFFF) Raise(msg, desc + "\r\nConteúdo longo demais.", codigo_impressora::kQRCodeDispositivo, 1);
  std::string why;
  if (!Write(cmd, why)) Raise(msg, desc + "\r\n" + why, codigo_impressora::kQRCodeDispositivo, 1);
  return true;
}

bool TCFeImpressoraDiebold::AcionarGaveta() {
  // These are the same bytes kTags gives the kGaveta tag.
  const std::string cmd = "\x1b\x26\x30\x0c\x30"s;
  const std::string msg = "Não foi possível enviar o texto para a impressora.";
  const std::string desc = "A função Diebold_iImprimirTexto(" + Quoted(CommandLiteral(cmd)) + ") falhou.";
  RequireOpen(msg, desc, codigo_impressora::kEnviar, 1);
  std::string why;
  if (!Write(cmd, why)) Raise(msg, desc + "\r\n" + why, codigo_impressora::kEnviar, 1);
  return true;
}

bool TCFeImpressoraDiebold::AcionarGuilhotina(TGuilhotinaTipo) {
  const std::string msg = "Erro ao acionar a guilhotina.";
  const std::string desc = "A função Diebold_iImprimirTexto(2) falhou.";
  RequireOpen(msg, desc, codigo_impressora::kGuilhotina, 1);
  std::string why;
  // The mode is ignored; these are the bytes of the kGuilhotina tag.
  if (!Write("\x1b\x77"s, why)) Raise(msg, desc + "\r\n" + why, codigo_impressora::kGuilhotina, 1);
  return true;
}

}  // namespace ordalo
