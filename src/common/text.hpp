#pragma once
// Plain text helpers shared by every layer: the reduction of answers to 7-bit
// ASCII, the JSON sanitiser, Latin-1 <-> UTF-8 by code-point arithmetic, and
// the small trimming, case and splitting helpers the system relies on.
//
// Every function here is pure and independent of the process locale (the console
// links Qt, which may set LC_CTYPE/LC_NUMERIC to pt_BR): case folding and
// character classes are ASCII only. All functions may be called from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ordalo {

// Best-fit reduction of UTF-8 text to 7-bit ASCII with a fixed table of our own
// (not iconv's //TRANSLIT, which depends on the locale). Accented Latin letters
// lose their accent (á -> a, Ç -> C, ø -> o, æ -> ae, ß -> ss), typographic
// punctuation becomes its plain form (dashes -> '-', ellipsis -> "..."), every
// curly or angled quote, single or double, becomes '\''. Characters without a
// mapping give one '?' per code point; each invalid UTF-8 sequence (including
// stray Latin-1 bytes) gives one '?'. ASCII bytes pass unchanged.
// The output never holds a '"' or a '\\' that was not in the input: the
// reduction runs on JSON text before that text is parsed.
std::string ReduceToAscii(std::string_view utf8);

// The sanitiser for values pasted into JSON text: the text without any '"' and any '\\'.
std::string RemoverAspasEBarras(std::string_view text);

// Only the ASCII digits of the text, in order.
std::string SomenteNumeros(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Each byte is a Latin-1 code point; the result is its UTF-8 form.
std::string Latin1ToUtf8(std::string_view latin1);
// UTF-8 to Latin-1; code points above U+00FF and invalid sequences give '?'.
std::string Utf8ToLatin1(std::string_view utf8);
// UTF-8 that a Latin-1 column can hold: Latin-1 letters stay as they are, every
// other code point takes its ASCII best fit (as ReduceToAscii: a curly quote
// becomes '\'', an emoji '?'). The result is UTF-8.
std::string FoldToLatin1(std::string_view utf8);

// Delphi's Trim family: removes leading and/or trailing bytes <= ' ' (blanks
// and control characters, as Delphi does).
std::string_view TrimView(std::string_view text);
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

// ASCII case conversion; bytes outside 'a'-'z' / 'A'-'Z' are unchanged.
char AsciiUpper(char c);
char AsciiLower(char c);
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);
// Equality ignoring ASCII case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// True when `text` begins with `prefix`, ignoring ASCII case.
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);

// Strict split at `separator` (Delphi TStringList with StrictDelimiter): only
// the separator separates, blanks and quotes are ordinary characters and empty
// fields are kept ("a;;b;" -> "a", "", "b", ""). An empty text has no field.
std::vector<std::string> SplitStrict(std::string_view text, char separator);

// Loose split (Delphi TStringList.DelimitedText without StrictDelimiter): the
// separator and any byte <= ' ' separate entries, runs of blanks count once, and
// a double quote at the start of an entry groups text up to the closing quote
// (a doubled quote inside stands for one quote). "1 ;2" -> "1", "2";
// "\"a b\";c" -> "a b", "c".
std::vector<std::string> SplitLoose(std::string_view text, char separator);

// The characters (code points) of UTF-8 text: every byte that does not
// continue a character counts one, so widths count what is printed.
size_t Utf8Length(std::string_view utf8);

// The first n characters (code points) of UTF-8 text, never cutting one in
// half; the whole text when it is shorter.
std::string Utf8Prefix(std::string_view utf8, size_t n);

// Delphi's Copy(text, index, count) on bytes, range-safe: `count` bytes from
// the 1-based position `index`, fewer (or none) when the text is shorter; an
// index below 1 counts from 1. Fields cut by position from what a terminal
// sends (a card transaction's "time") never throw on a short text.
std::string CopyByPosition(std::string_view text, size_t index, size_t count);

// A whole decimal number as front ends and settings write it (Delphi's
// StrToInt): blanks and control bytes around it are ignored, one optional
// sign, then decimal digits only, within 32 bits. " 120" is 120; "12a",
// "1.5", "" and "+" are not numbers. Every order number, table number and
// code is read with this, so a text means the same number everywhere.
std::optional<int> ParseInteger(std::string_view text);
// ParseInteger, or `def` when the text is not a number (Delphi's StrToIntDef).
int IntegerOrDefault(std::string_view text, int def);

// Replaces every occurrence of `from` (not empty) by `to`.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace ordalo
