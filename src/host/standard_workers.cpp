#include "host/standard_workers.hpp"

#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "dispatch/item_buffer.hpp"
#include "dispatch/open_order_register.hpp"
#include "cloud/address_report.hpp"
#include "workers/address_reporter.hpp"
#include "workers/listing_worker.hpp"
#include "workers/release_worker.hpp"
#include "host/server_host.hpp"
#include "dispatch/request_journal.hpp"

namespace ordalo {

void InstallStandardWorkers(ServerHost& host) {
  auto error_log = [&host](const std::string& text) { host.journal().ErrorLog(text); };
  // Orders whose lines are still being taken are not idle, whatever their
  // row says: buffering does not touch the database.
  auto open_orders = [&host] {
    // Lines that waited too long, or for an order that closed, leave the
    // buffer on the same ten-second beat.
    host.DropExpiredItems();
    const int minutes = IniFile(ConfigIniPath()).ReadInteger("DESBLOQUEIO", "TEMPO", 1);
    std::vector<int> idle;
    for (int order : host.open_orders().Orders())
      if (!host.items().Busy(order, std::chrono::minutes(minutes))) idle.push_back(order);
    return idle;
  };
  host.SetWorkers(
      [&host, error_log] { return std::make_unique<ListingWorker>(host.groups(), host.listed_codes(), error_log); },
      [error_log, open_orders] { return std::make_unique<TMyThread2>(error_log, open_orders); },
      [&host] {
        // The name as typed on the window and the settings of this start;
        // the exchange itself runs on the worker's thread.
        auto client = std::make_shared<cloud::CloudClient>(cloud::CloudSettings::Read(IniFile(ConfigIniPath())));
        const std::string dns = host.settings().dns;
        const std::string hd = cloud::MachineId(ProgramDir());
        auto worker = std::make_unique<TMyThread3>([client, dns, hd](const std::function<bool()>& cancelled) {
              return cloud::ReportAddress(*client, dns, hd, cancelled);
            },
                                                   [&host](const std::string& text) { host.ShowStatus(3, text); });
        worker->FIntervalo = 10;
        return worker;
      });
}

}  // namespace ordalo
