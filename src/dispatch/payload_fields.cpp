/*
 * Reads the order fields that callers need from a request payload. The text is reduced to US-ASCII
 * and parsed as bounded JSON. Anything other than a JSON object returns the defaults, with
 * is_object false.
 */
#include "dispatch/payload_fields.hpp"

#include <nlohmann/json.hpp>

#include "common/bounded_json.hpp"
#include "common/text.hpp"

namespace ordalo {

namespace {
// Strings come back as they are, other scalars as their JSON text, and null, objects and arrays as
// empty, so both 12 and "12" give 12 after IntegerOrDefault.
std::string ScalarText(const nlohmann::ordered_json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null() || v.is_object() || v.is_array()) return "";
  return v.dump();
}
}  // namespace

PayloadFields ReadPayloadFields(std::string_view payload) {
  PayloadFields f;
  if (payload.empty()) return f;
  auto j = ParseBoundedJson(ReduceToAscii(payload));
  if (!j.is_object()) return f;
  f.is_object = true;
  if (auto it = j.find("dispositivo"); it != j.end()) f.dispositivo = ScalarText(*it);
  if (auto it = j.find("porta"); it != j.end()) f.porta = ScalarText(*it);
  if (auto it = j.find("numeroCupom"); it != j.end()) f.numeroCupom = IntegerOrDefault(ScalarText(*it), 0);
  if (auto it = j.find("itemCaixa"); it != j.end()) f.itemCaixa = IntegerOrDefault(ScalarText(*it), 0);
  return f;
}

}  // namespace ordalo
