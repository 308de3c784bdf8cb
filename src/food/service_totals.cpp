// The money of an order before it is paid, closed or printed: the settlement
// snapshot, the receipt totals stored on the header, the apportionment of the
// order-level values over the receipt lines and the service of the lines.

#include <vector>

#include "common/ini_file.hpp"
#include "common/rounding.hpp"
#include "common/text.hpp"
#include "food/service_tavolix.hpp"

namespace ordalo {

namespace {

// Money goes to decimal parameters as fixed text with four decimals, through FormatFixed15.
std::string Dec(long double v) { return FormatFixed15(v, 4); }

}  // namespace

void TServiceTavolix::CarregarDadosAtendimento(int AAtendimentoId) {
  // A stored "C" (in any case) sets the flag; any other text, or an empty one, clears it.
  FbDescontoItensNoTotal = EqualsIgnoreCase(CapturaParametroDoBancoDeDados("TIPO_DESCONTO_ITENS", "VALOR_STRING"), "C");
  FsNumerarioIdTroca = CapturarNumerarioTroca();
  FbMostrarSpread = ConfigLocais().ReadInteger("FECHAMENTO", "Mostrar Spread", 0) != 0;
  FbConsultarCashback = ConfigLocais().ReadInteger("FECHAMENTO", "Consultar cashback", 0) != 0;
  FbConsultarSaldoTroca = ConfigLocais().ReadInteger("FECHAMENTO", "Consultar saldo troca", 0) != 0;
  FiOrdenacaoNumerarios =
      IntegerOrDefault(CapturaParametroDoBancoDeDados("ORDENACAO_NUMERARIOS_RECEBIMENTO", "VALOR_INTEIRO"), 0);

  // Everything is reset before the read so that a missing order leaves zeros instead of the
  // previous order's values; FfTotalCompra then also comes out 0.
  FTTipo_Atendimento = TTipoAtendimento::taDesconhecido;
  FiClienteId = FiCupomId = 0;
  FfValorItens = FfValorDescontoItens = FfValorServico = FfServico = FfValorEntrega = FfEntrega = FfDesconto =
      FfAcrescimo = FfFiado = FfRecebido = FfValorEntradaConsumivel = FfPrecoCusto = 0;
  FbCreditoDeConsumo = false;
  FfNumerariosEntrada = 0;

  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "select    a.numero_cupom,    a.tipo_atendimento,    a.cliente_cod,    a.cupom_cabecalho_cod,    "
      "a.valor_itens,    a.valor_desconto_itens,    a.valor_servico,    a.valor_servico_cobrado,    "
      "a.valor_entrega,    a.valor_entrega_cobrado,    a.valor_desconto,    a.valor_acrescimo,    a.fiado_valor,    "
      "a.recebido_valor,    a.preco_custo_total,    a.valor_desconto_entrada,    a.CARTAO_CONSUMO_COD  from "
      "cabecalho_venda a  where    a.numero_cupom = :AtendimentoId");
  q.SetInt("AtendimentoId", AAtendimentoId);
  q.Open();
  if (q.Next()) {
    // The stored names are matched ignoring case.
    std::string nome = q.Field("TIPO_ATENDIMENTO").AsString();
    // Each stored name is tried against the kinds numbered 1 to 6. A name that matches none leaves
    // taDesconhecido, and if several matched, the highest number would win.
    for (int k = 1; k <= 6; ++k) {
      const auto tipo = static_cast<TTipoAtendimento>(k);
      if (EqualsIgnoreCase(TipoAtendimentoName(tipo), nome)) FTTipo_Atendimento = tipo;
    }
    FiClienteId = q.Field("CLIENTE_COD").AsInt(0);
    FiCupomId = q.Field("CUPOM_CABECALHO_COD").AsInt(0);
    FfValorItens = q.Field("VALOR_ITENS").AsLongDouble(0);
    FfValorDescontoItens = q.Field("VALOR_DESCONTO_ITENS").AsLongDouble(0);
    // The computed service, and the delivery below, go into both of their paired fields with the
    // same stored value.
    FfValorServico = FfServico = q.Field("VALOR_SERVICO").AsLongDouble(0);
    FfValorEntrega = FfEntrega = q.Field("VALOR_ENTREGA").AsLongDouble(0);
    FfDesconto = q.Field("VALOR_DESCONTO").AsLongDouble(0);
    FfAcrescimo = q.Field("VALOR_ACRESCIMO").AsLongDouble(0);
    FfFiado = q.Field("FIADO_VALOR").AsLongDouble(0);
    FfRecebido = q.Field("RECEBIDO_VALOR").AsLongDouble(0);
    FfPrecoCusto = q.Field("PRECO_CUSTO_TOTAL").AsLongDouble(0);
    FfValorEntradaConsumivel = q.Field("VALOR_DESCONTO_ENTRADA").AsLongDouble(0);
    // The order counts as consumption credit only when a consumption card code above 0 is stored;
    // 0 is the read default.
    FbCreditoDeConsumo = q.Field("CARTAO_CONSUMO_COD").AsInt(0) > 0;
  }
  q.Close();
  // The read is committed before the purchase total is derived. Example: items 100, item discount
  // 10, addition 5, discount 2, service 9.30 and delivery 0 give 102.30.
  tx.Commit();
  // The computed service and delivery, not the charged ones.
  FfTotalCompra = ArredondarMeioAcima(
      2, FfValorItens - FfValorDescontoItens + FfAcrescimo - FfDesconto + FfValorServico + FfValorEntrega);
}

