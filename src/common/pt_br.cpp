/*
 * Formats and parses numbers and dates in Brazilian style: a comma as the decimal mark, a dot
 * between thousands, and day-first dates. Number output starts from FormatGeneral15 or
 * FormatFixed15 and swaps the mark. Parsing goes the other way, rewriting the text into the "C"
 * form that from_chars reads. Dates are turned into a LocalDateTime in the local time zone, then
 * laid out by a pattern of letter runs.
 */
#include "common/pt_br.hpp"

#include <charconv>
#include <ctime>
#include <mutex>

#include "common/rounding.hpp"

namespace ordalo {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Every control character and the space count as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Pads with zeros on the left and never cuts: 7 with width 2 gives "07", and 2024 with width 2
// stays "2024".
void AppendPadded(std::string& out, int value, int width) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  for (auto len = static_cast<int>(r.ptr - buf); len < width; ++len) out += '0';
  out.append(buf, r.ptr);
}

}  // namespace

std::string ShortestNumberPtBr(long double x) {
  std::string s = FormatGeneral15(x);
  for (char& ch : s)
    if (ch == '.') ch = ',';
  if (s == "-0") s = "0";
  return s;
}

std::string DecimalTextPtBr(std::string_view decimal) {
  std::string s(decimal);
  // Zeros are trimmed only after a dot, so "100" keeps its zeros. "12.500" gives "12,5" and
  // "3.000" gives "3".
  if (auto dot = s.find('.'); dot != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    else s[dot] = ',';
  }
  if (s == "-0") s = "0";
  return s;
}

std::string FormatNumberPtBr(long double x, int decimals, bool thousands) {
  std::string text = FormatFixed15(x, decimals);
  const auto dot = text.find('.');
  if (dot != std::string::npos) text[dot] = ',';
  if (!thousands) return text;
  // Example: "-1234567,89" has first = 1 and end = 8. Dots go in after the digits that leave 6 and
  // 3 digits to their left, giving "-1.234.567,89".
  const std::size_t first = (!text.empty() && text[0] == '-') ? 1 : 0;
  std::size_t end = dot == std::string::npos ? text.size() : dot;
  if (!IsDigit(text[first])) return text;  // "NAN", "INF"
  std::string out = text.substr(0, first);
  for (std::size_t i = first; i < end; ++i) {
    out += text[i];
    const std::size_t left = end - i - 1;
    if (left > 0 && left % 3 == 0) out += '.';
  }
  out.append(text, end);
  return out;
}

std::string FormatFloatPtBr(float x, int decimals, bool thousands) {
  char buf[64];
  // to_chars gives the shortest text that reads back as the same float, so 0.1f becomes the long
  // double 0.1 rather than 0.100000001490116. Rounding to `decimals` then works on the value the
  // float shows.
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  long double value = x;
  std::from_chars(buf, r.ptr, value);
  return FormatNumberPtBr(value, decimals, thousands);
}

// Accepts an optional sign, digits, an optional comma followed by digits, and an optional exponent
// that needs at least one digit. At least one mantissa digit is required overall. "1.000" is
// refused because a dot is not allowed, while "+,5" reads as 0.5.
std::optional<long double> TryParseNumberPtBr(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  text = text.substr(b, e - b);

  // Rewrite into the "C" form that from_chars reads, checking the shape.
  std::string c_form;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') c_form += '-';
    ++i;
  }
  int digits = 0;
  while (i < text.size() && IsDigit(text[i])) {
    c_form += text[i++];
    ++digits;
  }
  if (i < text.size() && text[i] == ',') {
    c_form += '.';
    ++i;
    while (i < text.size() && IsDigit(text[i])) {
      c_form += text[i++];
      ++digits;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    c_form += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) c_form += text[i++];
    int exp_digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
      c_form += text[i++];
      ++exp_digits;
    }
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  long double value = 0;
  const char* begin = c_form.data();
  if (*begin == '-' && c_form.size() > 1 && c_form[1] == '.') {
    // from_chars wants a digit before the mark: "-.5" -> "-0.5".
    c_form.insert(1, 1, '0');
    begin = c_form.data();
  } else if (*begin == '.') {
    c_form.insert(0, 1, '0');
    begin = c_form.data();
  }
  const auto r = std::from_chars(begin, begin + c_form.size(), value);
  // A value out of range makes from_chars report an error, and the result is nullopt.
  if (r.ec != std::errc() || r.ptr != begin + c_form.size()) return std::nullopt;
  return value;
}

