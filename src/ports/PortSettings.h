// The ports' share of the library settings, handed over by the start-up
// (Holvine::Settings holds the keys and defaults):
//   makerVendorId         the maker's USB vendor id, the device catalogue's
//                         "maker" id ("USB.makerVendorId").
//   networkServerAddress  the local address the network server port listens
//                         on ("NetworkServer.address", loopback by default).
// Set by the start-up before the port hosts are made; any thread reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/Settings.h"

namespace Tessarine {

using Holvine::kDefaultMakerVendorId;
using Holvine::kDefaultServerAddress;
using Holvine::kMakerVendorIdSetting;
using Holvine::kServerAddressSetting;
using Holvine::parseUsbId;

struct PortSettings {
  std::uint16_t makerVendorId = kDefaultMakerVendorId;
  std::string networkServerAddress = kDefaultServerAddress;
};

// Replaces the ports' settings (the defaults until first called). Any thread.
void setPortSettings(PortSettings settings);
PortSettings portSettings();

// The maker's vendor id.
std::uint16_t makerVendorId();
// The network server's listening address.
std::string networkServerAddress();

}  // namespace Tessarine
