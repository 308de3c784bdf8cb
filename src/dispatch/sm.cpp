#include "dispatch/sm.hpp"

#include <malloc.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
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

namespace {
// The "Json" folder a module makes when it is missing: one call when it is
// there (kept modules ask at every new session), its parents only when not.
void CreateJsonFolder() {
  const std::filesystem::path json = ProgramDir() / "Json";
  if (::mkdir(json.c_str(), 0777) == 0 || errno == EEXIST) return;
  std::error_code ec;
  std::filesystem::create_directories(json, ec);
}
}  // namespace

TSM::TSM(db::ConnectionPool& pool, const DispatchContext& context) : pool_(pool), context_(context) {
  IniFile config(ConfigIniPath());
  CreateJsonFolder();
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
    pool_.Check(food_);
  } catch (const std::exception& e) {
    context_.hooks->ErrorLog(
        "Erro: Erro de conexão no banco de dados de controle (2). Contate o suporte para solucionar o problema." +
        std::string(configured_ ? "DbError" : "Exception") + " " + e.what() + "\n" + loc.path + "\n" + loc.server);
    return;
  }
  try {
    pool_.Check(food_latin1_);
    reached_ = true;
  } catch (const std::exception& e) {
    context_.hooks->ErrorLog(
        "Erro: Erro de conexão no banco de dados do Tavolix.Contate o suporte para solucionar o problema.DbError " +
        std::string(e.what()));
  }
}

bool TSM::ReadyForNewSession() {
  CreateJsonFolder();
  IniFile::ReadScope settings_scope;
  IniFile config(ConfigIniPath());
  return FoodConnectParams(config) == food_ && FoodLatin1ConnectParams(config) == food_latin1_;
}

namespace {
// A trim walks every malloc arena under its lock: once per session, a burst of
// requests without a session header (a new session each) paid it on every
// request. Trimming at most once a second gives the same memory back.
void TrimMemoryAtMostOnceASecond() {
  using Clock = std::chrono::steady_clock;
  static std::atomic<Clock::rep> last{0};
  const Clock::rep now = Clock::now().time_since_epoch().count();
  Clock::rep seen = last.load();
  if (Clock::duration(now - seen) < std::chrono::seconds(1) || !last.compare_exchange_strong(seen, now)) return;
  malloc_trim(0);
}
}  // namespace

TSM::~TSM() {
  // A session's end gives the memory its requests used back to the system,
  // as trimming the working set did on the shop's original platform.
  TrimMemoryAtMostOnceASecond();
}

const char* const TSM::kDatabaseErrorText = "Erro ao acessar o banco de dados.";

nlohmann::ordered_json TSM::updateManipularDB(int tipo, const std::string& sql) {
  // The handles are taken when the dispatcher first needs them: a request is
  // journalled (and a POS text logged) even while the database is unreachable
  // or its settings are wrong; the request then fails with that error.
  db::ConnectionPool::Lease food, food_latin1;
  auto take = [this](db::ConnectionPool::Lease& lease, const db::ConnectParams& params) {
    if (!configured_) throw std::runtime_error(config_error_);
    if (!lease) lease = pool_.Acquire(params);
    return lease.get();
  };
  // Settings files are checked on disk once per request, not on every read.
  IniFile::ReadScope settings_scope;
  ConnectionSource source;
  source.food = [&] { return take(food, food_); };
  source.food_latin1 = [&] { return take(food_latin1, food_latin1_); };
  TAPITavolix api(std::move(source), context_);  // gone before the leases
  try {
    return api.updateManipularDBFood(tipo, sql);
  } catch (const db::DbError& e) {
    // The database's own text (table names, values, engine messages) stays
    // in the error log; the front end gets the error object with a fixed text.
    context_.hooks->ErrorLog("Erro: " + std::string(e.what()));
    throw std::runtime_error(kDatabaseErrorText);
  }
}

}  // namespace ordalo
