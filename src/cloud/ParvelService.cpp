// The gateway client's frame: its constructors, the gateway server table,
// the status request, the result translation every gateway operation
// applies, the operations the gateway does not offer, and the guarded
// escape conversion of its JSON texts.
#include "cloud/ParvelService.h"

#include <array>
#include <sstream>

#include "common/StringUtil.h"
#include "core/Log.h"

namespace Ombrel {

namespace {

// The gateway's hosts by role, as the settings name them, and the
// placeholders used when the settings give none.
constexpr const char* kDevelopment = "development";
constexpr const char* kProduction = "production";
constexpr const char* kPreproduction = "preproduction";

// The fallback lies under the reserved top-level domain "invalid", which does not resolve, so a
// request without configured hosts fails instead of reaching some real machine. For example,
// "production" gives "production.parvel.invalid".
std::string gatewayHost(const Kestrova::ServerHosts& hosts, const char* role) {
  const auto found = hosts.find(role);
  if (found != hosts.end()) return found->second;
  return std::string(role) + ".parvel.invalid";
}

// The digit's value from 0 to 15, or -1 for any other character; convertPlainEscapes relies on the
// negative value to give up on an escape.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ParvelService::ParvelService(const std::string& appKey, Kestrova::ServiceType type,
                             const WebSettings& settings, const WebServiceStores& stores)
    : KestrovaService(appKey, type, std::string(), settings, stores) {
  // The address is set in this body and not by the base constructor: while the base is being
  // built, a virtual call reaches the base's own getServerUrl, not the gateway table.
  setUrl(getServerUrl());
}

ParvelService::ParvelService(const std::string& appKey, const std::string& url,
                             const WebSettings& settings, const WebServiceStores& stores)
    : KestrovaService(appKey, Kestrova::CUSTOM, url, settings, stores) {
  setUrl(getServerUrl());
}

ParvelService::~ParvelService() = default;

std::string ParvelService::getServerUrl() const { return getServerUrl(mServiceType, mCustomUrl); }

std::string ParvelService::getServerUrl(Kestrova::ServiceType type,
                                        const std::string& customUrl) const {
  const Kestrova::ServerHosts& hosts = mSettings.gatewayHosts;
  // The five types served by the development host differ in their path only and use plain http,
  // whereas production and preproduction use https.
  const auto development = [&hosts](const char* path) {
    return "http://" + gatewayHost(hosts, kDevelopment) + path;
  };
  switch (type) {
    case Kestrova::NIGHTLY:
      return development("/parvel-nightly");
    case Kestrova::TESTING:
      return development("/parvel-testing");
    case Kestrova::PRODUCTION:
      return "https://" + gatewayHost(hosts, kProduction) + "/parvel-prod";
    case Kestrova::PARTNER:
      HLOG_ERROR("ParvelService::getServerUrl: undefined Parvel server address");
      return "INVALID URL";
    case Kestrova::PREPROD:
      // Preproduction has the same path as production; the host alone tells them apart.
      return "https://" + gatewayHost(hosts, kPreproduction) + "/parvel-prod";
    case Kestrova::LOCALHOST:
      return "http://127.0.0.1:1417";
    case Kestrova::EXTTEST:
      return development("/parvel-exttest");
    case Kestrova::DEV:
      return development("/parvel-dev");
    case Kestrova::FIELDTEST:
      return development("/parvel-fieldtest");
    case Kestrova::CUSTOM:
      return customUrl;
    default:
      return std::string();
  }
}

ServiceCode ParvelService::translateReturnCodeToServiceCode(ReturnCode code) {
  switch (code) {
    case 200:
    case 202:
    case 400:
    case 401:
    case 403:
    case 404:
    case 408:
    case 501:
    case 502:
    case 503:
    case 504:
      return code;
    // A conflict counts as done. Operations that need the answer compare the raw result with 200
    // before they translate it, so they do not parse the text that came with a 409.
    case 409:
      return 200;
    // Codes not listed collapse into 417, other successes included: 201 and 500 both give 417.
    default:
      return 417;
  }
}

ServiceCode ParvelService::getStatus(std::string& answer) {
  HLOG_DEBUG("ParvelService: getStatus.");
  const ReturnCode result = mConnection->getStatus("/status", answer);
  if (result == 200) return 200;
  HLOG_ERROR("ParvelService:getStatus: %d", result);
  return translateReturnCodeToServiceCode(result);
}

ServiceCode ParvelService::getSettingsSyncTimestamp(std::string&) {
  HLOG_DEBUG("ParvelService: getSettingsSyncTimestamp");
  return 501;
}

ServiceCode ParvelService::createDevice(const Tree&) { return 501; }

ServiceCode ParvelService::settingsChangedInServer(const std::string&) { return 0; }

ServiceCode ParvelService::syncDeviceWaypoints(Tree&) { return 200; }

std::filesystem::path ParvelService::dataDirectory() const {
  return mStores.library ? mStores.library->getDataDirectory() : std::filesystem::path();
}

ParvelService::Tree ParvelService::readAnswer(const std::string& answer) {
  std::stringstream in(answer);
  Tree tree;
  Util::read_json_thread_safe(in, tree);
  return tree;
}

// Turns the writer's exception into an empty optional, so that callers can stop before any request
// is made. Each caller picks its own code for that case, 400 or 417.
std::optional<std::string> ParvelService::jsonBody(const Tree& tree, const char* operation) {
  try {
    return Util::toJsonString(tree);
  } catch (const std::exception& e) {
    HLOG_ERROR("ParvelService::%s: failed to create json stream: %s", operation, e.what());
    return std::nullopt;
  }
}

std::string ParvelService::convertPlainEscapes(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  std::size_t i = 0;
  while (i < json.size()) {
    const char c = json[i];
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    // A backslash that ends the text has nothing to escape and is copied alone.
    if (i + 1 >= json.size()) {
      out += c;
      ++i;
      continue;
    }
    // The bound guarantees four characters after the "u": with i at 0 and a size of 6, the last
    // one read is json[5].
    if (json[i + 1] == 'u' && i + 6 <= json.size()) {
      int value = 0;
      bool hex = true;
      for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int digit = hexDigit(json[k]);
        if (digit < 0) {
          hex = false;
          break;
        }
        // Builds the number digit by digit: "00e9" runs through 0, 0, 14 and 233. After an early
        // break the value is incomplete, and the hex flag keeps it from being used.
        value = value * 16 + digit;
      }
      const unsigned char byte = static_cast<unsigned char>(value & 0xFF);
      // A raw quote would end the JSON string, a raw backslash would begin a new escape, and raw
      // control characters below 0x20 are not allowed inside one.
      if (hex && byte >= 0x20 && byte != '"' && byte != '\\') {
        out += static_cast<char>(byte);
        i += 6;
        continue;
      }
    }
    // Any other escape stays as it is, with the character it escapes, so
    // an escaped backslash is never read as the start of another escape.
    out.append(json.substr(i, 2));
    i += 2;
  }
  return out;
}

}  // namespace Ombrel
