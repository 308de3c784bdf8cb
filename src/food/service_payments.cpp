// Payments: the payment types a terminal may offer (operation 20), payment
// lines added and removed by terminals (operations 24 and 25) and inside
// operations 6 and 21, card-transaction records, lines the server books
// itself (service charge), the sums of the lines, and the change.

#include <nlohmann/json.hpp>

#include "common/ini_file.hpp"
#include "common/pt_br.hpp"
#include "common/rounding.hpp"
#include "common/text.hpp"
#include "food/cabecalho_venda_dao.hpp"
#include "food/record_json.hpp"
#include "food/service_tavolix.hpp"
#include "food/venda_item_dao.hpp"
#include "food/venda_numerario_dao.hpp"

namespace ordalo {

namespace {

using json = nlohmann::ordered_json;

// Dumps compactly with no indentation and keeps non-ASCII characters as they are; bytes that are
// not valid UTF-8 are replaced instead of making the dump throw, so a reply can still be built
// from a malformed payload.
std::string Texto(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// The terminal operations in this file answer through this helper on success too, with an empty
// message and the line id in the details, so the status code alone does not tell success from
// refusal.
StatusPtr Answer404(const std::string& erro, const json& details) {
  auto s = std::make_unique<THttpStatus404>();
  s->SetMensagemErro(erro);
  s->SetJsonDetails(Texto(details));
  return s;
}

// An absent or empty member gives 0, so callers cannot tell a missing key from a sent zero; any
// other text goes through TextToInteger.
int JsonInt(const json& j, const char* key) {
  const std::string v = JsonMemberText(j, key);
  return v.empty() ? 0 : TextToInteger(v);
}

// The card-transaction object of a payment: an object, the first element of
// an array, or either of them sent as text.
json CardObject(const json& p) {
  // Gives a null json when the payment is not an object or has no "json" member; the caller then
  // stores no card record.
  if (!p.is_object() || !p.contains("json")) return json();
  json c = p["json"];
  // The terminal may send the card object as JSON text, so it is parsed a second time here.
  if (c.is_string()) c = ReadPayloadJson(c.get<std::string>());
  // Only the first element of an array is used, and an empty array yields null; for example
  // "[{\"rrn\":\"1\"}]" sent as text becomes the object {"rrn":"1"}.
  if (c.is_array()) c = c.empty() ? json() : json(c[0]);
  return c.is_object() ? c : json();
}

}  // namespace

// The register comes from ATENDIMENTO/CAIXA_COD in the local settings, and text that is not an
// integer counts as register 0. The result is the first opening of that register with no closing
// date, or 0 when none is open.
int TServiceTavolix::AberturaCaixaAberta() {
  const int caixa = IntegerOrDefault(ConfigLocais().ReadString("ATENDIMENTO", "CAIXA_COD", "0"), 0);
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT CODIGO_DA_ABERTURA  FROM ABERTURA_DE_CAIXA  WHERE CODIGO_DO_CAIXA = :CODIGO_DO_CAIXA   AND "
      "DATA_DO_FECHAMENTO IS NULL    ORDER BY DATA_DO_FECHAMENTO DESC ");
  q.SetInt("CODIGO_DO_CAIXA", caixa);
  q.Open();
  int abertura = q.Next() ? q.Field(0).AsInt(0) : 0;
  q.Close();
  tx.Commit();
  return abertura;
}

// Lists the payment types with sign 'C' whose STATUS is null or 1. The response is 404 only when
// the database has no such type at all.
StatusPtr TServiceTavolix::BuscarNumerarios(const std::string&) {
  json lista = json::array();
  bool algum = false;
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT TIPO_TEF AS TEF,        TIPOPAGAMENTO_ID AS ID,        TIPO_RECEBIMENTO_TEF AS TIPO_NUMERARIO,        "
      "SINAL AS OPERACAO,        DESCRICAO AS NOME,        TIPO_PAGAMENTO_COD_TROCO AS NUMERARIO_TROCO   FROM "
      "TIPOPAGAMENTO   WHERE SINAL = 'C'   AND ( ( STATUS IS NULL ) OR ( STATUS = 1 ) )   ORDER BY CODIGO");
  q.Open();
  while (q.Next()) {
    // The flag is set before the settings filter below, so types that all exist but are all
    // filtered out give 200 with "[]".
    algum = true;
    const std::string id = q.Field("ID").AsString();
    // A type is offered only when REST/PERMITIR_TROCO_<id> is exactly "S"; a missing key counts as
    // "N".
    if (ConfigLocais().ReadString("REST", "PERMITIR_TROCO_" + id, "N") != "S") continue;
    json o = json::object();
    for (const char* c : {"TEF", "ID", "TIPO_NUMERARIO", "OPERACAO", "NOME", "NUMERARIO_TROCO"})
      o[c] = RemoverAspasEBarras(Trim(q.Field(c).AsString()));
    // POS7 is "1" only when REST/PERMITIR_TEF_<id> is "S", and "0" otherwise.
    o["POS7"] = ConfigLocais().ReadString("REST", "PERMITIR_TEF_" + id, "N") == "S" ? "1" : "0";
    lista.push_back(std::move(o));
  }
  q.Close();
  tx.Commit();
  if (!algum) return std::make_unique<THttpStatus404>();
  return std::make_unique<THttpStatus200>(Texto(lista));
}

