// The service type table: printed names, schemes, ports, and the host
// names the caller hands in.
#include "web/ServiceType.h"

#include <array>
#include <istream>
#include <ostream>

namespace Kestrova {
namespace {

struct Server {
  const char* name;
  const char* scheme;
  const char* port;  // empty: the scheme's default
  const char* suffix;
};

constexpr std::array<Server, 10> kServers = {{
    {"nightly", "http", "", ""},
    {"testing", "http", "", ""},
    {"production", "https", "", ""},
    {"partner", "https", "4443", ""},
    {"preprod", "https", "", ""},
    {"localhost", "http", "1417", ""},
    {"exttest", "http", "", ""},
    {"dev", "http", "", ""},
    {"cloudconnectivity", "http", "", ""},
    {"fieldtest", "http", "", "/"},
}};

}  // namespace

std::string defaultServerHost(ServiceType type) {
  if (type == LOCALHOST) return "127.0.0.1";
  if (type >= kServers.size()) return {};
  return std::string(kServers[type].name) + ".kestrova.invalid";
}

std::string getServerUrl(ServiceType type, const ServerHosts& hosts) {
  if (type >= kServers.size()) return {};
  const Server& server = kServers[type];
  std::string host = defaultServerHost(type);
  const auto found = hosts.find(server.name);
  if (found != hosts.end()) host = found->second;
  std::string url = std::string(server.scheme) + "://" + host;
  if (*server.port) url += std::string(":") + server.port;
  return url + server.suffix;
}

std::string getServiceTypeStr(ServiceType type) {
  return type < kServers.size() ? kServers[type].name : "unknown";
}

std::ostream& operator<<(std::ostream& out, ServiceType type) {
  return out << getServiceTypeStr(type);
}

std::istream& operator>>(std::istream& in, ServiceType& type) {
  std::string word;
  in >> word;
  type = CUSTOM;
  for (std::uint32_t i = 0; i < kServers.size(); ++i)
    if (word == kServers[i].name) type = static_cast<ServiceType>(i);
  return in;
}

}  // namespace Kestrova
