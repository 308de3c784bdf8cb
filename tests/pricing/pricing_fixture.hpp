#pragma once
// A fresh Food database per test with the two handles the service has (the
// session's UTF8 dialect-3 connection and the ISO8859_1 dialect-1 handle), a
// program folder whose Config.ini the test writes, and small helpers to put
// order lines in and read their columns back.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/program_paths.hpp"
#include "common/rounding.hpp"
#include "db/firebird.hpp"
#include "support/test_db.hpp"

// Lines are written with designated initializers naming only what a case
// sets; the members left out keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ordalo::pricing_test {

// One VENDA row as the tests insert it; texts are SQL literals.
struct Linha {
  int codigo = 0;
  int numero_item = 0;
  int cupom = 1;
  int tipo_item = 0;
  std::optional<int> complemento;  // COMPLEMENTO_COD
  std::optional<int> kit;          // VENDA_KIT_ID_PRINCIPAL
  int produto = 0;                 // TBL_PRODUTO_ID; 0 leaves it null
  std::string codigo_barra;        // also the typed code
  std::string descricao;
  std::string quantidade = "1";
  std::string valor_unitario = "0";
  std::string preco_venda_item = "0";
  std::string desconto_valor = "0";
  std::string preco_custo = "0";
  int qtde_prod_fracionados = 0;
  int preco_manual = 0;
  std::string status = "A";
};

class PricingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramDir(dir_.path());
    Ini("");
    auto path = testing::CopyTemplateDb(dir_.path());
    conn_ = std::make_unique<db::Connection>(testing::EmbeddedParams(path));
    conn_->Open();
    ib_ = std::make_unique<db::Connection>(testing::EmbeddedParams(path, "ISO8859_1", 1));
    ib_->Open();
  }

  // A fresh database and an empty Config.ini, for the next case of a table.
  void Reiniciar() {
    ib_.reset();
    conn_.reset();
    SetUp();
  }

  // Replaces Config.ini with the given lines.
  void Ini(const std::string& content) { testing::WriteFile(dir_.path() / "Config.ini", content); }

  void Sql(const std::string& sql) { conn_->ExecuteOnce(sql); }

  void Pedido(int cupom, const std::string& tipo_atendimento, std::optional<int> cliente = std::nullopt) {
    Sql("INSERT INTO CABECALHO_VENDA (NUMERO_CUPOM, TIPO_ATENDIMENTO, CLIENTE_COD, DATA) VALUES (" +
        std::to_string(cupom) + ", '" + tipo_atendimento + "', " + (cliente ? std::to_string(*cliente) : "NULL") +
        ", '2024-03-04 12:00:00')");
  }

  // A product with its own code, name and price in table A; `mais` adds
  // "COLUMN = value" pairs set by an UPDATE right after.
  void Produto(int id, const std::string& codigo, const std::string& nome, const std::string& preco_a,
               const std::string& mais = "") {
    Sql("INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, NOME_REDUZIDO, PRECO_DE_VENDA) VALUES (" +
        std::to_string(id) + ", '" + codigo + "', '" + nome + "', '" + nome + "', " + preco_a + ")");
    if (!mais.empty()) Sql("UPDATE PRODUTO SET " + mais + " WHERE CODIGO_INTERNO = " + std::to_string(id));
  }

  void Inserir(const Linha& l) {
    auto opt = [](std::optional<int> v) { return v ? std::to_string(*v) : std::string("NULL"); };
    auto txt = [](const std::string& s) { return s.empty() ? std::string("NULL") : "'" + s + "'"; };
    Sql("INSERT INTO VENDA (CODIGO, NUMERO_CUPOM, NUMERO_ITEM, TIPO_ITEM, COMPLEMENTO_COD, VENDA_KIT_ID_PRINCIPAL, "
        "TBL_PRODUTO_ID, CODIGO_BARRA, CODIGO_BARRAS_DIGITADO, DESCRICAO, QUANTIDADE, VALOR_UNITARIO, "
        "PRECO_VENDA_ITEM, DESCONTO_VALOR, PRECO_CUSTO, QTDE_PROD_FRACIONADOS, PRECO_MANUAL, STATUS) VALUES (" +
        std::to_string(l.codigo) + ", " + std::to_string(l.cupom) + ", " + std::to_string(l.numero_item) + ", " +
        std::to_string(l.tipo_item) + ", " + opt(l.complemento) + ", " + opt(l.kit) + ", " +
        (l.produto ? std::to_string(l.produto) : "NULL") + ", " + txt(l.codigo_barra) + ", " + txt(l.codigo_barra) +
        ", " + txt(l.descricao) + ", " + l.quantidade + ", " + l.valor_unitario + ", " + l.preco_venda_item + ", " +
        l.desconto_valor + ", " + l.preco_custo + ", " + std::to_string(l.qtde_prod_fracionados) + ", " +
        std::to_string(l.preco_manual) + ", '" + l.status + "')");
  }

  db::Value Valor(const std::string& sql) {
    db::Transaction tx(*conn_);
    auto q = tx.Prepare(sql);
    q.Open();
    db::Value v = q.Next() ? q.Field(0) : db::Value();
    q.Close();
    tx.Commit();
    return v;
  }

  // A column of a VENDA row as text: decimals with the given number of
  // decimals, "null" for a null.
  std::string Col(int codigo, const std::string& coluna, int decimais = 2) {
    return Texto(Valor("SELECT " + coluna + " FROM VENDA WHERE CODIGO = " + std::to_string(codigo)), decimais);
  }
  std::string Cab(int cupom, const std::string& coluna, int decimais = 2) {
    return Texto(Valor("SELECT " + coluna + " FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = " + std::to_string(cupom)),
                 decimais);
  }
  static std::string Texto(const db::Value& v, int decimais) {
    if (v.IsNull()) return "null";
    if (v.kind() == db::Value::Kind::Decimal || v.kind() == db::Value::Kind::Double)
      return FormatFixed15(v.AsLongDouble(), decimais);
    return v.AsString();
  }

  // The quantities of an order's fractions of one main line, oldest first.
  std::vector<std::string> QuantidadesFracoes(int cupom, int numero_item) {
    std::vector<std::string> r;
    db::Transaction tx(*conn_);
    auto q = tx.Prepare(
        "SELECT QUANTIDADE FROM VENDA WHERE NUMERO_CUPOM = :C AND COMPLEMENTO_COD = :N AND TIPO_ITEM = 1 ORDER BY "
        "CODIGO");
    q.SetInt("C", cupom).SetInt("N", numero_item);
    q.Open();
    while (q.Next()) r.push_back(FormatFixed15(q.Field(0).AsLongDouble(), 3));
    q.Close();
    tx.Commit();
    return r;
  }

  // Counts the UPDATEs of VENDA rows from now on (a trigger of the test's own).
  void ContarEscritas() {
    Sql("CREATE TABLE T_ESCRITAS (CODIGO INTEGER)");
    Sql("CREATE TRIGGER T_ESCRITAS_AU FOR VENDA ACTIVE AFTER UPDATE POSITION 99 AS BEGIN INSERT INTO T_ESCRITAS "
        "VALUES (NEW.CODIGO); END");
  }
  int Escritas() { return Valor("SELECT COUNT(*) FROM T_ESCRITAS").AsInt(); }
  void ZerarEscritas() { Sql("DELETE FROM T_ESCRITAS"); }

  testing::TempDir dir_;
  std::unique_ptr<db::Connection> conn_;
  std::unique_ptr<db::Connection> ib_;
};

}  // namespace ordalo::pricing_test
