/*
 * Reads the complements that may be added to a product and the fixed price of a sales code from
 * the catalogue tables. GetProdutoComplementos and the plain price overload each open a
 * transaction and commit it after reading. The static overload runs in the caller's transaction,
 * so the complement loop can price a row while its own query is still open. A price table arrives
 * as text and is used twice: PriceColumnOfTable maps its letter to a price column, and
 * TextToInteger turns it into the promotion table id. So "B" selects PRECO_VENDA_B but promotion
 * table 0.
 */
#include "food/produto_complemento_dao.hpp"

#include "common/ini_file.hpp"
#include "common/pt_br.hpp"
#include "food/catalog_text.hpp"
#include "food/listing_files.hpp"
#include "food/record_json.hpp"

namespace ordalo {

// The match is exact and case-sensitive: "A", "b", "" or a numeric table such as "1" all give
// PRECO_DE_VENDA.
const char* PriceColumnOfTable(const std::string& ATabelaPreco) {
  if (ATabelaPreco == "B") return "PRECO_VENDA_B";
  if (ATabelaPreco == "C") return "PRECO_VENDA_C";
  if (ATabelaPreco == "D") return "PRECO_VENDA_D";
  if (ATabelaPreco == "E") return "PRECO_VENDA_E";
  if (ATabelaPreco == "F") return "PRECO_VENDA_F";
  return "PRECO_DE_VENDA";
}

long double TProdutoComplementoDAO::CapturaPrecoPorCodigoDeBarras(const std::string& ACodigoDeBarras,
                                                                  const std::string& ATabelaDePreco) {
  auto tx = ConfigurarTransaction();
  long double preco = CapturaPrecoPorCodigoDeBarras(tx, ACodigoDeBarras, ATabelaDePreco);
  tx.Commit();
  return preco;
}

long double TProdutoComplementoDAO::CapturaPrecoPorCodigoDeBarras(db::Transaction& tx,
                                                                  const std::string& ACodigoDeBarras,
                                                                  const std::string& ATabelaDePreco) {
  // A letter table such as "B" reads as 0, so only promotions stored under table 0 can match.
  const int tabela = TextToInteger(ATabelaDePreco);
  auto codigo = tx.Prepare(
      "SELECT PC.TBL_PRODUTO_CODIGO_ID, PC.TBL_PRODUTO_ID, PC.TIPO_CODIGO, P.CODIGO_DE_BARRA FROM TBL_PRODUTO_CODIGO "
      "PC LEFT JOIN PRODUTO P ON P.CODIGO_INTERNO = PC.TBL_PRODUTO_ID WHERE PC.CODIGO_BARRAS = :CODIGO_BARRAS AND "
      "PC.STATUS = :STATUS");
  codigo.SetText("CODIGO_BARRAS", ACodigoDeBarras).SetInt("STATUS", 1);
  codigo.Open();
  // Only the first active row of the code is read; no row, or an id of 0 or less, gives 0 before
  // any promotion is searched.
  if (!codigo.Next()) return 0;
  const int codigo_id = codigo.Field("TBL_PRODUTO_CODIGO_ID").AsInt();
  const bool principal = codigo.Field("TIPO_CODIGO").AsInt() == 1;
  const std::string codigo_produto = codigo.Field("CODIGO_DE_BARRA").AsString();
  codigo.Close();
  if (codigo_id <= 0) return 0;

  auto porCodigo = tx.Prepare(
      "SELECT P.VALOR FROM PRODUTO_PROMOCAO P WHERE (P.TBL_PRODUTO_CODIGO_ID = :TBL_PRODUTO_CODIGO_ID OR "
      "(P.CODIGO_BARRA = :CODIGO_BARRAS AND P.TBL_PRODUTO_CODIGO_ID IS NULL)) AND P.TIPO = :TIPO AND "
      "P.CODIGO_WEB_TABELA_PRECO = :TBL_TABELA_PRECO_ID AND P.STATUS = :STATUS");
  porCodigo.SetInt("TBL_PRODUTO_CODIGO_ID", codigo_id);
  // A code that is not the main one (TIPO_CODIGO 1) binds NULL, and P.CODIGO_BARRA = NULL is never
  // true in SQL, so only promotions tied to its code id match; a main code also matches promotions
  // of the product's bar code that have no code id.
  if (principal) porCodigo.SetText("CODIGO_BARRAS", codigo_produto);
  else porCodigo.SetNull("CODIGO_BARRAS");
  porCodigo.SetInt("TIPO", 4).SetInt("TBL_TABELA_PRECO_ID", tabela).SetInt("STATUS", 1);
  porCodigo.Open();
  if (porCodigo.Next()) return porCodigo.Field("VALOR").AsLongDouble();
  porCodigo.Close();
  // A main code has already searched the product's bar code in the query above, so it ends at 0
  // here.
  if (principal) return 0;

  // Fallback for additional codes: any active kind-4 promotion of the product's bar code, with the
  // table matched on TBL_TABELA_PRECO_ID instead of CODIGO_WEB_TABELA_PRECO.
  auto porProduto = tx.Prepare(
      "SELECT P.VALOR FROM PRODUTO_PROMOCAO P WHERE P.CODIGO_BARRA = :CODIGO_BARRAS AND P.TIPO = :TIPO AND "
      "P.TBL_TABELA_PRECO_ID = :TBL_TABELA_PRECO_ID AND P.STATUS = :STATUS");
  porProduto.SetText("CODIGO_BARRAS", codigo_produto)
      .SetInt("TIPO", 4)
      .SetInt("TBL_TABELA_PRECO_ID", tabela)
      .SetInt("STATUS", 1);
  porProduto.Open();
  return porProduto.Next() ? porProduto.Field("VALOR").AsLongDouble() : 0;
}

nlohmann::ordered_json TProdutoComplementoDAO::GetProdutoComplementos(const std::string& ACodigo,
                                                                      const std::string& ATabelaPreco) {
  // Fixed prices come from the configured default table ("1" when unset); ATabelaPreco only picks
  // the column fallback and the promotion join.
  const std::string tabela_padrao = ConfigLocais().ReadString("PDV_TOUCH", "TABELA_PRECO_PADRAO", "1");
  const char* coluna = PriceColumnOfTable(ATabelaPreco);
  auto tx = ConfigurarTransaction();
  // P is the complement and P2 the main product, found through ACodigo as P2's active main code;
  // PP is a kind 0 or 4 promotion of the complement in the numeric table, with a unit equal to the
  // complement's packaging.
  auto q = tx.Prepare(
      "SELECT PC.STATUS, CB.CODIGO_BARRAS, PC.PRODUTO_COD_COMPLEMENTO, P.CODIGO_INTERNO, P.NOME AS COMPLEMENTO_NOME, "
      "P2.TIPO AS TIPO, PP.PRODUTO_PROMOCAO_COD, PP.VALOR, P.PRECO_DE_VENDA, P.PRECO_VENDA_B, P.PRECO_VENDA_C, "
      "P.PRECO_VENDA_D, P.PRECO_VENDA_E, P.PRECO_VENDA_F, PC.DATAHORA_MODIFICACAO, PCG.PRODUTO_COMPLEMENTO_GRUPO_ID, "
      "P.NAO_COBRAR_SERVICO, PCG.NOME AS GRUPO_NOME, PCG.QUANTIDADE_MINIMA, PCG.QUANTIDADE_MAXIMA, "
      "PC.QUANTIDADE_MINIMA AS MINIMO, PC.QUANTIDADE_MAXIMA AS MAXIMO, PC.PRECO_VENDA FROM PRODUTO_COMPLEMENTO PC "
      "JOIN PRODUTO P ON P.CODIGO_DE_BARRA = PC.PRODUTO_COD_COMPLEMENTO LEFT JOIN TBL_PRODUTO_CODIGO CB ON "
      "CB.TBL_PRODUTO_ID = P.CODIGO_INTERNO AND CB.TIPO_CODIGO = 1 AND CB.STATUS = 1 JOIN PRODUTO P2 ON "
      "P2.CODIGO_DE_BARRA = PC.PRODUTO_COD_PRINCIPAL LEFT JOIN TBL_PRODUTO_CODIGO CB2 ON CB2.TBL_PRODUTO_ID = "
      "P2.CODIGO_INTERNO AND CB2.TIPO_CODIGO = 1 AND CB2.STATUS = 1 LEFT JOIN PRODUTO_COMPLEMENTO_GRUPO PCG ON "
      "PCG.PRODUTO_COMPLEMENTO_GRUPO_ID = PC.PRODUTO_COMPLEMENTO_GRUPO_ID AND PCG.STATUS = 1 LEFT JOIN "
      "PRODUTO_PROMOCAO PP ON PP.CODIGO_BARRA = PC.PRODUTO_COD_COMPLEMENTO AND PP.TIPO IN (0, 4) AND PP.STATUS = 1 "
      "AND PP.TBL_TABELA_PRECO_ID =:TBL_TABELA_PRECO_ID AND PP.UNIDADE_CONVERSAO = P.EMBALAGEM"
      " WHERE CB2.CODIGO_BARRAS = :CODIGO AND PC.STATUS = 1 AND P.MOSTRAR_PDV_TOUCH = 1 AND P.STATUS = 'A' "
      " ORDER BY PCG.NOME, P.NOME");
  q.SetInt("TBL_TABELA_PRECO_ID", TextToInteger(ATabelaPreco)).SetText("CODIGO", ACodigo);
  q.Open();
  nlohmann::ordered_json complementos = nlohmann::ordered_json::array();
  while (q.Next()) {
    // TIPO comes from P2, so a main product of type "R" zeroes every complement price.
    const bool rodizio = q.Field("TIPO").AsString() == "R";
    const db::Value& preco_proprio = q.Field("PRECO_VENDA");
    std::string preco;
    // The promotion is used only when the link also has its own PRECO_VENDA: a 5,00 promotion on a
    // link with NULL PRECO_VENDA falls through to the fixed or column price, never 5,00.
    if (q.Field("PRODUTO_PROMOCAO_COD").AsInt() > 0 && !preco_proprio.IsNull()) {
      preco = rodizio ? "0" : ColumnText(q.Field("VALOR"));
    } else if (rodizio) {
      preco = "0";
    } else if (!preco_proprio.IsNull()) {
      preco = ColumnText(preco_proprio);
    } else {
      // This lookup runs on the open transaction while q is still being read; a fixed price of 0
      // or less falls back to the column for ATabelaPreco.
      long double fixo = CapturaPrecoPorCodigoDeBarras(tx, q.Field("PRODUTO_COD_COMPLEMENTO").AsString(), tabela_padrao);
      preco = fixo > 0 ? ShortestNumberPtBr(fixo) : ColumnText(q.Field(coluna));
    }
    // This is the complement's active main code; the left join leaves it empty when the complement
    // has none, and it also keys the image.
    std::string codigo = ColumnText(q.Field("CODIGO_BARRAS"));
    nlohmann::ordered_json c;
    c["COMPLEMENTOPRODUTO_CONTROLE"] = ColumnText(q.Field("PRODUTO_COD_COMPLEMENTO"));
    c["STATUS"] = ColumnText(q.Field("STATUS"));
    c["MINIMO"] = ColumnText(q.Field("MINIMO"));
    c["COBRAR_SERVICO"] = q.Field("NAO_COBRAR_SERVICO").AsString() == "S" ? "0" : "1";
    c["MAXIMO"] = ColumnText(q.Field("MAXIMO"));
    c["CODIGO"] = codigo;
    c["PRODUTO_CONTROLE"] = ColumnText(q.Field("CODIGO_INTERNO"));
    c["COMPLEMENTO_NOME"] = ColumnText(q.Field("COMPLEMENTO_NOME"));
    c["DATAHORA_MODIFICACAO"] = ColumnText(q.Field("DATAHORA_MODIFICACAO"));
    c["PRODUTOCOMPLEMENTO_GRUPO_CONTRO"] = ColumnText(q.Field("PRODUTO_COMPLEMENTO_GRUPO_ID"));
    c["GRUPO_NOME"] = ColumnText(q.Field("GRUPO_NOME"));
    c["QUANTIDADE_MINIMA"] = ColumnText(q.Field("QUANTIDADE_MINIMA"));
    c["QUANTIDADE_MAXIMA"] = ColumnText(q.Field("QUANTIDADE_MAXIMA"));
    c["PRECO"] = preco;
    c["IMAGE"] = ImageBase64(codigo);
    complementos.push_back(std::move(c));
  }
  q.Close();
  tx.Commit();
  return complementos;
}

nlohmann::ordered_json TProdutoComplementoDAO::GetProdutoComplementosIdsToJson(const std::string& ACodigo,
                                                                               const std::string& ATabelaPreco) {
  const int tabela = TextToInteger(ATabelaPreco);
  // Here P is the main product, so the touch-screen and status filters apply to it rather than to
  // the complement.
  std::string sql =
      "SELECT C.PRODUTO_COMPLEMENTO_COD, P.MOSTRAR_PDV_TOUCH, P.STATUS FROM PRODUTO_COMPLEMENTO C JOIN PRODUTO P ON "
      "P.CODIGO_DE_BARRA = C.PRODUTO_COD_PRINCIPAL LEFT JOIN TBL_PRODUTO_CODIGO CB ON CB.TBL_PRODUTO_ID = "
      "P.CODIGO_INTERNO AND CB.TIPO_CODIGO = 1 AND CB.STATUS = 1 ";
  // A numeric table above 0 makes the promotion join inner, keeping only links whose complement
  // has an active kind 0 or 4 promotion there; a letter table reads as 0 and keeps every link.
  if (tabela > 0)
    sql +=
        " JOIN PRODUTO_PROMOCAO PP ON PP.CODIGO_BARRA = C.PRODUTO_COD_COMPLEMENTO AND PP.TIPO IN (0, 4) AND "
        "PP.STATUS = 1 AND PP.TBL_TABELA_PRECO_ID =:TBL_TABELA_PRECO_ID ";
  sql += " WHERE CB.CODIGO_BARRAS = :CODIGO AND C.STATUS = 1 AND P.MOSTRAR_PDV_TOUCH = 1 AND P.STATUS = 'A' ";
  sql += " ORDER BY P.NOME";
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(sql);
  if (tabela > 0) q.SetInt("TBL_TABELA_PRECO_ID", tabela);
  q.SetText("CODIGO", ACodigo);
  q.Open();
  nlohmann::ordered_json ids = nlohmann::ordered_json::array();
  while (q.Next()) ids.push_back({{"PRODUTOCOMPLEMENTO_CONTROLE", ColumnText(q.Field("PRODUTO_COMPLEMENTO_COD"))}});
  q.Close();
  tx.Commit();
  return ids;
}

}  // namespace ordalo
