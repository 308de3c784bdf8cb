#pragma once
// A fresh copy of the template Food database per test, with small helpers to
// run statements and read single values or whole result sets as text.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/firebird.hpp"
#include "support/test_db.hpp"

namespace ordalo::db_schema {

// Null columns read back as this marker, so a null never passes for "" or 0.
inline constexpr const char* kNull = "<null>";

class SchemaDb : public ::testing::Test {
 protected:
  SchemaDb() : conn_(testing::EmbeddedParams(testing::CopyTemplateDb(dir_.path()))) {}
  void SetUp() override { conn_.Open(); }

  // One statement in a committed transaction of its own.
  int64_t Run(std::string_view sql) { return conn_.ExecuteOnce(sql); }

  // First column of the first row of a query, or of an INSERT ... RETURNING /
  // EXECUTE PROCEDURE; the transaction is committed.
  db::Value One(std::string_view sql) {
    db::Transaction tx(conn_);
    auto q = tx.Prepare(sql);
    db::Value v;
    if (IsQuery(sql)) {
      q.Open();
      if (!q.Next()) throw std::runtime_error("no row: " + std::string(sql));
      v = q.Field(0);
      q.Close();
    } else {
      q.Execute();
      v = q.Field(0);
    }
    tx.Commit();
    return v;
  }
  std::string Text(std::string_view sql) { return One(sql).AsString(kNull); }
  int64_t Int(std::string_view sql) { return One(sql).AsInt64(); }

  // Every row of a query, each column as text (nulls as kNull).
  std::vector<std::vector<std::string>> Rows(std::string_view sql) {
    db::Transaction tx(conn_);
    auto q = tx.Prepare(sql);
    q.Open();
    std::vector<std::vector<std::string>> rows;
    while (q.Next()) {
      auto& row = rows.emplace_back();
      for (int i = 0; i < q.FieldCount(); ++i) row.push_back(q.Field(i).AsString(kNull));
    }
    q.Close();
    tx.Commit();
    return rows;
  }

  // A new open order, keyed by the database.
  int NewOrder() {
    return static_cast<int>(Int("INSERT INTO CABECALHO_VENDA (TIPO_ATENDIMENTO) VALUES ('MESA') RETURNING NUMERO_CUPOM"));
  }

  testing::TempDir dir_;
  db::Connection conn_;

 private:
  static bool IsQuery(std::string_view sql) {
    while (!sql.empty() && (sql.front() == ' ' || sql.front() == '\n')) sql.remove_prefix(1);
    return sql.size() >= 6 && (sql.substr(0, 6) == "SELECT" || sql.substr(0, 6) == "select");
  }
};

inline std::string Str(int64_t v) { return std::to_string(v); }

}  // namespace ordalo::db_schema
