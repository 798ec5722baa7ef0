// The disk hooks under the FAT layer. The layer never touches storage
// itself: it calls these C functions with the drive number its volume was
// mounted on, and whoever embeds the layer defines them (the device logs'
// FAT images in the library, a memory fake in the tests). Exactly one
// definition may be linked into a program.
//
// Sectors are always 512 bytes. Every hook is called on the thread that
// runs the file-system operation and may block on storage.
#pragma once

#include <cstdint>

namespace Fat {

constexpr unsigned kSectorSize = 512;

// disk_initialize / disk_status: bit set = not ready; 0 = ready.
constexpr std::uint8_t kDiskNotInitialised = 0x01;
constexpr std::uint8_t kDiskNoMedium = 0x02;

// Results of disk_read, disk_write and disk_ioctl.
constexpr int kDiskOk = 0;
constexpr int kDiskFailed = 1;

// disk_ioctl requests and the field each one fills.
constexpr std::uint8_t kDiskSync = 0;            // no field; flush what is cached
constexpr std::uint8_t kDiskGetSectorCount = 1;  // std::uint64_t: sectors on the disk
constexpr std::uint8_t kDiskGetSectorSize = 2;   // std::uint16_t: bytes per sector
constexpr std::uint8_t kDiskGetBlockSize = 3;    // std::uint32_t: erase block size

}  // namespace Fat

extern "C" {

// Prepares the drive; returns its status (0 = ready).
std::uint8_t disk_initialize(std::uint8_t drive);
// The drive's status (0 = ready).
std::uint8_t disk_status(std::uint8_t drive);
// Reads count sectors from sector on into buffer (count * 512 bytes).
// kDiskOk when every sector was read, kDiskFailed otherwise.
int disk_read(std::uint8_t drive, std::uint8_t* buffer, std::uint64_t sector, std::uint32_t count);
// Writes count sectors from bytes to sector on. kDiskOk when all were written.
int disk_write(std::uint8_t drive, const std::uint8_t* bytes, std::uint64_t sector,
               std::uint32_t count);
// Control request (Fat::kDisk* above); buffer points at the request's field.
int disk_ioctl(std::uint8_t drive, std::uint8_t request, void* buffer);
// Time stamp for new and changed entries, packed the FAT way: bits 31-25
// year since 1980, 24-21 month, 20-16 day, 15-11 hour, 10-5 minute, 4-0
// seconds / 2. 0 leaves entries without a time stamp.
std::uint32_t get_fattime(void);

}  // extern "C"
