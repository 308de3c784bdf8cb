#include "host/standard_workers.hpp"

#include "dispatch/open_order_register.hpp"
#include "workers/listing_worker.hpp"
#include "workers/release_worker.hpp"
#include "host/server_host.hpp"
#include "dispatch/request_journal.hpp"

namespace ordalo {

void InstallStandardWorkers(ServerHost& host) {
  auto error_log = [&host](const std::string& text) { host.journal().ErrorLog(text); };
  auto open_orders = [&host] { return host.open_orders().Orders(); };
  host.SetWorkers(
      [&host, error_log] { return std::make_unique<ListingWorker>(host.groups(), host.listed_codes(), error_log); },
      [error_log, open_orders] { return std::make_unique<TMyThread2>(error_log, open_orders); }, {});
}

}  // namespace ordalo
