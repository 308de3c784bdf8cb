#pragma once
// The total (vCFe) a SAT device computes for a sale document as our writer
// sends it: each item's vProd is qCom x vUnCom to the cent, rounded or
// truncated as the item's rule says, less its discount, plus its addition,
// then the subtotal's discount or addition. It can differ by a cent per
// weighed item from the order's own total, whose lines are priced apart.
// Pure function; any thread may call it.

#include "fiscal/sat_constantes.hpp"

namespace ordalo {

class TCFe;

struct TotalCalculado {
  // A product that lies exactly on half a cent may be rounded either way
  // (devices differ there), so the total is a range; both ends are equal
  // when no item lies on a half cent.
  Currency minimo = 0;
  Currency maximo = 0;
  bool Contem(Currency valor) const { return valor >= minimo && valor <= maximo; }
};

TotalCalculado TotalCalculadoPeloSAT(const TCFe& cfe);

}  // namespace ordalo
