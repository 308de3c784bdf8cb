// The total a device computes for a sale document: each item's qCom x vUnCom
// to the cent (rounded, or truncated for fuel), its discount and addition,
// the subtotal's discount or addition; a product on exactly half a cent
// gives a range, since devices round that case either way.

#include <gtest/gtest.h>

#include <vector>

#include "fiscal/cfe.hpp"
#include "fiscal/cfe_total.hpp"

namespace ordalo {
namespace {

constexpr Currency R(double reais) { return static_cast<Currency>(reais * kCurrencyScale + (reais >= 0 ? 0.5 : -0.5)); }

struct Item {
  long double quantidade;
  double preco;
  double desconto = 0, acrescimo = 0;
  bool combustivel = false;
};

struct Case {
  const char* name;
  std::vector<Item> itens;
  double desconto_subtotal, acrescimo_subtotal;
  double minimo, maximo;
};

TEST(CFeTotal, ItemsRoundedOrTruncatedToTheCentThenAdjusted) {
  const std::vector<Case> cases = {
      {"weighed line rounds down", {{0.455L, 69.90}}, 0, 0, 31.80, 31.80},
      {"rounds up", {{0.456L, 69.90}}, 0, 0, 31.87, 31.87},
      {"exactly half a cent", {{0.5L, 0.25}}, 0, 0, 0.12, 0.13},
      {"each line to the cent, then summed", {{0.455L, 69.90}, {0.455L, 69.90}}, 0, 0, 63.60, 63.60},
      {"fuel truncated, price to 3 decimals", {{10.1234L, 5.999, 0, 0, true}}, 0, 0, 60.73, 60.73},
      {"item discount and addition", {{2, 10.00, 1.50}, {1, 5.00, 0, 0.25}}, 0, 0, 23.75, 23.75},
      {"subtotal discount", {{1, 42.30}}, 2.30, 0, 40.00, 40.00},
      {"subtotal addition", {{1, 42.30}}, 0, 4.23, 46.53, 46.53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCFe cfe;
    for (const Item& i : c.itens) {
      TCFeItensItem& it = cfe.Itens().Add();
      if (i.combustivel) it.SetTipoProduto(TTipoProduto::tpCombustiveis);
      it.SetQuantidade(i.quantidade);
      it.SetPreco(R(i.preco));
      if (i.desconto > 0) it.SetDesconto(R(i.desconto));
      if (i.acrescimo > 0) it.SetAcrescimo(R(i.acrescimo));
    }
    if (c.desconto_subtotal > 0) cfe.Totais().SetDesconto(R(c.desconto_subtotal));
    if (c.acrescimo_subtotal > 0) cfe.Totais().SetAcrescimo(R(c.acrescimo_subtotal));
    const TotalCalculado t = TotalCalculadoPeloSAT(cfe);
    EXPECT_EQ(t.minimo, R(c.minimo));
    EXPECT_EQ(t.maximo, R(c.maximo));
  }
}

}  // namespace
}  // namespace ordalo
