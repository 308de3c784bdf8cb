/*
 * Maps a numeric printer-type setting to a new driver returned as a unique_ptr owned by the
 * caller. Types 1 to 6 select a maker's driver and 7 selects the page printer. Any other value
 * gives a plain TCFeImpressora.
 */
#include "printing/printer_factory.hpp"

#include "printing/cfe_impressora_bema_mp2032.hpp"
#include "printing/cfe_impressora_daruma.hpp"
#include "printing/cfe_impressora_diebold.hpp"
#include "printing/cfe_impressora_elgin.hpp"
#include "printing/cfe_impressora_epson.hpp"
#include "printing/cfe_impressora_sweda.hpp"
#include "printing/impressao_windows.hpp"

namespace ordalo {

std::unique_ptr<TCFeImpressora> CriarImpressora(int tipo, const PrinterLibrarySettings& biblioteca) {
  switch (tipo) {
    case 1: return std::make_unique<TCFeImpressoraEpson>(biblioteca);
    case 2: return std::make_unique<TCFeImpressoraBemaMP2032>(biblioteca);
    case 3: return std::make_unique<TCFeImpressoraSweda>(biblioteca);
    case 4: return std::make_unique<TCFeImpressoraDiebold>(biblioteca);
    case 5: return std::make_unique<TCFeImpressoraDaruma>(biblioteca);
    // Type 6 takes only the time limit from the settings, not the library path or code page.
    case 6: return std::make_unique<TCFeImpressoraElgin>(biblioteca.TempoLimite);
    case 7: return std::make_unique<TImpressaoWindows>();
    default: return std::make_unique<TCFeImpressora>();
  }
}

}  // namespace ordalo
