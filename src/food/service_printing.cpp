// The kitchen send (operation 6): payments of the request, people count, the
// order recalculated, the flags the shop's printing station reads (kitchen
// tickets, pre-closing bill), and the release of the order. Also the printing
// setup (company data, the server's receipt printer), the receipt text for a
// handheld (operation 22), the printing of a sent text (operation 23) and the
// two small text sources of the receipts (table area, related tabs).

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "common/text.hpp"
#include "food/cabecalho_venda_dao.hpp"
#include "food/printer_factory.hpp"
#include "food/record_json.hpp"
#include "food/service_tavolix.hpp"

namespace ordalo {

namespace {

using json = nlohmann::ordered_json;

// Unlike the payments file, this version takes the details already serialized as text.
StatusPtr Answer404(const std::string& erro, const std::string& details) {
  auto s = std::make_unique<THttpStatus404>();
  s->SetMensagemErro(erro);
  s->SetJsonDetails(details);
  return s;
}

StatusPtr MsgAnswer(const std::string& erro) {
  // Quotes and slashes are removed only from the MSG copy in the details; the error message keeps
  // the original text.
  return Answer404(erro, json{{"MSG", RemoverAspasEBarras(erro)}}.dump(-1, ' ', false, json::error_handler_t::replace));
}


}  // namespace

// Handles operation 6. The steps run in this order: the payments, the people count, the
// recalculation, the printing flags, and then the release of the order. Any failure returns at
// once, so the later steps, including the release, do not run.
StatusPtr TServiceTavolix::Imprimir(const std::string& AJson) {
  json j = ReadPayloadJson(AJson);
  if (j.is_discarded()) return Answer404(InvalidJsonMessage(AJson), "[]");
  // Failure messages quote at most 2000 characters of the request.
  const std::string corpo = Utf8Prefix(AJson, 2000);
  if (!j.is_object())
    return Answer404("O número do cupom não é válido: json { " + corpo + " } Número do Cupom : 0.", "[]");
  // An absent or empty member takes the given default; other text goes through TextToInteger.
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
  // A preFechamento of 5, which is also the default when the key is missing, answers success at
  // once and changes nothing.
  if (preFechamento == 5) return Answer404("", R"({"MSG":""})");

  if (j.contains("pagamento") && j["pagamento"].is_array() && !j["pagamento"].empty()) {
    const json& pagamentos = j["pagamento"];
    // Payments are booked on an open order only, and all of them or none.
    TCabecalhoVendaDAO cabecalho(FADConnection, FReporter);
    if (!cabecalho.VendaAberta(order)) return MsgAnswer("A venda " + numero + " não está aberta.");
    // The whole list is checked before the first insert, so a bad type or a non-object entry
    // refuses the request with nothing booked.
    if (const std::string recusa = VerificarPagamentos(pagamentos); !recusa.empty()) return MsgAnswer(recusa);
    try {
      for (const json& p : pagamentos) InserirPagamento(order, p);
    } catch (const PaymentRefused& e) {
      return MsgAnswer(e.what());
    }
    // The totals are recalculated so the order reflects the new lines; SalvarNumerariosTotais then
    // recalculates again before writing them to the header.
    RecalcularTotaisNumerarios(order);
    SalvarNumerariosTotais(order);
  }

  TCabecalhoVendaDAO dao(FADConnection, FReporter);
  if (!dao.AtualizarQuantidadeDePessoas(order, pessoas)) return falha("Erro ao atualizar quantidade de pessoas");
  CalcularAtendimento(order);
  // 1 marks both the pre-closing bill and the kitchen tickets, 2 marks neither, and any other
  // value marks only the kitchen tickets.
  if (preFechamento == 1) {
    if (!MarcarPreFechamento(order)) return falha("Erro ao executar impressão do pre-fechamento");
    if (!MarcarImpressaoCozinha(order)) return falha("Erro ao executar impressão da cozinha");
  } else if (preFechamento != 2) {
    if (!MarcarImpressaoCozinha(order)) return falha("Erro ao executar impressão da cozinha");
  }
  if (!dao.DesbloquearVenda(order)) return falha("Erro ao desbloquear venda");
  return Answer404("", R"({"MSG":""})");
}

// Finds the print stations of type C or W that have active, unprocessed, non-complement items on
// the order. It then sets the flags the printing station reads. It returns false when the lookup
// fails, and otherwise returns whether every update succeeded.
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
    // The update runs before "&& ok" is tested, so every later update still runs after an earlier
    // one failed, and ok only collects the results.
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
  // Items with a NULL PROCESSADO become 'N', so the printing station treats them as pending.
  ok = ExecutarEmTransacaoPropria(
           "UPDATE VENDA SET PROCESSADO = :PROCESSADO WHERE NUMERO_CUPOM = :VENDA_CABECALHO_COD AND PROCESSADO IS "
           "NULL",
           [&](db::Statement& u) { u.SetText("PROCESSADO", "N").SetInt("VENDA_CABECALHO_COD", AAtendimentoId); }) &&
       ok;
  // The position is raised to 1 only from 1 or below, so an order already at a later position is
  // never moved back.
  ok = ExecutarEmTransacaoPropria(
           "UPDATE CABECALHO_VENDA SET POSICAO_VENDA = 1 WHERE NUMERO_CUPOM = :VENDA_CABECALHO_COD AND "
           "POSICAO_VENDA <= 1",
           [&](db::Statement& u) { u.SetInt("VENDA_CABECALHO_COD", AAtendimentoId); }) &&
       ok;
  return ok;
}

