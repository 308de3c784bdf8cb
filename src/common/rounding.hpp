#pragma once
// Rounding of amounts through decimal text, as the system defines it:
// a value is first written with at most 15 significant digits, then with d
// decimals, each step rounding a half away from zero on the decimal digits, and
// the text is read back. The texts always use '.' as the decimal mark and never
// depend on the process locale (std::to_chars / std::from_chars only).
// Pure functions; any thread may call them.

#include <string>

namespace ordalo {

// x in fixed-point notation with exactly `decimals` decimals (none and no '.'
// when decimals <= 0): x is first rounded to 15 significant digits, then that
// decimal text to `decimals` decimals, a half going away from zero each time.
// FormatFixed15(1.005L, 2) == "1.01"; FormatFixed15(-0.001L, 2) == "0.00" (no
// negative zero). Values of 1e15 and above print all their integer digits (the
// 15 significant ones followed by zeros). NaN and infinities give "NAN", "INF"
// and "-INF".
std::string FormatFixed15(long double x, int decimals);

// Delphi's FloatToStr: x rounded to 15 significant digits in the shortest text,
// fixed notation when 1e-5 <= |x| < 1e15 ("1.5", "0.001", "12"), scientific
// otherwise ("1E15", "1.5E-6").
std::string FormatGeneral15(long double x);

// ArredondarDireto(d, x): FormatFixed15(x, d) read back.
long double ArredondarDireto(int d, long double x);

// ArredondarMeioAcima(d, x): y = ArredondarDireto(d + 1, x); when the (d+1)-th
// decimal of y is 0, y; when it is 5 to 9, y raised (away from zero) to the next
// multiple of 10^-d; when 1 to 4, y with that decimal cut. So 1.2349 -> 1.24 at
// d = 2, where ArredondarDireto gives 1.23. This is the result of the system's
// digit-by-digit climb, computed on the text in one step.
long double ArredondarMeioAcima(int d, long double x);

}  // namespace ordalo
