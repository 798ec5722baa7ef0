// The identity record's wire form and texts.
#include "device/NspExtendedDeviceInfo.h"

#include <cstring>

#include "tessarine/LittleEndian.h"

namespace {

std::string fieldText(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

}  // namespace

NspExtendedDeviceInfo NspExtendedDeviceInfo::fromBytes(const std::uint8_t* bytes) {
  NspExtendedDeviceInfo info;
  std::memcpy(info.name, bytes, kTextSize);
  std::memcpy(info.serial, bytes + 16, kTextSize);
  info.swVersion = NspVersion::fromBytes(bytes + 32);
  info.hwVersion = NspVersion::fromBytes(bytes + 36);
  info.bslVersion = NspVersion::fromBytes(bytes + 40);
  info.maxPacketSize = Tessarine::readLe32(bytes + 44);
  return info;
}

void NspExtendedDeviceInfo::toBytes(std::uint8_t* bytes) const {
  std::memcpy(bytes, name, kTextSize);
  std::memcpy(bytes + 16, serial, kTextSize);
  swVersion.toBytes(bytes + 32);
  hwVersion.toBytes(bytes + 36);
  bslVersion.toBytes(bytes + 40);
  for (int i = 0; i < 4; ++i) bytes[44 + i] = static_cast<std::uint8_t>(maxPacketSize >> (8 * i));
}

std::string NspExtendedDeviceInfo::getName() const { return fieldText(name, kTextSize); }

std::string NspExtendedDeviceInfo::getSerial() const { return fieldText(serial, kTextSize); }
