#include "dispatch/sm.hpp"

#include <malloc.h>

#include <filesystem>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "data/food_database.hpp"
#include "db/connection_pool.hpp"
#include "dispatch/api_tavolix.hpp"
#include "dispatch/request_hooks.hpp"

namespace ordalo {

TSM::TSM(db::ConnectionPool& pool, const DispatchContext& context) : pool_(pool), context_(context) {
  IniFile config(ConfigIniPath());
  std::error_code ec;
  std::filesystem::create_directories(ProgramDir() / "Json", ec);
  FoodDatabaseLocation loc = LocateFoodDatabase(config);
  try {
    food_ = FoodConnectParams(config);
    food_latin1_ = FoodLatin1ConnectParams(config);
    configured_ = true;
  } catch (const std::exception& e) {
    config_error_ = e.what();
  }
  try {
    if (!configured_) throw std::runtime_error(config_error_);
    auto lease = pool_.Acquire(food_);
  } catch (const std::exception& e) {
    context_.hooks->ErrorLog(
        "Erro: Erro de conexão no banco de dados de controle (2). Contate o suporte para solucionar o problema." +
        std::string(configured_ ? "DbError" : "Exception") + " " + e.what() + "\n" + loc.path + "\n" + loc.server);
    return;
  }
  try {
    auto lease = pool_.Acquire(food_latin1_);
  } catch (const std::exception& e) {
    context_.hooks->ErrorLog(
        "Erro: Erro de conexão no banco de dados do Tavolix.Contate o suporte para solucionar o problema.DbError " +
        std::string(e.what()));
  }
}

TSM::~TSM() {
  // A session's end gives the memory its requests used back to the system,
  // as trimming the working set did on the shop's original platform.
  malloc_trim(0);
}

nlohmann::ordered_json TSM::updateManipularDB(int tipo, const std::string& sql) {
  if (!configured_) throw std::runtime_error(config_error_);
  auto food = pool_.Acquire(food_);
  auto food_latin1 = pool_.Acquire(food_latin1_);
  TAPITavolix api(food.get(), food_latin1.get(), context_);
  return api.updateManipularDBFood(tipo, sql);
}

}  // namespace ordalo
