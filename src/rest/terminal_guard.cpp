/*
 * Decides whether a request may work on an order that several terminals can share. For a positive
 * order number, a non-zero terminal type first tries to claim the order row with a conditional
 * UPDATE. If there is no claim, it reads who holds the order and answers either a pass or a 404
 * refusal whose JSON message names the other terminal. Each claim and each read runs in its own
 * committed transaction.
 */
#include "rest/terminal_guard.hpp"

#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "db/firebird.hpp"
#include "rest/payload_fields.hpp"

namespace ordalo {

namespace {

// The device identifier is cut to this many characters both when claiming and when comparing with
// SERIAL_HD_USO, so the two always match.
constexpr size_t kSerialLength = 13;
constexpr int kTipoTerminalPocket = 4;

struct Uso {
  bool found = false;
  int venda_uso = 0;
  int tipo_terminal = 0;
  int terminal = 0;
  std::string serial;
  std::string tipo_atendimento;
};

Uso LerUso(db::Connection& connection, int order) {
  db::Transaction tx(connection);
  auto q = tx.Prepare(
      "SELECT CV.VENDA_USO,        CV.TIPO_TERMINAL_USO,        CV.TERMINAL_USO,        CV.SERIAL_HD_USO,        "
      "CV.TIPO_ATENDIMENTO   FROM CABECALHO_VENDA CV   WHERE NUMERO_CUPOM = :NUMERO_CUPOM ");
  q.SetInt("NUMERO_CUPOM", order);
  q.Open();
  Uso u;
  // When no row is found, `found` stays false, and the caller treats that as a pass.
  if (q.Next()) {
    u.found = true;
    u.venda_uso = q.Field("VENDA_USO").AsInt(0);
    u.tipo_terminal = q.Field("TIPO_TERMINAL_USO").AsInt(0);
    u.terminal = q.Field("TERMINAL_USO").AsInt(0);
    u.serial = q.Field("SERIAL_HD_USO").AsString();
    u.tipo_atendimento = q.Field("TIPO_ATENDIMENTO").AsString();
  }
  q.Close();
  tx.Commit();
  return u;
}

// Claims the order only while it is free; true when this request claimed it.
bool Reivindicar(db::Connection& connection, int order, const std::string& serial, int terminal_code) {
  try {
    db::Transaction tx(connection);
    // The COALESCE condition makes this a compare-and-set. A row whose VENDA_USO is null or not
    // positive is claimed; a held row is left untouched and RowsAffected is 0.
    auto q = tx.Prepare(
        "UPDATE CABECALHO_VENDA SET SERIAL_HD_USO = :SERIAL_HD_USO, VENDA_USO = :VENDA_USO, "
        "TIPO_TERMINAL_USO = :TIPO_TERMINAL_USO, TERMINAL_USO = :TERMINAL_USO  WHERE NUMERO_CUPOM = :NUMERO_CUPOM "
        "AND COALESCE(VENDA_USO, 0) <= 0");
    q.SetText("SERIAL_HD_USO", serial)
        .SetInt("VENDA_USO", 1)
        .SetInt("TIPO_TERMINAL_USO", kTipoTerminalPocket)
        .SetInt("TERMINAL_USO", terminal_code)
        .SetInt("NUMERO_CUPOM", order);
    q.Execute();
    bool claimed = q.RowsAffected() == 1;
    tx.Commit();
    return claimed;
  } catch (const db::DbError&) {
    // A claim that fails (a concurrent claim of the same row, say) is rolled
    // back; the order is read again below.
    return false;
  }
}

GuardVerdict Recusa(int order, const std::string& mensagem, const char* tipo) {
  GuardVerdict v;
  v.pass = false;
  v.order = order;
  nlohmann::ordered_json j;
  j["MSG_ERRO_SISTEMA"] = mensagem;
  j["MSG_ERRO_TIPO"] = tipo;
  v.refusal = std::make_unique<THttpStatus404>();
  v.refusal->SetJsonDetails(j.dump());
  return v;
}

GuardVerdict EmUsoPorOutro(int order, int tipo, const Uso& u) {
  std::string prefixo = EqualsIgnoreCase(u.tipo_atendimento, "COMANDA") ? "A comanda "
                        : EqualsIgnoreCase(u.tipo_atendimento, "MESA")  ? "A mesa "
                                                                        : "A venda ";
  std::string serial = Trim(u.serial);
  std::string msg = prefixo + "escolhida já está em uso por outro terminal #" + std::to_string(u.terminal) + " - " +
                    (serial.empty() ? "Uso desconhecido" : serial) + " (" + NomeTipoTerminal(u.tipo_terminal) + ").";
  // The error type is "2" when the requesting terminal has a non-zero type and "3" for type 0.
  return Recusa(order, msg, tipo != 0 ? "2" : "3");
}

}  // namespace

const char* NomeTipoTerminal(int tipo) {
  switch (tipo) {
    case 0: return "terminal comum (computador)";
    case 1: return "microterminal";
    case 2: return "comanda eletronica";
    case 3: return "integrador";
    case 4: return "pocket app";
    default: return "tipo desconhecido";
  }
}

GuardVerdict VerificarUsoTerminal(const std::string& payload, int tipo, db::Connection& connection,
                                  int terminal_code) {
  PayloadFields f = ReadPayloadFields(payload);
  const int order = f.numeroCupom;
  const std::string serial = Utf8Prefix(f.dispositivo, kSerialLength);
  GuardVerdict pass;
  pass.order = order;
  // A missing or non-positive order number needs no guard.
  if (order <= 0) return pass;

  // Type 0 never claims; it only checks.
  if (tipo != 0 && Reivindicar(connection, order, serial, terminal_code)) return pass;
  Uso u = LerUso(connection, order);
  if (!u.found) return pass;
  // An order held under the same serial counts as this device's own claim and passes.
  if (u.venda_uso > 0) return u.serial != serial ? EmUsoPorOutro(order, tipo, u) : std::move(pass);
  // A type-0 request on an order that is no longer held is refused as automatically closed.
  if (tipo == 0) return Recusa(order, "Venda fechada automaticamente.", "3");
  // Free again between the claim and the read (released by its holder): one
  // more try decides it.
  if (Reivindicar(connection, order, serial, terminal_code)) return pass;
  u = LerUso(connection, order);
  // After a second failed claim, an order that is still free, or one held by this serial, passes.
  if (u.venda_uso > 0 && u.serial != serial) return EmUsoPorOutro(order, tipo, u);
  return pass;
}

}  // namespace ordalo
