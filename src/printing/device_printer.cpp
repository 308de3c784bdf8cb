/*
 * Shared helpers of the receipt drivers: string helpers for error descriptions and tag
 * translation. It also raises ECFeImpressora in the wording each driver uses for open, close and
 * not-open failures. Every raise goes through Raise, so all driver errors carry a message, a
 * description, a code and a return value alike.
 */
#include "printing/device_printer.hpp"

#include <cstdio>

namespace ordalo {

std::string DevicePrinter::Quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    // Doubling the quote keeps the text readable back: it's becomes 'it''s'.
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string DevicePrinter::CommandLiteral(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    // '#' itself is written as "#35", so each '#' in the output starts a byte number. DEL and
    // bytes above 0x7F are numbered too, so the bytes 0x1B 0x40 give "#27@".
    if (c >= 0x20 && c < 0x7F && c != '#') {
      out += static_cast<char>(c);
    } else {
      out += '#';
      out += std::to_string(c);
    }
  }
  return out;
}

std::string DevicePrinter::ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position, so the text is returned unchanged.
  if (from.empty()) return text;
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    // Scanning resumes after the match in the source, so inserted text is never rescanned and
    // matches never overlap: ("aaa", "aa", "b") gives "ba".
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

std::string DevicePrinter::TranslateTags(std::string text) {
  static const std::pair<std::string_view, std::string_view> kTable[] = {
      {markup::kNegrito, "<b>"},           {markup::kNegritoFim, "</b>"},
      {markup::kCompactado, "<c>"},        {markup::kCompactadoFim, "</c>"},
      {markup::kExpandido, "<e>"},         {markup::kExpandidoFim, "</e>"},
      {markup::kDireita, "<ad>"},          {markup::kDireitaFim, "</ad>"},
      {markup::kCentralizado, "<ce>"},     {markup::kCentralizadoFim, "</ce>"},
      {markup::kGuilhotina, "<gui>"},      {markup::kGuilhotinaFim, "</gui>"},
      {markup::kGaveta, "<g>"},            {markup::kGavetaFim, "</g>"},
  };
  // One full pass per table entry, in table order.
  for (const auto& [from, to] : kTable) text = ReplaceAll(std::move(text), from, to);
  return text;
}

void DevicePrinter::Raise(const std::string& message, const std::string& descricao, int codigo, int retorno) {
  throw ECFeImpressora(message, descricao, codigo, retorno);
}

void DevicePrinter::RaiseAbrir(int retorno, const std::string& extra) const {
  std::string d = "Não foi possível conectar-se a impressora no endereço " + Quoted(Configuracoes().Endereco) +
                  ".\r\nVerifique se ela está ligada e em linha, e se os cabos estão bem firmes e conectados.";
  if (!extra.empty()) d += "\r\n" + extra;
  Raise("Não foi possível abrir a porta de impressão", d, codigo_impressora::kAbrirPorta, retorno);
}

void DevicePrinter::RaiseFechar(int retorno, const std::string& extra) const {
  std::string d = "Não foi possível desconectar-se da impressora no endereço " + Quoted(Configuracoes().Endereco) + ".";
  if (!extra.empty()) d += "\r\n" + extra;
  Raise("Não foi possível fechar a porta de impressão", d, codigo_impressora::kFecharPorta, retorno);
}

void DevicePrinter::RequireOpen(const std::string& message, const std::string& descricao, int codigo,
                                int retorno) const {
  if (!FPortaAberta)
    Raise(message, descricao + "\r\nA porta da impressora não está aberta (" + Quoted(Configuracoes().Endereco) + ").",
          codigo, retorno);
}

// Closes only an open port, and drops any exception from the driver's FecharPorta, so destructors
// never throw.
void DevicePrinter::CloseQuietly() noexcept {
  if (!FPortaAberta) return;
  try {
    FecharPorta();
  } catch (...) {
  }
}

}  // namespace ordalo
