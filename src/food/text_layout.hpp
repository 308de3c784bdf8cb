#pragma once
// Layout helpers shared by the receipt texts and the fiscal closing: right
// alignment by printed characters and the NCM/CEST layouts printed before a
// product's name. Pure functions; any thread may call them.

#include <string>
#include <string_view>

namespace ordalo {

// `s` with blanks before it up to `width` characters (UTF-8 code points);
// a longer text comes back whole.
std::string AlinharDireita(std::string_view s, int width);
// The NCM's digits as "NNNN.NN" (6 digits) or "NNNN.NN.NN" (8); other
// lengths give the digits alone.
std::string FormatarNCM(std::string_view s);
// The CEST's digits as "NN.NNN.NN" (7 digits); other lengths give the digits alone.
std::string FormatarCEST(std::string_view s);

}  // namespace ordalo
