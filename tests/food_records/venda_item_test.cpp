/*
 * Checks TVendaItem::SetJson, which fills a sale line from a JSON object, and ToJsonResposta,
 * which answers with the line's id. Read applies a payload to a default item, and Describe prints
 * every field so the result can be compared with an expected item. The cases pin down the reading
 * rules: a value may be text or a JSON number, and empty or null values count as not sent.
 * Integers must be whole decimal text, and a dot in a decimal is turned into a comma before it is
 * read. The total is price times quantity, except on fraction lines, which keep the total sent.
 */
#include "food/venda_item.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace ordalo {
namespace {

using json = nlohmann::ordered_json;

// Where long double is wider than double, 21 significant digits tell 0.1L apart from 0.1 widened
// from a double.
std::string Num(long double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.21Lg", x);
  return buf;
}

// Every field, so that a comparison shows what differs and catches a key
// that lands in the wrong field.
std::string Describe(const TVendaItem& i) {
  return "AtendimentoId=" + std::to_string(i.FAtendimentoId) + " Codigo=" + i.FCodigo +
         " ProdutoId=" + std::to_string(i.FProdutoId) + " FuncionarioId=" + std::to_string(i.FFuncionarioId) +
         " ComplementoId=" + std::to_string(i.FComplementoId) + " NumeroItem=" + std::to_string(i.FNumeroItem) +
         " Nome=" + i.FNome + " Quantidade=" + Num(i.FQuantidade) + " Quantidade2=" + Num(i.FQuantidade2) +
         " Quantidade3=" + Num(i.FQuantidade3) + " TipoItem=" + std::to_string(static_cast<int>(i.FTipoItem)) +
         " ValorDesconto=" + Num(i.FValorDesconto) + " ValorServico=" + Num(i.FValorServico) +
         " ValorTotal=" + Num(i.FValorTotal) + " ValorUnitario=" + Num(i.FValorUnitario) +
         " AtendimentoItemId=" + std::to_string(i.FAtendimentoItemId) +
         " LocalEstoqueId=" + std::to_string(i.FLocalEstoqueId) + " TipoProduto=" + i.FTipoProduto +
         " AtendimentoItemIdPrincipal=" + std::to_string(i.FAtendimentoItemIdPrincipal) +
         " Aliquotas=" + Num(i.FAliquotaCOFINS) + "/" + Num(i.FAliquotaICMS) + "/" + Num(i.FAliquotaPIS) +
         " CSTs=" + i.FCSTCOFINS + "/" + i.FCSTICMST + "/" + i.FCSTPIS + " NCM=" + i.FNCM + " CFOP=" + i.FCFOP +
         " PrecoCusto=" + Num(i.FPrecoCusto) + " Unidade=" + i.FUnidade;
}

// The payload must be valid JSON, because json::parse throws here. The item starts from its
// defaults, so it holds only what SetJson set.
TVendaItem Read(const char* payload) {
  TVendaItem item;
  item.SetJson(json::parse(payload));
  return item;
}

// In the integer case, "12A", "12.0", "2147483648" (past int range) and the JSON number 12.0 are
// refused, while "-3", "+4" and " 2" are read. In the decimal case, "1.234.5" becomes "1,234,5"
// and "1.234,56" becomes "1,234,56", so both are refused, while "1e2" reads as 100 and "12." reads
// as 12.
TEST(TVendaItem, SetJsonFillsEachFieldFromItsKey) {
  struct Case {
    const char* name;
    const char* payload;
    std::function<void(TVendaItem&)> expect;  // applied to a new line
  } cases[] = {
      {"every key as text",
       R"({"itemCaixa":"15","itemIdPrincipal":"3","numeroCupom":"120","localEstoqueId":"2","code":"7891000",
           "Id":"55","item":"4","itemProd":"6","name":"Pizza grande","idFuncionario":"9","quantity":"1.5",
           "qtde":"0.5","type":"0","desconto":"1.25","servico":"0.10","totalPrice":"99","price":"10"})",
       [](TVendaItem& e) {
         e.FAtendimentoItemId = 15, e.FAtendimentoItemIdPrincipal = 3, e.FAtendimentoId = 120;
         e.FLocalEstoqueId = 2, e.FCodigo = "7891000", e.FProdutoId = 55, e.FComplementoId = 4;
         e.FNumeroItem = 6, e.FNome = "Pizza grande", e.FFuncionarioId = 9, e.FQuantidade = 1.5L;
         // The text "0.10" reads as 0.1L. Type "0" leaves the kind at its default, so "totalPrice"
         // 99 is ignored and the total is 10 × 1.5 = 15.
         e.FQuantidade2 = 0.5L, e.FValorDesconto = 1.25L, e.FValorServico = 0.1L, e.FValorUnitario = 10;
         e.FValorTotal = 15;  // price x quantity: "totalPrice" counts only for fractions
       }},
      {"every key as a JSON number",
       R"({"itemCaixa":15,"itemIdPrincipal":3,"numeroCupom":120,"localEstoqueId":2,"code":7891000,"Id":55,
           "item":4,"itemProd":6,"idFuncionario":9,"quantity":1.5,"qtde":0.1,"type":0,"desconto":1.25,
           "servico":0.1,"totalPrice":99,"price":10})",
       [](TVendaItem& e) {
         e.FAtendimentoItemId = 15, e.FAtendimentoItemIdPrincipal = 3, e.FAtendimentoId = 120;
         e.FLocalEstoqueId = 2, e.FCodigo = "7891000", e.FProdutoId = 55, e.FComplementoId = 4;
         e.FNumeroItem = 6, e.FFuncionarioId = 9, e.FQuantidade = 1.5L;
         e.FQuantidade2 = 0.1L;  // read from its text, not widened from a double
         e.FValorDesconto = 1.25L, e.FValorServico = 0.1L, e.FValorUnitario = 10, e.FValorTotal = 15;
       }},
      {"a fraction keeps the total it was sent, comma or dot",
       R"({"type":1,"totalPrice":"7,30","price":"10","quantity":"2"})",
       [](TVendaItem& e) {
         // A fraction line (type 1) keeps the sent 7,30 as its total, instead of 10 × 2 = 20.
         e.FTipoItem = TTipoItemLancado::tilFracao, e.FValorTotal = 7.3L, e.FValorUnitario = 10, e.FQuantidade = 2;
       }},
      {"a fraction without a total", R"({"type":"1","price":"10","quantity":"2"})",
       [](TVendaItem& e) { e.FTipoItem = TTipoItemLancado::tilFracao, e.FValorUnitario = 10, e.FQuantidade = 2; }},
      {"a quantity that does not read", R"({"quantity":"abc","price":"10"})",
       [](TVendaItem& e) { e.FValorUnitario = 10; }},
      {"empty and null values are not sent", R"({"itemCaixa":"","code":"","quantity":null,"Id":{},"name":[]})",
       [](TVendaItem&) {}},
      {"keys are case-sensitive", R"({"id":"5","ID":"6","Quantity":"2","Code":"X"})", [](TVendaItem&) {}},
      {"integers must be whole decimal integers; blanks around one are ignored",
       R"({"itemCaixa":"12A","Id":"12.0","item":"-3","itemProd":"+4","idFuncionario":"2147483648",
           "numeroCupom":12.0,"localEstoqueId":" 2"})",
       [](TVendaItem& e) { e.FComplementoId = -3, e.FNumeroItem = 4, e.FLocalEstoqueId = 2; }},
      {"decimals: every dot becomes a comma first",
       R"({"quantity":"1.234.5","qtde":"1.234,56","desconto":"-2.5","servico":"1e2","price":"12."})",
       [](TVendaItem& e) { e.FValorDesconto = -2.5L, e.FValorServico = 100, e.FValorUnitario = 12; }},
      {"kinds outside the list keep their ordinal", R"({"type":5,"price":"3","quantity":"2"})",
       [](TVendaItem& e) {
         // Ordinal 5 is kept as it is. Since it is not a fraction, the total is recomputed as 3 ×
         // 2 = 6.
         e.FTipoItem = static_cast<TTipoItemLancado>(5), e.FValorUnitario = 3, e.FQuantidade = 2, e.FValorTotal = 6;
       }},
      {"a kind that does not read is a main item", R"({"type":"x","price":"3","quantity":"2"})",
       [](TVendaItem& e) { e.FValorUnitario = 3, e.FQuantidade = 2, e.FValorTotal = 6; }},
  };
  for (const auto& c : cases) {
    TVendaItem expected;
    c.expect(expected);
    // Both sides start from a default item, so only the fields the payload sets can differ.
    EXPECT_EQ(Describe(Read(c.payload)), Describe(expected)) << c.name;
  }
}