// Checks a whole list before anything is stored, so Imprimir can refuse the request before booking
// any line. It returns the first problem found as a message, or an empty string when every entry
// passes.
std::string TServiceTavolix::VerificarPagamentos(const json& APagamentos) {
  TVendaNumerarioDAO dao(FADConnection, FReporter);
  for (const json& p : APagamentos) {
    if (!p.is_object()) return "Pagamento inválido: { " + Utf8Prefix(Texto(p), 200) + " }.";
    // An entry with a nonzero id is a line that is already stored, so its type is not checked
    // again.
    if (JsonInt(p, "id") != 0) continue;
    const std::string idPay = JsonMemberText(p, "idPay");
    if (dao.CodigoDoTipoPagamento(TextToInteger(idPay)).empty())
      return "Forma de pagamento não encontrada: { " + Utf8Prefix(idPay, 20) + " }.";
  }
  return "";
}

// Stores one payment line of the order and returns its id, or throws PaymentRefused with the
// message to show. A nonzero "id" is returned at once without touching the database.
int TServiceTavolix::InserirPagamento(int AAtendimentoId, const json& p) {
  if (!p.is_object()) throw PaymentRefused("Pagamento inválido: { " + Utf8Prefix(Texto(p), 200) + " }.");
  if (const int id = JsonInt(p, "id"); id != 0) return id;
  TVendaNumerarioDAO dao(FADConnection, FReporter);
  const std::string idPay = JsonMemberText(p, "idPay");
  const std::string codigo = dao.CodigoDoTipoPagamento(TextToInteger(idPay));
  // An unknown "idPay" is refused before any write; the message shows at most 20 characters of it.
  if (codigo.empty()) throw PaymentRefused("Forma de pagamento não encontrada: { " + Utf8Prefix(idPay, 20) + " }.");

  std::optional<std::string> nsu;
  // "nsu" is kept only when present and not null, cut to 40 characters; an absent NSU stays empty
  // so the line is stored without one.
  if (p.contains("nsu") && !p["nsu"].is_null()) nsu = Utf8Prefix(JsonMemberText(p, "nsu"), 40);
  // A payment counts as a card payment only when its NSU has at least one non-blank character.
  const bool cartao = nsu && !Trim(*nsu).empty();
  // A card payment sent again (a retry after a timeout) is the same payment.
  if (cartao) {
    // LinhaDoNsu looks for a line of this order with the same NSU; a positive result is returned
    // instead of inserting a second line.
    if (const int existente = dao.LinhaDoNsu(AAtendimentoId, *nsu); existente > 0) return existente;
  }
  const std::string operacao = JsonMemberText(p, "operation");
  // "A" maps to 0, "B" to 1, and anything else, including a missing operation, maps to 2.
  const int lancamento = operacao == "A" ? 0 : operacao == "B" ? 1 : 2;
  int id = 0;
  try {
    id = dao.Inserir(AAtendimentoId, codigo, FrontEndTextToDecimal(JsonMemberText(p, "price")), nsu, lancamento);
  } catch (const db::DbError& e) {
    ReportDatabaseError("TServiceTavolix.InserirPagamento", e);
    throw PaymentRefused("Erro ao gravar o pagamento.");
  }
  // The card record is written only after the line exists, because it needs the line id. Its own
  // database errors are swallowed, so the id is returned anyway.
  if (cartao) {
    const json c = CardObject(p);
    if (c.is_object()) InserirPagamentoCartao(AAtendimentoId, id, c);
  }
  return id;
}