// Sets the order's print status to 2 and raises its position to 2. The printer from
// IMPRESSAO.PRE_FECHAMENTO_MESA is stored only when it is registered.
bool TServiceTavolix::MarcarPreFechamento(int AAtendimentoId) {
  const int impressora = ConfigLocais().ReadInteger("IMPRESSAO.PRE_FECHAMENTO_MESA", "IMPRESSORA_PRE_FECHAMENTO", 0);
  bool cadastrada = false;
  try {
    cadastrada = ImpressoraCadastrada(impressora);
  } catch (const db::DbError& e) {
    // If the printer check fails, the printer is treated as not registered, and the status update
    // still runs without it.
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

// True only when exactly one TBL_IMPRESSORA row has this code.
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

// Loads the first company row, by code, into the company fields used by the receipts. It then
// builds the receipt printer from SAT/TIPO_IMPRESSORA.
void TServiceTavolix::PrepararImpressao(bool Incrementar_Numero) {
  VerificarConexao();
  {
    // FIBDatabase is used when it is set, and FADConnection otherwise.
    db::Connection& conn = FIBDatabase ? *FIBDatabase : *FADConnection;
    db::Transaction tx(conn);
    auto q = tx.Prepare(
        "SELECT FIRST 1 EMPRESA_COD, NOME_FANTASIA, RAZAO_SOCIAL, CNPJ, IE, IM, LOGRADOURO, NUMERO, COMPLEMENTO, "
        "BAIRRO, MUNICIPIO, UF, CEP, TELEFONE, EMAIL, GEC_RAMO_ATIVIDADE_ID FROM EMPRESA ORDER BY EMPRESA_COD");
    q.Open();
    if (q.Next()) {
      auto texto = [&](const char* campo) { return q.Field(campo).AsString(); };
      FsCodEmp = texto("EMPRESA_COD");
      FsNomeFantasiaEmp = texto("NOME_FANTASIA");
      FsRazaoSocialEmp = texto("RAZAO_SOCIAL");
      FsCNPJEmp = SomenteNumeros(texto("CNPJ"));
      FsIEEmp = texto("IE");
      FsIMEmp = texto("IM");
      std::string endereco = texto("LOGRADOURO");
      // The number and the complement are added only when the street is non-empty and the field is
      // not null; for example "Rua A", "10" and "fundos" give "Rua A, 10 - fundos".
      if (!q.Field("NUMERO").IsNull() && !endereco.empty()) endereco += ", " + texto("NUMERO");
      if (!q.Field("COMPLEMENTO").IsNull() && !endereco.empty()) endereco += " - " + texto("COMPLEMENTO");
      FsEnderecoEmp = endereco;
      FsBairroEmp = texto("BAIRRO");
      FsCidadeEmp = texto("MUNICIPIO");
      FsEstadoEmp = texto("UF");
      const std::string cep = SomenteNumeros(texto("CEP"));
      // A postal code with exactly eight digits is shown as 5-3, so "12345678" becomes
      // "12345-678"; any other code keeps its stored text.
      FsCepEmp = cep.size() == 8 ? cep.substr(0, 5) + "-" + cep.substr(5) : texto("CEP");
      FsTelefone1Emp = texto("TELEFONE");
      FsEmailEmp = texto("EMAIL");
      FiGecRamoAtividadeId = q.Field("GEC_RAMO_ATIVIDADE_ID").AsInt(0);
    }
    q.Close();
    tx.Commit();
  }

  const IniFile& config = ConfigLocais();
  const int tipo = config.ReadInteger("SAT", "TIPO_IMPRESSORA", 0);
  if (tipo >= 0) {
    ConfigurarConversorImpressora();
    // A factory in FCriarImpressora, when set, takes the place of CriarImpressoraRecibo. The
    // result replaces FFImpressoraSAT even when it is null.
    std::shared_ptr<TCFeImpressora> impressora = FCriarImpressora ? FCriarImpressora(tipo) : CriarImpressoraRecibo(tipo, config);
    if (impressora) ConfigurarImpressoraRecibo(*impressora, config);
    FFImpressoraSAT = std::move(impressora);
  }

  // The SAT part of the setup (driver, records, session seeded from
  // "SESSAO_SAT") is PrepararSAT: the fiscal closing calls it itself while it
  // holds the device's turn, since the device is shared by every request.
  // Receipt texts and printed texts do not need it.
  (void)Incrementar_Numero;
}

void TServiceTavolix::ConfigurarConversorImpressora() {
  const IniFile& config = ConfigLocais();
  // The vendor converter of kind 3 reads its own settings file.
  if (config.ReadInteger("SAT", "TIPO_IMPRESSORA", 0) == 3)
    ConfigurarINIPadraoSweda(ProgramDir() / "CONVERSOR.ini", config.ReadString("SAT", "IP_IMPRESSORA", "NULL"));
}

// Returns the name of the area that holds the table code, or an empty string when no row matches.
std::string TServiceTavolix::Praca(int APracaMesaCod) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT P.DESCRICAO AS NOME FROM PRACA P LEFT JOIN PRACA_MESA M ON M.PRACA_COD = P.PRACA_COD WHERE "
      "M.PRACA_MESA_COD = :CODIGO");
  q.SetInt("CODIGO", APracaMesaCod);
  q.Open();
  std::string nome = q.Next() ? q.Field("NOME").AsString() : std::string();
  q.Close();
  tx.Commit();
  return nome;
}

