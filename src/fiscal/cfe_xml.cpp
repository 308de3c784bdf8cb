/*
 * Formats numbers and money for the CF-e XML, escapes and unescapes text, reads pieces of the XML
 * by plain substring search and parses numeric text. Escaping replaces the five XML special
 * characters and then drops every code point in a fixed removal set. That set is split into code
 * points by CodePointLength and built once. ExtrairElemento, ConteudoElemento and ValorAtributo
 * each start from the first "<tag" in the text they get, and TextoObsFiscoDet walks the
 * obsFiscoDet segments with them. TextoParaValor accepts '.' or ',' as the decimal mark and throws
 * ECFe on anything else; TextoParaMoeda scales its result into Currency.
 */
#include "fiscal/cfe_xml.hpp"

#include <charconv>
#include <cmath>
#include <unordered_set>

#include "common/rounding.hpp"
#include "common/text.hpp"
#include "fiscal/cfe_exceptions.hpp"

namespace ordalo {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Characters the device's text fields do not take; they are dropped.
constexpr std::string_view kRemovidos =
    "—¡¯°ª¨®©¦‘’“”„⁄−¢£¤¥§«¬±²³´µ¶·¸¹º»¼½¾¿ˆ˜ÐÑ×ØÞßðñ÷øþŒœŠšƒ"
    "ΓΔΘΛΞΠΣΦΨΩαβγδεζηθικλμνξπρςστυφχψωϑϒϖ†‡•…‰′″‹›‾€ℑ℘ℜ™ℵ"
    "←↑→↓↔↵⇐⇑⇒⇓⇔∀∂∃∅∇∈∉∋∏∑∗√∝∞∠∧∨∩∪∫∴∼≅≈≠≡≤≥⊂⊃⊄⊆⊇⊕⊗⊥⋅⌈⌉⌊⌋〈〉〈〉◊♠♣♥♦[]";

// Length of a UTF-8 sequence from its lead byte, e.g. 0xC3 gives 2 and 0xE2 gives 3. A
// continuation byte or an invalid lead byte counts as 1, so every loop that steps by this value
// still moves forward.
std::size_t CodePointLength(unsigned char c) {
  return c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
}

// A function-local static is initialised once, on the first call, and the language makes that
// initialisation thread-safe. Each entry is one whole code point of kRemovidos, so lookups compare
// complete sequences.
const std::unordered_set<std::string>& Removidos() {
  static const std::unordered_set<std::string> set = [] {
    std::unordered_set<std::string> s;
    for (std::size_t i = 0; i < kRemovidos.size();) {
      std::size_t n = CodePointLength(static_cast<unsigned char>(kRemovidos[i]));
      s.insert(std::string(kRemovidos.substr(i, n)));
      i += n;
    }
    return s;
  }();
  return set;
}

std::string Tag(std::string_view prefix, std::string_view tag) {
  std::string s(prefix);
  s += tag;
  return s;
}

}  // namespace

std::string FormatarNumeroXML(int decimals, long double value) { return FormatFixed15(value, decimals); }

// Currency is a scaled integer. Dividing by kCurrencyScale gives the unit value that FormatFixed15
// rounds to `decimals`.
std::string FormatarMoedaXML(int decimals, Currency value) {
  return FormatFixed15(static_cast<long double>(value) / kCurrencyScale, decimals);
}

// '&' is replaced first so that the entities added afterwards are not escaped again: "<" becomes
// "&lt;", not "&amp;lt;". The removal pass runs after escaping, and since the entities are ASCII
// they pass through it untouched.
std::string EscaparTextoXML(std::string_view text) {
  std::string s = ReplaceAll(text, "&", "&amp;");
  s = ReplaceAll(s, "<", "&lt;");
  s = ReplaceAll(s, ">", "&gt;");
  s = ReplaceAll(s, "\"", "&quot;");
  s = ReplaceAll(s, "'", "&#39;");
  const auto& removidos = Removidos();
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char byte = static_cast<unsigned char>(s[i]);
    if (byte < 0x80) {  // plain ASCII: only the brackets go
      if (byte != '[' && byte != ']') out += s[i];
      ++i;
      continue;
    }
    // The min clamps a sequence cut off at the end of the text, so substr never reads past it. The
    // partial bytes are then looked up like any other code point.
    std::size_t n = std::min(CodePointLength(byte), s.size() - i);
    std::string cp = s.substr(i, n);
    if (!removidos.count(cp)) out += cp;
    i += n;
  }
  return out;
}

