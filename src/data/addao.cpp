/*
 * Implements the shared base of the data-access objects: connection checks, per-call transactions,
 * id helpers, a read of the PARAMETRO table, error reporting, and thin wrappers over file, base64
 * and rounding helpers. Each database method gets its transaction from ConfigurarTransaction,
 * which runs VerificarConexao first, and commits that transaction itself. The methods that return
 * false or 0 catch only db::DbError and report it through FReporter. Any other exception passes to
 * the caller.
 */
#include "data/addao.hpp"

#include <stdexcept>

#include "common/base64.hpp"
#include "common/error_reporter.hpp"
#include "common/files.hpp"
#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "common/rounding.hpp"
#include "common/text.hpp"

namespace ordalo {

namespace {
// Accepts letters, digits, '_' and '$', not starting with a digit. This is the check applied to
// names before they are pasted into SQL.
bool PlainIdentifier(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$')) return false;
  return !std::isdigit(static_cast<unsigned char>(s[0]));
}
}  // namespace

TADDAO::TADDAO(db::Connection* connection, ErrorReporter* reporter)
    : FADConnection(connection), FReporter(reporter), FConfigLocais(std::make_unique<IniFile>(ConfigIniPath())) {}

TADDAO::~TADDAO() = default;

void TADDAO::VerificarConexao() {
  if (!FADConnection)
    throw std::runtime_error(
        "TADDAO: Não foi especificado uma conexão ao banco de dados do Tavolix (TADConnection).");
  // A closed connection is reopened here, so callers need not open it themselves.
  if (!FADConnection->Connected()) FADConnection->Open();
}

db::Transaction TADDAO::ConfigurarTransaction() {
  VerificarConexao();
  return db::Transaction(*FADConnection);
}

int TADDAO::ObterMaxId(const std::string& ATabela, const std::string& ACampo) {
  if (!PlainIdentifier(ATabela) || !PlainIdentifier(ACampo))
    throw std::invalid_argument("TADDAO.ObterMaxId: nome de tabela ou campo inválido.");
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare("SELECT MAX(" + ACampo + ") AS ID FROM " + ATabela);
  q.Open();
  // An empty table gives a null MAX, read as 0, so the result is 1. A MAX of 41 gives 42.
  int id = q.Next() ? q.Field("ID").AsInt(0) : 0;
  q.Close();
  tx.Commit();
  return id + 1;
}

std::string TADDAO::CapturaParametroDoBancoDeDados(const std::string& ANomeParametro,
                                                   const std::string& ATipoParametro) {
  static const char* const kColunas[] = {"TIPO_VALOR", "VALOR_STRING", "VALOR_INTEIRO", "VALOR_NUMERICO",
                                         "VALOR_MEMO"};
  bool conhecida = false;
  // Case is ignored, so "valor_string" is accepted.
  for (const char* c : kColunas) conhecida = conhecida || EqualsIgnoreCase(ATipoParametro, c);
  // Checked before the query, so an unknown name fails even when the parameter
  // has no row.
  if (!conhecida) throw std::runtime_error("Field '" + ATipoParametro + "' not found");

  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT TIPO_VALOR, VALOR_STRING, VALOR_INTEIRO, VALOR_NUMERICO, VALOR_MEMO FROM PARAMETRO "
      "WHERE DESCRICAO = :NOME_PARAMETRO");
  q.SetText("NOME_PARAMETRO", ANomeParametro);
  q.Open();
  std::string valor;
  if (q.Next()) {
    // When there is no row, valor stays empty.
    const db::Value& v = q.Field(ATipoParametro);
    valor = v.AsString();
    // Numbers the server hands out as text use the comma decimal mark, as
    // everywhere else; the column's scale padding is not part of the value.
    if (v.kind() == db::Value::Kind::Decimal) {
      // Trailing scale zeros are removed and the dot becomes a comma. For example, "12.500" gives
      // "12,5", "12.000" gives "12" and "-0.00" gives "0".
      if (auto dot = valor.find('.'); dot != std::string::npos) {
        while (valor.back() == '0') valor.pop_back();
        if (valor.back() == '.') valor.pop_back();
        else valor[dot] = ',';
        if (valor == "-0") valor = "0";
      }
    }
  }
  q.Close();
  tx.Commit();
  return valor;
}

int TADDAO::GerarIdPorProcedimento(const std::string& AProcedimento, const std::string& ASaida) {
  // This check runs outside the try, so invalid_argument reaches the caller.
  if (!PlainIdentifier(AProcedimento) || !PlainIdentifier(ASaida))
    throw std::invalid_argument("TADDAO.GerarIdPorProcedimento: nome de procedimento inválido.");
  try {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare("EXECUTE PROCEDURE " + AProcedimento);
    q.Execute();
    // The output is read after Execute; a null output column reads as 0.
    int id = q.Field(ASaida).AsInt(0);
    tx.Commit();
    return id;
  } catch (const db::DbError& e) {
    ReportDatabaseError(AProcedimento.c_str(), e);
    return 0;
  }
}

bool TADDAO::ExecutarEmTransacaoPropria(const std::string& ASQL,
                                        const std::function<void(db::Statement&)>& AParametros) {
  try {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(ASQL);
    // The callback binds the statement's parameters before the statement runs.
    AParametros(q);
    q.Execute();
    tx.Commit();
    return true;
  } catch (const db::DbError& e) {
    ReportDatabaseError("TADDAO.ExecutarEmTransacaoPropria", e);
    return false;
  }
}

bool TADDAO::RunReportingErrors(const char* where, const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (const db::DbError& e) {
    ReportDatabaseError(where, e);
    return false;
  }
}

void TADDAO::ReportDatabaseError(const char* where, const std::exception& error) {
  // The message has the form "Erro: " + where + ": " + the error text.
  ReportErrorTo(FReporter, std::string("Erro: ") + where + ": " + error.what());
}

void TADDAO::WriteFile(const std::filesystem::path& FileName, const std::string& FileContent, bool AppendFile) {
  WriteTextFile(FileName, FileContent, AppendFile);
}

std::string TADDAO::ReadFile(const std::filesystem::path& FileName) { return ReadTextFile(FileName); }

void TADDAO::SalvarArquivo(const std::string& AArquivo, const std::filesystem::path& ADiretorio,
                           const std::string& ANomeArquivo, const std::string& AExtensao) {
  ordalo::SalvarArquivo(AArquivo, ADiretorio, ANomeArquivo, AExtensao);
}

void TADDAO::SalvarBackupArquivo(const std::string& AArquivo, const std::filesystem::path& ADiretorio,
                                 const std::string& AExtensao) {
  ordalo::SalvarBackupArquivo(AArquivo, ADiretorio, AExtensao);
}

std::string TADDAO::ArquivoParaBase64(const std::filesystem::path& AArquivo) {
  return ordalo::ArquivoParaBase64(AArquivo);
}

std::string TADDAO::RemoverAspasEBarras(const std::string& AText) { return ordalo::RemoverAspasEBarras(AText); }

std::filesystem::path TADDAO::CaminhoImagens() { return ProgramDir() / "Imagens"; }

long double TADDAO::Arredondar(int ADecimais, long double AValor) const {
  std::string modo = FConfigLocais->ReadString("ECF", "BALANCA_ARREDONDAR", "S");
  // The setting is read on every call. Any value other than "S" (in any case) rounds with
  // ArredondarDireto.
  return EqualsIgnoreCase(modo, "S") ? ArredondarMeioAcima(ADecimais, AValor) : ArredondarDireto(ADecimais, AValor);
}

}  // namespace ordalo
