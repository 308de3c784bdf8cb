/*
 * Measures bracket depth of JSON text in one loop before the parser sees it, so deep nesting is
 * refused without recursion.
 */
#include "common/bounded_json.hpp"

#include <nlohmann/json.hpp>

namespace ordalo {

bool JsonNestingWithin(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;  // the escaped character cannot end the string
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        // A stray closing bracket never drives the depth below zero; malformed text is left for
        // the parser to reject.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

nlohmann::ordered_json ParseBoundedJson(std::string_view text) {
  if (!JsonNestingWithin(text)) return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
  // With exceptions off (false), a parse error also gives a discarded value.
  return nlohmann::ordered_json::parse(text, nullptr, false);
}

}  // namespace ordalo
