#pragma once
// The kinds of order (attendance) and their names as CABECALHO_VENDA.TIPO_ATENDIMENTO
// stores them. Stored and compared by ordinal. Pure functions; any thread.

#include <string>
#include <string_view>

namespace ordalo {

enum class TTipoAtendimento : int {
  taDesconhecido = 0,
  taPedido = 1,
  taMesa = 2,
  taComanda = 3,
  taDelivery = 4,
  taCartaoConsumo = 5,
  taAutoAtendimento = 6,
};

// The kind named by a stored text: "PEDIDO", "MESA", "COMANDA", "DELIVERY",
// "CARTÃO DE CONSUMO" or "AUTO ATENDIMENTO", matched exactly (case and accent
// count); any other text is taDesconhecido.
TTipoAtendimento TipoAtendimentoStringsToTipoAtendimento(std::string_view ANome);

// The stored name of a kind, the inverse of the above; empty for taDesconhecido
// and for any ordinal outside the enumeration.
std::string TipoAtendimentoName(TTipoAtendimento ATipo);

}  // namespace ordalo
