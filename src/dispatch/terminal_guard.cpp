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

// Operations that change an order: a closed order refuses them. A line (3)
// is among them: buffered for a closed order it would be answered {} and
// then dropped at the kitchen send.
bool Writes(int tipo) { return tipo == 3 || tipo == 6 || tipo == 7 || tipo == 8 || tipo == 24 || tipo == 25; }

// Operation 7 answers every refusal with its own failure answer, which its
// front ends already read.
GuardVerdict ClientChangeRefusal(int order, const std::string& client) {
  GuardVerdict v;
  v.pass = false;
  v.order = order;
  v.refusal = std::make_unique<THttpStatus404>();
  v.refusal->SetMensagemErro("Erro ao trocar cliente na venda (" + std::to_string(IntegerOrDefault(client, 0)) + ")");
  v.refusal->SetJsonDetails(R"({"CLIENTE_CONTROLE":"0"})");
  return v;
}

// What a request names: its order, its device and, for operations on one
// line, that line.
struct Named {
  int order = 0;
  std::string device;
  int line = 0;
  std::string client;  // operation 7
};

Named ReadNamed(const std::string& payload, int tipo) {
  Named n;
  if (tipo == 7) {
    // Read as the operation itself reads its fields.
    std::vector<std::string> fields = SplitLoose(payload, ';');
    if (!fields.empty()) n.order = IntegerOrDefault(fields[0], 0);
    if (fields.size() > 1) n.client = fields[1];
    if (fields.size() > 4) n.device = fields[4];
    return n;
  }
  PayloadFields f = ReadPayloadFields(payload);
  n.order = f.numeroCupom;
  n.device = f.dispositivo;
  if (tipo == 3 || tipo == 8) n.line = f.itemCaixa;
  return n;
}

}  // namespace

bool GuardReadsDatabase(const std::string& payload, int tipo) {
  const Named named = ReadNamed(payload, tipo);
  return named.order > 0 || named.line > 0;
}

GuardVerdict CheckTerminalUse(const std::string& payload, int tipo, db::Connection& connection,
                                  int terminal_code) {
  Named named = ReadNamed(payload, tipo);
  auto refuse = [&](int order, const std::string& message) {
    return tipo == 7 ? ClientChangeRefusal(order, named.client) : Refusal(order, message, tipo != 0 ? "2" : "3");
  };
  auto in_use = [&](int order, const OrderUse& u) {
    return tipo == 7 ? ClientChangeRefusal(order, named.client) : InUseRefusal(order, tipo, u);
  };

  // A request about one line is about that line's order: a line of another
  // order than the one named is refused, and without an order named the
  // line's own order is guarded (and its lines are buffered there).
  int order = named.order;
  if (named.line > 0) {
    const int line_order = OrderOfLine(connection, named.line);
    if (line_order > 0) {
      if (order > 0 && order != line_order) return refuse(order, "O item escolhido não pertence a esta venda.");
      order = line_order;
    } else if (tipo == 3) {
      // A change of a line that does not exist: the kitchen send would drop it.
      return refuse(order, "Erro ao obter item do banco de dados.");
    }
  }
  const std::string serial = ClaimSerial(named.device);
  GuardVerdict pass;
  pass.order = order;
  if (order <= 0) return pass;

  auto claim = [&] {
    try {
      return ClaimOrder(connection, order, serial, terminal_code, /*only_if_free=*/true);
    } catch (const db::DbError&) {
      // A claim that fails (a concurrent claim of the same row, say) is rolled
      // back; the order is read again below and decides.
      return false;
    }
  };
  // The order is read first: most requests name an order that their device
  // already holds, and one read settles them. Only a free open order is
  // claimed, and the claim checks again that it is free, so a claim that loses
  // a race reads the order again and decides as before.
  OrderUse u = ReadOrderUse(connection, order);
  if (tipo != 0 && u.found && u.venda_uso <= 0 && u.status == "A") {
    if (claim()) return pass;
    u = ReadOrderUse(connection, order);
  }
  if (u.venda_uso > 0 && u.serial != serial) return in_use(order, u);
  // A missing order reads as free: operation 0 is refused for it too.
  if (u.venda_uso <= 0 && tipo == 0) return refuse(order, "Venda fechada automaticamente.");
  // A line for an order that does not exist would be dropped at the kitchen send.
  if (!u.found) return tipo == 3 ? refuse(order, "A venda escolhida não existe.") : std::move(pass);
  // A closed order is never claimed: what would change it is refused, what
  // reads it (and the closing itself, which answers for a closed order) passes.
  if (u.status != "A") return Writes(tipo) ? refuse(order, "A venda escolhida já está fechada.") : std::move(pass);
  if (u.venda_uso > 0) return pass;
  // Free again between the claim and the read (released by its holder): one
  // more try decides it.
  if (claim()) return pass;
  u = ReadOrderUse(connection, order);
  if (u.venda_uso > 0 && u.serial != serial) return in_use(order, u);
  return pass;
}

}  // namespace ordalo
