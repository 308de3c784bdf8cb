#include "food/record_json.hpp"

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
  if (it->is_number() || it->is_boolean()) return it->dump();
  return "";
}

int TextToInteger(std::string_view text) {
  // from_chars takes a '-' but no '+'; after a '+' only digits may follow.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return 0;
  }
  int value = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return 0;
  return value;
}

long double FrontEndTextToDecimal(std::string_view text) {
  return ParseNumberPtBr(ReplaceAll(text, ".", ","), 0);
}

}  // namespace ordalo
