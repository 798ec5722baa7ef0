// Reading the library settings file into the typed settings value.
#include "core/Settings.h"

#include <boost/property_tree/xml_parser.hpp>
#include <cctype>
#include <exception>

#include "core/Log.h"
#include "core/Paths.h"
#include "core/XmlFile.h"

namespace Holvine {
namespace pt = boost::property_tree;

namespace {

// A whole non-negative 32-bit number at the key, or none.
std::optional<std::uint32_t> wholeNumber(const pt::ptree& settings, const char* key) {
  // Read as a signed 64-bit number so that the range test sees the value as written: -1 arrives
  // negative and 4294967296 arrives too large, where a direct 32-bit read could not tell them
  // apart. Text that is no number gives no value at all.
  const auto value = settings.get_optional<long long>(key);
  if (!value || *value < 0 || *value > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// Letters, digits, "-" and "." only: a host name cannot bring a port, a
// path or credentials into a server address.
bool isHostName(const std::string& text) {
  // Empty text has to be refused here, because the loop below finds nothing wrong with it.
  if (text.empty() || text.size() > 253) return false;
  for (const char c : text) {
    const bool ascii = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ascii && c != '-' && c != '.') return false;
  }
  return true;
}

// The plain host names under the node, by name; others are logged and
// left out (their built-in placeholders stay).
void readHosts(const pt::ptree& settings, const char* key, std::map<std::string, std::string>& out) {
  const auto hosts = settings.get_child_optional(key);
  if (!hosts) return;
  for (const auto& [name, node] : *hosts) {
    const std::string host = node.get_value<std::string>();
    // A node with children, such as an element with XML attributes, is refused even when its own
    // text is a host name. A name given twice keeps the later usable host.
    if (node.empty() && isHostName(host))
      out[name] = host;
    else
      HLOG_ERROR("%s.%s: unusable host name, using the built-in one", key, name.c_str());
  }
}

// A whole number from 1 at the key; the fallback (logged when the key is
// there) otherwise.
std::uint32_t positiveNumber(const pt::ptree& settings, const char* key, std::uint32_t fallback) {
  // An absent key is normal and returns quietly; only a key that is there with 0, a negative, an
  // oversized or a non-numeric value reaches the log line.
  if (!settings.get_child_optional(key)) return fallback;
  const auto value = wholeNumber(settings, key);
  if (value && *value > 0) return *value;
  HLOG_ERROR("%s: unusable value, using %u", key, static_cast<unsigned>(fallback));
  return fallback;
}

}  // namespace

std::optional<std::uint16_t> parseUsbId(const std::string& text) {
  std::size_t start = 0;
  int base = 10;
  // A bare "0x" is too short for this branch, stays decimal and is then refused at the "x".
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    start = 2;
    base = 16;
  }
  // Six digits give at most 0xFFFFFF, which fits unsigned long, so the sum cannot wrap before the
  // 16-bit test at the end. Leading zeros count towards the six.
  if (start >= text.size() || text.size() - start > 6) return std::nullopt;
  unsigned long value = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int digit;
    if (std::isdigit(c))
      digit = c - '0';
    else if (base == 16 && std::isxdigit(c))
      digit = std::tolower(c) - 'a' + 10;
    else
      return std::nullopt;
    // "0x1a2b" runs through 1, 26, 418 and ends at 6699.
    value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
  }
  if (value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

pt::ptree readSettingsFile(const std::filesystem::path& file) {
  pt::ptree tree;
  try {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
      HLOG_TRACE("%s file is missing. Using default values instead.", kSettingsFileName);
      return tree;
    }
    readXmlFile(std::filesystem::absolute(file), tree, pt::xml_parser::trim_whitespace);
  } catch (const std::exception&) {
    // Drops anything read before the exception, so that the caller gets defaults throughout and
    // not a mix of file values and defaults.
    tree.clear();
    HLOG_ERROR("%s xml read error. Using default values instead.", kSettingsFileName);
  }
  return tree;
}

Settings Settings::fromTree(const pt::ptree& document) {
  const auto node = document.get_child_optional("holvine.settings");
  // A reference into the document, not a copy: the document must outlive this call, while the
  // returned Settings holds values of its own.
  const pt::ptree& settings = node ? *node : document;
  Settings out;
  // Only a missing key leaves the level unset. A word that is there but unknown maps to 5, which
  // silences the log.
  if (const auto level = settings.get_optional<std::string>(kDebugLevelSetting))
    out.debugLevel = debugLevelFromName(*level);
  out.nspDefaultTimeout = wholeNumber(settings, kNspDefaultTimeoutSetting);
  out.nspMaxRetryFlags = wholeNumber(settings, kNspMaxRetryFlagsSetting);
  if (const auto text = settings.get_optional<std::string>(kMakerVendorIdSetting)) {
    if (const auto id = parseUsbId(*text)) {
      // Assigned only on success; otherwise the member keeps the default it was initialised with,
      // the one the log line names.
      out.makerVendorId = *id;
    } else {
      HLOG_ERROR("%s: unusable value '%s', using 0x%04x", kMakerVendorIdSetting, text->c_str(),
                 kDefaultMakerVendorId);
    }
  }
  out.networkServerAddress =
      settings.get<std::string>(kServerAddressSetting, kDefaultServerAddress);
  readHosts(settings, kWebServerHostsSetting, out.webServerHosts);
  out.webExtraCaFile = settings.get<std::string>(kWebExtraCaFileSetting, "");
  readHosts(settings, kWebGatewayHostsSetting, out.webGatewayHosts);
  out.gatewayPollRounds =
      positiveNumber(settings, kWebGatewayPollRoundsSetting, kDefaultGatewayPollRounds);
  out.gatewayPollSeconds =
      positiveNumber(settings, kWebGatewayPollSecondsSetting, kDefaultGatewayPollSeconds);
  out.serviceDataRequests =
      positiveNumber(settings, kWebServiceDataRequestsSetting, kDefaultServiceDataRequests);
  return out;
}

Settings Settings::read(const std::filesystem::path& configDirectory) {
  // The temporary tree lives until fromTree has returned, which its internal reference relies on.
  return fromTree(readSettingsFile(configDirectory / kSettingsFileName));
}

}  // namespace Holvine
