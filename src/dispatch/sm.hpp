#pragma once
// TSM, the server module of one REST session: the session's settings and its
// two handles on the Food database, and the remote method updateManipularDB.
// The handles come from the process's connection pool for the length of each
// call, so a session costs no attachment of its own and a client that never
// returns its session header costs none per request. A call takes them only
// when its dispatcher first needs one, so its journal entry never waits for
// the database.
//
// Threading: the REST layer never runs two calls of one session at once;
// sessions run in parallel. The cloud queue runs its own TSM.

#include <string>

#include "db/firebird.hpp"
#include "http/remote_methods.hpp"

namespace ordalo {

namespace db {
class ConnectionPool;
}
struct DispatchContext;

class TSM : public http::RemoteMethods {
 public:
  // Reads Config.ini, creates the "Json" folder when missing and checks both
  // database handles once; failures go to the error log and the module stays
  // alive (each call tries again and raises when it cannot connect).
  explicit TSM(db::ConnectionPool& pool, const DispatchContext& context);
  ~TSM() override;

  // A database error reaches the REST layer (and the front end) as an error
  // with the fixed text kDatabaseErrorText; its own text goes to the error log.
  nlohmann::ordered_json updateManipularDB(int tipo, const std::string& sql) override;
  static const char* const kDatabaseErrorText;

  // Does what a new module does at its creation (the "Json" folder), and
  // stands for one only while Config.ini still names the same databases and
  // credentials (a module made with settings since mended would go on
  // failing with them).
  bool ReadyForNewSession() override;
  // True when its creation reached both database handles.
  bool ReachedDatabase() const { return reached_; }

 private:
  db::ConnectionPool& pool_;
  const DispatchContext& context_;
  db::ConnectParams food_;
  db::ConnectParams food_latin1_;
  bool configured_ = false;
  bool reached_ = false;  // both handles checked at creation
  std::string config_error_;
};

}  // namespace ordalo
