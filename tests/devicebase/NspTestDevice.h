// What the NSP device base tests share: a concrete device class over the
// base, and the requests an emulated device received of one message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EmulatedConnection.h"
#include "NspWire.h"
#include "devicebase/NspEndDevice.h"

namespace NspTest {

// The smallest device class: the base with a family.
class TestNspDevice : public NspEndDevice {
 public:
  using NspEndDevice::NspEndDevice;
  std::string getDeviceFamily() override { return "TestFamily"; }
};

// The requests of one message id (and sub-id, unless negative).
inline std::vector<NspEmu::WireMessage> requestsOf(NspEmu::NspEmulator& emulator, std::uint8_t id,
                                                   int subId = -1) {
  std::vector<NspEmu::WireMessage> found;
  for (const NspEmu::WireMessage& request : emulator.requests())
    if (request.id == id && (subId < 0 || request.subId == subId)) found.push_back(request);
  return found;
}

}  // namespace NspTest
