/*
 * Checks the text helpers: reducing UTF-8 to printable ASCII, Latin-1 conversion, trimming, ASCII
 * case folding, splitting and cutting by position. The reduction table runs under the C locale and
 * under a Brazilian one, and invalid byte runs check the '?' replacement. An exhaustive sweep over
 * code points checks that no output byte could break the JSON text it is applied to.
 */
#include "common/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/locale_scope.hpp"

namespace ordalo {
namespace {

using Strings = std::vector<std::string>;

// UTF-8 of one code point, written out here so the test does not lean on the
// code under test.
std::string Utf8(char32_t cp) {
  // Standard UTF-8 lengths: one byte below 0x80, two below 0x800, three below 0x10000, four above.
  // For example, 0xE9 gives 0xC0|3 = 0xC3 then 0x80|0x29 = 0xA9. Surrogates are encoded as well,
  // so callers skip them.
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// Accents are dropped, ligatures and ß are spelt out, ordinal and degree marks become letters,
// typographic quotes of either kind become an apostrophe, and a code point with no fit becomes one
// '?'.
void CheckAsciiReduction() {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"{\"MSG\":\"Pedido n\\u00e3o\"}", "{\"MSG\":\"Pedido n\\u00e3o\"}"},  // ASCII unchanged
      {"Ação Código Pão à la crème brûlée", "Acao Codigo Pao a la creme brulee"},
      {"ÇÃÕÉÍÓÚÂÊÔÀÜ çãõéíóúâêôàü", "CAOEIOUAEOAU caoeiouaeoau"},
      {"Señor Øre Æble ß", "Senor Ore AEble ss"},
      {"Łódź Šťastný Ğ İ ı Œ", "Lodz Stastny G I i OE"},
      {"1º andar, 2ª via, 3° lugar", "1o andar, 2a via, 3o lugar"},
      {"x¹ y² z³", "x1 y2 z3"},
      {"a\xC2\xA0" "b", "a b"},                                    // no-break space
      {"10–20 — fim", "10-20 - fim"},                              // en and em dash
      {"‘isto’ ‚e‛ 5′", "'isto' 'e' 5'"},                          // curly single quotes, prime
      {"“dito” „baixo‟ «guillemets» ‹um› 5″", "'dito' 'baixo' 'guillemets' 'um' 5'"},
      {"espera…", "espera..."},
      {"• item", "- item"},
      {"€ 5 ™", "EUR 5 TM"},
      {"a" + Utf8(0x0301) + "gua", "agua"},                          // decomposed accent dropped
      {"日本 ☃ 😀", "?? ? ?"},                                      // one '?' per code point
      {"Ｃｏｄ＂", "Cod'"},                                         // fullwidth forms
  };
  for (const auto& c : cases) EXPECT_EQ(ReduceToAscii(c.in), c.out) << c.in;
}

TEST(ReduceToAscii, TableUnderTheCLocale) {
  common_test::LocaleScope locale({"C"});
  CheckAsciiReduction();
}

TEST(ReduceToAscii, TableUnderABrazilianLocale) {
  common_test::LocaleScope locale(common_test::BrazilianLocales());
  ASSERT_FALSE(locale.name().empty());
  CheckAsciiReduction();
}

// A truncated sequence gives a single '?', while an overlong form, a surrogate or a value above
// U+10FFFF gives one '?' per byte. A lead byte followed by an ASCII letter gives one '?' and keeps
// the letter.
TEST(ReduceToAscii, InvalidUtf8GivesOneQuestionMarkPerBadSequence) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"caf\xE9", "caf?"},                    // Latin-1 é
      {"\xE7\xE3o", "??o"},                   // Latin-1 çã
      {"a\x80" "b", "a?b"},                   // stray continuation byte
      {"\xC0\xAF", "??"},                     // overlong '/'
      {"\xE2\x80", "?"},                      // truncated sequence
      {"\xED\xA0\x80", "???"},                // a surrogate
      {"\xF4\x90\x80\x80", "????"},           // above U+10FFFF
      {"\xC3" "A", "?A"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReduceToAscii(c.in), c.out);
}

// The reduction runs on JSON text before parsing: it must never create a quote
// or a backslash, nor any other byte outside printable ASCII and blanks.
TEST(ReduceToAscii, NeverProducesQuotesBackslashesOrControlCharacters) {
  // The sweep runs from 0x80 up to 0x2FFFF and skips surrogates, which are not characters. ASSERT
  // stops at the first bad output and reports the code point in hex.
  for (char32_t cp = 0x80; cp < 0x30000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string out = ReduceToAscii(Utf8(cp));
    for (char c : out) {
      ASSERT_TRUE(c != '"' && c != '\\' && c >= 0x20 && c < 0x7F) << "U+" << std::hex << static_cast<unsigned>(cp) << " -> " << out;
    }
  }
}

