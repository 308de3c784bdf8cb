#include "food/row_json.hpp"

#include <algorithm>

#include "common/rounding.hpp"
#include "common/text.hpp"

namespace ordalo {

std::string FieldText(const db::Value& value) {
  std::string text = value.AsString();
  if (value.kind() == db::Value::Kind::Double) {
    text = FormatGeneral15(value.AsLongDouble());
    std::replace(text.begin(), text.end(), '.', ',');
  } else if (value.kind() == db::Value::Kind::Decimal) {
    if (auto dot = text.find('.'); dot != std::string::npos) {
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
      else text[dot] = ',';
    }
    if (text == "-0") text = "0";
  }
  return text;
}

nlohmann::ordered_json RowToJson(const db::Statement& row) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (int i = 0; i < row.FieldCount(); ++i) object[row.FieldName(i)] = RemoverAspasEBarras(FieldText(row.Field(i)));
  return object;
}

}  // namespace ordalo
