// The emulated belt's configuration descriptors and answer.
#include "BeltConfiguration.h"

#include "MessageWriter.h"

namespace NspEmu {

using VexaTestKit::MessageWriter;

// Builds the two byte images with which the emulated belt describes its memories and stores both
// in the device model. The answer uses the chunk ids that the descriptors define, so the two must
// change together.
Bytes beltDescriptorImage() {
  MessageWriter m("0113");
  m.definition(1, {"<PTH>zml.DeviceConfiguration", "<FRM>utf8"})
      .definition(2, {"<PTH>zml.DeviceConfiguration.SubdeviceConfiguration+Memory.Type",
                      "<FRM>utf8"})
      .definition(3, {"<PTH>zml.DeviceConfiguration.SubdeviceConfiguration.Memory.Bytes",
                      "<FRM>uint32"})
      .definition(4, {"<GRP>2,3"})
      .end();
  return m.bytes();
}

Bytes beltConfigurationAnswer(const std::vector<MemoryEntry>& entries) {
  MessageWriter m("0113");
  // With no entries the group chunk is left out altogether, not written empty.
  if (!entries.empty()) {
    Bytes records;
    // Each record holds the type and then the size, the order in which group 4 names ids 2 and 3.
    for (const MemoryEntry& entry : entries)
      records = VexaTestKit::cat({records, VexaTestKit::cstr(entry.type),
                                  VexaTestKit::le32(entry.bytes)});
    m.chunk(4, records);
  }
  m.end();
  return m.bytes();
}

std::vector<MemoryEntry> defaultBeltMemories() {
  return {{"NORFLASH", 4194304}, {"RAM", 65536}};
}

void addBeltConfiguration(DeviceModel& model, const std::vector<MemoryEntry>& entries) {
  model.blocks.descriptors = beltDescriptorImage();
  model.blocks.otherPathAnswer = beltConfigurationAnswer(entries);
}

}  // namespace NspEmu
