// The type setting picks the driver; an unknown type is the silent "no printer".

#include <gtest/gtest.h>

#include <typeinfo>

#include "printing/cfe_impressora_bema_mp2032.hpp"
#include "printing/cfe_impressora_daruma.hpp"
#include "printing/cfe_impressora_diebold.hpp"
#include "printing/cfe_impressora_elgin.hpp"
#include "printing/cfe_impressora_epson.hpp"
#include "printing/cfe_impressora_sweda.hpp"
#include "printing/impressao_windows.hpp"
#include "printing/printer_factory.hpp"

namespace ordalo {
namespace {

// Checks that CriarImpressora gives each type number its driver class and default column counts,
// and that 0, 8 and 99 give the base TCFeImpressora, whose tested operations all return true.
TEST(PrinterFactory, TypeSettingPicksTheDriverAndItsColumns) {
  struct Case {
    int tipo;
    const std::type_info& type;
    int compactado, normal;
  };
  const Case cases[] = {
      {1, typeid(TCFeImpressoraEpson), 56, 42},      {2, typeid(TCFeImpressoraBemaMP2032), 64, 48},
      {3, typeid(TCFeImpressoraSweda), 56, 42},      {4, typeid(TCFeImpressoraDiebold), 64, 42},
      {5, typeid(TCFeImpressoraDaruma), 57, 44},     {6, typeid(TCFeImpressoraElgin), 64, 42},
      {7, typeid(TImpressaoWindows), 0, 0},          {0, typeid(TCFeImpressora), 0, 0},
      {8, typeid(TCFeImpressora), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tipo);
    auto p = CriarImpressora(c.tipo, {});
    // typeid of the dereferenced pointer gives the dynamic type, so a base object matches only
    // TCFeImpressora itself.
    EXPECT_EQ(typeid(*p), c.type);
    EXPECT_EQ(p->Configuracoes().ColunasCompactado, c.compactado);
    EXPECT_EQ(p->Configuracoes().ColunasNormal, c.normal);
    // ColunasExpandido is 0 for every type, and the page printer and base class also report 0
    // compactado and normal columns.
    EXPECT_EQ(p->Configuracoes().ColunasExpandido, 0);
  }
  // No printer: every operation succeeds and prints nothing.
  auto none = CriarImpressora(99, {});
  EXPECT_TRUE(none->AbrirPorta());
  EXPECT_TRUE(none->ImprimirTexto("<negrito>x</negrito>"));
  EXPECT_TRUE(none->ImprimirImagemLogo("/nao/existe.png", "x"));
  EXPECT_TRUE(none->AcionarGaveta());
  EXPECT_TRUE(none->AcionarGuilhotina(TGuilhotinaTipo::guiTotal));
  EXPECT_TRUE(none->FecharPorta());
}

}  // namespace
}  // namespace ordalo
