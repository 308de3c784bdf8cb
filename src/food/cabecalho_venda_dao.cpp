/*
 * Reads and writes order headers in CABECALHO_VENDA, keyed by NUMERO_CUPOM, and turns them into
 * JSON. Each method takes a fresh transaction from ConfigurarTransaction and commits it before
 * returning. Salvar draws a new order id from a stored procedure, may draw a counter-sale number
 * kept as a PARAMETRO row under a process-wide mutex, and binds the fields through
 * PreencherParametrosCabecalho for a single upsert. Claiming, releasing and the in-use check go
 * through the order-claim helpers, using the terminal set under GERAL.
 */
#include "food/cabecalho_venda_dao.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "common/ini_file.hpp"
#include "common/rounding.hpp"
#include "common/text.hpp"
#include "data/parametros_locais.hpp"
#include "food/cabecalho_venda.hpp"
#include "food/order_claim.hpp"
#include "food/praca_mesa_dao.hpp"
#include "food/row_json.hpp"
#include "food/venda_item_dao.hpp"

namespace ordalo {

namespace {

using json = nlohmann::ordered_json;

// Limit handed to Utf8Prefix for the text written to ENDERECO.
constexpr size_t kEnderecoLength = 142;
// Names both the PARAMETRO row holding the last attendance number and the switch under
// IMPRESSAO.FECHAMENTO_PEDIDO that turns the counter on.
const char* const kControleNumAtendimento = "CONTROL_NUM_ATENDIMENTO";

// Only the date parts are checked, so a value with year, month and day all zero counts as unset
// whatever its time of day.
bool IsEmptyTimestamp(const db::Timestamp& t) { return t.year == 0 && t.month == 0 && t.day == 0; }

// Every new order without a table or tab of its own shares one attendance
// counter; the lock keeps two of them from reading the same value.
std::mutex& AttendanceCounterMutex() {
  // Built once even under concurrent first calls, and shared by every DAO instance in the process.
  static std::mutex m;
  return m;
}

}  // namespace

// COMANDA equal to "COMANDA" matches AComandaId against MESA_COD; any other value matches it
// against PRACA_MESA_COD. Only open orders (STATUS "A", TIPO_VENDA 1) of the given service kind
// count, and 0 means none matched.
int TCabecalhoVendaDAO::GetAtendimentoIdByComanda(const std::string& AComandaId, const std::string& AMesaId,
                                                  const std::string& TIPO_SERVICO, const std::string& COMANDA) {
  (void)AMesaId;
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(COMANDA == "COMANDA"
                          ? "SELECT A.NUMERO_CUPOM FROM CABECALHO_VENDA A  WHERE A.MESA_COD = :ComandaId AND "
                            "A.TIPO_ATENDIMENTO = :TipoServico AND  A.TIPO_VENDA = :TipoVenda AND A.STATUS = "
                            ":StatusVenda"
                          : "SELECT A.NUMERO_CUPOM FROM CABECALHO_VENDA A  WHERE A.PRACA_MESA_COD = :ComandaId AND "
                            "A.TIPO_ATENDIMENTO = :TipoServico AND  A.TIPO_VENDA = :TipoVenda AND A.STATUS = "
                            ":StatusVenda");
  q.SetText("ComandaId", AComandaId).SetText("TipoServico", TIPO_SERVICO).SetInt("TipoVenda", 1);
  q.SetText("StatusVenda", "A");
  q.Open();
  int id = q.Next() ? q.Field("NUMERO_CUPOM").AsInt(0) : 0;
  q.Close();
  tx.Commit();
  return id;
}

int TCabecalhoVendaDAO::GetPracaMesaIdByMesaId(int AMesaId) {
  TPracaMesaDAO dao(FADConnection, FReporter);
  return dao.GetPracaMesaIdByMesaId(AMesaId);
}

bool TCabecalhoVendaDAO::VerificarVendaEmUso(int AAtendimentoId, std::string& AMsg) {
  VerificarConexao();
  OrderUse use = ReadOrderUse(*FADConnection, AAtendimentoId);
  // True means the order is free (VENDA_USO below 1) and AMsg is left untouched; otherwise AMsg
  // gets the in-use message worded by terminal.
  if (use.venda_uso < 1) return true;
  AMsg = InUseMessage(use, InUseWording::ByTerminal);
  return false;
}

bool TCabecalhoVendaDAO::BloquearVenda(int AAtendimentoId, const std::string& Dispositivo) {
  // The pocket terminal comes from GERAL/TERMINAL_COD_POCKET, 0 when unset. With only_if_free off,
  // the claim is made even when the order is already held; a database error is reported and gives
  // false.
  const int terminal = ConfigLocais().ReadInteger("GERAL", "TERMINAL_COD_POCKET", 0);
  return RunReportingErrors("BloquearVenda", [&] {
    ClaimOrder(*FADConnection, AAtendimentoId, Dispositivo, terminal, /*only_if_free=*/false);
  });
}

bool TCabecalhoVendaDAO::DesbloquearVenda(int AAtendimentoId) {
  const int terminal = ConfigLocais().ReadInteger("GERAL", "TERMINAL_COD_POCKET", 0);
  const bool ok =
      RunReportingErrors("DesbloquearVenda", [&] { ReleaseOrder(*FADConnection, AAtendimentoId, terminal); });
  // ForgetOrder runs only after a successful release.
  if (ok) ForgetOrder(AAtendimentoId);
  return ok;
}

bool TCabecalhoVendaDAO::AtualizarPracaMesa(int AAtendimentoId, int APracaMesaId) {
  return ExecutarEmTransacaoPropria(
      "UPDATE CABECALHO_VENDA SET PRACA_MESA_COD = :PRACA_MESA_COD WHERE NUMERO_CUPOM = :NUMERO_CUPOM",
      [&](db::Statement& q) { q.SetInt("PRACA_MESA_COD", APracaMesaId).SetInt("NUMERO_CUPOM", AAtendimentoId); });
}

bool TCabecalhoVendaDAO::AtualizarQuantidadeDePessoas(int AAtendimentoId, int AQuantidadePessoas) {
  return ExecutarEmTransacaoPropria(
      "UPDATE CABECALHO_VENDA SET QTDE_PESSOAS = :QTDE_PESSOAS  WHERE NUMERO_CUPOM = :NUMERO_CUPOM",
      [&](db::Statement& q) {
        q.SetInt("QTDE_PESSOAS", AQuantidadePessoas).SetInt("NUMERO_CUPOM", AAtendimentoId);
      });
}

bool TCabecalhoVendaDAO::VendaAberta(int AAtendimentoId) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare("SELECT CV.STATUS FROM CABECALHO_VENDA CV WHERE CV.NUMERO_CUPOM = :NUMERO_CUPOM");
  q.SetInt("NUMERO_CUPOM", AAtendimentoId);
  q.Open();
  // False both for a missing order and for any status other than "A".
  bool aberta = q.Next() && q.Field("STATUS").AsString() == "A";
  q.Close();
  tx.Commit();
  return aberta;
}

