// Recalculation of a whole order: every main line that is not cancelled
// (each with its children), then the service totals of the order header.

#include <string>
#include <vector>

#include "common/ini_file.hpp"
#include "common/rounding.hpp"
#include "food/cabecalho_venda_dao.hpp"
#include "food/venda_item_dao.hpp"

namespace ordalo {

namespace {

// The header's service: what the receipt lines charge (their own service and
// their complements'), and what was charged in all, adding the service paid
// as a payment line of its own. A database error leaves the header as it was.
void AtualizarServicoAtendimento(TCabecalhoVendaDAO& dao, int AAtendimentoId) {
  try {
    auto tx = dao.ConfigurarTransaction();
    long double servico = 0;
    {
      auto q = tx.Prepare(
          "SELECT SUM(VALOR_SERVICO) AS VALOR_SERVICO, SUM(VALOR_SERVICO_COMPLEMENTOS) AS VALOR_SERVICO_COMPLEMENTOS "
          "FROM VENDA V WHERE V.NUMERO_CUPOM = :ATENDIMENTO_ID AND V.TIPO_ITEM = :TIPO_ITEM AND V.STATUS <> :STATUS "
          "AND V.CUPOM_IMPRIMIR = :CUPOM_IMPRIMIR");
      q.SetInt("ATENDIMENTO_ID", AAtendimentoId).SetInt("TIPO_ITEM", 0).SetText("STATUS", "C").SetInt("CUPOM_IMPRIMIR", 1);
      q.Open();
      if (q.Next())
        servico = q.Field("VALOR_SERVICO").AsLongDouble(0) + q.Field("VALOR_SERVICO_COMPLEMENTOS").AsLongDouble(0);
      q.Close();
    }
    long double cobrado = servico;
    {
      auto q = tx.Prepare(
          "SELECT SUM(VN.VALOR_RECEBIDO) AS VALOR_NUMERARIOS_SERVICO FROM VENDA_NUMERARIO VN WHERE "
          "VN.VENDA_CABECALHO_COD = :ATENDIMENTO_ID AND VN.TIPO_RECEBIMENTO_COD = :NUMERARIO_ID AND "
          "VN.NUMERARIO_VARIAVEL <> :NUMERARIO_VARIAVEL");
      q.SetInt("ATENDIMENTO_ID", AAtendimentoId)
          .SetText("NUMERARIO_ID", dao.ConfigLocais().ReadString("ATENDIMENTO", "TIPO_RECEBIMENTO_COD_SERVICO", ""))
          .SetInt("NUMERARIO_VARIAVEL", 1);
      q.Open();
      if (q.Next()) cobrado += q.Field("VALOR_NUMERARIOS_SERVICO").AsLongDouble(0);
      q.Close();
    }
    auto u = tx.Prepare(
        "UPDATE CABECALHO_VENDA SET VALOR_SERVICO = :VALOR_SERVICO, VALOR_SERVICO_COBRADO = :VALOR_SERVICO_COBRADO "
        "WHERE NUMERO_CUPOM = :ATENDIMENTO_ID");
    u.SetDecimal("VALOR_SERVICO", FormatFixed15(servico, 4))
        .SetDecimal("VALOR_SERVICO_COBRADO", FormatFixed15(cobrado, 4))
        .SetInt("ATENDIMENTO_ID", AAtendimentoId);
    u.Execute();
    tx.Commit();
  } catch (const db::DbError& e) {
    // Rolled back with the transaction object; the totals are written again
    // by the next recalculation.
    dao.ReportDatabaseError("AtualizarServicoAtendimento", e);
  }
}

}  // namespace

void TCabecalhoVendaDAO::CalcularAtendimento(int AAtendimentoId, db::Connection* AIBDatabase) {
  std::vector<int> itens;
  {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "SELECT I.CODIGO AS ATENDIMENTO_ITEM_ID FROM VENDA I WHERE I.NUMERO_CUPOM = :ATENDIMENTO_ID AND "
        "I.COMPLEMENTO_COD IS NULL AND I.STATUS <> :STATUS");
    q.SetInt("ATENDIMENTO_ID", AAtendimentoId).SetText("STATUS", "C");
    q.Open();
    while (q.Next()) itens.push_back(q.Field("ATENDIMENTO_ITEM_ID").AsInt());
    q.Close();
    tx.Commit();
  }
  for (int item : itens) {
    TVendaItemDAO dao(FADConnection, FReporter);
    dao.CalcularAtendimentoItem(item, AIBDatabase);
  }
  AtualizarServicoAtendimento(*this, AAtendimentoId);
}

}  // namespace ordalo
