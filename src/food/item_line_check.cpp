/*
 * Validates a front end's item line by reducing it to ASCII, parsing it as bounded JSON and
 * loading it into a TVendaItem. The line is then checked for kind, product, quantity, text lengths
 * and prices, in that order. The first failed check returns its Portuguese message.
 */
#include "food/item_line_check.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "common/bounded_json.hpp"
#include "common/pt_br.hpp"
#include "common/text.hpp"
#include "food/record_json.hpp"
#include "food/venda_item.hpp"

namespace ordalo {

namespace {

std::string Number(long double x) { return FormatNumberPtBr(x, 3); }
}  // namespace


std::optional<std::string> CheckIncomingLine(const std::string& payload) {
  nlohmann::ordered_json j = ParseBoundedJson(ReduceToAscii(payload));
  if (!j.is_object()) return InvalidJsonMessage(payload);
  TVendaItem item;
  item.SetJson(j);
  const int kind = static_cast<int>(item.FTipoItem);
  // Kind 5 is the service charge, which only the server writes.
  if (kind < 0 || kind > 4) return "Tipo de item inválido: " + std::to_string(kind) + ".";
  const long double q = item.FQuantidade;
  // The finite check has to come first: a NaN compares false with kMaxLineQuantity and would
  // otherwise pass the upper bound.
  if (!std::isfinite(static_cast<double>(q)) || q >= kMaxLineQuantity) return "Quantidade inválida: " + Number(q) + ".";
  // A free complement may have a quantity of zero but needs a non-blank name. Every other kind
  // needs a product id above zero or a non-blank code, and a quantity strictly above zero.
  if (item.FTipoItem == TTipoItemLancado::tilComplementoLivre) {
    if (Trim(item.FNome).empty()) return std::string("Complemento sem texto.");
    if (q < 0) return "Quantidade inválida: " + Number(q) + ".";
  } else {
    if (item.FProdutoId <= 0 && Trim(item.FCodigo).empty()) return std::string("Item sem produto.");
    if (!(q > 0)) return "Quantidade inválida: " + Number(q) + ".";
  }
  // The texts the line stores as sent, against their columns: told now, not
  // found at the kitchen send.
  const std::size_t nome_max = item.FTipoItem == TTipoItemLancado::tilComplementoLivre ? 500 : 100;
  if (item.FNome.size() > nome_max)
    return "Descrição com mais de " + std::to_string(nome_max) + " caracteres.";
  if (item.FCodigo.size() > 20) return std::string("Código com mais de 20 caracteres.");
  // The unit price and the total price must each be finite and not negative; zero is accepted for
  // both.
  for (long double price : {item.FValorUnitario, item.FValorTotal})
    if (!std::isfinite(static_cast<double>(price)) || price < 0) return "Preço inválido: " + Number(price) + ".";
  return std::nullopt;
}

}  // namespace ordalo
