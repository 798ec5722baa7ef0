// The emulated Tesmo2 (model code 26) and Tralox (model code 21) with
// their demonstration images, built from the memory-map and log header
// tables (tools/dive-ring Tesmo2Image). The Tralox memory is 32,768 bytes,
// so its reads wrap at 32 KiB as the device's do.
#pragma once

#include <cstddef>

#include "CspEmulator.h"

namespace CspEmu {

// A Tesmo2 whose ring holds this many dives (air, nitrox, gauge, free;
// both header versions), with three mixtures, alarms and a tissue setting.
CspDeviceModel tesmo2Model(std::size_t dives = 4);
// A Tralox whose ring holds this many dives (air, trimix, gauge), with
// eight mixtures, alarms and a tissue setting.
CspDeviceModel traloxModel(std::size_t dives = 4);

}  // namespace CspEmu
