#pragma once
// MariaDB/MySQL access on the libmariadb C API for the cloud queue table:
// one connection in character set utf8mb4 and strict SQL mode, explicit
// transactions, and server-side prepared statements with :NAME parameters
// (rewritten to "?" by the same function as the Firebird wrapper). Values
// come back as text with a null flag, which is all the queue needs.
//
// Threading: a MariaConnection, and every MariaStatement made from it,
// belongs to one thread at a time; different connections may be used from
// different threads at once.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ordalo::db {

// An error of the client library or the server; the message is theirs and
// never holds the password.
class MariaError : public std::runtime_error {
 public:
  MariaError(const std::string& message, unsigned code) : std::runtime_error(message), code_(code) {}
  unsigned code() const { return code_; }
  // The connection is gone (server went away, lost, cannot connect).
  bool ConnectionLost() const;
  // The value does not fit the column (too long, bad character): sending
  // the same value again can never succeed.
  bool ValueRejected() const;

 private:
  unsigned code_;
};

struct MariaParams {
  std::string host = "localhost";
  unsigned port = 0;  // 0: the library's default (3306)
  std::string user;
  std::string password;
  std::string database;
  unsigned timeout_seconds = 10;  // connect, read and write
  // "host" or "host:port", as a cloud account names its server.
  static void SplitServer(const std::string& server, std::string& host, unsigned& port);
};

class MariaConnection;

// A prepared statement. Parameters are matched by name ignoring case; a
// name used twice is set everywhere at once.
class MariaStatement {
 public:
  MariaStatement(MariaStatement&&) noexcept;
  MariaStatement& operator=(MariaStatement&&) noexcept;
  ~MariaStatement();

  MariaStatement& SetInt(std::string_view name, int64_t v);
  MariaStatement& SetText(std::string_view name, std::string_view v);
  MariaStatement& SetNull(std::string_view name);

  // Runs a statement without a result set; the rows it changed.
  uint64_t Execute();
  // Runs a SELECT; Next() moves to each row (all rows are read at once).
  void Open();
  bool Next();
  // Field of the current row by name (ignoring case); nullopt for NULL.
  std::optional<std::string> Field(std::string_view name) const;
  int64_t FieldInt(std::string_view name, int64_t def = 0) const;

  struct Impl;

 private:
  friend class MariaConnection;
  explicit MariaStatement(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class MariaConnection {
 public:
  explicit MariaConnection(MariaParams params);
  ~MariaConnection();
  MariaConnection(const MariaConnection&) = delete;
  MariaConnection& operator=(const MariaConnection&) = delete;

  // Connects with utf8mb4 and strict SQL mode; raises MariaError.
  void Open();
  void Close();
  bool Connected() const;
  // The server's id of this connection (what KILL takes); 0 when closed.
  unsigned long ThreadId() const;

  MariaStatement Prepare(std::string_view sql);
  // A statement without parameters or result.
  void Execute(std::string_view sql);
  void Begin();
  void Commit();
  void Rollback();  // never raises

  // Raises the error of the connection (tests, internal use).
  [[noreturn]] void Fail(const std::string& context) const;
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  MariaParams params_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ordalo::db
