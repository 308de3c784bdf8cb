#include "fiscal/cfe_total.hpp"

#include <cmath>

#include "fiscal/cfe.hpp"
#include "fiscal/cfe_xml.hpp"

namespace ordalo {

namespace {

// A money value as the writer puts it in the XML, in units of 10^-decimals.
long long MoedaComoEnviada(int decimals, Currency valor) {
  long long unidade = kCurrencyScale;
  for (int i = 0; i < decimals; ++i) unidade /= 10;
  return TextoParaMoeda(FormatarMoedaXML(decimals, valor)) / unidade;
}

}  // namespace

TotalCalculado TotalCalculadoPeloSAT(const TCFe& cfe) {
  long long minimo = 0, maximo = 0;  // cents
  const TCFeItens& itens = cfe.Itens();
  for (int i = 0; i < itens.Count(); ++i) {
    const TCFeItensItem& it = itens.GetItem(i);
    const bool truncar = it.TipoProduto() == TTipoProduto::tpCombustiveis;
    const int casas_preco = truncar ? 3 : 2;
    // qCom as written (4 decimals) times vUnCom as written, in units of
    // 10^-(4 + casas_preco); a cent is `centavo` of them.
    const long long quantidade = std::llround(TextoParaValor(FormatarNumeroXML(4, it.Quantidade())) * 10000);
    // 128 bits: a quantity and a price that are each large still multiply.
    const __int128 produto = static_cast<__int128>(quantidade) * MoedaComoEnviada(casas_preco, it.Preco());
    const long long centavo = truncar ? 100000 : 10000;
    const long long inteiro = static_cast<long long>(produto / centavo);
    const long long resto = static_cast<long long>(produto % centavo);
    long long baixo = inteiro, alto = inteiro;
    if (!truncar) {
      if (2 * resto > centavo) baixo = alto = inteiro + 1;
      else if (2 * resto == centavo) alto = inteiro + 1;
    }
    const long long ajuste = (it.Acrescimo() > 0 ? MoedaComoEnviada(2, it.Acrescimo()) : 0) -
                             (it.Desconto() > 0 ? MoedaComoEnviada(2, it.Desconto()) : 0);
    minimo += baixo + ajuste;
    maximo += alto + ajuste;
  }
  const TCFeTotais& totais = cfe.Totais();
  long long subtotal = 0;
  if (totais.Desconto() > 0) subtotal = -MoedaComoEnviada(2, totais.Desconto());
  else if (totais.Acrescimo() > 0) subtotal = MoedaComoEnviada(2, totais.Acrescimo());
  const Currency por_centavo = kCurrencyScale / 100;
  return TotalCalculado{(minimo + subtotal) * por_centavo, (maximo + subtotal) * por_centavo};
}

}  // namespace ordalo
