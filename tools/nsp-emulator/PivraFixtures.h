// The markup blocks an emulated third-generation watch serves, written
// byte by byte from the message format's tables with the codec's test
// writer (never with the library's encoder): its descriptor image, its
// settings, its log book summary, its point list and its binary area list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "NspDeviceModel.h"

namespace NspEmu {

// Paths the descriptor image defines, with their chunk ids and formats:
//   1  zml.DeviceSettings.Units.System                              uint8
//   2  zml.DeviceSettings.Personal.KestrovaCredentials.UserName     utf8
//   3  zml.DeviceSettings.Personal.KestrovaCredentials.UserKey      utf8
//   4  zml.DeviceSettings.Rules.Id                                  uint16
//   5  zml.DeviceSettings.Customizations.Mode                       uint8
//   6  zml.DeviceLogBook                                            utf8 (what a query names)
//   7  zml.DeviceLogBook.Summary.UnsyncedKvLogCount                 uint16
//   8  zml.DeviceLogBook.Summary.Entries+Entry.Time                 utf8
//   9  zml.DeviceLogBook.Summary.Entries.Entry.IsKvSynced           uint8
//  10  zml+WayPoint.Name        utf8   (each Name starts a point)
//  11  zml.WayPoint.Timestamp   utf8
//  12  zml.WayPoint.Type        uint8
//  13  zml.WayPoint.SubType     uint8
//  14  zml.WayPoint.Altitude    int16
//  15  zml.WayPoint.Flags       uint8
//  16  zml.WayPoint.TypeIndex   uint8
//  17  zml+BinaryDataArea.Name  utf8   (each Name starts an area)
//  18  zml.BinaryDataArea.Address   uint32
//  19  zml.BinaryDataArea.Size      uint32
//  20  zml.BinaryDataArea.Checksum  utf8
Bytes pivraDescriptorImage();

// The settings block: System 1, UserName "diver", UserKey the key given;
// with a Customizations node when asked.
Bytes pivraSettingsBlock(const std::string& userKey = "k3y-0f-the-d1ver",
                         bool customizations = false);
// The log book summary: two entries, one not synchronised.
Bytes pivraLogBookAnswer();

struct PoiFixture {
  std::string name;
  std::optional<std::string> timestamp = "2014-05-06T10:11:12";  // none: left out
  std::uint8_t type = 0;
  std::uint8_t subtype = 0;
  std::optional<std::int16_t> altitude;
  std::uint8_t flags = 0;
};
Bytes pivraPoiBlock(const std::vector<PoiFixture>& points);

struct AreaFixture {
  std::string name;
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  std::string checksum;
};
Bytes pivraAreaBlock(const std::vector<AreaFixture>& areas);
// Rules (0x100000, 4096 bytes), Waypoints (0x101000, 16384), GpsSGEE
// (0x105000, 65536), each with a checksum text of its own.
std::vector<AreaFixture> pivraAreas();

// Makes the model a third-generation watch with markup points: the image,
// the settings, the log book (the answer to every path read), the points
// given (counted) and the areas.
void addPivraSettings(DeviceModel& model, const std::vector<PoiFixture>& points,
                      const std::vector<AreaFixture>& areas);

}  // namespace NspEmu
