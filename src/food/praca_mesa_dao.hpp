#pragma once
// TPracaMesaDAO: the table areas (PRACA_MESA), looked up by table number.
// One object per operation, on the request's thread; not shared.

#include "data/addao.hpp"

namespace ordalo {

class TPracaMesaDAO : public TADDAO {
 public:
  using TADDAO::TADDAO;

  // PRACA_MESA_COD of the table's first area row; 0 when there is none.
  int GetPracaMesaIdByMesaId(int AMesaId);
};

}  // namespace ordalo
