// The third-generation watch's markup tree as the emulated watch keeps it:
// leaf texts by dotted path, named in messages by the ids of the watch's
// own descriptor table. A path read (message 18, sub-id 0) is answered
// with every leaf at or under the paths its chunks name; a completed path
// set (sub-id 1) stores the leaves its chunks carry. Messages are read and
// written from the format's tables (chunk headers, NUL-ended texts), never
// with the library's codec. Also the fixture of a watch with sync state,
// credentials and satellite data areas.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "NspDeviceModel.h"

namespace NspEmu {

// The answer to a path read of the query message: none when the watch has
// no tree or the query names none of its paths.
std::optional<Bytes> watchTreeAnswer(const WatchApp& watch, const Bytes& query);
// Stores the leaves of a path set message that name tree paths; true when
// there was one.
bool keepWatchTreeSet(WatchApp& watch, const Bytes& message);

// One area of the watch's area list (message 11, sub-id 33).
struct BinaryAreaEntry {
  std::string name;
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  std::string checksum;
};

// The descriptor table of a third-generation watch (ids 30 to 49), with
// the settings paths of ZmlFixtures.h (ids 1 to 9) kept:
//   30 zml.DeviceSettings.Status                         utf8 (queries)
//   31 zml.DeviceSettings.Status.Timestamp               utf8
//   32 zml.DeviceSettings.Status.IsKvSynced              utf8
//   33 zml.Navigation.PointsOfInterest.Status            utf8 (queries)
//   34 zml.Navigation.PointsOfInterest.Status.Timestamp  utf8
//   35 zml.Navigation.PointsOfInterest.Status.IsKvSynced utf8
//   36 zml.DeviceLogBook.Summary.UnsyncedKvLogCount      utf8
//   37 zml.DeviceSettings.Personal.KestrovaCredentials   utf8 (queries)
//   38 ...KestrovaCredentials.UserName                   utf8
//   39 ...KestrovaCredentials.UserKey                    utf8
//   40-43 zml+BinaryDataArea.Name (utf8), .Address, .Size (uint32),
//         .Checksum (utf8), records of group 44
Bytes syncStateDescriptorImage();
// The area list message of the areas, in order.
Bytes syncAreaList(const std::vector<BinaryAreaEntry>& areas);

// Serves the table above, the settings block of ZmlFixtures.h and the
// areas; the tree answers its paths (ids 30 to 39), holding nothing yet.
void addPivraSyncTree(DeviceModel& model, const std::vector<BinaryAreaEntry>& areas);

}  // namespace NspEmu
