// Holvine::Settings: the library settings from "HolvineSettings.xml" in the
// configuration directory, read once per start-up into a typed value that
// the start-up hands to the parts that need it. The file's "holvine.settings"
// node holds the keys, or the whole document when it has no such node.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace Holvine {

constexpr const char* kSettingsFileName = "HolvineSettings.xml";

// Keys of the settings file.
constexpr const char* kDebugLevelSetting = "debugLevel";
constexpr const char* kNspDefaultTimeoutSetting = "NSPTasks.defaultTimeout";
constexpr const char* kNspMaxRetryFlagsSetting = "NSPTasks.maxRetryFlags";
constexpr const char* kMakerVendorIdSetting = "USB.makerVendorId";
constexpr const char* kServerAddressSetting = "NetworkServer.address";
// The web service's server host names by service name ("production",
// "testing", ...) under this node, and a PEM file of certificate
// authorities trusted besides the system's.
constexpr const char* kWebServerHostsSetting = "WebService.hosts";
constexpr const char* kWebExtraCaFileSetting = "WebService.extraCaFile";
// The gateway's host names by role ("development", "production",
// "preproduction") under this node, and the bound of the polling of a
// move upload the gateway accepted for later: rounds and seconds in all.
constexpr const char* kWebGatewayHostsSetting = "WebService.gatewayHosts";
constexpr const char* kWebGatewayPollRoundsSetting = "WebService.gatewayPoll.maxRounds";
constexpr const char* kWebGatewayPollSecondsSetting = "WebService.gatewayPoll.maxSeconds";
constexpr std::uint32_t kDefaultGatewayPollRounds = 120;
constexpr std::uint32_t kDefaultGatewayPollSeconds = 1800;
// The most requests one web activity makes from what the service's own
// data lists (the rule addresses of the sport modes, the route tokens).
constexpr const char* kWebServiceDataRequestsSetting = "WebService.maxRequestsFromServiceData";
constexpr std::uint32_t kDefaultServiceDataRequests = 1000;

// The maker's USB vendor id when the file names none: a placeholder that
// matches no device.
constexpr std::uint16_t kDefaultMakerVendorId = 0x0000;
// The network server port listens on loopback unless told otherwise, so
// no other host can pose as a device.
constexpr const char* kDefaultServerAddress = "127.0.0.1";

struct Settings {
  // "debugLevel" mapped by debugLevelFromName; none when the file gives no
  // level (the start-up then uses INFO).
  std::optional<int> debugLevel;
  // "NSPTasks.defaultTimeout" (milliseconds) and "NSPTasks.maxRetryFlags":
  // whole numbers 0 to 0xFFFFFFFF; none when missing or unusable, and each
  // task then keeps its own default.
  std::optional<std::uint32_t> nspDefaultTimeout;
  std::optional<std::uint32_t> nspMaxRetryFlags;
  // "USB.makerVendorId": hexadecimal "0x...." or decimal; an unusable value
  // is logged and gives the default.
  std::uint16_t makerVendorId = kDefaultMakerVendorId;
  // "NetworkServer.address": the local address the network server listens on.
  std::string networkServerAddress = kDefaultServerAddress;
  // "WebService.hosts.<service name>": host names that replace the
  // built-in placeholders; only the names the file gives.
  std::map<std::string, std::string> webServerHosts;
  // "WebService.extraCaFile": empty when the file names none.
  std::string webExtraCaFile;
  // "WebService.gatewayHosts.<role>": gateway host names that replace the
  // built-in placeholders, checked as webServerHosts are.
  std::map<std::string, std::string> webGatewayHosts;
  // "WebService.gatewayPoll.maxRounds" and ".maxSeconds": whole numbers
  // from 1; a missing or unusable value gives the default.
  std::uint32_t gatewayPollRounds = kDefaultGatewayPollRounds;
  std::uint32_t gatewayPollSeconds = kDefaultGatewayPollSeconds;
  // "WebService.maxRequestsFromServiceData": a whole number from 1; a
  // missing or unusable value gives the default.
  std::uint32_t serviceDataRequests = kDefaultServiceDataRequests;

  // The values of a settings document (its "holvine.settings" node, or the
  // whole document). Never throws.
  static Settings fromTree(const boost::property_tree::ptree& document);
  // Reads "HolvineSettings.xml" in the configuration directory. A missing
  // or unreadable file is logged and gives the defaults; never throws.
  static Settings read(const std::filesystem::path& configDirectory);
};

// The one reader of the settings file: the parsed document, or an empty
// tree (logged) when the file is missing or unreadable. Never throws.
boost::property_tree::ptree readSettingsFile(const std::filesystem::path& file);

// "0x1a2b" (hexadecimal) or "6699" (decimal) as a 16-bit id; none for
// anything else, including values above 0xFFFF.
std::optional<std::uint16_t> parseUsbId(const std::string& text);

}  // namespace Holvine
