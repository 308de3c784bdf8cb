/*
 * Implements the MariaDB/MySQL wrapper on the C client library. A connection opens with utf8mb4,
 * strict SQL mode, no automatic reconnect and autocommit on, and Begin, Commit and Rollback mark
 * explicit transactions. Prepare rewrites :NAME parameters to "?" with the shared rewriter and
 * keeps one upper-case name per placeholder, so the Set calls store values by position until
 * Execute or Open binds them. Open copies the whole result into memory as optional text, and Next
 * and Field walk that copy. Library and server errors become MariaError with their code; a
 * connection-lost code marks the connection closed, and from a statement it closes the connection,
 * so later calls fail at once.
 */
#include "db/mariadb.hpp"

#include <mysql.h>
#include <errmsg.h>
#include <mysqld_error.h>

#include <cstring>

#include "common/text.hpp"
#include "db/firebird.hpp"  // RewriteNamedParams

namespace ordalo::db {

bool MariaError::ConnectionLost() const {
  switch (code_) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_UNKNOWN_HOST:
    case CR_SERVER_LOST_EXTENDED:
    case ER_CONNECTION_KILLED:
    case ER_SERVER_SHUTDOWN:
    // ER_NET_PACKET_TOO_LARGE is also in ValueRejected, so such an error answers true to both
    // questions.
    case ER_NET_PACKET_TOO_LARGE:  // the server closes the connection after it
      return true;
    default:
      return false;
  }
}

bool MariaError::ValueRejected() const {
  switch (code_) {
    case ER_DATA_TOO_LONG:
    case ER_TRUNCATED_WRONG_VALUE_FOR_FIELD:
    case WARN_DATA_TRUNCATED:
    case ER_TRUNCATED_WRONG_VALUE:
    case ER_NET_PACKET_TOO_LARGE:
    case ER_WARN_ALLOWED_PACKET_OVERFLOWED:
      return true;
    default:
      return false;
  }
}

// Example: "dbhost:3307" gives host "dbhost" and port 3307. "dbhost" or "dbhost:" keep port 0, and
// the second keeps its colon. "::1" has its first and last colon in different places, so it stays
// whole with port 0.
void MariaParams::SplitServer(const std::string& server, std::string& host, unsigned& port) {
  host = Trim(server);
  port = 0;
  const auto colon = host.rfind(':');
  // A bare IPv6 address has several colons and no port.
  if (colon != std::string::npos && host.find(':') == colon) {
    const std::string digits = host.substr(colon + 1);
    // At most five digits, so std::stoul cannot throw here.
    if (!digits.empty() && digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string::npos) {
      port = static_cast<unsigned>(std::stoul(digits));
      host.resize(colon);
    }
  }
}

// ---------------------------------------------------------------- connection

struct MariaConnection::Impl {
  MYSQL* mysql = nullptr;
  bool connected = false;
};

MariaConnection::MariaConnection(MariaParams params) : params_(std::move(params)), impl_(std::make_unique<Impl>()) {}

MariaConnection::~MariaConnection() { Close(); }

void MariaConnection::Fail(const std::string& context) const {
  // Without a handle (mysql_init failed or Close ran) there is no library error to read, so a
  // generic client code stands in.
  const unsigned code = impl_->mysql ? mysql_errno(impl_->mysql) : CR_UNKNOWN_ERROR;
  std::string text = impl_->mysql ? mysql_error(impl_->mysql) : "cliente MySQL indisponível";
  MariaError e(context + ": " + text + " (" + std::to_string(code) + ")", code);
  // Only the flag is cleared and the handle stays allocated until Close or the next Open.
  // Connected() then turns false, so later Execute, Commit and Prepare fail fast with
  // CR_SERVER_GONE_ERROR.
  if (e.ConnectionLost()) impl_->connected = false;
  throw e;
}

