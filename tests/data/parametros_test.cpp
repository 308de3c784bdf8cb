/*
 * Tests reading and writing rows of the PARAMETRO table through TParametrosLocais and its base
 * TADDAO, on an embedded copy of the template database. Each parameter is a row keyed by
 * DESCRICAO, with a type letter and one value column per kind. Readers return the asked column;
 * writers insert a missing row, then update only their own value column. The fixture reads and
 * inserts rows with its own SQL, so its checks do not rely on the code under test.
 */
#include "data/parametros_locais.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "common/program_paths.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

class ParametrosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramDir(dir_.path());
    conn_ = std::make_unique<db::Connection>(testing::EmbeddedParams(testing::CopyTemplateDb(dir_.path())));
    conn_->Open();
  }

  // The stored row of a parameter, read back independently of the code under test.
  struct Row {
    // Number of rows with the name, so a duplicate insert shows as 2.
    int count = 0;
    std::string tipo, texto, memo;
    // Kept as a raw value so a null integer can be told from 0 through AsInt's default.
    db::Value inteiro;
  };
  Row Stored(const std::string& nome) {
    Row r;
    db::Transaction tx(*conn_);
    auto q = tx.Prepare(
        "SELECT TIPO_VALOR, VALOR_STRING, VALOR_INTEIRO, VALOR_MEMO FROM PARAMETRO WHERE DESCRICAO = :D");
    q.SetText("D", nome);
    q.Open();
    // Loops over every match; with duplicates the fields hold the last row read.
    while (q.Next()) {
      ++r.count;
      r.tipo = q.Field("TIPO_VALOR").AsString();
      r.texto = q.Field("VALOR_STRING").AsString();
      r.inteiro = q.Field("VALOR_INTEIRO");
      r.memo = q.Field("VALOR_MEMO").AsString();
    }
    // Each helper opens and commits its own transaction, so no fixture statement is left pending
    // when the code under test runs.
    tx.Commit();
    return r;
  }

  void Insert(const std::string& nome, const std::string& tipo, const std::string& texto, int inteiro,
              const std::string& numerico, const std::string& memo) {
    db::Transaction tx(*conn_);
    auto q = tx.Prepare(
        "INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_STRING, VALOR_INTEIRO, VALOR_NUMERICO, VALOR_MEMO) "
        "VALUES (:D, :T, :S, :I, :N, :M)");
    // The numeric value goes in as decimal text, e.g. "12.5", which the reader later returns with
    // a comma.
    q.SetText("D", nome).SetText("T", tipo).SetText("S", texto).SetInt("I", inteiro).SetDecimal("N", numerico);
    q.SetText("M", memo);
    q.Execute();
    tx.Commit();
  }

  testing::TempDir dir_;
  std::unique_ptr<db::Connection> conn_;
};

TEST_F(ParametrosTest, MissingParameterOrNullReadsAsZeroOrEmpty) {
  TParametrosLocais p(conn_.get());
  // A name with no row reads as empty text or 0, without throwing.
  EXPECT_EQ(p.CapturarConfigString("TIPO_DESCONTO_ITENS"), "");
  EXPECT_EQ(p.CapturarConfigInteiro("SESSAO_SAT"), 0);
  EXPECT_EQ(p.CapturarConfigMemo("NCM"), "");
  EXPECT_EQ(p.CapturaParametroDoBancoDeDados("TIPO_DESCONTO_ITENS", "VALOR_STRING"), "");

  // A row whose value columns are all null reads the same as a missing one.
  conn_->ExecuteOnce("INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR) VALUES ('SO_TIPO', 'S')");
  EXPECT_EQ(p.CapturarConfigString("SO_TIPO"), "");
  EXPECT_EQ(p.CapturarConfigInteiro("SO_TIPO"), 0);
  EXPECT_EQ(p.CapturarConfigMemo("SO_TIPO"), "");
  for (const char* coluna : {"VALOR_STRING", "VALOR_INTEIRO", "VALOR_NUMERICO", "VALOR_MEMO"})
    EXPECT_EQ(p.CapturaParametroDoBancoDeDados("SO_TIPO", coluna), "") << coluna;
}

TEST_F(ParametrosTest, BaseReaderReturnsTheAskedColumnAsText) {
  // A memo past 3000 characters with accented text checks that the long column comes back whole,
  // byte for byte.
  const std::string memo = std::string(3000, 'x') + " Ação é válida";
  Insert("TUDO", "I", "CARTÃO", 42, "12.5", memo);
  Insert("NEGATIVO", "I", "", -7, "-0.25", "");
  TADDAO dao(conn_.get());
  struct Case {
    const char* nome;
    const char* coluna;
    std::string esperado;
  } cases[] = {
      {"TUDO", "TIPO_VALOR", "I"},          {"TUDO", "VALOR_STRING", "CARTÃO"},
      {"TUDO", "VALOR_INTEIRO", "42"},      {"TUDO", "VALOR_NUMERICO", "12,5"},
      {"TUDO", "VALOR_MEMO", memo},         {"TUDO", "valor_inteiro", "42"},
      {"NEGATIVO", "VALOR_INTEIRO", "-7"},  {"NEGATIVO", "VALOR_NUMERICO", "-0,25"},
  };
  // Numbers come back as text with a decimal comma: 12.5 is "12,5" and -0.25 is "-0,25". The
  // column name is matched regardless of case, as "valor_inteiro" shows.
  for (const auto& c : cases)
    EXPECT_EQ(dao.CapturaParametroDoBancoDeDados(c.nome, c.coluna), c.esperado) << c.nome << " " << c.coluna;

  // An unknown column raises whether or not the parameter exists.
  EXPECT_THROW(dao.CapturaParametroDoBancoDeDados("TUDO", "VALOR_DATA"), std::runtime_error);
  // DESCRICAO is a column of the table, yet it is refused too, and the error comes even when no
  // row matches.
  EXPECT_THROW(dao.CapturaParametroDoBancoDeDados("NAO_EXISTE", "DESCRICAO"), std::runtime_error);
}