std::unique_ptr<TCabecalhoVenda> TCabecalhoVendaDAO::GetNewCabecalhoVenda() {
  return std::make_unique<TCabecalhoVenda>();
}

// Returns null when no row has this NUMERO_CUPOM. NUMERO_CUPOM fills FAtendimentoId, while
// NUM_ATENDIMENTO fills FNumero.
std::unique_ptr<TCabecalhoVenda> TCabecalhoVendaDAO::GetCabecalhoVenda(int AAtendimentoId) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT CV.NUM_ATENDIMENTO, CV.NUMERO_CUPOM, CV.ABERTURA_COD,  CV.TAXA_COD, CV.CAIXA_COD, CV.FUNCIONARIO_COD, "
      "CV.TIPO_VENDA, CV.DATA, CV.TIPO_ATENDIMENTO,  CV.POSICAO_VENDA, CV.VENDA_USO, CV.TIPO_TERMINAL_USO, "
      "CV.TERMINAL_USO, CV.CGC, CV.CLIENTE_COD,  CV.PRACA_MESA_COD, CV.MESA_COD, CV.ENDERECO, CV.TELEFONE, "
      "CV.CARTAO_CONSUMO_COD, CV.VALOR_ENTREGA_COBRADO,  CV.VALOR_ENTREGA, CV.TBL_CLIENTE_ENDERECO_ID_ENTREGA, "
      "CV.ENTREGA_CEP, CV.ENTREGA_LOGRADOURO,  CV.ENTREGA_LOGRADOURO_NUMERO, CV.ENTREGA_LOGRADOURO_COMPLEMENTO, "
      "CV.ENTREGA_BAIRRO,  CV.TBL_MUNICIPIO_ID, CV.QTDE_PESSOAS FROM CABECALHO_VENDA CV  WHERE CV.NUMERO_CUPOM = "
      ":AtendimentoId");
  q.SetInt("AtendimentoId", AAtendimentoId);
  q.Open();
  std::unique_ptr<TCabecalhoVenda> c;
  if (q.Next()) {
    // CarregarCabecalhoVenda
    c = std::make_unique<TCabecalhoVenda>();
    c->FAtendimentoId = q.Field("NUMERO_CUPOM").AsInt(0);
    c->FAberturaId = q.Field("ABERTURA_COD").AsInt(0);
    c->FCaixaId = q.Field("CAIXA_COD").AsInt(0);
    c->FCartaoConsumoId = q.Field("CARTAO_CONSUMO_COD").AsInt(0);
    c->FFuncionarioId = q.Field("FUNCIONARIO_COD").AsInt(0);
    c->FTipoAtendimento = TipoAtendimentoStringsToTipoAtendimento(q.Field("TIPO_ATENDIMENTO").AsString());
    c->FTerminalUso = q.Field("TERMINAL_USO").AsInt(0);
    c->FNumero = q.Field("NUM_ATENDIMENTO").AsInt(0);
    c->FClienteId = q.Field("CLIENTE_COD").AsInt(0);
    c->FPracaMesaId = q.Field("PRACA_MESA_COD").AsInt(0);
    c->FDocumento = q.Field("CGC").AsString();
    c->FMesaId = q.Field("MESA_COD").AsString();
    c->FEndereco = q.Field("ENDERECO").AsString();
    c->FTelefone = q.Field("TELEFONE").AsString();
    c->FTaxaId = q.Field("TAXA_COD").AsInt(0);
    c->FValorEntrega = q.Field("VALOR_ENTREGA").AsLongDouble(0);
    c->FQuantidadePessoas = q.Field("QTDE_PESSOAS").AsInt(0);
    c->FDataEmissao = q.Field("DATA").AsTimestamp();
    const int endereco = q.Field("TBL_CLIENTE_ENDERECO_ID_ENTREGA").AsInt(0);
    // The delivery address is loaded only with an address id above 0; otherwise FEnderecoEntrega
    // stays default-constructed.
    if (endereco > 0) {
      TPessoaEndereco& e = c->FEnderecoEntrega;
      e.FPessoaEnderecoId = endereco;
      e.FCEP = q.Field("ENTREGA_CEP").AsInt(0);
      e.FLogradouro = q.Field("ENTREGA_LOGRADOURO").AsString();
      e.FNumero = q.Field("ENTREGA_LOGRADOURO_NUMERO").AsString();
      e.FComplemento = q.Field("ENTREGA_LOGRADOURO_COMPLEMENTO").AsString();
      e.FBairro = q.Field("ENTREGA_BAIRRO").AsString();
      const int municipio = q.Field("TBL_MUNICIPIO_ID").AsInt(0);
      if (municipio > 0) e.FMunicipioId = municipio;
    }
  }
  q.Close();
  tx.Commit();
  return c;
}

