#pragma once
// Reads and writes named parameters of the Food database's PARAMETRO table
// (settings shared by every terminal of the shop, as opposed to the machine's
// Config.ini). Names are matched exactly. Nothing is cached: every read goes
// to the database. A DAO: one object per operation, used by one thread, on the
// connection its creator assigns.

#include <string>

#include "data/addao.hpp"

namespace ordalo {

class TParametrosLocais : public TADDAO {
 public:
  explicit TParametrosLocais(db::Connection* connection = nullptr) : TADDAO(connection) {}

  // The value column of the parameter's first row; a missing row or a null
  // gives 0 or an empty text. Database errors leave the method.
  int CapturarConfigInteiro(const std::string& AParametro);
  std::string CapturarConfigString(const std::string& AParametro);
  std::string CapturarConfigMemo(const std::string& AParametro);

  // Updates the value column of an existing parameter, or inserts the
  // parameter with TIPO_VALOR "I", "S" or "M". A database error is rolled back
  // and not raised: the value is simply not stored, and the result is false.
  bool ColocarConfigInteiro(const std::string& AParametro, int AValor);
  bool ColocarConfigString(const std::string& AParametro, const std::string& AValor);
  bool ColocarConfigMemo(const std::string& AParametro, const std::string& AValor);

 private:
  db::Value Capturar(const std::string& AParametro, const std::string& AColuna);
  bool Colocar(const std::string& AParametro, const std::string& AColuna, char ATipoValor, const db::Value& AValor);
};

}  // namespace ordalo