TEST(TVendaItem, SetJsonLeavesWhatWasNotSentAndRecomputesTheTotal) {
  TVendaItem item;
  item.FNome = "Suco";
  item.FQuantidade = 3;
  item.FAtendimentoItemId = 77;
  item.FValorTotal = 1;
  // An empty name counts as not sent, so "Suco" stays. The kept quantity 3 times the new price 2.5
  // gives a total of 7.5, which replaces the old total of 1.
  item.SetJson(json::parse(R"({"price":"2.5","name":""})"));
  TVendaItem expected;
  expected.FNome = "Suco", expected.FQuantidade = 3, expected.FAtendimentoItemId = 77;
  expected.FValorUnitario = 2.5L, expected.FValorTotal = 7.5L;
  EXPECT_EQ(Describe(item), Describe(expected));
}

TEST(TVendaItem, SetJsonWithAnythingButAnObjectChangesNothing) {
  // A failed parse with exceptions off, an array, a string, null and a number are none of them
  // objects. Each must leave even the total of 99 as it is, not recompute it as 1 × 2 = 2.
  const json values[] = {json::parse("{broken", nullptr, false), json::parse(R"([{"price":"2"}])"),
                         json("text"), json(nullptr), json(12)};
  for (const auto& v : values) {
    TVendaItem item;
    item.FQuantidade = 1, item.FValorUnitario = 2, item.FValorTotal = 99;
    const std::string before = Describe(item);
    item.SetJson(v);
    EXPECT_EQ(Describe(item), before) << v.dump();
  }
}

TEST(TVendaItem, ToJsonRespostaCarriesAPositiveIdAsText) {
  struct Case {
    int id;
    const char* dump;
  } cases[] = {{987, R"({"ID":"987"})"}, {1, R"({"ID":"1"})"}, {0, "{}"}, {-4, "{}"}};
  for (const auto& c : cases) {
    TVendaItem item;
    item.SetAtendimentoItemId(c.id);
    EXPECT_EQ(item.ToJsonResposta().dump(), c.dump) << c.id;
  }
}

}  // namespace
}  // namespace ordalo
