// The belt device's configuration as the emulated device serves it: a
// descriptor image defining "zml.DeviceConfiguration" with its memory
// entries, and the answer to the configuration query, written byte by
// byte from the message format's tables with the codec's test writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "NspDeviceModel.h"

namespace NspEmu {

struct MemoryEntry {
  std::string type;  // "NORFLASH", "NANDFLASH", "RAM", "ROM", "EEPROM"
  std::uint32_t bytes = 0;
};

// Chunk ids of the descriptor image:
//   1  zml.DeviceConfiguration                                      utf8
//   2  zml.DeviceConfiguration.SubdeviceConfiguration+Memory.Type   utf8   } records
//   3  zml.DeviceConfiguration.SubdeviceConfiguration.Memory.Bytes  uint32 } of group 4
Bytes beltDescriptorImage();
// The configuration answer: one record per entry, in order (none: an
// answer without memories).
Bytes beltConfigurationAnswer(const std::vector<MemoryEntry>& entries);

// The belt's configuration of a 4 MiB NOR flash and 64 KiB of RAM.
std::vector<MemoryEntry> defaultBeltMemories();
// Puts the descriptor image into the model and answers every path read
// (the configuration query among them) with the entries.
void addBeltConfiguration(DeviceModel& model,
                          const std::vector<MemoryEntry>& entries = defaultBeltMemories());

}  // namespace NspEmu
