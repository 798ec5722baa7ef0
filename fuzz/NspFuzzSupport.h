// Shared part of the NSP fuzz targets: a device over a host that talks to
// nothing, so the targets can start tasks and hand replies to their
// checks directly.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "device/EndDevice.h"
#include "tessarine/NspPacket.h"

namespace NspFuzz {

class FuzzDevice : public EndDevice {
 public:
  using EndDevice::EndDevice;
  bool doQueryDevice() override { return false; }
  std::string getName() override { return ""; }
  std::string getSerialNumber() override { return ""; }
  std::string getClassName() override { return ""; }
  std::string getDeviceFamily() override { return ""; }
};

// A received packet from fuzz bytes: the first 12 are the header as it
// arrives (any flags and data size), the rest its data (as much as fits,
// the rest of the data area zero). None for fewer than 12 bytes.
inline std::unique_ptr<NspPacket> packetFrom(const std::uint8_t* data, std::size_t size) {
  if (size < kNspHeaderSize) return nullptr;
  auto packet = std::make_unique<NspPacket>();  // value-initialised: all zero
  packet->header = decodeNspHeader(data);
  const std::size_t bytes = std::min<std::size_t>(size - kNspHeaderSize, kNspMaxDataSize);
  std::memcpy(packet->data, data + kNspHeaderSize, bytes);
  return packet;
}

}  // namespace NspFuzz
