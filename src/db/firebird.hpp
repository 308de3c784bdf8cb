#pragma once
// Firebird access on the Firebird 3 OO API: attachments, transactions and
// prepared statements with :NAME parameters, typed values with nulls.
//
// Threading: a Connection, and every Transaction and Statement made from it,
// belongs to one thread at a time. Different connections may be used from
// different threads at once. The pool (below) is safe to call from any thread.
//
// Parameters are sent as text (or as a BLOB for BLOB parameters) and converted
// by the server to the column's type, so an exact NUMERIC is bound from its
// decimal text and never passes through a binary float. Values are read in
// their own type and converted on request.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ordalo::db {

// A database error; the message is Firebird's own text.
class DbError : public std::runtime_error {
 public:
  DbError(const std::string& message, std::vector<intptr_t> codes = {})
      : std::runtime_error(message), codes_(std::move(codes)) {}
  // The status vector's error codes (isc_...), first is the main one.
  const std::vector<intptr_t>& codes() const { return codes_; }
  // True when the error means the attachment itself is gone.
  bool ConnectionLost() const;
  // True when the database refused the values themselves (too long, out of
  // range, not convertible, against a check): the same statement with the
  // same values fails again, however often it is retried.
  bool BadData() const;

 private:
  std::vector<intptr_t> codes_;
};

// A local date and time without time zone, as Firebird keeps TIMESTAMP.
struct Timestamp {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  int fraction = 0;  // ten-thousandths of a second
  static Timestamp Now();
  static Timestamp FromTimePoint(std::chrono::system_clock::time_point tp);
  std::chrono::system_clock::time_point ToTimePoint() const;
  // "YYYY-MM-DD HH:MM:SS.ffff", the form Firebird reads back.
  std::string ToIsoText() const;
  bool operator==(const Timestamp&) const = default;
};

struct ConnectParams {
  std::string database;  // a plain path (embedded) or "server:path"
  std::string user = "SYSDBA";
  std::string password;
  std::string charset = "UTF8";
  int dialect = 3;
  bool operator==(const ConnectParams&) const = default;
};

// One column value of the current row (or an output of a procedure).
class Value {
 public:
  enum class Kind { Null, Integer, Decimal, Double, Text, Timestamp, Boolean };

  Value() = default;
  static Value Null() { return Value(); }
  static Value Integer(int64_t v);
  static Value Decimal(std::string text);  // "-12.340"
  static Value Double(double v);
  static Value Text(std::string v);
  static Value Time(const Timestamp& v);
  static Value Boolean(bool v);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }

  // Conversions; a null gives the default. Text that is not a number gives
  // the default too. Integer conversions of a decimal round half away from zero.
  int64_t AsInt64(int64_t def = 0) const;
  int AsInt(int def = 0) const { return static_cast<int>(AsInt64(def)); }
  long double AsLongDouble(long double def = 0) const;
  double AsDouble(double def = 0) const { return static_cast<double>(AsLongDouble(def)); }
  // Text; decimals as their exact text with "." ("12.50"), doubles in the
  // shortest text that reads back the same, timestamps in ISO form.
  std::string AsString(const std::string& def = "") const;
  Timestamp AsTimestamp() const;
  bool AsBool(bool def = false) const;

 private:
  Kind kind_ = Kind::Null;
  int64_t int_ = 0;
  double dbl_ = 0;
  std::string text_;
  Timestamp ts_{};
};

class Connection;
class Transaction;

// A prepared statement with its parameters and, after Open or Execute, its
// current row. Made by Transaction::Prepare; lives no longer than its
// transaction and connection.
class Statement {
 public:
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  ~Statement();

  // Parameter names are matched ignoring case; a name that appears several
  // times in the statement is set everywhere at once. Setting an unknown
  // name raises DbError.
  Statement& SetNull(std::string_view name);
  Statement& SetInt(std::string_view name, int64_t v);
  Statement& SetDecimal(std::string_view name, std::string_view decimal_text);
  Statement& SetDouble(std::string_view name, long double v);
  Statement& SetText(std::string_view name, std::string_view v);  // text or text BLOB
  Statement& SetTimestamp(std::string_view name, const Timestamp& v);
  Statement& SetBool(std::string_view name, bool v);
  Statement& SetValue(std::string_view name, const Value& v);
  bool HasParam(std::string_view name) const;
  std::vector<std::string> ParamNames() const;

  // Runs a statement that returns no cursor. For EXECUTE PROCEDURE (and
  // INSERT ... RETURNING) the outputs become the current row.
  void Execute();
  // Opens the cursor of a SELECT; call Next() to move to each row.
  void Open();
  bool Next();
  void Close();

  // Rows changed by the last Execute (UPDATE, INSERT, DELETE).
  int64_t RowsAffected() const;

  int FieldCount() const;
  std::string FieldName(int index) const;
  bool HasField(std::string_view name) const;
  // Field of the current row by name (ignoring case) or index; an unknown
  // name raises DbError.
  const Value& Field(std::string_view name) const;
  const Value& Field(int index) const;

