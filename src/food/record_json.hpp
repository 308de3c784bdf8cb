#pragma once
// How the transfer records read front-end JSON: a member's value as text and
// the integer and decimal readings of that text. Front ends send numbers both
// as JSON numbers and as strings, so every value goes through its text form.
// Pure functions; any thread.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ordalo {

// The text form of member `key` of an object: a string's content, a number or
// Boolean as JSON writes it ("1.5", "12", "true"). Empty when the member is
// absent or holds null, an object or an array (the records treat that as "not
// sent").
std::string JsonMemberText(const nlohmann::ordered_json& object, const std::string& key);

// "Arquivo JSON inválido: { %s }." with the payload cut to a length a
// message and a log can carry (a front end may send megabytes).
std::string InvalidJsonMessage(const std::string& payload);

// The payload as the operations read it: reduced to ASCII, then parsed with
// the nesting bound; anything else than JSON gives a discarded value.
nlohmann::ordered_json ReadPayloadJson(const std::string& payload);

// The whole text as a 32-bit decimal integer (optional sign, digits only);
// 0 when it is anything else, out of range included.
int TextToInteger(std::string_view text);

// A decimal as front ends send it: every '.' becomes ',' and the text is read
// with the comma decimal mark; 0 when it does not read. So "12.5" and "12,5"
// give 12.5 while "1.234,5" (two marks after the replacement) gives 0.
long double FrontEndTextToDecimal(std::string_view text);

}  // namespace ordalo
