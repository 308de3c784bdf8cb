/*
 * Wraps the Firebird OO API in connection, transaction, statement and value types. A Connection
 * owns one attachment and a cache of prepared statements keyed by SQL text. A Transaction either
 * starts its own read-committed transaction or joins the connection's shared one, which an
 * AmbientTransaction arms. Statements take named parameters as text and decode result rows into
 * Value objects. Savepoints let each joined unit be undone alone, and an optional log records
 * every step. Firebird exceptions become DbError, and the connection is marked broken when the
 * error says the attachment is gone.
 */
#include "db/firebird.hpp"

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

namespace ordalo::db {

using namespace Firebird;

namespace {

// The master interface is fetched once; function-local static initialization is thread-safe.
IMaster* Master() {
  static IMaster* master = fb_get_master_interface();
  return master;
}

// A status wrapper that throws FbException; disposed with the scope.
struct Status {
  // Each Status takes a fresh status object and disposes of it at the end of its scope. operator&
  // lets "&st" be passed where the API wants a ThrowStatusWrapper*, so every call made with it
  // throws FbException on error.
  Status() : raw(Master()->getStatus()), st(raw) {}
  ~Status() { st.dispose(); }
  IStatus* raw;
  ThrowStatusWrapper st;
  ThrowStatusWrapper* operator&() { return &st; }
};

// Upper-cases byte by byte through unsigned char, so bytes above 127 never reach std::toupper as
// negative values.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A byte-wise, case-insensitive comparison; parameter and field names are matched with it.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// formatStatus gives the message text. The error vector is then read as tag and argument pairs up
// to isc_arg_end. Only the arguments of isc_arg_gds tags are kept as codes, in their order, for
// ConnectionLost and BadData.
DbError ToDbError(const FbException& e) {
  char buf[2048];
  Master()->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
  std::vector<intptr_t> codes;
  const intptr_t* v = e.getStatus()->getErrors();
  while (v && *v != isc_arg_end) {
    intptr_t tag = *v++;
    intptr_t arg = *v++;
    if (tag == isc_arg_gds) codes.push_back(arg);
  }
  std::string msg(buf);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  return DbError(msg, std::move(codes));
}

// Runs f, turning Firebird exceptions into DbError.
template <typename F>
auto Guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const FbException& e) {
    throw ToDbError(e);
  }
}

// Maps a character set name, in any case, to the numeric id BuildInput puts on text parameters. A
// name not listed gives 0.
int CharsetId(const std::string& name) {
  std::string u = Upper(name);
  if (u == "UTF8" || u == "UNICODE_FSS") return u == "UTF8" ? 4 : 3;
  if (u == "ISO8859_1") return 21;
  if (u == "WIN1252") return 53;
  if (u == "OCTETS") return 1;
  return 0;
}

// Example: raw -12345 with scale -2 gives digits "12345", split two from the right: "-123.45". Raw
// 5 with scale -3 is padded to "0005", giving "0.005".
std::string DecimalText(int64_t raw, int scale) {
  // scale < 0: raw / 10^-scale written exactly.
  bool neg = raw < 0;
  // Negating through unsigned keeps INT64_MIN representable; a signed negation would overflow.
  unsigned long long mag = neg ? 0ULL - static_cast<unsigned long long>(raw) : static_cast<unsigned long long>(raw);
  std::string digits = std::to_string(mag);
  int frac = -scale;
  if (static_cast<int>(digits.size()) <= frac) digits.insert(0, frac - digits.size() + 1, '0');
  std::string out = digits.substr(0, digits.size() - frac) + "." + digits.substr(digits.size() - frac);
  return neg ? "-" + out : out;
}

