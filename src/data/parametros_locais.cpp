/*
 * Reads and writes single values of the PARAMETRO table, keyed by DESCRICAO. Each typed public
 * method picks one value column and hands the work to Capturar or Colocar. A read runs in one
 * transaction from ConfigurarTransaction. A write first checks in one transaction whether the row
 * exists, then updates or inserts in a second one.
 */
#include "data/parametros_locais.hpp"

namespace ordalo {

db::Value TParametrosLocais::Capturar(const std::string& AParametro, const std::string& AColuna) {
  auto tx = ConfigurarTransaction();
  // The column name is spliced into the SQL text, and only the fixed column names of the typed
  // methods below reach it. The parameter name goes in as a bound parameter.
  auto q = tx.Prepare("SELECT\n    " + AColuna +
                      "\n  FROM PARAMETRO\n"
                      "  WHERE\n"
                      "    DESCRICAO = :PARAMETRO");
  q.SetText("PARAMETRO", AParametro);
  q.Open();
  // Only the first matching row is read. No row gives a null Value, which the callers' AsInt(0)
  // and AsString turn into 0 or an empty text.
  db::Value valor = q.Next() ? q.Field(AColuna) : db::Value::Null();
  q.Close();
  tx.Commit();
  return valor;
}

int TParametrosLocais::CapturarConfigInteiro(const std::string& AParametro) {
  return Capturar(AParametro, "VALOR_INTEIRO").AsInt(0);
}

std::string TParametrosLocais::CapturarConfigString(const std::string& AParametro) {
  return Capturar(AParametro, "VALOR_STRING").AsString();
}

std::string TParametrosLocais::CapturarConfigMemo(const std::string& AParametro) {
  return Capturar(AParametro, "VALOR_MEMO").AsString();
}

bool TParametrosLocais::Colocar(const std::string& AParametro, const std::string& AColuna, char ATipoValor,
                                const db::Value& AValor) {
  // A missing connection is a fault of the caller and is raised; only the
  // database's own errors are swallowed.
  VerificarConexao();
  try {
    bool existe = false;
    {
      // The existence check commits before the write starts, so the choice between update and
      // insert comes from a transaction of its own.
      auto tx = ConfigurarTransaction();
      auto q = tx.Prepare(
          "SELECT\n"
          "    DESCRICAO\n"
          "  FROM PARAMETRO\n"
          "  WHERE\n"
          "    DESCRICAO = :PARAMETRO");
      q.SetText("PARAMETRO", AParametro);
      q.Open();
      existe = q.Next();
      q.Close();
      tx.Commit();
    }
    auto tx = ConfigurarTransaction();
    std::string sql;
    if (existe) {
      sql = "UPDATE PARAMETRO\n"
            "  SET\n"
            "    " + AColuna + " = :" + AColuna + "\n"
            "  WHERE\n"
            "    DESCRICAO = :DESCRICAO";
    } else {
      sql = "INSERT INTO\n"
            "  PARAMETRO(\n"
            "    DESCRICAO,\n"
            "    TIPO_VALOR,\n"
            "    " + AColuna + ")\n"
            "  VALUES(\n"
            "    :DESCRICAO,\n"
            "    '" + std::string(1, ATipoValor) + "',\n"
            "    :" + AColuna + ")";
    }
    auto q = tx.Prepare(sql);
    q.SetText("DESCRICAO", AParametro);
    q.SetValue(AColuna, AValor);
    q.Execute();
    tx.Commit();  // an error before this point rolls back as tx goes out of scope
    return true;
  } catch (const db::DbError&) {
    return false;
  }
}

bool TParametrosLocais::ColocarConfigInteiro(const std::string& AParametro, int AValor) {
  return Colocar(AParametro, "VALOR_INTEIRO", 'I', db::Value::Integer(AValor));
}

bool TParametrosLocais::ColocarConfigString(const std::string& AParametro, const std::string& AValor) {
  return Colocar(AParametro, "VALOR_STRING", 'S', db::Value::Text(AValor));
}

bool TParametrosLocais::ColocarConfigMemo(const std::string& AParametro, const std::string& AValor) {
  return Colocar(AParametro, "VALOR_MEMO", 'M', db::Value::Text(AValor));
}

}  // namespace ordalo
