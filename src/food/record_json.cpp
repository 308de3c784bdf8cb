/*
 * Turns front-end JSON into values the records use. ReadPayloadJson reduces the payload to ASCII
 * and parses it with a nesting bound. JsonMemberText gives a member's text form, and TextToInteger
 * and FrontEndTextToDecimal read that text. InvalidJsonMessage quotes a shortened payload for
 * errors.
 */
#include "food/record_json.hpp"

#include "common/bounded_json.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "common/pt_br.hpp"
#include "common/text.hpp"

namespace ordalo {

std::string JsonMemberText(const nlohmann::ordered_json& object, const std::string& key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  if (it == object.end()) return "";
  if (it->is_string()) return it->get<std::string>();
  // dump writes a number or Boolean in JSON form, so 12 gives "12" and true gives "true".
  if (it->is_number() || it->is_boolean()) return it->dump();
  return "";
}

std::string InvalidJsonMessage(const std::string& payload) {
  // Enough of a payload to recognise it.
  constexpr size_t kQuotedPayloadLength = 512;
  std::string quoted = Utf8Prefix(payload, kQuotedPayloadLength);
  // The cut counts characters; "..." is appended only when something was actually dropped.
  if (quoted.size() < payload.size()) quoted += "...";
  return "Arquivo JSON inválido: { " + quoted + " }.";
}

nlohmann::ordered_json ReadPayloadJson(const std::string& payload) { return ParseBoundedJson(ReduceToAscii(payload)); }

int TextToInteger(std::string_view text) { return IntegerOrDefault(text, 0); }

long double FrontEndTextToDecimal(std::string_view text) {
  // Every '.' becomes the comma mark before reading, so only one mark of either kind reads as a
  // decimal.
  return ParseNumberPtBr(ReplaceAll(text, ".", ","), 0);
}

}  // namespace ordalo
