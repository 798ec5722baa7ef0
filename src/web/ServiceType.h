// Kestrova::ServiceType: the servers of the web service (production,
// pre-production, test and development installations, a partner and a
// local one), their printed names and their addresses. The host names are
// configuration: placeholders under ".invalid" unless the caller hands in
// the ones of the settings file.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

namespace Kestrova {

enum ServiceType : std::uint32_t {
  NIGHTLY = 0,
  TESTING = 1,
  PRODUCTION = 2,
  PARTNER = 3,
  PREPROD = 4,
  LOCALHOST = 5,
  EXTTEST = 6,
  DEV = 7,
  CLOUDCONNECTIVITY = 8,
  FIELDTEST = 9,
  // The host gives the address itself.
  CUSTOM = 10,
};

// Host names by printed name ("production" -> host), as the settings file
// gives them; a name not given keeps its placeholder.
using ServerHosts = std::map<std::string, std::string>;

// Scheme, "://", host (the one hosts gives for the type's printed name,
// else the placeholder) and, where the server has one, ":" and port (the
// field test address ends in "/"); empty for 10 and above.
std::string getServerUrl(ServiceType type, const ServerHosts& hosts = {});
// The printed name, "unknown" outside 0 to 9.
std::string getServiceTypeStr(ServiceType type);
std::ostream& operator<<(std::ostream& out, ServiceType type);
// Reads one word; a word that is no printed name (exactly) gives 10.
std::istream& operator>>(std::istream& in, ServiceType& type);

// The placeholder host of a service type ("<name>.kestrova.invalid").
std::string defaultServerHost(ServiceType type);

}  // namespace Kestrova
