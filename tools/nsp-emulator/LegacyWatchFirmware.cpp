// The emulated watch's settings set and waypoint record by firmware.
#include "LegacyWatchFirmware.h"

#include <algorithm>

namespace NspEmu {

namespace {

constexpr std::size_t kCurrentRecord = 51;
constexpr std::size_t kLegacyRecord = 34;

bool isPod(const Identity& identity) { return identity.name == "Navpuck"; }
bool isFirstGpsWatch(const Identity& identity) { return identity.name == "Quarnel"; }

}  // namespace

// Each test relies on the ones before it having failed, so an upper bound is enough: 1.7 fails the
// 1.5 limit, meets the 1.8 one and gives 70, while 2.6 passes them all and gives 188.
std::size_t watchSettingsSize(const Identity& identity) {
  if (isPod(identity)) return 70;
  if (!isFirstGpsWatch(identity)) return 0;
  const Version& v = identity.software;
  if (v.major == 1 && v.minor <= 5) return 69;
  if (v.major == 1 && v.minor <= 8) return 70;
  if ((v.major == 1 && v.minor == 9) || (v.major == 2 && v.minor <= 5)) return 132;
  return 188;
}

// The parts fill the record exactly: 6 + 16 + 8 + 4 = 34. Source bytes 16 to 32 have no place in
// it and are dropped. A record shorter than 51 bytes gives 34 zeros.
Bytes legacyWaypointRecord(const Bytes& r) {
  Bytes out(kLegacyRecord, 0);
  if (r.size() < kCurrentRecord) return out;
  // minute, hour, day, month, year (2): 33..38 -> 0..5
  std::copy(r.begin() + 33, r.begin() + 39, out.begin());
  std::copy(r.begin(), r.begin() + 16, out.begin() + 6);        // name
  std::copy(r.begin() + 39, r.begin() + 47, out.begin() + 22);  // latitude, longitude
  std::copy(r.begin() + 47, r.begin() + 51, out.begin() + 30);  // type, subtype, index, flags
  return out;
}

void playWatchFirmware(DeviceModel& model) {
  const std::size_t size = watchSettingsSize(model.identity);
  if (size == 0) return;
  WatchApp& app = model.watch;
  app.settings.resize(size, 0);
  app.fixedSettingsSize = true;
  if (isPod(model.identity)) {
    app.waypoints.clear();
    return;
  }
  const Version& v = model.identity.software;
  if (v.major == 1 && v.minor == 0) {
    // Expects 51-byte records, so apply this once per model: a second pass would find 34-byte
    // records and turn them into zeros.
    for (Bytes& waypoint : app.waypoints) waypoint = legacyWaypointRecord(waypoint);
    app.waypointRecordSize = kLegacyRecord;
  } else {
    app.waypointRecordSize = kCurrentRecord;
  }
}

}  // namespace NspEmu
