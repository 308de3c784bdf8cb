/*
 * Moves stock for an order when stock is computed locally. Each active item leaves stock through
 * SP_MOVIMENTA_ESTOQUE, then the materials of its recipe, walked down a few levels. An active
 * exchange tied to the order puts its items back and is then marked processed. Every list is read
 * in full before any movement, and each movement or update runs in a transaction of its own.
 */
#include "food/estoque_dao.hpp"

#include <vector>

#include "common/ini_file.hpp"
#include "common/rounding.hpp"

namespace ordalo {

namespace {
// This is the depth limit of the recipe walk. With ANivel 0, a product's materials move at level
// 0, theirs at level 1, and so on, and the call at level 5 returns, so at most five levels below
// the sold product move.
constexpr int kNivelMaximo = 5;
}

bool TEstoqueDAO::VerificarParametroBaixarEstoqueLocal() {
  // baixar_ below 0 means the setting has not been read yet; it is read once per object. A
  // non-empty database parameter ESTOQUE_CALCULO_LOCAL decides alone, and only an empty one falls
  // back to Config.ini "ESTOQUE" CALCULO_ONLINE. For example, parameter "N" with CALCULO_ONLINE
  // "S" gives false.
  if (baixar_ < 0) {
    const std::string p = CapturaParametroDoBancoDeDados("ESTOQUE_CALCULO_LOCAL", "VALOR_STRING");
    baixar_ = !p.empty() ? p == "S" : ConfigLocais().ReadString("ESTOQUE", "CALCULO_ONLINE", "") == "S";
  }
  return baixar_ == 1;
}

bool TEstoqueDAO::Movimentar(const char* operacao, const std::string& codigo, long double quantidade,
                             long double unitario, int detalhe, int troca) {
  // The stock location is read from Config.ini on each movement; the other document codes go as 0,
  // so the procedure gets only the sale detail or the exchange id.
  const int local = ConfigLocais().ReadInteger("VENDAS", "LOCAL_ESTOQUE_PADRAO", 0);
  return ExecutarEmTransacaoPropria(
      "EXECUTE PROCEDURE SP_MOVIMENTA_ESTOQUE(:OPERACAO, :CODIGO, :DATA, :QUANTIDADE, :UNITARIO, "
      ":CUPOM_DETALHE_COD, :TROCA_ITEM_ID, :LOCAL_ESTOQUE, :NF_ENTRADA_DETALHE_COD, :INVENTARIO_DETALHE_COD, "
      ":MOVIMENTO_DETALHE_COD, :NF_SAIDA_DETALHE_COD, :CLIENTE_COD_ESTOQUE)",
      [&](db::Statement& q) {
        q.SetText("OPERACAO", operacao)
            .SetText("CODIGO", codigo)
            .SetTimestamp("DATA", db::Timestamp::Now())
            .SetDecimal("QUANTIDADE", FormatFixed15(quantidade, 3))
            .SetDecimal("UNITARIO", FormatFixed15(unitario, 4))
            .SetInt("CUPOM_DETALHE_COD", detalhe)
            .SetInt("TROCA_ITEM_ID", troca)
            .SetInt("LOCAL_ESTOQUE", local)
            .SetInt("NF_ENTRADA_DETALHE_COD", 0)
            .SetInt("INVENTARIO_DETALHE_COD", 0)
            .SetInt("MOVIMENTO_DETALHE_COD", 0)
            .SetInt("NF_SAIDA_DETALHE_COD", 0)
            .SetInt("CLIENTE_COD_ESTOQUE", 0);
      });
}

bool TEstoqueDAO::ProcessarEstoqueCupomItem(const std::string& ACodigoBarras, long double AQuantidade,
                                            long double AValorUnitario, int ATerminalCod, int AId) {
  (void)ATerminalCod;
  // Returns false both when local stock is off and when the movement fails. ProcessarEstoqueCupom
  // calls it only after the setting said yes, so there false means a failed movement.
  if (!VerificarParametroBaixarEstoqueLocal()) return false;
  return Movimentar("SV", ACodigoBarras, AQuantidade, AValorUnitario, AId, 0);
}

// Does not check the stock setting itself; in ProcessarEstoqueCupom it runs only inside that
// check.
void TEstoqueDAO::MovimentarComposicao(const std::string& produto, long double quantidade, int detalhe, int nivel) {
  if (nivel >= kNivelMaximo) return;
  struct Materia {
    std::string codigo;
    long double quantidade, custo;
  };
  std::vector<Materia> materias;
  {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "SELECT PD.CODIGO_BARRA_MATERIA AS CODIGO_BARRAS, PD.QUANTIDADE, PD.PRECO_CUSTO FROM DETALHE_PRODUTO PD "
        "WHERE PD.CODIGO_BARRA_PRODUTO = :CODIGO_BARRAS AND PD.QUANTIDADE IS NOT NULL AND PD.QUANTIDADE > 0 AND "
        "PD.STATUS = 1");
    q.SetText("CODIGO_BARRAS", produto);
    q.Open();
    while (q.Next())
      materias.push_back({q.Field("CODIGO_BARRAS").AsString(), q.Field("QUANTIDADE").AsLongDouble(0),
                          q.Field("PRECO_CUSTO").AsLongDouble(0)});
    q.Close();
    tx.Commit();
  }
  for (const Materia& m : materias) {
    if (m.codigo.empty()) continue;
    // Quantities multiply down the recipe: 2 units of a product using 0,3 of a dough move 0,6 of
    // dough, and a dough using 0,5 of flour per unit then moves 0,3 of flour. Each material goes
    // out at its recipe cost, under the sale line's detail id.
    const long double q = quantidade * m.quantidade;
    Movimentar("SV", m.codigo, q, m.custo, detalhe, 0);
    // A material made of others (a base sauce, say) moves those too.
    MovimentarComposicao(m.codigo, q, detalhe, nivel + 1);
  }
}

