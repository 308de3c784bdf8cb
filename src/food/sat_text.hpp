#pragma once
// Small text and date helpers of the fiscal closing: product codes (EAN
// check), the telephone layout, the SAT's time stamp and the plain tag
// extraction used on the authorised XML; the NCM/CEST layouts and right
// alignment come with food/text_layout.hpp, shared with the receipt texts.
// Pure functions; any thread may call them; none reads outside its input.

#include <optional>
#include <string>
#include <string_view>

#include "db/firebird.hpp"
#include "food/text_layout.hpp"

namespace ordalo {

// An EAN-8, UPC-12, EAN-13 or GTIN-14 whose check digit is right.
bool CodigoEANValido(std::string_view s);
std::string FormatarTelefone(std::string_view s);

// "yyyymmddhhnnss" as a moment; empty when the digits make no valid date-time.
std::optional<db::Timestamp> FormataDataSAT(std::string_view s);

// The text between the first "<tag" (its ">") and the first "</tag"; empty
// when the closing tag is missing or comes before the opening one.
std::string ExtrairConteudoTag(std::string_view xml, std::string_view tag);

// A Delphi date-time (days since 1899-12-30, fraction of the day) as a moment.
db::Timestamp TimestampDeDataHora(double data_hora);

}  // namespace ordalo
