/*
 * Copies an order request's JSON members into TComandaDTO, each one only when it is sent as
 * non-empty text.
 */
#include "food/comanda_dto.hpp"

#include <nlohmann/json.hpp>

#include "common/pt_br.hpp"
#include "food/record_json.hpp"

namespace ordalo {

void TComandaDTO::SetJson(const nlohmann::ordered_json& AValue) {
  if (!AValue.is_object()) return;
  std::string v;
  // Leaves the member's text in v for the assignment that follows; a missing or empty member keeps
  // the field's earlier value.
  auto sent = [&](const char* key) {
    v = JsonMemberText(AValue, key);
    return !v.empty();
  };
  if (sent("dispositivo")) FDispositivo = v;
  if (sent("comanda")) FComandaId = v;
  if (sent("mesa")) FMesaId = TextToInteger(v);
  if (sent("idFuncionario")) FFuncionarioId = TextToInteger(v);
  if (sent("idCliente")) FClienteId = TextToInteger(v);
  if (sent("numeroCupom")) FVendaId = TextToInteger(v);
  if (sent("cgc")) FDocumento = v;
  if (sent("subTotal")) FSubtotal = ParseNumberPtBr(v, 0);
}

}  // namespace ordalo
