// The satellite data update of the older watch-platform firmware (the
// first GPS watch up to 1.8 and the GPS sensor pod): the data written
// whole from address 0, then activated.
//
// Threads: the caller's, with the device's operation lock held.
#pragma once

#include <cstdint>

#include "devicebase/NspEndDevice.h"

namespace Sorvel {

// OK; the write's mapped result when the write fails; ERROR when the
// activation fails (the data is then on the device). Each failure logs
// an ERROR line prefixed with the device's class name.
DeviceResult writeAndActivateSgee(NspEndDevice& device, const std::uint8_t* data,
                                  std::uint32_t length);

}  // namespace Sorvel
