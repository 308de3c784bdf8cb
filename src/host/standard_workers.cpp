#include "host/standard_workers.hpp"

#include "cloud/listing_worker.hpp"
#include "cloud/release_worker.hpp"
#include "host/server_host.hpp"
#include "rest/request_journal.hpp"

namespace ordalo {

void InstallStandardWorkers(ServerHost& host) {
  auto error_log = [&host](const std::string& text) { host.journal().ErrorLog(text); };
  host.SetWorkers([error_log] { return std::make_unique<ListingWorker>(error_log); },
                  [error_log] { return std::make_unique<TMyThread2>(error_log); }, {});
}

}  // namespace ordalo
