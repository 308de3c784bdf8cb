/*
 * Converts the current row of a database statement into a JSON object of strings, one per column,
 * using FieldText for each value's text form.
 */
#include "food/row_json.hpp"

#include "common/pt_br.hpp"
#include "common/text.hpp"

namespace ordalo {

std::string FieldText(const db::Value& value) {
  if (value.kind() == db::Value::Kind::Double) return ShortestNumberPtBr(value.AsLongDouble());
  if (value.kind() == db::Value::Kind::Decimal) return DecimalTextPtBr(value.AsString());
  return value.AsString();
}

nlohmann::ordered_json RowToJson(const db::Statement& row) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  // Keys are the result names. If two columns share a name, the later one overwrites the earlier
  // value in the object.
  for (int i = 0; i < row.FieldCount(); ++i) object[row.FieldName(i)] = RemoverAspasEBarras(FieldText(row.Field(i)));
  return object;
}

}  // namespace ordalo
