// The emulated technical wrist models (Lumar2, LumarF, Kalder2) with
// demonstration images built from their memory-map and log header tables
// (tools/dive-ring TechnicalImage): history and free-dive history with
// their check bytes, personal text, and a ring of air, nitrox, gauge and
// free dives (both Lumar2 header versions; the Kalder2 header with
// trimix gases).
#pragma once

#include <cstddef>

#include "CspEmulator.h"

namespace CspEmu {

// The model codes the device query answers for them.
constexpr std::uint8_t kLumar2Code = 25;
constexpr std::uint8_t kKalder2Code = 27;
constexpr std::uint8_t kLumarFCode = 32;

CspDeviceModel lumar2Model(std::size_t dives = 4);
CspDeviceModel lumarFModel(std::size_t dives = 4);
CspDeviceModel kalder2Model(std::size_t dives = 4);

}  // namespace CspEmu
