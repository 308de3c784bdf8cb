/*
 * Builds and runs the receipt-line query of an order. LinhasCupomSql joins each active item row to
 * its product, nature and NCM rows, and unions a grouped half with a row-by-row half. Sql fills
 * that frame with the fiscal receipt's columns. LerLinhasCupomFiscal runs the query in one
 * transaction on the caller's DAO and copies each row into a TLinhaCupomFiscal, keeping nulls
 * apart where the struct allows.
 */
#include "food/cupom_fiscal_query.hpp"

#include "data/addao.hpp"

namespace ordalo {

namespace {

// Columns of the product and tax tables read by both halves (grouped on the first).
constexpr const char* kProduto =
    "P.CODIGO_INTERNO, P.NOME, P.EMBALAGEM, P.ANPCODIGO, P.GERAR_TAG_GTIN, P.GTIN_TRIBUTACAO, "
    "P.CLASSIFICACAO_FISCAL, P.CEST, NCM.CEST, N.CFOP, P.SITUACAO_TRIBUTARIA, P.ICMS_SAIDA, P.PIS_CST, P.PIS, "
    "P.COFINS_CST, P.COFINS";
// The select form aliases the two CEST columns apart: CEST_PROD comes from the product and CEST
// from the NCM row. kProduto lists the same columns without aliases for the GROUP BY.
constexpr const char* kProdutoSelect =
    "P.CODIGO_INTERNO, P.NOME, P.EMBALAGEM, P.ANPCODIGO, P.GERAR_TAG_GTIN, P.GTIN_TRIBUTACAO, "
    "P.CLASSIFICACAO_FISCAL, P.CEST AS CEST_PROD, NCM.CEST AS CEST, N.CFOP, P.SITUACAO_TRIBUTARIA, P.ICMS_SAIDA, "
    "P.PIS_CST, P.PIS, P.COFINS_CST, P.COFINS";

// Merged rows must agree on every grouped column, including unit price, discount, type, cost, kit
// and complement. For example, two rows of one product at the same unit price and discount become
// one line with summed quantity and totals, while a third row at another price stays a line of its
// own. The row-by-row half lists the same columns in the same order so the UNION ALL lines up.
std::string Sql() {
  return LinhasCupomSql(
      std::string("COALESCE(V.CODIGO_BARRAS_DIGITADO, V.CODIGO_BARRA) AS CODIGO_BARRA, "
                  "COALESCE(V.DESCRICAO, V.COMPLEMENTO_DESCRICAO) AS DESCRICAO, SUM(V.QUANTIDADE) AS QUANTIDADE, "
                  "SUM(V.QTDE_ITEM_PRINCIPAL) AS QTDE_ITEM_PRINCIPAL, V.TIPO_ITEM, SUM(V.VALOR_TOTAL) AS VALOR_TOTAL, "
                  "SUM(V.DESCONTO_VALOR) AS DESCONTO_VALOR, SUM(V.DESCONTO_VALOR_RATEADO) AS DESCONTO_VALOR_RATEADO, "
                  "V.CUPOM_IMPRIMIR, V.CUPOM_VALOR_UNITARIO, SUM(V.CUPOM_DESCONTO_VALOR) AS CUPOM_DESCONTO_VALOR, "
                  "SUM(V.VALOR_IBPT) AS VALOR_IBPT, SUM(V.VALOR_IBPT_COMPLEMENTOS) AS VALOR_IBPT_COMPLEMENTOS, "
                  "V.UNIDADE, ") +
          kProdutoSelect,
      std::string("COALESCE(V.CODIGO_BARRAS_DIGITADO, V.CODIGO_BARRA), COALESCE(V.DESCRICAO, V.COMPLEMENTO_DESCRICAO), "
                  "V.CODIGO_BARRAS_DIGITADO, V.CODIGO_BARRA, V.DESCRICAO, V.COMPLEMENTO_DESCRICAO, V.CUPOM_IMPRIMIR, "
                  "V.CUPOM_VALOR_UNITARIO, V.UNIDADE, V.ITEM_IBPT, V.ITEM_FEDERAL, V.ITEM_ESTADUAL, V.ITEM_MUNICIPAL, "
                  "V.DESCONTO_VALOR, V.TIPO, V.PRECO_CUSTO, V.VENDA_KIT_ID_PRINCIPAL, V.COMPLEMENTO_COD, "
                  "V.VALOR_UNITARIO, V.TIPO_ITEM, ") +
          kProduto,
      std::string("COALESCE(V.CODIGO_BARRAS_DIGITADO, V.CODIGO_BARRA) AS CODIGO_BARRA, "
                  "COALESCE(V.DESCRICAO, V.COMPLEMENTO_DESCRICAO) AS DESCRICAO, V.QUANTIDADE, V.QTDE_ITEM_PRINCIPAL, "
                  "V.TIPO_ITEM, V.VALOR_TOTAL, V.DESCONTO_VALOR, V.DESCONTO_VALOR_RATEADO, V.CUPOM_IMPRIMIR, "
                  "V.CUPOM_VALOR_UNITARIO, V.CUPOM_DESCONTO_VALOR, V.VALOR_IBPT, V.VALOR_IBPT_COMPLEMENTOS, "
                  "V.UNIDADE, ") +
          kProdutoSelect);
}

// Keeps a null column apart from empty text.
std::optional<std::string> Texto(const db::Value& v) {
  if (v.IsNull()) return std::nullopt;
  return v.AsString();
}

// Likewise for numbers: a null stays empty instead of becoming 0.
std::optional<long double> Numero(const db::Value& v) {
  if (v.IsNull()) return std::nullopt;
  return v.AsLongDouble(0);
}

}  // namespace

// Both halves share the joins and the order filter and differ only in the
// PERMITIR_AGRUPAR_FECHAMENTO value they take; UNION ALL keeps every row of both.
std::string LinhasCupomSql(std::string_view colunas_somadas, std::string_view agrupamento,
                           std::string_view colunas_avulsas, std::string_view ordem) {
  // The product by its main bar code or by an extra code of its own.
  constexpr std::string_view kJuncoes =
      " FROM VENDA V LEFT JOIN TBL_PRODUTO_CODIGO PC ON PC.CODIGO_BARRAS = V.CODIGO_BARRA AND PC.STATUS = 1 "
      "JOIN PRODUTO P ON P.CODIGO_DE_BARRA = V.CODIGO_BARRA OR P.CODIGO_INTERNO = PC.TBL_PRODUTO_ID "
      "LEFT JOIN NATUREZA N ON N.NATUREZA_COD = P.CODIGO_DA_NATUREZA "
      "LEFT JOIN TBL_NCM NCM ON NCM.NCM = P.CLASSIFICACAO_FISCAL ";
  // Only rows of this order with STATUS 'A' are read; the inner JOIN on PRODUTO drops an item
  // whose product is found by neither code.
  constexpr std::string_view kDoPedido = "WHERE V.NUMERO_CUPOM = :ATENDIMENTO_ID AND V.STATUS = 'A' ";
  std::string sql = "SELECT ";
  sql.append(colunas_somadas).append(kJuncoes).append(kDoPedido);
  sql.append("AND P.PERMITIR_AGRUPAR_FECHAMENTO = 1 GROUP BY ").append(agrupamento);
  sql.append(" UNION ALL SELECT ").append(colunas_avulsas).append(kJuncoes).append(kDoPedido);
  sql.append("AND P.PERMITIR_AGRUPAR_FECHAMENTO = 0");
  // Without ordem the database returns rows in no promised order.
  if (!ordem.empty()) sql.append(" ORDER BY ").append(ordem);
  return sql;
}

std::vector<TLinhaCupomFiscal> LerLinhasCupomFiscal(TADDAO& dao, int AAtendimentoId) {
  std::vector<TLinhaCupomFiscal> linhas;
  auto tx = dao.ConfigurarTransaction();
  auto q = tx.Prepare(Sql());
  q.SetInt("ATENDIMENTO_ID", AAtendimentoId);
  q.Open();
  while (q.Next()) {
    TLinhaCupomFiscal l;
    l.CodigoBarra = q.Field("CODIGO_BARRA").AsString();
    l.Descricao = q.Field("DESCRICAO").AsString();
    l.Quantidade = q.Field("QUANTIDADE").AsLongDouble(0);
    // The argument to AsLongDouble and AsInt matches each field's struct default: 1 for
    // QTDE_ITEM_PRINCIPAL and CUPOM_IMPRIMIR, 0 elsewhere.
    l.QtdeItemPrincipal = q.Field("QTDE_ITEM_PRINCIPAL").AsLongDouble(1);
    l.TipoItem = q.Field("TIPO_ITEM").AsInt(0);
    l.ValorTotal = q.Field("VALOR_TOTAL").AsLongDouble(0);
    l.DescontoValor = q.Field("DESCONTO_VALOR").AsLongDouble(0);
    l.DescontoValorRateado = q.Field("DESCONTO_VALOR_RATEADO").AsLongDouble(0);
    l.CupomImprimir = q.Field("CUPOM_IMPRIMIR").AsInt(1);
    l.CupomValorUnitario = q.Field("CUPOM_VALOR_UNITARIO").AsLongDouble(0);
    l.CupomDescontoValor = q.Field("CUPOM_DESCONTO_VALOR").AsLongDouble(0);
    l.ValorIBPT = q.Field("VALOR_IBPT").AsLongDouble(0);
    l.ValorIBPTComplementos = q.Field("VALOR_IBPT_COMPLEMENTOS").AsLongDouble(0);
    l.Unidade = q.Field("UNIDADE").AsString();
    l.CodigoInterno = q.Field("CODIGO_INTERNO").AsInt(0);
    l.Nome = q.Field("NOME").AsString();
    l.Embalagem = q.Field("EMBALAGEM").AsString();
    l.ANPCodigo = q.Field("ANPCODIGO").AsString();
    // GerarTagGTIN, GTINTributacao, ClassificacaoFiscal and the three tax rates stay empty when
    // their column is null, so a missing value differs from 0 or "".
    if (!q.Field("GERAR_TAG_GTIN").IsNull()) l.GerarTagGTIN = q.Field("GERAR_TAG_GTIN").AsInt(0);
    l.GTINTributacao = Texto(q.Field("GTIN_TRIBUTACAO"));
    l.ClassificacaoFiscal = Texto(q.Field("CLASSIFICACAO_FISCAL"));
    // Both CESTs are read, the product's own and its NCM row's, and the choice between them is
    // left to the caller.
    l.CestProd = q.Field("CEST_PROD").AsString();
    l.CestNCM = q.Field("CEST").AsString();
    l.CFOP = q.Field("CFOP").AsString();
    l.SituacaoTributaria = q.Field("SITUACAO_TRIBUTARIA").AsString();
    l.IcmsSaida = Numero(q.Field("ICMS_SAIDA"));
    l.PisCst = q.Field("PIS_CST").AsString();
    l.Pis = Numero(q.Field("PIS"));
    l.CofinsCst = q.Field("COFINS_CST").AsString();
    l.Cofins = Numero(q.Field("COFINS"));
    linhas.push_back(std::move(l));
  }
  q.Close();
  tx.Commit();
  return linhas;
}

}  // namespace ordalo
