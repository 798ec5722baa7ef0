// EndDevice: the abstract base of every device the library talks to, and
// DeviceResult, the result code of device operations. Devices are shared
// by reference count (std::shared_ptr). Each operation has a safe default
// so a device class overrides only what its hardware can do.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <string>

enum class DeviceResult : std::int32_t {
  OK = 0,
  NOT_SUPPORTED = -1,
  ERROR_INVALID_LOGIN = -2,
  ERROR_TIMEOUT = -3,
  ERROR = -4,
  DEVICE_LOST = -5,
  NOT_IMPLEMENTED = -6,
  NOT_VALID_DATA = -7,
  NOT_DONE = -8,
  PROTOCOL_ERROR = -9,
  PORT_ERROR = -10,
};

class EndDevice {
 public:
  virtual ~EndDevice();

  // The name the device reports, its serial number, its class and family.
  virtual std::string getName() = 0;
  virtual std::string getSerialNumber() = 0;
  virtual std::string getClassName() = 0;
  virtual std::string getDeviceFamily() = 0;

  // Versions as three integers; false and the values untouched when the
  // device does not know them.
  virtual bool getSoftwareVersion(int* major, int* minor, int* patch);
  virtual bool getHardwareVersion(int* major, int* minor, int* patch);

  // Reads the device settings into the tree (root "zml"). Runs on the
  // calling thread and may block on device I/O.
  virtual DeviceResult loadSettings(boost::property_tree::ptree& settings);

  // "DEVICE_RESULT_OK" ... "DEVICE_RESULT_PORT_ERROR"; "UNKNOWN" otherwise.
  static std::string getResultStr(DeviceResult result);
};
