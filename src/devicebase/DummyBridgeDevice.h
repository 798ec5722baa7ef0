// DummyBridgeDevice: an NSP device that never queries the device and puts
// the library on the device's side of the NSP addressing (its own sender
// address 0 instead of 1), for bridging equipment. Everything else is
// NspEndDevice's.
#pragma once

#include <memory>
#include <string>

#include "devicebase/NspEndDevice.h"

class DummyBridgeDevice : public NspEndDevice {
 public:
  static std::shared_ptr<EndDevice> create(const std::shared_ptr<Tessarine::ProtocolHost>& host,
                                           DeviceInfoCache& cache);

  explicit DummyBridgeDevice(std::shared_ptr<Tessarine::ProtocolHost> host);

  bool isValid() override;
  std::string getClassName() override;
  std::string getDeviceFamily() override;
  bool canMatchDevice() override;
  bool matchDevice() override;

 protected:
  bool doQueryDevice() override;
  bool doCreateMatchTree(boost::property_tree::ptree& tree) override;
};
