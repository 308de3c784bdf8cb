// ordalo_replay: runs the statements a server sent to Firebird (its opt-in
// statement log, ORDALO_STATEMENT_LOG) straight against a copy of the same
// database, transaction by transaction as the server ran them, on N threads,
// and prints how long that took. The load driver (bench/load --replay) takes
// it as the database's own limit for the same work.
//
//   ordalo_replay LOG DATABASE THREADS
//
// Each thread keeps one attachment per character set and dialect the server
// used and takes the next transaction of the log when it is free; a
// statement that fails is counted and the transaction goes on, as the
// server's units do. Prints one JSON object.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/firebird.hpp"

namespace {

using json = nlohmann::json;

struct Step {
  std::string sql;
  std::vector<std::pair<std::string, std::optional<std::string>>> params;
  bool cursor = false;
};

struct Unit {
  int kind = 0;  // index into the connection kinds
  std::vector<Step> steps;
  bool commit = false;
  bool read_only = false;  // ran in the attachment's shared read-only transaction
};

struct Kind {
  std::string charset;
  int dialect = 3;
  bool operator==(const Kind& o) const { return charset == o.charset && dialect == o.dialect; }
};

bool StartsWithWord(const std::string& sql, const char* word) {
  size_t i = sql.find_first_not_of(" \t\r\n(");
  if (i == std::string::npos) return false;
  for (size_t k = 0; word[k]; ++k, ++i)
    if (i >= sql.size() || std::toupper(static_cast<unsigned char>(sql[i])) != word[k]) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: ordalo_replay LOG DATABASE THREADS\n";
    return 2;
  }
  const std::string database = argv[2];
  const int threads = std::max(1, std::atoi(argv[3]));

  std::vector<Kind> kinds;
  std::map<long long, int> conn_kind;          // attachment -> kind
  std::map<long long, size_t> open_unit;       // attachment -> its running transaction
  std::vector<std::unique_ptr<Unit>> units;
  std::ifstream in(argv[1]);
  std::string line;
  size_t unreadable = 0;
  while (std::getline(in, line)) {
    json e = json::parse(line, nullptr, false);
    if (e.is_discarded()) {
      ++unreadable;
      continue;
    }
    const long long c = e["c"].get<long long>();
    const std::string ev = e["e"].get<std::string>();
    if (ev == "A") {
      Kind k{e["cs"].get<std::string>(), e["d"].get<int>()};
      auto it = std::find(kinds.begin(), kinds.end(), k);
      if (it == kinds.end()) it = kinds.insert(kinds.end(), k);
      conn_kind[c] = static_cast<int>(it - kinds.begin());
    } else if (ev == "B") {
      auto u = std::make_unique<Unit>();
      u->kind = conn_kind.count(c) ? conn_kind[c] : 0;
      u->read_only = e.contains("ro");
      open_unit[c] = units.size();
      units.push_back(std::move(u));
    } else if (ev == "S" && open_unit.count(c)) {
      Step s;
      s.sql = e["q"].get<std::string>();
      if (e.contains("p"))
        for (const auto& p : e["p"])
          s.params.emplace_back(p[0].get<std::string>(),
                                p[1].is_null() ? std::nullopt : std::optional<std::string>(p[1].get<std::string>()));
      s.cursor = StartsWithWord(s.sql, "SELECT") || StartsWithWord(s.sql, "WITH");
      units[open_unit[c]]->steps.push_back(std::move(s));
    } else if ((ev == "C" || ev == "R") && open_unit.count(c)) {
      units[open_unit[c]]->commit = ev == "C";
      open_unit.erase(c);
    }
  }
  if (kinds.empty()) kinds.push_back(Kind{"UTF8", 3});

  std::atomic<size_t> next{0};
  std::atomic<size_t> statements{0}, errors{0}, commits{0};
  auto worker = [&] {
    std::vector<std::unique_ptr<ordalo::db::Connection>> conns;
    for (const Kind& k : kinds) {
      ordalo::db::ConnectParams p;
      p.database = database;
      p.user = "SYSDBA";
      p.password = "embedded";
      p.charset = k.charset;
      p.dialect = k.dialect;
      conns.push_back(std::make_unique<ordalo::db::Connection>(p));
      conns.back()->Open();
    }
    for (size_t i; (i = next.fetch_add(1)) < units.size();) {
      const Unit& u = *units[i];
      // As the server did: a read-only request reads in the attachment's one
      // read-only transaction instead of a transaction of its own.
      std::optional<ordalo::db::AmbientTransaction> shared_read;
      if (u.read_only)
        shared_read.emplace(*conns[u.kind], ordalo::db::AmbientTransaction::Options{{}, false, /*read_only=*/true});
      ordalo::db::Transaction tx(*conns[u.kind]);
      for (const Step& s : u.steps) {
        ++statements;
        try {
          auto q = tx.Prepare(s.sql);
          for (const auto& [name, value] : s.params) {
            if (!q.HasParam(name)) continue;
            if (value) q.SetText(name, *value);
            else q.SetNull(name);
          }
          if (s.cursor) {
            q.Open();
            while (q.Next()) {
            }
            q.Close();
          } else {
            q.Execute();
          }
        } catch (const std::exception&) {
          ++errors;
        }
      }
      try {
        if (u.commit) {
          tx.Commit();
          ++commits;
        } else {
          tx.Rollback();
        }
        if (shared_read) shared_read->Commit();
      } catch (const std::exception&) {
        ++errors;
      }
    }
  };
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::cout << json{{"transactions", units.size()}, {"commits", commits.load()}, {"statements", statements.load()},
                    {"errors", errors.load()}, {"unreadable", unreadable}, {"seconds", seconds}}
                   .dump()
            << "\n";
  return 0;
}
