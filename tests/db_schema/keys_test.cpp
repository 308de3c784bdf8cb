// Keys the database hands out: from the key procedures the server calls before
// inserting, and from the insert triggers of tables it inserts into without a
// key. Both must give keys that no row uses, also after rows were inserted
// with explicit keys by imports, demo data or other programs.

#include <gtest/gtest.h>

#include "db_schema/schema_db.hpp"

namespace ordalo::db_schema {
namespace {

struct KeyCase {
  const char* table;
  const char* generator;
  // Inserts a row letting the database choose the key; returns the key.
  const char* insert_generated;
  // Inserts a row with the key :K.
  const char* insert_explicit;
  // The key procedure of this table, with its output; null when only the
  // insert trigger draws keys.
  const char* procedure = nullptr;
  const char* output = nullptr;
};

// Parents for the rows that need one have fixed keys far above the generators.
const KeyCase kKeyCases[] = {
    {"CABECALHO_VENDA", "GEN_CABECALHO_VENDA_ID",
     "INSERT INTO CABECALHO_VENDA (MESA_COD) VALUES ('1') RETURNING NUMERO_CUPOM",
     "INSERT INTO CABECALHO_VENDA (NUMERO_CUPOM) VALUES (:K)", "SP_CABECALHO_VENDA_ID", "RESULTADO"},
    {"VENDA", "GEN_VENDA_COD", "INSERT INTO VENDA (NUMERO_CUPOM) VALUES (900000) RETURNING CODIGO",
     "INSERT INTO VENDA (CODIGO, NUMERO_CUPOM) VALUES (:K, 900000)", "SP_GEN_VENDA_COD", "ID"},
    {"CABECALHO_DO_CUPOM", "GEN_CABECALHO_DO_CUPOM_COD",
     "INSERT INTO CABECALHO_DO_CUPOM (NUMERO_DO_CUPOM) VALUES (1) RETURNING CUPOM_CABECALHO_COD",
     "INSERT INTO CABECALHO_DO_CUPOM (CUPOM_CABECALHO_COD) VALUES (:K)", "SP_GEN_CABECALHO_DO_CUPOM_COD", "ID"},
    {"DETALHE_SAT", "GEN_DETALHE_SAT_ID", "INSERT INTO DETALHE_SAT (ACAO) VALUES (1) RETURNING DETALHE_SAT_COD",
     "INSERT INTO DETALHE_SAT (DETALHE_SAT_COD) VALUES (:K)", "SP_GEN_DETALHE_SAT_ID", "ID"},
    {"TBL_DF", "GEN_TBL_DF_ID", "INSERT INTO TBL_DF (PDV) VALUES (1) RETURNING TBL_DF_ID",
     "INSERT INTO TBL_DF (TBL_DF_ID) VALUES (:K)", "STP_GEN_TBL_DF_ID", "ID"},
    {"TBL_DF_ITEM", "GEN_TBL_DF_ITEM_ID", "INSERT INTO TBL_DF_ITEM (TBL_DF_ID) VALUES (900000) RETURNING TBL_DF_ITEM_ID",
     "INSERT INTO TBL_DF_ITEM (TBL_DF_ITEM_ID, TBL_DF_ID) VALUES (:K, 900000)", "STP_GEN_TBL_DF_ITEM_ID", "ID"},
    {"TBL_DF_NUMERARIO", "GEN_TBL_DF_NUMERARIO_ID",
     "INSERT INTO TBL_DF_NUMERARIO (TBL_DF_ID) VALUES (900000) RETURNING TBL_DF_NUMERARIO_ID",
     "INSERT INTO TBL_DF_NUMERARIO (TBL_DF_NUMERARIO_ID, TBL_DF_ID) VALUES (:K, 900000)",
     "STP_GEN_TBL_DF_NUMERARIO_ID", "ID"},
    {"TBL_SAT_REQUISICAO", "GEN_TBL_SAT_REQUISICAO_ID",
     "INSERT INTO TBL_SAT_REQUISICAO (OPERACAO) VALUES (1) RETURNING TBL_SAT_REQUISICAO_ID",
     "INSERT INTO TBL_SAT_REQUISICAO (TBL_SAT_REQUISICAO_ID, OPERACAO) VALUES (:K, 1)",
     "SP_GEN_TBL_SAT_REQUISICAO_ID", "ID"},
    {"PARAMETRO", "GEN_PARAMETRO_COD", "INSERT INTO PARAMETRO (DESCRICAO) VALUES ('X') RETURNING PARAMETRO_COD",
     "INSERT INTO PARAMETRO (PARAMETRO_COD, DESCRICAO) VALUES (:K, 'X')"},
    {"CLIENTE", "GEN_CLIENTE_COD", "INSERT INTO CLIENTE (NOME) VALUES ('X') RETURNING CODIGO",
     "INSERT INTO CLIENTE (CODIGO, NOME) VALUES (:K, 'X')"},
    {"COMANDA_DETALHE", "GEN_COMANDA_DETALHE_COD",
     "INSERT INTO COMANDA_DETALHE (COMANDA_NUMERO) VALUES ('7') RETURNING COMANDA_DETALHE_COD",
     "INSERT INTO COMANDA_DETALHE (COMANDA_DETALHE_COD, COMANDA_NUMERO) VALUES (:K, '7')"},
    {"ABERTURA_DE_CAIXA", "GEN_ABERTURA_DE_CAIXA",
     "INSERT INTO ABERTURA_DE_CAIXA (CODIGO_DO_CAIXA) VALUES (1) RETURNING CODIGO_DA_ABERTURA",
     "INSERT INTO ABERTURA_DE_CAIXA (CODIGO_DA_ABERTURA, CODIGO_DO_CAIXA) VALUES (:K, 1)"},
    {"TBL_VENDA_CONT_IMPR", "GEN_TBL_VENDA_CONT_IMPR_ID",
     "INSERT INTO TBL_VENDA_CONT_IMPR (TBL_VENDA_ID) VALUES (1) RETURNING TBL_VENDA_CONT_IMPR_ID",
     "INSERT INTO TBL_VENDA_CONT_IMPR (TBL_VENDA_CONT_IMPR_ID, TBL_VENDA_ID) VALUES (:K, 1)"},
    {"VENDA_NUMERARIO", "GEN_VENDA_NUMERARIO_COD",
     "INSERT INTO VENDA_NUMERARIO (VENDA_CABECALHO_COD) VALUES (900000) RETURNING VENDA_NUMERARIO_COD",
     "INSERT INTO VENDA_NUMERARIO (VENDA_NUMERARIO_COD, VENDA_CABECALHO_COD) VALUES (:K, 900000)"},
    {"TEF_LOG", "GEN_TEF_LOG_COD", "INSERT INTO TEF_LOG (CUPOM) VALUES (1) RETURNING TEF_LOG_COD",
     "INSERT INTO TEF_LOG (TEF_LOG_COD) VALUES (:K)"},
    {"CUPOM_NUMERARIO", "GEN_CUPOM_NUMERARIO_COD",
     "INSERT INTO CUPOM_NUMERARIO (CUPOM_CABECALHO_COD, TIPO) VALUES (900000, 'R') RETURNING CUPOM_NUMERARIO_COD",
     "INSERT INTO CUPOM_NUMERARIO (CUPOM_NUMERARIO_COD, CUPOM_CABECALHO_COD, TIPO) VALUES (:K, 900000, 'R')"},
    {"ESTOQUE_MOVIMENTO", "GEN_ESTOQUE_MOVIMENTO_ID",
     "INSERT INTO ESTOQUE_MOVIMENTO (DATA, OPERACAO, CODIGO_DO_PRODUTO, CODIGO_DO_LOCAL, QUANTIDADE) "
     "VALUES (CURRENT_TIMESTAMP, 'SV', 'P', 0, -1) RETURNING ESTOQUE_MOVIMENTO_ID",
     "INSERT INTO ESTOQUE_MOVIMENTO (ESTOQUE_MOVIMENTO_ID, DATA, OPERACAO, CODIGO_DO_PRODUTO, CODIGO_DO_LOCAL, "
     "QUANTIDADE) VALUES (:K, CURRENT_TIMESTAMP, 'EN', 'P', 0, 5)"},
};

class Keys : public SchemaDb {
 protected:
  void SetUp() override {
    SchemaDb::SetUp();
    Run("INSERT INTO CABECALHO_VENDA (NUMERO_CUPOM) VALUES (900000)");
    Run("INSERT INTO CABECALHO_DO_CUPOM (CUPOM_CABECALHO_COD) VALUES (900000)");
    Run("INSERT INTO TBL_DF (TBL_DF_ID) VALUES (900000)");
  }

