#pragma once
// Labels of fraction quantities in line descriptions ("1/2", "1/3", ...) and
// the plain form of a quantity that has no label. Pure functions; any thread.

#include <string>

namespace ordalo {

// The usual label of a share of one unit, by the quantity rounded half up to
// two decimals: 0.5 "1/2"; 0.33 or 0.34 "1/3"; 0.25 "1/4"; 0.2 "1/5"; 0.16
// or 0.17 "1/6"; 0.14 or 0.15 "1/7"; 0.12 or 0.13 "1/8". Empty for any other
// quantity (the caller then looks up table QUANTIDADE).
std::string FractionLabel(long double AQuantidade);

// A quantity as "#,##0.###" writes it in pt-BR: grouped thousands, at most
// three decimals, no trailing zeros ("0,75", "1.234,5", "2").
std::string FormatFractionQuantity(long double AQuantidade);

}  // namespace ordalo
