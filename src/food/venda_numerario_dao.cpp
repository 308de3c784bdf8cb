/*
 * Reads and writes an order's payment lines in VENDA_NUMERARIO and looks up a payment type's code
 * in TIPOPAGAMENTO. Each method opens its own transaction through ConfigurarTransaction, runs one
 * statement with named parameters and commits before returning, so nothing is kept between calls.
 * The inserts take the new key from the RETURNING clause. InserirAutomatico, Excluir and
 * ExcluirLancamentos report a db::DbError and return 0 or false, while the other methods let it
 * propagate.
 */
#include "food/venda_numerario_dao.hpp"

#include "common/rounding.hpp"

namespace ordalo {

std::string TVendaNumerarioDAO::CodigoDoTipoPagamento(int ATipoPagamentoId) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare("SELECT CODIGO FROM TIPOPAGAMENTO WHERE TIPOPAGAMENTO_ID = :TIPOPAGAMENTO_ID");
  q.SetInt("TIPOPAGAMENTO_ID", ATipoPagamentoId);
  q.Open();
  // An unknown id and a CODIGO stored empty both come back as an empty string, so callers cannot
  // tell them apart.
  std::string codigo = q.Next() ? q.Field(0).AsString() : "";
  q.Close();
  tx.Commit();
  return codigo;
}

int TVendaNumerarioDAO::Inserir(int AAtendimentoId, const std::string& ACodigo, long double AValor,
                                const std::optional<std::string>& ANsu, int ATipoLancamento) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "INSERT INTO VENDA_NUMERARIO( VENDA_CABECALHO_COD, TIPO_RECEBIMENTO_COD, VALOR_RECEBIDO, PARCELAS, TIPO, "
      "NUMERARIO_VARIAVEL, TBL_TIPO_DESCONTO_ID, TIPO_LANCAMENTO, NSU_POS) VALUES( :VENDA_CABECALHO_COD, "
      ":TIPO_RECEBIMENTO_COD, :VALOR_RECEBIDO, :PARCELAS, :TIPO, :NUMERARIO_VARIAVEL, :TBL_TIPO_DESCONTO_ID, "
      ":TIPO_LANCAMENTO, :NSU_POS ) RETURNING VENDA_NUMERARIO_COD");
  // The amount is bound through FormatFixed15 with 4, as in InserirAutomatico and LocalizarLinha,
  // so LocalizarLinha's equality test compares values bound the same way.
  q.SetInt("VENDA_CABECALHO_COD", AAtendimentoId)
      .SetText("TIPO_RECEBIMENTO_COD", ACodigo)
      .SetDecimal("VALOR_RECEBIDO", FormatFixed15(AValor, 4))
      .SetInt("PARCELAS", 0)
      .SetText("TIPO", "R")
      .SetInt("NUMERARIO_VARIAVEL", 0)
      .SetNull("TBL_TIPO_DESCONTO_ID")
      .SetInt("TIPO_LANCAMENTO", ATipoLancamento);
  // Without an NSU the column is written as NULL, and LinhaDoNsu, which matches NSU_POS by
  // equality, never finds such a line.
  if (ANsu) q.SetText("NSU_POS", *ANsu);
  else q.SetNull("NSU_POS");
  q.Execute();
  const int id = q.Field("VENDA_NUMERARIO_COD").AsInt(0);
  tx.Commit();
  return id;
}

int TVendaNumerarioDAO::InserirAutomatico(int AAtendimentoId, const std::string& ACodigo, long double AValor,
                                          int ATipoLancamento) {
  try {
    auto tx = ConfigurarTransaction();
    // Unlike Inserir, this insert writes no TIPO, PARCELAS or NSU_POS, and it sets TIPO_DESCONTO
    // and NUMERARIO_VARIAVEL to 1.
    auto q = tx.Prepare(
        "INSERT INTO VENDA_NUMERARIO (VENDA_CABECALHO_COD, TIPO_RECEBIMENTO_COD, VALOR_RECEBIDO, TIPO_LANCAMENTO, "
        "TIPO_DESCONTO, NUMERARIO_VARIAVEL) VALUES (:VENDA_CABECALHO_COD, :TIPO_RECEBIMENTO_COD, :VALOR_RECEBIDO, "
        ":TIPO_LANCAMENTO, :TIPO_DESCONTO, :NUMERARIO_VARIAVEL) RETURNING VENDA_NUMERARIO_COD");
    q.SetInt("VENDA_CABECALHO_COD", AAtendimentoId)
        .SetText("TIPO_RECEBIMENTO_COD", ACodigo)
        .SetDecimal("VALOR_RECEBIDO", FormatFixed15(AValor, 4))
        .SetInt("TIPO_LANCAMENTO", ATipoLancamento)
        .SetInt("TIPO_DESCONTO", 1)
        .SetInt("NUMERARIO_VARIAVEL", 1);
    q.Execute();
    const int id = q.Field("VENDA_NUMERARIO_COD").AsInt(0);
    tx.Commit();
    return id;
  } catch (const db::DbError& e) {
    ReportDatabaseError("TVendaNumerarioDAO.InserirAutomatico", e);
    return 0;
  }
}