TEST_F(ParametrosTest, NamesAreMatchedExactly) {
  Insert("icms_cst", "M", "", 0, "0", "060");
  TParametrosLocais p(conn_.get());
  EXPECT_EQ(p.CapturarConfigMemo("ICMS_CST"), "");
  EXPECT_EQ(p.CapturaParametroDoBancoDeDados("ICMS_CST", "VALOR_MEMO"), "");
  // Matching is case-sensitive: the lowercase row answers only to its own spelling.
  EXPECT_EQ(p.CapturarConfigMemo("icms_cst"), "060");
  // A name that only looks like a pattern is not one.
  EXPECT_EQ(p.CapturarConfigMemo("icms%"), "");
}

TEST_F(ParametrosTest, WritingInsertsAMissingParameterThenUpdatesOnlyItsValue) {
  const std::string memo = std::string(70000, 'm') + "ç";
  struct Case {
    const char* nome;
    char tipo;
    std::function<bool(TParametrosLocais&, int)> colocar;  // writes value number n
    std::function<void(const Row&, int)> confere;          // checks value number n
  } cases[] = {
      {"CONTADOR", 'I', [](TParametrosLocais& p, int n) { return p.ColocarConfigInteiro("CONTADOR", 40 + n); },
       [](const Row& r, int n) { EXPECT_EQ(r.inteiro.AsInt(-1), 40 + n); }},
      {"TIPO_DESCONTO_ITENS", 'S',
       [](TParametrosLocais& p, int n) { return p.ColocarConfigString("TIPO_DESCONTO_ITENS", n ? "B" : "AÇÃO"); },
       [](const Row& r, int n) { EXPECT_EQ(r.texto, n ? "B" : "AÇÃO"); }},
      {"NCM", 'M',
       [&memo](TParametrosLocais& p, int n) { return p.ColocarConfigMemo("NCM", n ? "21069090" : memo); },
       [&memo](const Row& r, int n) { EXPECT_EQ(r.memo, n ? "21069090" : memo); }},
  };
  // One instance serves all three cases, so the reads at the end see each case's second value.
  TParametrosLocais p(conn_.get());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nome);
    // The first write has no row to update, so it inserts one with the case's type letter.
    ASSERT_TRUE(c.colocar(p, 0));
    Row r = Stored(c.nome);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.tipo, std::string(1, c.tipo));
    c.confere(r, 0);

    // The row's other columns stay as someone else left them.
    conn_->ExecuteOnce(std::string("UPDATE PARAMETRO SET TIPO_VALOR = 'X', VALOR_NUMERICO = 3 WHERE DESCRICAO = '") +
                       c.nome + "'");
    // The second write finds the row and changes only its value column: TIPO_VALOR stays X and
    // VALOR_NUMERICO stays 3, read back as "3" with no decimals.
    ASSERT_TRUE(c.colocar(p, 1));
    r = Stored(c.nome);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.tipo, "X");
    c.confere(r, 1);
    EXPECT_EQ(p.CapturaParametroDoBancoDeDados(c.nome, "VALOR_NUMERICO"), "3");
  }
  // The second values read back through the public readers: 40 + 1 = 41, "B" and the short memo.
  EXPECT_EQ(p.CapturarConfigInteiro("CONTADOR"), 41);
  EXPECT_EQ(p.CapturarConfigString("TIPO_DESCONTO_ITENS"), "B");
  EXPECT_EQ(p.CapturarConfigMemo("NCM"), "21069090");
}

TEST_F(ParametrosTest, AFailedWriteStoresNothingAndRaisesNothing) {
  TParametrosLocais p(conn_.get());
  const std::string longo(501, 'a');  // VALOR_STRING holds 500 characters
  // A value too long for the column makes the write return false, and no row is inserted.
  EXPECT_FALSE(p.ColocarConfigString("NOVO", longo));
  EXPECT_EQ(Stored("NOVO").count, 0);

  ASSERT_TRUE(p.ColocarConfigString("EXISTENTE", "antes"));
  // On an existing row the failed update leaves the old value in place.
  EXPECT_FALSE(p.ColocarConfigString("EXISTENTE", longo));
  EXPECT_EQ(p.CapturarConfigString("EXISTENTE"), "antes");

  // The connection is still usable afterwards.
  EXPECT_TRUE(p.ColocarConfigString("EXISTENTE", "depois"));
  EXPECT_EQ(p.CapturarConfigString("EXISTENTE"), "depois");
}

TEST_F(ParametrosTest, MissingConnectionIsRaisedByReadsAndWrites) {
  TParametrosLocais p;
  const std::string msg = "TADDAO: Não foi especificado uma conexão ao banco de dados do Tavolix (TADConnection).";
  // Returns the runtime_error text, or "no exception", so a call that does not throw fails the
  // comparison with a readable value.
  auto mensagem = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no exception");
  };
  // Readers, writers and the base reader all report a missing connection with this same message.
  EXPECT_EQ(mensagem([&] { p.CapturarConfigInteiro("X"); }), msg);
  EXPECT_EQ(mensagem([&] { p.ColocarConfigInteiro("X", 1); }), msg);
  EXPECT_EQ(mensagem([&] { p.CapturaParametroDoBancoDeDados("X", "VALOR_STRING"); }), msg);
}

}  // namespace
}  // namespace ordalo
