/*
 * Text and code helpers for CF-e fields. A small UTF-8 decoder feeds both accent folding and
 * code-point counting. Other helpers collapse blanks, validate CPF, CNPJ and access-key check
 * digits, and normalise and look up service-list codes. The service list is built the first time
 * CodigoServicoNaLista runs and is only read afterwards.
 */
#include "fiscal/cfe_text.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

#include "common/text.hpp"

namespace ordalo {

namespace {

// Decodes one code point at `i` (advancing it); invalid bytes come back as themselves.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte gives the number of continuation bytes: 0 for ASCII, 1 to 3 for multibyte leads,
  // and -1 for a stray continuation or invalid byte.
  int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  // Invalid leads, and sequences that would run past the end, consume one byte and return its
  // value unchanged, so a lone 0xE9 comes back as 233.
  if (extra <= 0 || i + extra >= s.size()) {
    ++i;
    return c;
  }
  // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07. For "é" (C3 A9), 0xC3 & 0x1F
  // = 3, and (3 << 6) | 0x29 = 233.
  char32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    // A bad continuation byte makes the lead count as a single byte, and decoding resumes at the
    // next byte.
    if ((d & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  i += extra + 1;
  return cp;
}

// Maps a code point to an ASCII replacement, or nullptr to keep the original bytes.
const char* Fold(char32_t cp) {
  if (cp >= 192 && cp <= 197) return "A";
  if (cp == 198 || (cp >= 200 && cp <= 203) || cp == 338) return "E";
  if (cp == 199) return "C";
  if (cp >= 204 && cp <= 207) return "I";
  if (cp == 208) return "D";
  if (cp == 209) return "N";
  if ((cp >= 210 && cp <= 214) || cp == 216) return "O";
  if (cp >= 217 && cp <= 220) return "U";
  if (cp == 221 || cp == 376) return "Y";
  if (cp == 222) return "T";
  if (cp == 223 || cp == 353) return "s";
  if (cp >= 224 && cp <= 229) return "a";
  if (cp == 230 || (cp >= 232 && cp <= 235) || cp == 339) return "e";
  if (cp == 231) return "c";
  if (cp >= 236 && cp <= 239) return "i";
  if (cp == 240) return "d";
  if (cp == 241) return "n";
  if ((cp >= 242 && cp <= 246) || cp == 248) return "o";
  if (cp >= 249 && cp <= 252) return "u";
  if (cp == 253 || cp == 255) return "y";
  if (cp == 254) return "t";
  if (cp == 352) return "S";
  if (cp == 381) return "Z";
  if (cp == 382) return "z";
  return nullptr;
}

int Digit(char c) { return c - '0'; }

bool CpfValido(const std::string& d) {
  int s = 0;
  // First digit uses weights 10 down to 2; a result of 10 becomes 0.
  for (int i = 1; i <= 9; ++i) s += Digit(d[i - 1]) * (11 - i);
  int first = s * 10 % 11;
  if (first == 10) first = 0;
  s = 0;
  for (int i = 1; i <= 9; ++i) s += Digit(d[i - 1]) * (12 - i);
  // Second digit uses weights 11 down to 3 over the first nine digits plus 2 times the first check
  // digit.
  s += 2 * first;
  int second = s * 10 % 11;
  if (second == 10) second = 0;
  return first == Digit(d[9]) && second == Digit(d[10]);
}

bool CnpjValido(const std::string& d) {
  // The second weight table is the first with 6 prepended, covering the first check digit.
  static const int w1[12] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  static const int w2[13] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  int s = 0;
  for (int i = 0; i < 12; ++i) s += Digit(d[i]) * w1[i];
  int r = s % 11;
  int first = r < 2 ? 0 : 11 - r;
  s = 0;
  for (int i = 0; i < 13; ++i) s += Digit(d[i]) * w2[i];
  r = s % 11;
  int second = r < 2 ? 0 : 11 - r;
  return first == Digit(d[12]) && second == Digit(d[13]);
}

std::set<std::string> BuildServiceList() {
  std::set<std::string> list;
  auto range = [&](int group, int from, int to) {
    for (int i = from; i <= to; ++i) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%02d.%02d", group, i);
      list.insert(buf);
    }
  };
  range(1, 1, 8);
  range(2, 1, 1);
  range(3, 2, 5);
  range(4, 1, 23);
  range(5, 1, 9);
  range(6, 1, 5);
  range(7, 1, 13);
  range(7, 16, 22);
  range(8, 1, 2);
  range(9, 1, 3);
  range(10, 1, 10);
  range(11, 1, 4);
  range(12, 1, 17);
  range(13, 2, 5);
  range(14, 1, 13);
  range(15, 1, 18);
  range(16, 1, 1);
  range(17, 1, 6);
  range(17, 8, 24);
  // Groups 18 to 40 get only subitem 01, and then groups 20 and 25 receive extra subitems. The set
  // absorbs the repeated 01, and codes such as "07.14" stay absent.
  for (int g = 18; g <= 40; ++g) range(g, 1, 1);
  range(20, 2, 3);
  range(25, 2, 4);
  return list;
}

}  // namespace

std::string NormalizarEspacos(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (c == '\n') continue;
    s += c == '\r' ? ' ' : c;
  }
  while (s.find("  ") != std::string::npos) s = ReplaceAll(s, "  ", " ");
  return s;
}