void TEstoqueDAO::ProcessarEstoqueCupom(int AAtendimentoId, int ANivel) {
  if (VerificarParametroBaixarEstoqueLocal()) {
    struct Linha {
      int codigo, caixa;
      std::string barras;
      long double quantidade, unitario;
    };
    std::vector<Linha> linhas;
    {
      auto tx = ConfigurarTransaction();
      auto q = tx.Prepare(
          "SELECT V.CODIGO, V.CODIGO_BARRA, V.DATA, V.QUANTIDADE, V.VALOR_UNITARIO, V.VALOR_TOTAL, CV.CAIXA_COD, "
          "P.BAIXA_ESTOQUE FROM VENDA V LEFT JOIN CABECALHO_VENDA CV ON CV.NUMERO_CUPOM = V.NUMERO_CUPOM LEFT JOIN "
          "PRODUTO P ON P.CODIGO_INTERNO = V.TBL_PRODUTO_ID WHERE V.NUMERO_CUPOM = :ATENDIMENTO_ID AND V.STATUS = "
          ":STATUS ORDER BY V.CODIGO");
      q.SetInt("ATENDIMENTO_ID", AAtendimentoId).SetText("STATUS", "A");
      q.Open();
      while (q.Next())
        linhas.push_back({q.Field("CODIGO").AsInt(0), q.Field("CAIXA_COD").AsInt(0), q.Field("CODIGO_BARRA").AsString(),
                          q.Field("QUANTIDADE").AsLongDouble(0), q.Field("VALOR_UNITARIO").AsLongDouble(0)});
      q.Close();
      tx.Commit();
    }
    // Lines are moved in CODIGO order, and the recipe is moved even when the item's own movement
    // failed.
    for (const Linha& l : linhas) {
      if (!ProcessarEstoqueCupomItem(l.barras, l.quantidade, l.unitario, l.caixa, l.codigo))
        ReportDatabaseError("TEstoqueDAO.ProcessarEstoqueCupom",
                            std::runtime_error("estoque não movimentado: venda " + std::to_string(AAtendimentoId) +
                                               ", item " + std::to_string(l.codigo)));
      MovimentarComposicao(l.barras, l.quantidade, l.codigo, ANivel);
    }
  }

  // The exchange lookup runs whether or not stock is local; only the first active exchange the
  // query returns is handled.
  int troca = 0;
  {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "SELECT T.TBL_TROCA_ID FROM TBL_TROCA T WHERE T.CABECALHO_CUPOM_COD = :ATENDIMENTO_ID AND T.STATUS = :STATUS");
    q.SetInt("ATENDIMENTO_ID", AAtendimentoId).SetInt("STATUS", 1);
    q.Open();
    if (q.Next()) troca = q.Field("TBL_TROCA_ID").AsInt(0);
    q.Close();
    tx.Commit();
  }
  // ProcessarEstoqueTroca checks the setting itself, so with local stock off the exchange is
  // neither moved nor marked processed.
  if (troca > 0) ProcessarEstoqueTroca(troca);
}