int TVendaNumerarioDAO::LinhaDoNsu(int AAtendimentoId, const std::string& ANsu) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT FIRST 1 VENDA_NUMERARIO_COD FROM VENDA_NUMERARIO WHERE VENDA_CABECALHO_COD = :VENDA_CABECALHO_COD "
      "AND NSU_POS = :NSU AND COALESCE(TIPO, 'R') <> 'T' ORDER BY VENDA_NUMERARIO_COD");
  q.SetInt("VENDA_CABECALHO_COD", AAtendimentoId).SetText("NSU", ANsu);
  q.Open();
  const int id = q.Next() ? q.Field(0).AsInt(0) : 0;
  q.Close();
  tx.Commit();
  return id;
}

int TVendaNumerarioDAO::LocalizarLinha(int AAtendimentoId, const std::string& ACodigo, long double AValor) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT FIRST 1 VENDA_NUMERARIO_COD FROM VENDA_NUMERARIO WHERE VENDA_CABECALHO_COD = :VENDA_CABECALHO_COD "
      "AND TIPO_RECEBIMENTO_COD = :TIPO_RECEBIMENTO_COD AND VALOR_RECEBIDO = :VALOR_RECEBIDO ORDER BY "
      "VENDA_NUMERARIO_COD");
  q.SetInt("VENDA_CABECALHO_COD", AAtendimentoId)
      .SetText("TIPO_RECEBIMENTO_COD", ACodigo)
      .SetDecimal("VALOR_RECEBIDO", FormatFixed15(AValor, 4));
  q.Open();
  const int id = q.Next() ? q.Field(0).AsInt(0) : 0;
  q.Close();
  tx.Commit();
  return id;
}

bool TVendaNumerarioDAO::Excluir(int AAtendimentoId, int AId) {
  try {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "delete from VENDA_NUMERARIO where VENDA_NUMERARIO_COD = :VENDA_NUMERARIO_COD AND VENDA_CABECALHO_COD = "
        ":VENDA_CABECALHO_COD");
    // Both keys are required, so an id that belongs to another order deletes nothing and returns
    // false, the same answer as a database error.
    q.SetInt("VENDA_NUMERARIO_COD", AId).SetInt("VENDA_CABECALHO_COD", AAtendimentoId);
    q.Execute();
    const bool removida = q.RowsAffected() > 0;
    tx.Commit();
    return removida;
  } catch (const db::DbError& e) {
    ReportDatabaseError("TVendaNumerarioDAO.Excluir", e);
    return false;
  }
}

int TVendaNumerarioDAO::ExcluirLancamentos(int AAtendimentoId, int ATipoLancamento) {
  try {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "DELETE FROM VENDA_NUMERARIO WHERE TIPO_LANCAMENTO = :TIPO_LANCAMENTO AND VENDA_CABECALHO_COD = "
        ":VENDA_CABECALHO_COD");
    q.SetInt("TIPO_LANCAMENTO", ATipoLancamento).SetInt("VENDA_CABECALHO_COD", AAtendimentoId);
    q.Execute();
    // A result of 0 means either that the order had no line of that TIPO_LANCAMENTO or that a
    // database error was reported.
    const int n = static_cast<int>(q.RowsAffected());
    tx.Commit();
    return n;
  } catch (const db::DbError& e) {
    ReportDatabaseError("TVendaNumerarioDAO.ExcluirLancamentos", e);
    return 0;
  }
}

// Totals VALOR_RECEBIDO over the order's lines with one payment code and one TIPO_LANCAMENTO; when
// the query returns no row the result is 0.
long double TVendaNumerarioDAO::SomaLancamento(int AAtendimentoId, const std::string& ACodigo, int ATipoLancamento) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT SUM(VALOR_RECEBIDO) AS VALOR   FROM VENDA_NUMERARIO   WHERE VENDA_CABECALHO_COD = :VENDA_CABECALHO_COD  "
      " AND TIPO_RECEBIMENTO_COD = :TIPO_RECEBIMENTO_COD   AND TIPO_LANCAMENTO = :TIPO_LANCAMENTO ");
  q.SetInt("VENDA_CABECALHO_COD", AAtendimentoId)
      .SetText("TIPO_RECEBIMENTO_COD", ACodigo)
      .SetInt("TIPO_LANCAMENTO", ATipoLancamento);
  q.Open();
  const long double v = q.Next() ? q.Field(0).AsLongDouble(0) : 0;
  q.Close();
  tx.Commit();
  return v;
}

}  // namespace ordalo
