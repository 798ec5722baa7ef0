// Memory fake of the FAT layer's disk hooks (see FatDisk_fake.h).
#include "platform/fat/FatDisk_fake.h"

#include <cstring>

#include "platform/fat/Fat.h"

namespace Fat::Fake {
namespace {

// Serves the disk hooks from one global byte vector per drive. A test fills a drive through
// attach, or reaches it through disk, and sets the failure fields on the reference it gets back;
// the hooks consult that same object when they are called. Reads and writes pass the range check
// in diskFor and the failure marks before bytes or counters change, so a refused call leaves the
// disk as it was. The state outlives a test until resetAll clears it.
Disk gDisks[kDriveCount];
std::uint32_t gTime = 0;

// The disk of the drive when the sector range lies on it, else null.
Disk* diskFor(std::uint8_t drive, std::uint64_t sector, std::uint32_t count) {
  if (drive >= kDriveCount || !gDisks[drive].present) return nullptr;
  Disk& d = gDisks[drive];
  const std::uint64_t sectors = d.bytes.size() / kSectorSize;
  // Subtracting instead of adding keeps a huge sector number from wrapping, and the first test
  // keeps the subtraction itself from going below zero. On 8 sectors, sector 6 with count 2 passes
  // and count 3 fails.
  if (sector > sectors || count > sectors - sector) return nullptr;
  return &d;
}

bool touches(std::int64_t mark, std::uint64_t sector, std::uint32_t count) {
  // A negative mark is switched off. Mark 5 is hit by sector 4 with count 2, since 5 - 4 < 2, but
  // not by sector 3 with count 2.
  return mark >= 0 && static_cast<std::uint64_t>(mark) >= sector &&
         static_cast<std::uint64_t>(mark) - sector < count;
}

}  // namespace

// The number wraps round, so the hooks must check the range themselves before they call this.
Disk& disk(std::uint8_t drive) { return gDisks[drive % kDriveCount]; }

Disk& attach(std::uint8_t drive, std::vector<std::uint8_t> bytes) {
  Disk& d = disk(drive);
  d = Disk{};
  d.bytes = std::move(bytes);
  d.present = true;
  return d;
}

void resetAll() {
  for (Disk& d : gDisks) d = Disk{};
  gTime = 0;
}

void setTime(std::uint32_t fatTime) { gTime = fatTime; }

}  // namespace Fat::Fake

using Fat::Fake::Disk;

extern "C" {

std::uint8_t disk_initialize(std::uint8_t drive) { return disk_status(drive); }

std::uint8_t disk_status(std::uint8_t drive) {
  if (drive >= Fat::kDriveCount || !Fat::Fake::disk(drive).present)
    return Fat::kDiskNotInitialised | Fat::kDiskNoMedium;
  return 0;
}

int disk_read(std::uint8_t drive, std::uint8_t* buffer, std::uint64_t sector, std::uint32_t count) {
  Disk* d = Fat::Fake::diskFor(drive, sector, count);
  if (!d || Fat::Fake::touches(d->failReadAt, sector, count)) return Fat::kDiskFailed;
  std::memcpy(buffer, d->bytes.data() + sector * Fat::kSectorSize,
              std::size_t{count} * Fat::kSectorSize);
  d->reads += count;
  return Fat::kDiskOk;
}

int disk_write(std::uint8_t drive, const std::uint8_t* bytes, std::uint64_t sector,
               std::uint32_t count) {
  Disk* d = Fat::Fake::diskFor(drive, sector, count);
  if (!d || Fat::Fake::touches(d->failWriteAt, sector, count) || d->writesLeft == 0)
    return Fat::kDiskFailed;
  // The budget counts calls, not sectors, and failed calls do not use it up; -1 is left alone and
  // means no limit.
  if (d->writesLeft > 0) --d->writesLeft;
  std::memcpy(d->bytes.data() + sector * Fat::kSectorSize, bytes,
              std::size_t{count} * Fat::kSectorSize);
  d->writes += count;
  return Fat::kDiskOk;
}

int disk_ioctl(std::uint8_t drive, std::uint8_t request, void* buffer) {
  if (drive >= Fat::kDriveCount || !Fat::Fake::disk(drive).present) return Fat::kDiskFailed;
  Disk& d = Fat::Fake::disk(drive);
  switch (request) {
    case Fat::kDiskSync:
      ++d.syncs;
      return Fat::kDiskOk;
    case Fat::kDiskGetSectorCount:
      *static_cast<std::uint64_t*>(buffer) = d.bytes.size() / Fat::kSectorSize;
      return Fat::kDiskOk;
    case Fat::kDiskGetSectorSize:
      *static_cast<std::uint16_t*>(buffer) = Fat::kSectorSize;
      return Fat::kDiskOk;
    case Fat::kDiskGetBlockSize:
      *static_cast<std::uint32_t*>(buffer) = 1;
      return Fat::kDiskOk;
    default:
      return Fat::kDiskFailed;
  }
}

std::uint32_t get_fattime(void) { return Fat::Fake::gTime; }

}  // extern "C"
