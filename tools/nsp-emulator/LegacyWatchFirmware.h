// The first GPS watch's firmware generations as the emulated watch plays
// them when it is named "Quarnel" (the name the catalogue's rows of that
// watch match), chosen by its software version: the size of the settings
// set (69 bytes up to 1.5, 70 for 1.6 to 1.8, 132 for 1.9 to 2.5, 188
// after) and, on 1.0, the 34-byte waypoint record (38-byte payloads). The
// GPS sensor pod (named "Navpuck") keeps the 70-byte set whatever its
// version; other watches keep their set as it is. Written from the record
// and set tables alone.
#pragma once

#include <cstddef>

#include "NspDeviceModel.h"

namespace NspEmu {

// The settings set size of the watch firmware (or the pod); 0 for a
// watch of another name.
std::size_t watchSettingsSize(const Identity& identity);
// A 51-byte record's fields in the 1.0 record's places.
Bytes legacyWaypointRecord(const Bytes& record);

// Sizes the watch application's set (cut, or padded with zeros) and turns
// its waypoints into the firmware's records; from then on writes of other
// sizes are refused. For a model with the watch application enabled;
// a watch of another name is left as it is.
void playWatchFirmware(DeviceModel& model);

}  // namespace NspEmu