int TCabecalhoVendaDAO::NovoAtendimentoId() {
  return GerarIdPorProcedimento("SP_CABECALHO_VENDA_ID", "RESULTADO");
}

// Checks in one transaction whether the PARAMETRO row exists, then updates or inserts it in a
// second. A database error is reported and swallowed, so the caller still uses its number while
// the stored value stays as it was.
void TCabecalhoVendaDAO::SalvarControleNumAtendimento(int AValor) {
  try {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare("SELECT     COUNT(PARAMETRO_COD)   FROM PARAMETRO   WHERE     DESCRICAO = :DESCRICAO ");
    q.SetText("DESCRICAO", kControleNumAtendimento);
    q.Open();
    const bool existe = q.Next() && q.Field(0).AsInt(0) > 0;
    q.Close();
    tx.Commit();

    auto tx2 = ConfigurarTransaction();
    if (existe) {
      auto u = tx2.Prepare(
          "UPDATE PARAMETRO                       SET VALOR_INTEIRO = :VALOR_INTEIRO   WHERE DESCRICAO   = "
          ":DESCRICAO     ");
      u.SetInt("VALOR_INTEIRO", AValor).SetText("DESCRICAO", kControleNumAtendimento);
      u.Execute();
    } else {
      auto i = tx2.Prepare(
          "INSERT INTO            PARAMETRO (            DESCRICAO,           TIPO_VALOR,          VALOR_INTEIRO )    "
          "VALUES(                :DESCRICAO,          :TIPO_VALOR,         :VALOR_INTEIRO ) ");
      i.SetText("DESCRICAO", kControleNumAtendimento).SetText("TIPO_VALOR", "I").SetInt("VALOR_INTEIRO", AValor);
      i.Execute();
    }
    tx2.Commit();
  } catch (const db::DbError& e) {
    // The counter is a convenience for the printed ticket; a failed write
    // leaves it where it was.
    ReportDatabaseError("TCabecalhoVendaDAO.SalvarControleNumAtendimento", e);
  }
}

