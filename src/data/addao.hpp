#pragma once
// The base of every data-access object of the Food service (and of the Food
// service itself): the connection, the local settings file and the small
// shared services (transactions, next free id, files, base64, sanitiser,
// rounding). A DAO lives for one operation on one thread; not shared.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "db/firebird.hpp"

namespace ordalo {

class ErrorReporter;
class IniFile;

class TADDAO {
 public:
  // Opens Config.ini of the program folder. The connection is assigned by the
  // creator right after construction (or passed here).
  explicit TADDAO(db::Connection* connection = nullptr, ErrorReporter* reporter = nullptr);
  virtual ~TADDAO();
  TADDAO(const TADDAO&) = delete;
  TADDAO& operator=(const TADDAO&) = delete;

  db::Connection* FADConnection = nullptr;
  // Where database errors that a method turns into a false result are
  // reported (standard error when null).
  ErrorReporter* FReporter = nullptr;

  // Raises when no connection was set; opens it when it is closed. Every
  // database method runs it first.
  virtual void VerificarConexao();

  // A transaction of its own for one statement; the caller commits it.
  db::Transaction ConfigurarTransaction();

  // MAX(column) + 1 of a table (1 for an empty table). Names are checked to be
  // plain identifiers, since they are pasted into the statement.
  int ObterMaxId(const std::string& ATabela, const std::string& ACampo);

  // A new key from one of the database's key procedures (its output column
  // `ASaida`), drawn in a transaction of its own and committed; 0 when the
  // procedure fails, so callers never write with a key they did not get.
  int GerarIdPorProcedimento(const std::string& AProcedimento, const std::string& ASaida);

  // One write in a transaction of its own, committed at once: true when it
  // ran, false (rolled back) on a database error.
  bool ExecutarEmTransacaoPropria(const std::string& ASQL, const std::function<void(db::Statement&)>& AParametros);

  // One column of the PARAMETRO row named ANomeParametro (exact, case-sensitive
  // name) as text: ATipoParametro is "TIPO_VALOR", "VALOR_STRING",
  // "VALOR_INTEIRO", "VALOR_NUMERICO" or "VALOR_MEMO" (any case). A missing row
  // or a null reads as empty text; VALOR_NUMERICO comes with the comma decimal
  // mark ("12,5"). Any other column name raises. Callers convert the text.
  std::string CapturaParametroDoBancoDeDados(const std::string& ANomeParametro, const std::string& ATipoParametro);

  static void WriteFile(const std::filesystem::path& FileName, const std::string& FileContent, bool AppendFile);
  static std::string ReadFile(const std::filesystem::path& FileName);
  static void SalvarArquivo(const std::string& AArquivo, const std::filesystem::path& ADiretorio,
                            const std::string& ANomeArquivo, const std::string& AExtensao);
  static void SalvarBackupArquivo(const std::string& AArquivo, const std::filesystem::path& ADiretorio,
                                  const std::string& AExtensao);
  static std::string ArquivoParaBase64(const std::filesystem::path& AArquivo);
  static std::string RemoverAspasEBarras(const std::string& AText);
  // The product image folder: "Imagens" in the program folder.
  static std::filesystem::path CaminhoImagens();

  // Rounds with ArredondarMeioAcima when "ECF"/"BALANCA_ARREDONDAR" is "S"
  // (ignoring case, the default), else with ArredondarDireto.
  long double Arredondar(int ADecimais, long double AValor) const;

  IniFile& ConfigLocais() const { return *FConfigLocais; }

  // Runs `work`; a database error is reported with `where` and its message
  // and gives false, any other exception propagates.
  bool RunReportingErrors(const char* where, const std::function<void()>& work);
  // Reports a database error that the caller handles itself.
  void ReportDatabaseError(const char* where, const std::exception& error);

 protected:
  std::unique_ptr<IniFile> FConfigLocais;
};

}  // namespace ordalo
