// The text helpers of the fiscal closing: EAN check digits, telephone, NCM
// and CEST layouts, the SAT's time stamp and the tag extraction.

#include <gtest/gtest.h>

#include "food/sat_text.hpp"

namespace ordalo {
namespace {

// Covers the accepted lengths of 8, 12, 13 and 14 digits, each with a good check digit and, except
// for 12, a bad one. A 10-digit code, empty text, a letter O in place of a zero and a leading
// minus must all be refused.
TEST(SatText, CodigoEANValido) {
  struct Case {
    const char* code;
    bool valid;
  };
  const Case cases[] = {
      {"7891000315507", true}, {"7891000315508", false}, {"96385074", true},  {"96385075", false},
      {"036000291452", true},  {"17891000315507", true}, {"17891000315504", false}, {"1234567890", false}, {"", false},
      {"78910003155O7", false}, {"-7891000315507", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CodigoEANValido(c.code), c.valid) << c.code;
}

TEST(SatText, Layouts) {
  // Eleven digits are read as area code plus mobile number and ten as area code plus landline.
  // Without an area code, nine and eight digits drop the parentheses, and a 0800 number gets its
  // own grouping. Text that is too short or is not all digits comes back unchanged.
  EXPECT_EQ(FormatarTelefone("11987654321"), "(11)9 8765-4321");
  EXPECT_EQ(FormatarTelefone("1133334444"), "(11) 3333-4444");
  EXPECT_EQ(FormatarTelefone("987654321"), "9 8765-4321");
  EXPECT_EQ(FormatarTelefone("33334444"), "3333-4444");
  EXPECT_EQ(FormatarTelefone("08001234567"), "0800 123 4567");
  EXPECT_EQ(FormatarTelefone("080"), "080");
  EXPECT_EQ(FormatarTelefone("12-3"), "12-3");
  // An NCM that is already dotted stays as it is. Six digits get a dot after the fourth, and four
  // digits stay bare. A CEST of seven digits is grouped 2.3.2, and a shorter one is left as is.
  EXPECT_EQ(FormatarNCM("2106.90.90"), "2106.90.90");
  EXPECT_EQ(FormatarNCM("210690"), "2106.90");
  EXPECT_EQ(FormatarNCM("2106"), "2106");
  EXPECT_EQ(FormatarCEST("0300700"), "03.007.00");
  EXPECT_EQ(FormatarCEST("03007"), "03007");
  // Pads on the left up to the width and never cuts a longer text.
  EXPECT_EQ(AlinharDireita("ab", 5), "   ab");
  EXPECT_EQ(AlinharDireita("abcdef", 5), "abcdef");
}

TEST(SatText, FormataDataSAT) {
  // The stamp is yyyymmddhhmmss. Month 13, 30 February, a short text and empty text all give no
  // value, so the result must be checked before use.
  auto t = FormataDataSAT("20250131235959");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->ToIsoText().substr(0, 19), "2025-01-31 23:59:59");
  EXPECT_FALSE(FormataDataSAT("20251331235959"));
  EXPECT_FALSE(FormataDataSAT("20250230120000"));
  EXPECT_FALSE(FormataDataSAT("2025"));
  EXPECT_FALSE(FormataDataSAT(""));
}

TEST(SatText, ExtrairConteudoTag) {
  EXPECT_EQ(ExtrairConteudoTag("<ide><tpAmb>2</tpAmb></ide>", "tpAmb"), "2");
  EXPECT_EQ(ExtrairConteudoTag("<ide><tpAmb>2</tpAmb></ide>", "numeroCaixa"), "");
  // Attributes in the opening tag are skipped. A closing tag before its opening one, an unclosed
  // tag and empty input all give empty text, the same as a missing tag.
  EXPECT_EQ(ExtrairConteudoTag("<a x=\"1\">v</a>", "a"), "v");
  EXPECT_EQ(ExtrairConteudoTag("</a><a>", "a"), "");
  EXPECT_EQ(ExtrairConteudoTag("<a", "a"), "");
  EXPECT_EQ(ExtrairConteudoTag("", "a"), "");
}

TEST(SatText, TimestampDeDataHora) {
  // 45658.5 is 2025-01-01 12:00.
  EXPECT_EQ(TimestampDeDataHora(45658.5).ToIsoText().substr(0, 19), "2025-01-01 12:00:00");
}

}  // namespace
}  // namespace ordalo
