/*
 * Checks the two rounding rules and the 15-significant-digit text helpers against fixed tables.
 * The rounding table runs once under the process locale and once under a Brazilian one, where
 * FormatFixed15 must still write a period.
 */
#include "common/rounding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/locale_scope.hpp"

namespace ordalo {
namespace {

// As the table shows, ArredondarDireto rounds half up at d places, while ArredondarMeioAcima first
// rounds at d+1 places and then half up. So at 0 places 2.45 becomes 2.5 and then 3 under the
// second rule, but 2 under the first.
struct RoundingCase {
  int d;
  long double x;
  long double direto;     // ArredondarDireto(d, x)
  long double meio_acima; // ArredondarMeioAcima(d, x)
};

// The values the rounding rules list first, then the edges of the text rounding.
const RoundingCase kRoundingCases[] = {
    {2, 1.2349L, 1.23L, 1.24L},
    {2, 2.5L, 2.5L, 2.5L},
    {2, 1.2999L, 1.3L, 1.3L},
    {2, 1.235L, 1.24L, 1.24L},
    {2, 1.295L, 1.3L, 1.3L},
    {2, 1.234L, 1.23L, 1.23L},
    {2, 1.005L, 1.01L, 1.01L},  // 1.00499999... in binary; 15 digits first make it a half
    {2, 0.0L, 0.0L, 0.0L},
    {2, 0.995L, 1.0L, 1.0L},
    {2, 9.9999L, 10.0L, 10.0L},
    {2, 0.0049L, 0.0L, 0.01L},  // as 1.2349: the d+1 step makes a 5
    {2, 0.0045L, 0.0L, 0.01L},
    {0, 2.5L, 3.0L, 3.0L},
    {0, 2.45L, 2.0L, 3.0L},
    {0, 0.49L, 0.0L, 1.0L},
    {0, 0.44L, 0.0L, 0.0L},
    {1, 0.05L, 0.1L, 0.1L},
    {1, 12.34L, 12.3L, 12.3L},
    {1, 12.36L, 12.4L, 12.4L},
    {3, 1.23449L, 1.234L, 1.235L},
    {3, 7.0L, 7.0L, 7.0L},
    {2, 123456789012.345L, 123456789012.35L, 123456789012.35L},
    {2, 999999999999999.5L, 1e15L, 1e15L},  // exact in binary; the 15-digit step carries
    {2, 1234567890123456789.0L, 1234567890123460000.0L, 1234567890123460000.0L},
};

// EXPECT_EQ compares exactly, so each expected value must be the very long double the rounding
// yields. The last rows show results kept to 15 significant digits, for example
// 1234567890123456789 becoming 1234567890123460000.
void CheckRoundingTable() {
  for (const auto& c : kRoundingCases) {
    EXPECT_EQ(ArredondarDireto(c.d, c.x), c.direto) << "ArredondarDireto(" << c.d << ", " << (double)c.x << ")";
    EXPECT_EQ(ArredondarMeioAcima(c.d, c.x), c.meio_acima)
        << "ArredondarMeioAcima(" << c.d << ", " << (double)c.x << ")";
  }
}

TEST(Rounding, TableOfValues) { CheckRoundingTable(); }

TEST(Rounding, TableOfValuesUnderABrazilianLocale) {
  common_test::LocaleScope locale(common_test::BrazilianLocales());
  ASSERT_FALSE(locale.name().empty());
  CheckRoundingTable();
  EXPECT_EQ(FormatFixed15(1234.5L, 2), "1234.50");
}

TEST(Rounding, FormatFixed15) {
  // FormatFixed15 first cuts to 15 significant digits and then rounds half up at the requested
  // decimals, so 0.00499999999999999999 becomes 0.005 and then 0.01. It never writes a negative
  // zero, and it writes NAN and -INF in capitals.
  const struct {
    long double x;
    int decimals;
    const char* text;
  } cases[] = {
      {1.005L, 2, "1.01"},
      {-1.005L, 2, "-1.01"},
      {-0.001L, 2, "0.00"},  // no negative zero
      {0.0L, 3, "0.000"},
      {-0.0L, 0, "0"},
      {2.5L, 0, "3"},
      {0.5L, 0, "1"},
      {0.005L, 2, "0.01"},
      {0.0049999L, 2, "0.00"},
      {0.00499999999999999999L, 2, "0.01"},  // 15 digits give 0.005, then a half
      {123.456L, 5, "123.45600"},
      {0.000123456789012345678L, 20, "0.00012345678901234600"},
      {1e-20L, 2, "0.00"},
      {1e15L, 0, "1000000000000000"},
      {1234.5L, 2, "1234.50"},
      {std::numeric_limits<long double>::quiet_NaN(), 2, "NAN"},
      {-std::numeric_limits<long double>::infinity(), 2, "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFixed15(c.x, c.decimals), c.text) << c.text;
}

TEST(Rounding, FormatGeneral15) {
  // FormatGeneral15 keeps up to 15 significant digits with no trailing zeros. It writes 0.00001
  // plainly but 1.5e-6 and 1e15 with a capital E exponent, and it rounds 123456789012345.6 to
  // 123456789012346.
  const struct {
    long double x;
    const char* text;
  } cases[] = {
      {0.0L, "0"},        {1.5L, "1.5"},          {0.1L, "0.1"},
      {100.0L, "100"},    {-2.5L, "-2.5"},        {1.0L / 3, "0.333333333333333"},
      {0.00001L, "0.00001"}, {1.5e-6L, "1.5E-6"}, {1e15L, "1E15"},
      {123456789012345.6L, "123456789012346"},    {1.005L, "1.005"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatGeneral15(c.x), c.text) << c.text;
}

}  // namespace
}  // namespace ordalo
