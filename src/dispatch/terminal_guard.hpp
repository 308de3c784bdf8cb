#pragma once
// The terminal-use guard: an order may be worked on by one device at a time.
// A request that names an order claimed by another device is refused; a free
// order is claimed for the sending device. The claim is one conditional
// UPDATE whose row count decides, so two devices naming the same free order
// at once cannot both pass.
//
// Threading: stateless; runs on the request's thread with its connection.

#include <string>

#include "dispatch/request_hooks.hpp"

namespace ordalo {

namespace db {
class Connection;
}

// True when the guard needs the database for this request: its payload names
// an order or, for the operations on one line, a line. Without that the guard
// passes without a statement.
bool GuardReadsDatabase(const std::string& payload, int tipo);

// terminal_code: "GERAL"/"TERMINAL_COD_POCKET", written with the claim.
GuardVerdict CheckTerminalUse(const std::string& payload, int tipo, db::Connection& connection,
                                  int terminal_code);

}  // namespace ordalo