// Reads back the receipt subtotal, discount and total that CalcularTotaisImpAtendimento stores on
// the header.
void TServiceTavolix::CarregarTotaisAtendimento(int AAtendimentoId) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT       CUPOM_SUBTOTAL_VALOR,       CUPOM_DESCONTO_VALOR,       CUPOM_TOTAL_VALOR    FROM "
      "CABECALHO_VENDA    WHERE NUMERO_CUPOM = :ATENDIMENTO_ID");
  q.SetInt("ATENDIMENTO_ID", AAtendimentoId);
  q.Open();
  // Zeroed after Open but before Next, so an order without a header row reads as three zeros.
  FfValorSubTotalCupom = FfValorDescontoCupom = FfValorTotalCupom = 0;
  if (q.Next()) {
    FfValorSubTotalCupom = q.Field("CUPOM_SUBTOTAL_VALOR").AsLongDouble(0);
    FfValorDescontoCupom = q.Field("CUPOM_DESCONTO_VALOR").AsLongDouble(0);
    FfValorTotalCupom = q.Field("CUPOM_TOTAL_VALOR").AsLongDouble(0);
  }
  q.Close();
  tx.Commit();
}

// The receipt totals count only lines marked for the receipt (CUPOM_IMPRIMIR 1) that are not
// cancelled ("C"). Service and delivery use the charged value when one is stored, else the
// computed one. With no such lines the query returns no row and zeros are stored.
void TServiceTavolix::CalcularTotaisImpAtendimento(int AAtendimentoId) {
  long double L = 0, DI = 0, D = 0, A = 0, S = 0, E = 0;
  {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "SELECT SUM(COALESCE(I.CUPOM_VALOR_TOTAL, 0)) AS CUPOM_VALOR_TOTAL, V.VALOR_DESCONTO_ITENS, "
        "V.VALOR_DESCONTO, V.VALOR_ACRESCIMO, COALESCE(V.VALOR_SERVICO_COBRADO, V.VALOR_SERVICO) AS "
        "CUPOM_VALOR_SERVICO, COALESCE(V.VALOR_ENTREGA_COBRADO, V.VALOR_ENTREGA) AS CUPOM_VALOR_ENTREGA FROM VENDA "
        "I LEFT JOIN CABECALHO_VENDA V ON V.NUMERO_CUPOM = I.NUMERO_CUPOM WHERE I.NUMERO_CUPOM = :ATENDIMENTO_ID AND "
        "I.CUPOM_IMPRIMIR = :CUPOM_IMPRIMIR AND I.STATUS <> :STATUS GROUP BY V.VALOR_DESCONTO_ITENS, "
        "V.VALOR_DESCONTO, V.VALOR_ACRESCIMO, CUPOM_VALOR_SERVICO, CUPOM_VALOR_ENTREGA");
    q.SetInt("ATENDIMENTO_ID", AAtendimentoId).SetInt("CUPOM_IMPRIMIR", 1).SetText("STATUS", "C");
    q.Open();
    if (q.Next()) {
      L = q.Field("CUPOM_VALOR_TOTAL").AsLongDouble(0);
      DI = q.Field("VALOR_DESCONTO_ITENS").AsLongDouble(0);
      D = q.Field("VALOR_DESCONTO").AsLongDouble(0);
      A = q.Field("VALOR_ACRESCIMO").AsLongDouble(0);
      S = q.Field("CUPOM_VALOR_SERVICO").AsLongDouble(0);
      E = q.Field("CUPOM_VALOR_ENTREGA").AsLongDouble(0);
    }
    q.Close();
    tx.Commit();
  }
  const std::string tipo = AsciiUpper(CapturaParametroDoBancoDeDados("TIPO_DESCONTO_ITENS", "VALOR_STRING"));
  long double X = 0, Y = D;
  // The stored type code is 1 for "B", 2 for "C" and 0 for any other value.
  int armazenado = 0;
  if (tipo == "B") {
    X = DI;
    armazenado = 1;
  } else if (tipo == "C") {
    Y = DI + D;
    armazenado = 2;
  }
  const long double subtotal = Arredondar(2, L - X);
  const long double desconto = Arredondar(2, Y);
  // The total is rounded from the unrounded parts, not from the rounded subtotal and discount.
  const long double total = Arredondar(2, L - X - Y + A + S + E);
  ExecutarEmTransacaoPropria(
      "UPDATE CABECALHO_VENDA SET CUPOM_SUBTOTAL_VALOR = :CUPOM_SUBTOTAL_VALOR, CUPOM_DESCONTO_VALOR = "
      ":CUPOM_DESCONTO_VALOR, CUPOM_TOTAL_VALOR = :CUPOM_TOTAL_VALOR, TIPO_DESCONTO_ITENS = :TIPO_DESCONTO_ITENS "
      "WHERE NUMERO_CUPOM = :ATENDIMENTO_ID",
      [&](db::Statement& u) {
        u.SetDecimal("CUPOM_SUBTOTAL_VALOR", Dec(subtotal))
            .SetDecimal("CUPOM_DESCONTO_VALOR", Dec(desconto))
            .SetDecimal("CUPOM_TOTAL_VALOR", Dec(total))
            .SetInt("TIPO_DESCONTO_ITENS", armazenado)
            .SetInt("ATENDIMENTO_ID", AAtendimentoId);
      });
}

