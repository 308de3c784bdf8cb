/*
 * Drives an ESC/POS printer without a maker's library: each operation builds its command bytes
 * here, and Send delivers them as one job through a byte sink made afresh from `Endereco` and
 * `limite_`. AbrirPorta and FecharPorta only set the open flag, so an unreachable printer first
 * shows up in an operation. That operation turns the sink's exception into its own ECFeImpressora
 * with return value 1. Text, barcode and QR operations start their job with kInit, while the
 * drawer and the cutter send their single command alone. ImprimirTexto relies on TextoParaBytes
 * for the tag-to-command translation and the code page conversion.
 */
#include "printing/cfe_impressora_elgin.hpp"

#include <stdexcept>

#include "common/code_page.hpp"
#include "printing/printer_sink.hpp"

namespace ordalo {
namespace {

using namespace std::string_literals;

const std::string kInit = "\x1b\x40"s;
const std::string kCutCommand = "\x1d\x56\x41\x30"s;

}  // namespace

// Column counts for compact and normal text, read by the code that lays receipts out.
TCFeImpressoraElgin::TCFeImpressoraElgin(std::chrono::milliseconds limite) : limite_(limite) {
  Configuracoes().ColunasCompactado = 64;
  Configuracoes().ColunasNormal = 42;
}

// FecharPorta only clears the flag, so this never touches the device.
TCFeImpressoraElgin::~TCFeImpressoraElgin() { CloseQuietly(); }

// Nothing is opened here; the sink is opened and closed inside each Send.
bool TCFeImpressoraElgin::AbrirPorta() {
  FPortaAberta = true;
  return true;
}

bool TCFeImpressoraElgin::FecharPorta() {
  FPortaAberta = false;
  return true;
}

void TCFeImpressoraElgin::Send(const std::vector<std::string>& documentos, std::size_t* last) {
  // A new sink per call, so each operation is its own job limited by limite_.
  auto sink = MakeByteSink(Configuracoes().Endereco, limite_);
  // `last` is zeroed before Open, so a failure to open reports document 0. Inside the loop it is
  // set before each Write, so after an exception it holds the index that was being written.
  if (last) *last = 0;
  sink->Open();
  for (std::size_t i = 0; i < documentos.size(); ++i) {
    if (last) *last = i;
    sink->Write(documentos[i]);
  }
  sink->Close();
}

std::string TCFeImpressoraElgin::TextoParaBytes(const std::string& texto) {
  // The tags become commands; the text between them goes to code page 860.
  // The drawer tag carries the character "È", which that page turns into 0x92.
  static const std::pair<std::string_view, std::string> kTable[] = {
      {markup::kNegrito, "\x1b\x45\x01"s},      {markup::kNegritoFim, "\x1b\x45\x00"s},
      {markup::kCompactado, "\x1b\x21\x01"s},   {markup::kCompactadoFim, "\x1b\x21\x00"s},
      {markup::kExpandido, "\x1b\x21\x02"s},    {markup::kExpandidoFim, "\x1b\x21\x00"s},
      {markup::kDireita, "\x1b\x61\x02"s},      {markup::kDireitaFim, "\x1b\x61\x00"s},
      {markup::kCentralizado, "\x1b\x61\x01"s}, {markup::kCentralizadoFim, "\x1b\x61\x00"s},
      {markup::kGuilhotina, kCutCommand},       {markup::kGaveta, "\x1bp\x00"s "d" + ConvertFromUtf8("È", "CP860")},
      {markup::kGuilhotinaFim, ""},             {markup::kGavetaFim, ""},
  };
  // One scan: text between tags is converted, each tag becomes its command.
  // (A tag's command holds no "<", so this equals replacing tag by tag.)
  const std::string text = DevicePrinter::ReplaceAll(texto, "#10", "\n");
  // `pending` collects plain text until a tag or the end, so code page conversion only ever sees
  // text and the raw command bytes, zero bytes included, pass untouched.
  std::string out, pending;
  for (std::size_t i = 0; i < text.size();) {
    bool matched = false;
    if (text[i] == '<') {
      // Tags match case-sensitively, and the first table entry whose bytes match at i wins; a '<'
      // that starts no tag stays text. Example: "A", the bold tag, "B" gives the converted A, the
      // bold command from the table, then the converted B.
      for (const auto& [tag, command] : kTable) {
        if (text.compare(i, tag.size(), tag) == 0) {
          out += ConvertFromUtf8(pending, kCodePage);
          pending.clear();
          out += command;
          i += tag.size();
          matched = true;
          break;
        }
      }
    }
    if (!matched) pending += text[i++];
  }
  // Flushes the text after the last tag; an empty input gives an empty output.
  out += ConvertFromUtf8(pending, kCodePage);
  return out;
}

bool TCFeImpressoraElgin::ImprimirTexto(const std::string& texto) {
  const std::string msg = "Não foi possível imprimir o texto formatado.";
  const std::string desc = "Não foi possível enviar para a impressora o texto da função ImprimirTexto";
  // Raises when the port is not open; the method never returns false, since every failure throws.
  RequireOpen(msg, desc, codigo_impressora::kEnviar, 1);
  try {
    Send({kInit, TextoParaBytes(texto)});
  } catch (const std::exception& e) {
    Raise(msg, desc + "\r\n" + e.what(), codigo_impressora::kEnviar, 1);
  }
  return true;
}

bool TCFeImpressoraElgin::ImprimirBarras128(const std::string& conteudo, int altura, TLarguraBarras largura, int,
                                            TBarrasPosicaoTexto posicao_texto, TBarrasTipoTexto fonte) {
  // The prefix is part of the data and counts in its length byte.
  const std::string prefixed = "{A" + conteudo;
  const std::string msg = "Não foi possível imprimir o código de barras.";
  const std::string desc = "A função ImprimirBarras128(" + Quoted(prefixed) + ") falhou.";
  RequireOpen(msg, desc, codigo_impressora::kEnviar, 1);
  // A height of 0 or above 255 becomes 70 through NormalHeight, and the width byte is the enum
  // value plus one; `margem` is not used.
  const char h = static_cast<char>(NormalHeight(altura));
  const char w = static_cast<char>(static_cast<int>(largura) + 1);
  const char pos = static_cast<char>(static_cast<int>(posicao_texto));
  // The digits' font: font A for normal digits, font B for condensed ones.
  const char font = fonte == TBarrasTipoTexto::bttCondensado ? 1 : 0;
  // The length travels in one byte: a 253-character content gives 255 bytes and passes, while 254
  // gives 256 and raises. This check runs after RequireOpen, so a closed port reports that first.
  if (prefixed.size() > 255) Raise(msg, desc + "\r\nConteúdo longo demais.", codigo_impressora::kEnviar, 1);
  try {
    // Centres with the same bytes the centred tag uses, then sends height, width, font and text
    // position, the code command with its length, and the data. A line feed comes before left
    // alignment is restored.
    Send({kInit, "\x1b\x61\x01"s, "\x1d\x68"s + h, "\x1d\x77"s + w, "\x1d\x66"s + font, "\x1d\x48"s + pos,
          "\x1d\x6b\x49"s + static_cast<char>(prefixed.size()), prefixed, "\x0a"s, "\x1b\x61\x00"s, "\x0a"s});
  } catch (const std::exception& e) {
    Raise(msg, desc + "\r\n" + e.what(), codigo_impressora::kEnviar, 1);
  }
  return true;
}

bool TCFeImpressoraElgin::ImprimirQRCode(const std::string& conteudo, TQRCodeRestauracao restauracao, std::int8_t,
                                         TQRCodeTipo tipo, std::int8_t, TQRCodeModo) {
  const std::string msg = "Não foi possível imprimir o QRCode.";
  // Three bytes beyond the content, sent low byte then high byte: 100 bytes give n = 103 (0x67,
  // 0x00), and 1000 give 1003 (0xEB, 0x03).
  const std::size_t n = conteudo.size() + 3;
  const std::string store = "\x1d\x28\x6b"s + static_cast<char>(n & 0xFF) + static_cast<char>((n >> 8) & 0xFF) + "\x31\x50\x30"s;
  // The store command and the content are separate documents of one job; the module size, version
  // and mode arguments are not used.
  const std::vector<std::string> docs = {
      kInit,
      "\x1b\x61\x01"s,
      "\x1d\x28\x6b\x04\x00\x31\x41\x32\x00"s,
      "\x1d\x28\x6b\x03\x00\x31\x43"s + static_cast<char>(tipo == TQRCodeTipo::qrtReduzido ? 1 : 3),
      "\x1d\x28\x6b\x03\x00\x31\x45"s + static_cast<char>('0' + static_cast<int>(restauracao)),
      store,
      conteudo,
      "\x1d\x28\x6b\x03\x00\x31\x51\x30"s,
      "\x0a"s,
      "\x1b\x61\x00"s,
  };
  auto desc_for = [&](std::size_t i) {
    // The last command prepared: the store command up to the content's write.
    const std::string& cmd = i <= 6 ? store : docs[i];
    return "A função ImprimirQRCode(" + Quoted(CommandLiteral(cmd)) + ") falhou.";
  };
  // The not-open description names the final command of the list.
  RequireOpen(msg, desc_for(docs.size() - 1), codigo_impressora::kQRCodeDispositivo, 1);
  // 7089 content bytes give n = 7092 and pass; 7090 raise.
  if (n > 7092) Raise(msg, desc_for(5) + "\r\nConteúdo longo demais.", codigo_impressora::kQRCodeDispositivo, 1);
  std::size_t last = 0;
  try {
    Send(docs, &last);
  } catch (const std::exception& e) {
    Raise(msg, desc_for(last) + "\r\n" + e.what(), codigo_impressora::kQRCodeDispositivo, 1);
  }
  return true;
}

bool TCFeImpressoraElgin::AcionarGaveta() {
  // No kInit here: the job is this single command.
  const std::string cmd = "\x1b\x70\x00\x64\xc8"s;
  const std::string msg = "Não foi possível enviar o texto para a impressora.";
  const std::string desc = "A função AcionarGaveta(" + Quoted(CommandLiteral(cmd)) + ") falhou.";
  RequireOpen(msg, desc, codigo_impressora::kEnviar, 1);
  try {
    Send({cmd});
  } catch (const std::exception& e) {
    Raise(msg, desc + "\r\n" + e.what(), codigo_impressora::kEnviar, 1);
  }
  return true;
}

// Both cut modes send the same command.
bool TCFeImpressoraElgin::AcionarGuilhotina(TGuilhotinaTipo) {
  const std::string msg = "Erro ao acionar a guilhotina.";
  const std::string desc = "A função AcionarGuilhotina(" + Quoted(CommandLiteral(kCutCommand)) + ") falhou.";
  RequireOpen(msg, desc, codigo_impressora::kGuilhotina, 1);
  try {
    Send({kCutCommand});
  } catch (const std::exception& e) {
    Raise(msg, desc + "\r\n" + e.what(), codigo_impressora::kGuilhotina, 1);
  }
  return true;
}

}  // namespace ordalo