int TCabecalhoVendaDAO::ProximoNumeroAtendimento() {
  // The lock spans the read and the write, so two threads of this process can't both read the same
  // stored value. A stored 41 returns 42 and stores 42.
  std::lock_guard<std::mutex> lock(AttendanceCounterMutex());
  TParametrosLocais parametros(FADConnection);
  const int numero = parametros.CapturarConfigInteiro(kControleNumAtendimento) + 1;
  SalvarControleNumAtendimento(numero);
  return numero;
}

bool TCabecalhoVendaDAO::Salvar(TCabecalhoVenda& ACabecalhoVenda) {
  TCabecalhoVenda& c = ACabecalhoVenda;
  // An order id of 0 marks a header never saved; only then is an id drawn and, possibly, an
  // attendance number.
  const bool novo = c.FAtendimentoId == 0;
  if (novo) {
    const int id = NovoAtendimentoId();
    // Saving order 0 would give every failed draw the same (wrong) order.
    if (id <= 0) return false;
    c.FAtendimentoId = id;
  }
  if (IsEmptyTimestamp(c.FDataEmissao)) c.FDataEmissao = db::Timestamp::Now();
  // Orders without a table or tab of their own (counter sales) are called by
  // an attendance number drawn once, when they are created.
  if (novo && c.FNumero == 0 && (c.FMesaId.empty() || c.FMesaId == "0") &&
      ConfigLocais().ReadString("IMPRESSAO.FECHAMENTO_PEDIDO", kControleNumAtendimento, "") == "S")
    c.FNumero = ProximoNumeroAtendimento();

  try {
    auto tx = ConfigurarTransaction();
    // The upsert updates the row with this NUMERO_CUPOM or inserts it. TIPO_VENDA 1, POSICAO_VENDA
    // 0, VENDA_USO 1 and TIPO_TERMINAL_USO 0 are literals, so every save, new or not, writes these
    // values.
    auto q = tx.Prepare(
        "UPDATE OR INSERT INTO CABECALHO_VENDA (NUM_ATENDIMENTO, NUMERO_CUPOM, ABERTURA_COD,  TAXA_COD, CAIXA_COD, "
        "FUNCIONARIO_COD, TIPO_VENDA, DATA, TIPO_ATENDIMENTO,  POSICAO_VENDA, VENDA_USO, TIPO_TERMINAL_USO, "
        "TERMINAL_USO, CGC, CLIENTE_COD,  PRACA_MESA_COD, MESA_COD, ENDERECO, TELEFONE, CARTAO_CONSUMO_COD, "
        "VALOR_ENTREGA_COBRADO,  VALOR_ENTREGA, TBL_CLIENTE_ENDERECO_ID_ENTREGA, ENTREGA_CEP, ENTREGA_LOGRADOURO, "
        "ENTREGA_LOGRADOURO_NUMERO,  ENTREGA_LOGRADOURO_COMPLEMENTO, ENTREGA_BAIRRO, TBL_MUNICIPIO_ID, QTDE_PESSOAS)  "
        "VALUES(:NUM_ATENDIMENTO, :NUMERO_CUPOM, :ABERTURA_COD,  :TAXA_COD, :CAIXA_COD, :FUNCIONARIO_COD, 1, :DATA, "
        ":TIPO_ATENDIMENTO, 0, 1, 0, :TERMINAL_USO, :CGC,  :CLIENTE_COD, :PRACA_MESA_COD, :MESA_COD, :ENDERECO, "
        ":TELEFONE, :CARTAO_CONSUMO_COD, :VALOR_ENTREGA_COBRADO,  :VALOR_ENTREGA, :TBL_CLIENTE_ENDERECO_ID_ENTREGA, "
        ":ENTREGA_CEP, :ENTREGA_LOGRADOURO, :ENTREGA_LOGRADOURO_NUMERO,  :ENTREGA_LOGRADOURO_COMPLEMENTO, "
        ":ENTREGA_BAIRRO, :TBL_MUNICIPIO_ID, :QTDE_PESSOAS)  MATCHING (NUMERO_CUPOM)");
    PreencherParametrosCabecalho(q, c);
    q.Execute();
    const bool ok = q.RowsAffected() > 0;
    tx.Commit();
    // A failed new order gets id 0 back, so the next Salvar draws a fresh id. FNumero is not
    // reset, so a retry keeps the attendance number already drawn.
    if (!ok && novo) c.FAtendimentoId = 0;
    return ok;
  } catch (const db::DbError& e) {
    if (novo) c.FAtendimentoId = 0;
    ReportDatabaseError("TCabecalhoVendaDAO.Salvar", e);
    return false;
  }
}

