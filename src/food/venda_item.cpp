/*
 * Fills an order line from a front end's item object and builds the small answer for a saved line.
 * SetJson works key by key, so a key that is missing or sent empty keeps the field's earlier
 * value. The same line can therefore be filled in several passes.
 */
#include "food/venda_item.hpp"

#include <nlohmann/json.hpp>

#include "food/record_json.hpp"

namespace ordalo {

void TVendaItem::SetJson(const nlohmann::ordered_json& AValue) {
  if (!AValue.is_object()) return;
  std::string v;
  // The lambda leaves the member's text in v, so each test must be used at once by the assignment
  // on its own line.
  auto sent = [&](const char* key) {
    v = JsonMemberText(AValue, key);
    return !v.empty();
  };
  if (sent("itemCaixa")) FAtendimentoItemId = TextToInteger(v);
  if (sent("itemIdPrincipal")) FAtendimentoItemIdPrincipal = TextToInteger(v);
  if (sent("numeroCupom")) FAtendimentoId = TextToInteger(v);
  if (sent("localEstoqueId")) FLocalEstoqueId = TextToInteger(v);
  if (sent("code")) FCodigo = v;
  if (sent("Id")) FProdutoId = TextToInteger(v);
  if (sent("item")) FComplementoId = TextToInteger(v);
  if (sent("itemProd")) FNumeroItem = TextToInteger(v);
  if (sent("name")) FNome = v;
  if (sent("idFuncionario")) FFuncionarioId = TextToInteger(v);
  if (sent("quantity")) FQuantidade = FrontEndTextToDecimal(v);
  if (sent("qtde")) FQuantidade2 = FrontEndTextToDecimal(v);
  if (sent("type")) FTipoItem = static_cast<TTipoItemLancado>(TextToInteger(v));
  if (sent("desconto")) FValorDesconto = FrontEndTextToDecimal(v);
  if (sent("servico")) FValorServico = FrontEndTextToDecimal(v);
  if (sent("totalPrice")) FValorTotal = FrontEndTextToDecimal(v);
  // Example: price "12,5" with quantity "2" gives a total of 25 for any type but 1 (fraction).
  if (sent("price")) FValorUnitario = FrontEndTextToDecimal(v);
  // A fraction's total is its share of the split item, sent by the front end;
  // every other line is priced per unit.
  if (FTipoItem != TTipoItemLancado::tilFracao) FValorTotal = FValorUnitario * FQuantidade;
}

nlohmann::ordered_json TVendaItem::ToJsonResposta() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (FAtendimentoItemId > 0) j["ID"] = std::to_string(FAtendimentoItemId);
  return j;
}

}  // namespace ordalo