std::string RemoverAcentos(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    std::size_t start = i;
    char32_t cp = NextCodePoint(utf8, i);
    // ASCII is never folded. Invalid bytes at or above 0x80 can be folded, because the decoder
    // returns them as their own value.
    const char* folded = cp >= 0x80 ? Fold(cp) : nullptr;
    if (folded)
      out += folded;
    else
      out.append(utf8.substr(start, i - start));
  }
  return out;
}

bool ValidarCPFCNPJ(std::string_view text) {
  // Punctuation is dropped first, so formatted and bare forms validate alike; any length other
  // than 11 or 14 digits fails.
  std::string d = SomenteNumeros(text);
  if (d.size() == 11) return CpfValido(d);
  if (d.size() == 14) return CnpjValido(d);
  return false;
}

bool ChaveCFeValida(std::string_view chave) {
  // The key is "CFe" followed by 44 digits, and the 44th digit is the check digit.
  if (chave.size() != 47 || chave.substr(0, 3) != "CFe") return false;
  const std::string_view d = chave.substr(3);
  for (char c : d)
    if (c < '0' || c > '9') return false;
  int soma = 0, peso = 2;
  // Weights 2 to 9 repeat from the 43rd digit leftwards; a remainder below 2 gives check digit 0.
  for (int i = 42; i >= 0; --i) {
    soma += (d[static_cast<size_t>(i)] - '0') * peso;
    peso = peso == 9 ? 2 : peso + 1;
  }
  const int resto = soma % 11;
  const int dv = resto < 2 ? 0 : 11 - resto;
  return d[43] - '0' == dv;
}

std::string NormalizarCodigoServico(std::string_view text) {
  std::string r;
  // Non-digits are dropped, and a dot goes before the last two digits. "1.01", "101" and "0101"
  // all give "01.01", and "12345" gives "123.45".
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    if (*it < '0' || *it > '9') continue;
    if (r.size() == 2) r.insert(r.begin(), '.');
    r.insert(r.begin(), *it);
  }
  // Pads a one-digit group, so "1.01" becomes "01.01" and matches the list's format.
  if (r.size() == 4 && r[1] == '.') r.insert(r.begin(), '0');
  return r;
}

bool CodigoServicoNaLista(std::string_view normalized) {
  static const std::set<std::string> list = BuildServiceList();
  return list.count(std::string(normalized)) > 0;
}

std::string LimitarTexto(std::string_view utf8, std::size_t n) {
  return Trim(Utf8Prefix(utf8, n));
}

std::size_t TamanhoTexto(std::string_view utf8) {
  std::size_t n = 0, i = 0;
  // Counts code points; each invalid or truncated byte counts as one.
  while (i < utf8.size()) {
    NextCodePoint(utf8, i);
    ++n;
  }
  return n;
}

}  // namespace ordalo
