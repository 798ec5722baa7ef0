// The emulated watch's descriptor image and settings block.
#include "ZmlFixtures.h"

#include "MessageWriter.h"

namespace NspEmu {

namespace {

using VexaTestKit::MessageWriter;

MessageWriter& definitions(MessageWriter& m) {
  return m.definition(1, {"<PTH>zml.DeviceSettings.General.Depth", "<FRM>uint8"})
      .definition(2, {"<PTH>zml.DeviceSettings.General.Interval", "<FRM>uint16"})
      .definition(3, {"<PTH>zml.DeviceSettings.Display.Contrast", "<FRM>uint8"})
      .definition(4, {"<PTH>zml.DeviceSettings.Plans+Plan.Depth", "<FRM>uint8"})
      .definition(5, {"<PTH>zml.DeviceSettings.Plans.Plan.Time", "<FRM>uint16"})
      .definition(6, {"<GRP>4,5"})
      .definition(7, {"<PTH>zml.DeviceHistory.Dives", "<FRM>uint16"})
      .definition(8, {"<PTH>zml.DeviceHistory.MaxDepth", "<FRM>uint16"})
      .definition(9, {"<PTH>zml.DeviceHistory", "<FRM>utf8"});
}

}  // namespace

Bytes zmlDescriptorImage() {
  MessageWriter m("0113");
  definitions(m).end();
  return m.bytes();
}

Bytes zmlSettingsBlock() {
  MessageWriter m("0113");
  m.chunk(1, VexaTestKit::u8(3))
      .chunk(2, VexaTestKit::le16(1200))
      .chunk(3, VexaTestKit::u8(7))
      .end();
  return m.bytes();
}

Bytes zmlHistoryAnswer() {
  MessageWriter m("0113");
  m.chunk(7, VexaTestKit::le16(42)).chunk(8, VexaTestKit::le16(5320)).end();
  return m.bytes();
}

Bytes brokenDescriptorImage() { return Bytes{'V', 'E', 'X'}; }

void addZmlSettings(DeviceModel& model) {
  model.blocks.descriptors = zmlDescriptorImage();
  model.blocks.settings = zmlSettingsBlock();
}

}  // namespace NspEmu
