#pragma once
// The receipt lines of an order for its fiscal receipt: the active item rows
// of products that may be merged (PERMITIR_AGRUPAR_FECHAMENTO 1, summed) and
// of those that go one by one (0); any other value keeps a product off the
// receipt. Read on the caller's DAO, within the request's thread.

#include <optional>
#include <string>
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

}  // namespace ordalo
