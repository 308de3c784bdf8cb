#pragma once
// The exchanges with the Ordalonet cloud service that the main window runs:
// the cloud access look-up (CapturarConexao), which turns the company's
// identifiers into the account of its cloud database, and the configuration
// import ("Importar configurações"), which fills the company's identifiers
// from its subdomain. Each answer is parsed apart from its exchange so that
// the parsing can be checked on its own.
//
// Threading: plain functions; they block on the network and may run on any
// thread. Nothing here touches the database or the settings files.

#include <string>

#include "cloud/cloud_client.hpp"

namespace ordalo::cloud {

// The account of the company's cloud database.
struct TAcessoDB {
  std::string UsuarioEmpresa;
  std::string SenhaEmpresa;
  std::string BancoEmpresa;
  std::string ServidorEmpresa;
};

// The outcome of the look-up: `error` holds the text of the message box
// (caption "Erro") when there is one; DadosDB is filled only on success.
struct LookupResult {
  TAcessoDB DadosDB;
  std::string error;
};

// Reads the look-up's XML answer. A document type declaration is refused
// (no DTDs, no entities of any kind beyond XML's own).
LookupResult ParseCapturarConexao(const std::string& xml);

// The look-up itself. With the test environment, a "root.ini" in
// program_dir and a test account set, the account received is replaced by
// the test account.
LookupResult CapturarConexao(const CloudClient& client, const std::string& Empresa, const std::string& Matriz,
                             const std::string& CNPJ, int Ambiente, const std::string& program_dir);

// What the import found; empty fields were not in the answer.
struct ImportResult {
  std::string cgc, empresa, matriz;
  // Empty, or the message box's text (caption "Mensagem", error icon).
  std::string error;
};

// Reads the import's JSON answer, {"result":[{"dados":[{"cgc":..,"empresa":..,"matriz":..}]}]}.
// Fields found before an error are kept in the result.
ImportResult ParseImportacao(const std::string& answer);

ImportResult ImportarConfiguracoes(const CloudClient& client, const std::string& pasta, int Ambiente);

}  // namespace ordalo::cloud
