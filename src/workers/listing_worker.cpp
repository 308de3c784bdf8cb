/*
 * Writes the listing files pass by pass. Run starts one pass at once and then one pass per
 * interval. RunPass walks a snapshot of the group tree: for each subgroup it writes the product
 * list, during which the product DAO fills the shared listed codes, and then it writes two
 * complement files for each distinct code. Each write goes through Attempt, which logs a failure
 * and decides whether the pass can go on. Connection opens the database lazily and keeps it
 * between passes.
 */
#include "workers/listing_worker.hpp"

#include <set>

#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "data/food_database.hpp"
#include "food/listed_codes.hpp"
#include "food/listing_files.hpp"
#include "food/produto_dao.hpp"
#include "food/group_tree.hpp"

namespace ordalo {

ListingWorker::ListingWorker(GroupTree& groups, ListedCodes& listed, ErrorLog error_log, ConnectionFactory connect)
    : groups_(groups), listed_(listed), error_log_(std::move(error_log)), connect_(std::move(connect)) {}

ListingWorker::~ListingWorker() = default;

void ListingWorker::Log(const std::string& text) {
  if (!error_log_) return;
  try {
    error_log_(text);
  } catch (const std::exception&) {
    // A log that cannot be written must not stop the listings.
  }
}

db::Connection& ListingWorker::Connection() {
  // The connection object is made once and kept; a closed one is opened again here, and an Open
  // that raises reaches the caller.
  if (!connection_) {
    connection_ = connect_ ? connect_()
                           : std::make_unique<db::Connection>(FoodConnectParams(IniFile(ConfigIniPath())));
  }
  if (!connection_->Connected()) connection_->Open();
  return *connection_;
}

bool ListingWorker::Attempt(const std::string& what, const std::function<void()>& write) {
  try {
    write();
    return true;
  } catch (const db::DbError& e) {
    Log("Listagem: erro ao gerar o arquivo \"" + what + "\": " + e.what());
    // Only a lost connection ends the pass; any other database error costs just this one file.
    if (e.ConnectionLost()) {
      // Attached again at the next pass.
      connection_.reset();
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    Log("Listagem: erro ao gerar o arquivo \"" + what + "\": " + e.what());
    return true;
  }
}

bool ListingWorker::RunPass(const StopFlag& stop) {
  try {
    Connection();
  } catch (const std::exception& e) {
    Log(std::string("Listagem: erro de conexão no banco de dados: ") + e.what());
    connection_.reset();
    // True because the pass was not stopped; the next pass connects again.
    return true;
  }

  IniFile config(ConfigIniPath());
  for (const TGrupos& grupo : groups_.Snapshot()) {
    for (int subgrupo : grupo.Subrupos) {
      if (stop.IsSet()) return false;
      // Emptied before each subgroup, so the codes read afterwards are only the ones this
      // subgroup's listing added.
      listed_.Clear();
      const auto produtos = ProdutosListingPath(grupo.Id, subgrupo);
      bool go_on = Attempt(produtos.filename().string(), [&] {
        TProdutoDAO dao(&Connection());
        dao.FListedCodes = &listed_;
        auto status = dao.GetProdutoPorGrupoEhSubGrupo(grupo.Id, subgrupo);
        WriteListingFile(produtos, status->GetJsonDetails());
      });
      // A lost connection ends the pass but still returns true, since only a stop returns false.
      if (!go_on) return true;

      // A code listed twice in one listing gets its files once.
      std::set<std::string> escritos;
      for (const std::string& codigo : listed_.Snapshot()) {
        if (!escritos.insert(codigo).second) continue;
        // Each code gets two files, the ids-only answer first and the full answer second.
        for (bool somente_ids : {true, false}) {
          if (stop.IsSet()) return false;
          const std::string tabela = config.ReadString("PDV_TOUCH", "TABELA_PRECO_PADRAO", "A");
          // A code that cannot be a file name is never looked up in a file either.
          const auto arquivo = ComplementosListingPath(codigo, tabela, somente_ids);
          if (!arquivo) continue;
          go_on = Attempt(arquivo->filename().string(), [&] {
            TProdutoDAO dao(&Connection());
            dao.FListedCodes = &listed_;
        dao.FListedCodes = &listed_;
            auto status = dao.GetProdutoPorCodigo(codigo, tabela, somente_ids);
            WriteListingFile(*arquivo, status->GetJsonDetails());
          });
          if (!go_on) return true;
        }
      }
    }
  }
  return true;
}

void ListingWorker::Run(const StopFlag& stop) {
  for (bool first = true; !stop.IsSet(); first = false) {
    // The first pass runs without waiting; each later one waits interval_, and a stop during the
    // wait ends Run.
    if (!first && stop.WaitFor(interval_)) return;
    try {
      RunPass(stop);
    } catch (const std::exception& e) {
      // Whatever went wrong, the worker stays and the next pass tries again.
      Log(std::string("Listagem: ") + e.what());
    }
  }
}

}  // namespace ordalo
