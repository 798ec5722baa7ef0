// The emulated third-generation watch's markup blocks.
#include "PivraFixtures.h"

#include "MessageWriter.h"

namespace NspEmu {

namespace {

using VexaTestKit::cstr;
using VexaTestKit::MessageWriter;

}  // namespace

Bytes pivraDescriptorImage() {
  MessageWriter m("0113");
  m.definition(1, {"<PTH>zml.DeviceSettings.Units.System", "<FRM>uint8"})
      .definition(2, {"<PTH>zml.DeviceSettings.Personal.KestrovaCredentials.UserName", "<FRM>utf8"})
      .definition(3, {"<PTH>zml.DeviceSettings.Personal.KestrovaCredentials.UserKey", "<FRM>utf8"})
      .definition(4, {"<PTH>zml.DeviceSettings.Rules.Id", "<FRM>uint16"})
      .definition(5, {"<PTH>zml.DeviceSettings.Customizations.Mode", "<FRM>uint8"})
      .definition(6, {"<PTH>zml.DeviceLogBook", "<FRM>utf8"})
      .definition(7, {"<PTH>zml.DeviceLogBook.Summary.UnsyncedKvLogCount", "<FRM>uint16"})
      .definition(8, {"<PTH>zml.DeviceLogBook.Summary.Entries+Entry.Time", "<FRM>utf8"})
      .definition(9, {"<PTH>zml.DeviceLogBook.Summary.Entries.Entry.IsKvSynced", "<FRM>uint8"})
      .definition(10, {"<PTH>zml+WayPoint.Name", "<FRM>utf8"})
      .definition(11, {"<PTH>zml.WayPoint.Timestamp", "<FRM>utf8"})
      .definition(12, {"<PTH>zml.WayPoint.Type", "<FRM>uint8"})
      .definition(13, {"<PTH>zml.WayPoint.SubType", "<FRM>uint8"})
      .definition(14, {"<PTH>zml.WayPoint.Altitude", "<FRM>int16"})
      .definition(15, {"<PTH>zml.WayPoint.Flags", "<FRM>uint8"})
      .definition(16, {"<PTH>zml.WayPoint.TypeIndex", "<FRM>uint8"})
      .definition(17, {"<PTH>zml+BinaryDataArea.Name", "<FRM>utf8"})
      .definition(18, {"<PTH>zml.BinaryDataArea.Address", "<FRM>uint32"})
      .definition(19, {"<PTH>zml.BinaryDataArea.Size", "<FRM>uint32"})
      .definition(20, {"<PTH>zml.BinaryDataArea.Checksum", "<FRM>utf8"})
      .end();
  return m.bytes();
}

Bytes pivraSettingsBlock(const std::string& userKey, bool customizations) {
  MessageWriter m("0113");
  m.chunk(1, VexaTestKit::u8(1)).chunk(2, cstr("diver")).chunk(3, cstr(userKey));
  if (customizations) m.chunk(5, VexaTestKit::u8(2));
  m.end();
  return m.bytes();
}

Bytes pivraLogBookAnswer() {
  MessageWriter m("0113");
  m.chunk(7, VexaTestKit::le16(1))
      .chunk(8, cstr("2026-03-01T10:00:00"))
      .chunk(9, VexaTestKit::u8(1))
      .chunk(8, cstr("2026-03-02T11:30:00"))
      .chunk(9, VexaTestKit::u8(0))
      .end();
  return m.bytes();
}

Bytes pivraPoiBlock(const std::vector<PoiFixture>& points) {
  MessageWriter m("0113");
  for (const PoiFixture& p : points) {
    m.chunk(10, cstr(p.name));
    if (p.timestamp) m.chunk(11, cstr(*p.timestamp));
    m.chunk(12, VexaTestKit::u8(p.type)).chunk(13, VexaTestKit::u8(p.subtype));
    if (p.altitude) m.chunk(14, VexaTestKit::le16(static_cast<std::uint16_t>(*p.altitude)));
    m.chunk(15, VexaTestKit::u8(p.flags));
  }
  m.end();
  return m.bytes();
}

Bytes pivraAreaBlock(const std::vector<AreaFixture>& areas) {
  MessageWriter m("0113");
  for (const AreaFixture& a : areas)
    m.chunk(17, cstr(a.name))
        .chunk(18, VexaTestKit::le32(a.address))
        .chunk(19, VexaTestKit::le32(a.size))
        .chunk(20, cstr(a.checksum));
  m.end();
  return m.bytes();
}

std::vector<AreaFixture> pivraAreas() {
  return {{"Rules", 0x100000, 4096, "RULES-CHECKSUM"},
          {"Waypoints", 0x101000, 16384, "WAYPOINTS-CHECKSUM"},
          {"GpsSGEE", 0x105000, 65536, "SGEE-CHECKSUM"}};
}

void addPivraSettings(DeviceModel& model, const std::vector<PoiFixture>& points,
                      const std::vector<AreaFixture>& areas) {
  model.watch.enabled = true;
  model.watch.markupPois = true;
  model.blocks.descriptors = pivraDescriptorImage();
  model.blocks.settings = pivraSettingsBlock();
  model.blocks.otherPathAnswer = pivraLogBookAnswer();
  model.blocks.pois = pivraPoiBlock(points);
  model.blocks.waypointAmount = static_cast<std::uint16_t>(points.size());
  model.blocks.binaryAreas = pivraAreaBlock(areas);
}

}  // namespace NspEmu
