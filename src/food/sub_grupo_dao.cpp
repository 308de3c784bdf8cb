/*
 * Lists a product group's active subgroups (STATUS 1), ordered by description, as a JSON array of
 * objects holding SUBGRUPO_CONTROLE and NOME, each text passed through RemoverAspasEBarras. The
 * query runs and commits in its own transaction before the answer is built. An empty result
 * becomes a 404 rather than a 200 with an empty array.
 */
#include "food/sub_grupo_dao.hpp"

#include <nlohmann/json.hpp>

#include "food/catalog_text.hpp"

namespace ordalo {

std::unique_ptr<TCustomHttpStatus> TSubGrupoDAO::GetSubGrupoByGrupoId(int AGrupoId) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT SG.CODIGO SUBGRUPO_CONTROLE, SG.DESCRICAO NOME FROM SUBGRUPO SG WHERE SG.CODIGO_DO_GRUPO =:GrupoId AND "
      "SG.STATUS = 1 ORDER BY SG.DESCRICAO");
  q.SetInt("GrupoId", AGrupoId);
  q.Open();
  nlohmann::ordered_json subgrupos = nlohmann::ordered_json::array();
  while (q.Next())
    subgrupos.push_back({{"SUBGRUPO_CONTROLE", RemoverAspasEBarras(ColumnText(q.Field("SUBGRUPO_CONTROLE")))},
                         {"NOME", RemoverAspasEBarras(ColumnText(q.Field("NOME")))}});
  q.Close();
  tx.Commit();
  if (subgrupos.empty()) {
    auto status = std::make_unique<THttpStatus404>();
    status->SetJsonDetails("[]");
    return status;
  }
  return std::make_unique<THttpStatus200>(JsonText(subgrupos));
}

}  // namespace ordalo
