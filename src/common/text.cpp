#include "common/text.hpp"

#include <charconv>

#include <cstdint>

namespace ordalo {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

bool IsContinuation(unsigned char b, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
  return b >= lo && b <= hi;
}

// Decodes the code point at s[i] and advances i. An invalid sequence gives
// kInvalid and advances over its maximal subpart (at least one byte), as the
// Unicode standard recommends, so that each bad sequence costs one '?'.
char32_t DecodeNext(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int count;               // continuation bytes expected
  unsigned char lo = 0x80;  // allowed range of the first continuation byte
  unsigned char hi = 0xBF;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    count = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    count = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    count = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    ++i;  // stray continuation byte, C0, C1 or F5..FF
    return kInvalid;
  }
  ++i;
  for (int k = 0; k < count; ++k) {
    if (i >= s.size()) return kInvalid;
    const auto b = static_cast<unsigned char>(s[i]);
    if (!(k == 0 ? IsContinuation(b, lo, hi) : IsContinuation(b))) return kInvalid;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// U+00A0..U+00FF. No entry may hold '"' or '\\'.
constexpr const char* kLatin1Supplement[96] = {
    " ",  "!",  "c",   "L",  "?",   "Y",   "|",   "?",    // A0 nbsp ¡ ¢ £ ¤ ¥ ¦ §
    "?",  "(C)", "a",  "'",  "-",   "-",   "(R)", "-",    // A8 ¨ © ª « ¬ shy ® ¯
    "o",  "+-", "2",   "3",  "'",   "u",   "?",   ".",    // B0 ° ± ² ³ ´ µ ¶ ·
    ",",  "1",  "o",   "'",  "1/4", "1/2", "3/4", "?",    // B8 ¸ ¹ º » ¼ ½ ¾ ¿
    "A",  "A",  "A",   "A",  "A",   "A",   "AE",  "C",    // C0 À Á Â Ã Ä Å Æ Ç
    "E",  "E",  "E",   "E",  "I",   "I",   "I",   "I",    // C8 È É Ê Ë Ì Í Î Ï
    "D",  "N",  "O",   "O",  "O",   "O",   "O",   "x",    // D0 Ð Ñ Ò Ó Ô Õ Ö ×
    "O",  "U",  "U",   "U",  "U",   "Y",   "TH",  "ss",   // D8 Ø Ù Ú Û Ü Ý Þ ß
    "a",  "a",  "a",   "a",  "a",   "a",   "ae",  "c",    // E0 à á â ã ä å æ ç
    "e",  "e",  "e",   "e",  "i",   "i",   "i",   "i",    // E8 è é ê ë ì í î ï
    "d",  "n",  "o",   "o",  "o",   "o",   "o",   "/",    // F0 ð ñ ò ó ô õ ö ÷
    "o",  "u",  "u",   "u",  "u",   "y",   "th",  "y",    // F8 ø ù ú û ü ý þ ÿ
};

// Base letters of U+0100..U+017F, U+0180..U+024F and U+1E00..U+1EFF (from their
// canonical decompositions, a few by hand); '?' has no mapping, '*' is one of
// the ligatures handled in LigatureOf.
constexpr std::string_view kLatinExtendedA =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIiIi**JjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOoOo**RrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
constexpr std::string_view kLatinExtendedB =
    "bB?????CcDD??????FfG???IKkl??Nn?"
    "Oo??Pp?????tTtTUu?VYyZz?????????"
    "????*********AaIiOoUuUuUuUuUu?Aa"
    "Aa??GgGgKkOoOo??j***Gg??NnAa????"
    "AaAaEeEeIiIiOoOoRrRrUuUuSsTt??Hh"
    "?d????AaEeOoOoOoOoYylntj??ACcLT?"
    "???B??EeJj??RrYy";
constexpr std::string_view kLatinExtendedAdditional =
    "AaBbBbBbCcDdDdDdDdDdEeEeEeEeEeFf"
    "GgHhHhHhHhHhIiIiKkKkKkLlLlLlLlMm"
    "MmMmNnNnNnNnOoOoOoOoPpPpRrRrRrRr"
    "SsSsSsSsSsTtTtTtTtUuUuUuUuUuVvVv"
    "WwWwWwWwWwXxXxYyZzZzZzhtwya???*?"
    "AaAaAaAaAaAaAaAaAaAaAaAaEeEeEeEe"
    "EeEeEeEeIiIiOoOoOoOoOoOoOoOoOoOo"
    "OoOoUuUuUuUuUuUuUuYyYyYyYy??????";

static_assert(kLatinExtendedA.size() == 0x80);
static_assert(kLatinExtendedB.size() == 0xD0);
static_assert(kLatinExtendedAdditional.size() == 0x100);

const char* LigatureOf(char32_t cp) {
  switch (cp) {
    case 0x0132: return "IJ";
    case 0x0133: return "ij";
    case 0x0152: return "OE";
    case 0x0153: return "oe";
    case 0x01C4: return "DZ";
    case 0x01C5: return "Dz";
    case 0x01C6: return "dz";
    case 0x01C7: return "LJ";
    case 0x01C8: return "Lj";
    case 0x01C9: return "lj";
    case 0x01CA: return "NJ";
    case 0x01CB: return "Nj";
    case 0x01CC: return "nj";
    case 0x01F1: return "DZ";
    case 0x01F2: return "Dz";
    case 0x01F3: return "dz";
    case 0x1E9E: return "SS";
    default: return "?";
  }
}

// One letter of a base-letter table, or the ligature for '*'.
const char* FromLetterTable(std::string_view table, char32_t first, char32_t cp, char* buf) {
  const char c = table[cp - first];
  if (c == '*') return LigatureOf(cp);
  buf[0] = c;
  buf[1] = '\0';
  return buf;
}

// U+2000..U+206F, General Punctuation.
const char* GeneralPunctuation(char32_t cp) {
  if (cp <= 0x200A) return " ";                  // the typographic spaces
  if (cp <= 0x200F) return "";                   // zero-width and direction marks
  if (cp <= 0x2015) return "-";                  // hyphens, figure dash, en/em dash, bar
  switch (cp) {
    case 0x2016: return "|";
    case 0x2017: return "_";
    case 0x2018: case 0x2019: case 0x201A: case 0x201B:   // curly single quotes
    case 0x201C: case 0x201D: case 0x201E: case 0x201F:   // curly double quotes: never '"'
    case 0x2032: case 0x2033: case 0x2034:                 // primes
    case 0x2035: case 0x2036: case 0x2037:                 // reversed primes
    case 0x2039: case 0x203A:                              // single guillemets
    case 0x2057:                                           // quadruple prime
      return "'";
    case 0x2020: case 0x2021: return "+";
    case 0x2022: case 0x2023: case 0x2027: case 0x2043: return "-";  // bullets
    case 0x2024: return ".";
    case 0x2025: return "..";
    case 0x2026: return "...";
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: return " ";
    case 0x202A: case 0x202B: case 0x202C: case 0x202D: case 0x202E:
    case 0x2060: case 0x2061: case 0x2062: case 0x2063: case 0x2064:
      return "";
    case 0x2030: return "%";
    case 0x203C: return "!!";
    case 0x2044: return "/";
    case 0x2047: return "??";
    case 0x2048: return "?!";
    case 0x2049: return "!?";
    default: return "?";
  }
}

// The ASCII replacement of one non-ASCII code point; never holds '"' or '\\'.
const char* AsciiOf(char32_t cp, char* buf) {
  if (cp < 0xA0) return "?";  // C1 controls
  if (cp <= 0xFF) return kLatin1Supplement[cp - 0xA0];
  if (cp <= 0x17F) return FromLetterTable(kLatinExtendedA, 0x100, cp, buf);
  if (cp <= 0x24F) return FromLetterTable(kLatinExtendedB, 0x180, cp, buf);
  if (cp >= 0x300 && cp <= 0x36F) return "";  // combining accents of decomposed text
  if (cp >= 0x1E00 && cp <= 0x1EFF) return FromLetterTable(kLatinExtendedAdditional, 0x1E00, cp, buf);
  if (cp >= 0x2000 && cp <= 0x206F) return GeneralPunctuation(cp);
  if (cp >= 0xFF01 && cp <= 0xFF5E) {  // fullwidth forms of ASCII
    if (cp == 0xFF02) return "'";
    if (cp == 0xFF3C) return "?";
    buf[0] = static_cast<char>(cp - 0xFEE0);
    buf[1] = '\0';
    return buf;
  }
  if (cp == 0x2070) return "0";
  if (cp >= 0x2074 && cp <= 0x2079) {  // superscript digits
    buf[0] = static_cast<char>('0' + (cp - 0x2070));
    buf[1] = '\0';
    return buf;
  }
  if (cp >= 0x2080 && cp <= 0x2089) {  // subscript digits
    buf[0] = static_cast<char>('0' + (cp - 0x2080));
    buf[1] = '\0';
    return buf;
  }
  switch (cp) {
    case 0x02B9: case 0x02BA: case 0x02BB: case 0x02BC: case 0x02C8: return "'";
    case 0x02C6: return "^";
    case 0x02CB: return "`";
    case 0x02CD: return "_";
    case 0x02D0: return ":";
    case 0x02DC: return "~";
    case 0x20AC: return "EUR";
    case 0x2116: return "No";
    case 0x2122: return "TM";
    case 0x2212: return "-";
    case 0x2215: return "/";
    case 0x2217: return "*";
    case 0x3000: return " ";
    case 0xFEFF: return "";  // byte order mark
    default: return "?";
  }
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string ReduceToAscii(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  char buf[2];
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    const char32_t cp = DecodeNext(utf8, i);
    out += cp == kInvalid ? "?" : AsciiOf(cp, buf);
  }
  return out;
}

std::string RemoverAspasEBarras(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '"' && c != '\\') out += c;
  }
  return out;
}

