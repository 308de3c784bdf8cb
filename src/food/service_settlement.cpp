// Closing the sale (operation 21; the fiscal branch is service_fiscal.cpp): the cash check, the
// request's payments and the service charge, the receipt header with its
// payment lines and change, stock movement, the order marked finished, then
// release, people count and the kitchen flag.

#include <chrono>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/error_reporter.hpp"
#include "common/ini_file.hpp"
#include "common/rounding.hpp"
#include "common/text.hpp"
#include "food/cabecalho_venda_dao.hpp"
#include "food/estoque_dao.hpp"
#include "food/keyed_lock.hpp"
#include "food/record_json.hpp"
#include "food/sat_component.hpp"
#include "food/service_tavolix.hpp"
#include "food/venda_item_dao.hpp"

namespace ordalo {

namespace {

using json = nlohmann::ordered_json;

// Gives compact JSON text. Invalid UTF-8 is replaced instead of throwing, so a bad byte in a
// request still yields a reply.
std::string Texto(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Every reply built here, including a successful closing's empty MSG, is a 404 status that carries
// the message and the JSON details.
StatusPtr Answer404(const std::string& erro, const std::string& details) {
  auto s = std::make_unique<THttpStatus404>();
  s->SetMensagemErro(erro);
  s->SetJsonDetails(details);
  return s;
}

// The error text goes out twice: unchanged as the status message, and with quotes and slashes
// removed as the MSG member.
StatusPtr MsgAnswer(const std::string& erro) { return Answer404(erro, Texto(json{{"MSG", RemoverAspasEBarras(erro)}})); }

// A text column: trimmed, cut to the column, null when empty.
void BindText(db::Statement& q, const char* name, const std::string& value, size_t max) {
  // Whitespace-only input trims to empty and is stored as null, not as an empty string.
  const std::string v = Utf8Prefix(Trim(value), max);
  if (v.empty()) q.SetNull(name);
  else q.SetText(name, v);
}

// The order's STATUS ("" when there is no such order).
std::string StatusDaVenda(TADDAO& dao, int order) {
  auto tx = dao.ConfigurarTransaction();
  auto q = tx.Prepare("SELECT STATUS FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = :NUMERO_CUPOM");
  q.SetInt("NUMERO_CUPOM", order);
  q.Open();
  // The status is trimmed so that a padded value such as "F " still compares equal to "F".
  std::string s = q.Next() ? Trim(q.Field(0).AsString()) : "";
  q.Close();
  tx.Commit();
  return s;
}

// One closing of an order at a time in this process: a second closing of the
// same order (a retry after a timeout, a second device) waits, then finds the
// order finished.
KeyedMutex& Fechamentos() {
  // A function-local static is built once, on first use, and is shared by every closing in the
  // process.
  static KeyedMutex m;
  return m;
}

}  // namespace

// Refuses the request without an open cash register. Books the payments and closes the order under
// the per-order lock, then runs the release, people count and kitchen steps. The reply stays empty
// until a closing or a failed step sets it.
StatusPtr TServiceTavolix::FinalizarVenda(const std::string& AJson) {
  // These are cleared before parsing so that a previous request's table and tab numbers cannot
  // reach FecharVenda.
  FiMesa = FiComanda = 0;
  const std::string caixa = ConfigLocais().ReadString("ATENDIMENTO", "CAIXA_COD", "0");
  int abertura = 0;
  try {
    // A database error here is reported and then treated the same as a closed register.
    abertura = AberturaCaixaAberta();
  } catch (const db::DbError& e) {
    ReportDatabaseError("TServiceTavolix.FinalizarVenda", e);
    abertura = 0;
  }
  if (abertura < 1) return MsgAnswer("Caixa sem abertura: { " + caixa + " }.");

  json j = ReadPayloadJson(AJson);
  if (!j.is_object()) return MsgAnswer(InvalidJsonMessage(AJson));
  // A missing or empty member reads as 0.
  auto inteiro = [&](const char* key) {
    const std::string v = JsonMemberText(j, key);
    return v.empty() ? 0 : TextToInteger(v);
  };
  const int order = inteiro("numeroCupom");
  const int pessoas = inteiro("pessoas");
  FiComanda = inteiro("comanda");
  FiMesa = inteiro("mesa");
  const bool sat = inteiro("sat") == 1;
  const std::string documento = JsonMemberText(j, "documento");
  const std::string numero = std::to_string(order);
  // At most 2000 bytes of the request are kept, for the error texts built by passo.
  const std::string corpo = Utf8Prefix(AJson, 2000);

  StatusPtr resposta;
  bool fechada = false;
  // Without a "pagamento" array nothing is booked and fechada stays false. Only the follow-up
  // steps below run, and only a failing one sets a reply.
  if (j.contains("pagamento") && j["pagamento"].is_array()) {
    // Without a SAT model the driver's own simulator would "authorise" a sale
    // that is no fiscal receipt at all: such a request books nothing.
    if (sat && !SATConfigurado(ConfigLocais())) return MsgAnswer("Emissão fiscal (SAT) não configurada neste servidor.");
    // The guard is released at the end of this block, so the follow-up steps below run outside it.
    KeyedMutex::Guard vez = Fechamentos().Lock(numero);
    // The status is read under the lock, so a second closing of the same order waits here and then
    // finds "F".
    const std::string status = StatusDaVenda(*this, order);
    if (status == "F") {
      // Already closed (a retry after a timeout): nothing more is booked.
      fechada = true;
      resposta = Answer404("", R"({"MSG":""})");
    } else if (status != "A") {
      return MsgAnswer("A venda " + numero + " não está aberta.");
    } else {
      // Every payment is checked before any is inserted. A refusal thrown during insertion also
      // ends the request with its message.
      if (const std::string recusa = VerificarPagamentos(j["pagamento"]); !recusa.empty()) return MsgAnswer(recusa);
      try {
        for (const json& p : j["pagamento"]) InserirPagamento(order, p);
      } catch (const PaymentRefused& e) {
        return MsgAnswer(e.what());
      }
      // The flag is cleared here. FinalizarCupomVenda reads it to decide whether the service value
      // is added to the total.
      FbServicoComoItem = false;
      const long double servico = ValorServicoItens(order);
      if (servico > 0)
        InserirNumerarioAutomatico(order, 4, ConfigLocais().ReadString("ATENDIMENTO", "TIPO_RECEBIMENTO_COD_SERVICO", ""),
                                   servico);
      // Each closing starts with no error and on attempt 1. The stock flag is cleared so the stock
      // moves at most once across the retries that follow.
      FErroSAT.clear();
      FiTentativas = 1;
      FbEstoqueMovido = false;
      if (!FinalizarCupomVenda(order, sat, documento)) return MsgAnswer(FErroSAT);
      fechada = true;
      ForgetOrder(order);
      // A fresh closing gets the same reply as an order found already finished.
      resposta = Answer404("", R"({"MSG":""})");
    }
  }

  // After a closing that took effect, what follows cannot undo it: a failure
  // goes to the error log and the terminal is told the sale is closed.
  auto passo = [&](bool ok, const std::string& texto) -> bool {
    if (ok) return true;
    const std::string msg = texto + ": json { " + corpo + " } Número do Cupom : " + numero + ".";
    if (fechada) {
      ReportErrorTo(FReporter, "Erro: TServiceTavolix.FinalizarVenda: " + msg);
      return true;
    }
    resposta = Answer404(msg, "[]");
    return false;
  };
  TCabecalhoVendaDAO dao(FADConnection, FReporter);
  // The steps run in this order, each only when the one before it passed.
  if (!passo(dao.DesbloquearVenda(order), "Erro ao desbloquear venda")) return resposta;
  if (!passo(dao.AtualizarQuantidadeDePessoas(order, pessoas), "Erro ao atualizar quantidade de pessoas"))
    return resposta;
  if (!passo(MarcarImpressaoCozinha(order), "Erro ao executar impressão da cozinha")) return resposta;
  return resposta;
}

// Retries on exceptions only; a false return ends at once. FiTentativas starts at 1 and gives up
// once it exceeds 4, so there are at most five attempts, with FiPausaTentativaMs between them.
bool TServiceTavolix::FinalizarCupomVenda(int AAtendimentoId, bool bEmitirSAT, const std::string& Documento) {
  for (;;) {
    try {
      // Each attempt reloads the order, so a retry works from the state the failed attempt left.
      CarregarDadosAtendimento(AAtendimentoId);
      // A retry after the order was finished stops short of confirming it
      // again: stock, change and payments on the receipt took effect once.
      if (StatusDaVenda(*this, AAtendimentoId) != "F") {
        SalvarNumerariosTotais(AAtendimentoId);
        // The amount due follows the discounts and additions just summed; a
        // service booked as a product line is already among the items.
        FfTotalCompra = ArredondarMeioAcima(2, FfValorItens - FfValorDescontoItens + FfAcrescimo - FfDesconto +
                                                   (FbServicoComoItem ? 0 : FfValorServico) + FfValorEntrega);
        RatearValoresItens(AAtendimentoId);
        if (bEmitirSAT) {
          // Fiscal closings on one device run one at a time: they share its
          // session counter and its records.
          if (!FSatDevice) FSatDevice = DispositivoSAT(ConfigLocais());
          std::lock_guard<std::mutex> vez(FSatDevice->vez);
          ConfigurarConversorImpressora();
          PrepararSAT(true);
          if (!ConfirmarRecebimentoVendaSAT(AAtendimentoId, Documento, false)) return false;
        } else if (!ConfirmarRecebimentoVenda(AAtendimentoId, false)) {
          return false;
        }
      } else {
        // The order is already finished, so only the payment totals are recomputed and the sale is
        // flagged closed.
        RecalcularTotaisNumerarios(AAtendimentoId);
        FbFecharVenda = true;
      }
      // Both paths reach these three steps, so a retry also refreshes the receipt totals and the
      // copied change.
      SalvarTotaisCupom(AAtendimentoId);
      RecalcularTotaisNumerarios(AAtendimentoId);
      CopiarTrocoCupomNumerarioParaVendaNumerario(AAtendimentoId, FiCupomId);
      return true;
    } catch (const std::exception& e) {
      if (FiTentativas > 4) {
        // An error already set by the failing step is kept over the generic message.
        if (FErroSAT.empty())
          FErroSAT = std::string("Erro ao executar a finalização da venda. Mensagem original:") + e.what();
        ReportErrorTo(FReporter, "Erro: TServiceTavolix.FinalizarCupomVenda: venda " +
                                     std::to_string(AAtendimentoId) + ": " + e.what());
        return false;
      }
      ++FiTentativas;
      std::this_thread::sleep_for(std::chrono::milliseconds(FiPausaTentativaMs));
    }
  }
}

bool TServiceTavolix::ConfirmarRecebimentoVenda(int AAtendimentoId, bool RecebimentoParcial) {
  (void)RecebimentoParcial;
  // Credit sales count as paid. Example: due 50.00, received 30.00 plus 20.00 on credit passes;
  // 49.99 in all fails.
  const long double pago = ArredondarMeioAcima(2, FfFiado + FfRecebido);
  const long double devido = ArredondarMeioAcima(2, FfTotalCompra);
  if (pago < devido) {
    FErroSAT = "Erro ao executar a venda. Valor da venda incorreto.";
    return false;
  }
  try {
    // SalvarCupom runs before the shared transaction opens, so its own transactions commit on
    // their own.
    SalvarCupom(AAtendimentoId);
    // The change, the stock and the closing land together: a closing that
    // fails half way leaves none of them, so the terminal's next attempt
    // moves the stock once.
    std::optional<db::AmbientTransaction> juntos;
    // Without a connection object the following steps run with no shared transaction.
    if (FADConnection) juntos.emplace(*FADConnection);
    // The payments are on the receipt before the change is booked, so that
    // the change goes in the type the first payment names. Copying again
    // replaces the copies and keeps the change line.
    AtualizaCabecalhoCupom(AAtendimentoId);
    // Change is booked only when cash received exceeds the amount due, and InserirTroco is given
    // the full received amount.
    if (ArredondarMeioAcima(2, FfRecebido) > devido) InserirTroco(AAtendimentoId, FfRecebido);
    bool movido = false;
    if (!FbEstoqueMovido) {
      TEstoqueDAO estoque(FADConnection, FReporter);
      estoque.ProcessarEstoqueCupom(AAtendimentoId, 0);
      movido = true;
    }
    FecharVenda(AAtendimentoId);
    if (juntos) juntos->Commit();
    // The flag is set only after the commit, so an attempt rolled back before this point moves the
    // stock again on the next try.
    if (movido) FbEstoqueMovido = true;
    return true;
  } catch (const std::exception& e) {
    const std::string m = e.what();
    FErroSAT = m.empty() ? "Erro ao executar a venda" : "Erro ao executar a venda. Mensagem original:" + m;
    return false;
  }
}

void TServiceTavolix::SalvarCupom(int AAtendimentoId) {
  struct Ident {
    std::string logradouro, numero, complemento, bairro, municipio, uf, cep;
    bool existe = false;
  } ident;
  int cliente = 0, funcionario = 0, tipoVenda = 0, cupom = 0;
  // The null flags are kept apart from the values so that a null employee or sale type is written
  // as null, not as 0.
  bool funcionarioNulo = true, tipoVendaNulo = true;
  std::string motorista, cgc, endereco;
  long double subtotal = 0, acrescimo = 0, desconto = 0, servico = 0, entrega = 0;
  std::string nomeCliente;
  {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare("SELECT *   FROM CABECALHO_VENDA   WHERE NUMERO_CUPOM = :NUMERO_CUPOM");
    q.SetInt("NUMERO_CUPOM", AAtendimentoId);
    q.Open();
    if (q.Next()) {
      cupom = q.Field("CUPOM_CABECALHO_COD").AsInt(0);
      cliente = q.Field("CLIENTE_COD").AsInt(0);
      funcionarioNulo = q.Field("FUNCIONARIO_COD").IsNull();
      funcionario = q.Field("FUNCIONARIO_COD").AsInt(0);
      tipoVendaNulo = q.Field("TIPO_VENDA").IsNull();
      tipoVenda = q.Field("TIPO_VENDA").AsInt(0);
      motorista = q.Field("MOTORISTA").AsString();
      cgc = q.Field("CGC").AsString();
      endereco = q.Field("ENDERECO").AsString();
      subtotal = q.Field("CUPOM_SUBTOTAL_VALOR").AsLongDouble(0);
      acrescimo = q.Field("VALOR_ACRESCIMO").AsLongDouble(0);
      desconto = q.Field("VALOR_DESCONTO").AsLongDouble(0);
      servico = q.Field("VALOR_SERVICO_COBRADO").AsLongDouble(0);
      entrega = q.Field("VALOR_ENTREGA_COBRADO").AsLongDouble(0);
    }
    q.Close();
    auto i = tx.Prepare(
        "select tbl_atendimento_id, nome, cpf_cnpj, logradouro, logradouro_numero, logradouro_complemento, bairro, "
        "municipio_nome, uf_sigla, cep from tbl_atendimento_ident where tbl_atendimento_id = :tbl_atendimento_id");
    i.SetInt("tbl_atendimento_id", AAtendimentoId);
    i.Open();
    if (i.Next()) {
      ident.existe = true;
      ident.logradouro = i.Field("LOGRADOURO").AsString();
      ident.numero = i.Field("LOGRADOURO_NUMERO").AsString();
      ident.complemento = i.Field("LOGRADOURO_COMPLEMENTO").AsString();
      ident.bairro = i.Field("BAIRRO").AsString();
      ident.municipio = i.Field("MUNICIPIO_NOME").AsString();
      ident.uf = i.Field("UF_SIGLA").AsString();
      ident.cep = i.Field("CEP").AsString();
    }
    i.Close();
    if (cliente >= 1) {
      auto c = tx.Prepare("SELECT NOME FROM CLIENTE WHERE CODIGO = :CODIGO");
      c.SetInt("CODIGO", cliente);
      c.Open();
      if (c.Next()) nomeCliente = c.Field(0).AsString();
      c.Close();
    }
    tx.Commit();
  }

  FiCupomId = cupom;
  // An existing receipt id is reused, so a retry rewrites the same header through "update or
  // insert ... matching".
  if (FiCupomId == 0) FiCupomId = GerarIdPorProcedimento("SP_GEN_CABECALHO_DO_CUPOM_COD", "ID");
  // Payment lines and change hang on the receipt: without a receipt id
  // nothing of the closing may go on.
  if (FiCupomId == 0) throw std::runtime_error("Não foi possível gerar o código do cupom.");
  FiCaixa_Abertura_Cod = AberturaCaixaAberta();
  // Only the digits count. Example: "12345-678" gives 12345678. An empty or unreadable CEP gives
  // 0, which is stored as null.
  const int cep = IntegerOrDefault(SomenteNumeros(ident.cep), 0);

  ExecutarEmTransacaoPropria(
      "update or insert into cabecalho_do_cupom(cupom_cabecalho_cod, numero_do_cupom, data, codigo_da_abertura, "
      "codigo_do_funcionario, tipo_de_venda, codigodocliente, motorista, cnpj, logradouro, consumidor_logradouro, "
      "consumidor_logradouro_numero, consumidor_logradouro_compl, consumidor_bairro, consumidor_municipio_nome, "
      "consumidor_uf_sigla, consumidor_cep, valor_da_venda, acrescimo, desconto, servico, entrega, tipo_emissao) "
      "values(:cupom_cabecalho_cod, :numero_do_cupom, :data, :codigo_da_abertura, :codigo_do_funcionario, "
      ":tipo_de_venda, :codigodocliente, :motorista, :cnpj, :logradouro, :consumidor_logradouro, "
      ":consumidor_logradouro_numero, :consumidor_logradouro_compl, :consumidor_bairro, :consumidor_municipio_nome, "
      ":consumidor_uf_sigla, :consumidor_cep, :valor_da_venda, :acrescimo, :desconto, :servico, :entrega, "
      ":tipo_emissao) matching(cupom_cabecalho_cod)",
      [&](db::Statement& q) {
        // The receipt number is the same value as its id.
        q.SetInt("cupom_cabecalho_cod", FiCupomId).SetInt("numero_do_cupom", FiCupomId);
        q.SetTimestamp("data", db::Timestamp::Now());
        if (FiCaixa_Abertura_Cod > 0) q.SetInt("codigo_da_abertura", FiCaixa_Abertura_Cod);
        else q.SetNull("codigo_da_abertura");
        if (funcionarioNulo) q.SetNull("codigo_do_funcionario");
        else q.SetInt("codigo_do_funcionario", funcionario);
        if (tipoVendaNulo) q.SetNull("tipo_de_venda");
        else q.SetInt("tipo_de_venda", tipoVenda);
        if (cliente > 0) q.SetInt("codigodocliente", cliente);
        else q.SetNull("codigodocliente");
        BindText(q, "motorista", motorista, 25);
        BindText(q, "cnpj", cgc, 18);
        BindText(q, "logradouro", endereco, 50);
        BindText(q, "consumidor_logradouro", ident.logradouro, 100);
        BindText(q, "consumidor_logradouro_numero", ident.numero, 15);
        BindText(q, "consumidor_logradouro_compl", ident.complemento, 100);
        BindText(q, "consumidor_bairro", ident.bairro, 50);
        BindText(q, "consumidor_municipio_nome", ident.municipio, 50);
        BindText(q, "consumidor_uf_sigla", ident.uf, 2);
        if (cep > 0) q.SetInt("consumidor_cep", cep);
        else q.SetNull("consumidor_cep");
        q.SetDecimal("valor_da_venda", FormatFixed15(subtotal, 4))
            .SetDecimal("acrescimo", FormatFixed15(acrescimo, 4))
            .SetDecimal("desconto", FormatFixed15(desconto, 4))
            .SetDecimal("servico", FormatFixed15(servico, 4))
            .SetDecimal("entrega", FormatFixed15(entrega, 4))
            .SetInt("tipo_emissao", 0);
      });

  // Without a client any consumer identification row for the order is deleted.
  if (cliente < 1) {
    ExecutarEmTransacaoPropria("delete from tbl_atendimento_ident where tbl_atendimento_id = :tbl_atendimento_id",
                               [&](db::Statement& q) { q.SetInt("tbl_atendimento_id", AAtendimentoId); });
  } else {
    ExecutarEmTransacaoPropria(
        "update or insert into tbl_atendimento_ident(tbl_atendimento_id, nome, cpf_cnpj, logradouro, "
        "logradouro_numero, logradouro_complemento, bairro, municipio_nome, uf_sigla, cep) "
        "values(:tbl_atendimento_id, :nome, :cpf_cnpj, :logradouro, :logradouro_numero, :logradouro_complemento, "
        ":bairro, :municipio_nome, :uf_sigla, :cep) matching(tbl_atendimento_id)",
        [&](db::Statement& q) {
          q.SetInt("tbl_atendimento_id", AAtendimentoId);
          BindText(q, "nome", nomeCliente, 100);
          // A document typed with its punctuation ("11.222.333/0001-81") does
          // not fit the column: its digits do, and the CF-e takes digits only.
          BindText(q, "cpf_cnpj", SomenteNumeros(cgc), 14);
          BindText(q, "logradouro", ident.logradouro, 100);
          BindText(q, "logradouro_numero", ident.numero, 15);
          BindText(q, "logradouro_complemento", ident.complemento, 100);
          BindText(q, "bairro", ident.bairro, 50);
          BindText(q, "municipio_nome", ident.municipio, 50);
          BindText(q, "uf_sigla", ident.uf, 2);
          if (cep > 0) q.SetInt("cep", cep);
          else q.SetNull("cep");
        });
  }

  // This links the order to the receipt, the cash opening and the configured register. A
  // non-numeric CAIXA_COD binds 0.
  ExecutarEmTransacaoPropria(
      "UPDATE CABECALHO_VENDA SET CUPOM_CABECALHO_COD = :CUPOM_CABECALHO_COD ,ABERTURA_COD = :ABERTURA_COD "
      ",CAIXA_COD = :CAIXA_COD WHERE NUMERO_CUPOM = :NUMERO_CUPOM",
      [&](db::Statement& q) {
        q.SetInt("CUPOM_CABECALHO_COD", FiCupomId)
            .SetInt("ABERTURA_COD", FiCaixa_Abertura_Cod)
            .SetInt("CAIXA_COD", IntegerOrDefault(ConfigLocais().ReadString("ATENDIMENTO", "CAIXA_COD", "0"), 0))
            .SetInt("NUMERO_CUPOM", AAtendimentoId);
      });
}

// The procedure copies the order's payments onto the receipt and returns the addition and
// discount. These are then written with the closing timestamp.
void TServiceTavolix::AtualizaCabecalhoCupom(int AAtendimentoId) {
  long double acrescimo = 0, desconto = 0;
  {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare("EXECUTE PROCEDURE SP_COPIA_VENDA_NUMERARIO(:VENDA_CABECALHO_COD, :CUPOM_CABECALHO_COD)");
    q.SetInt("VENDA_CABECALHO_COD", AAtendimentoId).SetInt("CUPOM_CABECALHO_COD", FiCupomId);
    q.Execute();
    acrescimo = q.Field("VALOR_ACRESCIMO").AsLongDouble(0);
    desconto = q.Field("VALOR_DESCONTO").AsLongDouble(0);
    tx.Commit();
  }
  ExecutarEmTransacaoPropria(
      "UPDATE CABECALHO_DO_CUPOM CC SET CC.DATA_DO_FECHAMENTO = CURRENT_TIMESTAMP, CC.ACRESCIMO = :ACRESCIMO, "
      "CC.DESCONTO = :DESCONTO WHERE CC.CUPOM_CABECALHO_COD = :CUPOM_CABECALHO_COD",
      [&](db::Statement& q) {
        q.SetDecimal("ACRESCIMO", FormatFixed15(acrescimo, 4))
            .SetDecimal("DESCONTO", FormatFixed15(desconto, 4))
            .SetInt("CUPOM_CABECALHO_COD", FiCupomId);
      });
}

void TServiceTavolix::FecharVenda(int AAtendimentoId) {
  std::string sql =
      "UPDATE CABECALHO_VENDA SET      TIPO_ATENDIMENTO = :TIPO_ATENDIMENTO,      STATUS = 'F',      POSICAO_VENDA = "
      "3,";
  // Only a delivery order gets a delivery status on closing.
  if (FTTipo_Atendimento == TTipoAtendimento::taDelivery) sql += "      ENTREGA_STATUS = 1,";
  sql += "      DATAHORA_MODIFICACAO = CURRENT_TIMESTAMP  WHERE NUMERO_CUPOM = :NUMERO_CUPOM";
  // The order marked finished is what the closing promises: a failure here
  // fails the confirmation instead of being reported as a closed sale.
  {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(sql);
    const std::string nome = TipoAtendimentoName(FTTipo_Atendimento);
    if (nome.empty()) q.SetText("TIPO_ATENDIMENTO", "");
    else q.SetText("TIPO_ATENDIMENTO", nome);
    q.SetInt("NUMERO_CUPOM", AAtendimentoId);
    q.Execute();
    tx.Commit();
  }

  // The order is already marked finished above, so a database failure while updating its invoices
  // is only reported.
  try {
    std::vector<std::pair<int, int>> notas;
    {
      auto tx = ConfigurarTransaction();
      auto q = tx.Prepare(
          "SELECT DISTINCT(N.TBL_NF_ID) AS NFID, TIPO_NOTA, N.TIPO_NOTA FROM VENDA V LEFT JOIN TBL_NFITEM I ON "
          "I.TBL_NFITEM_ID = V.TBL_NFITEM_ID LEFT JOIN TBL_NF N ON N.TBL_NF_ID = I.TBL_NF_ID WHERE V.NUMERO_CUPOM = "
          ":NUMERO_CUPOM AND COALESCE(V.TBL_NFITEM_ID, 0) > 0");
      q.SetInt("NUMERO_CUPOM", AAtendimentoId);
      q.Open();
      while (q.Next()) notas.emplace_back(q.Field(0).AsInt(0), q.Field(1).AsInt(0));
      q.Close();
      tx.Commit();
    }
    for (auto [id, tipo] : notas) {
      // Lines whose invoice row is missing come back with id 0 and are skipped.
      if (id <= 0) continue;
      // Types 15, 17 and 20 become 16, 19 and 21; any other type becomes 6.
      const int novo = tipo == 15 ? 16 : tipo == 17 ? 19 : tipo == 20 ? 21 : 6;
      ExecutarEmTransacaoPropria(
          "UPDATE TBL_NF SET TIPO_NOTA = :TIPO_NOTA, TIPO_NOTA_USO_PDV = TIPO_NOTA, STATUS_TRANSFER = 1, "
          "DATAHORA_MODIFICACAO = CURRENT_TIMESTAMP WHERE TBL_NF_ID = :ID",
          [&](db::Statement& u) { u.SetInt("TIPO_NOTA", novo).SetInt("ID", id); });
    }
  } catch (const db::DbError& e) {
    ReportDatabaseError("TServiceTavolix.FecharVenda", e);
  }

  // Only the open use of the tab: earlier uses of the same number keep the
  // moment and the order they were closed with.
  if (FiComanda > 0)
    ExecutarEmTransacaoPropria(
        "UPDATE COMANDA_DETALHE SET DATA_FECHAMENTO = CURRENT_TIMESTAMP, ABERTURA_CAIXA_COD = :ABERTURA_CAIXA_COD, "
        "NUMERO_CUPOM = :NUMERO_CUPOM WHERE COMANDA_NUMERO = :COMANDA_NUMERO AND DATA_FECHAMENTO IS NULL",
        [&](db::Statement& u) {
          // The tab number is matched as text.
          u.SetInt("ABERTURA_CAIXA_COD", FiCaixa_Abertura_Cod)
              .SetInt("NUMERO_CUPOM", AAtendimentoId)
              .SetText("COMANDA_NUMERO", std::to_string(FiComanda));
        });
  // The flag is raised only after the order update has committed; the invoice and tab updates may
  // still fail after that.
  FbFecharVenda = true;
}

// Without a receipt id there is no header to update, so nothing is written.
void TServiceTavolix::SalvarTotaisCupom(int AAtendimentoId) {
  (void)AAtendimentoId;
  if (FiCupomId == 0) return;
  // Example: items 100, item discounts 10, discount 5. With the item discounts counted in the
  // total the header shows sale 100 and discount 15; otherwise it shows sale 90 and discount 5.
  const long double venda = FbDescontoItensNoTotal ? FfValorItens : FfValorItens - FfValorDescontoItens;
  const long double desconto = FbDescontoItensNoTotal ? FfDesconto + FfValorDescontoItens : FfDesconto;
  ExecutarEmTransacaoPropria(
      "UPDATE CABECALHO_DO_CUPOM   SET     VALOR_DA_VENDA = :VALOR_DA_VENDA,     ACRESCIMO = :ACRESCIMO,     DESCONTO "
      "= :DESCONTO,     SERVICO = :SERVICO,     ENTREGA = :ENTREGA,     CODIGODOCLIENTE = :CODIGODOCLIENTE   WHERE     "
      "CUPOM_CABECALHO_COD = :CUPOM_CABECALHO_COD ",
      [&](db::Statement& u) {
        u.SetDecimal("VALOR_DA_VENDA", FormatFixed15(venda, 4))
            .SetDecimal("ACRESCIMO", FormatFixed15(FfAcrescimo, 4))
            .SetDecimal("DESCONTO", FormatFixed15(desconto, 4))
            .SetDecimal("SERVICO", FormatFixed15(FfServico, 4))
            .SetDecimal("ENTREGA", FormatFixed15(FfEntrega, 4))
            .SetInt("CUPOM_CABECALHO_COD", FiCupomId);
        // A client id of 0 or less clears the receipt's client.
        if (FiClienteId > 0) u.SetInt("CODIGODOCLIENTE", FiClienteId);
        else u.SetNull("CODIGODOCLIENTE");
      });
}

}  // namespace ordalo
