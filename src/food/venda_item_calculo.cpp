// Price and recalculation of the lines of an order: the filling of a new line
// from its product, and the recomputation of a stored line's values (unit
// price by the fraction rule, totals, service, discount, tax estimates, the
// aggregates of its children, the fiscal receipt's values, cost and cashback).
//
// Statements on VENDA run on the DAO's own connection (dialect 3), so the
// average of fraction prices is the database's NUMERIC division, truncated to
// the three decimals of VALOR_UNITARIO. The product register and the client
// prices run on the handle passed in (the service's second handle).

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ini_file.hpp"
#include "common/pt_br.hpp"
#include "common/rounding.hpp"
#include "common/text.hpp"
#include "food/fracao.hpp"
#include "food/produto.hpp"
#include "food/venda_item.hpp"
#include "food/venda_item_dao.hpp"

namespace ordalo {

namespace {

// --- Settings -----------------------------------------------------------------

// Config.ini numbers are read as the shop's programs read them (comma decimal
// mark); a value that does not read gives the default.
long double ReadSettingNumber(const IniFile& ini, std::string_view secao, std::string_view chave, long double padrao) {
  // Trimmed before parsing, so " 10,5 " still reads as 10.5.
  return ParseNumberPtBr(Trim(ini.ReadString(secao, chave, "")), padrao);
}

// Config.ini and database settings for one line's recalculation, passed to every step through
// LineFacts.
struct PricingSettings {
  // Service percentage for orders of kind COMANDA, e.g. 10 for 10%.
  long double servico_comanda = 0;
  // Service percentage for orders of kind MESA.
  long double servico_mesa = 0;
  bool montagem_b = false;       // descriptions assembled from the children
  bool somar_complemento = true;  // complements folded into their main line on the receipt
  // Above 0, line totals round half up. The values 2 and 9 also change the receipt flag of
  // zero-total lines that have VENDA_KIT_ID_PRINCIPAL.
  int sat_tipo = 0;
  // "A" takes the discount out of the receipt's unit price, "B" reports it as the receipt's
  // discount value, and any other value does neither.
  std::string tipo_desconto;     // TIPO_DESCONTO_ITENS, upper case
};

// Read afresh on every call. Defaults: no service, description type A, complements summed, SAT 0.
PricingSettings ReadPricingSettings(TVendaItemDAO& dao) {
  const IniFile& ini = dao.ConfigLocais();
  PricingSettings a;
  a.servico_comanda = ReadSettingNumber(ini, "COMANDA", "PERCENTUAL_SERVICO", 0);
  a.servico_mesa = ReadSettingNumber(ini, "ATENDIMENTO", "PERCENTUAL_SERVICO_MESA", 0);
  // Case-insensitive, so "b" also selects assembled descriptions.
  a.montagem_b = EqualsIgnoreCase(ini.ReadString("ATENDIMENTO", "TIPO_MONTAGEM_DESCRICAO_PRODUTO", "A"), "B");
  // Only an exact "S" enables summing; a missing key defaults to S.
  a.somar_complemento = ini.ReadString("ATENDIMENTO", "SOMAR_COMPLEMENTO", "S") == "S";
  a.sat_tipo = ini.ReadInteger("SAT", "TIPO", 0);
  // Trimmed as the totals procedure of the database compares it, so both
  // sides agree on the discount mode.
  a.tipo_desconto = AsciiUpper(Trim(dao.CapturaParametroDoBancoDeDados("TIPO_DESCONTO_ITENS", "VALOR_STRING")));
  return a;
}

// --- Small helpers -------------------------------------------------------------

db::Transaction LineTransaction(TVendaItemDAO& dao) { return dao.ConfigurarTransaction(); }

// --- Fraction helpers (order number, main line's NUMERO_ITEM) ---------------

int ContarFracoes(TVendaItemDAO& dao, int atendimento, int numero_item) {
  // Fractions are the order's active lines of type 1 whose COMPLEMENTO_COD holds the main line's
  // NUMERO_ITEM, the filter every fraction query below repeats.
  auto tx = LineTransaction(dao);
  auto q = tx.Prepare(
      "SELECT COUNT(I.CODIGO) AS QTDE_FRACOES FROM VENDA I  WHERE I.NUMERO_CUPOM = :ATENDIMENTO_ID AND "
      "I.COMPLEMENTO_COD = :COMPLEMENTO_COD  AND I.TIPO_ITEM = 1 AND I.STATUS = 'A'");
  q.SetInt("ATENDIMENTO_ID", atendimento).SetInt("COMPLEMENTO_COD", numero_item);
  q.Open();
  int n = q.Next() ? q.Field("QTDE_FRACOES").AsInt() : 0;
  q.Close();
  tx.Commit();
  return n;
}

// One aggregate of the active fractions, computed by the database; a null
// (no fraction) counts as 0.
long double FractionAggregate(TVendaItemDAO& dao, const std::string& sql, int atendimento, int numero_item) {
  auto tx = LineTransaction(dao);
  auto q = tx.Prepare(sql);
  q.SetInt("ATENDIMENTO_ID", atendimento).SetInt("COMPLEMENTO_COD", numero_item);
  q.Open();
  // Reads by position, so each SQL passed in must select its aggregate as the first column.
  long double v = q.Next() ? q.Field(0).AsLongDouble(0) : 0;
  q.Close();
  tx.Commit();
  return v;
}

long double SomarPrecoFracoes(TVendaItemDAO& dao, int atendimento, int numero_item) {
  // Sum of the fractions' unit prices: halves at 30 and 40 give 70.
  return FractionAggregate(dao,
                         "SELECT SUM(COALESCE(I.VALOR_UNITARIO, 0)) AS VALOR_COMPOSICAO  FROM VENDA I WHERE "
                         "I.NUMERO_CUPOM = :ATENDIMENTO_ID AND I.COMPLEMENTO_COD = :COMPLEMENTO_COD  AND I.TIPO_ITEM = "
                         "1 AND I.STATUS = 'A'",
                         atendimento, numero_item);
}

long double MaiorPrecoFracoes(TVendaItemDAO& dao, int atendimento, int numero_item) {
  // Highest fraction price: halves at 30 and 40 give 40.
  return FractionAggregate(dao,
                         "SELECT MAX(I.VALOR_UNITARIO) AS MAIOR_PRECO  FROM VENDA I WHERE I.NUMERO_CUPOM = "
                         ":ATENDIMENTO_ID AND I.COMPLEMENTO_COD = :COMPLEMENTO_COD  AND I.TIPO_ITEM = 1 AND I.STATUS = "
                         "'A'",
                         atendimento, numero_item);
}

long double PrecoMedioFracoes(TVendaItemDAO& dao, int atendimento, int numero_item) {
  // Average price: halves at 30 and 40 give 35, and prices 10, 10 and 11 give 10.333 (31 / 3).
  return FractionAggregate(dao,
                         "SELECT SUM(I.VALOR_UNITARIO) / COUNT(I.CODIGO) AS PRECO_MEDIO  FROM VENDA I WHERE "
                         "I.NUMERO_CUPOM = :ATENDIMENTO_ID AND I.COMPLEMENTO_COD = :COMPLEMENTO_COD  AND I.TIPO_ITEM = "
                         "1 AND I.STATUS = 'A'",
                         atendimento, numero_item);
}

long double PrecoProporcionalFracoes(TVendaItemDAO& dao, int atendimento, int numero_item) {
  // Counted in a separate transaction before the prices are read; each price below is weighted by
  // 1/n.
  const int n = ContarFracoes(dao, atendimento, numero_item);
  long double soma = 0;
  auto tx = LineTransaction(dao);
  auto q = tx.Prepare(
      "SELECT I.VALOR_UNITARIO AS PRECO_VENDA_ITEM FROM VENDA I  WHERE I.NUMERO_CUPOM = :ATENDIMENTO_ID AND "
      "I.COMPLEMENTO_COD = :COMPLEMENTO_COD AND I.TIPO_ITEM = 1  AND I.STATUS = 'A'");
  q.SetInt("ATENDIMENTO_ID", atendimento).SetInt("COMPLEMENTO_COD", numero_item);
  q.Open();
  while (q.Next()) {
    // Read as a currency amount (four decimals), summed in extended precision.
    const long double preco = ArredondarDireto(4, q.Field("PRECO_VENDA_ITEM").AsLongDouble(0));
    // With n 0 nothing is added. Halves at 30 and 45 give 15 + 22.5 = 37.5.
    if (n > 0) soma += preco * (1.0L / n);
  }
  q.Close();
  tx.Commit();
  return soma;
}

// Splits one unit among n fractions in thousandths; the newest fraction
// takes what is left (three give 0.333, 0.333 and 0.334).
void RedistribuirQuantidadeFracoes(TVendaItemDAO& dao, int atendimento, int numero_item, int n) {
  // No fractions leaves nothing to share, and the division below needs n above zero.
  if (n == 0) return;
  // One share at three decimals, e.g. 0.25 for four and 0.333 for three.
  const long double q = ArredondarDireto(3, 1.0L / n);
  try {
    auto tx = LineTransaction(dao);
    auto u = tx.Prepare(
        "UPDATE VENDA SET QUANTIDADE = :QUANTIDADE WHERE STATUS = :STATUS  AND NUMERO_CUPOM = :ATENDIMENTO_ID AND "
        "COMPLEMENTO_COD = :NUMERO_ITEM  AND TIPO_ITEM = :TIPO_ITEM");
    // Every active fraction first gets the same share.
    u.SetDecimal("QUANTIDADE", FormatFixed15(q, 3))
        .SetText("STATUS", "A")
        .SetInt("ATENDIMENTO_ID", atendimento)
        .SetInt("NUMERO_ITEM", numero_item)
        .SetInt("TIPO_ITEM", 1);
    u.Execute();
    // For three fractions 1 - 3 x 0.333 = 0.001, so the newest gets 0.334. Only a positive
    // remainder triggers the second update.
    const long double resto = 1 - n * q;
    if (resto > 0) {
      // The newest fraction is the active fraction with the highest CODIGO.
      auto r = tx.Prepare(
          "UPDATE VENDA SET QUANTIDADE = :QUANTIDADE WHERE CODIGO = (SELECT MAX(I.CODIGO) AS COMPLEMENTO_COD FROM "
          "VENDA I WHERE I.NUMERO_CUPOM = :ATENDIMENTO_ID  AND I.COMPLEMENTO_COD = :NUMERO_ITEM AND I.STATUS = :STATUS "
          "AND I.TIPO_ITEM = :TIPO_ITEM)  AND TIPO_ITEM = :TIPO_ITEM");
      r.SetDecimal("QUANTIDADE", FormatFixed15(q + resto, 3))
          .SetInt("ATENDIMENTO_ID", atendimento)
          .SetInt("NUMERO_ITEM", numero_item)
          .SetText("STATUS", "A")
          .SetInt("TIPO_ITEM", 1);
      r.Execute();
    }
    // Both updates commit together in one transaction.
    tx.Commit();
  } catch (const db::DbError& e) {
    // The transaction rolls back with its object; the quantities stay as
    // they were and the next recalculation tries again.
    dao.ReportDatabaseError("RedistribuirQuantidadeFracoes", e);
  }
}

// Fractions of a composed product ("C"): the k-th fraction is priced in
// table A, B, C, then D for the fourth and beyond, from its own product or,
// when that has no price there, from the main product.
void RecalcularFracoesComposicao(TVendaItemDAO& dao, int atendimento, int numero_item, db::Connection* ib) {
  // n sets each automatic fraction's share below.
  const int n = ContarFracoes(dao, atendimento, numero_item);

  // Stays 0 when the main line's barcode matches no product or the main line has status C.
  int produto_principal = 0;
  {
    auto tx = LineTransaction(dao);
    auto q = tx.Prepare(
        "SELECT P.CODIGO_INTERNO, I.CODIGO_BARRA FROM VENDA I JOIN PRODUTO P ON P.CODIGO_DE_BARRA = I.CODIGO_BARRA "
        "WHERE I.NUMERO_CUPOM = :ATENDIMENTO_ID AND I.NUMERO_ITEM = :NUMERO_ITEM AND (I.STATUS <> 'C' OR I.STATUS IS "
        "NULL)");
    q.SetInt("ATENDIMENTO_ID", atendimento).SetInt("NUMERO_ITEM", numero_item);
    q.Open();
    if (q.Next()) produto_principal = q.Field("CODIGO_INTERNO").AsInt();
    q.Close();
    tx.Commit();
  }
  static const char* const kTabelas[] = {"A", "B", "C", "D"};
  long double precos_principal[4] = {0, 0, 0, 0};
  {
    CProduto principal(ib);
    if (principal.Abrir(produto_principal)) {
      // The main product's prices are read at the current time, while each fraction's own price
      // below is read with an empty timestamp.
      const db::Timestamp agora = db::Timestamp::Now();
      // All four tables are read once, before the loop, as each fraction's fallback price.
      for (int i = 0; i < 4; ++i) precos_principal[i] = principal.getPreco_Venda(kTabelas[i], 0, agora, agora, 0);
    }
  }

  struct Fracao {
    int codigo, produto_id;
    bool manual;
  };
  std::vector<Fracao> fracoes;
  {
    auto tx = LineTransaction(dao);
    auto q = tx.Prepare(
        "SELECT I.CODIGO, P.CODIGO_INTERNO AS PRODUTO_ID,  I.TIPO_ITEM, I.QUANTIDADE, I.VALOR_UNITARIO, "
        "I.VALOR_TOTAL, I.PRECO_CUSTO,  I.PRECO_MANUAL FROM VENDA I JOIN PRODUTO P ON P.CODIGO_DE_BARRA = "
        "I.CODIGO_BARRA  WHERE I.NUMERO_CUPOM = :ATENDIMENTO_ID AND I.COMPLEMENTO_COD = :COMPLEMENTO_COD  AND "
        "I.STATUS = 'A'");
    q.SetInt("ATENDIMENTO_ID", atendimento).SetInt("COMPLEMENTO_COD", numero_item);
    q.Open();
    while (q.Next()) {
      // The query takes every active child, but only fractions (type 1) are kept, in the order the
      // rows arrive.
      if (q.Field("TIPO_ITEM").AsInt() != 1) continue;
      fracoes.push_back({q.Field("CODIGO").AsInt(), q.Field("PRODUTO_ID").AsInt(), q.Field("PRECO_MANUAL").AsInt() == 1});
    }
    q.Close();
    tx.Commit();
  }

  const db::Timestamp zero{};
  int k = 0;
  for (const Fracao& f : fracoes) {
    ++k;
    // A fraction priced by hand keeps both its price and its quantity.
    if (f.manual) continue;
    // The line is loaded through the DAO so that Salvar gets a full item; a line that does not
    // load is skipped.
    auto item = dao.GetVendaItem(f.codigo);
    if (!item) continue;
    // k counts every fraction, manual ones too, so a manual 2nd fraction still uses up table B. A
    // 5th fraction takes index min(5, 4) - 1 = 3, table D.
    const int t = std::min(k, 4) - 1;
    CProduto produto(ib);
    long double preco = 0;
    if (produto.Abrir(f.produto_id)) preco = produto.getPreco_Venda(kTabelas[t], 0, zero, zero, 0);
    // A price of 0, or a fraction product that does not open, falls back to the main product's
    // price in the same table.
    if (preco == 0) preco = precos_principal[t];
    item->FValorUnitario = preco;
    // Every automatic fraction gets the same share, e.g. 0.333 each for three; n below 1 gives a
    // whole unit.
    item->FQuantidade = n < 1 ? 1 : ArredondarDireto(3, 1.0L / n);
    dao.Salvar(*item);
  }
}

// "1/2", "1/3" ... for the usual shares; other quantities take their label
// from table QUANTIDADE, or their number.
std::string DescricaoFracao(TVendaItemDAO& dao, long double quantidade) {
  // FractionLabel covers the usual shares; an empty label sends the lookup to table QUANTIDADE.
  if (std::string rotulo = FractionLabel(quantidade); !rotulo.empty()) return rotulo;
  auto tx = LineTransaction(dao);
  auto q = tx.Prepare("SELECT DESCRICAO FROM QUANTIDADE WHERE QUANTIDADE = :QUANTIDADE");
  // Matched at three decimals, the scale the shares are written at, e.g. 0.333.
  q.SetDecimal("QUANTIDADE", FormatFixed15(quantidade, 3));
  q.Open();
  // With no row in QUANTIDADE, FormatFractionQuantity gives the text.
  std::string d = q.Next() ? q.Field("DESCRICAO").AsString() : FormatFractionQuantity(quantidade);
  q.Close();
  tx.Commit();
  return d;
}

// The reduced name when it is non-empty, else the full name.
std::string ShortName(const db::Value& nome, const db::Value& nome_reduzido) {
  std::string s = nome_reduzido.AsString();
  return s.empty() ? nome.AsString() : s;
}

// "PIZZA G 1/2 CALABRESA + 1/2 MUSSARELA": the main product's short name and
// each active child with its share.
std::string MontarDescricaoProduto(TVendaItemDAO& dao, int atendimento, int numero_item) {
  std::string descricao;
  // Both reads share this transaction, which is committed before the per-child label lookups open
  // their own.
  auto tx = LineTransaction(dao);
  {
    // The product is found through an active alternative barcode in TBL_PRODUTO_CODIGO, or through
    // the product's own barcode.
    auto q = tx.Prepare(
        "SELECT P.NOME, P.NOME_REDUZIDO FROM VENDA V  LEFT JOIN TBL_PRODUTO_CODIGO PC ON PC.CODIGO_BARRAS = "
        "V.CODIGO_BARRA AND PC.STATUS = 1  LEFT JOIN PRODUTO P ON P.CODIGO_INTERNO = PC.TBL_PRODUTO_ID OR "
        "P.CODIGO_DE_BARRA = V.CODIGO_BARRA  WHERE V.NUMERO_CUPOM = :CUPOM_CABECALHO_COD AND V.NUMERO_ITEM = "
        ":NUMERO_ITEM");
    q.SetInt("CUPOM_CABECALHO_COD", atendimento).SetInt("NUMERO_ITEM", numero_item);
    q.Open();
    if (q.Next()) descricao = ShortName(q.Field("NOME"), q.Field("NOME_REDUZIDO"));
    q.Close();
  }
  struct Filho {
    std::string nome;
    long double quantidade;
  };
  std::vector<Filho> filhos;
  {
    auto q = tx.Prepare(
        "SELECT P.NOME, P.NOME_REDUZIDO, COALESCE(V.DESCRICAO, V.COMPLEMENTO_DESCRICAO) AS DESCRICAO, V.QUANTIDADE "
        "FROM VENDA V LEFT JOIN TBL_PRODUTO_CODIGO PC ON PC.CODIGO_BARRAS = V.CODIGO_BARRA AND PC.STATUS = 1 LEFT "
        "JOIN PRODUTO P ON P.CODIGO_INTERNO = PC.TBL_PRODUTO_ID OR P.CODIGO_DE_BARRA = V.CODIGO_BARRA WHERE "
        "V.NUMERO_CUPOM = :CUPOM_CABECALHO_COD AND V.COMPLEMENTO_COD = :NUMERO_ITEM AND V.STATUS = :STATUS ORDER BY "
        "V.CODIGO");
    // Children of any type, complements and fractions alike, ordered by CODIGO so the text keeps
    // the same order on every recalculation.
    q.SetInt("CUPOM_CABECALHO_COD", atendimento).SetInt("NUMERO_ITEM", numero_item).SetText("STATUS", "A");
    q.Open();
    while (q.Next()) {
      std::string nome = ShortName(q.Field("NOME"), q.Field("NOME_REDUZIDO"));
      // A child with no product name uses its DESCRICAO, or its COMPLEMENTO_DESCRICAO when
      // DESCRICAO is null.
      if (nome.empty()) nome = q.Field("DESCRICAO").AsString();
      filhos.push_back({nome, q.Field("QUANTIDADE").AsLongDouble(0)});
    }
    q.Close();
  }
  tx.Commit();
  for (size_t i = 0; i < filhos.size(); ++i) {
    // Trace: "PIZZA G" + " 1/2 CALABRESA" + " +" + " 1/2 MUSSARELA".
    if (i > 0) descricao += " +";
    descricao += " " + DescricaoFracao(dao, filhos[i].quantidade) + " " + filhos[i].nome;
  }
  // Cut to at most 100 characters first. Trim then drops any blank at the cut and the leading
  // blank left when the main name was not found.
  return Trim(Utf8Prefix(descricao, 100));
}

long double PercentualCashbackCliente(TVendaItemDAO& dao, int cliente) {
  auto tx = LineTransaction(dao);
  auto q = tx.Prepare("SELECT PERCENTUAL_CASHBACK   FROM CLIENTE WHERE CODIGO = :TBL_CLIENTE_ID");
  q.SetInt("TBL_CLIENTE_ID", cliente);
  q.Open();
  // An unknown client reads as 0, which lets the product's percentage apply.
  long double p = q.Next() ? q.Field("PERCENTUAL_CASHBACK").AsLongDouble(0) : 0;
  q.Close();
  tx.Commit();
  return p;
}

// --- The written columns --------------------------------------------------------

// One column of the line's UPDATE with its new value, and whether a change
// of it alone is reason to write.
struct LineColumn {
  std::string nome;
  db::Value::Kind tipo = db::Value::Kind::Null;  // Null, Decimal, Integer or Text
  std::string texto;                             // decimals at the column's scale, or the text
  // Set only for Integer columns.
  int64_t inteiro = 0;
  // Decimal places used both to write and to compare, e.g. 3 for VALOR_UNITARIO.
  int escala = 0;
  // False leaves the column out of the change test; it is still written whenever another column
  // changed.
  bool compara = true;
};

// An empty optional leaves the kind Null, so the column is written as null. A value is kept as
// text fixed at the scale.
LineColumn Decimal(std::string nome, std::optional<long double> v, int escala, bool compara = true) {
  LineColumn c;
  c.nome = std::move(nome);
  c.escala = escala;
  c.compara = compara;
  if (v) {
    c.tipo = db::Value::Kind::Decimal;
    c.texto = FormatFixed15(*v, escala);
  }
  return c;
}

// Integer columns always carry a value; they are never written as null.
LineColumn Inteiro(std::string nome, int64_t v) {
  LineColumn c;
  c.nome = std::move(nome);
  c.tipo = db::Value::Kind::Integer;
  c.inteiro = v;
  return c;
}

// A missing text is written as null, not as an empty string.
LineColumn Texto(std::string nome, const std::optional<std::string>& v) {
  LineColumn c;
  c.nome = std::move(nome);
  if (v) {
    c.tipo = db::Value::Kind::Text;
    c.texto = *v;
  }
  return c;
}

// Compared as the column stores it: a decimal at its scale, a null only with
// a null.
bool SameValue(const db::Value& antigo, const LineColumn& c) {
  // Null equals only null, so a stored null against a new 0 counts as a change.
  if (antigo.IsNull() || c.tipo == db::Value::Kind::Null)
    return antigo.IsNull() && c.tipo == db::Value::Kind::Null;
  switch (c.tipo) {
    case db::Value::Kind::Decimal:
      // The stored value is formatted the same way as the new one, so differences beyond the scale
      // are no change.
      return FormatFixed15(antigo.AsLongDouble(), c.escala) == c.texto;
    case db::Value::Kind::Integer:
      return antigo.AsInt64() == c.inteiro;
    default:
      // Texts compare exactly, case included.
      return antigo.AsString() == c.texto;
  }
}

std::optional<std::string> OptionalText(const db::Value& v) {
  // Keeps null apart from an empty text, so a null description stays null when it is written back.
  if (v.IsNull()) return std::nullopt;
  return v.AsString();
}

// --- The recalculation of one line ---------------------------------------------

const char* const kColunasItem[] = {
    "I.CODIGO", "I.NUMERO_CUPOM", "I.NUMERO_ITEM", "I.DESCRICAO", "I.QUANTIDADE", "I.VALOR_UNITARIO",
    "I.PRECO_CUSTO", "I.PRECO_VENDA_ITEM", "I.COMPLEMENTO_COD", "I.VALOR_SERVICO", "I.DESCONTO_VALOR",
    "I.QTDE_PROD_FRACIONADOS", "I.TIPO_ITEM", "I.PRECO_MANUAL", "I.QTDE_ITEM_PRINCIPAL", "I.VENDA_KIT_ID_PRINCIPAL",
    "I.STATUS", "I.TBL_PRODUTO_ID", "I.VALOR_TOTAL", "I.DESCONTO", "I.FONTE", "I.CHAVE", "I.ITEM_IBPT",
    "I.ITEM_FEDERAL", "I.ITEM_ESTADUAL", "I.ITEM_MUNICIPAL", "I.VALOR_IBPT", "I.VALOR_FEDERAL", "I.VALOR_ESTADUAL",
    "I.VALOR_MUNICIPAL", "I.VALOR_COMPLEMENTOS", "I.VALOR_SERVICO_COMPLEMENTOS", "I.VALOR_DESCONTO_COMPLEMENTOS",
    "I.VALOR_IBPT_COMPLEMENTOS", "I.VALOR_FEDERAL_COMPLEMENTOS", "I.VALOR_ESTADUAL_COMPLEMENTOS",
    "I.VALOR_MUNICIPAL_COMPLEMENTOS", "I.ITEM_IBPT_COMPLEMENTOS", "I.ITEM_FEDERAL_COMPLEMENTOS",
    "I.ITEM_ESTADUAL_COMPLEMENTOS", "I.ITEM_MUNICIPAL_COMPLEMENTOS", "I.CUPOM_IMPRIMIR", "I.CUPOM_VALOR_UNITARIO",
    "I.CUPOM_DESCONTO_VALOR", "I.CUPOM_VALOR_TOTAL", "I.PRECO_CUSTO_TOTAL", "I.VALOR_CASHBACK",
    "P.TIPO AS TIPO_PRODUTO", "P.FONTE AS FONTE_IBPT", "P.CHAVE AS CHAVE_IBPT", "P.ALIQ_IBPT", "P.ALIQ_FEDERAL",
    "P.ALIQ_ESTADUAL", "P.ALIQ_MUNICIPAL", "P.FRACAO_VENDA", "P.NAO_COBRAR_SERVICO", "P.COMPOSICAO_PRECOVENDA_ITENS",
    "P.PERCENTUAL_CASHBACK", "A.TIPO_ATENDIMENTO", "A.CLIENTE_COD"};

// Sums (nulls as 0) and maxima of the complement and fraction children.
const char* const kSomasFilhos[][2] = {
    {"COMP_VLR_TOTAL", "VALOR_TOTAL"},
    {"COMP_VLR_SERVICO", "VALOR_SERVICO"},
    {"COMP_VLR_DESCONTO", "DESCONTO_VALOR"},
    {"COMP_VLR_COMPLTS", "VALOR_COMPLEMENTOS"},
    {"COMP_VLR_SERVICO_COMPLTS", "VALOR_SERVICO_COMPLEMENTOS"},
    {"COMP_VLR_DESC_COMPLTS", "VALOR_DESCONTO_COMPLEMENTOS"},
    {"COMP_VLR_IBPT", "VALOR_IBPT"},
    {"COMP_VLR_FEDERAL", "VALOR_FEDERAL"},
    {"COMP_VLR_ESTADUAL", "VALOR_ESTADUAL"},
    {"COMP_VLR_MUNICIPAL", "VALOR_MUNICIPAL"},
    {"COMP_VLR_IBPT_COMPLTS", "VALOR_IBPT_COMPLEMENTOS"},
    {"COMP_VLR_FEDERAL_COMPLTS", "VALOR_FEDERAL_COMPLEMENTOS"},
    {"COMP_VLR_ESTADUAL_COMPLTS", "VALOR_ESTADUAL_COMPLEMENTOS"},
    {"COMP_VLR_MUNICIPAL_COMPLTS", "VALOR_MUNICIPAL_COMPLEMENTOS"},
};
// Maxima of flag columns: 1 when any child has the flag at 1, 0 when none does or there are no
// children.
const char* const kMaximosFilhos[][2] = {
    {"COMP_ITEM_IBPT", "ITEM_IBPT"},
    {"COMP_ITEM_FEDERAL", "ITEM_FEDERAL"},
    {"COMP_ITEM_ESTADUAL", "ITEM_ESTADUAL"},
    {"COMP_ITEM_MUNICIPAL", "ITEM_MUNICIPAL"},
    {"COMP_ITEM_IBPT_COMPLTS", "ITEM_IBPT_COMPLEMENTOS"},
    {"COMP_ITEM_FEDERAL_COMPLTS", "ITEM_FEDERAL_COMPLEMENTOS"},
    {"COMP_ITEM_ESTADUAL_COMPLTS", "ITEM_ESTADUAL_COMPLEMENTOS"},
    {"COMP_ITEM_MUNICIPAL_COMPLTS", "ITEM_MUNICIPAL_COMPLEMENTOS"},
};

const std::string& LineSql() {
  // Built once, on first use, and reused by every ReadLine. The initialization of the
  // function-local static is thread-safe by the language.
  static const std::string sql = [] {
    std::string campos, grupo;
    for (const char* c : kColunasItem) {
      std::string s = c;
      // Comma operator: both lists get a separator from the second column on.
      if (!campos.empty()) campos += ", ", grupo += ", ";
      campos += s;
      // GROUP BY needs the bare expression, so an alias is cut: "P.TIPO AS TIPO_PRODUTO" groups by
      // "P.TIPO".
      grupo += s.substr(0, s.find(" AS "));
    }
    for (const auto& s : kSomasFilhos)
      campos += std::string(", SUM(COALESCE(C.") + s[1] + ", 0)) AS " + s[0];
    for (const auto& m : kMaximosFilhos)
      campos += std::string(", MAX(COALESCE(C.") + m[1] + ", 0)) AS " + m[0];
    // Children are the order's lines whose COMPLEMENTO_COD is this line's NUMERO_ITEM and whose
    // status differs from :STATUS. The left join keeps a line with no child, whose sums and maxima
    // then read 0.
    return "SELECT " + campos +
           " FROM VENDA I LEFT JOIN VENDA C ON C.NUMERO_CUPOM = I.NUMERO_CUPOM AND C.COMPLEMENTO_COD = I.NUMERO_ITEM "
           "AND C.STATUS <> :STATUS LEFT JOIN PRODUTO P ON P.CODIGO_INTERNO = I.TBL_PRODUTO_ID LEFT JOIN "
           "CABECALHO_VENDA A ON A.NUMERO_CUPOM = I.NUMERO_CUPOM WHERE I.CODIGO = :ITEM_ID GROUP BY " +
           grupo;
  }();
  return sql;
}

// The line as read in one row: its own columns, its product's, its order's
// and the aggregates of its children, by name.
struct LineRow {
  std::vector<std::string> nomes;
  std::vector<db::Value> valores;
  // Linear search by the names the query reports. An unknown name throws DbError rather than
  // reading as null.
  const db::Value& operator[](std::string_view nome) const {
    for (size_t i = 0; i < nomes.size(); ++i)
      if (nomes[i] == nome) return valores[i];
    throw db::DbError("campo desconhecido: " + std::string(nome));
  }
  // A null reads as 0.
  long double Num(std::string_view nome) const { return (*this)[nome].AsLongDouble(0); }
};

std::optional<LineRow> ReadLine(TVendaItemDAO& dao, int item_id) {
  auto tx = LineTransaction(dao);
  auto q = tx.Prepare(LineSql());
  // Children with status "C" are left out of the aggregates.
  q.SetText("STATUS", "C").SetInt("ITEM_ID", item_id);
  q.Open();
  std::optional<LineRow> linha;
  // An unknown id gives an empty optional, and the caller stops.
  if (q.Next()) {
    linha.emplace();
    for (int i = 0; i < q.FieldCount(); ++i) {
      linha->nomes.push_back(q.FieldName(i));
      linha->valores.push_back(q.Field(i));
    }
  }
  q.Close();
  tx.Commit();
  return linha;
}

// Declared ahead because RecalculateChildren and RecalculateLine call each other.
void RecalculateLine(TVendaItemDAO& dao, int item_id, db::Connection* ib, std::vector<int>& caminho);

void RecalculateChildren(TVendaItemDAO& dao, int item_id, db::Connection* ib, std::vector<int>& caminho) {
  std::vector<int> filhos;
  {
    auto tx = LineTransaction(dao);
    // Children are complement and fraction lines (by COMPLEMENTO_COD) and kit parts (by
    // VENDA_KIT_ID_PRINCIPAL), except status "C". A line with none still gives one row with a null
    // id, which is skipped below.
    auto q = tx.Prepare(
        "SELECT C.CODIGO AS ATENDIMENTO_ITEM_ID FROM VENDA I LEFT JOIN VENDA C ON C.NUMERO_CUPOM = I.NUMERO_CUPOM AND "
        "(C.COMPLEMENTO_COD = I.NUMERO_ITEM OR C.VENDA_KIT_ID_PRINCIPAL = I.CODIGO) AND C.STATUS <> :STATUS WHERE "
        "I.CODIGO = :ITEM_ID");
    q.SetText("STATUS", "C").SetInt("ITEM_ID", item_id);
    q.Open();
    while (q.Next())
      if (!q.Field("ATENDIMENTO_ITEM_ID").IsNull()) filhos.push_back(q.Field("ATENDIMENTO_ITEM_ID").AsInt());
    q.Close();
    tx.Commit();
  }
  // The ids are collected and the transaction committed before any child is recalculated, so no
  // query stays open through the recursion.
  for (int filho : filhos) RecalculateLine(dao, filho, ib, caminho);
}

// What the recalculation of one line works from: the line as read, the
// settings, and the facts about it every step asks.
struct LineFacts {
  // References only: the row and the settings must outlive the facts, as they do inside
  // RecalculateLine.
  const LineRow& l;
  const PricingSettings& aj;
  int atendimento = 0;
  int numero_item = 0;
  bool principal = false;  // a main line (no COMPLEMENTO_COD)
  // FRACAO_VENDA C, S, M or P picks the fraction price rule, and R turns off the assembled
  // description. TIPO_PRODUTO "P" and "K" change the pricing.
  std::string fracao_venda, tipo_produto;
  // Ordinals as in TTipoItemLancado: 1 fraction, 2 registered complement, 4 rodizio; a null reads
  // as 0.
  int tipo_item = 0;
  bool kit_composto = false;  // a kit priced by its parts
  LineFacts(const LineRow& line, const PricingSettings& settings) : l(line), aj(settings) {
    atendimento = l["NUMERO_CUPOM"].AsInt();
    numero_item = l["NUMERO_ITEM"].AsInt();
    principal = l["COMPLEMENTO_COD"].IsNull();
    fracao_venda = l["FRACAO_VENDA"].AsString();
    tipo_produto = l["TIPO_PRODUTO"].AsString();
    tipo_item = l["TIPO_ITEM"].AsInt(0);
    // A kit (TIPO "K") with COMPOSICAO_PRECOVENDA_ITENS at 1.
    kit_composto = tipo_produto == "K" && l["COMPOSICAO_PRECOVENDA_ITENS"].AsInt() == 1;
  }
};

// The service percentage of the order's kind (tab or table; 0 otherwise).
long double ServicePercent(const LineFacts& f) {
  // Compared ignoring case; any other kind, e.g. DELIVERY, pays no service.
  const std::string tipo_atendimento = f.l["TIPO_ATENDIMENTO"].AsString();
  if (EqualsIgnoreCase(tipo_atendimento, "COMANDA")) return f.aj.servico_comanda;
  if (EqualsIgnoreCase(tipo_atendimento, "MESA")) return f.aj.servico_mesa;
  return 0;
}

// A main line's fractions: their count, with their quantities shared out
// again (or their composition recalculated) when the count changed.
int SyncFractions(TVendaItemDAO& dao, const LineFacts& f, db::Connection* ib) {
  // Only main lines own fractions; a child reports 0.
  if (!f.principal) return 0;
  const int n = ContarFracoes(dao, f.atendimento, f.numero_item);
  // The count recorded by the last recalculation; a different count means fractions were added or
  // removed since.
  const int gravados = f.l["QTDE_PROD_FRACIONADOS"].AsInt(0);
  // S, M and P split the quantities again: going from 2 to 3 fractions turns 0.5 + 0.5 into 0.333,
  // 0.333 and 0.334.
  if ((f.fracao_venda == "S" || f.fracao_venda == "M" || f.fracao_venda == "P") && n != gravados)
    RedistribuirQuantidadeFracoes(dao, f.atendimento, f.numero_item, n);
  // C re-prices and re-shares each automatic fraction from the price tables instead.
  if (f.fracao_venda == "C" && n != gravados) RecalcularFracoesComposicao(dao, f.atendimento, f.numero_item, ib);
  // n goes to UnitPrice, which records it only for "P" products.
  return n;
}

// The unit price of the line (the fraction rule of a split main line), its
// description and its recorded fraction count.
struct UnitPriceStep {
  // The unit price before rounding; the total and the receipt use it as is, while VALOR_UNITARIO
  // gets it rounded to 2.
  long double h = 0;
  // Stays null when the row's description was null.
  std::optional<std::string> descricao;
  // Written to QTDE_PROD_FRACIONADOS; 0 except on a main line of a "P" product.
  int fracionados = 0;
};

UnitPriceStep UnitPrice(TVendaItemDAO& dao, const LineFacts& f, int n) {
  UnitPriceStep u;
  u.descricao = OptionalText(f.l["DESCRICAO"]);
  u.h = f.l.Num("VALOR_UNITARIO");
  // Children and products other than "P" keep their stored unit price and description.
  if (!f.principal || f.tipo_produto != "P") return u;
  // Any rule but R rebuilds the description when type B is set, even for a price set by hand.
  if (f.aj.montagem_b && f.fracao_venda != "R") u.descricao = MontarDescricaoProduto(dao, f.atendimento, f.numero_item);
  u.fracionados = n;
  // A hand-set price keeps VALOR_UNITARIO, yet the description and the count above are still
  // updated.
  if (f.l["PRECO_MANUAL"].AsInt(0) != 0) return u;
  // Base 5 with halves at 30 and 40 gives 75 under C, 45 under S, and 40 under both M and P.
  const long double base = f.l.Num("PRECO_VENDA_ITEM");
  if (f.fracao_venda == "C") u.h = base + SomarPrecoFracoes(dao, f.atendimento, f.numero_item);
  else if (f.fracao_venda == "S") u.h = base + MaiorPrecoFracoes(dao, f.atendimento, f.numero_item);
  else if (f.fracao_venda == "M") u.h = base + PrecoMedioFracoes(dao, f.atendimento, f.numero_item);
  else if (f.fracao_venda == "P") u.h = base + PrecoProporcionalFracoes(dao, f.atendimento, f.numero_item);
  // Any other rule, R or empty included, keeps the stored unit price.
  return u;
}

// The line's total at unit price h: fractions count nothing, complements
// count per unit of their main line, a kit priced by its parts counts only
// through them.
long double LineTotal(TVendaItemDAO& dao, const LineFacts& f, long double h) {
  const long double quantidade = f.l.Num("QUANTIDADE");
  // SAT above 0 rounds half up; otherwise the DAO's own rounding applies.
  const auto r = [&](long double x) { return f.aj.sat_tipo > 0 ? ArredondarMeioAcima(2, x) : dao.Arredondar(2, x); };
  // Fractions are priced into their main line, so their own total is 0.
  if (f.tipo_item == 1) return 0;
  // Types 2 and 4 also multiply by the main line's quantity: 2.50 each, quantity 1, on a main line
  // of 3 gives 7.50.
  if (f.tipo_item == 2 || f.tipo_item == 4) return r(h * f.l.Num("QTDE_ITEM_PRINCIPAL") * quantidade);
  // VENDA_KIT_ID_PRINCIPAL null or 0 both read as 0 here.
  if (f.kit_composto && f.l["VENDA_KIT_ID_PRINCIPAL"].AsInt(0) == 0) return 0;
  // Every other line: 3 at 4.125 gives 12.375, which is 12.38 when rounding half up.
  return r(h * quantidade);
}

// How the line shows on the receipt: whether it prints, its unit price,
// discount and total, and its cost.
struct ReceiptStep {
  int cupom_imprimir = 0;
  // Written to the CUPOM_ columns and to PRECO_CUSTO_TOTAL.
  long double cupom_unitario = 0, cupom_desconto = 0, cupom_total = 0, custo_total = 0;
};

ReceiptStep Receipt(TVendaItemDAO& dao, const LineFacts& f, long double h, long double valor_total,
                    long double valor_complementos, long double desconto_complementos) {
  const auto round2 = [&](long double x) { return dao.Arredondar(2, x); };
  const auto round3 = [&](long double x) { return dao.Arredondar(3, x); };
  const PricingSettings& aj = f.aj;
  const long double quantidade = f.l.Num("QUANTIDADE");
  const long double qtde_principal = f.l.Num("QTDE_ITEM_PRINCIPAL");
  const long double desconto_valor = f.l.Num("DESCONTO_VALOR");
  ReceiptStep c;

  const bool kit_nulo = f.l["VENDA_KIT_ID_PRINCIPAL"].IsNull();
  // f1 holds for a parts-priced kit, for a zero total with no VENDA_KIT_ID_PRINCIPAL, for a zero
  // total with one under SAT 2 or 9, and for any child while complements are summed.
  const bool f1 = f.kit_composto || (kit_nulo && valor_total <= 0) ||
                  (!kit_nulo && valor_total <= 0 && (aj.sat_tipo == 2 || aj.sat_tipo == 9)) ||
                  (!f.principal && aj.somar_complemento);
  // f2 picks a zero-priced main line whose value comes from its summed complements, which turns
  // f1's zero-total case back into 1.
  const bool f2 = f.principal && aj.somar_complemento && valor_complementos > 0 && valor_total == 0;
  // Examples: a main line totalling 10 has f1 and f2 false, so it gets 1; a child with complements
  // summed has f1 true and f2 false, so it gets 0.
  c.cupom_imprimir = f1 == f2 ? 1 : 0;

  c.cupom_unitario = h;
  long double d;
  if (aj.somar_complemento) {
    // Complements fold into the unit price per unit: 10 with complements of 4 on quantity 2 gives
    // 12. With quantity 0 the price stays unrounded.
    if (quantidade > 0) c.cupom_unitario = round3(c.cupom_unitario + valor_complementos / quantidade);
    // The discount then covers the line's own discount and its complements' discount.
    d = desconto_valor + desconto_complementos;
  } else {
    c.cupom_unitario = round2(c.cupom_unitario);
    d = desconto_valor;
  }
  // Mode A takes the discount out of the unit price: 12 with a discount of 2 on quantity 2 gives
  // 11.
  if (aj.tipo_desconto == "A" && quantidade > 0) c.cupom_unitario = round3(c.cupom_unitario - d / quantidade);
  // Mode B reports the discount as a value and leaves the unit price gross; any other mode reports
  // 0.
  c.cupom_desconto = aj.tipo_desconto == "B" ? d : 0;

  const long double preco_custo = f.l.Num("PRECO_CUSTO");
  // Only type 2 multiplies by QTDE_ITEM_PRINCIPAL here, while LineTotal also does it for type 4.
  if (f.tipo_item == 2) {
    c.cupom_total = round2(quantidade * c.cupom_unitario * qtde_principal);
    c.custo_total = round2(quantidade * preco_custo * qtde_principal);
  } else {
    // In the mode A example above: 11 x 2 = 22.
    c.cupom_total = round2(c.cupom_unitario * quantidade);
    c.custo_total = round2(quantidade * preco_custo);
  }
  return c;
}

// The cashback of the line: the client's percentage, else the product's.
std::optional<long double> Cashback(TVendaItemDAO& dao, const LineFacts& f, long double cupom_total) {
  // A null client leaves VALOR_CASHBACK null.
  if (f.l["CLIENTE_COD"].IsNull()) return std::nullopt;
  const int cliente = f.l["CLIENTE_COD"].AsInt();
  // A client id of 0 or below skips the client lookup.
  long double p = cliente > 0 ? PercentualCashbackCliente(dao, cliente) : 0;
  // The client's percentage wins when it is non-zero: with the client at 0 and the product at 5,
  // the line takes 5.
  if (p == 0 && f.l.Num("PERCENTUAL_CASHBACK") > 0) p = f.l.Num("PERCENTUAL_CASHBACK");
  // 5% of a receipt total of 22 gives 1.10.
  if (p > 0) return dao.Arredondar(2, p * cupom_total / 100);
  // No percentage at all writes null, not 0.
  return std::nullopt;
}

// Writes the columns when any of them differs from what the line holds.
void WriteWhenChanged(TVendaItemDAO& dao, const LineRow& l, int item_id, const std::vector<LineColumn>& colunas) {
  bool mudou = false;
  for (const LineColumn& c : colunas)
    if (c.compara && !SameValue(l[c.nome], c)) {
      mudou = true;
      break;
    }
  // An unchanged line runs no statement at all.
  if (!mudou) return;

  std::string sql = "UPDATE VENDA SET ";
  // Each column is bound under its own name, e.g. "VALOR_TOTAL = :VALOR_TOTAL". Every column is
  // written, not just the changed ones.
  for (size_t i = 0; i < colunas.size(); ++i) sql += (i ? ", " : "") + colunas[i].nome + " = :" + colunas[i].nome;
  sql += " WHERE CODIGO = :ITEM_ID";
  auto tx = LineTransaction(dao);
  auto u = tx.Prepare(sql);
  for (const LineColumn& c : colunas) {
    switch (c.tipo) {
      case db::Value::Kind::Null: u.SetNull(c.nome); break;
      case db::Value::Kind::Decimal: u.SetDecimal(c.nome, c.texto); break;
      case db::Value::Kind::Integer: u.SetInt(c.nome, c.inteiro); break;
      default: u.SetText(c.nome, c.texto); break;
    }
  }
  u.SetInt("ITEM_ID", item_id);
  u.Execute();
  tx.Commit();
}

// Recalculates one line after its children: fractions, unit price, total,
// service, taxes, the complements' sums, the receipt figures and cashback,
// then writes what changed.
void RecalculateLine(TVendaItemDAO& dao, int item_id, db::Connection* ib, std::vector<int>& caminho) {
  // A line that points back at a line being recalculated (a damaged link)
  // would recurse without end; it is recalculated once.
  if (std::find(caminho.begin(), caminho.end(), item_id) != caminho.end()) return;
  // The path holds the ids being recalculated above this one; an id stays on it only while its
  // children run.
  caminho.push_back(item_id);
  // Children go first, so the aggregates read next already hold their new values.
  RecalculateChildren(dao, item_id, ib, caminho);
  caminho.pop_back();

  // Read after the children, in a fresh transaction.
  const std::optional<LineRow> lido = ReadLine(dao, item_id);
  if (!lido) return;
  const LineRow& l = *lido;
  // A line with status "C" is left as it is, though its children were already recalculated.
  if (l["STATUS"].AsString() == "C") return;

  const PricingSettings aj = ReadPricingSettings(dao);
  const LineFacts f(l, aj);
  const auto round2 = [&](long double x) { return dao.Arredondar(2, x); };

  const long double servico = ServicePercent(f);
  // May rewrite the fractions' quantities or prices, which UnitPrice then reads.
  const int n = SyncFractions(dao, f, ib);
  const UnitPriceStep unit = UnitPrice(dao, f, n);
  const long double valor_unitario = round2(unit.h);
  // The total uses the unrounded unit price, not valor_unitario.
  const long double valor_total = LineTotal(dao, f, unit.h);

  const long double desconto_valor = l.Num("DESCONTO_VALOR");
  std::optional<long double> valor_servico;
  // Service applies only when NAO_COBRAR_SERVICO is exactly "N"; otherwise it is written as null.
  // 10% of 37.50 less a 2.50 discount gives 3.50.
  if (servico > 0 && l["NAO_COBRAR_SERVICO"].AsString() == "N")
    valor_servico = round2((valor_total - desconto_valor) * servico / 100);
  // The discount as a percentage of the total: 2.50 on 37.50 gives about 6.67.
  const long double desconto =
      desconto_valor > 0 && valor_total > 0 ? round2(desconto_valor * 100 / valor_total) : 0;

  const long double liquido = valor_total - desconto_valor;
  // Tax estimates on the net value: 35 net at a rate of 10 gives 3.50.
  const auto imposto = [&](const char* aliquota) { return round2(liquido / 100 * l.Num(aliquota)); };
  // Flag 1 whenever the product has a rate, even a rate of 0; a null rate gives 0.
  const auto tem = [&](const char* aliquota) { return l[aliquota].IsNull() ? 0 : 1; };
  // The children's own value plus their complements' value, e.g. their VALOR_TOTAL plus their
  // VALOR_COMPLEMENTOS.
  const auto soma2 = [&](const char* a, const char* b) { return round2(l.Num(a) + l.Num(b)); };
  // 1 when a child has the flag, or when a child's complements have it.
  const auto algum = [&](const char* a, const char* b) {
    return l[a].AsInt(0) == 1 || l[b].AsInt(0) == 1 ? 1 : 0;
  };
  const long double valor_complementos = soma2("COMP_VLR_TOTAL", "COMP_VLR_COMPLTS");
  const long double desconto_complementos = soma2("COMP_VLR_DESCONTO", "COMP_VLR_DESC_COMPLTS");

  const ReceiptStep cupom = Receipt(dao, f, unit.h, valor_total, valor_complementos, desconto_complementos);
  const std::optional<long double> cashback = Cashback(dao, f, cupom.cupom_total);

  const std::optional<std::string>& descricao = unit.descricao;
  // Each name must also be a column read by LineSql, since WriteWhenChanged looks each one up in l
  // and an unknown name throws.
  const std::vector<LineColumn> colunas = {
      Texto("DESCRICAO", descricao ? std::optional<std::string>(Utf8Prefix(*descricao, 100)) : std::nullopt),
      Inteiro("QTDE_PROD_FRACIONADOS", unit.fracionados),
      Decimal("VALOR_UNITARIO", valor_unitario, 3),
      Decimal("VALOR_SERVICO", valor_servico, 4),
      Decimal("VALOR_TOTAL", valor_total, 4),
      Decimal("DESCONTO", desconto, 4),
      Texto("FONTE", OptionalText(l["FONTE_IBPT"])),
      Texto("CHAVE", OptionalText(l["CHAVE_IBPT"])),
      Inteiro("ITEM_IBPT", tem("ALIQ_IBPT")),
      Inteiro("ITEM_MUNICIPAL", tem("ALIQ_MUNICIPAL")),
      Inteiro("ITEM_ESTADUAL", tem("ALIQ_ESTADUAL")),
      Inteiro("ITEM_FEDERAL", tem("ALIQ_FEDERAL")),
      Decimal("VALOR_IBPT", imposto("ALIQ_IBPT"), 4),
      Decimal("VALOR_FEDERAL", imposto("ALIQ_FEDERAL"), 4),
      Decimal("VALOR_ESTADUAL", imposto("ALIQ_ESTADUAL"), 4),
      Decimal("VALOR_MUNICIPAL", imposto("ALIQ_MUNICIPAL"), 4),
      Decimal("VALOR_COMPLEMENTOS", valor_complementos, 4),
      Decimal("VALOR_SERVICO_COMPLEMENTOS", soma2("COMP_VLR_SERVICO", "COMP_VLR_SERVICO_COMPLTS"), 4),
      Decimal("VALOR_DESCONTO_COMPLEMENTOS", desconto_complementos, 4, false),
      Decimal("VALOR_IBPT_COMPLEMENTOS", soma2("COMP_VLR_IBPT", "COMP_VLR_IBPT_COMPLTS"), 4),
      Decimal("VALOR_FEDERAL_COMPLEMENTOS", soma2("COMP_VLR_FEDERAL", "COMP_VLR_FEDERAL_COMPLTS"), 4),
      Decimal("VALOR_ESTADUAL_COMPLEMENTOS", soma2("COMP_VLR_ESTADUAL", "COMP_VLR_ESTADUAL_COMPLTS"), 4),
      Decimal("VALOR_MUNICIPAL_COMPLEMENTOS", soma2("COMP_VLR_MUNICIPAL", "COMP_VLR_MUNICIPAL_COMPLTS"), 4),
      Inteiro("ITEM_IBPT_COMPLEMENTOS", algum("COMP_ITEM_IBPT", "COMP_ITEM_IBPT_COMPLTS")),
      Inteiro("ITEM_FEDERAL_COMPLEMENTOS", algum("COMP_ITEM_FEDERAL", "COMP_ITEM_FEDERAL_COMPLTS")),
      Inteiro("ITEM_ESTADUAL_COMPLEMENTOS", algum("COMP_ITEM_ESTADUAL", "COMP_ITEM_ESTADUAL_COMPLTS")),
      Inteiro("ITEM_MUNICIPAL_COMPLEMENTOS", algum("COMP_ITEM_MUNICIPAL", "COMP_ITEM_MUNICIPAL_COMPLTS")),
      Inteiro("CUPOM_IMPRIMIR", cupom.cupom_imprimir),
      Decimal("CUPOM_VALOR_UNITARIO", cupom.cupom_unitario, 3),
      Decimal("CUPOM_DESCONTO_VALOR", cupom.cupom_desconto, 4),
      Decimal("CUPOM_VALOR_TOTAL", cupom.cupom_total, 4),
      Decimal("PRECO_CUSTO_TOTAL", cupom.custo_total, 4, false),
      Decimal("VALOR_CASHBACK", cashback, 4),
  };
  // Written in a transaction of its own, after all the reads.
  WriteWhenChanged(dao, l, item_id, colunas);
}

}  // namespace

void TVendaItemDAO::PreencheDadosDoProduto(TVendaItem& AVendaItem, db::Connection* ADatabase) {
  // Without a handle, the DAO's own connection reads the product.
  if (!ADatabase) ADatabase = FADConnection;
  // An empty setting also falls back to table A.
  std::string tabela = ConfigLocais().ReadString("PDV_TOUCH", "TABELA_PRECO_PADRAO", "A");
  if (tabela.empty()) tabela = "A";

  db::Timestamp emissao{};
  int cliente = 0;
  {
    auto tx = ConfigurarTransaction();
    // A missing order leaves an empty date and client 0 for the price lookup below.
    auto q = tx.Prepare("SELECT DATA, CLIENTE_COD FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = :NUMERO_CUPOM");
    q.SetInt("NUMERO_CUPOM", AVendaItem.FAtendimentoId);
    q.Open();
    if (q.Next()) {
      if (!q.Field("DATA").IsNull()) emissao = q.Field("DATA").AsTimestamp();
      cliente = q.Field("CLIENTE_COD").AsInt(0);
    }
    q.Close();
    tx.Commit();
  }

  CProduto produto(ADatabase);
  produto.Abrir(AVendaItem.FProdutoId, AVendaItem.FLocalEstoqueId, AVendaItem.FCodigo);
  AVendaItem.FUnidade = produto.getUnidade();
  AVendaItem.FPrecoCusto = produto.getPreco_Custo();
  AVendaItem.FTipoProduto = produto.getTipo();
  // A name and code sent by the front end win over the product's.
  if (AVendaItem.FNome.empty()) AVendaItem.FNome = produto.getNome();
  if (AVendaItem.FCodigo.empty()) AVendaItem.FCodigo = produto.getCodigo_Barras();

  // The line is priced here only when neither the front end nor the product gave a code: quantity
  // 1, and a rodizio line costs 0.
  if (AVendaItem.FCodigo.empty()) {
    AVendaItem.FQuantidade = 1;
    AVendaItem.FValorUnitario =
        AVendaItem.FTipoItem == TTipoItemLancado::tilRodizio
            ? 0
            : produto.getPreco_Venda(tabela, cliente, db::Timestamp::Now(), emissao, 0);
    AVendaItem.FValorTotal = AVendaItem.FQuantidade * AVendaItem.FValorUnitario;
  }

  AVendaItem.FNCM = produto.getNCM();
  AVendaItem.FCFOP = produto.getCFOP();
  AVendaItem.FCSTICMST = produto.getICMS_CST();
  AVendaItem.FCSTPIS = produto.getPIS_CST();
  AVendaItem.FCSTCOFINS = produto.getCOFINS_CST();
  // A rate is taken only when present and not negative; otherwise the line keeps its earlier rate.
  if (auto a = produto.getICMS_Aliquota(); a && *a >= 0) AVendaItem.FAliquotaICMS = *a;
  if (auto a = produto.getPIS_Aliquota(); a && *a >= 0) AVendaItem.FAliquotaPIS = *a;
  if (auto a = produto.getCOFINS_Aliquota(); a && *a >= 0) AVendaItem.FAliquotaCOFINS = *a;
}

void TVendaItemDAO::CalcularAtendimentoItem(int AAtendimentoItemId, db::Connection* ADatabase) {
  if (!ADatabase) ADatabase = FADConnection;
  // A fresh path per call, so the loop guard covers a single recalculation.
  std::vector<int> caminho;
  RecalculateLine(*this, AAtendimentoItemId, ADatabase, caminho);
}

}  // namespace ordalo