void MariaConnection::Open() {
  // Reopening releases any earlier handle first.
  Close();
  impl_->mysql = mysql_init(nullptr);
  if (!impl_->mysql) throw MariaError("MySQL: sem memória para a conexão", CR_OUT_OF_MEMORY);
  MYSQL* m = impl_->mysql;
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  unsigned t = params_.timeout_seconds;
  mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &t);
  mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &t);
  mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &t);
  // Statements must never be replayed behind our back after a reconnect.
  my_bool reconnect = 0;
  mysql_options(m, MYSQL_OPT_RECONNECT, &reconnect);
  if (!mysql_real_connect(m, params_.host.c_str(), params_.user.c_str(), params_.password.c_str(),
                          params_.database.c_str(), params_.port, nullptr, 0)) {
    // Fail always throws. The catch frees the half-made handle so that a failed Open leaves the
    // object closed.
    try {
      Fail("MySQL " + params_.host);
    } catch (...) {
      Close();
      throw;
    }
  }
  // Must be set before the Execute below, which refuses to run on a connection not marked
  // connected.
  impl_->connected = true;
  if (mysql_set_character_set(m, "utf8mb4") != 0) Fail("MySQL utf8mb4");
  // Too long or malformed values are refused, never cut short in silence.
  Execute("SET SESSION sql_mode = 'TRADITIONAL'");
  // Autocommit on means each statement outside Begin/Commit commits by itself.
  if (mysql_autocommit(m, 1) != 0) Fail("MySQL autocommit");
}

void MariaConnection::Close() {
  if (impl_->mysql) mysql_close(impl_->mysql);
  impl_->mysql = nullptr;
  impl_->connected = false;
}

bool MariaConnection::Connected() const { return impl_->mysql && impl_->connected; }

unsigned long MariaConnection::ThreadId() const { return Connected() ? mysql_thread_id(impl_->mysql) : 0; }

void MariaConnection::Execute(std::string_view sql) {
  if (!Connected()) throw MariaError("MySQL: conexão fechada", CR_SERVER_GONE_ERROR);
  if (mysql_real_query(impl_->mysql, sql.data(), sql.size()) != 0) Fail("MySQL");
  // Any result a plain statement returns is read and freed, so the connection is not left with a
  // pending result that would block the next command.
  if (MYSQL_RES* r = mysql_store_result(impl_->mysql)) mysql_free_result(r);
}

void MariaConnection::Begin() { Execute("START TRANSACTION"); }

void MariaConnection::Commit() {
  if (!Connected()) throw MariaError("MySQL: conexão fechada", CR_SERVER_GONE_ERROR);
  if (mysql_commit(impl_->mysql) != 0) Fail("MySQL commit");
}

void MariaConnection::Rollback() {
  // A closed connection has nothing to roll back, so this returns quietly instead of raising.
  if (Connected()) mysql_rollback(impl_->mysql);
}

// ----------------------------------------------------------------- statement

struct MariaStatement::Impl {
  MariaConnection* connection = nullptr;
  MYSQL_STMT* stmt = nullptr;
  // Filled by RewriteNamedParams in order of appearance. A name used twice takes two entries, and
  // params has the same size, index for index.
  std::vector<std::string> names;  // one per "?", upper case
  // Parameter values, kept until Execute.
  struct Param {
    enum class Kind { Unset, Null, Int, Text } kind = Kind::Unset;
    long long i = 0;
    std::string text;
  };
  std::vector<Param> params;
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
  // current is only meaningful once positioned is true, that is, after the first Next.
  size_t current = 0;
  bool positioned = false;

  [[noreturn]] void Fail(const std::string& context) {
    const unsigned code = mysql_stmt_errno(stmt);
    MariaError e(context + ": " + mysql_stmt_error(stmt) + " (" + std::to_string(code) + ")", code);
    // Unlike the connection's own Fail, a lost connection here closes the handle outright.
    if (e.ConnectionLost()) connection->Close();
    throw e;
  }

