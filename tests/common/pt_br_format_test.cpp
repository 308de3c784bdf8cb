/*
 * Checks FormatPtBr, a printf-like formatter that writes pt-BR numbers with '.' thousands marks
 * and ',' decimals, and FormatFloatPattern, which formats a value by a picture pattern. One table
 * of cases runs once under the process locale and again under a Brazilian one, so the expected
 * text must not depend on the locale. A third test feeds broken patterns and arguments and expects
 * FormatError for each.
 */
#include "common/pt_br_format.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/locale_scope.hpp"

namespace ordalo {
namespace {

// One row: a label printed on failure, a lambda that builds the text, and the text it must give.
struct FormatCase {
  const char* name;
  std::function<std::string()> run;
  const char* expected;
};

// The patterns the receipts, the weight reply and the scale use, with the
// pt-BR marks, widths from arguments, and the edges of each type.
void CheckFormats() {
  // Kept as long double so the argument lists carry floating values; for example, grande gives
  // 1.234.567,89 with %n and 1.234.568 with %.0n, and q2 shows %g dropping the fraction of a whole
  // number.
  const long double q2 = 2, q05 = 0.5L, preco = 5, total = 10, grande = 1234567.891L;
  const FormatCase cases[] = {
      {"%.6d pads", [] { return FormatPtBr("Cupom #%.6d ", {42}); }, "Cupom #000042 "},
      {"%.3d negative", [] { return FormatPtBr("%.3d", {-7}); }, "-007"},
      {"%.*d", [] { return FormatPtBr("%.*d", {4, 12}); }, "0012"},
      {"%-14s", [] { return FormatPtBr("%.3d %-14s %s", {1, std::string("7891"), "REFRI"}); },
       "001 7891           REFRI"},
      {"%s precision cuts", [] { return FormatPtBr("[%.2s]", {"abc"}); }, "[ab]"},
      {"%n thousands", [&] { return FormatPtBr("%n", {grande}); }, "1.234.567,89"},
      {"%.0n", [&] { return FormatPtBr("%.0n", {grande}); }, "1.234.568"},
      {"%*.2n", [] { return FormatPtBr("Subtotal (R$) %*.2n", {34, 42.3L}); },
       "Subtotal (R$)                              42,30"},
      {"%*.2n negative width", [] { return FormatPtBr("X%*.2n", {-3, 1.5L}); }, "X1,50"},
      {"%10.*n", [&] { return FormatPtBr("%10.*n|", {2, preco}); }, "      5,00|"},
      {"%g whole", [&] { return FormatPtBr("%g", {q2}); }, "2"},
      {"%g fraction", [&] { return FormatPtBr("%g", {q05}); }, "0,5"},
      {"item line",
       [&] { return FormatPtBr("%g %-2s x %10.*n = %10.2n", {q2, std::string("UN"), 2, preco, total}); },
       "2 UN x       5,00 =      10,00"},
      {"%m", [] { return FormatPtBr("%m", {1234.5L}); }, "R$ 1.234,50"},
      {"%m negative", [] { return FormatPtBr("%m", {-1.0L}); }, "-R$ 1,00"},
      {"%7.2n", [] { return FormatPtBr("SOMA %7.2n", {50.0L}); }, "SOMA   50,00"},
      {"%% and an integer as a number", [] { return FormatPtBr("%5s%% %n", {"10,00", 3}); }, "10,00% 3,00"},
      {"index", [] { return FormatPtBr("%1:s %0:s", {"a", "b"}); }, "b a"},
      {"width counts characters", [] { return FormatPtBr("[%5s]", {"ção"}); }, "[  ção]"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;

  // In picture patterns, '#,##0' puts a '.' every three digits, '0' forces a digit and '#' may
  // drop it (so 0.## shows 1.5 as 1,5), a trailing '%' scales by 100 (so 0.125 gives 12,50%), and
  // text in single quotes is copied as written.
  const struct {
    const char* pattern;
    long double value;
    const char* expected;
  } floats[] = {
      {"#,##0.00", 1234.5L, "1.234,50"},   {"#,##0.00", 0, "0,00"},          {"#,##0.00", -1234.567L, "-1.234,57"},
      {"R$ #,##0.00", 42.3L, "R$ 42,30"},  {"R$ #,##0.00", 1e6L, "R$ 1.000.000,00"},
      {"#0.00%", 0.125L, "12,50%"},        {"#0.00%", 1, "100,00%"},         {"#,##0.000", 2.0345L, "2,035"},
      {"#,##0.000", 1234.5L, "1.234,500"}, {"0.##", 1.5L, "1,5"},            {"'Total: '0", 7, "Total: 7"},
      {"#,##0.00", 1.005L, "1,01"},
  };
  for (const auto& f : floats) EXPECT_EQ(FormatFloatPattern(f.pattern, f.value), f.expected) << f.pattern;
}

TEST(PtBrFormat, PatternsGiveTheShopsNumbers) { CheckFormats(); }

TEST(PtBrFormat, TheProcessLocaleChangesNothing) {
  common_test::LocaleScope pt(common_test::BrazilianLocales());
  // BrazilianLocales ends with C.UTF-8, so this skips only when no name in that list can be set.
  if (pt.name().empty()) GTEST_SKIP() << "no comma locale installed";
  CheckFormats();
}

// Each call must throw FormatError: a missing argument, an argument of the wrong type for its
// conversion, a non-integer width, an unknown conversion, a lone trailing '%', an index past the
// arguments, or an oversized width.
TEST(PtBrFormat, AMissingOrWrongArgumentRaisesAndNeverReadsMemory) {
  // "%n" is a number here, never printf's write-back.
  const std::function<std::string()> bad[] = {
      [] { return FormatPtBr("%n", {}); },
      [] { return FormatPtBr("%d", {1.5L}); },
      [] { return FormatPtBr("%s", {3}); },
      [] { return FormatPtBr("%n", {"texto"}); },
      [] { return FormatPtBr("%*.2n", {1.5L, 2.0L}); },
      [] { return FormatPtBr("%q", {1}); },
      [] { return FormatPtBr("abc %", {1}); },
      [] { return FormatPtBr("%5:s", {"a"}); },
      [] { return FormatPtBr("%99999999999d", {1}); },
  };
  for (const auto& f : bad) EXPECT_THROW(f(), FormatError);
}

}  // namespace
}  // namespace ordalo
