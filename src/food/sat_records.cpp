/*
 * Database work for SAT closings on conn_: reading a receipt's session number, examining the
 * DETALHE_SAT log of exchanges, appending to that log, and filing an authorised CF-e with its
 * items and payments in TBL_DF tables. Each method opens conn_ when it is closed and runs in its
 * own transaction. SalvarDadosAdicionaisSAT and SalvarTributosSAT report failures to reporter_
 * instead of throwing; the query methods let exceptions reach the caller.
 */
#include "food/sat_records.hpp"

#include <optional>

#include "common/error_reporter.hpp"
#include "common/text.hpp"
#include "fiscal/cfe_exceptions.hpp"
#include "fiscal/sat.hpp"
#include "food/sat_text.hpp"

namespace ordalo {

namespace {

// Reads v as a count of ten-thousandths and writes it with four decimals and a point: 123450 gives
// "12.3450" and -5 gives "-0.0005".
std::string Moeda(Currency v) {
  const bool negativo = v < 0;
  // The magnitude is split, and the sign added back, so a negative value does not give a negative
  // remainder.
  const unsigned long long a = negativo ? static_cast<unsigned long long>(-v) : static_cast<unsigned long long>(v);
  std::string frac = std::to_string(a % 10000);
  frac.insert(0, 4 - frac.size(), '0');
  return (negativo ? "-" : "") + std::to_string(a / 10000) + "." + frac;
}

// Four decimals with the point mark, the form SetDecimal receives here.
std::string Numero(long double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4Lf", v);
  return buf;
}

// The enum's ordinal indexes the table; the first two entries both map to 0.
int CstICMS(TTributacaoICMS c) {
  static const int numeros[] = {0,   0,   10,  20,  30,  40,  41,  50,  51,  60,  70,
                                90,  101, 102, 103, 201, 202, 203, 300, 400, 500, 900};
  return numeros[Ordinal(c)];
}

// Ordinal 10 gives 49; 0 and every ordinal above 10 give 99.
int CstContribuicao(int ordinal) {
  // pis01..pis09 -> 1..9, pis49 -> 49, pis99 -> 99 (the COFINS codes alike).
  if (ordinal >= 1 && ordinal <= 9) return ordinal;
  return ordinal == 10 ? 49 : 99;
}

// Runs the named generator procedure and reads its ID column, which is 0 when empty or not a
// number.
int GerarId(db::Transaction& tx, const char* procedimento) {
  auto q = tx.Prepare(std::string("EXECUTE PROCEDURE ") + procedimento);
  q.Execute();
  return q.Field("ID").AsInt(0);
}

}  // namespace

int TDMSAT::ConsultarNumeroSessao(int ACupomId) {
  if (!conn_.Connected()) conn_.Open();
  db::Transaction tx(conn_);
  auto q = tx.Prepare("SELECT SAT_SESSAO FROM CABECALHO_DO_CUPOM WHERE CUPOM_CABECALHO_COD = :CUPOM_CABECALHO_COD");
  q.SetInt("CUPOM_CABECALHO_COD", ACupomId);
  q.Open();
  // A receipt with no header row gives session 0.
  const int sessao = q.Next() ? q.Field(0).AsInt(0) : 0;
  q.Close();
  tx.Commit();
  return sessao;
}

TDMSAT::EnvioDaSessao TDMSAT::ConsultarEnvioDaSessao(int ACupomId, int ASessao) {
  if (!conn_.Connected()) conn_.Open();
  db::Transaction tx(conn_);
  // The first row of the receipt's latest run of rows under the session: its
  // sending's (the consultations of later attempts come after it).
  auto q = tx.Prepare(
      "SELECT FIRST 1 DETALHE_SAT_COD, MENSAGEM_CODIGO FROM DETALHE_SAT WHERE CABECALHO_CUPOM_COD = :CUPOM AND "
      "NUMERO_SESSAO_SAT = :SESSAO AND DETALHE_SAT_COD > COALESCE((SELECT MAX(D.DETALHE_SAT_COD) FROM DETALHE_SAT D "
      "WHERE D.CABECALHO_CUPOM_COD = :CUPOM AND D.NUMERO_SESSAO_SAT <> :SESSAO), 0) ORDER BY DETALHE_SAT_COD");
  // Example: receipt rows 10 and 12 under session 5, row 20 under session 6, then rows 25 and 30
  // under session 5. The last row under another session is 20, so the sending's row is 25.
  q.SetInt("CUPOM", ACupomId).SetInt("SESSAO", ASessao);
  q.Open();
  EnvioDaSessao e;
  // Stays empty when the receipt has no row under the session; the follow-up queries and their
  // counts are then skipped.
  std::optional<long long> linha;
  if (q.Next()) {
    e.registrado = true;
    linha = q.Field(0).AsInt(0);
    const long long codigo = q.Field(1).AsInt(0);
    // Only a sale's refusal proves the sale was not issued: 06001 to 06098
    // (06099 is the device's unknown error; other codes are not a sending's).
    e.recusado = codigo >= 6001 && codigo <= 6098;
  }
  q.Close();
  if (linha) {
    // Another receipt's sending under the session after this one: the first
    // row of one of its runs under the session (a later row of a run is a
    // consultation, which leaves the device's record as it was).
    auto r = tx.Prepare(
        "SELECT COUNT(*) FROM DETALHE_SAT D WHERE D.NUMERO_SESSAO_SAT = :SESSAO AND D.CABECALHO_CUPOM_COD <> :CUPOM "
        "AND D.DETALHE_SAT_COD > :LINHA AND NOT EXISTS (SELECT 1 FROM DETALHE_SAT E WHERE E.CABECALHO_CUPOM_COD = "
        "D.CABECALHO_CUPOM_COD AND E.NUMERO_SESSAO_SAT = :SESSAO AND E.DETALHE_SAT_COD < D.DETALHE_SAT_COD AND "
        "E.DETALHE_SAT_COD > COALESCE((SELECT MAX(F.DETALHE_SAT_COD) FROM DETALHE_SAT F WHERE F.CABECALHO_CUPOM_COD = "
        "D.CABECALHO_CUPOM_COD AND F.NUMERO_SESSAO_SAT <> :SESSAO AND F.DETALHE_SAT_COD < D.DETALHE_SAT_COD), 0))");
    r.SetInt("SESSAO", ASessao).SetInt("CUPOM", ACupomId).SetInt("LINHA", *linha);
    r.Open();
    // reutilizada is true when at least one other receipt sent under this session after the found
    // row.
    e.reutilizada = r.Next() && r.Field(0).AsInt(0) > 0;
    r.Close();
    // Counts log rows of every receipt and session written after the found row.
    auto n = tx.Prepare("SELECT COUNT(*) FROM DETALHE_SAT WHERE DETALHE_SAT_COD > :LINHA");
    n.SetInt("LINHA", *linha);
    n.Open();
    e.linhas_depois = n.Next() ? n.Field(0).AsInt(0) : 0;
    n.Close();
  }
  // Only reads, but the transaction is still committed to end it.
  tx.Commit();
  return e;
}

// Appends one DETALHE_SAT row per exchange with the device. A failure is reported, not thrown, so
// a failed log write does not reach the caller.
void TDMSAT::SalvarDadosAdicionaisSAT(int ACupomId, int AAcao, int ASessao, const std::string& ACodigoMensagem,
                                      const std::string& AMensagem, const std::string& AXml) {
  try {
    if (!conn_.Connected()) conn_.Open();
    db::Transaction tx(conn_);
    const int id = GerarId(tx, "SP_GEN_DETALHE_SAT_ID");
    auto q = tx.Prepare(
        "INSERT INTO DETALHE_SAT (DETALHE_SAT_COD, CABECALHO_CUPOM_COD, DATA, ACAO, MENSAGEM_CODIGO, MENSAGEM_SAT, "
        "XML_RETORNO, NUMERO_SESSAO_SAT) VALUES (:DETALHE_SAT_COD, :CABECALHO_CUPOM_COD, :DATA, :ACAO, "
        ":MENSAGEM_CODIGO, :MENSAGEM_SAT, :XML_RETORNO, :NUMERO_SESSAO_SAT)");
    q.SetInt("DETALHE_SAT_COD", id)
        .SetInt("CABECALHO_CUPOM_COD", ACupomId)
        .SetTimestamp("DATA", db::Timestamp::Now())
        .SetInt("ACAO", AAcao)
        .SetInt("MENSAGEM_CODIGO", IntegerOrDefault(ACodigoMensagem, 0))
        .SetText("MENSAGEM_SAT", Utf8Prefix(AMensagem, 500))
        .SetText("XML_RETORNO", AXml)
        .SetInt("NUMERO_SESSAO_SAT", ASessao);
    q.Execute();
    tx.Commit();
  } catch (const std::exception& e) {
    ReportErrorTo(reporter_, "Erro: TDMSAT.SalvarDadosAdicionaisSAT: cupom " + std::to_string(ACupomId) + ": " +
                                 e.what());
  }
}

bool TDMSAT::DocumentoArquivado(int ANumeroAtendimentoId) {
  if (!conn_.Connected()) conn_.Open();
  db::Transaction tx(conn_);
  auto q = tx.Prepare("SELECT COUNT(*) FROM TBL_DF WHERE TBL_ATENDIMENTO_ID = :ID");
  q.SetInt("ID", ANumeroAtendimentoId);
  q.Open();
  const bool existe = q.Next() && q.Field(0).AsInt(0) > 0;
  q.Close();
  tx.Commit();
  return existe;
}

// True when the document was filed now or already; false after a reported failure.
bool TDMSAT::SalvarTributosSAT(int ANumeroAtendimentoId, const std::string& AXMLSAT) {
  // pdv and the environment come from the XML's ide section, and non-numbers read as 0.
  const std::string ide = ExtrairConteudoTag(AXMLSAT, "ide");
  const int pdv = IntegerOrDefault(Trim(ExtrairConteudoTag(ide, "numeroCaixa")), 0);
  const int amb = IntegerOrDefault(Trim(ExtrairConteudoTag(ide, "tpAmb")), 0);
  std::string chave;
  try {
    // Filed once: a recovery or a second pass finds the document there.
    if (DocumentoArquivado(ANumeroAtendimentoId)) return true;
    // A separate TSAT used only to read the XML, set to the document's cash register and
    // environment before loading it.
    TSAT leitor;
    leitor.Configuracoes().SetPDV(pdv);
    leitor.Configuracoes().SetAmbienteSAT(amb == 2 ? TAmbienteSAT::taHomologacao : TAmbienteSAT::taProducao);
    TCFe& cfe = leitor.CFe();
    cfe.SetXML(AXMLSAT);
    // Kept outside the inner block so the error report can name the key.
    chave = cfe.Chave();
    if (!conn_.Connected()) conn_.Open();
    db::Transaction tx(conn_);
    // The inner handler rolls back and rethrows, so the outer handler reports every failure the
    // same way.
    try {
      const int df = GerarId(tx, "STP_GEN_TBL_DF_ID");
      if (df == 0) throw std::runtime_error("STP_GEN_TBL_DF_ID não gerou código.");
      auto q = tx.Prepare(
          "INSERT INTO TBL_DF (TBL_DF_ID, TBL_ATENDIMENTO_ID, PDV, NUMERO, CHAVE_ACESSO, EMISSAO, AMBIENTE, "
          "PRODUTOS_VALOR, DESCONTO_VALOR, ACRESCIMO_VALOR, DOCUMENTO_VALOR) VALUES (:TBL_DF_ID, "
          ":TBL_ATENDIMENTO_ID, :PDV, :NUMERO, :CHAVE_ACESSO, :EMISSAO, :AMBIENTE, :PRODUTOS_VALOR, "
          ":DESCONTO_VALOR, :ACRESCIMO_VALOR, :DOCUMENTO_VALOR)");
      // AMBIENTE is stored as 1 when tpAmb is 2 and as 2 otherwise; amounts go through Moeda.
      q.SetInt("TBL_DF_ID", df)
          .SetInt("TBL_ATENDIMENTO_ID", ANumeroAtendimentoId)
          .SetInt("PDV", pdv)
          .SetInt("NUMERO", IntegerOrDefault(cfe.Identificacao().NumeroCFe(), 0))
          .SetText("CHAVE_ACESSO", cfe.Chave())
          .SetInt("AMBIENTE", amb == 2 ? 1 : 2)
          .SetDecimal("PRODUTOS_VALOR", Moeda(cfe.Totais().ValorTotalBruto()))
          .SetDecimal("DESCONTO_VALOR", Moeda(cfe.Totais().Desconto()))
          .SetDecimal("ACRESCIMO_VALOR", Moeda(cfe.Totais().Acrescimo()))
          .SetDecimal("DOCUMENTO_VALOR", Moeda(cfe.Totais().ValorTotalLiquido()));
      // An emission time of 0 or less is stored as null.
      if (cfe.Identificacao().Emissao() > 0)
        q.SetTimestamp("EMISSAO", TimestampDeDataHora(cfe.Identificacao().Emissao()));
      else
        q.SetNull("EMISSAO");
      q.Execute();

      for (int i = 0; i < cfe.Itens().Count(); ++i) {
        const TCFeItensItem& it = cfe.Itens().GetItem(i);
        const int id = GerarId(tx, "STP_GEN_TBL_DF_ITEM_ID");
        auto r = tx.Prepare(
            "INSERT INTO TBL_DF_ITEM (TBL_DF_ITEM_ID, TBL_DF_ID, CODIGO, NOME, QUANTIDADE, PRECO_UNITARIO, "
            "PRECO_TOTAL_BRUTO, DESCONTO_VALOR, ACRESCIMO_VALOR, PRECO_TOTAL_LIQUIDO, ICMS_ORIGEM, ICMS_CST, "
            "ICMS_ALIQUOTA_PERCENTUAL, ICMS_VALOR, PIS_CST, PIS_BC_VALOR, PIS_BC_QUANTIDADE, "
            "PIS_ALIQUOTA_PERCENTUAL, PIS_ALIQUOTA_VALOR, PIS_VALOR, COFINS_CST, COFINS_BC_VALOR, "
            "COFINS_BC_QUANTIDADE, COFINS_ALIQUOTA_PERCENTUAL, COFINS_ALIQUOTA_VALOR, COFINS_VALOR) VALUES "
            "(:TBL_DF_ITEM_ID, :TBL_DF_ID, :CODIGO, :NOME, :QUANTIDADE, :PRECO_UNITARIO, :PRECO_TOTAL_BRUTO, "
            ":DESCONTO_VALOR, :ACRESCIMO_VALOR, :PRECO_TOTAL_LIQUIDO, :ICMS_ORIGEM, :ICMS_CST, "
            ":ICMS_ALIQUOTA_PERCENTUAL, :ICMS_VALOR, :PIS_CST, :PIS_BC_VALOR, :PIS_BC_QUANTIDADE, "
            ":PIS_ALIQUOTA_PERCENTUAL, :PIS_ALIQUOTA_VALOR, :PIS_VALOR, :COFINS_CST, :COFINS_BC_VALOR, "
            ":COFINS_BC_QUANTIDADE, :COFINS_ALIQUOTA_PERCENTUAL, :COFINS_ALIQUOTA_VALOR, :COFINS_VALOR)");
        // Every parameter starts null, so tax groups not present in the item stay null.
        for (const std::string& n : r.ParamNames()) r.SetNull(n);
        // The net price is gross - discount + surcharge: 10.00 - 1.00 + 0.50 gives 9.50. The name
        // is cut to 120 characters.
        r.SetInt("TBL_DF_ITEM_ID", id)
            .SetInt("TBL_DF_ID", df)
            .SetText("CODIGO", it.Codigo())
            .SetText("NOME", Utf8Prefix(it.Nome(), 120))
            .SetDecimal("QUANTIDADE", Numero(it.Quantidade()))
            .SetDecimal("PRECO_UNITARIO", Moeda(it.Preco()))
            .SetDecimal("PRECO_TOTAL_BRUTO", Moeda(it.ValorTotal()))
            .SetDecimal("DESCONTO_VALOR", Moeda(it.Desconto()))
            .SetDecimal("ACRESCIMO_VALOR", Moeda(it.Acrescimo()))
            .SetDecimal("PRECO_TOTAL_LIQUIDO", Moeda(it.ValorTotal() - it.Desconto() + it.Acrescimo()));
        if (it.ICMS().OrigemMercadoria() != TOrigemMercadoria::omNaoInformado)
          r.SetInt("ICMS_ORIGEM", Ordinal(it.ICMS().OrigemMercadoria()) - 1);
        if (it.ICMS().CST() != TTributacaoICMS::trbNaoInformado) {
          r.SetInt("ICMS_CST", CstICMS(it.ICMS().CST()))
              .SetDecimal("ICMS_ALIQUOTA_PERCENTUAL", Numero(it.ICMS().Aliquota()))
              .SetDecimal("ICMS_VALOR", Moeda(it.ICMS().ValorICMS()));
        }
        if (it.PIS().CST() != TPISCST::pisNaoInformado) {
          r.SetInt("PIS_CST", CstContribuicao(Ordinal(it.PIS().CST()))).SetDecimal("PIS_VALOR", Moeda(it.PIS().ValorPIS()));
          // With a value base the rate is stored as a percentage, so 0.0165 gives 1.6500; with a
          // quantity base the rate goes to the per-unit column unchanged.
          if (it.PIS().TipoBaseCalculo() == TPISTipoBaseCalculo::pisBCValor)
            r.SetDecimal("PIS_BC_VALOR", Numero(it.PIS().BaseCalculo()))
                .SetDecimal("PIS_ALIQUOTA_PERCENTUAL", Numero(it.PIS().Aliquota() * 100));
          else
            r.SetDecimal("PIS_BC_QUANTIDADE", Numero(it.PIS().BaseCalculo()))
                .SetDecimal("PIS_ALIQUOTA_VALOR", Numero(it.PIS().Aliquota()));
        }
        if (it.COFINS().CST() != TCOFINSCST::cofNaoInformado) {
          r.SetInt("COFINS_CST", CstContribuicao(Ordinal(it.COFINS().CST())))
              .SetDecimal("COFINS_VALOR", Moeda(it.COFINS().ValorCOFINS()));
          // Same split as PIS: a percentage for a value base, a per-unit amount for a quantity
          // base.
          if (it.COFINS().TipoBaseCalculo() == TCOFINSTipoBaseCalculo::cofBCValor)
            r.SetDecimal("COFINS_BC_VALOR", Numero(it.COFINS().BaseCalculo()))
                .SetDecimal("COFINS_ALIQUOTA_PERCENTUAL", Numero(it.COFINS().Aliquota() * 100));
          else
            r.SetDecimal("COFINS_BC_QUANTIDADE", Numero(it.COFINS().BaseCalculo()))
                .SetDecimal("COFINS_ALIQUOTA_VALOR", Numero(it.COFINS().Aliquota()));
        }
        r.Execute();
      }

      for (int i = 0; i < cfe.Recebimentos().Count(); ++i) {
        const TCFeMPsMP& mp = cfe.Recebimentos().GetMP(i);
        const int id = GerarId(tx, "STP_GEN_TBL_DF_NUMERARIO_ID");
        // Payment codes outside 1 to 9 are stored as 0.
        const int codigo = Ordinal(mp.CodigoMeioPagamento());
        auto r = tx.Prepare(
            "INSERT INTO TBL_DF_NUMERARIO (TBL_DF_NUMERARIO_ID, TBL_DF_ID, CODIGO, VALOR) VALUES "
            "(:TBL_DF_NUMERARIO_ID, :TBL_DF_ID, :CODIGO, :VALOR)");
        r.SetInt("TBL_DF_NUMERARIO_ID", id)
            .SetInt("TBL_DF_ID", df)
            .SetInt("CODIGO", codigo >= 1 && codigo <= 9 ? codigo : 0)
            .SetDecimal("VALOR", Moeda(mp.Valor()));
        r.Execute();
      }
      // One commit for the document, its items and its payments, so either all of them are filed
      // or none.
      tx.Commit();
      return true;
    } catch (...) {
      // Rolls back only a transaction still active, then rethrows to the outer handler.
      if (tx.Active()) tx.Rollback();
      throw;
    }
  } catch (const std::exception& e) {
    // The order is already authorised: what is missing here is found again
    // by the pass at start (orders with SAT 1 and no TBL_DF row).
    ReportErrorTo(reporter_, "Erro: TDMSAT.SalvarTributosSAT: venda " + std::to_string(ANumeroAtendimentoId) +
                                 ", chave " + (chave.empty() ? std::string("(não lida)") : chave) + ": " + e.what());
    // The error is already reported; the caller only learns that filing failed.
    return false;
  }
}

}  // namespace ordalo
