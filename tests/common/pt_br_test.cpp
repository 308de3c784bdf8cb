/*
 * Checks the pt-BR number helpers and the Brazilian date stamps. The same number checks run under
 * the C locale and under a Brazilian one and must give the same results. The date tests build
 * times from fixed fields or from a local clock time.
 */
#include "common/pt_br.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include "common/locale_scope.hpp"
#include "support/local_time.hpp"

namespace ordalo {
namespace {

void CheckNumberFormats() {
  EXPECT_EQ(FormatNumberPtBr(1234.5L, 2), "1234,50");
  EXPECT_EQ(FormatNumberPtBr(1234.5L, 2, true), "1.234,50");
  EXPECT_EQ(FormatNumberPtBr(1234567.891L, 2, true), "1.234.567,89");
  EXPECT_EQ(FormatNumberPtBr(-1234567.0L, 0, true), "-1.234.567");
  EXPECT_EQ(FormatNumberPtBr(123.0L, 3, true), "123,000");
  EXPECT_EQ(FormatNumberPtBr(1.005L, 2), "1,01");
  EXPECT_EQ(FormatNumberPtBr(0.0L, 2), "0,00");

  // TryParseNumberPtBr accepts only a comma as the decimal mark, together with a sign, outer
  // blanks, a bare leading or trailing comma, and an exponent. It gives no value for a period,
  // thousands marks, a second comma, a blank inside the number, or blank input.
  const struct {
    const char* text;
    bool ok;
    long double value;
  } cases[] = {
      {"1234,5", true, 1234.5L}, {" -2,25 ", true, -2.25L}, {"+3", true, 3.0L},
      {"1,", true, 1.0L},        {",5", true, 0.5L},        {"-,5", true, -0.5L},
      {"1,5E2", true, 150.0L},   {"2e-1", true, 0.2L},      {"0", true, 0.0L},
      {"1.5", false, 0},         {"1.234,5", false, 0},     {"", false, 0},
      {" ", false, 0},           {",", false, 0},           {"1,5,0", false, 0},
      {"1e", false, 0},          {"abc", false, 0},         {"1 5", false, 0},
  };
  for (const auto& c : cases) {
    const auto parsed = TryParseNumberPtBr(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(*parsed, c.value) << c.text;
    }
  }
  EXPECT_EQ(ParseNumberPtBr("7,5", -1), 7.5L);
  // The second argument is what comes back when the text does not parse, as the period in 7.5
  // makes happen.
  EXPECT_EQ(ParseNumberPtBr("7.5", -1), -1);
}

TEST(PtBr, NumbersUnderTheCLocale) {
  common_test::LocaleScope locale({"C"});
  CheckNumberFormats();
}

TEST(PtBr, NumbersUnderABrazilianLocale) {
  common_test::LocaleScope locale(common_test::BrazilianLocales());
  ASSERT_FALSE(locale.name().empty());
  CheckNumberFormats();
}

TEST(PtBr, DatePatterns) {
  // Fields run year, month, day, hour, minute, second, millisecond. The patterns show MM right
  // after HH: read as minutes, nn also as minutes, zzz as three-digit milliseconds, and quoted
  // text copied as written.
  const LocalDateTime t{2024, 3, 5, 4, 2, 7, 9};
  EXPECT_EQ(FormatDateTimeBr(t, "DD/MM/YYYY HH:MM:SS"), "05/03/2024 04:02:07");
  EXPECT_EQ(FormatDateTimeBr(t, "DD_MM_YYYY"), "05_03_2024");
  EXPECT_EQ(FormatDateTimeBr(t, "dd-mm-yyyy hh-nn-ss-zzz"), "05-03-2024 04-02-07-009");
  EXPECT_EQ(FormatDateTimeBr(t, "MM-YYYY"), "03-2024");
  EXPECT_EQ(FormatDateTimeBr(t, "d/m/yy h:n:s z"), "5/3/24 4:2:7 9");
  EXPECT_EQ(FormatDateTimeBr(t, "'Dia' dd \"de\" mm"), "Dia 05 de 03");
}

TEST(PtBr, LogStampsUseLocalTime) {
  // LocalTime builds the time point from local clock fields, so the stamps must match them
  // whatever the machine's time zone.
  const auto tp = testing::LocalTime(2024, 12, 31, 23, 59, 58);
  EXPECT_EQ(LogTimeStamp(tp), "31/12/2024 23:59:58");
  EXPECT_EQ(LogFileDate(tp), "31_12_2024");
  const LocalDateTime t = ToLocalDateTime(tp + std::chrono::milliseconds(250));
  EXPECT_EQ(t.millisecond, 250);
  EXPECT_EQ(t.second, 58);
}

}  // namespace
}  // namespace ordalo
