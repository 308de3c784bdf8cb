/*
 * Maps attendance kinds to and from their stored names through one table indexed by the enum's
 * ordinal, so the table's order must follow the enumeration's values. The lookup by name starts at
 * index 1, so the empty text never maps to a kind and falls through to taDesconhecido.
 */
#include "food/tipo_atendimento.hpp"

#include <array>

namespace ordalo {

namespace {
// Indexed by ordinal; taDesconhecido has no name.
constexpr std::array<std::string_view, 7> kNomes = {
    "", "PEDIDO", "MESA", "COMANDA", "DELIVERY", "CARTÃO DE CONSUMO", "AUTO ATENDIMENTO",
};
}  // namespace

TTipoAtendimento TipoAtendimentoStringsToTipoAtendimento(std::string_view ANome) {
  for (size_t i = 1; i < kNomes.size(); ++i)
    if (ANome == kNomes[i]) return static_cast<TTipoAtendimento>(i);
  return TTipoAtendimento::taDesconhecido;
}

std::string TipoAtendimentoName(TTipoAtendimento ATipo) {
  const int i = static_cast<int>(ATipo);
  if (i < 0 || i >= static_cast<int>(kNomes.size())) return "";
  return std::string(kNomes[static_cast<size_t>(i)]);
}

}  // namespace ordalo
