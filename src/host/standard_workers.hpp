#pragma once
// The workers the running service starts at "Iniciar": the listing-file
// writer and the order-release worker, each reporting to the error log.
// (The address reporter belongs to the cloud mode.) Called once by each
// program on the host's thread.

namespace ordalo {

class ServerHost;

void InstallStandardWorkers(ServerHost& host);

}  // namespace ordalo
