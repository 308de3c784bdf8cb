#pragma once
// CProduto: the product register as item pricing sees it. Loads one product
// (PRODUTO) by id, with its prices in tables A to F, kind, kit price kind,
// packaging unit, cost and fiscal data, and works out the base sale price of
// a new line (getPreco_Venda): table price, price per sales code, promotions,
// the client's special price or discount, and the price of a kit phase.
//
// It runs on the handle it is given, normally the service's second handle
// (ISO8859_1, dialect 1); its texts are handed out in UTF-8 whatever the
// handle's character set. One object per use, on one thread; not shared.

#include <optional>
#include <string>
#include <string_view>

#include "db/firebird.hpp"

namespace ordalo {

// PRODUTO.TIPO: "M" raw material, "P" merchandise, "R" rodizio, "K" kit,
// "S" service, anything else unknown.
enum class TProdutoTipo { ptMateriaPrima, ptMercadoria, ptRodizio, ptKit, ptServico, ptDesconhecido };
TProdutoTipo ProdutoTipoDeLetra(std::string_view ALetra);

// How a kit is priced: by its items (COMPOSICAO_PRECOVENDA_ITENS = 1) or as a
// whole; products that are not kits have no kit price kind.
enum class TTipoPrecoKit { tpkNaoAplicavel, tpkItemPrincipal, tpkItemComposicao };

// A moment given as db::Timestamp is "zero" (no date) when it is not after
// 1899-12-30 00:00, the day zero of the shop's dates; a default-constructed
// Timestamp is zero.
bool DataPositiva(const db::Timestamp& AData);

class CProduto {
 public:
  // ADatabase is not owned and must outlive the object.
  explicit CProduto(db::Connection* ADatabase);

  // Loads the product with CODIGO_INTERNO = AProdutoId; the stock location
  // only chooses which stock row is read. ACodigoDigitado is the code typed
  // at entry; empty means the product's own code. False (and every field
  // empty or 0) when there is no such product. Database errors propagate.
  bool Abrir(int AProdutoId, int ALocalEstoque = 0, const std::string& ACodigoDigitado = "");
  bool Encontrado() const { return FEncontrado; }

  // The base sale price of one unit in price table Tabela ("A" to "F", or a
  // numeric table of the sales-code prices). Cliente_Id > 0 applies the
  // client's special price or discount valid on Data_Referencia's weekday;
  // a positive Data_Promocao applies the promotions running at that moment;
  // AFaseKit > 0 prices a kit phase instead (and takes the phase's cost and
  // unit). Extended precision, not rounded except a client discount.
  long double getPreco_Venda(const std::string& Tabela, int Cliente_Id, const db::Timestamp& Data_Promocao,
                             const db::Timestamp& Data_Referencia, int AFaseKit);

  // The product's own price in a table letter: "A" or empty, "B" to "F"; any
  // other text gives 0.
  long double getPreco_Tabela(const std::string& Tabela) const;

  int getProduto_Id() const { return FProdutoId; }
  const std::string& getCodigo_Barras() const { return FCodigoBarras; }  // PRODUTO.CODIGO_DE_BARRA
  const std::string& getCodigo_Digitado() const { return FCodigoDigitado; }
  void setCodigo_Digitado(std::string ACodigo) { FCodigoDigitado = std::move(ACodigo); }
  const std::string& getNome() const { return FNome; }
  const std::string& getNome_Reduzido() const { return FNomeReduzido; }
  const std::string& getTipo() const { return FTipo; }  // the letter as stored
  TProdutoTipo getProdutoTipo() const { return FProdutoTipo; }
  TTipoPrecoKit getTipoPrecoKit() const { return FTipoPrecoKit; }
  int getGrupo_Id() const { return FGrupoId; }
  int getSubgrupo_Id() const { return FSubgrupoId; }
  const std::string& getFracao_Venda() const { return FFracaoVenda; }
  int getLimite_Fracionamento() const { return FLimiteFracionamento; }
  const std::string& getNao_Cobrar_Servico() const { return FNaoCobrarServico; }
  long double getPercentual_Cashback() const { return FPercentualCashback; }

  const std::string& getUnidade() const { return FUnidade; }  // packaging unit (EMBALAGEM)
  long double getQuantidade_Embalagem() const { return FQuantidadeEmbalagem; }
  long double getPreco_Custo() const { return FPrecoCusto; }
  long double getEstoque_Atual() const { return FEstoqueAtual; }  // at the location given to Abrir

  // Fiscal data. NCM and ICMS CST fall back to the parameters "NCM" and
  // "ICMS_CST" (VALOR_MEMO, name ignoring case) when the product leaves them
  // blank. Rates are absent when the product has none.
  const std::string& getNCM() const { return FNCM; }
  const std::string& getCEST() const { return FCEST; }
  const std::string& getCFOP() const { return FCFOP; }
  int getOrigem() const { return FOrigem; }
  const std::string& getICMS_CST() const { return FICMS_CST; }
  std::optional<long double> getICMS_Aliquota() const { return FICMS_Aliquota; }
  const std::string& getPIS_CST() const { return FPIS_CST; }
  std::optional<long double> getPIS_Aliquota() const { return FPIS_Aliquota; }
  const std::string& getCOFINS_CST() const { return FCOFINS_CST; }
  std::optional<long double> getCOFINS_Aliquota() const { return FCOFINS_Aliquota; }

 private:
  void Limpar();
  // A PARAMETRO value looked up by name ignoring case (VALOR_MEMO).
  std::string ParametroMemo(const std::string& ANome);
  long double PrecoPorCodigo(const std::string& Tabela);
  std::optional<long double> PrecoPromocao(const db::Timestamp& AMomento);
  long double PrecoFaseKit(int AFaseKit);

  db::Connection* FDatabase;
  bool FEncontrado = false;
  int FProdutoId = 0;
  std::string FCodigoBarras, FCodigoDigitado, FNome, FNomeReduzido, FTipo;
  TProdutoTipo FProdutoTipo = TProdutoTipo::ptDesconhecido;
  TTipoPrecoKit FTipoPrecoKit = TTipoPrecoKit::tpkNaoAplicavel;
  int FGrupoId = 0, FSubgrupoId = 0, FLimiteFracionamento = 0, FOrigem = 0;
  std::string FFracaoVenda, FNaoCobrarServico;
  long double FPrecos[6] = {0, 0, 0, 0, 0, 0};  // tables A to F
  long double FPercentualCashback = 0, FQuantidadeEmbalagem = 0, FPrecoCusto = 0, FEstoqueAtual = 0;
  std::string FUnidade, FNCM, FCEST, FCFOP, FICMS_CST, FPIS_CST, FCOFINS_CST;
  std::optional<long double> FICMS_Aliquota, FPIS_Aliquota, FCOFINS_Aliquota;
};

}  // namespace ordalo