  struct Impl;

 private:
  friend class Transaction;
  explicit Statement(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A transaction on one connection: started on construction, rolled back on
// destruction unless committed. Read committed, waiting on locks up to the
// connection's lock timeout. While an AmbientTransaction lives on the
// connection, a Transaction joins it instead (see there).
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  // A transaction of its own even while an AmbientTransaction lives on the
  // connection (a write a read-only request cannot do in its shared one).
  static Transaction Own(Connection& connection);
  Transaction(Transaction&&) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Statement Prepare(std::string_view sql);
  void Commit();
  void Rollback();
  bool Active() const;
  Connection& connection() { return *connection_; }

  struct Impl;

 private:
  friend class Statement;
  Transaction(Connection& connection, bool join);
  Connection* connection_;
  std::unique_ptr<Impl> impl_;
};

// Several units of work that must land together (a main item line and the
// lines that hang on it) in one database transaction, without the code of
// each unit knowing: while this object lives, every Transaction made on the
// connection joins one shared transaction. A joined Transaction's Commit does
// not end the shared one and its Rollback (or destruction) only lets go of
// it; Firebird undoes a failed statement by itself, so a unit that catches
// its own error leaves the rest intact. The shared transaction starts at the
// first Transaction made (a group that never touches the database costs
// nothing) and ends with Commit, or is rolled back when this object goes.
//
// Threading: as the connection (one thread at a time). One at a time per
// connection: a second one on the same connection raises std::logic_error.
// When the connection is closed or attached again meanwhile (a lost
// attachment), the shared work is gone: joining and Commit raise DbError.
//
// A request's transaction is an AmbientTransaction with unit_savepoints: each
// joined Transaction then marks a savepoint, so its Rollback (or destruction
// without Commit) undoes exactly its own statements, as its own transaction
// did, and the rest of the request stays. An AmbientTransaction made while
// such a one lives is nested: one more unit with its savepoint, whose Commit
// keeps its work for the enclosing commit.
//
// A read_only one (a request that only reads) joins the connection's one
// read-only read-committed transaction, started once and kept for the life of
// the attachment: such a transaction holds back no garbage collection, sees
// what others committed at each statement, and costs the database no
// transaction of its own per request (with forced writes, two synchronous page
// writes less). A write in it fails; Commit and Rollback only let go of it.
class AmbientTransaction {
 public:
  struct Options {
    std::function<void()> after_write;
    bool unit_savepoints = false;
    bool read_only = false;
  };
  // after_write runs after every statement executed through Execute() in
  // the shared transaction and after its commit (tests use it to stop the
  // process at a chosen write).
  explicit AmbientTransaction(Connection& connection, std::function<void()> after_write = {});
  AmbientTransaction(Connection& connection, Options options);
  ~AmbientTransaction();
  AmbientTransaction(const AmbientTransaction&) = delete;
  AmbientTransaction& operator=(const AmbientTransaction&) = delete;

  // Commits what the joined transactions did; raises DbError (and rolls
  // back) when the commit fails or the attachment was lost.
  void Commit();
  void Rollback();
  // True once a Transaction has joined, so that there is something to commit.
  bool Started() const;
  // True when made inside a request's transaction: Commit only keeps this
  // unit's savepoint, and nothing reaches the database before the outer
  // transaction commits.
  bool InsideRequest() const;

 private:
  void End();
  struct Nested;
  Connection* connection_;
  bool ended_ = false;
  std::unique_ptr<Nested> nested_;  // set when made inside a request's transaction
};

// One attachment to a database.
class Connection {
 public:
  explicit Connection(ConnectParams params);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Open();   // attaches; raises DbError
  void Close();  // detaches; never raises
  bool Connected() const;
  // A cheap round trip; false (and the connection closed) when it is gone.
  bool Ping();
  // A read-only AmbientTransaction lives on the connection: Transactions made
  // now only read, unless made with Transaction::Own.
  bool ReadOnlyAmbient() const;
  const ConnectParams& params() const { return params_; }

  // Convenience for one statement in a transaction of its own, committed.
  int64_t ExecuteOnce(std::string_view sql);

  // Test seam, off by default: counting statements run (Execute or Open) on
  // this connection from now on, the `first`-th and the `count` - 1 after it
  // raise DbError(message) instead of running. Lets tests fail a chosen step
  // of a flow without timing. first <= 0 turns it off.
  void FailStatements(int first, int count, std::string message);
  // Statements counted since FailStatements was last called with first > 0
  // (so a test can arm it with a huge `first` just to count a flow).
  int StatementsSeen() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  ConnectParams params_;
  std::unique_ptr<Impl> impl_;
};

// Rewrites :NAME parameters to "?" and returns the names in order of
// appearance. String literals, quoted identifiers and comments are left
// alone. Exposed for tests.
std::string RewriteNamedParams(std::string_view sql, std::vector<std::string>* names);

}  // namespace ordalo::db
