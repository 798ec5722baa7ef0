// The service type table: printed names, schemes, ports and the host names
// from the settings.
#include "web/ServiceType.h"

#include <array>
#include <istream>
#include <mutex>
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

std::mutex& hostsMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, std::string>& configuredHosts() {
  static std::map<std::string, std::string> hosts;
  return hosts;
}

}  // namespace

std::string defaultServerHost(ServiceType type) {
  if (type == LOCALHOST) return "127.0.0.1";
  if (type >= kServers.size()) return {};
  return std::string(kServers[type].name) + ".kestrova.invalid";
}

void setServerHosts(const std::map<std::string, std::string>& hosts) {
  std::lock_guard<std::mutex> lock(hostsMutex());
  configuredHosts() = hosts;
}

std::string getServerUrl(ServiceType type) {
  if (type >= kServers.size()) return {};
  const Server& server = kServers[type];
  std::string host = defaultServerHost(type);
  {
    std::lock_guard<std::mutex> lock(hostsMutex());
    const auto found = configuredHosts().find(server.name);
    if (found != configuredHosts().end()) host = found->second;
  }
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