// Reads a decimal text ("-12.345", "1e3") as long double without the locale.
bool ParseLongDouble(std::string_view s, long double* out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return false;
  // std::from_chars does not accept a leading '+', so it is dropped first. The whole text must be
  // used, so "12abc" fails.
  if (s.front() == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

// A match on any code in the chain counts, not just the first one as in BadData.
bool DbError::ConnectionLost() const {
  static const intptr_t lost[] = {335544721 /*network_error*/, 335544726 /*net_read_err*/,
                                  335544727 /*net_write_err*/, 335544528 /*shutdown*/,
                                  335544856 /*att_shutdown*/,  335544741 /*lost_db_connection*/,
                                  335544324 /*bad_db_handle*/};
  for (intptr_t c : codes_)
    if (std::find(std::begin(lost), std::end(lost), c) != std::end(lost)) return true;
  return false;
}

bool DbError::BadData() const {
  // The main code comes first (after the "Dynamic SQL Error" and "SQL error
  // code" that wrap a parameter's conversion); a lock conflict or a lost
  // connection is never one of these, whatever follows it.
  static const intptr_t bad[] = {335544321 /*arith_except*/,      335544334 /*convert_error*/,
                                 335544914 /*string_truncation*/, 335544916 /*numeric_out_of_range*/,
                                 335544347 /*not_valid*/,         335544880 /*not_valid_for*/,
                                 335544558 /*check_constraint*/,  335544810 /*date_range_exceeded*/,
                                 335544565 /*transliteration_failed*/, 335544849 /*malformed_string*/};
  constexpr intptr_t dsql_error = 335544569, sqlerr = 335544436;
  // Example: {dsql_error, sqlerr, convert_error} skips the two wrappers and finds a listed code,
  // giving true. A chain led by any unlisted code gives false, even when a listed code follows.
  auto main = codes_.begin();
  while (main != codes_.end() && (*main == dsql_error || *main == sqlerr)) ++main;
  return main != codes_.end() && std::find(std::begin(bad), std::end(bad), *main) != std::end(bad);
}

// ---------------------------------------------------------------- Timestamp

Timestamp Timestamp::FromTimePoint(std::chrono::system_clock::time_point tp) {
  using namespace std::chrono;
  // time_point_cast truncates toward zero, so before the epoch it can land after tp. Stepping back
  // one second makes secs the floor and keeps the fraction non-negative.
  auto secs = time_point_cast<seconds>(tp);
  if (secs > tp) secs -= seconds(1);
  std::time_t t = system_clock::to_time_t(secs);
  std::tm tm{};
  // The calendar fields are in local time, and ToTimePoint's mktime reads them back the same way.
  localtime_r(&t, &tm);
  Timestamp ts;
  ts.year = tm.tm_year + 1900;
  ts.month = tm.tm_mon + 1;
  ts.day = tm.tm_mday;
  ts.hour = tm.tm_hour;
  ts.minute = tm.tm_min;
  ts.second = tm.tm_sec;
  // The fraction is in units of 100 microseconds, the same unit ToTimePoint and ToIsoText use.
  // Example: 0.123456 s past the second gives 1234.
  ts.fraction = static_cast<int>(duration_cast<microseconds>(tp - secs).count() / 100);
  return ts;
}

Timestamp Timestamp::Now() { return FromTimePoint(std::chrono::system_clock::now()); }

std::chrono::system_clock::time_point Timestamp::ToTimePoint() const {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime work out daylight saving for the given local time.
  tm.tm_isdst = -1;
  std::time_t t = mktime(&tm);
  return std::chrono::system_clock::from_time_t(t) + std::chrono::microseconds(fraction * 100LL);
}

std::string Timestamp::ToIsoText() const {
  char buf[40];
  // The fraction is printed as four digits, so fraction 1234 ends the text in ".1234" and fraction
  // 5 in ".0005".
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%04d", year, month, day, hour, minute, second,
           fraction);
  return buf;
}

// -------------------------------------------------------------------- Value

Value Value::Integer(int64_t v) {
  // Each factory sets only the kind and the member that kind reads; the other members keep their
  // defaults.
  Value x;
  x.kind_ = Kind::Integer;
  x.int_ = v;
  return x;
}
Value Value::Decimal(std::string text) {
  Value x;
  x.kind_ = Kind::Decimal;
  x.text_ = std::move(text);
  return x;
}
Value Value::Double(double v) {
  Value x;
  x.kind_ = Kind::Double;
  x.dbl_ = v;
  return x;
}
Value Value::Text(std::string v) {
  Value x;
  x.kind_ = Kind::Text;
  x.text_ = std::move(v);
  return x;
}
Value Value::Time(const Timestamp& v) {
  Value x;
  x.kind_ = Kind::Timestamp;
  x.ts_ = v;
  return x;
}
Value Value::Boolean(bool v) {
  Value x;
  x.kind_ = Kind::Boolean;
  // A boolean is stored in int_ as 0 or 1, so the numeric conversions treat it as an integer.
  x.int_ = v ? 1 : 0;
  return x;
}

int64_t Value::AsInt64(int64_t def) const {
  switch (kind_) {
    case Kind::Null:
      return def;
    case Kind::Integer:
    case Kind::Boolean:
      return int_;
    case Kind::Double:
      // llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
      return static_cast<int64_t>(std::llround(dbl_));
    case Kind::Decimal:
    case Kind::Text: {
      std::string_view s = text_;
      while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
      while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
      if (!s.empty() && s.front() == '+') s.remove_prefix(1);
      int64_t v = 0;
      // An exact integer text is tried first. Otherwise a decimal text is rounded ("12.5" gives
      // 13, "1e3" gives 1000), and anything else gives def.
      auto r = std::from_chars(s.data(), s.data() + s.size(), v);
      if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return v;
      long double d;
      if (ParseLongDouble(text_, &d)) return static_cast<int64_t>(std::llround(d));
      return def;
    }
    case Kind::Timestamp:
      return def;
  }
  return def;
}

long double Value::AsLongDouble(long double def) const {
  switch (kind_) {
    case Kind::Null:
    case Kind::Timestamp:
      return def;
    case Kind::Integer:
    case Kind::Boolean:
      return static_cast<long double>(int_);
    case Kind::Double:
      return dbl_;
    case Kind::Decimal:
    case Kind::Text: {
      long double d;
      return ParseLongDouble(text_, &d) ? d : def;
    }
  }
  return def;
}

std::string Value::AsString(const std::string& def) const {
  switch (kind_) {
    case Kind::Null:
      return def;
    case Kind::Integer:
      return std::to_string(int_);
    case Kind::Boolean:
      // These lower-case words are read back as the right value by AsBool, which compares upper
      // case.
      return int_ ? "true" : "false";
    case Kind::Double: {
      char buf[64];
      // std::to_chars writes the shortest text that reads back as the same double, without the
      // locale.
      auto r = std::to_chars(buf, buf + sizeof buf, dbl_);
      return std::string(buf, r.ptr);
    }
    case Kind::Decimal:
    case Kind::Text:
      return text_;
    case Kind::Timestamp:
      return ts_.ToIsoText();
  }
  return def;
}

Timestamp Value::AsTimestamp() const {
  if (kind_ == Kind::Timestamp) return ts_;
  // Any other kind, null included, gives a default-built Timestamp.
  return Timestamp{};
}

bool Value::AsBool(bool def) const {
  if (kind_ == Kind::Null) return def;
  if (kind_ == Kind::Text) {
    std::string u = Upper(text_);
    // Only "TRUE", "S", "1" and "Y", in any case, are true for a text. "2" or " 1" are false,
    // since text never goes through the numeric path.
    return u == "TRUE" || u == "S" || u == "1" || u == "Y";
  }
  // Other kinds go through AsInt64's rounding: a decimal "0.4" becomes 0 (false), and a double 0.6
  // becomes 1 (true).
  return AsInt64(0) != 0;
}

// ----------------------------------------------------- named parameter rewrite

std::string RewriteNamedParams(std::string_view sql, std::vector<std::string>* names) {
  // Replaces each ":name" with "?" and records the upper-cased names in order, once per
  // occurrence. Quoted text, quoted identifiers and comments are copied untouched. Example: "A =
  // :x AND B = ':y' AND C = :x" gives "A = ? AND B = ':y' AND C = ?" with names {"X", "X"}.
  std::string out;
  out.reserve(sql.size());
  auto ident_start = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
  auto ident_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
  };
  size_t i = 0, n = sql.size();
  while (i < n) {
    char c = sql[i];
    if (c == '\'' || c == '"') {  // literal or quoted identifier, doubled quote escapes
      size_t j = i + 1;
      while (j < n) {
        if (sql[j] == c) {
          if (j + 1 < n && sql[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // An unterminated quote runs to the end of the text; otherwise j steps past the closing
      // quote.
      j = std::min(j + 1, n);
      out.append(sql.substr(i, j - i));
      i = j;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      size_t j = sql.find('\n', i);
      j = j == std::string_view::npos ? n : j;
      out.append(sql.substr(i, j - i));
      i = j;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t j = sql.find("*/", i + 2);
      j = j == std::string_view::npos ? n : j + 2;
      out.append(sql.substr(i, j - i));
      i = j;
    } else if (c == ':' && i + 1 < n && ident_start(sql[i + 1])) {
      size_t j = i + 1;
      while (j < n && ident_char(sql[j])) ++j;
      if (names) names->push_back(Upper(sql.substr(i + 1, j - i - 1)));
      out.push_back('?');
      i = j;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

// --------------------------------------------------------------- Connection

namespace {
// Opt-in statement log for the load driver's replay (bench/load --replay):
// with ORDALO_STATEMENT_LOG set to a file name, every attachment, transaction
// start, statement with its parameters, commit and rollback is appended to
// that file as one JSON line. Off (and free) otherwise.
class StatementLog {
 public:
  // Set up once, on first use. An unset or empty variable, or a file that cannot be opened, gives
  // nullptr, so when logging is off each caller pays only a null check.
  static StatementLog* Get() {
    static StatementLog* log = [] () -> StatementLog* {
      const char* path = std::getenv("ORDALO_STATEMENT_LOG");
      if (!path || !*path) return nullptr;
      FILE* f = std::fopen(path, "a");
      return f ? new StatementLog(f) : nullptr;  // lives as long as the process
    }();
    return log;
  }
  void Event(const void* conn, char kind, const std::string& extra = "") {
    // The connection's address serves as its id in each line, so the events of one attachment can
    // be grouped.
    std::string line = "{\"c\":" + std::to_string(reinterpret_cast<uintptr_t>(conn)) + ",\"e\":\"" + kind + "\"" +
                       extra + "}\n";
    std::lock_guard<std::mutex> lock(mu_);
    std::fwrite(line.data(), 1, line.size(), file_);
    // Only commit and rollback lines are flushed at once; the other lines may stay buffered until
    // the next one.
    if (kind == 'C' || kind == 'R') std::fflush(file_);
  }
  static std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
      const unsigned char u = static_cast<unsigned char>(ch);
      if (ch == '"' || ch == '\\') {
        out += '\\';
        out += ch;
      } else if (u < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", u);
        out += buf;
      } else {
        out += ch;
      }
    }
    return out + "\"";
  }

 private:
  explicit StatementLog(FILE* f) : file_(f) {}
  std::mutex mu_;
  FILE* file_;
};

// One prepared statement with its input and output metadata. in_use keeps two live Statements from
// sharing the same handle, since each binds its own buffers to it.
struct CachedStatement {
  IStatement* stmt = nullptr;
  std::vector<std::string> names;  // one per "?" in order
  IMessageMetadata* in = nullptr;
  IMessageMetadata* out = nullptr;
  unsigned type = 0;
  bool in_use = false;
};
// Once the cache holds this many texts, Prepare drops every idle entry before adding a new one.
constexpr size_t kStatementCacheLimit = 512;
}  // namespace

struct Connection::Impl {
  IAttachment* att = nullptr;
  // Set when the server reported the attachment gone (restart, shutdown,
  // network): the next use attaches again and the pool never hands it out.
  bool broken = false;
  // Open overwrites both fields from the connection parameters.
  int charset_id = 4;
  int dialect = 3;
  std::map<std::string, CachedStatement> cache;
  // The test seam of FailStatements: statements counted since it was armed.
  struct Failing {
    int first = 0, count = 0, seen = 0;
    std::string message;
  } failing;
  // Off while first <= 0. Otherwise the statements numbered first to first+count-1, counting from
  // 1 since arming, throw DbError. Example: first 2, count 1 fails only the second statement.
  void MaybeFail() {
    if (failing.first <= 0) return;
    const int n = ++failing.seen;
    if (n >= failing.first && n < failing.first + failing.count) throw DbError(failing.message);
  }
  // The shared transaction of the live AmbientTransaction, if any: armed
  // while the object lives, started at the first Transaction that joins,
  // lost when the attachment goes away under it.
  struct Ambient {
    bool armed = false;
    bool lost = false;
    // Joins `shared_read` instead of a transaction of its own (see
    // AmbientTransaction): never committed nor rolled back by its owner.
    bool read_only = false;
    ITransaction* tra = nullptr;
    // Called after each Execute run through a joined Transaction, and after a successful commit of
    // the shared transaction.
    std::function<void()> after_write;
    // Each joined Transaction (and each nested AmbientTransaction) marks a
    // savepoint, so that its Rollback undoes its own statements alone.
    bool unit_savepoints = false;
    // Savepoint names, and units released since the start (see Savepoint).
    long next_savepoint = 0;
    long releases = 0;
    // Savepoints asked for and not marked yet: marked before the next
    // statement that writes (a unit that only reads costs nothing). Points
    // at Savepoint objects below.
    std::vector<void*> pending_marks;
  } ambient;

  // Runs one savepoint statement in the shared transaction.
  void SavepointStatement(const std::string& sql) {
    if (StatementLog* log = StatementLog::Get()) log->Event(this, 'S', ",\"q\":" + StatementLog::Quote(sql));
    Status st;
    att->execute(&st, ambient.tra, 0, sql.c_str(), dialect, nullptr, nullptr, nullptr, nullptr);
  }

  // The attachment's read-only read-committed transaction, kept while it
  // lives (see AmbientTransaction).
  ITransaction* shared_read = nullptr;

  void EndSharedRead() {
    if (!shared_read) return;
    try {
      Status st;
      // The read-only transaction is ended by a commit. If the commit throws, the handle is
      // released instead, and either way shared_read is cleared.
      shared_read->commit(&st);
    } catch (...) {
      shared_read->release();
    }
    shared_read = nullptr;
  }

  // Lets go of the shared transaction (rolled back when it was started).
  void DropAmbient() {
    // A read-only ambient only borrows shared_read, so it just lets go of it here. For the replay
    // this is logged as a commit.
    if (ambient.read_only) {
      if (ambient.tra) {
        if (StatementLog* log = StatementLog::Get()) log->Event(this, 'C');
      }
      ambient.tra = nullptr;
      return;
    }
    if (ambient.tra) {
      if (StatementLog* log = StatementLog::Get()) log->Event(this, 'R');
      try {
        Status st;
        // If the rollback throws, the handle is still released, and the pointer is cleared either
        // way.
        ambient.tra->rollback(&st);
      } catch (...) {
        ambient.tra->release();
      }
      ambient.tra = nullptr;
    }
  }

  // Releases the metadata and frees the statement; if that throws, the handle is released instead.
  // The entry is then reset to empty.
  void ReleaseStatement(CachedStatement& c) {
    try {
      Status st;
      if (c.in) c.in->release();
      if (c.out) c.out->release();
      if (c.stmt) c.stmt->free(&st);
    } catch (...) {
      if (c.stmt) c.stmt->release();
    }
    c = CachedStatement{};
  }

  void ClearCache() {
    for (auto& [sql, c] : cache) ReleaseStatement(c);
    cache.clear();
  }
};

namespace {
// Like Guarded, and marks the connection broken when the error says the
// attachment is gone.
template <typename F>
auto GuardedOn(Connection::Impl* conn, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const FbException& e) {
    DbError err = ToDbError(e);
    if (conn && err.ConnectionLost()) conn->broken = true;
    throw err;
  }
}
}  // namespace

Connection::Connection(ConnectParams params) : params_(std::move(params)), impl_(std::make_unique<Impl>()) {}

Connection::~Connection() { Close(); }

void Connection::Open() {
  // A broken attachment is detached first, so that Open attaches again; a healthy open one is kept
  // as is.
  if (impl_->att && impl_->broken) Close();
  if (impl_->att) return;
  Guarded([&] {
    Status st;
    IUtil* util = Master()->getUtilInterface();
    IXpbBuilder* dpb = util->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, params_.user.c_str());
    dpb->insertString(&st, isc_dpb_password, params_.password.c_str());
    dpb->insertString(&st, isc_dpb_lc_ctype, params_.charset.c_str());
    dpb->insertInt(&st, isc_dpb_sql_dialect, params_.dialect);
    IProvider* prov = Master()->getDispatcher();
    try {
      // The parameter-block builder and the provider are disposed of whether or not the attach
      // succeeds.
      impl_->att = prov->attachDatabase(&st, params_.database.c_str(), dpb->getBufferLength(&st),
                                        dpb->getBuffer(&st));
    } catch (...) {
      dpb->dispose();
      prov->release();
      throw;
    }
    dpb->dispose();
    prov->release();
  });
  impl_->charset_id = CharsetId(params_.charset);
  if (StatementLog* log = StatementLog::Get())
    log->Event(impl_.get(), 'A', ",\"db\":" + StatementLog::Quote(params_.database) +
                                     ",\"cs\":" + StatementLog::Quote(params_.charset) +
                                     ",\"d\":" + std::to_string(params_.dialect));
  impl_->dialect = params_.dialect;
}

void Connection::Close() {
  if (!impl_->att) return;
  // Cached statements belong to this attachment, so they are freed before it detaches.
  impl_->ClearCache();
  // A request reading through it is told at its next statement.
  if (impl_->ambient.read_only && impl_->ambient.tra) {
    impl_->ambient.tra = nullptr;
    impl_->ambient.lost = true;
  }
  impl_->EndSharedRead();
  // Work done in a shared transaction goes with the attachment; its owner
  // must learn that instead of committing a fresh, empty one.
  if (impl_->ambient.tra) {
    impl_->DropAmbient();
    impl_->ambient.lost = true;
  }
  try {
    Status st;
    // If detach throws, the interface is released anyway; att is cleared and broken reset, so a
    // later Open attaches afresh.
    impl_->att->detach(&st);
  } catch (...) {
    impl_->att->release();
  }
  impl_->att = nullptr;
  impl_->broken = false;
}

// A broken attachment counts as not connected. A Transaction built on it therefore reopens it
// first, and the pool's Return lets it detach.
bool Connection::Connected() const { return impl_->att != nullptr && !impl_->broken; }

bool Connection::ReadOnlyAmbient() const { return impl_->ambient.armed && impl_->ambient.read_only; }

bool Connection::Ping() {
  if (!impl_->att) return false;
  try {
    Status st;
    impl_->att->ping(&st);
    return true;
  } catch (...) {
    // A failed ping closes the attachment, so Connected is false afterwards.
    Close();
    return false;
  }
}

void Connection::FailStatements(int first, int count, std::string message) {
  impl_->failing = Connection::Impl::Failing{first, count, 0, std::move(message)};
}

int Connection::StatementsSeen() const { return impl_->failing.seen; }

int64_t Connection::ExecuteOnce(std::string_view sql) {
  // Built to join, so inside an armed ambient this runs in the shared transaction, and its Commit
  // only releases the unit.
  Transaction tx(*this);
  auto q = tx.Prepare(sql);
  q.Execute();
  int64_t n = q.RowsAffected();
  tx.Commit();
  return n;
}

// -------------------------------------------------------------- Transaction

namespace {
// A unit's savepoint in the shared transaction. Wanted at join and marked
// just before the first statement that writes, in the shared transaction,
// of this or any later unit (savepoints asked for earlier are marked first):
// a unit that only reads costs no savepoint statements at all, and undoing a
// unit that never got its mark has nothing to undo. Release keeps the unit's
// work, Undo takes it back. When a later unit was released while this one
// was open, undoing would take that unit's work too (savepoints nest), which
// its own transaction would have kept: then this unit only lets go, as
// Firebird already undid its failed statement.
class Savepoint {
 public:
  Savepoint() = default;
  void Mark(Connection::Impl& conn) {
    conn_ = &conn;
    // Names are numbered per connection, so the third mark is ORDALO_UNIT_3. releases_at_mark_
    // records how many units had been released so far, for End's check.
    name_ = "ORDALO_UNIT_" + std::to_string(++conn.ambient.next_savepoint);
    releases_at_mark_ = conn.ambient.releases;
    GuardedOn(&conn, [&] { conn.SavepointStatement("SAVEPOINT " + name_); });
  }
  bool Marked() const { return conn_ != nullptr; }
  // Marked before the next write (see above).
  void Want(Connection::Impl& conn) {
    wanted_ = &conn;
    conn.ambient.pending_marks.push_back(this);
  }
  // Marks the savepoints waiting for a write, outermost first.
  static void MarkPending(Connection::Impl& conn) {
    // The list is taken and emptied up front, and each savepoint forgets its wait before it marks,
    // so nothing is marked twice.
    std::vector<void*> pending = std::move(conn.ambient.pending_marks);
    conn.ambient.pending_marks.clear();
    for (void* p : pending) {
      auto* sp = static_cast<Savepoint*>(p);
      sp->wanted_ = nullptr;
      sp->Mark(conn);
    }
  }
  // Stops waiting for a write (the unit ended first).
  static void ForgetPending(Connection::Impl& conn, Savepoint* s) {
    auto& v = conn.ambient.pending_marks;
    v.erase(std::remove(v.begin(), v.end(), static_cast<void*>(s)), v.end());
    s->wanted_ = nullptr;
  }
  void Release() {
    Drop();
    End(false, false);
  }
  // `whole`: undo even what later units kept (a group's units are its own).
  void Undo(bool whole = false) {
    Drop();
    End(true, whole);
  }

 private:
  void Drop() {
    if (wanted_) ForgetPending(*wanted_, this);
  }
  void End(bool undo, bool whole) {
    if (!conn_) return;
    Connection::Impl& conn = *conn_;
    conn_ = nullptr;
    if (!conn.ambient.tra) return;  // the shared transaction is gone already
    // Example: A marks with releases at 4; B then marks and is released (releases 5). A's undo
    // skips ROLLBACK TO, because it would take B's kept work too, unless whole is set.
    if (undo && (whole || conn.ambient.releases == releases_at_mark_))
      GuardedOn(&conn, [&] { conn.SavepointStatement("ROLLBACK TO SAVEPOINT " + name_); });
    // A savepoint already ended by an outer undo is no error here.
    try {
      conn.SavepointStatement("RELEASE SAVEPOINT " + name_ + " ONLY");
    } catch (...) {
    }
    // Only a release counts; an undo leaves the count as it is.
    if (!undo) ++conn.ambient.releases;
  }
  Connection::Impl* conn_ = nullptr;
  Connection::Impl* wanted_ = nullptr;
  std::string name_;
  long releases_at_mark_ = 0;
};
}  // namespace

struct Transaction::Impl {
  ITransaction* tra = nullptr;
  // Part of the connection's shared transaction: not ours to end.
  bool joined = false;
  Savepoint savepoint;  // marked when the shared transaction asks for it
};

namespace {
// Each own transaction is read committed with record versions, read-write, and waits up to 15
// seconds on a lock conflict before failing.
ITransaction* StartReadCommitted(Connection& connection) {
  ITransaction* tra = nullptr;
  GuardedOn(&connection.impl(), [&] {
    Status st;
    IXpbBuilder* tpb = Master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
    tpb->insertTag(&st, isc_tpb_read_committed);
    tpb->insertTag(&st, isc_tpb_rec_version);
    tpb->insertTag(&st, isc_tpb_write);
    tpb->insertTag(&st, isc_tpb_wait);
    tpb->insertInt(&st, isc_tpb_lock_timeout, 15);
    try {
      tra = connection.impl().att->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
    } catch (...) {
      tpb->dispose();
      throw;
    }
    tpb->dispose();
  });
  if (StatementLog* log = StatementLog::Get()) log->Event(&connection.impl(), 'B');
  return tra;
}
}  // namespace

// The attachment's read-only read-committed transaction, started at its first use.
ITransaction* SharedRead(Connection& connection) {
  Connection::Impl& impl = connection.impl();
  if (!impl.shared_read) {
    GuardedOn(&impl, [&] {
      Status st;
      IXpbBuilder* tpb = Master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
      tpb->insertTag(&st, isc_tpb_read_committed);
      tpb->insertTag(&st, isc_tpb_rec_version);
      // The same settings as StartReadCommitted, except read only, so no statement in it can
      // write.
      tpb->insertTag(&st, isc_tpb_read);
      tpb->insertTag(&st, isc_tpb_wait);
      tpb->insertInt(&st, isc_tpb_lock_timeout, 15);
      try {
        impl.shared_read = impl.att->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
      } catch (...) {
        tpb->dispose();
        throw;
      }
      tpb->dispose();
    });
  }
  // Logged as a transaction of the request's own, read only, for the replay.
  if (StatementLog* log = StatementLog::Get()) log->Event(&impl, 'B', ",\"ro\":1");
  return impl.shared_read;
}

Transaction Transaction::Own(Connection& connection) { return Transaction(connection, false); }

Transaction::Transaction(Connection& connection) : Transaction(connection, true) {}

Transaction::Transaction(Connection& connection, bool join)
    : connection_(&connection), impl_(std::make_unique<Impl>()) {
  // A closed or broken connection is (re)opened here before any transaction starts.
  if (!connection.Connected()) connection.Open();
  auto& ambient = connection.impl().ambient;
  if (ambient.armed && join) {
    // Once the attachment has gone under an armed ambient, joining fails rather than start a new
    // shared transaction that would quietly drop the earlier work.
    if (ambient.lost) throw DbError("The shared transaction was lost with the database attachment.");
    // The first joining Transaction starts the shared transaction, so an ambient that runs no
    // statement never starts one.
    if (!ambient.tra) ambient.tra = ambient.read_only ? SharedRead(connection) : StartReadCommitted(connection);
    impl_->tra = ambient.tra;
    impl_->joined = true;
    // A savepoint is only asked for here; it is marked before the first write, if there is one.
    if (ambient.unit_savepoints) impl_->savepoint.Want(connection.impl());
    return;
  }
  impl_->tra = StartReadCommitted(connection);
}

Transaction::Transaction(Transaction&& o) noexcept : connection_(o.connection_), impl_(std::move(o.impl_)) {}

// Destroying an active transaction rolls it back and swallows errors; a joined one only undoes its
// own unit.
Transaction::~Transaction() {
  if (impl_ && impl_->tra) {
    try {
      Rollback();
    } catch (...) {
    }
  }
}

bool Transaction::Active() const { return impl_ && impl_->tra; }

void Transaction::Commit() {
  if (!Active()) throw DbError("Transaction is not active");
  if (impl_->joined) {
    impl_->tra = nullptr;  // the shared transaction commits at its own end
    impl_->savepoint.Release();
    return;
  }
  if (StatementLog* log = StatementLog::Get()) log->Event(&connection_->impl(), 'C');
  GuardedOn(&connection_->impl(), [&] {
    Status st;
    impl_->tra->commit(&st);
    impl_->tra = nullptr;
  });
}

void Transaction::Rollback() {
  if (!Active()) return;
  if (impl_->joined) {
    // Only this unit lets go: a failed statement undid itself already, and
    // the shared transaction is its owner's to end. With a savepoint, what
    // the unit did is undone too, as its own transaction's rollback would.
    impl_->tra = nullptr;
    impl_->savepoint.Undo();
    return;
  }
  if (StatementLog* log = StatementLog::Get()) log->Event(&connection_->impl(), 'R');
  try {
    GuardedOn(&connection_->impl(), [&] {
      Status st;
      impl_->tra->rollback(&st);
      impl_->tra = nullptr;
    });
  } catch (...) {
    // If the rollback throws, the handle is released and cleared before rethrowing, so the
    // destructor does not try again.
    if (impl_->tra) impl_->tra->release();
    impl_->tra = nullptr;
    throw;
  }
}

// ---------------------------------------------------------------- Statement

struct Statement::Impl {
  Connection::Impl* conn = nullptr;
  Transaction::Impl* tra = nullptr;
  CachedStatement* cached = nullptr;  // points into the cache or the orphan list
  bool orphan = false;
  // Every parameter goes to the server as text, or NULL, and the server converts it to the
  // column's type.
  std::vector<std::optional<std::string>> params;  // text per "?"; nullopt = NULL
  IResultSet* rs = nullptr;
  std::vector<unsigned char> outbuf;
  std::vector<Value> row;
  std::vector<std::string> field_names;
  int64_t affected = 0;
  std::string logged_sql;  // kept only while the statement log is on
  // The savepoints the shared transaction's units asked for are marked before
  // a statement that may write (anything but a plain SELECT).
  void MarkBeforeWrite() {
    // Every statement type other than a plain SELECT counts as a possible write and marks the
    // pending savepoints first.
    if (tra->joined && !conn->ambient.pending_marks.empty() && cached->type != isc_info_sql_stmt_select)
      Savepoint::MarkPending(*conn);
  }
  void LogRun() {
    StatementLog* log = StatementLog::Get();
    if (!log) return;
    std::string extra = ",\"q\":" + StatementLog::Quote(logged_sql) + ",\"p\":[";
    std::vector<std::string> seen;
    // Each name is logged once, with its first position's value; Set gives every position of a
    // name the same value.
    for (size_t i = 0; i < cached->names.size() && i < params.size(); ++i) {
      if (std::find(seen.begin(), seen.end(), cached->names[i]) != seen.end()) continue;
      seen.push_back(cached->names[i]);
      if (seen.size() > 1) extra += ",";
      extra += "[" + StatementLog::Quote(cached->names[i]) + "," +
               (params[i] ? StatementLog::Quote(*params[i]) : std::string("null")) + "]";
    }
    log->Event(conn, 'S', extra + "]");
  }

  ~Impl() {
    CloseCursor();
    if (cached) {
      // A private copy is freed outright; a cache entry is only marked free, for the next Prepare
      // of the same text.
      if (orphan) {
        conn->ReleaseStatement(*cached);
        delete cached;
      } else {
        cached->in_use = false;
      }
    }
  }

  void CloseCursor() {
    if (!rs) return;
    try {
      Status st;
      rs->close(&st);
    } catch (...) {
      rs->release();
    }
    rs = nullptr;
  }

  // Returns every position of the name, since a name can occur more than once; an unknown name
  // throws.
  std::vector<int> Indexes(std::string_view name) const {
    std::vector<int> idx;
    for (size_t i = 0; i < cached->names.size(); ++i)
      if (EqualsNoCase(cached->names[i], name)) idx.push_back(static_cast<int>(i));
    if (idx.empty()) throw DbError("Parameter not found: " + std::string(name));
    return idx;
  }

  void Set(std::string_view name, std::optional<std::string> v) {
    for (int i : Indexes(name)) params[i] = v;
  }

  // Builds the input message: every parameter as VARCHAR text in the
  // connection's character set, except BLOBs, which get a BLOB written here.
  IMessageMetadata* BuildInput(ThrowStatusWrapper* st, std::vector<unsigned char>* buf) {
    IMessageMetadata* in = cached->in;
    unsigned count = in->getCount(st);
    if (count == 0) return nullptr;
    IMetadataBuilder* b = in->getBuilder(st);
    std::vector<bool> is_blob(count);
    for (unsigned i = 0; i < count; ++i) {
      unsigned type = in->getType(st, i);
      if (type == SQL_BLOB) {
        is_blob[i] = true;
        b->setType(st, i, SQL_BLOB + 1);
        continue;
      }
      // Each non-BLOB parameter becomes a VARCHAR exactly as long as its text, at least 1, so NULL
      // and empty texts still get a valid length.
      size_t len = params[i] ? params[i]->size() : 0;
      b->setType(st, i, SQL_VARYING + 1);
      b->setLength(st, i, static_cast<unsigned>(std::max<size_t>(len, 1)));
      int cs = in->getCharSet(st, i);
      // A parameter whose declared character set is 1 (OCTETS, as CharsetId maps it) keeps it;
      // every other one is sent in the connection's character set.
      if (cs != 1) b->setCharSet(st, i, conn->charset_id);
    }
    IMessageMetadata* meta = b->getMetadata(st);
    b->release();
    buf->assign(meta->getMessageLength(st), 0);
    for (unsigned i = 0; i < count; ++i) {
      unsigned char* field = buf->data() + meta->getOffset(st, i);
      short* null_ind = reinterpret_cast<short*>(buf->data() + meta->getNullOffset(st, i));
      if (!params[i]) {
        *null_ind = -1;
        continue;
      }
      *null_ind = 0;
      const std::string& text = *params[i];
      if (is_blob[i]) {
        ISC_QUAD id;
        IBlob* blob = conn->att->createBlob(st, tra->tra, &id, 0, nullptr);
        // The BLOB is created in the statement's transaction and written in 32768-byte segments;
        // only its id goes into the message.
        for (size_t pos = 0; pos < text.size(); pos += 32768) {
          size_t chunk = std::min<size_t>(32768, text.size() - pos);
          blob->putSegment(st, static_cast<unsigned>(chunk), text.data() + pos);
        }
        blob->close(st);
        std::memcpy(field, &id, sizeof id);
      } else {
        // A VARCHAR field is a 2-byte length followed by the bytes.
        uint16_t len = static_cast<uint16_t>(text.size());
        std::memcpy(field, &len, 2);
        std::memcpy(field + 2, text.data(), text.size());
      }
    }
    return meta;
  }

  std::string ReadBlob(ThrowStatusWrapper* st, const ISC_QUAD& id) {
    std::string out;
    IBlob* blob = conn->att->openBlob(st, tra->tra, const_cast<ISC_QUAD*>(&id), 0, nullptr);
    char chunk[32768];
    for (;;) {
      unsigned got = 0;
      int r = blob->getSegment(st, sizeof chunk, chunk, &got);
      // Segments are appended until getSegment reports anything other than a full or partial
      // segment.
      if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT) {
        out.append(chunk, got);
      } else {
        break;
      }
    }
    blob->close(st);
    return out;
  }

  void DecodeRow(ThrowStatusWrapper* st) {
    IMessageMetadata* out = cached->out;
    unsigned count = out->getCount(st);
    row.assign(count, Value());
    IUtil* util = Master()->getUtilInterface();
    for (unsigned i = 0; i < count; ++i) {
      const unsigned char* p = outbuf.data() + out->getOffset(st, i);
      short null_ind = *reinterpret_cast<const short*>(outbuf.data() + out->getNullOffset(st, i));
      if (null_ind) continue;
      unsigned type = out->getType(st, i);
      int scale = out->getScale(st, i);
      switch (type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
          int64_t v = 0;
          if (type == SQL_SHORT) {
            int16_t x;
            std::memcpy(&x, p, 2);
            v = x;
          } else if (type == SQL_LONG) {
            int32_t x;
            std::memcpy(&x, p, 4);
            v = x;
          } else {
            std::memcpy(&v, p, 8);
          }
          // Scaled integers, such as NUMERIC and DECIMAL columns, become exact decimal text
          // through DecimalText; scale 0 stays an integer.
          row[i] = scale < 0 ? Value::Decimal(DecimalText(v, scale)) : Value::Integer(v);
          break;
        }
        case SQL_FLOAT: {
          float x;
          std::memcpy(&x, p, 4);
          row[i] = Value::Double(x);
          break;
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
          double x;
          std::memcpy(&x, p, 8);
          row[i] = Value::Double(x);
          break;
        }
        case SQL_TEXT: {
          std::string s(reinterpret_cast<const char*>(p), out->getLength(st, i));
          if (out->getCharSet(st, i) != 1) {
            // The trailing blank padding of CHAR columns is stripped, except for character set 1,
            // whose bytes are kept whole.
            size_t end = s.find_last_not_of(' ');
            s.resize(end == std::string::npos ? 0 : end + 1);
          }
          row[i] = Value::Text(std::move(s));
          break;
        }
        case SQL_VARYING: {
          uint16_t len;
          std::memcpy(&len, p, 2);
          row[i] = Value::Text(std::string(reinterpret_cast<const char*>(p + 2), len));
          break;
        }
        case SQL_BLOB: {
          ISC_QUAD id;
          std::memcpy(&id, p, sizeof id);
          row[i] = Value::Text(ReadBlob(st, id));
          break;
        }
        case SQL_TIMESTAMP: {
          ISC_TIMESTAMP ts;
          std::memcpy(&ts, p, sizeof ts);
          Timestamp t;
          unsigned y, m, d, hh, mm, ss, fr;
          util->decodeDate(ts.timestamp_date, &y, &m, &d);
          util->decodeTime(ts.timestamp_time, &hh, &mm, &ss, &fr);
          t = Timestamp{(int)y, (int)m, (int)d, (int)hh, (int)mm, (int)ss, (int)fr};
          row[i] = Value::Time(t);
          break;
        }
        case SQL_TYPE_DATE: {
          ISC_DATE dt;
          std::memcpy(&dt, p, sizeof dt);
          unsigned y, m, d;
          util->decodeDate(dt, &y, &m, &d);
          row[i] = Value::Time(Timestamp{(int)y, (int)m, (int)d, 0, 0, 0, 0});
          break;
        }
        case SQL_TYPE_TIME: {
          ISC_TIME tm;
          std::memcpy(&tm, p, sizeof tm);
          unsigned hh, mm, ss, fr;
          util->decodeTime(tm, &hh, &mm, &ss, &fr);
          // A time-only value gets a fixed date part, so that it fits in a Timestamp.
          row[i] = Value::Time(Timestamp{1899, 12, 30, (int)hh, (int)mm, (int)ss, (int)fr});
          break;
        }
        case SQL_BOOLEAN:
          row[i] = Value::Boolean(*p != 0);
          break;
        default:
          // Any other SQL type decodes as null.
          row[i] = Value::Null();
          break;
      }
    }
  }

  void PrepareOutput(ThrowStatusWrapper* st) {
    IMessageMetadata* out = cached->out;
    unsigned count = out->getCount(st);
    outbuf.assign(out->getMessageLength(st), 0);
    field_names.clear();
    for (unsigned i = 0; i < count; ++i) {
      const char* alias = out->getAlias(st, i);
      // A field is named by its alias when it has one, else by its column, upper-cased; Field
      // matches names without regard to case.
      field_names.push_back(Upper(alias && *alias ? alias : out->getField(st, i)));
    }
    row.assign(count, Value());
  }
};

Statement::Statement(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;
Statement::~Statement() = default;

Statement Transaction::Prepare(std::string_view sql) {
  if (!Active()) throw DbError("Transaction is not active");
  Connection::Impl* conn = &connection_->impl();
  auto impl = std::make_unique<Statement::Impl>();
  impl->conn = conn;
  impl->tra = impl_.get();
  std::string key(sql);
  if (StatementLog::Get()) impl->logged_sql = key;
  auto prepare = [&](CachedStatement* c) {
    GuardedOn(conn, [&] {
      Status st;
      std::string positional = RewriteNamedParams(sql, &c->names);
      c->stmt = conn->att->prepare(&st, impl_->tra, 0, positional.c_str(), conn->dialect,
                                   IStatement::PREPARE_PREFETCH_METADATA);
      c->type = c->stmt->getType(&st);
      c->in = c->stmt->getInputMetadata(&st);
      c->out = c->stmt->getOutputMetadata(&st);
    });
  };
  auto it = conn->cache.find(key);
  // The cache is used only when the entry is free. When the same text is already in use, the last
  // branch prepares a private copy.
  if (it != conn->cache.end() && !it->second.in_use) {
    impl->cached = &it->second;
  } else if (it == conn->cache.end()) {
    if (conn->cache.size() >= kStatementCacheLimit) {
      // Drop the idle entries; busy ones stay.
      for (auto i = conn->cache.begin(); i != conn->cache.end();) {
        if (!i->second.in_use) {
          conn->ReleaseStatement(i->second);
          i = conn->cache.erase(i);
        } else {
          ++i;
        }
      }
    }
    CachedStatement fresh;
    prepare(&fresh);
    // std::map nodes do not move when others are added, so the pointer stays valid. The entry is
    // erased only while idle, never while a Statement holds it.
    impl->cached = &(conn->cache[key] = fresh);
  } else {
    // The same text is already running (a nested use): prepare a private copy.
    auto* own = new CachedStatement();
    try {
      prepare(own);
    } catch (...) {
      delete own;
      throw;
    }
    impl->cached = own;
    impl->orphan = true;
  }
  impl->cached->in_use = true;
  // Every parameter starts as NULL until a Set call names it.
  impl->params.assign(impl->cached->names.size(), std::nullopt);
  GuardedOn(conn, [&] {
    Status st;
    impl->PrepareOutput(&st);
  });
  return Statement(std::move(impl));
}

Statement& Statement::SetNull(std::string_view name) {
  impl_->Set(name, std::nullopt);
  return *this;
}
Statement& Statement::SetInt(std::string_view name, int64_t v) {
  impl_->Set(name, std::to_string(v));
  return *this;
}
Statement& Statement::SetDecimal(std::string_view name, std::string_view text) {
  impl_->Set(name, std::string(text));
  return *this;
}
Statement& Statement::SetDouble(std::string_view name, long double v) {
  char buf[80];
  // General format with 18 significant digits, written without the locale.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 18);
  impl_->Set(name, std::string(buf, r.ptr));
  return *this;
}
Statement& Statement::SetText(std::string_view name, std::string_view v) {
  impl_->Set(name, std::string(v));
  return *this;
}
Statement& Statement::SetTimestamp(std::string_view name, const Timestamp& v) {
  impl_->Set(name, v.ToIsoText());
  return *this;
}
Statement& Statement::SetBool(std::string_view name, bool v) {
  impl_->Set(name, std::string(v ? "TRUE" : "FALSE"));
  return *this;
}
Statement& Statement::SetValue(std::string_view name, const Value& v) {
  // Other kinds go as their AsString text, so a Timestamp is sent in ToIsoText form and a Double
  // as its shortest text.
  if (v.IsNull()) return SetNull(name);
  if (v.kind() == Value::Kind::Boolean) return SetBool(name, v.AsBool());
  impl_->Set(name, v.AsString());
  return *this;
}

bool Statement::HasParam(std::string_view name) const {
  for (auto& n : impl_->cached->names)
    if (EqualsNoCase(n, name)) return true;
  return false;
}

std::vector<std::string> Statement::ParamNames() const {
  std::vector<std::string> out;
  for (auto& n : impl_->cached->names)
    if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  return out;
}

void Statement::Execute() {
  impl_->CloseCursor();
  // The failure seam, the pending savepoint marks and the log all come before the run, so the
  // statement's writes fall inside the unit's savepoint.
  impl_->conn->MaybeFail();
  impl_->MarkBeforeWrite();
  impl_->LogRun();
  GuardedOn(impl_->conn, [&] {
    Status st;
    std::vector<unsigned char> inbuf;
    IMessageMetadata* in = impl_->BuildInput(&st.st, &inbuf);
    // Only a statement returning one row directly has output here; that row is decoded at once
    // into row.
    bool has_out = impl_->cached->out->getCount(&st) > 0;
    try {
      impl_->cached->stmt->execute(&st, impl_->tra->tra, in, in ? inbuf.data() : nullptr,
                                   has_out ? impl_->cached->out : nullptr,
                                   has_out ? impl_->outbuf.data() : nullptr);
    } catch (...) {
      if (in) in->release();
      throw;
    }
    if (in) in->release();
    impl_->affected = static_cast<int64_t>(impl_->cached->stmt->getAffectedRecords(&st));
    if (has_out) impl_->DecodeRow(&st.st);
  });
  // Runs only for joined transactions, after every Execute that succeeds, whatever the statement
  // type.
  if (impl_->tra->joined && impl_->conn->ambient.after_write) impl_->conn->ambient.after_write();
}

void Statement::Open() {
  impl_->CloseCursor();
  impl_->conn->MaybeFail();
  impl_->MarkBeforeWrite();
  impl_->LogRun();
  GuardedOn(impl_->conn, [&] {
    Status st;
    std::vector<unsigned char> inbuf;
    IMessageMetadata* in = impl_->BuildInput(&st.st, &inbuf);
    try {
      // Rows are not read here; each Next fetches one into outbuf and decodes it.
      impl_->rs = impl_->cached->stmt->openCursor(&st, impl_->tra->tra, in, in ? inbuf.data() : nullptr,
                                                  impl_->cached->out, 0);
    } catch (...) {
      if (in) in->release();
      throw;
    }
    if (in) in->release();
  });
}

bool Statement::Next() {
  if (!impl_->rs) return false;
  return GuardedOn(impl_->conn, [&] {
    Status st;
    if (impl_->rs->fetchNext(&st, impl_->outbuf.data()) == IStatus::RESULT_OK) {
      impl_->DecodeRow(&st.st);
      return true;
    }
    // At the end of the rows the cursor is closed, so later calls to Next return false at once.
    impl_->CloseCursor();
    return false;
  });
}

void Statement::Close() { impl_->CloseCursor(); }

int64_t Statement::RowsAffected() const { return impl_->affected; }

int Statement::FieldCount() const { return static_cast<int>(impl_->field_names.size()); }

std::string Statement::FieldName(int index) const { return impl_->field_names.at(index); }

bool Statement::HasField(std::string_view name) const {
  for (auto& n : impl_->field_names)
    if (EqualsNoCase(n, name)) return true;
  return false;
}

const Value& Statement::Field(std::string_view name) const {
  for (size_t i = 0; i < impl_->field_names.size(); ++i)
    if (EqualsNoCase(impl_->field_names[i], name)) return impl_->row[i];
  // An unknown name throws rather than giving a null Value.
  throw DbError("Field not found: " + std::string(name));
}

// A bad index throws std::out_of_range from at(), not DbError.
const Value& Statement::Field(int index) const { return impl_->row.at(index); }

// ------------------------------------------------------- AmbientTransaction

struct AmbientTransaction::Nested {
  Savepoint savepoint;
  std::function<void()> outer_after_write;
};

AmbientTransaction::AmbientTransaction(Connection& connection, std::function<void()> after_write)
    : AmbientTransaction(connection, Options{std::move(after_write), false}) {}

AmbientTransaction::AmbientTransaction(Connection& connection, Options options) : connection_(&connection) {
  auto& ambient = connection.impl().ambient;
  if (ambient.armed) {
    // A second top-level AmbientTransaction on one connection is an error. When the outer one
    // keeps unit savepoints, this one becomes a nested group instead.
    if (!ambient.unit_savepoints) throw std::logic_error("AmbientTransaction: the connection already has one");
    // Inside a request's transaction: this group is one unit of it.
    if (ambient.lost) throw DbError("The shared transaction was lost with the database attachment.");
    nested_ = std::make_unique<Nested>();
    nested_->savepoint.Want(connection.impl());
    nested_->outer_after_write = ambient.after_write;
    // The group's after_write replaces the outer one until End or Commit puts the outer one back.
    if (options.after_write) ambient.after_write = std::move(options.after_write);
    return;
  }
  // A top-level ambient starts from a cleared state: no transaction, no savepoints, no lost flag.
  ambient = {};
  ambient.armed = true;
  ambient.after_write = std::move(options.after_write);
  // Unit savepoints are never kept for a read-only ambient, which cannot write anything to undo.
  ambient.unit_savepoints = options.unit_savepoints && !options.read_only;
  ambient.read_only = options.read_only;
}

AmbientTransaction::~AmbientTransaction() {
  if (!ended_) End();
}

bool AmbientTransaction::InsideRequest() const { return nested_ != nullptr; }

bool AmbientTransaction::Started() const { return !ended_ && connection_->impl().ambient.tra != nullptr; }

void AmbientTransaction::End() {
  auto& impl = connection_->impl();
  ended_ = true;
  if (nested_) {
    impl.ambient.after_write = nested_->outer_after_write;
    Savepoint::ForgetPending(impl, &nested_->savepoint);
    try {
      // Ending a group without commit undoes all its work, including inner units already released;
      // errors are swallowed.
      nested_->savepoint.Undo(/*whole=*/true);
    } catch (...) {
    }
    return;
  }
  // Ending the top level rolls back a started write transaction, or lets go of the read-only one,
  // and then disarms the connection.
  impl.DropAmbient();
  impl.ambient = {};
}

void AmbientTransaction::Rollback() {
  if (!ended_) End();
}

void AmbientTransaction::Commit() {
  if (ended_) throw DbError("Transaction is not active");
  auto& impl = connection_->impl();
  if (nested_) {
    // The enclosing transaction commits; this group's work joins it.
    if (impl.ambient.lost) {
      End();
      throw DbError("The shared transaction was lost with the database attachment.");
    }
    ended_ = true;
    impl.ambient.after_write = nested_->outer_after_write;
    Savepoint::ForgetPending(impl, &nested_->savepoint);
    nested_->savepoint.Release();
    return;
  }
  if (impl.ambient.read_only) {
    End();  // lets go of the attachment's read-only transaction; nothing to keep
    return;
  }
  if (impl.ambient.lost) {
    End();
    throw DbError("The shared transaction was lost with the database attachment.");
  }
  ITransaction* tra = impl.ambient.tra;
  // after_write is copied before End clears the ambient. It runs only when a started transaction
  // has committed.
  std::function<void()> after_write = impl.ambient.after_write;
  if (tra) {
    if (StatementLog* log = StatementLog::Get()) log->Event(&impl, 'C');
    try {
      GuardedOn(&impl, [&] {
        Status st;
        tra->commit(&st);
      });
      impl.ambient.tra = nullptr;
    } catch (...) {
      End();  // rolls back what the failed commit left
      throw;
    }
  }
  End();
  // When no statement ever joined, there was nothing to commit and after_write is not called.
  if (tra && after_write) after_write();
}

}  // namespace ordalo::db
