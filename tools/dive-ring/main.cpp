// dive-ring: writes small dive-log ring images made by the ring image
// builder, one file each, as the log area (ring header and data area) of a
// ring of --area bytes (default 1024). They seed the ring fuzz target.
// With --vantor it writes log areas of the upgraded series instead (the
// first 2,048 bytes of the model's ring: Vantor version 1 and 2 headers,
// gas changes, bookmarks; Lumar2 headers of both versions; Kalder2
// headers; Tesmo2 and Tralox log areas), the seeds of the Vantor fuzz
// target; with --compact the log areas of the 32 KiB models (a model byte,
// then the first 1,024 bytes of the ring: first-generation, Lumar and
// console headers with alarms), the seeds of their fuzz target.
//
//   dive-ring --out DIR [--area BYTES] [--vantor | --compact]
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "RingImageBuilder.h"
#include "TechnicalImage.h"
#include "CompactImage.h"
#include "Tesmo2Image.h"
#include "VantorImage.h"

namespace {

using DiveRing::Bytes;
using DiveRing::DiveData;
using DiveRing::RingImageBuilder;

DiveData dive(int minute, int rows) {
  DiveData::TestHeader header;
  header.minute = minute;
  header.descriptors = {DiveRing::descriptor('d', 1, 0x11), DiveRing::descriptor('t', 3, 0x80)};
  header.alarmFlags = {0x01};
  Bytes rowBytes;
  for (int r = 0; r < rows; ++r) {
    DiveRing::putU16(rowBytes, static_cast<std::uint16_t>(100 * r));
    if (r % 3 == 0) rowBytes.push_back(static_cast<std::uint8_t>(20 - r));
  }
  DiveData data;
  data.testHeader(header).samples(0, static_cast<std::uint16_t>(rows), rowBytes);
  return data;
}

DiveData everyBlock() {
  DiveData data = dive(30, 4);
  data.state(0x05, 3).alarm(0x84, 4).alarm(0x08, 5).bookmark(1, 6, 180).oxygenChange(7);
  data.gasChange(2, 8).variableSize(3, 1, {9, 9, 9});
  return data;
}

void write(const std::string& dir, const std::string& name, const Bytes& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::cerr << "dive-ring: cannot write " << dir << "/" << name << "\n";
    std::exit(1);
  }
}

// The first bytes of a Vantor log area (ring header, then the dives).
Bytes vantorArea(const std::vector<DiveData>& dives, std::size_t bytes = 2048) {
  DiveRing::VantorMemory memory;
  memory.dives = dives;
  const Bytes image = memory.image();
  return Bytes(image.begin() + 400, image.begin() + 400 + static_cast<std::ptrdiff_t>(bytes));
}

// The first bytes of a Tesmo2 or Tralox log area (both begin at 400).
Bytes areaOf(const Bytes& image, std::size_t bytes = 2048) {
  return Bytes(image.begin() + 400, image.begin() + 400 + static_cast<std::ptrdiff_t>(bytes));
}

// Tesmo2 dives of both header versions with the version 2 gas change, and
// Tralox dives of air and trimix, for the same fuzz target.
int writeTesmo2Seeds(const std::string& dir) {
  using DiveRing::VantorGas;
  DiveRing::Tesmo2Header two, v2;
  two.gasEntries = 2;
  two.modeCode = 1;
  two.gases[0] = VantorGas{1, 32, 0, 14};
  v2.version = 2;
  v2.modeCode = 0;
  v2.tankUsed = 120;
  DiveRing::Tesmo2Memory tesmo2;
  tesmo2.dives = {DiveRing::tesmo2Dive(two), DiveRing::tesmo2Dive(v2)};
  tesmo2.dives.back().raw({6, 0x12, 0, 0, 0, 30}).bookmark(1, 2, 90);
  write(dir, "tesmo2-both-versions", areaOf(tesmo2.image()));

  DiveRing::TraloxHeader air, trimix;
  trimix.modeCode = 4;
  trimix.gases[0] = VantorGas{1, 18, 45};
  trimix.gases[1] = VantorGas{2, 50, 0};
  trimix.olf = 85;
  DiveRing::TraloxMemory tralox;
  tralox.dives = {DiveRing::traloxDive(air), DiveRing::traloxDive(trimix)};
  tralox.dives.back().gasChange(1, 5);
  write(dir, "tralox-air-trimix", areaOf(tralox.image()));
  return 0;
}

