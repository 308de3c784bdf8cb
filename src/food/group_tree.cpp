/*
 * Reads the active groups by name and, for each one, its active subgroups by name into a new local
 * tree. The finished tree then replaces the stored one under the mutex, so readers never see a
 * half-built list. Clear empties the tree, and Snapshot returns a copy.
 */
#include "food/group_tree.hpp"

#include "common/error_reporter.hpp"
#include "db/firebird.hpp"

namespace ordalo {

void GroupTree::Rebuild(db::Connection& connection, ErrorReporter* reporter) {
  // The tree starts with the fixed record (-99, [0]), and each group record also starts with
  // subgroup 0 before its real subgroups.
  std::vector<TGrupos> tree{{-99, {0}}};
  try {
    db::Transaction tx(connection);
    auto groups = tx.Prepare(
        "SELECT G.CODIGO AS GRUPO_CONTROLE, G.DESCRICAO AS NOME FROM GRUPO G WHERE G.STATUS = 1 ORDER BY G.DESCRICAO");
    auto subgroups = tx.Prepare(
        "SELECT SG.CODIGO AS SUBGRUPO_CONTROLE, SG.DESCRICAO AS NOME FROM SUBGRUPO SG  WHERE SG.CODIGO_DO_GRUPO "
        "=:GrupoId AND SG.STATUS = 1 ORDER BY SG.DESCRICAO");
    groups.Open();
    while (groups.Next()) {
      TGrupos g{groups.Field("GRUPO_CONTROLE").AsInt(), {0}};
      tree.push_back(g);
      subgroups.SetInt("GrupoId", g.Id);
      subgroups.Open();
      while (subgroups.Next()) tree.back().Subrupos.push_back(subgroups.Field("SUBGRUPO_CONTROLE").AsInt());
    }
    tx.Commit();
  } catch (const std::exception& e) {
    // The tree keeps what was read before the error.
    ReportErrorTo(reporter, std::string("Erro: GroupTree.Rebuild: ") + e.what());
  }
  // The tree is replaced even after an error, so a partial tree takes the place of the old one.
  std::lock_guard<std::mutex> lock(mu_);
  groups_ = std::move(tree);
}

void GroupTree::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  groups_.clear();
}

std::vector<TGrupos> GroupTree::Snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  return groups_;
}


}  // namespace ordalo