// Writes a TEF_LOG record for a card payment and then links that record and the card fields to the
// payment line ALinhaId.
void TServiceTavolix::InserirPagamentoCartao(int AAtendimentoId, int ALinhaId, const json& c) {
  // A member that is null counts as absent, so it is bound as SQL NULL rather than as text.
  auto has = [&](const char* k) { return c.contains(k) && !c[k].is_null(); };
  auto text = [&](const char* k, size_t max) -> std::optional<std::string> {
    if (!has(k)) return std::nullopt;
    return Utf8Prefix(JsonMemberText(c, k), max);
  };
  auto bind = [](db::Statement& q, const char* name, const std::optional<std::string>& v) {
    if (v) q.SetText(name, *v);
    else q.SetNull(name);
  };
  // When "authorization" is missing, the authorization code falls back to "rrn"; when both are
  // missing it is NULL.
  const auto autorizacao = has("authorization") ? text("authorization", 100) : text("rrn", 100);
  // The time text is kept whole, and the fields below are sliced out of it by position.
  const std::optional<std::string> time = has("time") ? std::optional(JsonMemberText(c, "time")) : std::nullopt;
  int abertura = 0;
  try {
    // If the open register cannot be read, the record is still written, with opening 0.
    abertura = AberturaCaixaAberta();
  } catch (const db::DbError&) {
    abertura = 0;
  }
  try {
    // The log insert and the line update use two transactions. The TEF_LOG row is committed first
    // and stays even if the later update fails.
    int tef = 0;
    {
      auto tx = ConfigurarTransaction();
      auto q = tx.Prepare(
          "INSERT INTO TEF_LOG (VENDA_CABECALHO_COD, CAIXA_ABERTURA_COD, DATA_TRANSACAO, TIPO_TRANSACAO, CUPOM, "
          "STATUS_FOOD, MOEDA, IDENTIFICACAO, AUTENTICACAO, STATUS_TRANSACAO, NOME_REDE, TEF_TIPO_TRANSACAO, "
          "CODIGO_AUTORIZACAO, FINALIZACAO, HEADER, CONTEUDO_COMPROVANTE, LOTE_TRANSACAO, PARCELAMENTO_TIPO, "
          "TEXTO_OPERADOR, TEXTO_CLIENTE, PARCELAMENTO_QUANTIDADE, ADMINISTRADORA, CMC7, VALOR, VALOR_TRANSACAO, "
          "DATA, DATA_HOST, HORA, TRANSACAO_DATA, TRANSACAO_HORA, DATA_LOCAL, TEF_NUMERO_TRANSACAO) VALUES "
          "(:VENDA_CABECALHO_COD, :CAIXA_ABERTURA_COD, CURRENT_DATE, 'A', :VENDA_CABECALHO_COD, 'CNF', 'R', "
          ":IDENTIFICACAO, :AUTENTICACAO, :STATUS_TRANSACAO, :NOME_REDE, :TEF_TIPO_TRANSACAO, :CODIGO_AUTORIZACAO, "
          ":FINALIZACAO, :HEADER, :CONTEUDO_COMPROVANTE, :LOTE_TRANSACAO, :PARCELAMENTO_TIPO, :TEXTO_OPERADOR, "
          ":TEXTO_CLIENTE, :PARCELAMENTO_QUANTIDADE, :ADMINISTRADORA, :CMC7, :VALOR, :VALOR_TRANSACAO, :DATA, "
          ":DATA, :HORA, :TRANSACAO_DATA, :TRANSACAO_HORA, CURRENT_DATE, :TEF_NUMERO_TRANSACAO) RETURNING "
          "TEF_LOG_COD");
      q.SetInt("VENDA_CABECALHO_COD", AAtendimentoId).SetInt("CAIXA_ABERTURA_COD", abertura);
      bind(q, "IDENTIFICACAO", text("authorization", 100));
      bind(q, "AUTENTICACAO", text("prefname", 100));
      bind(q, "STATUS_TRANSACAO", text("status", 3));
      bind(q, "NOME_REDE", text("merchant", 10));
      bind(q, "TEF_TIPO_TRANSACAO", text("type", 3));
      bind(q, "CODIGO_AUTORIZACAO", autorizacao);
      bind(q, "FINALIZACAO", text("aid", 100));
      bind(q, "HEADER", text("product", 100));
      // The receipt text is not cut to a length, unlike the other text fields.
      bind(q, "CONTEUDO_COMPROVANTE", has("print") ? std::optional(JsonMemberText(c, "print")) : std::nullopt);
      bind(q, "LOTE_TRANSACAO", text("terminal", 100));
      bind(q, "PARCELAMENTO_TIPO", text("instmode", 20));
      bind(q, "TEXTO_OPERADOR", text("version", 100));
      bind(q, "TEXTO_CLIENTE", text("cardholder", 100));
      bind(q, "PARCELAMENTO_QUANTIDADE", text("installments", 10));
      bind(q, "ADMINISTRADORA", text("label", 60));
      bind(q, "CMC7", text("stan", 40));
      bind(q, "TEF_NUMERO_TRANSACAO", text("rrn", 40));
      if (has("amount")) {
        // The amount arrives in cents and is divided by 100, so "1250" becomes 12.5. It is stored
        // both as a fixed four-place decimal and as pt-BR text.
        const long double valor = FrontEndTextToDecimal(JsonMemberText(c, "amount")) / 100;
        q.SetDecimal("VALOR", FormatFixed15(valor, 4)).SetText("VALOR_TRANSACAO", ShortestNumberPtBr(valor));
      } else {
        q.SetNull("VALOR").SetNull("VALOR_TRANSACAO");
      }
      if (time) {
        const std::string& t = *time;
        // Characters 1–4, 5–6 and 7–8 are joined with dashes for the date, and 9–10, 11–12 and
        // 13–14 with colons for the time. The :DATA parameter also fills DATA_HOST, so both
        // columns get the same value.
        q.SetText("DATA", CopyByPosition(t, 1, 4) + "-" + CopyByPosition(t, 5, 2) + "-" + CopyByPosition(t, 7, 2));
        q.SetText("HORA", CopyByPosition(t, 9, 2) + ":" + CopyByPosition(t, 11, 2) + ":" + CopyByPosition(t, 13, 2));
        q.SetText("TRANSACAO_DATA", CopyByPosition(t, 1, 8)).SetText("TRANSACAO_HORA", CopyByPosition(t, 9, 6));
      } else {
        q.SetNull("DATA").SetNull("HORA").SetNull("TRANSACAO_DATA").SetNull("TRANSACAO_HORA");
      }
      q.Execute();
      // The new key comes from the RETURNING clause and is written to the payment line below.
      tef = q.Field("TEF_LOG_COD").AsInt(0);
      tx.Commit();
    }
    // NSU_POS keeps the number the terminal sent with the payment (a
    // transaction without "stan" must not lose it).
    auto tx = ConfigurarTransaction();
    auto u = tx.Prepare(
        "UPDATE VENDA_NUMERARIO SET     TEF_LOG_COD = :TEF_LOG_COD,     NSU_SITEF = :NSU_SITEF,     NSU_HOST = "
        ":NSU_HOST,     CODIGO_AUTORIZACAO = :CODIGO_AUTORIZACAO,     NUMERO_CARTAO = :NUMERO_CARTAO,     "
        "CUPOM_CLIENTE = :CUPOM_CLIENTE,     CUPOM_ESTABELECIMENTO = :CUPOM_CLIENTE,     PARCELAS = :PARCELAS,     "
        "NSU_POS = COALESCE(NSU_POS, :NSU_SITEF),     TEF_DATA = :TEF_DATA,     TEF_HORA = :TEF_HORA   WHERE "
        "VENDA_NUMERARIO_COD = :VENDA_NUMERARIO_COD ");
    u.SetInt("TEF_LOG_COD", tef).SetInt("VENDA_NUMERARIO_COD", ALinhaId);
    bind(u, "NSU_SITEF", text("stan", 40));
    bind(u, "NSU_HOST", text("rrn", 40));
    // The authorization code again falls back to "rrn", but here it is cut to 40 characters
    // instead of 100.
    bind(u, "CODIGO_AUTORIZACAO", has("authorization") ? text("authorization", 40) : text("rrn", 40));
    bind(u, "NUMERO_CARTAO", text("track2", 100));
    bind(u, "CUPOM_CLIENTE", has("print") ? std::optional(JsonMemberText(c, "print")) : std::nullopt);
    // The installment count is stored as an integer here, while the log keeps it as text.
    if (has("installments")) u.SetInt("PARCELAS", TextToInteger(JsonMemberText(c, "installments")));
    else u.SetNull("PARCELAS");
    if (time) u.SetText("TEF_DATA", CopyByPosition(*time, 1, 8)).SetText("TEF_HORA", CopyByPosition(*time, 9, 6));
    else u.SetNull("TEF_DATA").SetNull("TEF_HORA");
    u.Execute();
    tx.Commit();
  } catch (const db::DbError& e) {
    // The card record never stops the payment line, which is stored.
    ReportDatabaseError("TServiceTavolix.InserirPagamentoCartao", e);
  }
}

