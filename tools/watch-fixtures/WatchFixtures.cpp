// The watch fixtures: logs, the PMEM space, the FAT image of the external
// flash, the settings set, waypoint records and the emulator's files.
#include "WatchFixtures.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "FatFixtures.h"
#include "devlogs/ExerciseFixture.h"
#include "devlogs/PMemImageBuilder.h"
#include "scratch/ScratchDir.h"

namespace WatchFixtures {

namespace {

// Bytes at the end of the PMEM space left out of the ring, whose length is thus 3,750,000 -
// 1,000,000 - 18 = 2,749,982.
constexpr std::uint32_t kRatSize = 18;

// Overwrites bytes in place, low byte first, without a bounds check: the buffer must already reach
// past at + 1, or past at + 3 for put32.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Grows the string by four bytes, low byte first: 188 becomes BC 00 00 00.
void append32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// Replaces an existing file. If the file cannot be opened, the stream is already in a failed
// state, the write does nothing and the result is false.
bool writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

std::vector<Log> exerciseLogs(unsigned count, unsigned seconds) {
  std::vector<Log> logs;
  for (unsigned n = 0; n < count; ++n) {
    ExerciseFixture::HeaderFields header;
    // Months are counted as 28 days so that each day number exists in each month: n = 27 is 28
    // June and n = 28 is 1 July. The month stays within 12 up to n = 195.
    header.day = static_cast<std::uint8_t>(1 + n % 28);
    header.month = static_cast<std::uint8_t>(6 + n / 28);
    // Has to match the number of periodic blocks added below. With the header and descriptor
    // blocks, a log of 5 seconds has 7 blocks.
    header.logItemCount = seconds;
    Log log{ExerciseFixture::headerBlock(header, ExerciseFixture::HeaderLayout::V128),
            ExerciseFixture::descriptorsBlock(ExerciseFixture::standardDescriptors())};
    for (unsigned s = 0; s < seconds; ++s) {
      ExerciseFixture::StandardValues values;
      // Time counts from the end of the first second while distance starts at 0: the fifth sample
      // has 5000 ms and a distance of 12.
      values.timeMs = 1000 * (s + 1);
      values.distance = 3 * s;
      log.push_back(ExerciseFixture::standardPeriodicBlock(values));
    }
    logs.push_back(log);
  }
  return logs;
}

// Repeats the date arithmetic of exerciseLogs(), so both must change together. Year and time of
// day are not set there, which ties this text to the defaults of HeaderFields.
std::string logStart(unsigned n) {
  char text[32];
  std::snprintf(text, sizeof text, "2024-%02u-%02uT08:30:05", 6 + n / 28, 1 + n % 28);
  return text;
}

Bytes pmemImage(const std::vector<Log>& logs) {
  PMemFixture::ImageBuilder builder(kPmemSize, kPmemLogStart, kPmemSize - kPmemLogStart - kRatSize,
                                    0xFF);
  std::vector<PMemFixture::SliceSpec> specs;
  // Each log becomes one slice, in the order given, so the caller must pass the oldest first.
  for (const Log& log : logs) specs.push_back({log});
  builder.putRing(builder.dataStart(), specs);
  return builder.image();
}

Bytes extFlashImage(const Bytes& pmem) {
  Scratch::ScratchDir dir("holvine-watch-fixture");
  const std::filesystem::path image = dir / "logarea.img";
  // The size is passed in units of 1024 bytes: 3,932,160 / 1024 = 3840.
  const auto made = FatFixtures::makeImage(image, 12, kLogAreaLength / 1024);
  if (!made.ok()) throw std::runtime_error("mkfs.fat failed: " + made.errors);
  const auto copied = FatFixtures::copyIn(image, text(pmem), "::/QNPMEM.DAT");
  if (!copied.ok()) throw std::runtime_error("mcopy failed: " + copied.errors);
  const Bytes area = FatFixtures::readBytes(image);
  // The area must fill the flash exactly to its end, 0x40000 + 0x3C0000 = 0x400000; a larger image
  // would make the copy below run past the buffer.
  if (area.size() != kLogAreaLength) throw std::runtime_error("the FAT image has another size");
  Bytes flash(kExtFlashSize, 0xFF);
  std::copy(area.begin(), area.end(), flash.begin() + kLogAreaOffset);
  return flash;
}

Bytes settingsSet() {
  // Bytes not assigned below stay 0. Numbers wider than a byte are little-endian: the weight 7500
  // is stored as 4C 1D, and the time zone -3 as the byte 253.
  Bytes set(188, 0);
  put16(set, 48, 7500);  // personal.weight, tens of grams
  put16(set, 50, 1980);  // personal.birthyear
  set[52] = 190;         // personal.heartrate.max
  set[53] = 50;          // personal.heartrate.rest
  set[55] = 1;           // personal.gender
  set[10] = 1;           // device.units.altitude
  set[14] = 0;           // device.units.verticalspeed
  set[33] = static_cast<std::uint8_t>(-3);  // device.time.timezone
  set[46] = 7;           // device.display.contrast
  set[4] = 1;            // declination: negative
  set[5] = 25;           // 12.5 degrees
  set[64] = 2;           // pairing.device01.type
  put32(set, 68, 0x02041234);
  return set;
}

Bytes waypointRecord(const Waypoint& w) {
  // Fields are packed without padding, so year, latitude and longitude sit at the odd offsets 37,
  // 39 and 43, and flags at 50 is the last byte.
  Bytes r(51, 0);
  // Name and route each have 16 bytes. "Home1" is followed by 11 zeros; a text of 16 bytes or more
  // fills its field, is cut there and has no closing zero.
  std::copy_n(w.name.begin(), std::min<std::size_t>(w.name.size(), 16), r.begin());
  std::copy_n(w.route.begin(), std::min<std::size_t>(w.route.size(), 16), r.begin() + 16);
  r[32] = w.routeIndex;
  r[33] = w.minute;
  r[34] = w.hour;
  r[35] = w.day;
  r[36] = w.month;
  put16(r, 37, w.year);
  // The cast keeps the two's complement bits, so southern and western positions survive as
  // negative numbers.
  put32(r, 39, static_cast<std::uint32_t>(w.latitude));
  put32(r, 43, static_cast<std::uint32_t>(w.longitude));
  r[47] = w.type;
  r[48] = w.subtype;
  r[49] = w.typeIndex;
  r[50] = w.flags;
  return r;
}

bool writeFiles(const std::filesystem::path& dir, const std::vector<Log>& logs,
                const Bytes& settings, const std::vector<Bytes>& waypoints, const Bytes& pmem,
                const Bytes& extFlash) {
  // Each log is preceded by its block count and each block by its size, because blocks may differ
  // in length. Waypoint records need no such prefix, as their size is fixed at 51.
  std::string slices;
  for (const Log& log : logs) {
    append32(slices, static_cast<std::uint32_t>(log.size()));
    for (const Bytes& block : log) {
      append32(slices, static_cast<std::uint32_t>(block.size()));
      slices += text(block);
    }
  }
  std::string records;
  for (const Bytes& w : waypoints) records += text(w);
  // Files are written in turn and the first failure stops the rest, so a false result can leave
  // some files behind. The directory must already exist.
  bool ok = writeFile(dir / "settings.bin", text(settings)) &&
            writeFile(dir / "waypoints.bin", records) && writeFile(dir / "slices.bin", slices) &&
            writeFile(dir / "pmem.bin", text(pmem));
  if (ok && !extFlash.empty()) ok = writeFile(dir / "extflash.bin", text(extFlash));
  return ok;
}

}  // namespace WatchFixtures
