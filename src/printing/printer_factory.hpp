#pragma once
// The driver for a receipt-printer type setting (1 to 7; any other value is
// "no printer"), so the code that prepares printing has one place to ask.
// Pure function; the driver it returns belongs to the caller.

#include <memory>

#include "printing/cfe_impressora.hpp"
#include "printing/printer_library.hpp"

namespace ordalo {

// `biblioteca` is the maker's library for types 1, 2, 3 and 5, and the
// optional one for type 4 (its bytes go to the byte sink when it is empty);
// its time limit also bounds the raw sinks of types 4 and 6.
std::unique_ptr<TCFeImpressora> CriarImpressora(int tipo, const PrinterLibrarySettings& biblioteca);

}  // namespace ordalo
