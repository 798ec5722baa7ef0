// Ombrel::WebSettings: the web client's share of the library settings, read
// by the start-up and handed to each service object by its creator, which
// passes them on to its connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/Settings.h"
#include "web/ServiceType.h"

namespace Ombrel {

struct WebSettings {
  // "WebService.hosts.<service name>": host names that replace the
  // built-in placeholders.
  Kestrova::ServerHosts serverHosts{};
  // "WebService.extraCaFile": a PEM file of certificate authorities trusted
  // besides the system's; empty: none.
  std::string extraCaFile{};
  // "WebService.gatewayHosts.<role>": the gateway's host names by role
  // ("development", "production", "preproduction") that replace its
  // placeholders.
  Kestrova::ServerHosts gatewayHosts{};
  // How long the gateway client asks after a move upload the gateway
  // accepted for later: at most this many rounds and this long in all.
  std::uint32_t gatewayPollRounds = Holvine::kDefaultGatewayPollRounds;
  std::chrono::seconds gatewayPollTime{Holvine::kDefaultGatewayPollSeconds};
  // The most requests one activity makes from what the service's data
  // lists; past it the activity ends with 417.
  std::uint32_t serviceDataRequests = Holvine::kDefaultServiceDataRequests;

  // The web client's values of the library settings.
  static WebSettings from(const Holvine::Settings& settings) {
    WebSettings web;
    web.serverHosts = settings.webServerHosts;
    web.extraCaFile = settings.webExtraCaFile;
    web.gatewayHosts = settings.webGatewayHosts;
    web.gatewayPollRounds = settings.gatewayPollRounds;
    web.gatewayPollTime = std::chrono::seconds(settings.gatewayPollSeconds);
    web.serviceDataRequests = settings.serviceDataRequests;
    return web;
  }
};

}  // namespace Ombrel