// Books an automatic line of the given launch type for the amount AValor, counting only what is
// still missing. When the PRODUTO_TAXA_SERVICO parameter names a product, the service is booked as
// an order item instead, and no payment line is added for it.
void TServiceTavolix::InserirNumerarioAutomatico(int AAtendimentoId, int ATipoLancamento,
                                                 const std::string& ANumerario, long double AValor) {
  const std::string produto = Trim(CapturaParametroDoBancoDeDados("PRODUTO_TAXA_SERVICO", "VALOR_MEMO"));
  if (!produto.empty()) {
    TVendaItemDAO itens(FADConnection, FReporter);
    int funcionario = 0, item = 0;
    {
      auto tx = ConfigurarTransaction();
      auto q = tx.Prepare(
          "SELECT FUNCIONARIO_COD   FROM CABECALHO_VENDA   WHERE NUMERO_CUPOM = :VENDA_CABECALHO_COD ");
      q.SetInt("VENDA_CABECALHO_COD", AAtendimentoId);
      q.Open();
      if (q.Next()) funcionario = q.Field(0).AsInt(0);
      q.Close();
      // A closing asked again reuses the service line of the earlier
      // request instead of charging the service twice.
      auto l = tx.Prepare(
          "SELECT FIRST 1 CODIGO FROM VENDA WHERE NUMERO_CUPOM = :N AND TIPO_ITEM = 5 AND STATUS = 'A' ORDER BY "
          "CODIGO");
      l.SetInt("N", AAtendimentoId);
      l.Open();
      if (l.Next()) item = l.Field(0).AsInt(0);
      l.Close();
      tx.Commit();
    }
    std::string mensagem;
    if (item == 0)
      itens.InserirItem(AAtendimentoId, 0, 5, funcionario, 0, 0, produto,
                        ConfigLocais().ReadString("PDV_TOUCH", "TABELA_PRECO_PADRAO", "A"), 1, item, mensagem);
    if (item > 0) {
      const bool gravado = ExecutarEmTransacaoPropria(
          "UPDATE VENDA SET      VALOR_UNITARIO = :VALOR_UNITARIO,      VALOR_UNITARIO_CALCULADO = :VALOR_UNITARIO,  "
          "    PRECO_MANUAL = :PRECO_MANUAL,      FUNCIONARIO_COD_CUPOM = :FUNCIONARIO_COD_CUPOM    WHERE CODIGO = "
          ":CODIGO",
          [&](db::Statement& u) {
            u.SetDecimal("VALOR_UNITARIO", FormatFixed15(AValor, 4))
                .SetInt("PRECO_MANUAL", 1)
                .SetInt("FUNCIONARIO_COD_CUPOM", funcionario)
                .SetInt("CODIGO", item);
          });
      // The item is recalculated only when the price update was committed.
      if (gravado) itens.CalcularAtendimentoItem(item, FIBDatabase ? FIBDatabase : FADConnection);
      // With the amount set to zero, the difference computed below is not positive unless the
      // lines already booked sum to less than zero, so normally no payment line is inserted for
      // the service.
      AValor = 0;
      FbServicoComoItem = true;
    }
  }

  TVendaNumerarioDAO dao(FADConnection, FReporter);
  // Lines of this launch type that are already there are removed first. The order totals are
  // reloaded and saved only when something was removed.
  if (dao.ExcluirLancamentos(AAtendimentoId, ATipoLancamento) > 0) {
    CarregarDadosAtendimento(AAtendimentoId);
    SalvarNumerariosTotais(AAtendimentoId);
  }
  const long double ja = dao.SomaLancamento(AAtendimentoId, ANumerario, ATipoLancamento);
  // Only the part still missing is inserted: with AValor 10 and 4 already booked, a line of 6 is
  // added; with 10 or more booked, nothing is added.
  if (AValor - ja > 0) dao.InserirAutomatico(AAtendimentoId, ANumerario, AValor - ja, ATipoLancamento);
}

