#pragma once
// TUsuarioDAO: the handheld log-in against the users of the ordering devices
// (tables USUARIO and FUNCIONARIO), and the reading of the log-in payload
// into TUsuario. One object per operation, on the request's thread; not
// shared. The password is only ever bound as a statement parameter: it never
// reaches a message, a log or an answer.

#include <memory>
#include <string>

#include "data/addao.hpp"
#include "data/custom_http_status.hpp"

namespace ordalo {

// The log-in parameters a handheld sends.
struct TUsuario {
  std::string Usuario;  // login
  std::string Senha;    // password
  std::string Versao;   // the application's version
};

class TUsuarioDAO : public TADDAO {
 public:
  using TADDAO::TADDAO;

  // The version every handheld that does not send one is taken to run.
  static constexpr const char* kVersaoSemInformacao = "1.0.0.0";

  // The ";"-list (strict: only ";" separates) as login, password and, when the
  // list has exactly 8 entries, the version. Raises std::out_of_range when the
  // list has fewer than 2 entries.
  static TUsuario TratarParametros(const std::string& AParametros);

  // The user whose login and password match exactly. One row: its columns
  // plus "QTDE_PAGAMENTOS" as the details of a THttpStatus200. No row or more
  // than one: a THttpStatus404 whose error text (not its details) says why.
  // Database errors raise.
  std::unique_ptr<TCustomHttpStatus> BuscarUsuario(const std::string& AUsuario, const std::string& ASenha);

 private:
  // Payment types of money received in which Config.ini lets change be given.
  int QuantidadePagamentosComTroco();
};

}  // namespace ordalo