void TEstoqueDAO::ProcessarEstoqueTroca(int ATrocaId) {
  if (!VerificarParametroBaixarEstoqueLocal()) return;
  struct Item {
    int id;
    std::string barras;
    long double quantidade, unitario;
  };
  std::vector<Item> itens;
  {
    auto tx = ConfigurarTransaction();
    // An item whose product is not found has an empty bar code, which goes to the procedure as it
    // is.
    auto q = tx.Prepare(
        "SELECT I.TBL_TROCA_ITEM_ID, I.QUANTIDADE, I.VALOR_UNITARIO, I.VALOR_TOTAL, P.CODIGO_DE_BARRA, P.TIPO AS "
        "TIPO_PRODUTO FROM TBL_TROCA_ITEM I LEFT JOIN PRODUTO P ON P.CODIGO_INTERNO = I.PRODUTO_ID WHERE "
        "I.TBL_TROCA_ID = :TROCA_ID AND I.STATUS = :STATUS ORDER BY I.TBL_TROCA_ITEM_ID");
    q.SetInt("TROCA_ID", ATrocaId).SetInt("STATUS", 1);
    q.Open();
    while (q.Next())
      itens.push_back({q.Field("TBL_TROCA_ITEM_ID").AsInt(0), q.Field("CODIGO_DE_BARRA").AsString(),
                       q.Field("QUANTIDADE").AsLongDouble(0), q.Field("VALOR_UNITARIO").AsLongDouble(0)});
    q.Close();
    tx.Commit();
  }
  // Items come back as "ED" with the exchange id and no sale detail.
  for (const Item& i : itens) {
    // The exchange is still marked processed below: the log names what did
    // not go back into stock, so someone can move it by hand.
    if (!Movimentar("ED", i.barras, i.quantidade, i.unitario, 0, ATrocaId))
      ReportDatabaseError("TEstoqueDAO.ProcessarEstoqueTroca",
                          std::runtime_error("item da troca não voltou ao estoque: troca " + std::to_string(ATrocaId) +
                                             ", item " + std::to_string(i.id)));
  }
  // This marks every item of the exchange, whatever its STATUS, in a transaction separate from the
  // header update that follows.
  ExecutarEmTransacaoPropria(
      "UPDATE TBL_TROCA_ITEM SET PROCESSADO = :PROCESSADO, STATUS_TRANSFER = 1, DATAHORA_MODIFICACAO = "
      "CURRENT_TIMESTAMP WHERE TBL_TROCA_ID = :TROCA_ID",
      [&](db::Statement& u) { u.SetInt("PROCESSADO", 1).SetInt("TROCA_ID", ATrocaId); });
  ExecutarEmTransacaoPropria(
      "UPDATE TBL_TROCA SET PROCESSADO = :PROCESSADO, STATUS_TRANSFER = 1, DATAHORA_MODIFICACAO = CURRENT_TIMESTAMP "
      "WHERE TBL_TROCA_ID = :TROCA_ID",
      [&](db::Statement& u) { u.SetInt("PROCESSADO", 1).SetInt("TROCA_ID", ATrocaId); });
}

}  // namespace ordalo
