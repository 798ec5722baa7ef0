// Ombrel::WebSettings: the web client's share of the library settings, read
// by the start-up and handed to each service object by its creator, which
// passes them on to its connection.
#pragma once

#include <string>

#include "web/ServiceType.h"

namespace Ombrel {

struct WebSettings {
  // "WebService.hosts.<service name>": host names that replace the
  // built-in placeholders.
  Kestrova::ServerHosts serverHosts;
  // "WebService.extraCaFile": a PEM file of certificate authorities trusted
  // besides the system's; empty: none.
  std::string extraCaFile;
};

}  // namespace Ombrel
