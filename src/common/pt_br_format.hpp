#pragma once
// The pt-BR formatter of our own for the Format and FormatFloat patterns that
// receipt and weight texts use. Patterns are interpreted here, argument by
// argument, and never handed to printf (whose "%n" would write memory): a
// pattern that asks for an argument that is missing or of the wrong kind
// raises FormatError instead. Numbers use ',' as the decimal mark and '.' for
// thousands, whatever the process locale. Pure functions; any thread may call
// them.

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ordalo {

class FormatError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// One argument of FormatPtBr: a whole number, a decimal number or a text.
class FormatArg {
 public:
  enum class Kind { Integer, Number, Text };
  FormatArg(int v) : kind_(Kind::Integer), integer_(v) {}
  FormatArg(long v) : kind_(Kind::Integer), integer_(v) {}
  FormatArg(long long v) : kind_(Kind::Integer), integer_(v) {}
  FormatArg(double v) : kind_(Kind::Number), number_(v) {}
  FormatArg(long double v) : kind_(Kind::Number), number_(v) {}
  FormatArg(const char* v) : kind_(Kind::Text), text_(v) {}
  FormatArg(std::string_view v) : kind_(Kind::Text), text_(v) {}
  FormatArg(const std::string& v) : kind_(Kind::Text), text_(v) {}

  Kind kind() const { return kind_; }
  long long integer() const { return integer_; }
  long double number() const { return number_; }
  std::string_view text() const { return text_; }

 private:
  Kind kind_;
  long long integer_ = 0;
  long double number_ = 0;
  std::string_view text_;
};

// Delphi's Format with pt-BR settings. Each specifier is
// "%" [index ":"] ["-"] [width] ["." precision] type, width and precision
// being digits or "*" (taken from the next integer argument); "%%" is a '%'.
// Types: d (integer; precision = least digits, zero-padded), s (text;
// precision = most characters), n (thousands and 2 decimals by default), f
// (fixed, 2 decimals by default), m (money "R$ 1.234,56", "-R$ 1,00"), g
// (general: 15 significant digits, shortest form, "2", "0,5"). Integers are
// accepted where a decimal number is asked for. Width counts characters and
// pads with blanks on the left, or on the right with "-".
std::string FormatPtBr(std::string_view pattern, std::initializer_list<FormatArg> args);

// Delphi's FormatFloat with pt-BR settings for patterns of one section:
// digit placeholders "0" (always a digit) and "#" (a digit when significant),
// "," anywhere in the integer part for thousands grouping, "." for the
// decimal mark, "%" in the literal text multiplying by 100, text between
// quotes and every other character copied. The minus sign goes just before
// the first digit. "#,##0.00" -> "1.234,50"; "R$ #,##0.00" -> "R$ 1.234,50";
// "#0.00%" with 0.125 -> "12,50%".
std::string FormatFloatPattern(std::string_view pattern, long double value);

}  // namespace ordalo
