// Fake of the FAT layer's disk hooks for tests: one byte vector per drive,
// with failures that can be switched on. Linking it defines disk_read,
// disk_write, disk_ioctl and the other hooks, so it never goes into a
// program that has the real ones.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/fat/FatDisk.h"

namespace Fat::Fake {

struct Disk {
  std::vector<std::uint8_t> bytes;  // whole sectors; a tail is ignored
  bool present = false;             // false: every hook but status fails
  std::int64_t failReadAt = -1;     // a read touching this sector fails
  std::int64_t failWriteAt = -1;    // a write touching this sector fails
  std::int64_t writesLeft = -1;     // >= 0: writes fail once this many succeeded
  std::uint64_t reads = 0;          // sectors read and written so far
  std::uint64_t writes = 0;
  std::uint64_t syncs = 0;
};

// The disk of a drive (0 .. Fat::kDriveCount - 1).
Disk& disk(std::uint8_t drive);
// A present disk holding the bytes.
Disk& attach(std::uint8_t drive, std::vector<std::uint8_t> bytes);
// Every disk empty and absent again.
void resetAll();
// The time stamp get_fattime returns (0 unless set).
void setTime(std::uint32_t fatTime);

}  // namespace Fat::Fake
