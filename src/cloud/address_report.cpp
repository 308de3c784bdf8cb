/*
 * Builds the three values of the address report and posts them. MachineId formats the statvfs
 * file-system id of the program folder. FirstIPv4 resolves the host name and falls back to walking
 * the interfaces. ReportAddress sends both values with the given name through CloudClient::Post on
 * the production host. The helpers return an empty string instead of failing; only the post
 * raises.
 */
#include "cloud/address_report.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>

namespace ordalo::cloud {

namespace {

bool Loopback(const in_addr& a) { return (ntohl(a.s_addr) >> 24) == 127; }

std::string Dotted(const in_addr& a) {
  char text[INET_ADDRSTRLEN] = {0};
  return inet_ntop(AF_INET, &a, text, sizeof text) ? text : "";
}

}  // namespace

std::string FormatMachineId(uint64_t id) {
  char text[32];
  // Masking to the low 52 bits leaves at most 13 hex digits, so the width of 13 is both minimum
  // and maximum: 0x1234567890ABCDEF becomes "4567890ABCDEF".
  std::snprintf(text, sizeof text, "%013llX", static_cast<unsigned long long>(id & ((uint64_t{1} << 52) - 1)));
  return text;
}

std::string MachineId(const std::filesystem::path& program_dir) {
  struct statvfs st {};
  if (statvfs(program_dir.c_str(), &st) != 0) return "";
  return FormatMachineId(static_cast<uint64_t>(st.f_fsid));
}

std::string FirstIPv4() {
  char name[256] = {0};
  // Passing sizeof name - 1 keeps the last byte zero, so the name stays terminated even if it was
  // cut short.
  if (gethostname(name, sizeof name - 1) == 0) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) == 0) {
      std::string found;
      for (addrinfo* p = list; p && found.empty(); p = p->ai_next) {
        const in_addr a = reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr;
        if (!Loopback(a)) found = Dotted(a);
      }
      freeaddrinfo(list);
      if (!found.empty()) return found;
    }
  }
  // Many Linux hosts map their own name to 127.0.1.1: the interfaces know better.
  ifaddrs* ifs = nullptr;
  std::string found;
  if (getifaddrs(&ifs) == 0) {
    for (ifaddrs* p = ifs; p && found.empty(); p = p->ifa_next) {
      if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
      // Only AF_INET entries get here, so the cast to sockaddr_in matches the address actually
      // stored.
      const in_addr a = reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr;
      if (!Loopback(a)) found = Dotted(a);
    }
    freeifaddrs(ifs);
  }
  return found;
}

std::string ReportAddress(const CloudClient& client, const std::string& dns, const std::string& hd,
                          const std::function<bool()>& cancelled) {
  return client.Post(kProducao, "token/pocket_dns.php", {{"dns", dns}, {"hd", hd}, {"ip", FirstIPv4()}},
                     "Mozilla/3.0 (compatible;Indy Library)", cancelled);
}

}  // namespace ordalo::cloud
