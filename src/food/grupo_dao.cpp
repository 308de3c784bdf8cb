/*
 * Lists the groups that have at least one active product shown on handhelds as ordered JSON, with
 * quotes and slashes removed from each text, inside the transaction the DAO configures.
 */
#include "food/grupo_dao.hpp"

#include <nlohmann/json.hpp>

#include "food/catalog_text.hpp"

namespace ordalo {

std::unique_ptr<TCustomHttpStatus> TGrupoDAO::GetAll() {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT G.CODIGO AS GRUPO_CONTROLE, G.DESCRICAO AS NOME FROM GRUPO G JOIN PRODUTO P ON P.codigo_do_grupo = "
      "G.codigo AND P.status = 'A' AND P.mostrar_pdv_touch = 1 WHERE G.STATUS = 1 GROUP BY GRUPO_CONTROLE, NOME "
      "ORDER BY G.DESCRICAO");
  q.Open();
  nlohmann::ordered_json grupos = nlohmann::ordered_json::array();
  while (q.Next()) {
    // "Destaque" is put in front only when the first real group is read, so a query with no rows
    // leaves the array empty and answers 404.
    if (grupos.empty()) grupos.push_back({{"GRUPO_CONTROLE", "-99"}, {"NOME", "Destaque"}});
    grupos.push_back({{"GRUPO_CONTROLE", RemoverAspasEBarras(ColumnText(q.Field("GRUPO_CONTROLE")))},
                      {"NOME", RemoverAspasEBarras(ColumnText(q.Field("NOME")))}});
  }
  q.Close();
  tx.Commit();
  if (grupos.empty()) return std::make_unique<THttpStatus404>();
  return std::make_unique<THttpStatus200>(JsonText(grupos));
}

}  // namespace ordalo
