// Defaults of the device base class and the names of the result codes.
#include "device/EndDevice.h"

EndDevice::~EndDevice() = default;

bool EndDevice::getSoftwareVersion(int*, int*, int*) { return false; }
bool EndDevice::getHardwareVersion(int*, int*, int*) { return false; }
DeviceResult EndDevice::loadSettings(boost::property_tree::ptree&) {
  return DeviceResult::NOT_IMPLEMENTED;
}

std::string EndDevice::getResultStr(DeviceResult result) {
  static const char* const kNames[] = {
      "DEVICE_RESULT_OK",           "DEVICE_RESULT_NOT_SUPPORTED",
      "DEVICE_RESULT_ERROR_INVALID_LOGIN", "DEVICE_RESULT_ERROR_TIMEOUT",
      "DEVICE_RESULT_ERROR",        "DEVICE_RESULT_DEVICE_LOST",
      "DEVICE_RESULT_NOT_IMPLEMENTED", "DEVICE_RESULT_NOT_VALID_DATA",
      "DEVICE_RESULT_NOT_DONE",     "DEVICE_RESULT_PROTOCOL_ERROR",
      "DEVICE_RESULT_PORT_ERROR"};
  const int v = static_cast<int>(result);
  if (v > 0 || v < -10) return "UNKNOWN";
  return kNames[-v];
}
