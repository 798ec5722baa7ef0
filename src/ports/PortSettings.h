// The ports' share of the library settings, handed by the start-up to the
// port manager at init (Holvine::Settings holds the keys and defaults):
//   makerVendorId         the maker's USB vendor id, the device catalogue's
//                         "maker" id ("USB.makerVendorId").
//   networkServerAddress  the local address the network server port listens
//                         on ("NetworkServer.address", loopback by default).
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

}  // namespace Tessarine
