// The kitchen send (operation 6): payments of the request, people count, the
// order recalculated, the flags the shop's printing station reads (kitchen
// tickets, pre-closing bill), and the release of the order. The receipt text
// (operation 22) and the printing of a sent text (operation 23) are not built
// yet: the dispatcher's table answers their refusal, so those bodies are not
// reached from a request.

#include <vector>

#include <nlohmann/json.hpp>

#include "common/ini_file.hpp"
#include "common/text.hpp"
#include "food/cabecalho_venda_dao.hpp"
#include "food/record_json.hpp"
#include "food/service_tavolix.hpp"

namespace ordalo {

namespace {

using json = nlohmann::ordered_json;

StatusPtr Answer404(const std::string& erro, const std::string& details) {
  auto s = std::make_unique<THttpStatus404>();
  s->SetMensagemErro(erro);
  s->SetJsonDetails(details);
  return s;
}

StatusPtr MsgAnswer(const std::string& erro) {
  return Answer404(erro, json{{"MSG", RemoverAspasEBarras(erro)}}.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

StatusPtr TServiceTavolix::Imprimir(const std::string& AJson) {
  json j = ReadPayloadJson(AJson);
  if (j.is_discarded()) return Answer404(InvalidJsonMessage(AJson), "[]");
  const std::string corpo = Utf8Prefix(AJson, 2000);
  if (!j.is_object())
    return Answer404("O número do cupom não é válido: json { " + corpo + " } Número do Cupom : 0.", "[]");
  auto inteiro = [&](const char* key, int vazio) {
    const std::string v = JsonMemberText(j, key);
    return v.empty() ? vazio : TextToInteger(v);
  };
  const int order = inteiro("numeroCupom", 0);
  const int pessoas = inteiro("pessoas", 0);
  const int preFechamento = inteiro("preFechamento", 5);
  const std::string numero = std::to_string(order);
  auto falha = [&](const std::string& texto) {
    return Answer404(texto + ": json { " + corpo + " } Número do Cupom : " + numero + ".", "[]");
  };
  if (preFechamento == 5) return Answer404("", R"({"MSG":""})");

  if (j.contains("pagamento") && j["pagamento"].is_array() && !j["pagamento"].empty()) {
    const json& pagamentos = j["pagamento"];
    // Payments are booked on an open order only, and all of them or none.
    TCabecalhoVendaDAO cabecalho(FADConnection, FReporter);
    if (!cabecalho.VendaAberta(order)) return MsgAnswer("A venda " + numero + " não está aberta.");
    if (const std::string recusa = VerificarPagamentos(pagamentos); !recusa.empty()) return MsgAnswer(recusa);
    try {
      for (const json& p : pagamentos) InserirPagamento(order, p);
    } catch (const PaymentRefused& e) {
      return MsgAnswer(e.what());
    }
    RecalcularTotaisNumerarios(order);
    SalvarNumerariosTotais(order);
  }

  TCabecalhoVendaDAO dao(FADConnection, FReporter);
  if (!dao.AtualizarQuantidadeDePessoas(order, pessoas)) return falha("Erro ao atualizar quantidade de pessoas");
  CalcularAtendimento(order);
  if (preFechamento == 1) {
    if (!MarcarPreFechamento(order)) return falha("Erro ao executar impressão do pre-fechamento");
    if (!MarcarImpressaoCozinha(order)) return falha("Erro ao executar impressão da cozinha");
  } else if (preFechamento != 2) {
    if (!MarcarImpressaoCozinha(order)) return falha("Erro ao executar impressão da cozinha");
  }
  if (!dao.DesbloquearVenda(order)) return falha("Erro ao desbloquear venda");
  return Answer404("", R"({"MSG":""})");
}

bool TServiceTavolix::MarcarImpressaoCozinha(int AAtendimentoId) {
  std::vector<int> estacoes;
  try {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "SELECT TI.IMPRESSAO_COD, TI.PORTA, TI.TIPO_GUILHOTINA, TI.TIPO, TI.PORTA_2, TI.TIPO_GUILHOTINA_2, TI.TIPO_2, "
        "TI.IMPRIMIR_ECF_2, TI.IMPRIMIR_ECF FROM VENDA VD JOIN CABECALHO_VENDA CV ON CV.NUMERO_CUPOM = "
        "VD.NUMERO_CUPOM AND CV.STATUS <> 'C' LEFT JOIN TBL_PRODUTO_CODIGO CB ON CB.CODIGO_BARRAS = VD.CODIGO_BARRA "
        "AND CB.STATUS = 1 INNER JOIN PRODUTO P ON P.CODIGO_INTERNO = CB.TBL_PRODUTO_ID OR UPPER(P.CODIGO_DE_BARRA) "
        "= UPPER(VD.CODIGO_BARRA) INNER JOIN TABELA_IMPRESSAO TI ON TI.IMPRESSAO_COD = P.IMPRESSAO_COD WHERE "
        "VD.NUMERO_CUPOM = :CUPOM_CABECALHO_COD AND VD.COMPLEMENTO_COD IS NULL AND VD.PROCESSADO = 'N' AND "
        "P.IMPRESSAO_COD IS NOT NULL AND ((TI.TIPO = 'C') OR (TI.TIPO = 'W') OR (TI.TIPO_2 = 'W')) AND VD.STATUS = "
        "'A' GROUP BY TI.IMPRESSAO_COD, TI.PORTA, TI.TIPO_GUILHOTINA, TI.TIPO, TI.PORTA_2, TI.TIPO_GUILHOTINA_2, "
        "TI.TIPO_2, TI.IMPRIMIR_ECF_2, TI.IMPRIMIR_ECF ORDER BY TI.PORTA");
    q.SetInt("CUPOM_CABECALHO_COD", AAtendimentoId);
    q.Open();
    while (q.Next()) estacoes.push_back(q.Field("IMPRESSAO_COD").AsInt(0));
    q.Close();
    tx.Commit();
  } catch (const db::DbError& e) {
    ReportDatabaseError("TServiceTavolix.MarcarImpressaoCozinha", e);
    return false;
  }

  bool ok = true;
  if (!estacoes.empty()) {
    ok = ExecutarEmTransacaoPropria(
             "UPDATE CABECALHO_VENDA SET STATUS_IMPRESSAO = :STATUS_IMPRESSAO WHERE NUMERO_CUPOM = "
             ":VENDA_CABECALHO_COD",
             [&](db::Statement& u) { u.SetInt("STATUS_IMPRESSAO", 1).SetInt("VENDA_CABECALHO_COD", AAtendimentoId); }) &&
         ok;
    for (int estacao : estacoes)
      ok = ExecutarEmTransacaoPropria(
               "UPDATE VENDA I SET I.PROCESSADO = :PROCESSADO WHERE I.NUMERO_CUPOM = :VENDA_CABECALHO_COD AND "
               "I.COMPLEMENTO_COD IS NULL AND I.PROCESSADO = :IMPRESSO AND I.CODIGO IN (SELECT I.CODIGO FROM VENDA "
               "I JOIN PRODUTO P ON P.CODIGO_INTERNO = I.TBL_PRODUTO_ID JOIN TABELA_IMPRESSAO TI ON TI.IMPRESSAO_COD "
               "= P.IMPRESSAO_COD WHERE I.NUMERO_CUPOM = :VENDA_CABECALHO_COD AND TI.IMPRESSAO_COD = "
               ":IMPRESSAO_COD)",
               [&](db::Statement& u) {
                 u.SetText("PROCESSADO", "N")
                     .SetText("IMPRESSO", "N")
                     .SetInt("VENDA_CABECALHO_COD", AAtendimentoId)
                     .SetInt("IMPRESSAO_COD", estacao);
               }) &&
           ok;
  }
  ok = ExecutarEmTransacaoPropria(
           "UPDATE VENDA SET PROCESSADO = :PROCESSADO WHERE NUMERO_CUPOM = :VENDA_CABECALHO_COD AND PROCESSADO IS "
           "NULL",
           [&](db::Statement& u) { u.SetText("PROCESSADO", "N").SetInt("VENDA_CABECALHO_COD", AAtendimentoId); }) &&
       ok;
  ok = ExecutarEmTransacaoPropria(
           "UPDATE CABECALHO_VENDA SET POSICAO_VENDA = 1 WHERE NUMERO_CUPOM = :VENDA_CABECALHO_COD AND "
           "POSICAO_VENDA <= 1",
           [&](db::Statement& u) { u.SetInt("VENDA_CABECALHO_COD", AAtendimentoId); }) &&
       ok;
  return ok;
}

bool TServiceTavolix::MarcarPreFechamento(int AAtendimentoId) {
  const int impressora = ConfigLocais().ReadInteger("IMPRESSAO.PRE_FECHAMENTO_MESA", "IMPRESSORA_PRE_FECHAMENTO", 0);
  bool cadastrada = false;
  try {
    cadastrada = ImpressoraCadastrada(impressora);
  } catch (const db::DbError& e) {
    ReportDatabaseError("TServiceTavolix.MarcarPreFechamento", e);
  }
  std::string sql = "UPDATE CABECALHO_VENDA SET STATUS_IMPRESSAO = :STATUS_IMPRESSAO";
  if (cadastrada) sql += " , TBL_IMPRESSORA_COD = :IMPRESSORA_COD ";
  sql += " WHERE NUMERO_CUPOM = :VENDA_CABECALHO_COD";
  bool ok = ExecutarEmTransacaoPropria(sql, [&](db::Statement& u) {
    u.SetInt("STATUS_IMPRESSAO", 2).SetInt("VENDA_CABECALHO_COD", AAtendimentoId);
    if (cadastrada) u.SetInt("IMPRESSORA_COD", impressora);
  });
  ok = ExecutarEmTransacaoPropria(
           "UPDATE CABECALHO_VENDA SET POSICAO_VENDA = 2 WHERE NUMERO_CUPOM = :VENDA_CABECALHO_COD AND "
           "POSICAO_VENDA <= 2",
           [&](db::Statement& u) { u.SetInt("VENDA_CABECALHO_COD", AAtendimentoId); }) &&
       ok;
  return ok;
}

bool TServiceTavolix::ImpressoraCadastrada(int ACodigo) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT COUNT(I.TBL_IMPRESSORA_COD) AS QTDE_IMP FROM TBL_IMPRESSORA I WHERE I.TBL_IMPRESSORA_COD = :IMP_COD");
  q.SetInt("IMP_COD", ACodigo);
  q.Open();
  const bool uma = q.Next() && q.Field(0).AsInt(0) == 1;
  q.Close();
  tx.Commit();
  return uma;
}

StatusPtr TServiceTavolix::BuscarImpressao(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ImprimirTexto(const std::string&) { return nullptr; }

}  // namespace ordalo
