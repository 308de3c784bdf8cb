#pragma once
// How a row read from the Food database becomes a JSON object for the
// handhelds: one string pair per column, keyed by the column's result name,
// each value in the text form the back office shows (decimals with the comma
// mark and without padding zeros) and sanitised of '"' and '\'.
// Pure functions of the statement's current row; the caller's thread.

#include <string>

#include <nlohmann/json.hpp>

#include "db/firebird.hpp"

namespace ordalo {

// A column value as text: null is empty, a decimal "12.5000" is "12,5", a
// double is written with 15 significant digits and the comma mark; anything
// else as the database gives it.
std::string FieldText(const db::Value& value);

// The current row of an open statement as an object of sanitised strings.
nlohmann::ordered_json RowToJson(const db::Statement& row);

}  // namespace ordalo
