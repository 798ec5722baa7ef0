// The emulated 32 KiB dive computers: the first-generation Lumar (model
// code 18), Tesmo (15) and Kalder (14), and the console models the query
// reports as Ravik3 (16, 17, 19, 20). Their EEPROM is the model's
// 32,768-byte memory (so reads wrap at 32 KiB), built from the memory-map
// and log header tables (tools/dive-ring CompactImage): serial number at
// 35, history, personal text "Demo Diver", and a ring of dives in air,
// nitrox, gauge and free-dive modes with a few alarms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CompactImage.h"
#include "CspEmulator.h"

namespace CspEmu {

CspDeviceModel compactModel(DiveRing::CompactKind kind, std::uint8_t modelCode,
                            std::size_t dives = 4);
// The demonstration image alone.
Bytes compactImage(DiveRing::CompactKind kind, std::size_t dives = 4);

}  // namespace CspEmu