// "&amp;" is undone last, so "&amp;lt;" yields the literal "&lt;" rather than "<".
std::string DesescaparTextoXML(std::string_view text) {
  std::string s = ReplaceAll(text, "&lt;", "<");
  s = ReplaceAll(s, "&gt;", ">");
  s = ReplaceAll(s, "&quot;", "\"");
  s = ReplaceAll(s, "&#39;", "'");
  return ReplaceAll(s, "&amp;", "&");
}

std::string ExtrairElemento(std::string_view xml, std::string_view tag) {
  std::size_t start = xml.find(Tag("<", tag));
  if (start == npos) return "";
  std::size_t end_tag = xml.find(Tag("</", tag), start);
  if (end_tag == npos) return "";
  std::size_t gt = xml.find('>', end_tag);
  if (gt == npos) return "";
  return std::string(xml.substr(start, gt - start + 1));
}

std::string ConteudoElemento(std::string_view xml, std::string_view tag) {
  std::size_t start = xml.find(Tag("<", tag));
  if (start == npos) return "";
  std::size_t gt = xml.find('>', start);
  // gt is past start here, so gt - 1 is inside the text. A '/' just before the '>' marks a
  // self-closed "<tag/>", which has no content.
  if (gt == npos || xml[gt - 1] == '/') return "";
  std::size_t end_tag = xml.find(Tag("</", tag), gt + 1);
  if (end_tag == npos) return "";
  return std::string(xml.substr(gt + 1, end_tag - gt - 1));
}

std::string ValorAtributo(std::string_view xml, std::string_view tag, std::string_view atributo) {
  std::size_t start = xml.find(Tag("<", tag));
  if (start == npos) return "";
  std::size_t gt = xml.find('>', start);
  // With no '>' after the tag, the rest of the text is searched as the start tag.
  std::string_view start_tag = xml.substr(start, gt == npos ? npos : gt - start);
  std::string key(atributo);
  key += "=\"";
  // The `="` suffix stops a key such as xCampo from matching the longer attribute xCampoDet.
  std::size_t at = start_tag.find(key);
  if (at == npos) return "";
  std::size_t from = at + key.size();
  std::size_t quote = start_tag.find('"', from);
  if (quote == npos) return "";
  return std::string(start_tag.substr(from, quote - from));
}

// 14 is the length of "</obsFiscoDet>". Each segment runs through its end tag and the search
// resumes after it, so each element is tested once. The result is empty when none matches or when
// an element is left unclosed.
std::string TextoObsFiscoDet(std::string_view xml, std::string_view campo) {
  std::size_t pos = 0;
  while (true) {
    std::size_t start = xml.find("<obsFiscoDet", pos);
    if (start == npos) return "";
    std::size_t end = xml.find("</obsFiscoDet>", start);
    if (end == npos) return "";
    std::string_view seg = xml.substr(start, end + 14 - start);
    if (EqualsIgnoreCase(ValorAtributo(seg, "obsFiscoDet", "xCampoDet"), campo))
      return ConteudoElemento(seg, "xTextoDet");
    pos = end + 14;
  }
}

long double TextoParaValor(std::string_view text) {
  // Blank text returns 0 before parsing. Commas become dots, so "1,5" parses as 1.5, but
  // "1.234,56" ends up with two dots, stops early and throws.
  std::string s = Trim(text);
  if (s.empty()) return 0;
  for (char& c : s)
    if (c == ',') c = '.';
  double v = 0;
  const char* b = s.data();
  const char* e = b + s.size();
  // from_chars does not accept a leading '+', so one is skipped.
  if (*b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, v, std::chars_format::fixed);
  // The whole text must be consumed, and the fixed format rejects exponents. NaN and infinity are
  // refused as well.
  if (ec != std::errc() || p != e || !std::isfinite(v))
    throw ECFe("Valor inválido.",
               "Não foi possível converter o valor " + std::string(text) +
                   " para a formatação '#.###,00'.",
               "", "", 100323);
  return v;
}

Currency TextoParaMoeda(std::string_view text) {
  // llround rounds to the nearest Currency unit, with halves going away from zero.
  return static_cast<Currency>(std::llround(TextoParaValor(text) * kCurrencyScale));
}

}  // namespace ordalo