// Sums the order's payment lines, grouped by type, discount kind, launch type and sign, into six
// totals. All six totals are zeroed first, so running it again does not add onto old sums.
void TServiceTavolix::RecalcularTotaisNumerarios(int AAtendimentoId) {
  FfRecebido = FfDesconto = FfServico = FfEntrega = FfFiado = FfAcrescimo = 0;
  const std::string troca = CapturarNumerarioTroca();
  const std::string servico = ConfigLocais().ReadString("ATENDIMENTO", "TIPO_RECEBIMENTO_COD_SERVICO", "");
  const std::string entrega = ConfigLocais().ReadString("DELIVERY", "NUMERARIO_ENTREGA", "");
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT    VN.TIPO_RECEBIMENTO_COD,    VN.tipo_desconto,    VN.TIPO_LANCAMENTO,    TP.SINAL,    "
      "SUM(COALESCE(VN.VALOR_RECEBIDO, 0)) AS VALOR  FROM VENDA_NUMERARIO VN  LEFT JOIN TIPOPAGAMENTO TP ON "
      "TP.CODIGO = VN.TIPO_RECEBIMENTO_COD  WHERE    VN.VENDA_CABECALHO_COD = :VENDA_CABECALHO_COD  GROUP BY    "
      "VN.TIPO_RECEBIMENTO_COD,    vn.tipo_desconto,    VN.TIPO_LANCAMENTO,    TP.SINAL  ORDER BY    "
      "VN.TIPO_RECEBIMENTO_COD");
  q.SetInt("VENDA_CABECALHO_COD", AAtendimentoId);
  q.Open();
  while (q.Next()) {
    const std::string tipo = Trim(q.Field("TIPO_RECEBIMENTO_COD").AsString());
    const std::string sinal = AsciiUpper(Trim(q.Field("SINAL").AsString()));
    const int desconto = q.Field("TIPO_DESCONTO").AsInt(0), lancamento = q.Field("TIPO_LANCAMENTO").AsInt(0);
    const long double valor = q.Field("VALOR").AsLongDouble(0);
    // The order of the tests matters. The service type and the delivery type from settings win
    // over the sign, and are compared case-insensitively after trimming. A type with no
    // TIPOPAGAMENTO row has an empty sign and falls to the received total.
    if (!servico.empty() && EqualsIgnoreCase(tipo, servico)) FfServico += valor;
    else if (!entrega.empty() && EqualsIgnoreCase(tipo, entrega)) FfEntrega += valor;
    else if (sinal == "A") FfAcrescimo += valor;
    else if (sinal == "B") {
      // A 'B' group counts as discount when its discount kind is 0, when its launch type is 6, or
      // when it is kind 1, launch 5 and matches the first two characters of the change parameter.
      // Any other 'B' group is added to no total.
      if (desconto == 0 || lancamento == 6 ||
          (desconto == 1 && lancamento == 5 && EqualsIgnoreCase(tipo, Trim(CopyByPosition(troca, 1, 2)))))
        FfDesconto += valor;
    } else if (sinal == "D") FfFiado += valor;
    else FfRecebido += valor;
  }
  q.Close();
  tx.Commit();
}