void TCabecalhoVendaDAO::PreencherParametrosCabecalho(db::Statement& q, const TCabecalhoVenda& c) {
  // Every parameter starts NULL, so anything not bound below is stored as NULL. For example,
  // FClienteId 0 writes CLIENTE_COD as NULL, and VALOR_ENTREGA_COBRADO, bound nowhere here, is
  // NULL on every save.
  for (const std::string& p : q.ParamNames()) q.SetNull(p);
  q.SetInt("NUMERO_CUPOM", c.FAtendimentoId)
      .SetInt("ABERTURA_COD", c.FAberturaId)
      .SetInt("CAIXA_COD", c.FCaixaId)
      .SetText("TIPO_ATENDIMENTO", TipoAtendimentoName(c.FTipoAtendimento))
      .SetInt("TERMINAL_USO", c.FTerminalUso)
      .SetInt("NUM_ATENDIMENTO", c.FNumero)
      .SetText("TELEFONE", c.FTelefone)
      .SetTimestamp("DATA", c.FDataEmissao);
  if (c.FCartaoConsumoId > 0) q.SetInt("CARTAO_CONSUMO_COD", c.FCartaoConsumoId);
  if (c.FFuncionarioId > 0) q.SetInt("FUNCIONARIO_COD", c.FFuncionarioId);
  if (c.FClienteId > 0) q.SetInt("CLIENTE_COD", c.FClienteId);
  if (c.FTaxaId > 0) q.SetInt("TAXA_COD", c.FTaxaId);
  // Decimals are sent as text from FormatFixed15 with 4 places; a fee of 0 or less stays NULL.
  if (c.FValorEntrega > 0) q.SetDecimal("VALOR_ENTREGA", FormatFixed15(c.FValorEntrega, 4));
  if (c.FQuantidadePessoas > 0) q.SetInt("QTDE_PESSOAS", c.FQuantidadePessoas);
  if (!c.FDocumento.empty()) q.SetText("CGC", c.FDocumento);
  // Table area and table or tab number are written only for taMesa and taComanda; for any other
  // kind they become NULL even when the header holds values.
  if (c.FTipoAtendimento == TTipoAtendimento::taMesa || c.FTipoAtendimento == TTipoAtendimento::taComanda) {
    q.SetInt("PRACA_MESA_COD", c.FPracaMesaId);
    q.SetText("MESA_COD", c.FMesaId);
  }
  const TPessoaEndereco& e = c.FEnderecoEntrega;
  // Without an address id above 0, every delivery column, ENDERECO included, is NULL whatever
  // FEndereco holds.
  if (e.FPessoaEnderecoId > 0) {
    q.SetInt("TBL_CLIENTE_ENDERECO_ID_ENTREGA", e.FPessoaEnderecoId);
    q.SetInt("ENTREGA_CEP", e.FCEP);
    q.SetText("ENTREGA_LOGRADOURO", e.FLogradouro);
    q.SetText("ENTREGA_LOGRADOURO_NUMERO", e.FNumero);
    q.SetText("ENTREGA_LOGRADOURO_COMPLEMENTO", e.FComplemento);
    q.SetText("ENTREGA_BAIRRO", e.FBairro);
    if (e.FMunicipioId > 0) q.SetInt("TBL_MUNICIPIO_ID", e.FMunicipioId);
    q.SetText("ENDERECO", Utf8Prefix(c.FEndereco, kEnderecoLength));
  }
}

