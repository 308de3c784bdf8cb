#pragma once
// TVendaItemDAO: the lines of an order (table VENDA): entry, cancellation,
// the "ITENS" and "PAGAMENTOS" arrays of the order document, and the
// recalculation of a line's values. One object per operation, on the
// request's thread; not shared.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "data/addao.hpp"

namespace ordalo {

struct TVendaItem;

class TVendaItemDAO : public TADDAO {
 public:
  using TADDAO::TADDAO;

  // --- Item entry, cancellation and the order document's arrays ------------
  // (implemented in venda_item_dao.cpp)

  // --- Price and recalculation of a line ------------------------------------
  // (implemented in venda_item_calculo.cpp)
};

}  // namespace ordalo
