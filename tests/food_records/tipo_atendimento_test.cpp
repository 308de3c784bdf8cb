/*
 * Checks the mapping between the stored names and TTipoAtendimento in both directions. The lookup
 * matches only the exact upper-case UTF-8 names. The name function is its inverse for ordinals 1
 * to 6 and gives an empty string for taDesconhecido and out-of-range ordinals.
 */
#include "food/tipo_atendimento.hpp"

#include <gtest/gtest.h>

namespace ordalo {
namespace {

TEST(TTipoAtendimento, StoredNamesMapToKindsExactly) {
  struct Case {
    const char* nome;
    TTipoAtendimento tipo;
  } cases[] = {
      {"PEDIDO", TTipoAtendimento::taPedido},
      {"MESA", TTipoAtendimento::taMesa},
      {"COMANDA", TTipoAtendimento::taComanda},
      {"DELIVERY", TTipoAtendimento::taDelivery},
      {"CARTÃO DE CONSUMO", TTipoAtendimento::taCartaoConsumo},
      {"AUTO ATENDIMENTO", TTipoAtendimento::taAutoAtendimento},
      {"Mesa", TTipoAtendimento::taDesconhecido},
      {"CARTAO DE CONSUMO", TTipoAtendimento::taDesconhecido},
      {"CART\xC3O DE CONSUMO", TTipoAtendimento::taDesconhecido},  // Latin-1 bytes, not our UTF-8
      {"MESA ", TTipoAtendimento::taDesconhecido},
      {"", TTipoAtendimento::taDesconhecido},
  };
  // A difference in case, accent, encoding or a trailing space gives taDesconhecido, so the lookup
  // neither folds nor trims.
  for (const auto& c : cases) EXPECT_EQ(TipoAtendimentoStringsToTipoAtendimento(c.nome), c.tipo) << c.nome;
}

TEST(TTipoAtendimento, NameIsTheInverseAndEmptyForUnknownKinds) {
  // Ordinals 1 to 6 are the six named kinds, and each must come back unchanged through its name.
  for (int i = 1; i <= 6; ++i) {
    auto tipo = static_cast<TTipoAtendimento>(i);
    EXPECT_EQ(TipoAtendimentoStringsToTipoAtendimento(TipoAtendimentoName(tipo)), tipo) << i;
  }
  EXPECT_EQ(TipoAtendimentoName(TTipoAtendimento::taCartaoConsumo), "CARTÃO DE CONSUMO");
  EXPECT_EQ(TipoAtendimentoName(TTipoAtendimento::taDesconhecido), "");
  // Ordinals 7 and -1 have no name, and each must give an empty string.
  EXPECT_EQ(TipoAtendimentoName(static_cast<TTipoAtendimento>(7)), "");
  EXPECT_EQ(TipoAtendimentoName(static_cast<TTipoAtendimento>(-1)), "");
}

}  // namespace
}  // namespace ordalo
