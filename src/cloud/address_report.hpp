#pragma once
// The address report to the cloud service: under which name ("dns"),
// machine ("hd") and local IPv4 address ("ip") this server can be reached.
// "hd" is a stable identifier of the file system that holds the program
// folder (its statvfs id), written as 13 upper-case hexadecimal digits.
//
// Threading: plain functions, callable from any thread.

#include <cstdint>
#include <filesystem>
#include <string>

#include "cloud/cloud_client.hpp"

namespace ordalo::cloud {

// 13 upper-case hexadecimal digits with leading zeros (0x1A2B3C4D ->
// "000001A2B3C4D"); higher digits beyond 13 are dropped.
std::string FormatMachineId(uint64_t id);
// The identifier of the program folder's file system, formatted; empty
// when it cannot be read.
std::string MachineId(const std::filesystem::path& program_dir);
// The first IPv4 address of this computer that is not a loopback address:
// first from its own host name, then from its interfaces; empty when none.
std::string FirstIPv4();

// One report: posts dns, hd and ip to "token/pocket_dns.php" on the
// production host and returns the answer's text; raises on any failure.
// `cancelled` as in CloudClient::Post.
std::string ReportAddress(const CloudClient& client, const std::string& dns, const std::string& hd,
                          const std::function<bool()>& cancelled = {});

}  // namespace ordalo::cloud
