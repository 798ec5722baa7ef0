// FAT layer, formatting: f_mkfs lays one FAT12, FAT16 or FAT32 volume over
// the whole disk, without a partition table.
#include <algorithm>
#include <cstring>

#include "platform/fat/FatInternal.h"

namespace Fat {
namespace detail {
namespace {

// Name written into the boot sector of volumes this layer formats.
constexpr char kOemName[9] = "HOLVINE ";
// At 32 bytes an entry, these take 32 sectors.
constexpr std::uint32_t kRootEntries = 512;  // FAT12/16 root directory
constexpr std::uint32_t kFat32Reserved = 32;
constexpr std::uint32_t kFat32FsInfo = 1;
constexpr std::uint32_t kFat32Backup = 6;
// From this size on (512 MiB), volumes of automatic cluster size are FAT32.
constexpr std::uint64_t kFat32FromSectors = 1048576;
constexpr std::uint32_t kMinSectors = 64;

// The areas follow each other on the disk as reserved sectors, two FAT copies, the fixed root
// directory and then the clusters. fatSectors is the size of one copy, and rootSectors is 0 on
// FAT32, whose root is an ordinary cluster chain.
struct Layout {
  FatType type = FatType::kNone;
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t reserved = 0;
  std::uint32_t rootSectors = 0;
  std::uint32_t fatSectors = 0;
  std::uint32_t clusters = 0;
};

std::uint64_t fatBytes(FatType type, std::uint64_t entries) {
  switch (type) {
    case FatType::kFat12:
      // An entry takes one and a half bytes, rounded up: 341 entries fill 512 bytes exactly, 342
      // need 513.
      return (entries * 3 + 1) / 2;
    case FatType::kFat16:
      return entries * 2;
    default:
      return entries * 4;
  }
}

// Lays out a volume of the type; false when the cluster count it gives
// does not belong to the type.
bool planLayout(std::uint32_t sectors, std::uint32_t spc, FatType type, Layout& out) {
  Layout l;
  l.type = type;
  l.sectorsPerCluster = spc;
  l.reserved = type == FatType::kFat32 ? kFat32Reserved : 1;
  l.rootSectors = type == FatType::kFat32 ? 0 : kRootEntries / kEntriesPerSector;
  // The FAT's size depends on the cluster count, which depends on the space the FATs leave, so the
  // loop starts at one sector and grows until the table fits. For 2880 sectors, FAT12 and one
  // sector per cluster, the first pass finds 2845 clusters needing 9 sectors; the second finds
  // 2829, which still need 9, and stops. It ends at the latest when the FATs would fill the disk.
  l.fatSectors = 1;
  for (;;) {
    const std::uint64_t meta = std::uint64_t{l.reserved} + 2ull * l.fatSectors + l.rootSectors;
    if (meta >= sectors) return false;
    const std::uint64_t clusters = (sectors - meta) / spc;
    // Cluster numbers start at 2, so the table needs two entries more than there are clusters.
    const std::uint64_t needed = (fatBytes(type, clusters + 2) + kSectorSize - 1) / kSectorSize;
    if (needed <= l.fatSectors) {
      l.clusters = static_cast<std::uint32_t>(clusters);
      break;
    }
    l.fatSectors = static_cast<std::uint32_t>(needed);
  }
  // Readers tell the FAT type from the cluster count alone, so a count outside the range would be
  // read with the wrong entry width: 4084 clusters are FAT12, 4085 are FAT16.
  const bool fits = type == FatType::kFat12   ? l.clusters >= 1 && l.clusters < 4085
                    : type == FatType::kFat16 ? l.clusters >= 4085 && l.clusters < 65525
                                              : l.clusters >= 65525 && l.clusters < 0x0FFFFFF5;
  if (!fits) return false;
  out = l;
  return true;
}

bool chooseLayout(std::uint32_t sectors, std::uint32_t clusterBytes, Layout& out) {
  if (clusterBytes != 0) {
    const std::uint32_t spc = clusterBytes / kSectorSize;
    // Types are tried from the smallest up; planLayout leaves out untouched when it fails, so a
    // rejected try does no harm.
    return planLayout(sectors, spc, FatType::kFat12, out) ||
           planLayout(sectors, spc, FatType::kFat16, out) ||
           planLayout(sectors, spc, FatType::kFat32, out);
  }
  if (sectors >= kFat32FromSectors) {
    const std::uint64_t bytes = std::uint64_t{sectors} * kSectorSize;
    // Gives clusters of 4 KiB below 8 GiB, 8 KiB below 16 GiB, 16 KiB below 32 GiB and 32 KiB from
    // there on.
    const std::uint32_t spc = bytes < (8ull << 30)    ? 8
                              : bytes < (16ull << 30) ? 16
                              : bytes < (32ull << 30) ? 32
                                                      : 64;
    return planLayout(sectors, spc, FatType::kFat32, out);
  }
  // The smallest clusters that keep the volume FAT12 or FAT16.
  for (std::uint32_t spc = 1; spc <= 64; spc *= 2)
    if (planLayout(sectors, spc, FatType::kFat12, out) ||
        planLayout(sectors, spc, FatType::kFat16, out))
      return true;
  return false;
}

// Sectors per track for the boot sector: a divisor of the sector count, so
// that tools which check the geometry accept the volume.
std::uint32_t trackSectors(std::uint32_t sectors) {
  // 63 is preferred, then the largest power of two up to 32 that divides the count: 2880 gives 32,
  // and an odd count that 63 does not divide gives 1.
  if (sectors % 63 == 0) return 63;
  for (std::uint32_t n = 32; n > 1; n /= 2)
    if (sectors % n == 0) return n;
  return 1;
}

void buildBootSector(std::uint8_t* b, const Layout& l, std::uint32_t sectors) {
  std::memset(b, 0, kSectorSize);
  const bool fat32 = l.type == FatType::kFat32;
  b[0] = 0xEB;
  b[1] = fat32 ? 0x58 : 0x3C;
  b[2] = 0x90;
  std::memcpy(b + 3, kOemName, 8);
  store16(b + 11, kSectorSize);
  b[13] = static_cast<std::uint8_t>(l.sectorsPerCluster);
  store16(b + 14, l.reserved);
  b[16] = 2;
  store16(b + 17, fat32 ? 0 : kRootEntries);
  // The total goes into the 16-bit field when it fits and otherwise into the 32-bit field at
  // offset 32; the unused one stays 0.
  store16(b + 19, sectors < 0x10000 ? sectors : 0);
  b[21] = 0xF8;  // fixed disk
  // FAT32 keeps its FAT size in the 32-bit field at offset 36, and the 0 here sends readers there.
  store16(b + 22, fat32 ? 0 : l.fatSectors);
  store16(b + 24, trackSectors(sectors));
  store16(b + 26, 255);
  store32(b + 28, 0);
  store32(b + 32, sectors < 0x10000 ? 0 : sectors);
  // The closing group of fields has the same shape for all types but starts at 36 on FAT12/16 and
  // at 64 on FAT32, which puts its own fields in between.
  std::uint8_t* ext = b + 36;
  if (fat32) {
    store32(b + 36, l.fatSectors);
    store32(b + 44, 2);  // root directory cluster
    store16(b + 48, kFat32FsInfo);
    store16(b + 50, kFat32Backup);
    ext = b + 64;
  }
  ext[0] = 0x80;                    // drive number
  ext[2] = 0x29;                    // extended boot signature
  store32(ext + 3, get_fattime());  // volume serial
  std::memcpy(ext + 7, "NO NAME    ", 11);
  std::memcpy(ext + 18,
              l.type == FatType::kFat12   ? "FAT12   "
              : l.type == FatType::kFat16 ? "FAT16   "
                                          : "FAT32   ",
              8);
  store16(b + 510, 0xAA55);
}

void buildFsInfo(std::uint8_t* s, const Layout& l) {
  std::memset(s, 0, kSectorSize);
  store32(s, 0x41615252);
  store32(s + 484, 0x61417272);
  store32(s + 488, l.clusters - 1);  // all but the root directory's cluster
  // Hint for the search for free clusters: 2 holds the root directory, so 3 is the first free one.
  store32(s + 492, 3);
  store32(s + 508, 0xAA550000);
}

Result writeZeros(std::uint8_t drive, std::uint32_t first, std::uint32_t count) {
  static const std::uint8_t kZeros[kSectorSize * 32] = {};
  while (count > 0) {
    const std::uint32_t n = std::min<std::uint32_t>(count, 32);
    if (disk_write(drive, kZeros, first, n) != kDiskOk) return kDiskError;
    first += n;
    count -= n;
  }
  return kOk;
}

Result writeSector(std::uint8_t drive, const std::uint8_t* bytes, std::uint32_t sector) {
  return disk_write(drive, bytes, sector, 1) == kDiskOk ? kOk : kDiskError;
}

}  // namespace
}  // namespace detail

using namespace detail;

Result f_mkfs(const char* path, std::uint8_t sfd, std::uint32_t clusterBytes) {
  std::uint8_t drive = 0;
  if (const Result r = takeDrive(path, drive); r != kOk) return r;
  if (sfd != 1) return kInvalidParameter;
  // 0 asks for an automatic size. The mask test admits powers of two only: 4096 & 4095 is 0, while
  // 3000 & 2999 is not.
  if (clusterBytes != 0 && (clusterBytes < kSectorSize || clusterBytes > 65536 ||
                            (clusterBytes & (clusterBytes - 1)) != 0))
    return kInvalidParameter;
  // Done before the first write, so the volume is not used with details remembered from the old
  // contents. It stays unmounted even when formatting fails later.
  invalidateDrive(drive);
  if (disk_initialize(drive) & kDiskNotInitialised) return kNotReady;
  std::uint64_t diskSectors = 0;
  if (disk_ioctl(drive, kDiskGetSectorCount, &diskSectors) != kDiskOk) return kDiskError;
  // Sector numbers are 32 bits wide here, so a larger disk is used only up to its first 2 TiB.
  const auto sectors = static_cast<std::uint32_t>(std::min<std::uint64_t>(diskSectors, 0xFFFFFFFF));
  Layout layout;
  // Nothing has been written up to this point, so kMkfsAborted leaves the disk's contents as they
  // were.
  if (sectors < kMinSectors || !chooseLayout(sectors, clusterBytes, layout)) return kMkfsAborted;

  const bool fat32 = layout.type == FatType::kFat32;
  const std::uint32_t fatStart = layout.reserved;
  const std::uint32_t rootStart = fatStart + 2 * layout.fatSectors;
  const std::uint32_t dataStart = rootStart + layout.rootSectors;
  // Everything up to the data area starts empty, and so does the FAT32
  // root directory cluster.
  Result r = writeZeros(drive, 0, dataStart);
  if (r == kOk && fat32) r = writeZeros(drive, dataStart, layout.sectorsPerCluster);

  std::uint8_t sector[kSectorSize];
  for (std::uint32_t copy = 0; copy < 2 && r == kOk; ++copy) {
    std::memset(sector, 0, sizeof sector);
    // Entries 0 and 1 stand for no cluster; the low byte of entry 0 repeats the media byte 0xF8 of
    // the boot sector.
    switch (layout.type) {
      case FatType::kFat12:
        // Stored as F8 FF FF 00: the first three bytes hold the 12-bit entries 0xFF8 and 0xFFF,
        // and the zero byte leaves cluster 2 free.
        store32(sector, 0xFFFFF8);
        break;
      case FatType::kFat16:
        store32(sector, 0xFFFFFFF8);
        break;
      default:
        store32(sector, 0x0FFFFFF8);
        store32(sector + 4, 0x0FFFFFFF);
        store32(sector + 8, 0x0FFFFFFF);  // root directory
        break;
    }
    r = writeSector(drive, sector, fatStart + copy * layout.fatSectors);
  }
  if (r == kOk && fat32) {
    buildFsInfo(sector, layout);
    r = writeSector(drive, sector, kFat32FsInfo);
    if (r == kOk) r = writeSector(drive, sector, kFat32Backup + kFat32FsInfo);
  }
  buildBootSector(sector, layout, sectors);
  if (r == kOk && fat32) r = writeSector(drive, sector, kFat32Backup);
  // Sector 0 was zeroed first and gets its boot sector last, so a format that fails in between
  // does not leave a volume that looks complete.
  if (r == kOk) r = writeSector(drive, sector, 0);
  // The disk may still hold writes in its cache, so a failed sync fails the whole format.
  if (r == kOk && disk_ioctl(drive, kDiskSync, nullptr) != kDiskOk) r = kDiskError;
  return r;
}

}  // namespace Fat
