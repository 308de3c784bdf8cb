#include "common/rounding.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace ordalo {
namespace {

constexpr int kSignificant = 15;

// |x| as decimal digits d0 d1 ... with the first digit at place 10^exponent.
// digits is empty for zero.
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// Adds one unit at the last digit; a carry out of the first digit makes the
// text "1" followed by zeros one place higher.
void IncrementLast(DecimalDigits& d) {
  for (auto i = d.digits.size(); i-- > 0;) {
    if (d.digits[i] != '9') {
      ++d.digits[i];
      return;
    }
    d.digits[i] = '0';
  }
  d.digits.insert(d.digits.begin(), '1');
  d.digits.pop_back();
  ++d.exponent;
}

// Keeps the first `keep` digits (keep >= 1), rounding a half away from zero on
// the digits themselves.
void RoundDigits(DecimalDigits& d, std::size_t keep) {
  if (d.digits.size() <= keep) return;
  const bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) IncrementLast(d);
}

void StripTrailingZeros(DecimalDigits& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

// x (finite) rounded to 15 significant digits, a half away from zero. The 45
// digits asked of to_chars are correctly rounded; for a 64-bit mantissa the
// exact value is never that close to a half of the 15th digit without being
// one, so the 16th digit alone decides.
DecimalDigits Round15(long double x) {
  DecimalDigits d;
  if (x == 0) return d;
  d.negative = std::signbit(x);
  char buf[96];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 44);
  if (r.ec != std::errc()) throw std::runtime_error("Round15: to_chars failed");
  const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  const auto e = text.find('e');
  d.digits.reserve(46);
  for (char c : text.substr(0, e)) {
    if (c != '.') d.digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = text.substr(e + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  d.exponent = exponent;
  RoundDigits(d, kSignificant);
  return d;
}

// Rounds to `decimals` decimals (a half away from zero on the digits).
void RoundToDecimals(DecimalDigits& d, int decimals) {
  if (d.digits.empty()) return;
  const long keep = static_cast<long>(d.exponent) + decimals + 1;  // digits at places >= 10^-decimals
  if (keep >= static_cast<long>(d.digits.size())) return;
  if (keep <= 0) {
    // All digits lie below 10^-decimals; only a first digit at the place right
    // below, 5 or more, rounds up to one unit.
    if (keep == 0 && d.digits[0] >= '5') {
      d.digits = "1";
      d.exponent = -decimals;
    } else {
      d.digits.clear();
      d.exponent = 0;
    }
    return;
  }
  RoundDigits(d, static_cast<std::size_t>(keep));
}

char DigitAt(const DecimalDigits& d, int place) {
  const long index = static_cast<long>(d.exponent) - place;
  if (index < 0 || index >= static_cast<long>(d.digits.size())) return '0';
  return d.digits[static_cast<std::size_t>(index)];
}

std::string NonFinite(long double x) {
  if (std::isnan(x)) return "NAN";
  return x < 0 ? "-INF" : "INF";
}

std::string FixedText(const DecimalDigits& d, int decimals) {
  std::string out;
  const bool zero = d.digits.empty();
  if (d.negative && !zero) out += '-';
  if (zero || d.exponent < 0) {
    out += '0';
  } else {
    for (int place = d.exponent; place >= 0; --place) out += DigitAt(d, place);
  }
  if (decimals > 0) {
    out += '.';
    for (int place = -1; place >= -decimals; --place) out += DigitAt(d, place);
  }
  return out;
}

long double ReadBack(const std::string& text) {
  long double value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    throw std::runtime_error("rounding: cannot read back \"" + text + "\"");
  }
  return value;
}

}  // namespace

std::string FormatFixed15(long double x, int decimals) {
  if (!std::isfinite(x)) return NonFinite(x);
  if (decimals < 0) decimals = 0;
  DecimalDigits d = Round15(x);
  RoundToDecimals(d, decimals);
  return FixedText(d, decimals);
}

std::string FormatGeneral15(long double x) {
  if (!std::isfinite(x)) return NonFinite(x);
  DecimalDigits d = Round15(x);
  StripTrailingZeros(d);
  if (d.digits.empty()) return "0";
  std::string out = d.negative ? "-" : "";
  if (d.exponent >= kSignificant || d.exponent < -5) {
    out += d.digits[0];
    if (d.digits.size() > 1) {
      out += '.';
      out.append(d.digits, 1);
    }
    out += 'E';
    out += std::to_string(d.exponent);
    return out;
  }
  const int decimals = static_cast<int>(d.digits.size()) - 1 - d.exponent;
  return out + FixedText(DecimalDigits{false, d.digits, d.exponent}, decimals > 0 ? decimals : 0);
}

long double ArredondarDireto(int d, long double x) {
  if (!std::isfinite(x)) return x;
  return ReadBack(FormatFixed15(x, d));
}

long double ArredondarMeioAcima(int d, long double x) {
  if (!std::isfinite(x)) return x;
  if (d < 0) d = 0;
  std::string text = FormatFixed15(x, d + 1);
  const char last = text.back();
  text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (last >= '5') {
    // Raise the remaining text by one unit of its last place, away from zero.
    const std::size_t first = text[0] == '-' ? 1 : 0;
    std::size_t i = text.size();
    bool carry = true;
    while (carry && i > first) {
      char& c = text[--i];
      if (c == '.') continue;
      if (c == '9') {
        c = '0';
      } else {
        ++c;
        carry = false;
      }
    }
    if (carry) text.insert(first, 1, '1');
  }
  const long double result = ReadBack(text);
  return result == 0 ? 0.0L : result;  // "-0.00" after a cut reads as plain zero
}

}  // namespace ordalo