// Recalculates the six totals and writes them to the order header, then runs the header's tax
// totals. The header is written from the fields that RecalcularTotaisNumerarios has just set.
void TServiceTavolix::SalvarNumerariosTotais(int AAtendimentoId) {
  RecalcularTotaisNumerarios(AAtendimentoId);
  ExecutarEmTransacaoPropria(
      "update CABECALHO_VENDA set VALOR_DESCONTO = :VALOR_DESCONTO, VALOR_ACRESCIMO = :VALOR_ACRESCIMO, "
      "VALOR_SERVICO_COBRADO = :VALOR_SERVICO_COBRADO, VALOR_ENTREGA_COBRADO = :VALOR_ENTREGA_COBRADO, FIADO_VALOR "
      "= :FIADO_VALOR, RECEBIDO_VALOR = :RECEBIDO_VALOR where NUMERO_CUPOM = :NUMERO_CUPOM",
      [&](db::Statement& u) {
        u.SetDecimal("VALOR_DESCONTO", FormatFixed15(FfDesconto, 4))
            .SetDecimal("VALOR_ACRESCIMO", FormatFixed15(FfAcrescimo, 4))
            .SetDecimal("VALOR_SERVICO_COBRADO", FormatFixed15(FfServico, 4))
            .SetDecimal("VALOR_ENTREGA_COBRADO", FormatFixed15(FfEntrega, 4))
            .SetDecimal("FIADO_VALOR", FormatFixed15(FfFiado, 4))
            .SetDecimal("RECEBIDO_VALOR", FormatFixed15(FfRecebido, 4))
            .SetInt("NUMERO_CUPOM", AAtendimentoId);
      });
  CalcularTotaisImpAtendimento(AAtendimentoId);
}

