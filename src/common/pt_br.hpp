#pragma once
// Brazilian Portuguese formats of numbers and dates, written out explicitly so
// that they never depend on the process locale: the comma decimal mark, the dot
// thousands separator, and Delphi-style date patterns ("DD/MM/YYYY HH:MM:SS").
// Dates are local time (localtime_r). Pure functions; any thread may call them.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ordalo {

// x with `decimals` decimals and ',' as the decimal mark ("1234,50"), rounded as
// FormatFixed15 does; with `thousands` the integer digits are grouped by '.'
// ("1.234,50").
std::string FormatNumberPtBr(long double x, int decimals, bool thousands = false);

// A single-precision value (a weight) as FormatNumberPtBr formats it, taken
// by its shortest decimal text first, so that 0.126f gives "0,13" at 2
// decimals and 2.0345f "2,035" at 3, as the number it stands for would.
std::string FormatFloatPtBr(float x, int decimals, bool thousands = false);

// x in its shortest text of 15 significant digits with ',' as the decimal
// mark, as numbers the server computes are shown: 52.9 -> "52,9", 7 -> "7",
// -0 -> "0".
std::string ShortestNumberPtBr(long double x);

// An exact decimal as the database gives it ("52.9000", "-0.00") without its
// scale padding and with ',' as the decimal mark: "52,9", "0".
std::string DecimalTextPtBr(std::string_view decimal);

// Delphi StrToFloat with ',' as the decimal mark: optional blanks, an optional
// sign, digits with at most one ',' (at least one digit in all), an optional
// exponent ("E" or "e", optional sign, digits), optional blanks. Anything else
// (a '.', a thousands separator, an empty text) does not read.
std::optional<long double> TryParseNumberPtBr(std::string_view text);
long double ParseNumberPtBr(std::string_view text, long double default_value);

// A moment broken down in local time.
struct LocalDateTime {
  int year = 0;
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

LocalDateTime ToLocalDateTime(std::chrono::system_clock::time_point tp);

// Delphi FormatDateTime patterns, letters in any case: d/dd day, m/mm month (or
// minutes right after an h/hh), yy/yyyy year, h/hh hours, n/nn minutes, s/ss
// seconds, z/zzz milliseconds (longer runs such as "dddd" or "mmm" print the
// number with two digits: day and month names are not supported); text between
// '"' or '\'' and every other character are copied as they are.
// "DD/MM/YYYY HH:MM:SS" -> "05/03/2024 14:22:07".
std::string FormatDateTimeBr(const LocalDateTime& t, std::string_view pattern);
std::string FormatDateTimeBr(std::chrono::system_clock::time_point tp, std::string_view pattern);

// The time stamp of the log files' keys and window lines: "DD/MM/YYYY HH:MM:SS".
std::string LogTimeStamp(std::chrono::system_clock::time_point tp = std::chrono::system_clock::now());
// The date in the log files' names: "DD_MM_YYYY".
std::string LogFileDate(std::chrono::system_clock::time_point tp = std::chrono::system_clock::now());

}  // namespace ordalo