long double ParseNumberPtBr(std::string_view text, long double default_value) {
  return TryParseNumberPtBr(text).value_or(default_value);
}

LocalDateTime ToLocalDateTime(std::chrono::system_clock::time_point tp) {
  // localtime_r need not read TZ itself; tzset once for the process.
  static std::once_flag tz_once;
  std::call_once(tz_once, [] { tzset(); });
  const auto since_epoch = tp.time_since_epoch();
  // floor, not truncation, keeps the milliseconds in 0..999 for times before the epoch as well.
  auto secs = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - secs);
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  localtime_r(&t, &tm);
  LocalDateTime out;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.millisecond = static_cast<int>(ms.count());
  return out;
}

// Runs of the same letter in either case form one token, and quoted text is copied as written. A
// quote with no closing mark runs to the end of the pattern. Characters that are not letters are
// copied one at a time.
std::string FormatDateTimeBr(const LocalDateTime& t, std::string_view pattern) {
  std::string out;
  char last_token = 0;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '"' || c == '\'') {
      const auto close = pattern.find(c, i + 1);
      const auto end = close == std::string_view::npos ? pattern.size() : close;
      out.append(pattern.substr(i + 1, end - i - 1));
      i = end == pattern.size() ? end : end + 1;
      continue;
    }
    char token = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    std::size_t count = 1;
    while (i + count < pattern.size() && (pattern[i + count] | 0x20) == (c | 0x20)) ++count;
    if (token < 'A' || token > 'Z') {
      out += c;
      ++i;
      continue;
    }
    // An M run right after an H run means minutes: "HH:MM" gives minutes, and "DD/MM" gives the
    // month. Because last_token skips non-letters, the colon in between does not matter.
    if (token == 'M' && last_token == 'H') token = 'N';
    last_token = token;
    switch (token) {
      case 'D': AppendPadded(out, t.day, count >= 2 ? 2 : 1); break;
      case 'M': AppendPadded(out, t.month, count >= 2 ? 2 : 1); break;
      case 'Y':
        // "Y" and "YY" give the year's last two digits, while three or more Ys give four.
        if (count <= 2) {
          AppendPadded(out, t.year % 100, 2);
        } else {
          AppendPadded(out, t.year, 4);
        }
        break;
      case 'H': AppendPadded(out, t.hour, count >= 2 ? 2 : 1); break;
      case 'N': AppendPadded(out, t.minute, count >= 2 ? 2 : 1); break;
      case 'S': AppendPadded(out, t.second, count >= 2 ? 2 : 1); break;
      case 'Z': AppendPadded(out, t.millisecond, count >= 3 ? 3 : 1); break;
      // Any other letter run is copied to the output unchanged.
      default: out.append(pattern.substr(i, count)); break;
    }
    i += count;
  }
  return out;
}

std::string FormatDateTimeBr(std::chrono::system_clock::time_point tp, std::string_view pattern) {
  return FormatDateTimeBr(ToLocalDateTime(tp), pattern);
}

std::string LogTimeStamp(std::chrono::system_clock::time_point tp) {
  return FormatDateTimeBr(tp, "DD/MM/YYYY HH:MM:SS");
}

std::string LogFileDate(std::chrono::system_clock::time_point tp) {
  return FormatDateTimeBr(tp, "DD_MM_YYYY");
}

}  // namespace ordalo
