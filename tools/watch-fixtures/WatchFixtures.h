// Fixtures of the first GPS watch, written from the stored formats alone:
// exercise logs as PMEM data blocks, the same logs laid out in the raw
// PMEM address space (a ring at 1,000,000 that runs to 3,750,000), the
// external flash whose log area (0x40000, 3,932,160 bytes) is a FAT volume
// made by mkfs.fat and mcopy holding that PMEM space as "QNPMEM.DAT", a
// 188-byte settings set and 51-byte waypoint records, and the files the
// emulator program reads them from. For tests, benchmarks and the demo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace WatchFixtures {

using Bytes = std::vector<std::uint8_t>;
using Log = std::vector<Bytes>;  // the data blocks of one log

constexpr std::uint32_t kPmemSize = 3750000;
constexpr std::uint32_t kPmemLogStart = 1000000;
constexpr std::uint32_t kExtFlashSize = 0x400000;
constexpr std::uint32_t kLogAreaOffset = 0x40000;
constexpr std::uint32_t kLogAreaLength = 0x3C0000;

// count logs of `seconds` one-second samples each, the n-th (from 0) on
// day n + 1 of June 2024 at 08:30:05.
std::vector<Log> exerciseLogs(unsigned count, unsigned seconds = 5);
// The start text ("2024-06-DDT08:30:05") of the n-th log of exerciseLogs.
std::string logStart(unsigned n);
// The PMEM address space holding the logs, oldest first; 0xFF elsewhere.
Bytes pmemImage(const std::vector<Log>& logs);
// The external flash: 0xFF, with the log area a FAT volume holding the
// PMEM space as "QNPMEM.DAT". Throws std::runtime_error when the tools fail.
Bytes extFlashImage(const Bytes& pmem);
// A set with known values at the offsets of the field table: weight
// 75.0 kg, birth year 1980, max HR 190, rest HR 50, gender 1, altitude unit
// 1, vertical speed unit 0, time zone -3, contrast 7, declination
// direction 1 angle 25, pairing slot 1 type 2 id 0x02041234.
Bytes settingsSet();
// One waypoint record.
struct Waypoint {
  std::string name;
  std::string route;
  std::uint8_t routeIndex = 0;
  std::uint16_t year = 2024;
  std::uint8_t month = 5, day = 1, hour = 12, minute = 30;
  std::int32_t latitude = 0, longitude = 0;  // degrees × 10^7
  std::uint8_t type = 0, subtype = 0, typeIndex = 0, flags = 0;
};
Bytes waypointRecord(const Waypoint& waypoint);

// The emulator program's files in dir: settings.bin, waypoints.bin (51
// bytes per record), slices.bin (per log a u32 block count, per block a
// u32 size and its bytes), pmem.bin and, when extFlash is not empty,
// extflash.bin. False when a file could not be written.
bool writeFiles(const std::filesystem::path& dir, const std::vector<Log>& logs,
                const Bytes& settings, const std::vector<Bytes>& waypoints, const Bytes& pmem,
                const Bytes& extFlash);

}  // namespace WatchFixtures