int writeVantorSeeds(const std::string& dir) {
  using DiveRing::VantorGas;
  using DiveRing::VantorHeader;
  VantorHeader air, ccr, gauge, v2;
  ccr.modeCode = 5;
  ccr.diluents[0] = VantorGas{3, 21, 35, 12};
  ccr.mixtures[0] = VantorGas{1, 50, 0, 16};
  ccr.startGas = 0x81;
  gauge.modeCode = 2;
  v2.version = 2;
  v2.modeCode = 4;
  v2.mixtures[1] = VantorGas{2, 18, 45, 14};
  v2.tankUsed = 100;
  DiveData withEvents = DiveRing::vantorDive(ccr, {100, 200, 300});
  withEvents.raw({6, 0x95, 1, 2, 12, 3}).raw({6, 0x05, 0, 0, 0, 1}).bookmark(1, 2, 90);
  write(dir, "vantor-air-v1", vantorArea({DiveRing::vantorDive(air)}));
  write(dir, "vantor-ccr-events", vantorArea({withEvents}));
  write(dir, "vantor-three-dives",
        vantorArea({DiveRing::vantorDive(gauge), DiveRing::vantorDive(v2),
                    DiveRing::vantorDive(air, {})}));

  DiveRing::Lumar2Header l1, l2;
  l1.modeCode = 1;
  l1.gas = VantorGas{1, 32, 0, 14};
  l1.tankUsed = 90;
  l2.version = 2;
  l2.modeCode = 0;
  DiveData lumarEvents = DiveRing::headerDive(l1.bytes(), {100, 200, 300});
  lumarEvents.gasChange(0, 3).bookmark(1, 2, 90);
  write(dir, "lumar2-two-versions",
        vantorArea({lumarEvents, DiveRing::headerDive(l2.bytes())}));
  DiveRing::Kalder2Header mixed, gauge2;
  mixed.modeCode = 4;
  mixed.tankUsed = 120;
  mixed.gases[0] = VantorGas{1, 21, 35, 14};
  mixed.gases[1] = VantorGas{2, 50, 0, 16};
  gauge2.modeCode = 2;
  write(dir, "kalder2-mixed-gauge",
        vantorArea({DiveRing::headerDive(mixed.bytes()), DiveRing::headerDive(gauge2.bytes())}));
  return writeTesmo2Seeds(dir);
}

// One byte choosing the model (0 first generation, 1 Lumar, 2 console),
// then the first bytes of its log area.
Bytes compactArea(DiveRing::CompactKind kind, const std::vector<DiveData>& dives,
                  std::size_t bytes = 1024) {
  DiveRing::CompactMemory memory;
  memory.kind = kind;
  memory.dives = dives;
  const Bytes image = memory.image();
  bytes = std::min(bytes, image.size() > 400 ? image.size() - 400 : 0);
  // Made at its final size, so the compiler sees the copy's bounds.
  Bytes seed(1 + bytes);
  seed[0] = static_cast<std::uint8_t>(kind == DiveRing::CompactKind::FirstGen ? 0
                                      : kind == DiveRing::CompactKind::Lumar  ? 1
                                                                             : 2);
  std::copy_n(image.begin() + 400, bytes, seed.begin() + 1);
  return seed;
}

