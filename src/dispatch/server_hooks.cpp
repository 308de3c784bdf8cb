/*
 * Forwards each hook to the journal or the open-order register it was built with. Only the guard
 * does work of its own here.
 */
#include "dispatch/server_hooks.hpp"

#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "dispatch/open_order_register.hpp"
#include "dispatch/request_journal.hpp"
#include "dispatch/terminal_guard.hpp"

namespace ordalo {

void ServerHooks::Journal(int tipo, const std::string& payload) { journal_.Journal(tipo, payload); }

void ServerHooks::PosLog(const std::string& payload) { journal_.PosLog(payload); }

void ServerHooks::UpdateRegister(int order, int tipo, const std::string& payload) {
  orders_.Update(order, tipo, payload);
}

GuardVerdict ServerHooks::Guard(const std::string& payload, int tipo, db::Connection& connection) {
  // The terminal code is read from Config.ini on each call rather than held, with 0 when the key
  // is missing. CheckTerminalUse then writes it with any claim it makes.
  int terminal = IniFile(ConfigIniPath()).ReadInteger("GERAL", "TERMINAL_COD_POCKET", 0);
  return CheckTerminalUse(payload, tipo, connection, terminal);
}

int ServerHooks::WaitingTurnMs() { return orders_.WaitingTurnMs(); }

void ServerHooks::ClosingEnded(int order) { orders_.ClosingEnded(order); }

void ServerHooks::ErrorLog(const std::string& text) { journal_.ErrorLog(text); }

}  // namespace ordalo