std::string TServiceTavolix::RetornarMsgComandasRelacionadas(int AAtendimentoId) {
  // The message is built only when COMANDA/IMPRIMIR_COMANDAS_RELACIONADAS is nonzero.
  if (ConfigLocais().ReadInteger("COMANDA", "IMPRIMIR_COMANDAS_RELACIONADAS", 0) == 0) return "";
  std::vector<std::string> comandas;
  auto tx = ConfigurarTransaction();
  // The order's own tab is included, together with the tabs whose main order is this one.
  auto q = tx.Prepare(
      "SELECT DISTINCT(MESA_COD) AS NUMERO_COMANDA FROM CABECALHO_VENDA WHERE CABECALHO_VENDA_COD_PRINCIPAL = "
      ":ATENDIMENTO_ID OR NUMERO_CUPOM = :ATENDIMENTO_ID");
  q.SetInt("ATENDIMENTO_ID", AAtendimentoId);
  q.Open();
  while (q.Next()) comandas.push_back(q.Field("NUMERO_COMANDA").AsString());
  q.Close();
  tx.Commit();
  if (comandas.empty()) return "";
  std::string texto = "Comandas: ";
  // The tab numbers are joined in natural-language form: three tabs give "Comandas: 1, 2 e 3." and
  // a single tab gives "Comandas: 1.".
  for (std::size_t i = 0; i < comandas.size(); ++i) {
    texto += comandas[i];
    if (i + 1 == comandas.size()) texto += ".";
    else if (i + 2 == comandas.size()) texto += " e ";
    else texto += ", ";
  }
  return texto;
}

