#pragma once
// The workers the running service starts at "Iniciar": the listing-file
// writer and the order-release worker, each reporting to the error log, and
// the address reporter (when a DNS name is set), reporting to the status bar.
// Called once by each program on the host's thread.

namespace ordalo {

class ServerHost;

void InstallStandardWorkers(ServerHost& host);

}  // namespace ordalo