int writeCompactSeeds(const std::string& dir) {
  using DiveRing::CompactHeader;
  using DiveRing::CompactKind;
  for (CompactKind kind : {CompactKind::FirstGen, CompactKind::Lumar, CompactKind::Console}) {
    const std::string prefix = kind == CompactKind::FirstGen ? "firstgen"
                               : kind == CompactKind::Lumar  ? "lumar"
                                                             : "console";
    CompactHeader air, ean, gauge;
    air.kind = ean.kind = gauge.kind = kind;
    air.pressure = 100;
    ean.mode = 1;
    ean.oxygen = {32, 100, 40};
    ean.alarmFlags = {1, 2, 4};
    gauge.mode = 2;
    gauge.pressurePresent = 1;
    gauge.pressure = 80;
    DiveData withAlarms = DiveRing::compactDive(ean, {100, 200, 300});
    withAlarms.alarm(0, 1).alarm(0x80, 2).alarm(13, 3).alarm(40, 4).state(5, 5);
    write(dir, prefix + "-air", compactArea(kind, {DiveRing::compactDive(air)}));
    write(dir, prefix + "-alarms", compactArea(kind, {withAlarms}));
    write(dir, prefix + "-three-dives",
          compactArea(kind, {DiveRing::compactDive(gauge), DiveRing::compactDive(air, {}),
                             DiveRing::compactDive(ean)}));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool vantor = false, compact = false;
  std::string dir;
  std::uint32_t area = 1024;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else if (std::strcmp(argv[i], "--vantor") == 0) {
      vantor = true;
    } else if (std::strcmp(argv[i], "--compact") == 0) {
      compact = true;
    } else if (std::strcmp(argv[i], "--area") == 0 && i + 1 < argc) {
      area = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::cerr << "usage: dive-ring --out DIR [--area BYTES] [--vantor | --compact]\n";
      return 2;
    }
  }
  if (dir.empty()) {
    std::cerr << "usage: dive-ring --out DIR [--area BYTES] [--vantor | --compact]\n";
    return 2;
  }
  if (vantor) return writeVantorSeeds(dir);
  if (compact) return writeCompactSeeds(dir);
  DiveRing::RingLayout layout;
  layout.memorySize = 64 + area;
  layout.logAreaStart = 64;
  layout.logAreaSize = area;

  {
    RingImageBuilder ring(layout);
    for (int i = 0; i < 5; ++i) ring.addDive(dive(i, 6));
    write(dir, "five-dives", ring.logArea());
  }
  {
    RingImageBuilder ring(layout);
    for (int i = 0; i < 5; ++i) ring.addDive(dive(i, 6));
    ring.putSliceHeader(ring.slices()[3], 1, static_cast<std::uint16_t>(ring.slices()[4]));
    write(dir, "broken-prev", ring.logArea());
  }
  {
    RingImageBuilder ring(layout);
    ring.startAt(layout.dataEnd() - 2);
    ring.addDive(everyBlock());
    ring.addDive(dive(40, 5));
    write(dir, "wrapped-every-block", ring.logArea());
  }
  {
    RingImageBuilder ring(layout);
    ring.addDive(dive(1, 3));
    ring.checkDelta(1);
    write(dir, "check-off-by-one", ring.logArea());
  }
  {
    RingImageBuilder ring(layout);
    const std::uint32_t first = ring.addDive(dive(1, 3));
    const std::uint32_t second = ring.addDive(dive(2, 3));
    ring.putSliceHeader(second, static_cast<std::uint16_t>(first),
                        static_cast<std::uint16_t>(second + 2));
    write(dir, "short-slice", ring.logArea());
  }
  {
    RingImageBuilder ring(layout);
    DiveData data = dive(3, 2);
    data.variableSize(200, 0, {1, 2, 3});
    ring.addDive(data);
    ring.addDive(dive(4, 2));
    write(dir, "var-size-past-end", ring.logArea());
  }
  {
    RingImageBuilder ring(layout);
    const std::uint32_t a = ring.addDive(dive(5, 2));
    const std::uint32_t b = ring.addDive(dive(6, 2));
    // a and b name each other both ways: a walk that follows the links goes round.
    ring.putSliceHeader(a, static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(b));
    ring.putSliceHeader(b, static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(a));
    ring.logs(200);
    write(dir, "looped-chain", ring.logArea());
  }
  return 0;
}
