// FAT layer, volume side: the drive table and f_mount, reading and checking
// the boot sector, the sector window, FAT entries and cluster chains.
#include <algorithm>
#include <cstring>

#include "platform/fat/FatInternal.h"

namespace Fat {
namespace detail {
namespace {

Volume* gDrives[kDriveCount] = {};
std::uint32_t gLastMountId = 0;

constexpr std::uint32_t kFat12Limit = 4085;   // fewer clusters: FAT12
constexpr std::uint32_t kFat16Limit = 65525;  // fewer clusters: FAT16
constexpr std::uint32_t kFat32MaxClusters = 0x0FFFFFF5;
constexpr std::uint32_t kFsInfoLead = 0x41615252;
constexpr std::uint32_t kFsInfoStruct = 0x61417272;
constexpr std::uint32_t kFsInfoTrail = 0xAA550000;

std::uint32_t newMountId() {
  if (++gLastMountId == 0) ++gLastMountId;
  return gLastMountId;
}

bool isPowerOfTwo(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Reads the boot sector in the window and fills the geometry; false when
// it does not describe a usable volume.
bool readBootSector(Volume& v, std::uint64_t diskSectors) {
  const std::uint8_t* b = v.window;
  if (load16(b + 510) != 0xAA55) return false;
  if (load16(b + 11) != kSectorSize) return false;
  const std::uint32_t spc = b[13];
  if (!isPowerOfTwo(spc)) return false;
  const std::uint32_t reserved = load16(b + 14);
  const std::uint32_t fats = b[16];
  const std::uint32_t rootEntries = load16(b + 17);
  const std::uint32_t total = load16(b + 19) ? load16(b + 19) : load32(b + 32);
  const std::uint32_t fatSize = load16(b + 22) ? load16(b + 22) : load32(b + 36);
  if (reserved == 0 || (fats != 1 && fats != 2) || fatSize == 0 || total == 0) return false;
  if (rootEntries % kEntriesPerSector != 0) return false;
  if (total > diskSectors) return false;  // the volume cannot be larger than its disk

  const std::uint64_t rootSectors = rootEntries / kEntriesPerSector;
  const std::uint64_t dataStart =
      std::uint64_t{reserved} + std::uint64_t{fats} * fatSize + rootSectors;
  if (dataStart >= total) return false;
  const std::uint64_t clusters = (total - dataStart) / spc;
  if (clusters == 0 || clusters > kFat32MaxClusters) return false;

  FatType type;
  std::uint64_t fatBytes;
  if (clusters < kFat12Limit) {
    type = FatType::kFat12;
    fatBytes = ((clusters + 2) * 3 + 1) / 2;
  } else if (clusters < kFat16Limit) {
    type = FatType::kFat16;
    fatBytes = (clusters + 2) * 2;
  } else {
    type = FatType::kFat32;
    fatBytes = (clusters + 2) * 4;
  }
  if (std::uint64_t{fatSize} * kSectorSize < fatBytes) return false;

  v.fsInfoSector = 0;
  v.freeCount = 0xFFFFFFFF;
  v.nextFree = 2;
  v.rootStart = 0;
  v.rootEntries = 0;
  v.rootCluster = 0;
  if (type == FatType::kFat32) {
    if (rootEntries != 0 || load16(b + 22) != 0 || load16(b + 42) != 0) return false;
    v.rootCluster = load32(b + 44);
    if (v.rootCluster < 2 || v.rootCluster - 2 >= clusters) return false;
    const std::uint32_t fsInfo = load16(b + 48);
    if (fsInfo >= 1 && fsInfo < reserved) v.fsInfoSector = fsInfo;
  } else {
    if (rootEntries == 0) return false;
    v.rootStart = reserved + fats * fatSize;
    v.rootEntries = rootEntries;
  }
  v.type = type;
  v.fatCount = static_cast<std::uint8_t>(fats);
  v.sectorsPerCluster = spc;
  v.clusterCount = static_cast<std::uint32_t>(clusters);
  v.totalSectors = total;
  v.fatStart = reserved;
  v.fatSectors = fatSize;
  v.dataStart = static_cast<std::uint32_t>(dataStart);
  return true;
}

// Takes the FAT32 free-cluster record as a hint when it is intact.
void readFsInfo(Volume& v) {
  if (v.fsInfoSector == 0 || moveWindow(v, v.fsInfoSector) != kOk) {
    v.fsInfoSector = 0;
    return;
  }
  const std::uint8_t* s = v.window;
  if (load32(s) != kFsInfoLead || load32(s + 484) != kFsInfoStruct ||
      load32(s + 508) != kFsInfoTrail) {
    v.fsInfoSector = 0;
    return;
  }
  const std::uint32_t freeCount = load32(s + 488);
  const std::uint32_t nextFree = load32(s + 492);
  if (freeCount <= v.clusterCount) v.freeCount = freeCount;
  if (isDataCluster(v, nextFree)) v.nextFree = nextFree;
}

Result mount(Volume& v) {
  v.type = FatType::kNone;
  v.mountId = 0;
  v.windowSector = 0xFFFFFFFF;
  v.windowDirty = false;
  v.fsInfoDirty = false;
  if (disk_initialize(v.drive) & kDiskNotInitialised) return kNotReady;
  std::uint64_t diskSectors = 0;
  if (disk_ioctl(v.drive, kDiskGetSectorCount, &diskSectors) != kDiskOk) return kDiskError;
  if (const Result r = moveWindow(v, 0); r != kOk) return r;
  if (!readBootSector(v, diskSectors)) {
    v.type = FatType::kNone;
    return kNoFileSystem;
  }
  if (v.type == FatType::kFat32) readFsInfo(v);
  v.mountId = newMountId();
  return kOk;
}

}  // namespace

Result takeDrive(const char*& path, std::uint8_t& drive) {
  if (!path) return kInvalidName;
  drive = 0;
  const char* p = path;
  std::uint32_t number = 0;
  while (*p >= '0' && *p <= '9') {
    number = std::min<std::uint32_t>(number * 10 + static_cast<std::uint32_t>(*p - '0'), 1000);
    ++p;
  }
  if (p != path && *p == ':') {
    if (number >= kDriveCount) return kInvalidDrive;
    drive = static_cast<std::uint8_t>(number);
    path = p + 1;
  }
  return kOk;
}

Result volumeForPath(const char*& path, Volume*& volume) {
  std::uint8_t drive = 0;
  if (const Result r = takeDrive(path, drive); r != kOk) return r;
  volume = gDrives[drive];
  if (!volume) return kNotEnabled;
  if (volume->type != FatType::kNone && !(disk_status(drive) & kDiskNotInitialised)) return kOk;
  return mount(*volume);
}

Result volumeForObject(std::uint8_t drive, std::uint32_t mountId, Volume*& volume) {
  if (drive >= kDriveCount || mountId == 0) return kInvalidObject;
  volume = gDrives[drive];
  if (!volume || volume->type == FatType::kNone || volume->mountId != mountId)
    return kInvalidObject;
  return kOk;
}

void invalidateDrive(std::uint8_t drive) {
  if (drive < kDriveCount && gDrives[drive]) {
    gDrives[drive]->type = FatType::kNone;
    gDrives[drive]->mountId = 0;
    gDrives[drive]->windowSector = 0xFFFFFFFF;
    gDrives[drive]->windowDirty = false;
  }
}

Result moveWindow(Volume& v, std::uint32_t sector) {
  if (sector == v.windowSector) return kOk;
  if (const Result r = flushWindow(v); r != kOk) return r;
  if (disk_read(v.drive, v.window, sector, 1) != kDiskOk) {
    v.windowSector = 0xFFFFFFFF;
    return kDiskError;
  }
  v.windowSector = sector;
  return kOk;
}

Result flushWindow(Volume& v) {
  if (!v.windowDirty) return kOk;
  if (disk_write(v.drive, v.window, v.windowSector, 1) != kDiskOk) return kDiskError;
  v.windowDirty = false;
  // A sector of the first FAT goes to the other copies too.
  if (v.type != FatType::kNone && v.windowSector >= v.fatStart &&
      v.windowSector - v.fatStart < v.fatSectors) {
    for (std::uint32_t i = 1; i < v.fatCount; ++i)
      if (disk_write(v.drive, v.window, v.windowSector + i * v.fatSectors, 1) != kDiskOk)
        return kDiskError;
  }
  return kOk;
}

Result syncVolume(Volume& v) {
  if (const Result r = flushWindow(v); r != kOk) return r;
  if (v.type == FatType::kFat32 && v.fsInfoSector != 0 && v.fsInfoDirty) {
    if (const Result r = moveWindow(v, v.fsInfoSector); r != kOk) return r;
    store32(v.window + 488, v.freeCount);
    store32(v.window + 492, v.nextFree);
    v.windowDirty = true;
    if (const Result r = flushWindow(v); r != kOk) return r;
    v.fsInfoDirty = false;
  }
  return disk_ioctl(v.drive, kDiskSync, nullptr) == kDiskOk ? kOk : kDiskError;
}

Result readSectors(Volume& v, std::uint8_t* buffer, std::uint32_t sector, std::uint32_t count) {
  if (v.windowDirty && v.windowSector >= sector && v.windowSector - sector < count) {
    if (const Result r = flushWindow(v); r != kOk) return r;
  }
  return disk_read(v.drive, buffer, sector, count) == kDiskOk ? kOk : kDiskError;
}

Result writeSectors(Volume& v, const std::uint8_t* bytes, std::uint32_t sector,
                    std::uint32_t count) {
  if (v.windowSector >= sector && v.windowSector - sector < count) {
    // The window's copy is replaced by what is written now.
    v.windowDirty = false;
    v.windowSector = 0xFFFFFFFF;
  }
  return disk_write(v.drive, bytes, sector, count) == kDiskOk ? kOk : kDiskError;
}

std::uint32_t endOfChainMark(const Volume& v) {
  switch (v.type) {
    case FatType::kFat12:
      return 0xFFF;
    case FatType::kFat16:
      return 0xFFFF;
    default:
      return 0x0FFFFFFF;
  }
}

namespace {

// Byte offset of the cluster's entry in a FAT.
std::uint32_t fatOffset(const Volume& v, std::uint32_t cluster) {
  switch (v.type) {
    case FatType::kFat12:
      return cluster + cluster / 2;
    case FatType::kFat16:
      return cluster * 2;
    default:
      return cluster * 4;
  }
}

// Points p at the byte of the first FAT at offset, moving the window to
// its sector. FAT16 and FAT32 entries never cross a sector; FAT12 ones may.
Result fatByte(Volume& v, std::uint32_t offset, std::uint8_t*& p) {
  if (const Result r = moveWindow(v, v.fatStart + offset / kSectorSize); r != kOk) return r;
  p = v.window + offset % kSectorSize;
  return kOk;
}

}  // namespace

Result readFatEntry(Volume& v, std::uint32_t cluster, std::uint32_t& value) {
  if (v.type == FatType::kNone || !isDataCluster(v, cluster)) return kInternalError;
  const std::uint32_t offset = fatOffset(v, cluster);
  std::uint8_t* p = nullptr;
  if (const Result r = fatByte(v, offset, p); r != kOk) return r;
  if (v.type == FatType::kFat12) {
    std::uint32_t word = *p;
    if (const Result r = fatByte(v, offset + 1, p); r != kOk) return r;
    word |= static_cast<std::uint32_t>(*p) << 8;
    value = (cluster & 1) ? word >> 4 : word & 0xFFF;
  } else {
    value = v.type == FatType::kFat16 ? load16(p) : load32(p) & 0x0FFFFFFF;
  }
  return kOk;
}

Result writeFatEntry(Volume& v, std::uint32_t cluster, std::uint32_t value) {
  if (v.type == FatType::kNone || !isDataCluster(v, cluster)) return kInternalError;
  const std::uint32_t offset = fatOffset(v, cluster);
  std::uint8_t* p = nullptr;
  if (const Result r = fatByte(v, offset, p); r != kOk) return r;
  const bool odd = cluster & 1;
  switch (v.type) {
    case FatType::kFat12:
      *p = odd ? static_cast<std::uint8_t>((*p & 0x0F) | ((value << 4) & 0xF0))
               : static_cast<std::uint8_t>(value);
      v.windowDirty = true;
      if (const Result r = fatByte(v, offset + 1, p); r != kOk) return r;
      *p = odd ? static_cast<std::uint8_t>(value >> 4)
               : static_cast<std::uint8_t>((*p & 0xF0) | ((value >> 8) & 0x0F));
      break;
    case FatType::kFat16:
      store16(p, value);
      break;
    default:  // the top four bits of a FAT32 entry are kept
      store32(p, (load32(p) & 0xF0000000) | (value & 0x0FFFFFFF));
      break;
  }
  v.windowDirty = true;
  return kOk;
}

Result nextCluster(Volume& v, std::uint32_t c, std::uint32_t& next, bool& end) {
  std::uint32_t value = 0;
  if (const Result r = readFatEntry(v, c, value); r != kOk) return r;
  // Marks from 0x?FF8 up end a chain; 0x?FF7 is a bad cluster.
  end = value >= (endOfChainMark(v) & ~std::uint32_t{7});
  if (end) return kOk;
  if (!isDataCluster(v, value)) return kInternalError;
  next = value;
  return kOk;
}

Result checkChain(Volume& v, std::uint32_t start, std::uint32_t& length) {
  // Brent's cycle finding: the hare walks the chain, the tortoise jumps to
  // it at every power of two; they meet only inside a loop.
  if (!isDataCluster(v, start)) return kInternalError;
  std::uint32_t tortoise = start;
  std::uint32_t hare = start;
  std::uint32_t power = 1;
  std::uint32_t lambda = 0;
  length = 1;
  for (;;) {
    std::uint32_t next = 0;
    bool end = false;
    if (const Result r = nextCluster(v, hare, next, end); r != kOk) return r;
    if (end) return kOk;
    hare = next;
    if (hare == tortoise || ++length > v.clusterCount) return kInternalError;
    if (++lambda == power) {
      tortoise = hare;
      power *= 2;
      lambda = 0;
    }
  }
}

Result allocateCluster(Volume& v, std::uint32_t previous, std::uint32_t& fresh) {
  // The free count is only a hint from the volume; the FAT decides.
  std::uint32_t c = isDataCluster(v, v.nextFree) ? v.nextFree : 2;
  for (std::uint32_t tried = 0; tried < v.clusterCount; ++tried) {
    std::uint32_t value = 0;
    if (const Result r = readFatEntry(v, c, value); r != kOk) return r;
    if (value == 0) {
      Result r = writeFatEntry(v, c, endOfChainMark(v));
      if (r == kOk && previous != 0) r = writeFatEntry(v, previous, c);
      if (r != kOk) return r;
      fresh = c;
      v.nextFree = isDataCluster(v, c + 1) ? c + 1 : 2;
      if (v.freeCount != 0xFFFFFFFF) v.freeCount = v.freeCount ? v.freeCount - 1 : 0xFFFFFFFF;
      v.fsInfoDirty = true;
      return kOk;
    }
    c = isDataCluster(v, c + 1) ? c + 1 : 2;
  }
  v.freeCount = 0;
  return kDenied;
}

Result freeChain(Volume& v, std::uint32_t start) {
  std::uint32_t c = start;
  for (std::uint32_t n = 0; n < v.clusterCount; ++n) {
    std::uint32_t next = 0;
    bool end = false;
    if (const Result r = nextCluster(v, c, next, end); r != kOk) return r;
    if (const Result r = writeFatEntry(v, c, 0); r != kOk) return r;
    if (v.freeCount != 0xFFFFFFFF && v.freeCount < v.clusterCount) ++v.freeCount;
    v.fsInfoDirty = true;
    if (end) return kOk;
    c = next;
  }
  return kInternalError;
}

Result zeroCluster(Volume& v, std::uint32_t c) {
  static const std::uint8_t kZeros[kSectorSize * 8] = {};
  const std::uint32_t first = clusterSector(v, c);
  for (std::uint32_t done = 0; done < v.sectorsPerCluster;) {
    const std::uint32_t n = std::min<std::uint32_t>(8, v.sectorsPerCluster - done);
    if (const Result r = writeSectors(v, kZeros, first + done, n); r != kOk) return r;
    done += n;
  }
  return kOk;
}

}  // namespace detail

Result f_mount(Volume* fs, const char* path, std::uint8_t mountNow) {
  std::uint8_t drive = 0;
  if (const Result r = detail::takeDrive(path, drive); r != kOk) return r;
  if (Volume* old = detail::gDrives[drive]) {
    if (old->type != FatType::kNone) detail::syncVolume(*old);
    old->type = FatType::kNone;
    old->mountId = 0;
  }
  detail::gDrives[drive] = fs;
  if (!fs) return kOk;
  fs->type = FatType::kNone;
  fs->mountId = 0;
  fs->drive = drive;
  return mountNow ? detail::mount(*fs) : kOk;
}

}  // namespace Fat
