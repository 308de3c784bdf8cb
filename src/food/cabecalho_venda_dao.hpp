#pragma once
// TCabecalhoVendaDAO: the order header (table CABECALHO_VENDA): lookups by
// table and tab, claim and release, save, load, the order document, and the
// recalculation of a whole order. One object per operation, on the request's
// thread; not shared.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "data/addao.hpp"

namespace ordalo {

struct TCabecalhoVenda;

class TCabecalhoVendaDAO : public TADDAO {
 public:
  using TADDAO::TADDAO;

  // --- Lookups, claim, release, save, load, order document -----------------
  // (implemented in cabecalho_venda_dao.cpp)

  // --- Recalculation of a whole order ----------------------------------------
  // (implemented in cabecalho_venda_calculo.cpp)
};

}  // namespace ordalo
