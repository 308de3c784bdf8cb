#pragma once
// How catalog answers write values as text. The handhelds read numbers in the
// shop's regional format (comma decimal mark, no trailing zeros, as the back
// office shows them): a number computed here and a number copied from a
// column come out alike ("52,9", "7", "0,5"). Pure functions; any thread.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "db/firebird.hpp"

namespace ordalo {

// The code front ends read for a product's FRACAO_VENDA letter: "C" "4",
// "P" "3", "M" "2", "S" "1", anything else "0".
const char* FractionRuleCode(const std::string& letter);

// A column's value as text: numbers as ShortestNumberPtBr (a decimal exactly
// as stored, without its scale padding), a time stamp as "DD/MM/YYYY HH:MM:SS" (the date alone at
// midnight), text as it is, null as "".
std::string ColumnText(const db::Value& value);

// The JSON text of an answer, on one line, with text left as UTF-8 (the
// answer path reduces it to ASCII); an invalid UTF-8 sequence becomes U+FFFD.
std::string JsonText(const nlohmann::ordered_json& value);

}  // namespace ordalo
