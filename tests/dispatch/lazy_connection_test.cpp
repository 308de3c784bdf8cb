// A request is journalled, and a POS text logged, while the Food database
// cannot be reached: the session takes its connections only when the guard or
// an operation needs one. A module kept for later sessions stands for a new
// one only while Config.ini still names its databases.

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "common/window_logs.hpp"
#include "db/connection_pool.hpp"
#include "dispatch/api_tavolix.hpp"
#include "dispatch/item_buffer.hpp"
#include "dispatch/open_order_register.hpp"
#include "dispatch/request_journal.hpp"
#include "dispatch/server_hooks.hpp"
#include "dispatch/sm.hpp"
#include "support/test_db.hpp"
#include "support/local_time.hpp"

namespace ordalo {
namespace {

std::chrono::system_clock::time_point Noon() { return testing::LocalTime(2024, 3, 5, 12); }

// What a server module works with: the logs, the journal, the register and
// the item buffer of a program folder, and a pool of its own.
struct Surroundings {
  explicit Surroundings(const std::filesystem::path& dir) : journal(dir, logs), hooks(journal, orders) {
    context.items = &items;
    context.hooks = &hooks;
  }
  WindowLogs logs;
  RequestJournal journal;
  OpenOrderRegister orders;
  ServerHooks hooks;
  ItemBuffer items;
  DispatchContext context;
  db::ConnectionPool pool;
};

TEST(DatabaseOutage, RequestsAreJournalledAndPosTextsLoggedBeforeTheyNeedTheDatabase) {
  testing::TempDir dir;
  // Nothing listens where the database server should be: every attachment fails.
  testing::WriteFile(dir / "Config.ini", "[CONEXAO]\nCAMINHO_BD=" + (dir.path() / "missing.fdb").string() +
                                             "\nSERVIDOR=127.0.0.1/1\nSENHA_BD=x\n");
  SetProgramDir(dir.path());
  Surroundings around(dir.path());
  around.journal.SetClock(Noon);
  WindowLogs& logs = around.logs;
  RequestJournal& journal = around.journal;
  OpenOrderRegister& orders = around.orders;
  db::ConnectionPool& pool = around.pool;
  TSM sm(pool, around.context);

  struct Case {
    int tipo;
    const char* payload;
    bool answers;         // false: fails for want of the database
    const char* section;  // of its journal entry
  } cases[] = {
      {99, "POS 1234 aprovado", true, nullptr},                                             // no order: no connection
      {3, R"({"porta":"8080","dispositivo":"ABC","Id":"7","quantity":"1"})", true, "8080 ABC"},  // buffered under order 0
      {0, R"({"porta":"8081","dispositivo":"DEF"})", false, "8081 DEF"},                     // the operation needs it
      {19, R"({"numeroCupom":"120","porta":"8082","dispositivo":"GHI"})", false, "8082 GHI"},  // the guard needs it
      {21, R"({"numeroCupom":"121","porta":"8083"})", false, "8083 N/A"},
  };
  for (const Case& c : cases) {
    if (c.answers) {
      EXPECT_EQ(sm.updateManipularDB(c.tipo, c.payload), nlohmann::ordered_json::object()) << c.tipo;
    } else {
      // The front end reads a fixed text; the database's own goes to the error log.
      try {
        sm.updateManipularDB(c.tipo, c.payload);
        ADD_FAILURE() << c.tipo;
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), TSM::kDatabaseErrorText) << c.tipo;
      }
    }
  }
  // The scale's reading needs no database: it answers (nothing weighed here).
  EXPECT_TRUE(sm.updateManipularDB(4, "{}").contains("dados"));
  const auto errors = logs.Lines(Memo::Errors);
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
    return line.find("Erro: ") != std::string::npos && line.find(TSM::kDatabaseErrorText) == std::string::npos;
  }));
  journal.Flush();
  IniFile day(dir.path() / "Log" / "05_03_2024.ini");
  for (const Case& c : cases)
    if (c.section) EXPECT_TRUE(day.SectionExists(c.section)) << c.section;
  EXPECT_EQ(IniFile(dir.path() / "Log_POS" / "05_03_2024.ini").ReadString("POS", "05/03/2024 12:00:00", "?"),
            "POS 1234 aprovado");
  // The closing that failed no longer makes other closings wait.
  auto listed = orders.Snapshot();
  auto closing = std::find_if(listed.begin(), listed.end(), [](const TComandasAbertas& c) { return c.Id == 121; });
  ASSERT_NE(closing, listed.end());
  EXPECT_EQ(closing->Temporizador, -OpenOrderRegister::kUnidadeEspera);
  EXPECT_EQ(pool.IdleCount(), 0u);
}

TEST(ModulesForNewSessions, OnlyOneWhoseDatabaseConfigIniStillNamesServesANewSession) {
  testing::TempDir dir;
  SetProgramDir(dir.path());
  const auto food = testing::CopyTemplateDb(dir.path());
  const auto other = testing::CopyTemplateDb(dir.path(), "outro-banco.fdb");
  auto configure = [&](const std::filesystem::path& db) {
    testing::WriteFile(dir / "Config.ini", "[CONEXAO]\nCAMINHO_BD=" + db.string() +
                                               "\nSERVIDOR=\nUSUARIO_BD=SYSDBA\nSENHA_BD=embedded\n");
  };
  Surroundings around(dir.path());

  configure(dir.path() / "missing.fdb");
  TSM broken(around.pool, around.context);
  EXPECT_FALSE(broken.ReachedDatabase());

  configure(food);
  EXPECT_FALSE(broken.ReadyForNewSession());  // made with settings since mended: a new module reads them
  TSM good(around.pool, around.context);
  EXPECT_TRUE(good.ReachedDatabase());
  EXPECT_TRUE(good.ReadyForNewSession());
  std::filesystem::remove_all(dir / "Json");
  EXPECT_TRUE(good.ReadyForNewSession());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "Json"));  // as a new module makes it

  configure(other);
  EXPECT_FALSE(good.ReadyForNewSession());
}

}  // namespace
}  // namespace ordalo
