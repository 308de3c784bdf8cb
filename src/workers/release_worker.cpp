#include "workers/release_worker.hpp"

#include <chrono>
#include <exception>

#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "data/food_database.hpp"
#include "food/order_claim.hpp"
#include "food/venda_item_dao.hpp"

namespace ordalo {

TMyThread2::TMyThread2(ErrorSink on_error, OrderList open_orders, Connector connect)
    : on_error_(std::move(on_error)),
      open_orders_(std::move(open_orders)),
      connect_(std::move(connect)) {
  if (!connect_) {
    connect_ = [] {
      auto connection = std::make_unique<db::Connection>(FoodConnectParams(IniFile(ConfigIniPath())));
      connection->Open();
      return connection;
    };
  }
}

void TMyThread2::Report(const std::string& text) {
  try {
    if (on_error_) on_error_(text);
  } catch (const std::exception&) {
    // A log that cannot be written must not end the worker.
  }
}

void TMyThread2::Run(const StopFlag& stop) {
  while (!stop.IsSet()) {
    for (int i = 0; i < FIntervalo; ++i)
      if (stop.WaitFor(std::chrono::seconds(1))) return;
    // A database that cannot be reached is tried again at the next pass:
    // a restart of the database must not leave orders claimed for good.
    Pass(stop);
  }
}

bool TMyThread2::Pass(const StopFlag& stop) {
  IniFile config(ConfigIniPath());
  const int minutos = config.ReadInteger("DESBLOQUEIO", "TEMPO", 1);
  const int terminal = config.ReadInteger("GERAL", "TERMINAL_COD_POCKET", 1);

  const std::vector<int> orders = open_orders_ ? open_orders_() : std::vector<int>{};
  if (orders.empty() || stop.IsSet()) return true;

  std::unique_ptr<db::Connection> connection;
  try {
    connection = connect_();
  } catch (const std::exception& e) {
    // Logged once per outage, not every ten seconds while it lasts.
    if (!sem_conexao_) Report(e.what());
    sem_conexao_ = true;
    return false;
  }
  sem_conexao_ = false;

  try {
    // A freed order is done with for now: what the process kept about it goes.
    for (int order : ReleaseIdleOrders(*connection, orders, minutos, terminal)) ForgetOrder(order);
  } catch (const std::exception& e) {
    Report(e.what());
  }
  connection->Close();
  return true;
}

}  // namespace ordalo