bool TCabecalhoVendaDAO::TrocarClienteDoPedido(int AAtendimentoId, int AClienteId, const std::string& ADocumento,
                                               int AClienteEnderecoId) {
  (void)AClienteEnderecoId;
  std::unique_ptr<TCabecalhoVenda> c = GetCabecalhoVenda(AAtendimentoId);
  // The header is read only to learn whether it exists and which client it has; a missing order
  // gives false without any update.
  if (!c) return false;
  // Only the client and, for another client, the delivery address that
  // belonged to the previous one change; the rest of the order (kind, fees,
  // claim) stays as it is.
  const bool outroCliente = AClienteId != c->FClienteId;
  std::string sql = "UPDATE CABECALHO_VENDA SET CLIENTE_COD = :CLIENTE_COD, CGC = :CGC";
  // Keeping the same client leaves its delivery address alone; a different client clears every
  // delivery column and ENDERECO.
  if (outroCliente)
    sql +=
        ", TBL_CLIENTE_ENDERECO_ID_ENTREGA = NULL, ENTREGA_CEP = NULL, ENTREGA_LOGRADOURO = NULL, "
        "ENTREGA_LOGRADOURO_NUMERO = NULL, ENTREGA_LOGRADOURO_COMPLEMENTO = NULL, ENTREGA_BAIRRO = NULL, "
        "TBL_MUNICIPIO_ID = NULL, ENDERECO = NULL";
  sql += " WHERE NUMERO_CUPOM = :NUMERO_CUPOM";
  try {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(sql);
    // A client id of 0 or less and an empty document both store NULL.
    if (AClienteId > 0) q.SetInt("CLIENTE_COD", AClienteId);
    else q.SetNull("CLIENTE_COD");
    if (!ADocumento.empty()) q.SetText("CGC", ADocumento);
    else q.SetNull("CGC");
    q.SetInt("NUMERO_CUPOM", AAtendimentoId);
    q.Execute();
    const bool ok = q.RowsAffected() > 0;
    tx.Commit();
    return ok;
  } catch (const db::DbError& e) {
    ReportDatabaseError("TCabecalhoVendaDAO.TrocarClienteDoPedido", e);
    return false;
  }
}

json TCabecalhoVendaDAO::ToJsonDTO(int AAtendimentoId, bool AItens, db::Connection* ADatabase,
                                   const std::string& AMensagemErro) {
  (void)ADatabase;
  static const char* const kMembros[] = {"ID", "CLIENTE_CONTROLE", "CPF_CNPJ_VALUE", "QTDE_PESSOAS", "NOME",
                                         "PRE_FECHADO"};
  json doc = json::object();
  // Each member starts as an empty string, so a missing order still yields every key, with ""
  // values.
  for (const char* m : kMembros) doc[m] = "";
  {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "SELECT CV.NUMERO_CUPOM ID, CV.CLIENTE_COD CLIENTE_CONTROLE, CV.CGC CPF_CNPJ_VALUE,  CV.QTDE_PESSOAS, "
        "C.NOME_USUAL AS NOME, CV.PRE_FECHADO FROM CABECALHO_VENDA CV  LEFT JOIN CLIENTE C ON C.CODIGO = "
        "CV.CLIENTE_COD  WHERE CV.NUMERO_CUPOM = :AtendimentoId ");
    q.SetInt("AtendimentoId", AAtendimentoId);
    q.Open();
    if (q.Next())
      for (const char* m : kMembros) doc[m] = RemoverAspasEBarras(FieldText(q.Field(m)));
    q.Close();
    tx.Commit();
  }
  // MSG, ITENS and PAGAMENTOS are added only when items are asked for, and ordered_json keeps them
  // after the six header members.
  if (AItens) {
    doc["MSG"] = AMensagemErro;
    TVendaItemDAO itens(FADConnection, FReporter);
    doc["ITENS"] = itens.GetVendaItensJsonObject(AAtendimentoId);
    doc["PAGAMENTOS"] = itens.GetVendaPagamentosJsonObject(AAtendimentoId);
  }
  return doc;
}

}  // namespace ordalo
