/*
 * Loads one product row and works out the base price of a new sale line from it. Abrir runs first:
 * it clears the object, reads PRODUTO with its nature's CFOP and the stock at one location, and
 * fills the fields that getPreco_Venda and the getters read. getPreco_Venda then layers the table
 * price, a sales-code price, a running promotion and the client's rules from CPreco_Cliente, each
 * lookup in its own transaction on the same handle. Texts are converted between Latin-1 and UTF-8
 * in both directions, chosen by the handle's character set.
 */
#include "food/produto.hpp"

#include <charconv>
#include <tuple>

#include "common/rounding.hpp"
#include "common/text.hpp"
#include "food/preco_cliente.hpp"

namespace ordalo {

namespace {

// The second handle speaks ISO8859_1; everything inside the server is UTF-8.
bool HandleLatin1(const db::Connection& c) { return EqualsIgnoreCase(c.params().charset, "ISO8859_1"); }

// Column texts are converted to UTF-8 only on a handle whose charset is ISO8859_1 (compared
// ignoring case); on any other handle the bytes pass as read.
std::string ColumnTextFrom(const db::Connection& c, const db::Value& v) {
  std::string s = v.AsString();
  return HandleLatin1(c) ? Latin1ToUtf8(s) : s;
}

// The reverse direction, so a UTF-8 name or code compares equal to what the Latin-1 handle stores.
std::string ParameterTextFor(const db::Connection& c, std::string_view s) {
  return HandleLatin1(c) ? Utf8ToLatin1(s) : std::string(s);
}

// Keeps a null rate apart from a stored 0: a null ICMS_SAIDA gives no value, while 0 gives 0.
std::optional<long double> OptionalNumber(const db::Value& v) {
  if (v.IsNull()) return std::nullopt;
  return v.AsLongDouble(0);
}

// Delphi's StrToIntDef(Tabela, 0).
int PriceTableNumber(const std::string& ATabela) { return IntegerOrDefault(ATabela, 0); }

}  // namespace

// Exact, case-sensitive match of the whole text: "K" is a kit, but "k" or "K " read as unknown.
TProdutoTipo ProdutoTipoDeLetra(std::string_view ALetra) {
  if (ALetra == "M") return TProdutoTipo::ptMateriaPrima;
  if (ALetra == "P") return TProdutoTipo::ptMercadoria;
  if (ALetra == "R") return TProdutoTipo::ptRodizio;
  if (ALetra == "K") return TProdutoTipo::ptKit;
  if (ALetra == "S") return TProdutoTipo::ptServico;
  return TProdutoTipo::ptDesconhecido;
}

// Compares field by field in order: 1899-12-30 00:00:00 exactly is not positive, one second later
// is, and a default Timestamp with year 0 is not.
bool DataPositiva(const db::Timestamp& AData) {
  return std::tie(AData.year, AData.month, AData.day, AData.hour, AData.minute, AData.second, AData.fraction) >
         std::make_tuple(1899, 12, 30, 0, 0, 0, 0);
}

CProduto::CProduto(db::Connection* ADatabase) : FDatabase(ADatabase) {}

// Assigning a fresh object resets every field to its initializer while keeping the handle.
void CProduto::Limpar() {
  db::Connection* d = FDatabase;
  *this = CProduto(d);
}

std::string CProduto::ParametroMemo(const std::string& ANome) {
  db::Transaction tx(*FDatabase);
  auto q = tx.Prepare(
      "SELECT DESCRICAO, TIPO_VALOR, VALOR_STRING, VALOR_INTEIRO, VALOR_NUMERICO, VALOR_MEMO FROM PARAMETRO WHERE "
      "UPPER(DESCRICAO) = UPPER(:DESC)");
  // The name is converted to the handle's character set before the case-insensitive comparison; a
  // missing parameter yields an empty string.
  q.SetText("DESC", ParameterTextFor(*FDatabase, ANome));
  q.Open();
  std::string v = q.Next() ? ColumnTextFrom(*FDatabase, q.Field("VALOR_MEMO")) : std::string();
  q.Close();
  tx.Commit();
  return v;
}

bool CProduto::Abrir(int AProdutoId, int ALocalEstoque, const std::string& ACodigoDigitado) {
  // Cleared first so a failed Abrir, or one reusing the object, keeps no fields from an earlier
  // product.
  Limpar();
  if (!FDatabase) return false;
  if (!FDatabase->Connected()) FDatabase->Open();
  const db::Connection& c = *FDatabase;
  {
    db::Transaction tx(*FDatabase);
    auto q = tx.Prepare(
        "SELECT P.CODIGO_INTERNO, P.CODIGO_DE_BARRA, P.NOME, P.NOME_REDUZIDO, P.TIPO, P.CODIGO_DO_GRUPO, "
        "P.CODIGO_DO_SUBGRUPO, P.EMBALAGEM, P.QUANTIDADE_DA_EMBALAGEM, P.PRECO_DE_CUSTO, P.PRECO_DE_VENDA, "
        "P.PRECO_VENDA_B, P.PRECO_VENDA_C, P.PRECO_VENDA_D, P.PRECO_VENDA_E, P.PRECO_VENDA_F, P.FRACAO_VENDA, "
        "P.LIMITEFRACIONAMENTO, P.COMPOSICAO_PRECOVENDA_ITENS, P.NAO_COBRAR_SERVICO, P.PERCENTUAL_CASHBACK, "
        "P.CLASSIFICACAO_FISCAL, P.CEST, P.ORIGEM, P.SITUACAO_TRIBUTARIA, P.ICMS_SAIDA, P.PIS_CST, P.PIS, "
        "P.COFINS_CST, P.COFINS, N.CFOP, E.ESTOQUE_ATUAL FROM PRODUTO P LEFT JOIN NATUREZA N ON N.NATUREZA_COD = "
        "P.CODIGO_DA_NATUREZA LEFT JOIN ESTOCAGEM E ON E.CODIGO_DO_PRODUTO = P.CODIGO_DE_BARRA AND "
        "E.CODIGO_DO_LOCAL = :LOCAL WHERE P.CODIGO_INTERNO = :ID");
    q.SetInt("ID", AProdutoId).SetInt("LOCAL", ALocalEstoque);
    q.Open();
    // Only the first row is read; with no product FEncontrado stays false and every field keeps
    // its cleared value.
    if (q.Next()) {
      FEncontrado = true;
      FProdutoId = q.Field("CODIGO_INTERNO").AsInt();
      FCodigoBarras = ColumnTextFrom(c, q.Field("CODIGO_DE_BARRA"));
      FNome = ColumnTextFrom(c, q.Field("NOME"));
      FNomeReduzido = ColumnTextFrom(c, q.Field("NOME_REDUZIDO"));
      FTipo = ColumnTextFrom(c, q.Field("TIPO"));
      FProdutoTipo = ProdutoTipoDeLetra(FTipo);
      // Only kits get a kit price kind; COMPOSICAO_PRECOVENDA_ITENS 1 prices by the items, any
      // other value by the main item.
      if (FProdutoTipo == TProdutoTipo::ptKit)
        FTipoPrecoKit = q.Field("COMPOSICAO_PRECOVENDA_ITENS").AsInt() == 1 ? TTipoPrecoKit::tpkItemComposicao
                                                                            : TTipoPrecoKit::tpkItemPrincipal;
      FGrupoId = q.Field("CODIGO_DO_GRUPO").AsInt();
      FSubgrupoId = q.Field("CODIGO_DO_SUBGRUPO").AsInt();
      FUnidade = ColumnTextFrom(c, q.Field("EMBALAGEM"));
      FQuantidadeEmbalagem = q.Field("QUANTIDADE_DA_EMBALAGEM").AsLongDouble();
      FPrecoCusto = q.Field("PRECO_DE_CUSTO").AsLongDouble();
      static const char* const kPrecos[] = {"PRECO_DE_VENDA", "PRECO_VENDA_B", "PRECO_VENDA_C",
                                            "PRECO_VENDA_D",  "PRECO_VENDA_E", "PRECO_VENDA_F"};
      for (int i = 0; i < 6; ++i) FPrecos[i] = q.Field(kPrecos[i]).AsLongDouble();
      FFracaoVenda = ColumnTextFrom(c, q.Field("FRACAO_VENDA"));
      FLimiteFracionamento = q.Field("LIMITEFRACIONAMENTO").AsInt();
      FNaoCobrarServico = ColumnTextFrom(c, q.Field("NAO_COBRAR_SERVICO"));
      FPercentualCashback = q.Field("PERCENTUAL_CASHBACK").AsLongDouble();
      FNCM = ColumnTextFrom(c, q.Field("CLASSIFICACAO_FISCAL"));
      FCEST = ColumnTextFrom(c, q.Field("CEST"));
      FOrigem = q.Field("ORIGEM").AsInt();
      FICMS_CST = ColumnTextFrom(c, q.Field("SITUACAO_TRIBUTARIA"));
      FICMS_Aliquota = OptionalNumber(q.Field("ICMS_SAIDA"));
      FPIS_CST = ColumnTextFrom(c, q.Field("PIS_CST"));
      FPIS_Aliquota = OptionalNumber(q.Field("PIS"));
      FCOFINS_CST = ColumnTextFrom(c, q.Field("COFINS_CST"));
      FCOFINS_Aliquota = OptionalNumber(q.Field("COFINS"));
      FCFOP = ColumnTextFrom(c, q.Field("CFOP"));
      FEstoqueAtual = q.Field("ESTOQUE_ATUAL").AsLongDouble();
    }
    q.Close();
    tx.Commit();
  }
  if (!FEncontrado) return false;
  // Without a typed code the product's own barcode becomes the code that PrecoPorCodigo later
  // looks up.
  FCodigoDigitado = ACodigoDigitado.empty() ? FCodigoBarras : ACodigoDigitado;
  // A value that is blank after trimming falls back to the parameter; a missing parameter leaves
  // it empty.
  if (Trim(FICMS_CST).empty()) FICMS_CST = ParametroMemo("ICMS_CST");
  if (Trim(FNCM).empty()) FNCM = ParametroMemo("NCM");
  return true;
}

long double CProduto::getPreco_Tabela(const std::string& Tabela) const {
  // "C" maps to FPrecos['C' - 'A'], that is FPrecos[2]; lowercase letters, longer texts and
  // numeric tables give 0.
  if (Tabela.empty() || Tabela == "A") return FPrecos[0];
  if (Tabela.size() == 1 && Tabela[0] >= 'B' && Tabela[0] <= 'F') return FPrecos[Tabela[0] - 'A'];
  return 0;
}

// Reads only the first detail row of the phase and overwrites the product's cost and unit with it,
// so the getters report the phase afterwards. The price is 0 unless the kit is priced by its
// items.
long double CProduto::PrecoFaseKit(int AFaseKit) {
  db::Transaction tx(*FDatabase);
  auto q = tx.Prepare(
      "SELECT D.PRECO_VENDA, D.PRECO_CUSTO, D.UNIDADE, P.COMPOSICAO_PRECOVENDA_ITENS FROM DETALHE_PRODUTO D JOIN "
      "PRODUTO P ON P.CODIGO_DE_BARRA = D.CODIGO_BARRA_PRODUTO WHERE D.FASE = :FASE");
  q.SetInt("FASE", AFaseKit);
  q.Open();
  long double preco = 0;
  if (q.Next()) {
    preco = q.Field("COMPOSICAO_PRECOVENDA_ITENS").AsInt() == 1 ? q.Field("PRECO_VENDA").AsLongDouble() : 0;
    FPrecoCusto = q.Field("PRECO_CUSTO").AsLongDouble();
    // The phase's unit is kept in two characters, as the receipt wants it.
    FUnidade = Trim(Utf8Prefix(ColumnTextFrom(*FDatabase, q.Field("UNIDADE")), 2));
  }
  q.Close();
  tx.Commit();
  return preco;
}

// Looks up the typed code among active sales codes; a code with TIPO_CODIGO 1 also matches
// promotions stored under the product's barcode with no code id. Returns 0 when nothing matches.
long double CProduto::PrecoPorCodigo(const std::string& Tabela) {
  db::Transaction tx(*FDatabase);
  long double preco = 0;
  auto q = tx.Prepare(
      "SELECT PC.TBL_PRODUTO_CODIGO_ID, PC.TBL_PRODUTO_ID, PC.TIPO_CODIGO, P.CODIGO_DE_BARRA FROM TBL_PRODUTO_CODIGO "
      "PC LEFT JOIN PRODUTO P ON P.CODIGO_INTERNO = PC.TBL_PRODUTO_ID WHERE PC.CODIGO_BARRAS = :CODIGO_BARRAS AND "
      "PC.STATUS = :STATUS");
  q.SetText("CODIGO_BARRAS", ParameterTextFor(*FDatabase, FCodigoDigitado)).SetInt("STATUS", 1);
  q.Open();
  if (q.Next()) {
    const db::Value codigo_id = q.Field("TBL_PRODUTO_CODIGO_ID");
    const std::string barras = q.Field("TIPO_CODIGO").AsInt() == 1 ? q.Field("CODIGO_DE_BARRA").AsString() : "";
    // The code row is closed before the promotion query is prepared on the same transaction.
    q.Close();
    auto p = tx.Prepare(
        "SELECT P.VALOR FROM PRODUTO_PROMOCAO P WHERE (P.TBL_PRODUTO_CODIGO_ID = :TBL_PRODUTO_CODIGO_ID OR "
        "(P.CODIGO_BARRA = :CODIGO_BARRAS AND P.TBL_PRODUTO_CODIGO_ID IS NULL)) AND P.TIPO = :TIPO AND "
        "P.TBL_TABELA_PRECO_ID = :TBL_TABELA_PRECO_ID AND P.STATUS = :STATUS");
    p.SetValue("TBL_PRODUTO_CODIGO_ID", codigo_id)
        .SetText("CODIGO_BARRAS", barras)
        .SetInt("TIPO", 4)
        .SetInt("TBL_TABELA_PRECO_ID", PriceTableNumber(Tabela))
        .SetInt("STATUS", 1);
    p.Open();
    if (p.Next()) preco = p.Field("VALOR").AsLongDouble(0);
    p.Close();
  } else {
    q.Close();
  }
  tx.Commit();
  return preco;
}

std::optional<long double> CProduto::PrecoPromocao(const db::Timestamp& AMomento) {
  // Promotions are keyed by the first 13 characters of the trimmed barcode.
  const std::string codigo = Utf8Prefix(Trim(FCodigoBarras), 13);
  db::Timestamp momento = AMomento;
  // Drops the last digit of the fraction, so 12345 becomes 12340.
  momento.fraction -= momento.fraction % 10;  // the shop's clock counts milliseconds
  // A date-only promotion (TIPO 2) is matched at the day's midnight, a time-of-day one (TIPO 3) at
  // the time placed on 1899-12-30, and a TIPO 1 one at the full moment.
  db::Timestamp data{momento.year, momento.month, momento.day, 0, 0, 0, 0};
  // Time-of-day promotions keep their window on day zero.
  db::Timestamp hora{1899, 12, 30, momento.hour, momento.minute, momento.second, momento.fraction};

  db::Transaction tx(*FDatabase);
  auto q = tx.Prepare(
      "SELECT PP.VALOR FROM PRODUTO_PROMOCAO PP WHERE PP.CODIGO_BARRA = :ProdutoCodigo AND ( ( ( DATA_INICIO <= "
      ":DATA_HORA ) AND ( DATA_TERMINO >= :DATA_HORA ) AND ( TIPO = :TIPO_DATA_HORA ) ) OR ( ( DATA_INICIO <= :DATA "
      ") AND ( DATA_TERMINO >= :DATA ) AND ( TIPO = :TIPO_DATA ) ) OR ( ( DATA_INICIO <= :HORA ) AND ( DATA_TERMINO "
      ">= :HORA ) AND ( TIPO = :TIPO_HORA ) ) ) AND STATUS = :STATUS");
  q.SetText("ProdutoCodigo", ParameterTextFor(*FDatabase, codigo))
      .SetTimestamp("DATA_HORA", momento)
      .SetTimestamp("DATA", data)
      .SetTimestamp("HORA", hora)
      .SetInt("TIPO_DATA_HORA", 1)
      .SetInt("TIPO_DATA", 2)
      .SetInt("TIPO_HORA", 3)
      .SetInt("STATUS", 1);
  q.Open();
  std::optional<long double> valor;
  // A promotion without a value is incomplete, not a free product.
  if (q.Next() && !q.Field("VALOR").IsNull()) valor = q.Field("VALOR").AsLongDouble();
  q.Close();
  tx.Commit();
  return valor;
}

long double CProduto::getPreco_Venda(const std::string& Tabela, int Cliente_Id, const db::Timestamp& Data_Promocao,
                                     const db::Timestamp& Data_Referencia, int AFaseKit) {
  if (!FDatabase) return 0;
  if (!FDatabase->Connected()) FDatabase->Open();
  // A phase price wins over every other rule, whatever the product's kind.
  if (AFaseKit > 0) return PrecoFaseKit(AFaseKit);
  // A kit priced by its items returns 0 here, before any table, promotion or client rule.
  if (FProdutoTipo == TProdutoTipo::ptKit && FTipoPrecoKit == TTipoPrecoKit::tpkItemComposicao) return 0;

  long double preco = getPreco_Tabela(Tabela);
  const long double por_codigo = PrecoPorCodigo(Tabela);
  // A positive sales-code price replaces the table price even when it is higher; 0 means there is
  // none.
  if (por_codigo > 0) preco = por_codigo;

  if (DataPositiva(Data_Promocao)) {
    // A promotion only lowers the price: a table price of 10.00 with a promotion of 8.00 gives
    // 8.00, while a promotion of 12.00 is ignored.
    if (auto promocao = PrecoPromocao(Data_Promocao); promocao && preco > *promocao) preco = *promocao;
  }

  if (Cliente_Id > 0) {
    CPreco_Cliente cliente(FDatabase);
    // When a client special price is in force it is used instead of the discount, and only if it
    // is lower.
    if (cliente.Possui_Preco_Especial(Cliente_Id, FProdutoId, Data_Referencia)) {
      const long double especial = cliente.getPreco_Especial(Cliente_Id, FProdutoId, Data_Referencia);
      if (especial < preco) preco = especial;
    } else {
      const long double desconto = cliente.getDesconto_Especial(Cliente_Id, FProdutoId, Data_Referencia);
      if (desconto > 0) {
        // For example, 8.00 with a 10% discount gives 8.00 - 0.80 = 7.20, passed through
        // ArredondarMeioAcima with 2; only a lower result is kept.
        const long double com_desconto = ArredondarMeioAcima(2, preco - preco * desconto / 100);
        if (com_desconto < preco) preco = com_desconto;
      }
    }
  }
  return preco;
}

}  // namespace ordalo
