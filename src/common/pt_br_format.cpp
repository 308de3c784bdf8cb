/*
 * Turns Delphi-style Format and FormatFloat patterns into pt-BR text without the C library.
 * FormatPtBr walks the pattern one character at a time, copies literals, and turns each specifier
 * into a field from the argument list through a cursor that an explicit index can move.
 * FormatFloatPattern splits the pattern into literal prefix and suffix around the span of digit
 * placeholders, rounds through FormatFixed15, then trims, pads and groups the digits. Any
 * specifier that does not fit its arguments ends in Fail, which throws FormatError.
 */
#include "common/pt_br_format.hpp"

#include <cstddef>

#include "common/pt_br.hpp"
#include "common/rounding.hpp"
#include "common/text.hpp"

namespace ordalo {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Every malformed specifier, missing argument or wrong argument kind ends here, with the whole
// pattern in the message.
[[noreturn]] void Fail(std::string_view pattern) {
  throw FormatError("Formato '" + std::string(pattern) + "' inválido ou incompatível com o argumento");
}

// Integer arguments are widened where a decimal number is asked for; a Text argument throws.
long double AsNumber(const FormatArg& a, std::string_view pattern) {
  if (a.kind() == FormatArg::Kind::Number) return a.number();
  if (a.kind() == FormatArg::Kind::Integer) return static_cast<long double>(a.integer());
  Fail(pattern);
}

// A '.' follows a digit when the count of digits to its right is a positive multiple of 3:
// "1234567" gives "1.234.567", and "" gives "".
std::string GroupThousands(std::string_view digits) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    out += digits[i];
    const std::size_t left = digits.size() - i - 1;
    if (left > 0 && left % 3 == 0) out += '.';
  }
  return out;
}

}  // namespace