TEST(Text, SanitiserAndDigits) {
  EXPECT_EQ(RemoverAspasEBarras("ab\"c\\d"), "abcd");
  EXPECT_EQ(RemoverAspasEBarras("\"\\\\\""), "");
  EXPECT_EQ(SomenteNumeros("123.456.789-09"), "12345678909");
  EXPECT_EQ(SomenteNumeros("sem"), "");
}

TEST(Text, Latin1AndUtf8) {
  // Each Latin-1 byte maps to the code point of the same value, so 0x80 becomes C2 80 and the
  // round trip returns the same bytes. Utf8ToLatin1 writes '?' for characters beyond Latin-1 and
  // for bytes that are not valid UTF-8.
  const std::string latin1 = "Ol\xE1 a\xE7\xE3o \xFF\x80";
  const std::string utf8 = Latin1ToUtf8(latin1);
  EXPECT_EQ(utf8, "Olá ação ÿ\xC2\x80");
  EXPECT_EQ(Utf8ToLatin1(utf8), latin1);
  EXPECT_EQ(Utf8ToLatin1("€ 日 caf\xE9"), "? ? caf?");
  // What a Latin-1 column holds: its letters kept, anything else best fitted.
  EXPECT_EQ(FoldToLatin1("D’Ávila “ação” 😀 – ÿ caf\xE9"), "D'Ávila 'ação' ? - ÿ caf?");
}

TEST(Text, TrimCaseAndEquality) {
  EXPECT_EQ(Trim(" \t ab c \r\n"), "ab c");
  EXPECT_EQ(TrimLeft("  x "), "x ");
  EXPECT_EQ(TrimRight("  x "), "  x");
  EXPECT_EQ(Trim(" \t "), "");
  // Only ASCII letters change case, so ç and ã keep their bytes, and EqualsIgnoreCase treats ação
  // and AÇÃO as different.
  EXPECT_EQ(AsciiUpper("comanda ação"), "COMANDA AçãO");
  EXPECT_EQ(AsciiLower("MESA"), "mesa");
  EXPECT_TRUE(EqualsIgnoreCase("Comanda", "COMANDA"));
  EXPECT_FALSE(EqualsIgnoreCase("ação", "AÇÃO"));  // ASCII folding only
  EXPECT_FALSE(EqualsIgnoreCase("mesa", "mesas"));
  EXPECT_EQ(ReplaceAll("a!@$b!@$", "!@$", "/"), "a/b/");
}

TEST(Text, SplitStrictKeepsEmptyFields) {
  // Every delimiter splits, so a trailing one adds an empty last field. Quotes have no effect, and
  // empty input gives no fields at all.
  EXPECT_EQ(SplitStrict("a;;b c;", ';'), (Strings{"a", "", "b c", ""}));
  EXPECT_EQ(SplitStrict(";", ';'), (Strings{"", ""}));
  EXPECT_EQ(SplitStrict("\"x;y\"", ';'), (Strings{"\"x", "y\""}));
  EXPECT_EQ(SplitStrict("", ';'), Strings{});
}

TEST(Text, SplitLooseSplitsAtBlanksAndGroupsQuotes) {
  // Blanks split too, but a blank right before a delimiter makes no extra field. Quotes keep a
  // field whole, a doubled quote inside them gives one quote, and empty fields between delimiters
  // are kept.
  EXPECT_EQ(SplitLoose("12;3 ;Maria Silva", ';'), (Strings{"12", "3", "Maria", "Silva"}));
  EXPECT_EQ(SplitLoose("\"Maria Silva\";\"a\"\"b\";x", ';'), (Strings{"Maria Silva", "a\"b", "x"}));
  EXPECT_EQ(SplitLoose("a;;b;", ';'), (Strings{"a", "", "b", ""}));
  EXPECT_EQ(SplitLoose("   ", ';'), Strings{});
}

}  // namespace
}  // namespace ordalo

namespace ordalo {
namespace {

TEST(CopyByPositionTest, CutsInsideTheTextAndNeverThrowsPastItsEnd) {
  struct Case {
    const char* text;
    size_t index, count;
    const char* expected;
  };
  // The index counts from 1, and 0 acts like 1. For example, index 9 with count 6 in
  // 20240305142207 takes characters 9 to 14, giving 142207. A start past the end gives empty text,
  // and a count running past the end is cut short.
  const Case cases[] = {
      {"20240305142207", 1, 4, "2024"}, {"20240305142207", 9, 6, "142207"}, {"20240305142207", 13, 2, "07"},
      {"2024", 5, 2, ""},               {"2024", 3, 10, "24"},             {"", 1, 8, ""},
      {"abc", 0, 2, "ab"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CopyByPosition(c.text, c.index, c.count), c.expected) << c.text << " " << c.index << " " << c.count;
}

}  // namespace
}  // namespace ordalo
