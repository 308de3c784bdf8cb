/*
 * Looks up the table area code of a table number in one short transaction, reading 0 when
 * PRACA_MESA has no row.
 */
#include "food/praca_mesa_dao.hpp"

namespace ordalo {

int TPracaMesaDAO::GetPracaMesaIdByMesaId(int AMesaId) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare("SELECT PRACA_MESA_COD FROM PRACA_MESA WHERE MESA = :MESA");
  q.SetInt("MESA", AMesaId);
  q.Open();
  int id = q.Next() ? q.Field("PRACA_MESA_COD").AsInt(0) : 0;
  q.Close();
  tx.Commit();
  return id;
}

}  // namespace ordalo
