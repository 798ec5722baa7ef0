// The endpoint layer: addresses with credentials, the return codes of
// outcomes, and one operation per endpoint of the web service.
#include "web/KVConn.h"

#include <cstring>
#include <exception>

#include "core/Log.h"
#include "platform/HttpTransport.h"

namespace Ombrel {
namespace {

constexpr const char* kJson = "application/json";

// "&key=value" with the value encoded.
std::string pair(const char* key, const std::string& value) {
  return std::string("&") + key + "=" + KVConn::encodeParameter(value);
}
// The same, or nothing for an empty value.
std::string optionalPair(const char* key, const std::string& value) {
  return value.empty() ? std::string() : pair(key, value);
}

}  // namespace

KVConn::KVConn() { setContentType(kJson); }

KVConn::~KVConn() = default;

void KVConn::setMoveData(const std::string& first, const std::string& second) {
  mMoveData1 = first;
  mMoveData2 = second;
}

std::string KVConn::encodeParameter(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string KVConn::buildParameters(bool appKeysOnly) const {
  std::string query;
  auto add = [&query](const char* key, const std::string& value) {
    if (value.empty()) return;
    if (!query.empty()) query += '&';
    query += std::string(key) + "=" + encodeParameter(value);
  };
  add("appname", appName);
  add("appkey", appKey);
  if (!appKeysOnly) {
    add("userkey", userKey);
    add("email", email);
    add("serial", serial);
  }
  return "?" + query;
}

std::string KVConn::buildURI(const std::string& path, bool appKeysOnly) const {
  if (Platform::isHttpAddress(path)) return path;
  const std::string slash = (!path.empty() && path[0] == '/') ? "" : "/";
  return slash + path + buildParameters(appKeysOnly);
}

ReturnCode KVConn::makeReturnCode(const std::error_code& code) {
  const int value = code.value();
  const char* category = code.category().name();
  if (std::strcmp(category, "HTTP") == 0) {
    switch (value) {
      case 200:
      case 201:
        return 200;
      case 202:
      case 400:
      case 401:
      case 403:
      case 404:
      case 409:
      case 500:
      case 501:
      case 502:
      case 503:
      case 504:
        return value;
      default:
        return 500;
    }
  }
  if (std::strcmp(category, "generic") == 0) {
    if (value == kTimedOut) return 408;
    if (value == kConnectionRefused || value == kStreamError) return 503;
    return 500;
  }
  return 500;
}

ReturnCode KVConn::handleException(const OmbrelException& exception) const {
  HLOG_INFO("[%s] %s, return code %d (%s)", logTag.c_str(), "handleException",
            exception.code().value(), exception.code().message().c_str());
  return makeReturnCode(exception.code());
}

ReturnCode KVConn::downloadFile(const std::string& path, BinaryData& data, std::uint32_t& length) {
  try {
    const std::string url =
        Platform::isHttpAddress(path) ? path : combineURL(baseUrl, buildURI(path, true));
    getImage(url, data, length);
    return 200;
  } catch (const OmbrelException& e) {
    return handleException(e);
  } catch (...) {
    HLOG_ERROR("KVConn::downloadFile unknown file download error for %s",
               maskAddress(path).c_str());
    return 500;
  }
}

ReturnCode KVConn::getFirmwareInfo(const std::string& id, std::string& out) {
  try {
    out = get(buildURI("/devices/" + encodeParameter(id), true));
    return 200;
  } catch (const OmbrelException& e) {
    return handleException(e);
  }
}

ReturnCode KVConn::getFirmwareVersion(const std::string& model, const std::string& hwVersion,
                                      const std::string& maxFirmwareVersion,
                                      const std::string& serialNumber, std::string& out) {
  try {
    std::string uri =
        buildURI("/devices/" + encodeParameter(model) + "/" + encodeParameter(hwVersion), true);
    uri += pair("maxfirmwareversion", maxFirmwareVersion.empty() ? "9.9.9" : maxFirmwareVersion);
    if (!userKey.empty()) {
      uri += pair("userkey", userKey);
      if (!serialNumber.empty()) uri += pair("serialnumber", serialNumber);
    }
    out = get(uri);
    return 200;
  } catch (const OmbrelException& e) {
    return handleException(e);
  }
}

ReturnCode KVConn::getFirmwareService(const std::string& path, const std::string& body,
                                      std::string& out) {
  try {
    HLOG_DEBUG("KVConn::getFirmwareService() called.");
    const std::string uri = buildURI(path, false);
    HLOG_TRACE("[%s] %s, from URI %s", logTag.c_str(), "getFirmwareService",
               maskAddress(uri).c_str());
    out = requestWithPayload(uri, body, kJson, "SEARCH");
    HLOG_TRACE("output: \n%s", out.c_str());
    return 200;
  } catch (const OmbrelException& e) {
    return handleException(e);
  }
}

ReturnCode KVConn::getFirmwareService(const std::string& path, const std::string& body,
                                      BinaryData& data, std::uint32_t& length) {
  try {
    HLOG_DEBUG("KVConn::getFirmwareService() called.");
    const std::string uri = buildURI(path, false);
    HLOG_TRACE("[%s] %s, from URI %s", logTag.c_str(), "getFirmwareService",
               maskAddress(uri).c_str());
    binaryRequestWithPayload(uri, data, length, body, kJson, "SEARCH");
    return 200;
  } catch (const OmbrelException& e) {
    HLOG_ERROR("OmbrelException: %s", e.code().message().c_str());
    return handleException(e);
  }
}

ReturnCode KVConn::getUserdevice(const std::string& serialNumber, const std::string& model,
                                 const std::string& swVersion, std::string& out, bool allSettings,
                                 bool includeAllCustomModes) {
  try {
    std::string uri = buildURI("/userdevices/" + encodeParameter(serialNumber), false);
    if (!allSettings) uri += "&onlychangedsettings=true";
    uri += includeAllCustomModes ? "&includeallcustommodes=true" : "&includeallcustommodes=false";
    uri += optionalPair("model", model);
    uri += optionalPair("eswversion", swVersion);
    out = get(uri);
    return 200;
  } catch (const OmbrelException& e) {
    return handleException(e);
  }
}

ReturnCode KVConn::postUserdevice(const std::string& body, std::string& out) {
  try {
    out = post(buildURI("/userdevices/", false), body);
    return 200;
  } catch (const OmbrelException& e) {
    return handleException(e);
  }
}

ReturnCode KVConn::updateUserdevice(const std::string& serialNumber, const std::string& body,
                                    std::string& out) {
  try {
    out = update(buildURI("/userdevices/" + encodeParameter(serialNumber), false) +
                     "&resetchangedsettings=true",
                 body);
    return 200;
  } catch (const OmbrelException& e) {
    return handleException(e);
  }
}

ReturnCode KVConn::postMove(const std::string& body, int& status) {
  try {
    post(buildURI("/moves/", false), body);
    status = 200;
    HLOG_INFO("[%s] %s, Success (200 - OK)", logTag.c_str(), "postMove");
    return 200;
  } catch (const OmbrelException& e) {
    if (std::strcmp(e.code().category().name(), "HTTP") == 0) status = e.code().value();
    return handleException(e);
  }
}

ReturnCode KVConn::getRoute(const std::string& path, std::string& out) {
  try {
    const std::string uri = buildURI(path, false);
    HLOG_TRACE("[%s] %s,from URI %s", logTag.c_str(), "getRoute", maskAddress(uri).c_str());
    out = get(uri);
    return 200;
  } catch (const OmbrelException& e) {
    return handleException(e);
  }
}

ReturnCode KVConn::getRoutePoints(const std::string& path, std::string& out) {
  try {
    const std::string uri =
        buildURI(path, false) + "&compressdata=true" + "&type=routepoints&maxpoints=1000";
    HLOG_TRACE("[%s] %s, from URI %s", logTag.c_str(), "getRoutePoints", maskAddress(uri).c_str());
    out = get(uri);
    return 200;
  } catch (const OmbrelException& e) {
    return handleException(e);
  }
}

ReturnCode KVConn::getRule(const std::string& path, std::string& out) {
  try {
    const std::string uri = buildURI(path, false);
    HLOG_TRACE("[%s] %s, from URI %s", logTag.c_str(), "getRule", maskAddress(uri).c_str());
    out = get(uri);
    return 200;
  } catch (const OmbrelException& e) {
    return handleException(e);
  }
}

ReturnCode KVConn::getRules(std::string& out, const std::string& type) {
  try {
    out = get(buildURI("/rules/private", false) + optionalPair("type", type));
    return 200;
  } catch (const OmbrelException& e) {
    return handleException(e);
  }
}

ReturnCode KVConn::postRule(const std::string& body, int& status, std::string& out) {
  try {
    setContentType(kJson);
    out = post(buildURI("/rules/", false), body);
    status = 200;
    HLOG_INFO("[%s] %s, Success (200 - OK)", logTag.c_str(), "postRule");
    return 200;
  } catch (const OmbrelException& e) {
    if (std::strcmp(e.code().category().name(), "HTTP") == 0) status = e.code().value();
    out = e.message();
    return handleException(e);
  }
}

ReturnCode KVConn::getStatus(const std::string& path, std::string& out) {
  try {
    const std::string uri = buildURI(path, false);
    HLOG_TRACE("[%s] %s, from URI %s", logTag.c_str(), "getStatus", maskAddress(uri).c_str());
    out = get(uri);
    return 200;
  } catch (const OmbrelException& e) {
    return handleException(e);
  }
}

ReturnCode KVConn::getBinarySettings(const std::string& path, const std::string& serialNumber,
                                     const std::string& body, std::string& out) {
  try {
    const std::string uri = buildURI(path, false) + pair("serial", serialNumber);
    HLOG_TRACE("[%s] %s, from URI %s", logTag.c_str(), "getBinarySettings",
               maskAddress(uri).c_str());
    out = requestWithPayload(uri, body, kJson, "SEARCH");
    HLOG_TRACE("requestWithPayload output: \n%s", out.c_str());
    return 200;
  } catch (const OmbrelException& e) {
    return handleException(e);
  }
}

ReturnCode KVConn::updateWithJson(const std::string& path, const std::string& body,
                                  std::string& out, const std::string& extraQuery) {
  try {
    setContentType(kJson);
    std::string uri = buildURI(path, false);
    if (!extraQuery.empty()) uri += "&" + extraQuery;
    out = update(uri, body);
    return 200;
  } catch (const OmbrelException& e) {
    return handleException(e);
  }
}

ReturnCode KVConn::postJson(const std::string& path, const std::string& body, std::string& out) {
  try {
    setContentType(kJson);
    out = post(buildURI(path, false), body);
    return 200;
  } catch (const OmbrelException& e) {
    out = e.message();
    return handleException(e);
  }
}

ReturnCode KVConn::getTrainingPlan(const std::string& startDate, const std::string& endDate,
                                   const std::string& maxCount, const std::string& language,
                                   std::string& out) {
  try {
    const std::string uri =
        buildURI("/training/plannedtrainingprogram/plannedtrainingprogrammoves", false) +
        pair("startdate", startDate) + pair("enddate", endDate) + pair("maxcount", maxCount) +
        optionalPair("activitynamelanguage", language);
    out = get(uri);
    return 200;
  } catch (const OmbrelException& e) {
    return handleException(e);
  }
}

ReturnCode KVConn::getMember(std::string& out) {
  try {
    out = get(buildURI("/members/private", false));
    return 200;
  } catch (const OmbrelException& e) {
    return handleException(e);
  }
}

ReturnCode KVConn::getSgeeFile(const std::string& /*path*/, std::string& /*out*/) { return 500; }

ReturnCode KVConn::uploadFile(const std::string& path, const std::string& file, std::string& out) {
  return uploadFile(path, std::string(), file, out);
}

ReturnCode KVConn::uploadFile(const std::string& path, const std::string& extraQuery,
                              const std::string& file, std::string& out) {
  try {
    std::string uri = buildURI(path, false);
    if (!extraQuery.empty()) uri += "&" + extraQuery;
    out = upload(std::filesystem::path(file), uri);
    return 200;
  } catch (const OmbrelException& e) {
    out = e.message();
    return handleException(e);
  }
}

ReturnCode KVConn::deleteUri(const std::string& path) {
  try {
    del(buildURI(path, false));
    return 200;
  } catch (const OmbrelException& e) {
    return handleException(e);
  }
}

ReturnCode KVConn::postTimeline(const std::string& body, std::error_code& errorCode,
                                std::string& out) {
  try {
    setContentType(kJson);
    out = post(buildURI("/timeline/", false), body);
    errorCode = httpError(201);
    return 200;
  } catch (const OmbrelException& e) {
    errorCode = e.code();
    out = e.message();
    return handleException(e);
  }
}

ReturnCode KVConn::getTimeline(const std::string& source, const std::string& startDate,
                               const std::string& endDate, std::error_code& errorCode,
                               std::string& out) {
  try {
    const std::string uri = buildURI("/timeline/private", false) + optionalPair("source", source) +
                            optionalPair("startdate", startDate) + optionalPair("enddate", endDate);
    out = get(uri);
    errorCode = httpError(200);
    return 200;
  } catch (const OmbrelException& e) {
    errorCode = e.code();
    out = e.message();
    return handleException(e);
  }
}

ReturnCode KVConn::getAcceptedRequestStatus(const std::string& path, std::string& out) {
  try {
    out = get(path);
    return 200;
  } catch (const OmbrelException& e) {
    return handleException(e);
  }
}

}  // namespace Ombrel