std::string FormatPtBr(std::string_view pattern, std::initializer_list<FormatArg> args) {
  const FormatArg* arg = args.begin();
  const FormatArg* const end_args = args.end();
  // Arguments are taken in order, and running past the last one throws instead of reading beyond
  // the list.
  auto next = [&]() -> const FormatArg& {
    if (arg == end_args) Fail(pattern);
    return *arg++;
  };
  // Used for the d type and for '*' counts; a Number argument is rejected, not truncated.
  auto next_int = [&]() -> long long {
    const FormatArg& a = next();
    if (a.kind() != FormatArg::Kind::Integer) Fail(pattern);
    return a.integer();
  };

  std::string out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    if (i < pattern.size() && pattern[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // [index ":"] ["-"] [width] ["." precision] type
    auto read_count = [&](long long& value) -> bool {
      // A '*' takes the next integer argument, so that argument is consumed before the field's own
      // argument.
      if (i < pattern.size() && pattern[i] == '*') {
        value = next_int();
        ++i;
        return true;
      }
      bool any = false;
      value = 0;
      while (i < pattern.size() && IsDigit(pattern[i])) {
        value = value * 10 + (pattern[i] - '0');
        // The cap keeps the count from overflowing and bounds the padding that a width can
        // allocate.
        if (value > 1000000) Fail(pattern);
        ++i;
        any = true;
      }
      return any;
    };
    long long width = 0;
    bool has_width = read_count(width);
    // Digits followed by ':' are an argument index, not a width. They move the cursor, so "%1:s
    // %0:s" swaps two texts, and specifiers without an index continue after it.
    if (has_width && i < pattern.size() && pattern[i] == ':') {
      if (width < 0 || static_cast<std::size_t>(width) >= args.size()) Fail(pattern);
      arg = args.begin() + width;
      ++i;
      has_width = false;
      width = 0;
    }
    bool left = false;
    if (i < pattern.size() && pattern[i] == '-') {
      left = true;
      ++i;
    }
    if (!has_width) has_width = read_count(width);
    long long precision = -1;
    if (i < pattern.size() && pattern[i] == '.') {
      ++i;
      // A '.' with no digits after it means precision 0.
      if (!read_count(precision)) precision = 0;
    }
    if (i >= pattern.size()) Fail(pattern);
    // Setting bit 0x20 lowercases ASCII letters, so "%D" works like "%d"; other characters fall to
    // the default case and throw.
    const char type = static_cast<char>(pattern[i] | 0x20);
    ++i;

    std::string field;
    switch (type) {
      case 'd': {
        const long long v = next_int();
        // Unsigned negation keeps the magnitude of LLONG_MIN exact; the zero padding goes after
        // the sign, so -5 with "%.3d" gives "-005".
        const unsigned long long magnitude =
            v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        std::string digits = std::to_string(magnitude);
        while (precision > 0 && static_cast<long long>(digits.size()) < precision) digits.insert(0, 1, '0');
        field = (v < 0 ? "-" : "") + digits;
        break;
      }
      case 's': {
        const FormatArg& a = next();
        if (a.kind() != FormatArg::Kind::Text) Fail(pattern);
        field = precision >= 0 ? Utf8Prefix(a.text(), static_cast<std::size_t>(precision))
                               : std::string(a.text());
        break;
      }
      case 'n':
      case 'f': {
        const long double v = AsNumber(next(), pattern);
        // Precision is clamped to 18 decimals and defaults to 2.
        const int decimals = precision >= 0 ? static_cast<int>(precision > 18 ? 18 : precision) : 2;
        field = FormatNumberPtBr(v, decimals, type == 'n');
        break;
      }
      case 'm': {
        const long double v = AsNumber(next(), pattern);
        const int decimals = precision >= 0 ? static_cast<int>(precision > 18 ? 18 : precision) : 2;
        std::string number = FormatNumberPtBr(v, decimals, true);
        // The sign is moved before the currency mark: -1234.5 gives "-R$ 1.234,50".
        const bool negative = !number.empty() && number[0] == '-';
        if (negative) number.erase(0, 1);
        field = (negative ? "-R$ " : "R$ ") + number;
        break;
      }
      case 'g': field = ShortestNumberPtBr(AsNumber(next(), pattern)); break;
      default: Fail(pattern);
    }
    // Width counts UTF-8 characters, not bytes; a field longer than the width is never cut.
    const std::size_t chars = Utf8Length(field);
    if (has_width && width > 0 && chars < static_cast<std::size_t>(width)) {
      const std::string pad(static_cast<std::size_t>(width) - chars, ' ');
      field = left ? field + pad : pad + field;
    }
    out += field;
  }
  return out;
}

std::string FormatFloatPattern(std::string_view pattern, long double value) {
  // Split into literal prefix, number section and literal suffix.
  std::size_t first = std::string_view::npos, last = std::string_view::npos;
  bool quoted = false;
  char quote = 0;
  // Finds the first and last unquoted '0' or '#'; a digit inside quotes stays literal text.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (quoted) {
      if (c == quote) quoted = false;
      continue;
    }
    if (c == '"' || c == '\'') {
      quoted = true;
      quote = c;
      continue;
    }
    if (c == '0' || c == '#') {
      if (first == std::string_view::npos) first = i;
      last = i;
    }
  }
  // Drops the quote marks but keeps the text between them, and notes an unquoted '%' in the prefix
  // or suffix.
  auto literal = [](std::string_view s, bool& percent) {
    std::string out;
    char q = 0;
    for (char c : s) {
      if (q) {
        if (c == q) q = 0;
        else out += c;
      } else if (c == '"' || c == '\'') {
        q = c;
      } else {
        if (c == '%') percent = true;
        out += c;
      }
    }
    return out;
  };
  bool percent = false;
  // With no placeholder, only the literal text comes back and the value is not printed.
  if (first == std::string_view::npos) return literal(pattern, percent);
  // A decimal mark right after the last placeholder still belongs to the section ("0.").
  std::size_t section_end = last + 1;
  const std::string prefix = literal(pattern.substr(0, first), percent);
  const std::string suffix = literal(pattern.substr(section_end), percent);
  const std::string_view section = pattern.substr(first, section_end - first);

  bool thousands = false;
  int min_int = 0, max_dec = 0, min_dec = 0;
  // Before the '.', a ',' turns on grouping and each '0' is a required integer digit. After it,
  // each placeholder allows one decimal, and min_dec is the position of the last '0'. So
  // "#,##0.0#" gives grouping, min_int 1, max_dec 2, min_dec 1.
  const std::size_t dot = section.find('.');
  for (std::size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (dot == std::string_view::npos || i < dot) {
      if (c == ',') thousands = true;
      if (c == '0') ++min_int;
    } else if (i > dot && (c == '0' || c == '#')) {
      ++max_dec;
      if (c == '0') min_dec = max_dec;
    }
  }
  if (percent) value *= 100;
  std::string text = FormatFixed15(value, max_dec);  // '.' mark, no negative zero
  // Non-finite text comes back bare, without prefix or suffix.
  if (!text.empty() && !IsDigit(text[0]) && text[0] != '-') return text;  // NAN, INF
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.erase(0, 1);
  const std::size_t p = text.find('.');
  // Trailing zeros are dropped down to min_dec, and leading zeros are dropped and then padded back
  // to min_int. So 0.5 with "#.##" gives "0.50", then ",5", and 1234.5 with "#,##0.00" gives
  // "1.234,50".
  std::string int_part = text.substr(0, p);
  std::string frac = p == std::string::npos ? std::string() : text.substr(p + 1);
  while (static_cast<int>(frac.size()) > min_dec && !frac.empty() && frac.back() == '0') frac.pop_back();
  while (!int_part.empty() && int_part[0] == '0') int_part.erase(0, 1);
  while (static_cast<int>(int_part.size()) < min_int) int_part.insert(0, 1, '0');
  if (thousands) int_part = GroupThousands(int_part);
  std::string number = int_part;
  if (!frac.empty()) number += "," + frac;
  return prefix + (negative ? "-" : "") + number + suffix;
}

}  // namespace ordalo