bool TServiceTavolix::VerificarExistenciaNumerario(const std::string& ANumerarioId) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare("select CODIGO from TIPOPAGAMENTO where CODIGO = :Id");
  q.SetText("Id", ANumerarioId);
  q.Open();
  const bool existe = q.Next();
  q.Close();
  tx.Commit();
  return existe;
}

// The parameter begins with a two-character payment-type code. The whole parameter text is
// returned only when that code is non-blank and exists in TIPOPAGAMENTO; otherwise the result is
// empty, and callers take the first two characters again.
std::string TServiceTavolix::CapturarNumerarioTroca() {
  const std::string valor = CapturaParametroDoBancoDeDados("VENDA_TROCA_NUMERARIO", "VALOR_MEMO");
  const std::string codigo = Trim(CopyByPosition(valor, 1, 2));
  if (codigo.empty() || !VerificarExistenciaNumerario(codigo)) return "";
  return valor;
}

// The stored procedure works on the receipt in FiCupomId, so that field must be set before the
// call. The value returned is the procedure's VALOR_APRESENTADO, or 0 when it is null.
long double TServiceTavolix::Recebimentos(int AAtendimentoId) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare("EXECUTE PROCEDURE SP_COPIA_VENDA_NUMERARIO(:VENDA_CABECALHO_COD, :CUPOM_CABECALHO_COD)");
  q.SetInt("VENDA_CABECALHO_COD", AAtendimentoId).SetInt("CUPOM_CABECALHO_COD", FiCupomId);
  q.Execute();
  const long double v = q.Field("VALOR_APRESENTADO").AsLongDouble(0);
  tx.Commit();
  return v;
}

// Picks the payment type to use for change on the receipt in FiCupomId. It takes the change type
// configured for the first line that is not itself change ('T'), or else the first type whose
// description is DINHEIRO or whose sign is C.
std::string TServiceTavolix::NumerarioTroco(int AAtendimentoId) {
  (void)AAtendimentoId;
  std::string tipo;
  auto tx = ConfigurarTransaction();
  {
    auto q = tx.Prepare(
        "SELECT FIRST 1 CN.CUPOM_NUMERARIO_COD, TP.TIPO_PAGAMENTO_COD_TROCO FROM CUPOM_NUMERARIO CN LEFT JOIN "
        "TIPOPAGAMENTO TP ON TP.CODIGO = CN.TIPO_RECEBIMENTO_COD WHERE CN.CUPOM_CABECALHO_COD = :CUPOM_CABECALHO_COD "
        "AND COALESCE(CN.TIPO, 'R') <> 'T' ORDER BY CN.CUPOM_NUMERARIO_COD");
    q.SetInt("CUPOM_CABECALHO_COD", FiCupomId);
    q.Open();
    if (q.Next()) tipo = q.Field("TIPO_PAGAMENTO_COD_TROCO").AsString();
    q.Close();
  }
  if (tipo.empty()) {
    auto q = tx.Prepare(
        "SELECT FIRST 1 CODIGO FROM TIPOPAGAMENTO WHERE UPPER(DESCRICAO) = UPPER(:DESCRICAO) OR UPPER(SINAL) = "
        "UPPER(:SINAL)");
    q.SetText("DESCRICAO", "DINHEIRO").SetText("SINAL", "C");
    q.Open();
    if (q.Next()) tipo = q.Field("CODIGO").AsString();
    q.Close();
  }
  tx.Commit();
  return Trim(tipo);
}

void TServiceTavolix::InserirTroco(int AAtendimentoId, long double AValorRecebido) {
  const std::string tipo = NumerarioTroco(AAtendimentoId);
  // The change is the amount received minus FfTotalCompra, rounded half up to two places; for
  // example, 50 received against 37.456 gives 12.54.
  const long double troco = ArredondarMeioAcima(2, AValorRecebido - FfTotalCompra);
  ExecutarEmTransacaoPropria(
      "INSERT INTO CUPOM_NUMERARIO( CUPOM_CABECALHO_COD, TIPO_RECEBIMENTO_COD, VALOR_RECEBIDO, TIPO) VALUES( "
      ":CUPOM_CABECALHO_COD, :TIPO_RECEBIMENTO_COD, :VALOR_RECEBIDO, :TIPO)",
      [&](db::Statement& q) {
        // TIPO 'T' marks the line as change, which NumerarioTroco's own query skips.
        q.SetInt("CUPOM_CABECALHO_COD", FiCupomId)
            .SetText("TIPO_RECEBIMENTO_COD", tipo)
            .SetDecimal("VALOR_RECEBIDO", FormatFixed15(troco, 4))
            .SetText("TIPO", "T");
      });
}

