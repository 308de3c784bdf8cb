#pragma once
// Test support for the order and item operations: a program folder with its
// Config.ini, a fresh Food database with a few tables, tabs and products, the
// two handles the service uses, and small readers of what was stored.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "common/program_paths.hpp"
#include "db/firebird.hpp"
#include "common/error_reporter.hpp"
#include "food/service_tavolix.hpp"
#include "support/test_db.hpp"

namespace ordalo::testing {

using json = nlohmann::ordered_json;

class FoodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramDir(dir_.path());
    WriteConfig("");
    db_ = CopyTemplateDb(dir_.path());
    conn_ = Open(db_);
    ib_ = std::make_unique<db::Connection>(EmbeddedParams(db_, "ISO8859_1", 1));
    ib_->Open();
    Exec(*conn_, "INSERT INTO PRACA (PRACA_COD, DESCRICAO) VALUES (1, 'SALAO')");
    // Tables 4 and 12 have an area each; table 99 has none.
    Exec(*conn_, "INSERT INTO PRACA_MESA (PRACA_MESA_COD, PRACA_COD, MESA) VALUES (4, 1, 4)");
    Exec(*conn_, "INSERT INTO PRACA_MESA (PRACA_MESA_COD, PRACA_COD, MESA) VALUES (8, 1, 12)");
    Exec(*conn_, "INSERT INTO FUNCIONARIO (CODIGO, NOME, NOME_USUAL) VALUES (7, 'GARCOM', 'GARCOM')");
    Exec(*conn_, "INSERT INTO CLIENTE (CODIGO, NOME, NOME_USUAL, CGC) VALUES (1, 'ANA', 'ANA', '111')");
    Exec(*conn_, "INSERT INTO CLIENTE (CODIGO, NOME, NOME_USUAL, CGC) VALUES (2, 'BRUNO', 'BRUNO \"B\"', '222')");
  }

  std::unique_ptr<db::Connection> Open(const std::filesystem::path& path) {
    auto c = std::make_unique<db::Connection>(EmbeddedParams(path));
    c->Open();
    return c;
  }

  // Config.ini: "[GERAL]\nTERMINAL_COD_POCKET=3\n" plus the extra lines.
  void WriteConfig(const std::string& extra) {
    ordalo::testing::WriteFile(dir_ / "Config.ini", "[GERAL]\nTERMINAL_COD_POCKET=3\n" + extra);
  }

  // A service on the fixture's handles, as the dispatcher makes one.
  std::unique_ptr<TServiceTavolix> Service(db::Connection* conn = nullptr, db::Connection* ib = nullptr) {
    auto s = std::make_unique<TServiceTavolix>();
    s->FADConnection = conn ? conn : conn_.get();
    s->FIBDatabase = ib ? ib : ib_.get();
    s->FReporter = reporter_;
    s->IniciarVariaveis();
    return s;
  }

  static json Details(const StatusPtr& s) { return json::parse(s->GetJsonDetails()); }

  // One value of the first row of a query, as text ("" for null or no row).
  std::string Scalar(const std::string& sql) { return FirstValue(*conn_, sql); }
  int Count(const std::string& sql) { return std::stoi(Scalar(sql)); }

  TempDir dir_;
  std::filesystem::path db_;
  std::unique_ptr<db::Connection> conn_;
  // Where the services report errors (null: standard error).
  ErrorReporter* reporter_ = nullptr;
  std::unique_ptr<db::Connection> ib_;
};

}  // namespace ordalo::testing