  // Every placeholder with a matching name gets the value, not just the first. Example: names
  // {"ID","X","ID"} and Set("id") fill params 0 and 2. Unknown names raise code 0.
  void Set(std::string_view name, Param value) {
    const std::string key = AsciiUpper(name);
    bool found = false;
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == key) {
        params[i] = value;
        found = true;
      }
    if (!found) throw MariaError("MySQL: parâmetro desconhecido " + std::string(name), 0);
  }

  // binds, lengths and nulls point into params and these local vectors, so they must stay alive
  // through mysql_stmt_execute, which they do because both calls sit in this function.
  void BindAndExecute() {
    std::vector<MYSQL_BIND> binds(params.size());
    std::vector<unsigned long> lengths(params.size());
    std::vector<my_bool> nulls(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      MYSQL_BIND& b = binds[i];
      std::memset(&b, 0, sizeof b);
      Param& p = params[i];
      switch (p.kind) {
        case Param::Kind::Unset:
          // An unset placeholder stops the call before anything is sent to the server.
          throw MariaError("MySQL: parâmetro sem valor " + names[i], 0);
        case Param::Kind::Null:
          b.buffer_type = MYSQL_TYPE_NULL;
          nulls[i] = 1;
          b.is_null = &nulls[i];
          break;
        case Param::Kind::Int:
          b.buffer_type = MYSQL_TYPE_LONGLONG;
          b.buffer = &p.i;
          break;
        case Param::Kind::Text:
          b.buffer_type = MYSQL_TYPE_STRING;
          b.buffer = p.text.data();
          lengths[i] = p.text.size();
          b.buffer_length = p.text.size();
          b.length = &lengths[i];
          break;
      }
    }
    // A statement without placeholders skips binding.
    if (!binds.empty() && mysql_stmt_bind_param(stmt, binds.data())) Fail("MySQL bind");
    if (mysql_stmt_execute(stmt)) Fail("MySQL");
  }
};