std::string SomenteNumeros(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    else return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size() + latin1.size() / 8);
  for (char c : latin1) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string Utf8ToLatin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = DecodeNext(utf8, i);
    out += cp <= 0xFF ? static_cast<char>(cp) : '?';  // kInvalid is above 0xFF too
  }
  return out;
}

std::string FoldToLatin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t start = i;
    const char32_t cp = DecodeNext(utf8, i);
    const std::string_view bytes = utf8.substr(start, i - start);
    out += cp <= 0xFF ? std::string(bytes) : ReduceToAscii(bytes);  // kInvalid is above 0xFF too
  }
  return out;
}

std::string_view TrimView(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

std::string TrimLeft(std::string_view text) {
  std::size_t b = 0;
  while (b < text.size() && IsBlank(text[b])) ++b;
  return std::string(text.substr(b));
}

std::string TrimRight(std::string_view text) {
  std::size_t e = text.size();
  while (e > 0 && IsBlank(text[e - 1])) --e;
  return std::string(text.substr(0, e));
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

std::optional<int> ParseInteger(std::string_view text) {
  std::string_view s = TrimView(text);
  // from_chars takes a '-' but no '+'; after a sign only digits may follow.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+' || (s.front() == '-' && (s.size() == 1 || s[1] < '0' || s[1] > '9')))
    return std::nullopt;
  int value = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), value);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

int IntegerOrDefault(std::string_view text, int def) { return ParseInteger(text).value_or(def); }

std::vector<std::string> SplitStrict(std::string_view text, char separator) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t pos = text.find(separator, start);
    if (pos == std::string_view::npos) {
      fields.emplace_back(text.substr(start));
      return fields;
    }
    fields.emplace_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

// Follows Delphi's TStrings.SetDelimitedText with QuoteChar '"'.
std::vector<std::string> SplitLoose(std::string_view text, char separator) {
  std::vector<std::string> fields;
  std::size_t p = 0;
  const std::size_t n = text.size();
  auto skip_blanks = [&] {
    while (p < n && IsBlank(text[p]) && text[p] != separator) ++p;
  };
  skip_blanks();
  while (p < n) {
    std::string field;
    if (text[p] == '"') {
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            field += '"';
            p += 2;
            continue;
          }
          ++p;  // closing quote
          break;
        }
        field += text[p++];
      }
    } else {
      const std::size_t start = p;
      while (p < n && !IsBlank(text[p]) && text[p] != separator) ++p;
      field.assign(text.substr(start, p - start));
    }
    fields.push_back(std::move(field));
    skip_blanks();
    if (p < n && text[p] == separator) {
      if (p + 1 == n) fields.emplace_back();  // a trailing separator closes an empty entry
      ++p;
      skip_blanks();
    }
  }
  return fields;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t pos = text.find(from, start);
    if (pos == std::string_view::npos) break;
    out.append(text.substr(start, pos - start));
    out.append(to);
    start = pos + from.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string CopyByPosition(std::string_view text, size_t index, size_t count) {
  const size_t start = index < 1 ? 0 : index - 1;
  if (start >= text.size()) return {};
  return std::string(text.substr(start, count));
}

size_t Utf8Length(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string Utf8Prefix(std::string_view utf8, size_t n) {
  size_t counted = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
      if (counted == n) return std::string(utf8.substr(0, i));
      ++counted;
    }
  }
  return std::string(utf8);
}

}  // namespace ordalo
