// Library settings of the ports, read from "HolvineSettings.xml" (under
// "holvine.settings"):
//   USB.makerVendorId       the maker's USB vendor id, hexadecimal "0x...."
//                           or decimal; the device catalogue's "maker" id.
//                           Default kDefaultMakerVendorId, a placeholder
//                           that matches no device.
//   NetworkServer.address   the local address the network server port
//                           listens on. Default "127.0.0.1" (loopback), so
//                           no other host can pose as a device.
// Read on each call; any thread once the settings are loaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Tessarine {

constexpr std::uint16_t kDefaultMakerVendorId = 0x0000;
constexpr const char* kMakerVendorIdSetting = "USB.makerVendorId";
constexpr const char* kDefaultServerAddress = "127.0.0.1";
constexpr const char* kServerAddressSetting = "NetworkServer.address";

// The maker's vendor id; an unreadable value is logged and gives the default.
std::uint16_t makerVendorId();
// The network server's listening address.
std::string networkServerAddress();

// "0x1a2b" (hexadecimal) or "6699" (decimal) as a 16-bit id; none for
// anything else, including values above 0xFFFF.
std::optional<std::uint16_t> parseUsbId(const std::string& text);

}  // namespace Tessarine
