/*
 * Builds the product objects the handheld catalogue receives and wraps each list in an HTTP
 * answer: 404 with "[]" when empty, otherwise 200 with the array. The code, search and group
 * lookups open a transaction and hand each row to MontarProdutoJson. That method reads the
 * fraction limit and tries a unit promotion, falling back to the default-table fixed price or the
 * price column; it then derives QUANTIDADE2 through LabelQuantity. LerEtiquetaBalanca decodes
 * scale labels from the BALANCA settings of ConfigLocais, and LabelQuantity keeps its last result
 * in FsQuantidade. Code lookups attach the complements of the requested code, read once per call.
 */
#include "food/produto_dao.hpp"

#include <optional>

#include "common/ini_file.hpp"
#include "common/rounding.hpp"
#include "common/pt_br.hpp"
#include "common/text.hpp"
#include "food/catalog_text.hpp"
#include "food/listed_codes.hpp"
#include "food/listing_files.hpp"
#include "food/produto_complemento_dao.hpp"
#include "food/record_json.hpp"

namespace ordalo {

namespace {

using json = nlohmann::ordered_json;

// The product statement of a sales code, without its condition on the code.
constexpr const char* kProdutoPorCodigo =
    "SELECT P.NAO_COBRAR_SERVICO, P.TIPO, P.CODIGO_INTERNO, P.USAR_BALANCA, PC.CODIGO_BARRAS, P.NOME, "
    "P.CODIGO_DE_BARRA AS CODIGO_BARRAS_PRODUTO, P.MENSAGEM, P.FRACAO_VENDA, P.PRECO_DE_VENDA, P.PRECO_VENDA_B, "
    "P.PRECO_VENDA_C, P.PRECO_VENDA_D, P.PRECO_VENDA_E, P.PRECO_VENDA_F, PP.PRODUTO_PROMOCAO_COD, PP.VALOR AS PRECO, "
    "COALESCE(PP.QUANTIDADE_CONVERSAO, P.QUANTIDADE_DA_EMBALAGEM) AS QUANTIDADE_CONVERSAO, "
    "COALESCE(PP.UNIDADE_CONVERSAO, P.EMBALAGEM) AS UNIDADE FROM TBL_PRODUTO_CODIGO PC JOIN PRODUTO P ON "
    "PC.TBL_PRODUTO_ID = P.CODIGO_INTERNO AND P.STATUS = :STATUS LEFT JOIN PRODUTO_PROMOCAO PP ON "
    "PP.tbl_produto_codigo_id = PC.tbl_produto_codigo_id AND PP.TIPO IN (0, 4) AND PP.STATUS = 1 AND "
    "PP.TBL_TABELA_PRECO_ID = :TBL_TABELA_PRECO_ID /*AND PP.UNIDADE_CONVERSAO = P.EMBALAGEM*/ WHERE PC.STATUS = 1 "
    "/*AND P.COMPLEMENTO =:COMPLEMENTO*/";

// Delphi's Copy: up to `count` characters from the 1-based `index`.
std::string Copy(const std::string& s, int index, int count) {
  // A start below 1 is clamped to 1, while a count of 0 or less or a start past the end gives "".
  // A count past the end stops at it, so Copy("abcdef", 5, 10) is "ef".
  if (index < 1) index = 1;
  if (count <= 0 || static_cast<std::size_t>(index) > s.size()) return "";
  return s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
}

std::unique_ptr<TCustomHttpStatus> ProductsAnswer(const json& produtos) {
  if (produtos.empty()) {
    auto status = std::make_unique<THttpStatus404>();
    status->SetJsonDetails("[]");
    return status;
  }
  return std::make_unique<THttpStatus200>(JsonText(produtos));
}

}  // namespace

bool TProdutoDAO::LerEtiquetaBalanca(const std::string& ACodigo, long double APreco, std::string& AProdutoCodigo,
                                     long double& AQuantidade) {
  auto tx = ConfigurarTransaction();
  bool etiqueta = LerEtiquetaBalanca(tx, ACodigo, APreco, AProdutoCodigo, AQuantidade);
  tx.Commit();
  return etiqueta;
}

bool TProdutoDAO::LerEtiquetaBalanca(db::Transaction& tx, const std::string& ACodigo, long double APreco,
                                     std::string& AProdutoCodigo, long double& AQuantidade) {
  const IniFile& ini = ConfigLocais();
  // An empty prefix turns label reading off. A code shorter than the prefix also fails, because
  // compare then checks only the shorter text.
  const std::string prefixo = ini.ReadString("BALANCA", "BALANCA_IDENTIFICACAO_VALOR", "");
  if (prefixo.empty() || ACodigo.compare(0, prefixo.size(), prefixo) != 0) return false;

  const std::string produto = Copy(ACodigo, ini.ReadInteger("BALANCA", "BALANCA_IDENTIFICACAO_POSICAO_INICIAL", 1),
                                   ini.ReadInteger("BALANCA", "BALANCA_CODIGO_TAMANHO", 5));
  auto q = tx.Prepare(
      "SELECT P.PRECO_DE_VENDA FROM PRODUTO P LEFT JOIN TBL_PRODUTO_CODIGO PC ON PC.CODIGO_BARRAS = "
      ":CODIGO_BARRAS_ADICIONAL AND PC.STATUS = 1 WHERE P.CODIGO_INTERNO = PC.TBL_PRODUTO_ID OR P.CODIGO_DE_BARRA = "
      ":CODIGO_BARRAS");
  q.SetText("CODIGO_BARRAS_ADICIONAL", produto);
  // A product code longer than 13 characters binds NULL for the own-bar-code test, which then
  // never matches, so only an active additional code can find that product.
  if (produto.size() > 13) q.SetNull("CODIGO_BARRAS");
  else q.SetText("CODIGO_BARRAS", produto);
  q.Open();
  const bool encontrado = q.Next();
  q.Close();
  if (!encontrado) return false;

  AProdutoCodigo = produto;
  // With the default positions, label "2012345000150" yields price digits "000150" (from position
  // 8, cut at the end), value 150 and 1,5 after dividing by 100. Kind 1 takes 1,5 as the quantity;
  // kind 2 at price 30 gives 1,5 / 30 = 0,05.
  const long double valor = TextToInteger(Copy(ACodigo, ini.ReadInteger("BALANCA", "BALANCA_PRECO_POSICAO_INICIAL", 8),
                                               ini.ReadInteger("BALANCA", "BALANCA_PRECO_TAMANHO", 8)));
  const long double divisor = ini.ReadInteger("BALANCA", "BALANCA_PRECO_DIVISOR", 100);
  // An unknown TIPO_VALOR still returns true but leaves AQuantidade as the caller set it.
  switch (ini.ReadInteger("BALANCA", "TIPO_VALOR", 1)) {
    case 1:
      AQuantidade = valor / divisor;
      break;
    case 2:
      // Without a positive price the amount cannot be divided, so the quantity becomes 1.
      if (APreco > 0) {
        AQuantidade = valor / divisor / APreco;
        const std::string arredondar = ini.ReadString("ECF", "BALANCA_ARREDONDAR", "N");
        // Exact letters here, unlike the general rounding choice: "s" or "t" leave the quantity as computed.
        if (arredondar == "S") AQuantidade = ArredondarMeioAcima(3, AQuantidade);
        else if (arredondar == "T") AQuantidade = ArredondarDireto(3, AQuantidade);
      } else {
        AQuantidade = 1;
      }
      break;
    default:
      break;
  }
  return true;
}

// This is called for every product built, with the code the client sent, so only a scale label
// yields a quantity other than 1.
std::string TProdutoDAO::LabelQuantity(db::Transaction& tx, const std::string& ACodigo, long double APreco) {
  std::string produto;
  long double quantidade = 1;
  // The Brazilian-formatted number becomes a plain decimal: every "." is dropped and "," becomes
  // ".", so 0,05 is written "0.05". The text stays in FsQuantidade until the next call.
  if (LerEtiquetaBalanca(tx, ACodigo, APreco, produto, quantidade))
    FsQuantidade = ReplaceAll(ReplaceAll(ShortestNumberPtBr(quantidade), ".", ""), ",", ".");
  else
    FsQuantidade = "1";
  return FsQuantidade;
}

// Reads LIMITEFRACIONAMENTO of the active product whose active main code (TIPO_CODIGO 1) is
// ACodigo; any other code, an additional one included, gives 0.
int TProdutoDAO::LimiteFracionamento(db::Transaction& tx, const std::string& ACodigo) {
  auto q = tx.Prepare(
      "SELECT P.LIMITEFRACIONAMENTO AS TOTAL_PRODUTOS_FRACAO FROM PRODUTO P LEFT JOIN TBL_PRODUTO_CODIGO PCF ON "
      "PCF.TBL_PRODUTO_ID = P.CODIGO_INTERNO AND PCF.TIPO_CODIGO = 1 AND PCF.STATUS = 1 WHERE P.STATUS = 'A' AND "
      "PCF.CODIGO_BARRAS = :CODIGO");
  q.SetText("CODIGO", ACodigo);
  q.Open();
  return q.Next() ? q.Field("TOTAL_PRODUTOS_FRACAO").AsInt() : 0;
}

bool TProdutoDAO::AplicarPromocaoUnidade(db::Transaction& tx, const db::Statement& row,
                                         const std::string& ATabelaPreco, const std::string& ACodigo,
                                         json& AProduto) {
  // UNIDADE is the promotion unit or the packaging in the code query, and the code's unit or the
  // packaging in the group query.
  const std::string unidade = row.Field("UNIDADE").AsString();
  const int tabela = TextToInteger(ATabelaPreco);
  std::string sql =
      "SELECT PP.PRODUTO_PROMOCAO_COD, PP.VALOR, PP.QUANTIDADE_CONVERSAO, PP.UNIDADE_CONVERSAO AS UNIDADE FROM "
      "PRODUTO_PROMOCAO PP WHERE PP.CODIGO_BARRA = :CODIGO_DE_BARRA AND PP.TIPO in (0, 4) AND PP.STATUS = 1";
  // Each filter is added, and its parameter bound, only when it applies. An empty unit, or a table
  // of 0 or less such as a letter table, matches promotions of any unit or table.
  if (!unidade.empty()) sql += " AND PP.UNIDADE_CONVERSAO =:UNIDADE";
  if (tabela > 0) sql += " AND PP.TBL_TABELA_PRECO_ID = :TBL_TABELA_PRECO_ID";
  auto q = tx.Prepare(sql);
  q.SetText("CODIGO_DE_BARRA", row.Field("CODIGO_BARRAS_PRODUTO").AsString());
  if (!unidade.empty()) q.SetText("UNIDADE", unidade);
  if (tabela > 0) q.SetInt("TBL_TABELA_PRECO_ID", tabela);
  q.Open();
  if (!q.Next()) return false;
  const long double valor = q.Field("VALOR").AsLongDouble();
  AProduto["QUANTIDADE"] = ShortestNumberPtBr(q.Field("QUANTIDADE_CONVERSAO").AsLongDouble());
  AProduto["UNIDADE"] = ColumnText(q.Field("UNIDADE"));
  AProduto["PRECO"] = ShortestNumberPtBr(valor);
  // The statement is closed before the label lookup prepares its own on the same transaction; the
  // promotion value then serves as the unit price for QUANTIDADE2.
  q.Close();
  AProduto["QUANTIDADE2"] = LabelQuantity(tx, ACodigo, valor);
  return true;
}

json TProdutoDAO::MontarProdutoJson(db::Transaction& tx, const db::Statement& row, const std::string& ATabelaPreco,
                                    const std::string& ACodigo, bool AComContagem) {
  const std::string codigo = ColumnText(row.Field("CODIGO_BARRAS"));
  json p;
  p["PRODUTO_CONTROLE"] = ColumnText(row.Field("CODIGO_INTERNO"));
  if (AComContagem) p["COMPLEMENTOS"] = ColumnText(row.Field("COMPLEMENTOS"));
  // The flags are inverted: NAO_COBRAR_SERVICO "S" gives "0", USAR_BALANCA "S" gives "1", and any
  // other value gives the opposite.
  p["COBRAR_SERVICO"] = row.Field("NAO_COBRAR_SERVICO").AsString() == "S" ? "0" : "1";
  p["USAR_BALANCA"] = row.Field("USAR_BALANCA").AsString() == "S" ? "1" : "0";
  p["CODIGO"] = codigo;
  p["NOME"] = RemoverAspasEBarras(ColumnText(row.Field("NOME")));
  p["INFORMACAO_ADICIONAL"] = RemoverAspasEBarras(ColumnText(row.Field("MENSAGEM")));
  p["FRACAO_VENDA"] = FractionRuleCode(row.Field("FRACAO_VENDA").AsString());
  // The limit is looked up by the row's sales code, so an additional code gives 0.
  p["LIMITEFRACIONAMENTO"] = std::to_string(LimiteFracionamento(tx, codigo));
  p["UNIDADE_CONTROLE"] = "0";
  p["TIPO_PRODUTO"] = ColumnText(row.Field("TIPO"));

  if (!AplicarPromocaoUnidade(tx, row, ATabelaPreco, ACodigo, p)) {
    p["QUANTIDADE"] = ColumnText(row.Field("QUANTIDADE_CONVERSAO"));
    p["UNIDADE"] = ColumnText(row.Field("UNIDADE"));
    // The fixed price is read from the configured default table, not from ATabelaPreco. Only a
    // result of 0 or less falls back to the row's column for the ATabelaPreco letter; for example,
    // table "C" reads PRECO_VENDA_C.
    const std::string tabela_padrao = ConfigLocais().ReadString("PDV_TOUCH", "TABELA_PRECO_PADRAO", "1");
    long double preco = TProdutoComplementoDAO::CapturaPrecoPorCodigoDeBarras(
        tx, row.Field("CODIGO_BARRAS_PRODUTO").AsString(), tabela_padrao);
    if (!(preco > 0)) preco = row.Field(PriceColumnOfTable(ATabelaPreco)).AsLongDouble();
    p["PRECO"] = ShortestNumberPtBr(preco);
    p["QUANTIDADE2"] = LabelQuantity(tx, ACodigo, preco);
  }
  p["IMAGE"] = ImageBase64(codigo);
  if (FListedCodes) FListedCodes->Add(codigo);
  return p;
}

json TProdutoDAO::LerProdutos(db::Transaction& tx, db::Statement& q, const std::string& ATabelaPreco,
                              const std::string& ACodigo, bool codigo_da_linha, bool ASomenteIdsDosComplementos) {
  json produtos = json::array();
  // The complements depend only on ACodigo and ATabelaPreco, so they are read on the first row and
  // copied into every product. They come through a separate DAO on the same connection, with its
  // own transaction, and are never read when there are no rows.
  std::optional<json> complementos;  // read once, on the first product
  while (q.Next()) {
    json p = MontarProdutoJson(tx, q, ATabelaPreco,
                               codigo_da_linha ? q.Field("CODIGO_BARRAS_PRODUTO").AsString() : ACodigo, false);
    if (!ASomenteIdsDosComplementos) {
      if (!complementos) complementos = TProdutoComplementoDAO(FADConnection).GetProdutoComplementos(ACodigo, ATabelaPreco);
      p["COMPLEMENTOS"] = *complementos;
    }
    produtos.push_back(std::move(p));
  }
  q.Close();
  return produtos;
}

std::unique_ptr<TCustomHttpStatus> TProdutoDAO::GetProdutoPorCodigo(const std::string& ACodigo,
                                                                    const std::string& ATabelaPreco,
                                                                    bool ASomenteIdsDosComplementos) {
  auto tx = ConfigurarTransaction();
  std::string codigo = ACodigo;
  std::string produto;
  long double quantidade = 1;
  // Price 1 is passed because only the product code inside a label is wanted here; the quantity is
  // discarded.
  if (LerEtiquetaBalanca(tx, ACodigo, 1, produto, quantidade)) codigo = produto;

  auto q = tx.Prepare(std::string(kProdutoPorCodigo) + " AND PC.CODIGO_BARRAS = :CODIGO");
  q.SetText("STATUS", "A").SetInt("TBL_TABELA_PRECO_ID", TextToInteger(ATabelaPreco)).SetText("CODIGO", codigo);
  q.Open();
  // The original ACodigo goes on, not the product code inside a label. QUANTIDADE2 is therefore
  // computed from the label, and complements are read for ACodigo as sent.
  const json produtos = LerProdutos(tx, q, ATabelaPreco, ACodigo, false, ASomenteIdsDosComplementos);
  tx.Commit();
  return ProductsAnswer(produtos);
}

std::unique_ptr<TCustomHttpStatus> TProdutoDAO::GetProdutoPorCodigoNome(const std::string& ACodigo,
                                                                        const std::string& ANome,
                                                                        const std::string& ATabelaPreco,
                                                                        bool ASomenteIdsDosComplementos) {
  auto tx = ConfigurarTransaction();
  std::string sql = kProdutoPorCodigo;
  std::string codigo = ACodigo;
  // A blank criterion is left out of the statement; with both blank, every active code of an
  // active product is listed.
  const bool por_codigo = !Trim(ACodigo).empty();
  const bool por_nome = !Trim(ANome).empty();
  if (por_codigo) {
    std::string produto;
    long double quantidade = 1;
    if (LerEtiquetaBalanca(tx, ACodigo, 1, produto, quantidade)) codigo = produto;
    sql += " AND PC.CODIGO_BARRAS LIKE :CODIGO ";
  }
  if (por_nome) sql += " AND (P.NOME LIKE :NOME OR P.NOME LIKE :NOME) ";

  auto q = tx.Prepare(sql);
  q.SetText("STATUS", "A").SetInt("TBL_TABELA_PRECO_ID", TextToInteger(ATabelaPreco));
  if (por_codigo) q.SetText("CODIGO", "%" + codigo + "%");
  if (por_nome) q.SetText("NOME", "%" + ANome + "%");
  q.Open();
  const json produtos = LerProdutos(tx, q, ATabelaPreco, ACodigo, true, ASomenteIdsDosComplementos);
  tx.Commit();
  return ProductsAnswer(produtos);
}

std::unique_ptr<TCustomHttpStatus> TProdutoDAO::GetProdutoPorGrupoEhSubGrupo(int AGrupoId, int ASubGrupoId) {
  // Group listings always use the configured default table ("1" when unset). As a number it
  // selects promotions, and as a non-letter it selects PRECO_DE_VENDA.
  const std::string tabela = ConfigLocais().ReadString("PDV_TOUCH", "TABELA_PRECO_PADRAO", "1");
  // Group -99 lists the favourites of every active group and ignores the subgroup.
  const bool destaque = AGrupoId == -99;
  std::string sql =
      "SELECT COUNT( PC2.PRODUTO_COMPLEMENTO_COD ) AS COMPLEMENTOS, P.CODIGO_INTERNO, P.NOME, P.CODIGO_DE_BARRA AS "
      "CODIGO_BARRAS_PRODUTO, P.FRACAO_VENDA, P.USAR_BALANCA, P.MENSAGEM, P.TIPO, P.NAO_COBRAR_SERVICO, "
      "PC.CODIGO_BARRAS, P.PRECO_DE_VENDA, P.PRECO_VENDA_B, P.PRECO_VENDA_C, P.PRECO_VENDA_D, P.PRECO_VENDA_E, "
      "P.PRECO_VENDA_F, P.QUANTIDADE_DA_EMBALAGEM AS QUANTIDADE_CONVERSAO, COALESCE(PC.UNIDADE, P.EMBALAGEM) AS "
      "UNIDADE FROM PRODUTO P JOIN TBL_PRODUTO_CODIGO PC ON PC.TBL_PRODUTO_ID = P.CODIGO_INTERNO AND PC.STATUS = 1 "
      "LEFT JOIN PRODUTO_COMPLEMENTO PC2 ON PC2.PRODUTO_COD_PRINCIPAL = P.CODIGO_DE_BARRA AND PC2.STATUS = 1 JOIN "
      "GRUPO G ON G.CODIGO = P.CODIGO_DO_GRUPO AND G.STATUS = 1 LEFT JOIN SUBGRUPO SG ON SG.CODIGO = "
      "P.CODIGO_DO_SUBGRUPO AND SG.STATUS = 1";
  if (destaque) sql += " WHERE FAVORITO = 1 AND P.STATUS = 'A' AND P.MOSTRAR_PDV_TOUCH = 1 ";
  else sql += " WHERE P.CODIGO_DO_GRUPO =:GRUPO AND P.STATUS = 'A' AND P.MOSTRAR_PDV_TOUCH = 1 ";
  // Unless ITEM_PRECO_ADICIONAL is "1", only main codes are listed. With it, every active code is
  // listed, so a product appears once per code.
  if (ConfigLocais().ReadString("ATENDIMENTO", "ITEM_PRECO_ADICIONAL", "0") != "1") sql += "AND PC.TIPO_CODIGO = 1 ";
  if (!destaque) {
    if (ASubGrupoId < 1) sql += " AND P.CODIGO_DO_SUBGRUPO IS NULL";
    else sql += " AND P.CODIGO_DO_SUBGRUPO =:SUBGRUPO";
  }
  // Grouping by every selected column makes COMPLEMENTOS the count of active complement links for
  // each product and code.
  sql +=
      " GROUP BY P.CODIGO_INTERNO, P.NOME, CODIGO_BARRAS_PRODUTO, P.FRACAO_VENDA, P.USAR_BALANCA, P.MENSAGEM, P.TIPO, "
      "P.NAO_COBRAR_SERVICO, PC.CODIGO_BARRAS, P.PRECO_DE_VENDA, P.PRECO_VENDA_B, P.PRECO_VENDA_C, P.PRECO_VENDA_D, "
      "P.PRECO_VENDA_E, P.PRECO_VENDA_F, QUANTIDADE_CONVERSAO, UNIDADE ";
  sql += " ORDER BY P.NOME ";

  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(sql);
  if (!destaque) {
    q.SetInt("GRUPO", AGrupoId);
    if (ASubGrupoId >= 1) q.SetInt("SUBGRUPO", ASubGrupoId);
  }
  q.Open();
  json produtos = json::array();
  while (q.Next()) produtos.push_back(MontarProdutoJson(tx, q, tabela, "", true));
  q.Close();
  tx.Commit();
  return ProductsAnswer(produtos);
}

std::unique_ptr<TCustomHttpStatus> TProdutoDAO::GetProdutosFracao(const std::string& ACodigo,
                                                                  const std::string& ATabelaPreco) {
  auto tx = ConfigurarTransaction();
  // Flavours are the active products whose CODIGO_BARRA_FRACAO names an active product P2 with
  // active main code ACodigo. A product whose own bar code equals its fraction code is left out.
  auto q = tx.Prepare(
      "SELECT P.CODIGO_INTERNO, PC.CODIGO_BARRAS, P.NOME, P.CODIGO_DE_BARRA AS CODIGO_BARRAS_PRODUTO, P.MENSAGEM, "
      "P.PRECO_DE_VENDA, P.PRECO_VENDA_B, P.PRECO_VENDA_C, P.PRECO_VENDA_D, P.PRECO_VENDA_E, P.PRECO_VENDA_F, "
      "P.CODIGO_BARRA_FRACAO, PP.PRODUTO_PROMOCAO_COD, PP.VALOR AS PRECO, PCG.NOME AS GRUPO FROM PRODUTO P LEFT JOIN "
      "PRODUTO_PROMOCAO PP ON PP.CODIGO_BARRA = P.CODIGO_DE_BARRA AND PP.TIPO IN (0, 4) AND PP.STATUS = 1 AND "
      "PP.TBL_TABELA_PRECO_ID = :TBL_TABELA_PRECO_ID AND PP.UNIDADE_CONVERSAO = P.EMBALAGEM LEFT JOIN "
      "PRODUTO_COMPLEMENTO PCOMP ON PCOMP.PRODUTO_COD_COMPLEMENTO = P.CODIGO_DE_BARRA AND PCOMP.STATUS = 1 LEFT JOIN "
      "PRODUTO_COMPLEMENTO_GRUPO PCG ON PCG.PRODUTO_COMPLEMENTO_GRUPO_ID = PCOMP.PRODUTO_COMPLEMENTO_GRUPO_ID AND "
      "PCG.STATUS = 1 LEFT JOIN TBL_PRODUTO_CODIGO PC ON PC.TBL_PRODUTO_ID = P.CODIGO_INTERNO AND PC.STATUS = 1 AND "
      "PC.TIPO_CODIGO = 1 LEFT JOIN PRODUTO P2 ON P2.CODIGO_DE_BARRA = P.CODIGO_BARRA_FRACAO AND P2.STATUS = 'A' "
      "LEFT JOIN TBL_PRODUTO_CODIGO PCF ON PCF.TBL_PRODUTO_ID = P2.CODIGO_INTERNO AND PCF.TIPO_CODIGO = 1 AND "
      "PCF.STATUS = 1 WHERE P.STATUS = 'A' AND PCF.CODIGO_BARRAS = :CODIGO AND P.CODIGO_DE_BARRA <> "
      "P.CODIGO_BARRA_FRACAO");
  q.SetInt("TBL_TABELA_PRECO_ID", TextToInteger(ATabelaPreco)).SetText("CODIGO", ACodigo);
  q.Open();
  const char* coluna = PriceColumnOfTable(ATabelaPreco);
  json sabores = json::array();
  while (q.Next()) {
    const std::string codigo = ColumnText(q.Field("CODIGO_BARRAS"));
    json s;
    s["PRODUTO_CONTROLE"] = ColumnText(q.Field("CODIGO_INTERNO"));
    s["CODIGO"] = codigo;
    s["NOME"] = RemoverAspasEBarras(ColumnText(q.Field("NOME")));
    s["INFORMACAO_ADICIONAL"] = RemoverAspasEBarras(ColumnText(q.Field("MENSAGEM")));
    s["FRACAO_PRODUTO_CONTROLE"] = ColumnText(q.Field("CODIGO_BARRA_FRACAO"));
    s["GRUPO"] = ColumnText(q.Field("GRUPO"));
    // Flavours skip MontarProdutoJson: they get no limit lookup, no QUANTIDADE2 and no entry in
    // FListedCodes.
    s["LIMITEFRACIONAMENTO"] = "0";
    // A promotion in the numeric table with the packaging's unit wins; otherwise the column for
    // the ATabelaPreco letter is used.
    s["PRECO"] = q.Field("PRODUTO_PROMOCAO_COD").AsInt() > 0 ? ColumnText(q.Field("PRECO")) : ColumnText(q.Field(coluna));
    s["IMAGE"] = ImageBase64(codigo);
    sabores.push_back(std::move(s));
  }
  q.Close();
  tx.Commit();
  return ProductsAnswer(sabores);
}

int TProdutoDAO::GetProdutoPrincipalIdByProdutoFracaoId(int AProdutoFracaoId) {
  auto tx = ConfigurarTransaction();
  // Neither product is filtered by status. A product whose fraction code is its own bar code
  // returns its own CODIGO_INTERNO.
  auto q = tx.Prepare(
      "SELECT P2.CODIGO_INTERNO FROM PRODUTO P JOIN PRODUTO P2 ON P2.CODIGO_DE_BARRA = P.CODIGO_BARRA_FRACAO WHERE "
      "P.CODIGO_INTERNO =:ProdutoId");
  q.SetInt("ProdutoId", AProdutoFracaoId);
  q.Open();
  int id = q.Next() ? q.Field("CODIGO_INTERNO").AsInt() : 0;
  q.Close();
  tx.Commit();
  return id;
}

}  // namespace ordalo
