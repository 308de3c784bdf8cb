/*
 * Turns catalog values into the text the handhelds read: a product's fraction letter into its rule
 * code, a column value into regional-format text chosen by its kind, and a JSON answer into one
 * line.
 */
#include "food/catalog_text.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/pt_br.hpp"
#include "common/text.hpp"

namespace ordalo {

// The match is exact and case-sensitive: "c" or " C" give "0".
const char* FractionRuleCode(const std::string& letter) {
  if (letter == "C") return "4";
  if (letter == "P") return "3";
  if (letter == "M") return "2";
  if (letter == "S") return "1";
  return "0";
}

std::string ColumnText(const db::Value& value) {
  switch (value.kind()) {
    case db::Value::Kind::Null:
      return "";
    case db::Value::Kind::Decimal:
      return DecimalTextPtBr(value.AsString());
    case db::Value::Kind::Double:
      return ShortestNumberPtBr(value.AsLongDouble());
    case db::Value::Kind::Timestamp: {
      db::Timestamp t = value.AsTimestamp();
      char buf[40];
      // Only an exact midnight, fraction included, drops the time; 00:00:00.5 prints as
      // "DD/MM/YYYY 00:00:00" because the fraction is never written.
      if (t.hour == 0 && t.minute == 0 && t.second == 0 && t.fraction == 0)
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.day, t.month, t.year);
      else
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute,
                      t.second);
      return buf;
    }
    case db::Value::Kind::Boolean:
      return value.AsBool() ? "True" : "False";
    default:
      return value.AsString();
  }
}

std::string JsonText(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace ordalo
