#pragma once
// The receipt lines of an order: the active item rows of products that may
// be merged (PERMITIR_AGRUPAR_FECHAMENTO 1, summed) and of those that go one
// by one (0); any other value keeps a product off the receipt. The fiscal
// receipt reads them here; the receipt texts build their own selection on
// the same query. Read on the caller's DAO, within the request's thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ordalo {

class TADDAO;

struct TLinhaCupomFiscal {
  std::string CodigoBarra, Descricao;
  long double Quantidade = 0, QtdeItemPrincipal = 1;
  int TipoItem = 0;
  long double ValorTotal = 0, DescontoValor = 0, DescontoValorRateado = 0;
  int CupomImprimir = 1;
  long double CupomValorUnitario = 0, CupomDescontoValor = 0;
  long double ValorIBPT = 0, ValorIBPTComplementos = 0;
  std::string Unidade;
  int CodigoInterno = 0;
  std::string Nome, Embalagem, ANPCodigo;
  std::optional<int> GerarTagGTIN;
  std::optional<std::string> GTINTributacao, ClassificacaoFiscal;
  std::string CestProd, CestNCM, CFOP;
  std::string SituacaoTributaria, PisCst, CofinsCst;
  std::optional<long double> IcmsSaida, Pis, Cofins;
};

std::vector<TLinhaCupomFiscal> LerLinhasCupomFiscal(TADDAO& dao, int AAtendimentoId);

// The SQL of the receipt lines of order :ATENDIMENTO_ID, each line's VENDA V
// row with its product P (found by its bar code or an extra code PC), the
// product's NATUREZA N and its TBL_NCM row NCM: the merged half selects
// `colunas_somadas` grouped by `agrupamento`, the one-by-one half selects
// `colunas_avulsas` (both halves' columns must match), then `ordem` when given.
std::string LinhasCupomSql(std::string_view colunas_somadas, std::string_view agrupamento,
                           std::string_view colunas_avulsas, std::string_view ordem = {});

}  // namespace ordalo
