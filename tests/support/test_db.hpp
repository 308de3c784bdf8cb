#pragma once
// Test support: fresh Food databases copied from the template built from
// db/schema.sql, and temporary folders that clean up after themselves.

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "db/firebird.hpp"

namespace ordalo::testing {

// A folder under /tmp removed with the object.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("ordalo-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& p, const std::string& content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << content;
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The SYSDBA password of the local Firebird server, as scripts/setup set it.
inline std::string ServerPassword() {
  std::string pw = ReadFile(std::filesystem::path(ORDALO_SOURCE_DIR) / "scripts/firebird-password");
  while (!pw.empty() && (pw.back() == '\n' || pw.back() == '\r')) pw.pop_back();
  return pw;
}

// Hands a folder and the database in it to the firebird user, so the local
// server can open and lock them; false when the change is refused. Where
// there is no such user nothing changes.
inline bool HandToFirebird(const std::filesystem::path& dir, const std::filesystem::path& db) {
  passwd* pw = getpwnam("firebird");
  if (!pw) return true;
  return chown(dir.c_str(), pw->pw_uid, pw->pw_gid) == 0 && chown(db.c_str(), pw->pw_uid, pw->pw_gid) == 0;
}

// A copy of the template database in dir; returns its path. With for_server
// the file is handed to the firebird user so the local server can open it.
inline std::filesystem::path CopyTemplateDb(const std::filesystem::path& dir, const std::string& name = "food.fdb",
                                            bool for_server = false) {
  auto target = dir / name;
  std::filesystem::copy_file(ORDALO_TEMPLATE_DB, target, std::filesystem::copy_options::overwrite_existing);
  if (for_server && !HandToFirebird(dir, target))
    throw std::runtime_error("cannot hand the test database to the firebird user");
  return target;
}

inline db::ConnectParams EmbeddedParams(const std::filesystem::path& db, const std::string& charset = "UTF8",
                                        int dialect = 3) {
  db::ConnectParams p;
  p.database = db.string();
  p.password = "embedded";
  p.charset = charset;
  p.dialect = dialect;
  return p;
}

inline db::ConnectParams ServerParams(const std::filesystem::path& db, const std::string& charset = "UTF8") {
  db::ConnectParams p;
  p.database = "localhost:" + db.string();
  p.password = ServerPassword();
  p.charset = charset;
  return p;
}

// The first column of the first row of `sql` as text, read in a transaction
// of its own on `c`; "" for null or no row.
inline std::string FirstValue(db::Connection& c, const std::string& sql) {
  db::Transaction tx(c);
  auto q = tx.Prepare(sql);
  q.Open();
  std::string v = q.Next() ? q.Field(0).AsString() : "";
  q.Close();
  tx.Commit();
  return v;
}

// Runs a script of statements separated by lines holding only ";" ... kept
// simple: each statement is executed in its own committed transaction.
inline void Exec(db::Connection& c, const std::string& sql) { c.ExecuteOnce(sql); }

// From now on, marking an order finished (STATUS 'F') fails while the table
// FALHA_FECHAMENTO has a row; the row is inserted here.
inline void FailFinishingOrders(db::Connection& c) {
  Exec(c, "CREATE EXCEPTION E_FALHA_FECHAMENTO 'falha simulada'");
  Exec(c, "CREATE TABLE FALHA_FECHAMENTO (N INTEGER)");
  Exec(c, "CREATE TRIGGER T_FALHA_FECHAMENTO FOR CABECALHO_VENDA BEFORE UPDATE AS BEGIN "
          "IF (NEW.STATUS = 'F' AND EXISTS (SELECT 1 FROM FALHA_FECHAMENTO)) THEN EXCEPTION E_FALHA_FECHAMENTO; END");
  Exec(c, "INSERT INTO FALHA_FECHAMENTO VALUES (1)");
}

}  // namespace ordalo::testing
