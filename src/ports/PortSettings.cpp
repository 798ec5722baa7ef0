// The ports' settings as the start-up handed them over.
#include "ports/PortSettings.h"

#include <mutex>

namespace Tessarine {
namespace {

std::mutex sMutex;
PortSettings sSettings;  // guarded by sMutex

}  // namespace

void setPortSettings(PortSettings settings) {
  std::lock_guard<std::mutex> lock(sMutex);
  sSettings = std::move(settings);
}

PortSettings portSettings() {
  std::lock_guard<std::mutex> lock(sMutex);
  return sSettings;
}

std::uint16_t makerVendorId() {
  std::lock_guard<std::mutex> lock(sMutex);
  return sSettings.makerVendorId;
}

std::string networkServerAddress() {
  std::lock_guard<std::mutex> lock(sMutex);
  return sSettings.networkServerAddress;
}

}  // namespace Tessarine
