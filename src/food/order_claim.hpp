#pragma once
// The order claim: an order (a CABECALHO_VENDA row) is worked on by one device
// at a time, recorded in its VENDA_USO, TIPO_TERMINAL_USO, TERMINAL_USO and
// SERIAL_HD_USO columns. This is the one place that reads, claims and frees
// that record and words the "in use" refusals: the terminal-use guard, the
// order header DAO and the release worker all come here.
//
// Threading: stateless functions; each runs on the caller's connection, in a
// transaction of its own, and may be called from any thread.

#include <string>
#include <vector>

namespace ordalo {

namespace db {
class Connection;
}

// Orders are claimed by this server as a "pocket app".
constexpr int kPocketTerminalKind = 4;
// A claim stores (and compares) the first 13 characters of the device.
constexpr std::size_t kClaimSerialLength = 13;

// Who holds an order, as stored.
struct OrderUse {
  bool found = false;  // the order exists
  int venda_uso = 0;   // above 0: claimed
  int tipo_terminal = 0;
  int terminal = 0;
  std::string serial;  // SERIAL_HD_USO as stored
  std::string tipo_atendimento;
  std::string status;  // STATUS ("A" open)
};

// The name of a terminal kind in refusals ("pocket app" for 4, ...).
const char* TerminalKindName(int tipo);

// The device text as a claim stores it: its first 13 characters.
std::string ClaimSerial(const std::string& device);

// Reads the claim of an order; a missing order reads as free (found false).
OrderUse ReadOrderUse(db::Connection& connection, int order);

// The two wordings of the "in use" refusal. The guard says the order is used
// "por outro terminal"; the order header's own check (opening or finding the
// order of a table or tab) says "pelo terminal". Both texts are the ones the
// front ends already show, so they stay different on purpose.
enum class InUseWording { ByAnotherTerminal, ByTerminal };

// "A mesa escolhida já está em uso por outro terminal #3 - ABCDEF (microterminal)."
// and its "pelo terminal" twin; the prefix follows TIPO_ATENDIMENTO.
std::string InUseMessage(const OrderUse& use, InUseWording wording);

// The order a line (VENDA.CODIGO) belongs to; 0 when there is no such line.
int OrderOfLine(db::Connection& connection, int line);

// Claims the order for the device (its first 13 characters) as a pocket app
// with the given terminal code. With only_if_free the claim takes place only
// while the order is free, so two devices cannot both win it; the result says
// whether a row changed. A closed order (STATUS other than "A") is never
// claimed that way. Database errors propagate.
bool ClaimOrder(db::Connection& connection, int order, const std::string& device, int terminal_code,
                bool only_if_free);

// Frees the order (VENDA_USO 0, kind 0, no serial, the given terminal code).
// Database errors propagate.
void ReleaseOrder(db::Connection& connection, int order, int terminal_code);

// Frees each of the listed orders that is claimed and unchanged for more than
// `minutes` minutes, in one transaction, and returns the numbers of the
// orders it freed. Database errors propagate (and nothing is freed).
std::vector<int> ReleaseIdleOrders(db::Connection& connection, const std::vector<int>& orders, int minutes,
                                   int terminal_code);

}  // namespace ordalo