// Handles operation 22: returns the receipt text of an order for a handheld, together with the QR
// code and footer when a fiscal extract applies.
StatusPtr TServiceTavolix::BuscarImpressao(const std::string& AJson) {
  json j = ReadPayloadJson(AJson);
  if (j.is_discarded() || !j.is_object()) return Answer404(InvalidJsonMessage(AJson), "[]");
  auto inteiro = [&](const char* key, int padrao) {
    // Text that is not an integer, as well as an absent key, takes the default.
    const std::optional<int> v = ParseInteger(JsonMemberText(j, key));
    return v ? *v : padrao;
  };
  const int order = inteiro("numeroCupom", 0);
  int colunas = inteiro("colunas", 48);
  // A width no receipt printer has would only build a huge text.
  if (colunas < 1 || colunas > 500) colunas = 48;
  const int sat = inteiro("sat", 0);
  const int impressora = inteiro("impressora", 0);

  {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "SELECT CASE WHEN COALESCE(TRIM(CHAVE_CONSULTA), '') = '' THEN 0 ELSE 1 END AS EMITIDO FROM "
        "CABECALHO_VENDA WHERE NUMERO_CUPOM = :ID");
    q.SetInt("ID", order);
    q.Open();
    const bool existe = q.Next();
    const bool emitido = existe && q.Field("EMITIDO").AsInt(0) > 0;
    q.Close();
    tx.Commit();
    if (!existe) return MsgAnswer("O pedido " + std::to_string(order) + " não foi encontrado.");
    // A fiscal receipt (sat 1) is refused for an order that has not been issued.
    if (sat == 1 && !emitido)
      return MsgAnswer("O pedido " + std::to_string(order) + " não tem cupom fiscal emitido.");
  }

  std::string rodape, qrcode;
  const std::string texto = CapturarImpressaoTexto(order, colunas, sat, impressora, rodape, qrcode);
  // The QR code and footer are sent only for sat 1 with a printer other than 6; in every other
  // case they are empty strings.
  const bool extrato = sat == 1 && impressora != 6;
  json r = {{"texto", RemoverAspasEBarras(texto)},
            {"qrcode", extrato ? qrcode : std::string()},
            {"rodape", extrato ? rodape : std::string()}};
  return std::make_unique<THttpStatus200>(r.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Handles operation 23. Each "{<br>}" in the text becomes CRLF. Empty text, or no printer after
// setup, prints nothing but still answers with an empty MSG.
StatusPtr TServiceTavolix::ImprimirTexto(const std::string& AJson) {
  json j = ReadPayloadJson(AJson);
  if (j.is_discarded() || !j.is_object()) return Answer404(InvalidJsonMessage(AJson), "[]");
  const std::string texto = JsonMemberText(j, "texto");
  if (!texto.empty()) {
    // The setup runs on every call, so the company data and the printer are read again each time.
    PrepararImpressao(false);
    if (FFImpressoraSAT) ImprimirNaImpressora(*FFImpressoraSAT, ReplaceAll(texto, "{<br>}", "\r\n"), "", "");
  }
  return Answer404("", R"({"MSG":""})");
}

}  // namespace ordalo