  // Runs the key procedure the way the server does: in a transaction of its
  // own, committed.
  int64_t CallKeyProcedure(const KeyCase& c) {
    db::Transaction tx(conn_);
    auto q = tx.Prepare(std::string("EXECUTE PROCEDURE ") + c.procedure);
    q.Execute();
    int64_t key = q.Field(c.output).AsInt64(-1);
    tx.Commit();
    return key;
  }

  // Inserts rows with explicit keys at the generator's next two values, as an
  // import would; returns the higher of them.
  int64_t TakeNextTwoKeys(const KeyCase& c) {
    int64_t current = Int(std::string("SELECT GEN_ID(") + c.generator + ", 0) FROM RDB$DATABASE");
    for (int64_t k : {current + 1, current + 2}) {
      db::Transaction tx(conn_);
      tx.Prepare(c.insert_explicit).SetInt("K", k).Execute();
      tx.Commit();
    }
    return current + 2;
  }

  void InsertWithKey(const KeyCase& c, int64_t key) {
    db::Transaction tx(conn_);
    tx.Prepare(c.insert_explicit).SetInt("K", key).Execute();
    tx.Commit();
  }
};

TEST_F(Keys, ProceduresGiveIncreasingKeysThatNoRowUses) {
  for (const auto& c : kKeyCases) {
    if (!c.procedure) continue;
    SCOPED_TRACE(c.procedure);
    int64_t first = CallKeyProcedure(c);
    int64_t second = CallKeyProcedure(c);
    EXPECT_GT(first, 0);
    EXPECT_GT(second, first);

    int64_t taken = TakeNextTwoKeys(c);
    int64_t third = CallKeyProcedure(c);
    EXPECT_GT(third, taken);
    // The server inserts with the key it was given, without checking.
    EXPECT_NO_THROW(InsertWithKey(c, third));
  }
}

TEST_F(Keys, InsertTriggersFillMissingKeysThatNoRowUses) {
  for (const auto& c : kKeyCases) {
    SCOPED_TRACE(c.table);
    int64_t first = Int(c.insert_generated);
    int64_t second = Int(c.insert_generated);
    EXPECT_GT(first, 0);
    EXPECT_GT(second, first);

    int64_t taken = TakeNextTwoKeys(c);
    int64_t third = 0;
    EXPECT_NO_THROW(third = Int(c.insert_generated));
    EXPECT_GT(third, taken);
  }
}

}  // namespace
}  // namespace ordalo::db_schema
