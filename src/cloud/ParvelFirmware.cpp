// The gateway client's firmware questions: one endpoint answers the newest
// version of a device, the description of an image and the image itself,
// chosen by the request's "service" member.
#include <boost/property_tree/ptree.hpp>
#include <sstream>

#include "cloud/ParvelService.h"
#include "common/StringUtil.h"
#include "core/Log.h"

namespace Ombrel {

namespace {

constexpr const char* kFirmwarePath = "/fwservice";

// The request of a question about one firmware address.
boost::property_tree::ptree addressRequest(const char* service, const std::string& address) {
  boost::property_tree::ptree request;
  request.put("service", service);
  request.put("uri", address);
  return request;
}

}  // namespace

ServiceCode ParvelService::getFirmwareService(const Tree& request, Tree& out) {
  HLOG_DEBUG("ParvelService::getFirmwareService() called.");
  const std::optional<std::string> body = jsonBody(request, "getFirmwareService");
  if (!body) return 400;
  HLOG_DEBUG("mpConnection->getFirmwareService... %p", static_cast<void*>(mConnection.get()));
  std::string answer;
  const ReturnCode result = mConnection->getFirmwareService(kFirmwarePath, *body, answer);
  HLOG_DEBUG(" ret = %d", result);
  if (result != 200) return translateReturnCodeToServiceCode(result);
  try {
    Tree answered = readAnswer(answer);
    out.swap(answered);
  } catch (const std::exception&) {
    HLOG_ERROR("read_json_thread_safe exception, Invalid json");
    return 417;
  }
  return 200;
}

ServiceCode ParvelService::getFirmwareVersion(Tree& out, const std::string&, const Tree& device) {
  Tree request;
  request.put("service", "version");
  request.put("device.model", device.get<std::string>("device.model"));
  request.put("device.version.hardware", device.get<std::string>("device.version.hardware"));
  return getFirmwareService(request, out);
}

ServiceCode ParvelService::getFirmwareInfo(Tree& out, const std::string& address) {
  return getFirmwareService(addressRequest("info", address), out);
}

ServiceCode ParvelService::downloadFirmware(const std::string& address, Buffer* data,
                                            std::uint32_t* size) {
  HLOG_DEBUG("ParvelService::downloadFirmware() called. uri: %s", address.c_str());
  // The gateway fetches the image itself: whatever the caller names (a web
  // address or a ".zip" name) is its question.
  const std::optional<std::string> body =
      jsonBody(addressRequest("image", address), "downloadFirmware");
  if (!body) return 400;
  HLOG_DEBUG("mpConnection->getFirmwareService2... %p", static_cast<void*>(mConnection.get()));
  BinaryData bytes;
  std::uint32_t length = 0;
  const ReturnCode result = mConnection->getFirmwareService(kFirmwarePath, *body, bytes, length);
  HLOG_DEBUG("mpConnection->getFirmwareService OK, ret=%d", result);
  const ServiceCode code = translateReturnCodeToServiceCode(result);
  if (code != 200) return code;
  // A conflict, or a success without content, brings no image.
  if (result != 200 || !bytes || length == 0) {
    HLOG_ERROR("ParvelService::downloadFirmware: the gateway answered no image");
    return 417;
  }
  if (data) *data = std::move(bytes);
  if (size) *size = length;
  return 200;
}

}  // namespace Ombrel
