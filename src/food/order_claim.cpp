/*
 * Reads and writes the claim an order header carries: VENDA_USO, terminal kind, terminal and
 * device serial. ClaimOrder sets the claim, optionally only when the order is open and unclaimed,
 * and ReleaseOrder clears it. ReleaseIdleOrders clears the claims that have not changed for longer
 * than a given number of minutes. ReadOrderUse and InUseMessage report who holds a claim. Each
 * function that touches the database runs its statements in a transaction it commits itself.
 */
#include "food/order_claim.hpp"

#include "common/text.hpp"
#include "db/firebird.hpp"

namespace ordalo {

const char* TerminalKindName(int tipo) {
  switch (tipo) {
    case 0: return "terminal comum (computador)";
    case 1: return "microterminal";
    case 2: return "comanda eletronica";
    case 3: return "integrador";
    case 4: return "pocket app";
    default: return "tipo desconhecido";
  }
}

// The stored serial is the device text cut by Utf8Prefix to kClaimSerialLength.
std::string ClaimSerial(const std::string& device) { return Utf8Prefix(device, kClaimSerialLength); }

OrderUse ReadOrderUse(db::Connection& connection, int order) {
  db::Transaction tx(connection);
  auto q = tx.Prepare(
      "SELECT CV.VENDA_USO,        CV.TIPO_TERMINAL_USO,        CV.TERMINAL_USO,        CV.SERIAL_HD_USO,        "
      "CV.TIPO_ATENDIMENTO, CV.STATUS   FROM CABECALHO_VENDA CV   WHERE NUMERO_CUPOM = :NUMERO_CUPOM ");
  q.SetInt("NUMERO_CUPOM", order);
  q.Open();
  OrderUse u;
  // An unknown order returns found false with default fields; integer columns are read with a
  // default of 0.
  if (q.Next()) {
    u.found = true;
    u.venda_uso = q.Field("VENDA_USO").AsInt(0);
    u.tipo_terminal = q.Field("TIPO_TERMINAL_USO").AsInt(0);
    u.terminal = q.Field("TERMINAL_USO").AsInt(0);
    u.serial = q.Field("SERIAL_HD_USO").AsString();
    u.tipo_atendimento = q.Field("TIPO_ATENDIMENTO").AsString();
    u.status = q.Field("STATUS").AsString();
  }
  q.Close();
  tx.Commit();
  return u;
}

std::string InUseMessage(const OrderUse& use, InUseWording wording) {
  // The prefix follows the order's kind, compared without regard to case. For example, a "MESA"
  // order held by terminal 7 with serial " ABC " and kind 1, in the second wording, gives "A mesa
  // escolhida já está em uso pelo terminal #7 - ABC (microterminal).".
  const std::string prefix = EqualsIgnoreCase(use.tipo_atendimento, "COMANDA") ? "A comanda "
                             : EqualsIgnoreCase(use.tipo_atendimento, "MESA")  ? "A mesa "
                                                                               : "A venda ";
  // Two texts on purpose: the guard's and the order header check's (see the header).
  const char* in_use = wording == InUseWording::ByAnotherTerminal ? "escolhida já está em uso por outro terminal #"
                                                                  : "escolhida já está em uso pelo terminal #";
  // A blank serial is written as "Uso desconhecido".
  const std::string serial = Trim(use.serial);
  return prefix + in_use + std::to_string(use.terminal) + " - " + (serial.empty() ? "Uso desconhecido" : serial) +
         " (" + TerminalKindName(use.tipo_terminal) + ").";
}

namespace {
const char* const kClaimSql =
    "UPDATE CABECALHO_VENDA SET SERIAL_HD_USO = :SERIAL_HD_USO, VENDA_USO = :VENDA_USO, TIPO_TERMINAL_USO = "
    ":TIPO_TERMINAL_USO, TERMINAL_USO = :TERMINAL_USO  WHERE NUMERO_CUPOM = :NUMERO_CUPOM";
}  // namespace

int OrderOfLine(db::Connection& connection, int line) {
  db::Transaction tx(connection);
  auto q = tx.Prepare("SELECT V.NUMERO_CUPOM FROM VENDA V WHERE V.CODIGO = :CODIGO");
  q.SetInt("CODIGO", line);
  q.Open();
  // A line that does not exist gives order 0.
  const int order = q.Next() ? q.Field("NUMERO_CUPOM").AsInt(0) : 0;
  q.Close();
  tx.Commit();
  return order;
}

bool ClaimOrder(db::Connection& connection, int order, const std::string& device, int terminal_code,
                bool only_if_free) {
  // A request that otherwise only reads (a buffered line) claims in a
  // transaction of its own: the claim is then the only thing it writes.
  db::Transaction tx = connection.ReadOnlyAmbient() ? db::Transaction::Own(connection) : db::Transaction(connection);
  // With only_if_free, the update matches only an open order (STATUS 'A') whose VENDA_USO is null,
  // zero or negative. When two devices race for a free order, the second finds no row to change.
  auto q = tx.Prepare(only_if_free ? std::string(kClaimSql) + " AND COALESCE(VENDA_USO, 0) <= 0 AND STATUS = 'A'"
                                   : kClaimSql);
  q.SetText("SERIAL_HD_USO", ClaimSerial(device))
      .SetInt("VENDA_USO", 1)
      .SetInt("TIPO_TERMINAL_USO", kPocketTerminalKind)
      .SetInt("TERMINAL_USO", terminal_code)
      .SetInt("NUMERO_CUPOM", order);
  q.Execute();
  // True only when exactly one header row changed; with only_if_free, an order that is already
  // claimed or is not open gives false.
  const bool changed = q.RowsAffected() == 1;
  tx.Commit();
  return changed;
}

void ReleaseOrder(db::Connection& connection, int order, int terminal_code) {
  db::Transaction tx(connection);
  auto q = tx.Prepare(kClaimSql);
  // The release writes the given terminal code and a null serial without checking which device
  // holds the claim.
  q.SetNull("SERIAL_HD_USO")
      .SetInt("VENDA_USO", 0)
      .SetInt("TIPO_TERMINAL_USO", 0)
      .SetInt("TERMINAL_USO", terminal_code)
      .SetInt("NUMERO_CUPOM", order);
  q.Execute();
  tx.Commit();
}

std::vector<int> ReleaseIdleOrders(db::Connection& connection, const std::vector<int>& orders, int minutes,
                                   int terminal_code) {
  // Order numbers are integers of the server's own register, safe to write
  // into the statement's text.
  std::string condition;
  // For orders 3 and 8 the condition is " ( NUMERO_CUPOM = 3 )  OR  ( NUMERO_CUPOM = 8 ) ". An
  // empty list returns at once and never opens a transaction.
  for (int id : orders) {
    if (!condition.empty()) condition += " OR ";
    condition += " ( NUMERO_CUPOM = " + std::to_string(id) + " ) ";
  }
  std::vector<int> freed;
  if (condition.empty()) return freed;
  db::Transaction tx(connection);  // rolled back by its destructor when a statement fails
  std::vector<int> idle_orders;
  {
    auto q = tx.Prepare(
        "SELECT NUMERO_CUPOM FROM CABECALHO_VENDA WHERE VENDA_USO = 1 AND ( " + condition +
        " ) AND DATEDIFF(MINUTE, DATAHORA_MODIFICACAO, CURRENT_TIMESTAMP) > :MINUTOS ");
    q.SetInt("MINUTOS", minutes);
    q.Open();
    while (q.Next()) idle_orders.push_back(q.Field(0).AsInt(0));
    q.Close();
  }
  // Each is freed on its own, still under the idle condition, so that the
  // result names exactly the orders freed: one claimed again meanwhile stays
  // claimed and is not reported.
  auto u = tx.Prepare(
      "UPDATE CABECALHO_VENDA SET VENDA_USO = :VENDA_USO, TIPO_TERMINAL_USO = :TIPO_TERMINAL_USO, "
      "TERMINAL_USO = :TERMINAL_USO, SERIAL_HD_USO = :SERIAL_HD_USO WHERE NUMERO_CUPOM = :NUMERO_CUPOM "
      "AND VENDA_USO = 1 AND DATEDIFF(MINUTE, DATAHORA_MODIFICACAO, CURRENT_TIMESTAMP) > :MINUTOS ");
  for (int order : idle_orders) {
    u.SetInt("VENDA_USO", 0)
        .SetInt("TIPO_TERMINAL_USO", 0)
        .SetInt("TERMINAL_USO", terminal_code)
        .SetNull("SERIAL_HD_USO")
        .SetInt("MINUTOS", minutes)
        .SetInt("NUMERO_CUPOM", order);
    u.Execute();
    if (u.RowsAffected() > 0) freed.push_back(order);
  }
  tx.Commit();
  return freed;
}

}  // namespace ordalo