void TServiceTavolix::CopiarTrocoCupomNumerarioParaVendaNumerario(int AVendaId, int ACupomCabId) {
  // A zero or negative id on either side returns without calling the procedure.
  if (AVendaId <= 0 || ACupomCabId <= 0) return;
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare("EXECUTE PROCEDURE STP_COPIAR_TROCO_CUPOM(:ATENDIMENTO_ID, :CUPOM_ID)");
  q.SetInt("ATENDIMENTO_ID", AVendaId).SetInt("CUPOM_ID", ACupomCabId);
  q.Execute();
  tx.Commit();
}

// Handles operation 24: adds one payment line to an open order. Every outcome is a 404 whose
// details carry MSG and ID, and ID is "0" on refusal.
StatusPtr TServiceTavolix::InserirPagamentoAvulso(const std::string& AJson) {
  json j = ReadPayloadJson(AJson);
  if (!j.is_object()) {
    const std::string msg = InvalidJsonMessage(AJson);
    return Answer404(msg, json{{"MSG", RemoverAspasEBarras(msg)}});
  }
  auto recusa = [](const std::string& msg) { return Answer404(msg, json{{"MSG", msg}, {"ID", "0"}}); };
  const int order = JsonInt(j, "numeroCupom");
  if (order <= 0) return recusa("Número do cupom inválido.");
  TCabecalhoVendaDAO cabecalho(FADConnection, FReporter);
  if (!cabecalho.VendaAberta(order)) return recusa("A venda " + std::to_string(order) + " não está aberta.");
  json p = j.contains("pagamento") ? j["pagamento"] : json();
  // An array payload uses only its first element; an empty array or a missing "pagamento" gives
  // "Pagamento não informado.".
  if (p.is_array()) p = p.empty() ? json() : json(p[0]);
  if (!p.is_object()) return recusa("Pagamento não informado.");
  int id = 0;
  try {
    id = InserirPagamento(order, p);
  } catch (const PaymentRefused& e) {
    return recusa(e.what());
  }
  // An empty MSG with the line id marks success, including when an earlier retry with the same NSU
  // is found.
  return Answer404("", json{{"MSG", ""}, {"ID", std::to_string(id)}});
}

// Handles operation 25: removes one payment line, found either by its id or by payment type plus
// value.
StatusPtr TServiceTavolix::ExcluirPagamento(const std::string& AJson) {
  json j = ReadPayloadJson(AJson);
  if (!j.is_object()) {
    const std::string msg = InvalidJsonMessage(AJson);
    return Answer404(msg, json{{"MSG", RemoverAspasEBarras(msg)}});
  }
  const int order = JsonInt(j, "numeroCupom");
  int id = JsonInt(j, "id");
  const int idPay = JsonInt(j, "idPay");
  const std::string preco = JsonMemberText(j, "price");
  // The price is parsed as a pt-BR number, and an empty price gives 0, which cannot select a line
  // by value.
  const long double price = preco.empty() ? 0 : ParseNumberPtBr(preco, 0);
  // A request that names no order, or neither a positive id nor a type with a positive price, gets
  // an empty MSG with ID "0" rather than an error text.
  if (order <= 0 || !(id > 0 || (idPay > 0 && price > 0))) return Answer404("", json{{"MSG", ""}, {"ID", "0"}});

  auto naoEncontrado = [] {
    const std::string msg = "Id do numerário não encontrado.";
    return Answer404(msg, json{{"MSG", msg}});
  };
  TCabecalhoVendaDAO cabecalho(FADConnection, FReporter);
  if (!cabecalho.VendaAberta(order)) {
    const std::string msg = "A venda " + std::to_string(order) + " não está aberta.";
    return Answer404(msg, json{{"MSG", msg}, {"ID", "0"}});
  }
  TVendaNumerarioDAO dao(FADConnection, FReporter);
  if (id <= 0) {
    const std::string codigo = dao.CodigoDoTipoPagamento(idPay);
    // An unknown type code leaves id at 0, so the request ends as not found.
    if (!codigo.empty()) id = dao.LocalizarLinha(order, codigo, price);
    if (id <= 0) return naoEncontrado();
  }
  // Only a line of the order the request names is removed.
  if (!dao.Excluir(order, id)) return naoEncontrado();
  // The totals are reloaded and saved only after a line was actually removed.
  CarregarDadosAtendimento(order);
  SalvarNumerariosTotais(order);
  return Answer404("", json{{"MSG", ""}, {"ID", std::to_string(id)}});
}

}  // namespace ordalo