// The discount spread is the receipt discount stored by CalcularTotaisImpAtendimento, so that must
// run first for it to be current. Service and delivery are the charged values, read as 0 by
// default.
void TServiceTavolix::RatearValoresItens(int AAtendimentoId) {
  long double I = 0, D = 0, S = 0, A = 0, E = 0;
  {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "select valor_itens, valor_desconto, cupom_desconto_valor, valor_servico_cobrado, valor_acrescimo, "
        "valor_entrega_cobrado from cabecalho_venda where numero_cupom = :numero_cupom");
    q.SetInt("numero_cupom", AAtendimentoId);
    q.Open();
    if (q.Next()) {
      I = q.Field("VALOR_ITENS").AsLongDouble(0);
      D = q.Field("CUPOM_DESCONTO_VALOR").AsLongDouble(0);
      S = q.Field("VALOR_SERVICO_COBRADO").AsLongDouble(0);
      A = q.Field("VALOR_ACRESCIMO").AsLongDouble(0);
      E = q.Field("VALOR_ENTREGA_COBRADO").AsLongDouble(0);
    }
    q.Close();
    tx.Commit();
  }
  // Each value becomes a rate over the header's item value. With no item value every rate is 0, so
  // each line gets 0 and the whole value then falls to the first line as remainder.
  const long double rD = I == 0 ? 0 : D / I, rS = I == 0 ? 0 : S / I, rA = I == 0 ? 0 : A / I,
                    rE = I == 0 ? 0 : E / I;

  struct Linha {
    int codigo;
    long double valor, cupom;
  };
  std::vector<Linha> linhas;
  {
    auto tx = ConfigurarTransaction();
    // Only active ("A") receipt lines get a share, ordered by code, so the first line in the loop
    // is the lowest code.
    auto q = tx.Prepare(
        "select codigo, valor_total, CUPOM_VALOR_TOTAL from venda where numero_cupom = :atendimento_id and status "
        "= :status and CUPOM_IMPRIMIR = :CUPOM_IMPRIMIR order by codigo");
    q.SetInt("atendimento_id", AAtendimentoId).SetText("status", "A").SetInt("CUPOM_IMPRIMIR", 1);
    q.Open();
    while (q.Next())
      linhas.push_back({q.Field("CODIGO").AsInt(0), q.Field("VALOR_TOTAL").AsLongDouble(0),
                        q.Field("CUPOM_VALOR_TOTAL").AsLongDouble(0)});
    q.Close();
    tx.Commit();
  }

  // Each line write goes through its own ExecutarEmTransacaoPropria call. A line can be written
  // twice when it later receives the remainder.
  auto gravar = [&](int codigo, long double dD, long double dS, long double dA, long double dE) {
    ExecutarEmTransacaoPropria(
        "update venda set desconto_valor_rateado = :desconto_valor_rateado, servico_recebido_valor = "
        ":servico_recebido_valor, acrescimo_valor_rateado = :acrescimo_valor_rateado, entrega_valor_rateado = "
        ":entrega_valor_rateado where codigo = :codigo",
        [&](db::Statement& u) {
          u.SetDecimal("desconto_valor_rateado", Dec(dD))
              .SetDecimal("servico_recebido_valor", Dec(dS))
              .SetDecimal("acrescimo_valor_rateado", Dec(dA))
              .SetDecimal("entrega_valor_rateado", Dec(dE))
              .SetInt("codigo", codigo);
        });
  };

  long double sD = 0, sS = 0, sA = 0, sE = 0;
  int primeira = 0;
  long double pD = 0, pS = 0, pA = 0, pE = 0;
  // Each share is the rate times the line's receipt value, rounded to cents. Example: discount 10
  // over items 30 with three lines of 10 gives 3.33 each, which sums to 9.99.
  for (const Linha& l : linhas) {
    const long double dD = Arredondar(2, rD * l.cupom), dS = Arredondar(2, rS * l.cupom),
                      dA = Arredondar(2, rA * l.cupom), dE = Arredondar(2, rE * l.cupom);
    gravar(l.codigo, dD, dS, dA, dE);
    sD += dD;
    sS += dS;
    sA += dA;
    sE += dE;
    // The line that absorbs the remainder is the first one whose value_total is above 0. Code 0
    // means none was found yet.
    if (primeira == 0 && l.valor > 0) {
      primeira = l.codigo;
      pD = dD;
      pS = dS;
      pA = dA;
      pE = dE;
    }
  }
  // Compared at cent precision: sums of rounded shares carry binary noise.
  const bool resto = FormatFixed15(sD, 2) != FormatFixed15(D, 2) || FormatFixed15(sS, 2) != FormatFixed15(S, 2) ||
                     FormatFixed15(sA, 2) != FormatFixed15(A, 2) || FormatFixed15(sE, 2) != FormatFixed15(E, 2);
  // All four values are rewritten together even when only one is off; for a value that already
  // matched, the correction adds about 0. In the example, the first line becomes 3.33 + 10 − 9.99
  // = 3.34. Without a positive line no remainder is written.
  if (resto && primeira > 0)
    gravar(primeira, Arredondar(2, pD + D - sD), Arredondar(2, pS + S - sS), Arredondar(2, pA + A - sA),
           Arredondar(2, pE + E - sE));
}

// Every active line is counted here, whether or not it is marked for the receipt, after
// CalcularAtendimento has refreshed them.
long double TServiceTavolix::ValorServicoItens(int AAtendimentoId) {
  CalcularAtendimento(AAtendimentoId);
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT       SUM(VALOR_SERVICO) AS VALOR    FROM VENDA    WHERE NUMERO_CUPOM = :ATENDIMENTO_ID     AND STATUS "
      "= 'A' ");
  q.SetInt("ATENDIMENTO_ID", AAtendimentoId);
  q.Open();
  // A sum over no active lines reads as the default 0.
  long double v = q.Next() ? q.Field("VALOR").AsLongDouble(0) : 0;
  q.Close();
  tx.Commit();
  return v;
}

}  // namespace ordalo
