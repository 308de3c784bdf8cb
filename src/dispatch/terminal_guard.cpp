#include "dispatch/terminal_guard.hpp"

#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "db/firebird.hpp"
#include "dispatch/payload_fields.hpp"
#include "food/order_claim.hpp"

namespace ordalo {

namespace {

GuardVerdict Refusal(int order, const std::string& mensagem, const char* tipo) {
  GuardVerdict v;
  v.pass = false;
  v.order = order;
  nlohmann::ordered_json j;
  j["MSG_ERRO_SISTEMA"] = mensagem;
  j["MSG_ERRO_TIPO"] = tipo;
  v.refusal = std::make_unique<THttpStatus404>();
  v.refusal->SetJsonDetails(j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  return v;
}

GuardVerdict InUseRefusal(int order, int tipo, const OrderUse& u) {
  return Refusal(order, InUseMessage(u, InUseWording::ByAnotherTerminal), tipo != 0 ? "2" : "3");
}

}  // namespace

GuardVerdict VerificarUsoTerminal(const std::string& payload, int tipo, db::Connection& connection,
                                  int terminal_code) {
  PayloadFields f = ReadPayloadFields(payload);
  const int order = f.numeroCupom;
  const std::string serial = ClaimSerial(f.dispositivo);
  GuardVerdict pass;
  pass.order = order;
  if (order <= 0) return pass;

  auto claim = [&] {
    try {
      return ClaimOrder(connection, order, serial, terminal_code, /*only_if_free=*/true);
    } catch (const db::DbError&) {
      // A claim that fails (a concurrent claim of the same row, say) is rolled
      // back; the order is read again below.
      return false;
    }
  };
  if (tipo != 0 && claim()) return pass;
  OrderUse u = ReadOrderUse(connection, order);
  if (u.venda_uso > 0) return u.serial != serial ? InUseRefusal(order, tipo, u) : std::move(pass);
  // A missing order reads as free: operation 0 is refused for it too.
  if (tipo == 0) return Refusal(order, "Venda fechada automaticamente.", "3");
  if (!u.found) return pass;
  // Free again between the claim and the read (released by its holder): one
  // more try decides it.
  if (claim()) return pass;
  u = ReadOrderUse(connection, order);
  if (u.venda_uso > 0 && u.serial != serial) return InUseRefusal(order, tipo, u);
  return pass;
}

}  // namespace ordalo
