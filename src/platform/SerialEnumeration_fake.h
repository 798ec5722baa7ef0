// Fake of the serial enumeration seam: answers with the paths it is given.
#pragma once

#include <mutex>

#include "platform/SerialEnumeration.h"

namespace Platform {

class FakeSerialDeviceLister : public SerialDeviceLister {
 public:
  void setDevices(std::vector<std::string> devices) {
    std::lock_guard<std::mutex> lock(mMutex);
    mDevices = std::move(devices);
  }
  std::vector<std::string> listSerialDevices() override {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDevices;
  }

 private:
  std::mutex mMutex;
  std::vector<std::string> mDevices;
};

}  // namespace Platform