MariaStatement::MariaStatement(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MariaStatement::MariaStatement(MariaStatement&&) noexcept = default;
MariaStatement& MariaStatement::operator=(MariaStatement&&) noexcept = default;
MariaStatement::~MariaStatement() {
  if (impl_ && impl_->stmt) mysql_stmt_close(impl_->stmt);
}

MariaStatement MariaConnection::Prepare(std::string_view sql) {
  if (!Connected()) throw MariaError("MySQL: conexão fechada", CR_SERVER_GONE_ERROR);
  auto impl = std::make_unique<MariaStatement::Impl>();
  impl->connection = this;
  const std::string positional = RewriteNamedParams(sql, &impl->names);
  impl->params.resize(impl->names.size());
  impl->stmt = mysql_stmt_init(impl_->mysql);
  if (!impl->stmt) Fail("MySQL prepare");
  // The statement is wrapped before mysql_stmt_prepare so that its destructor closes the handle if
  // prepare fails and Fail throws.
  MariaStatement statement(std::move(impl));
  if (mysql_stmt_prepare(statement.impl_->stmt, positional.data(), positional.size()))
    statement.impl_->Fail("MySQL prepare");
  return statement;
}

MariaStatement& MariaStatement::SetInt(std::string_view name, int64_t v) {
  Impl::Param p;
  p.kind = Impl::Param::Kind::Int;
  p.i = v;
  impl_->Set(name, std::move(p));
  return *this;
}

MariaStatement& MariaStatement::SetText(std::string_view name, std::string_view v) {
  Impl::Param p;
  p.kind = Impl::Param::Kind::Text;
  p.text = std::string(v);
  impl_->Set(name, std::move(p));
  return *this;
}

MariaStatement& MariaStatement::SetNull(std::string_view name) {
  Impl::Param p;
  p.kind = Impl::Param::Kind::Null;
  impl_->Set(name, std::move(p));
  return *this;
}

uint64_t MariaStatement::Execute() {
  impl_->BindAndExecute();
  return mysql_stmt_affected_rows(impl_->stmt);
}

// Resetting first means a reopened statement never shows rows of the previous run, even when this
// call fails partway.
void MariaStatement::Open() {
  impl_->rows.clear();
  impl_->columns.clear();
  impl_->current = 0;
  impl_->positioned = false;
  impl_->BindAndExecute();
  MYSQL_RES* meta = mysql_stmt_result_metadata(impl_->stmt);
  if (!meta) impl_->Fail("MySQL: consulta sem resultado");
  const unsigned n = mysql_num_fields(meta);
  MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  for (unsigned i = 0; i < n; ++i) impl_->columns.push_back(AsciiUpper(fields[i].name));
  mysql_free_result(meta);
  // Buffers the whole result on the client so each column can be fetched again with its real
  // length.
  if (mysql_stmt_store_result(impl_->stmt)) impl_->Fail("MySQL");

  // Every column is fetched as text: a zero-length buffer first learns the
  // length, then the column is read whole.
  std::vector<MYSQL_BIND> binds(n);
  std::vector<unsigned long> lengths(n);
  std::vector<my_bool> nulls(n);
  for (unsigned i = 0; i < n; ++i) {
    std::memset(&binds[i], 0, sizeof binds[i]);
    binds[i].buffer_type = MYSQL_TYPE_STRING;
    binds[i].length = &lengths[i];
    binds[i].is_null = &nulls[i];
  }
  if (n && mysql_stmt_bind_result(impl_->stmt, binds.data())) impl_->Fail("MySQL");
  for (;;) {
    const int rc = mysql_stmt_fetch(impl_->stmt);
    if (rc == MYSQL_NO_DATA) break;
    // Only 1 is an error. MYSQL_DATA_TRUNCATED, which the zero-length buffers give for every
    // non-empty column, passes on to the per-column fetch.
    if (rc == 1) impl_->Fail("MySQL");
    std::vector<std::optional<std::string>> row(n);
    for (unsigned i = 0; i < n; ++i) {
      // A NULL column stays nullopt, while an empty string becomes an engaged empty value.
      if (nulls[i]) continue;
      std::string value(lengths[i], '\0');
      if (lengths[i] > 0) {
        MYSQL_BIND col;
        std::memset(&col, 0, sizeof col);
        col.buffer_type = MYSQL_TYPE_STRING;
        col.buffer = value.data();
        col.buffer_length = value.size();
        unsigned long got = 0;
        col.length = &got;
        if (mysql_stmt_fetch_column(impl_->stmt, &col, i, 0)) impl_->Fail("MySQL");
      }
      row[i] = std::move(value);
    }
    impl_->rows.push_back(std::move(row));
  }
  // All rows are now in memory, so the server-side result is released right away.
  mysql_stmt_free_result(impl_->stmt);
}

// The first call stays on row 0 and each later call advances. With two rows the calls return true,
// true, false.
bool MariaStatement::Next() {
  if (impl_->positioned) ++impl_->current;
  impl_->positioned = true;
  return impl_->current < impl_->rows.size();
}

std::optional<std::string> MariaStatement::Field(std::string_view name) const {
  const std::string key = AsciiUpper(name);
  // Raised before Next, or after Next has returned false.
  if (!impl_->positioned || impl_->current >= impl_->rows.size())
    throw MariaError("MySQL: sem linha corrente", 0);
  for (size_t i = 0; i < impl_->columns.size(); ++i)
    if (impl_->columns[i] == key) return impl_->rows[impl_->current][i];
  throw MariaError("MySQL: coluna desconhecida " + std::string(name), 0);
}

// Example: "42" gives 42. "42a" or "4.5" parse only part of the text (used is less than the size)
// and give def. Non-numeric or out-of-range text throws inside stoll and also gives def, as does
// NULL.
int64_t MariaStatement::FieldInt(std::string_view name, int64_t def) const {
  std::optional<std::string> v = Field(name);
  if (!v) return def;
  try {
    size_t used = 0;
    int64_t r = std::stoll(*v, &used);
    return used == v->size() ? r : def;
  } catch (const std::exception&) {
    return def;
  }
}

}  // namespace ordalo::db
