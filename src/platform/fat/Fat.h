// A small FAT file-system layer: FAT12, FAT16 and FAT32 volumes with 8.3
// names (long-name entries are read past), over 512-byte sectors reached
// through the disk hooks of FatDisk.h.
//
// Paths are "N:/dir/name" where N is the drive (0 to kDriveCount - 1) a
// volume object was mounted on with f_mount; without "N:" drive 0 is meant.
// '/' and '\' both separate names; names are matched without regard to case
// and stored in upper case.
//
// Every value read from a volume (BPB fields, FAT entries, directory
// entries) is checked before use: an impossible boot sector gives
// kNoFileSystem, a broken or cyclic cluster chain or an entry pointing
// outside the volume gives kInternalError, a failing hook gives
// kDiskError. Nothing is ever read or written outside the volume.
//
// Concurrency: none. The drive table is process-wide and unguarded; a
// volume and everything opened on it are used by one thread at a time.
// Objects opened on a volume stay valid until it is mounted again,
// formatted or unregistered; after that they report kInvalidObject.
#pragma once

#include <cstdint>

#include "platform/fat/FatDisk.h"

namespace Fat {

constexpr unsigned kDriveCount = 10;

// Result of every operation; 0 is success.
enum Result : int {
  kOk = 0,
  kDiskError = 1,      // a disk hook failed
  kInternalError = 2,  // the volume's structures are broken
  kNotReady = 3,       // the drive did not initialise
  kNoFile = 4,         // no such file
  kNoPath = 5,         // a directory on the way does not exist
  kInvalidName = 6,    // not a valid path or 8.3 name
  kDenied = 7,         // not allowed (read-only, directory full, volume full)
  kExist = 8,          // the name exists already
  kInvalidObject = 9,  // a closed or stale file or directory object
  kInvalidDrive = 11,  // drive number out of range
  kNotEnabled = 12,    // no volume object registered for the drive
  kNoFileSystem = 13,  // no valid FAT volume on the drive
  kMkfsAborted = 14,   // the disk cannot hold a volume
  kInvalidParameter = 19,
};

// f_open modes (combinable).
constexpr std::uint8_t kRead = 0x01;
constexpr std::uint8_t kWrite = 0x02;
constexpr std::uint8_t kOpenExisting = 0x00;
constexpr std::uint8_t kCreateNew = 0x04;     // fails with kExist when present
constexpr std::uint8_t kCreateAlways = 0x08;  // creates, or empties an existing file

// Directory entry attributes.
constexpr std::uint8_t kAttrReadOnly = 0x01;
constexpr std::uint8_t kAttrHidden = 0x02;
constexpr std::uint8_t kAttrSystem = 0x04;
constexpr std::uint8_t kAttrVolumeLabel = 0x08;
constexpr std::uint8_t kAttrDirectory = 0x10;
constexpr std::uint8_t kAttrArchive = 0x20;

enum class FatType : std::uint8_t { kNone = 0, kFat12 = 1, kFat16 = 2, kFat32 = 3 };

// The work area of one volume, owned by the caller and registered with
// f_mount. Its fields are the layer's; callers only read `type` and the
// geometry for information.
struct Volume {
  FatType type = FatType::kNone;  // kNone until mounted
  std::uint8_t drive = 0;
  std::uint32_t mountId = 0;
  std::uint8_t fatCount = 0;
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t clusterCount = 0;  // data clusters, numbered 2 .. clusterCount + 1
  std::uint32_t totalSectors = 0;
  std::uint32_t fatStart = 0;            // first sector of the first FAT
  std::uint32_t fatSectors = 0;          // sectors of one FAT
  std::uint32_t rootStart = 0;           // FAT12/16: first sector of the root directory
  std::uint32_t rootEntries = 0;         // FAT12/16: entries of the root directory
  std::uint32_t rootCluster = 0;         // FAT32: first cluster of the root directory
  std::uint32_t dataStart = 0;           // sector of cluster 2
  std::uint32_t fsInfoSector = 0;        // FAT32: 0 when there is none
  std::uint32_t freeCount = 0xFFFFFFFF;  // free clusters, 0xFFFFFFFF when unknown
  std::uint32_t nextFree = 2;            // where the search for a free cluster starts
  bool fsInfoDirty = false;
  // One-sector window over the volume (FAT, directory and partial data
  // sectors), written back when it moves or the volume is synced.
  std::uint32_t windowSector = 0xFFFFFFFF;
  bool windowDirty = false;
  std::uint8_t window[kSectorSize] = {};
};

// An open file.
struct FileObject {
  std::uint8_t drive = 0;
  std::uint32_t mountId = 0;  // 0: closed
  std::uint8_t mode = 0;
  bool modified = false;
  bool broken = false;  // a structure error was met; the file only closes
  std::uint32_t startCluster = 0;
  std::uint32_t size = 0;
  std::uint32_t position = 0;
  std::uint32_t cluster = 0;       // a cluster of the chain (0: none known) ...
  std::uint32_t clusterIndex = 0;  // ... and its index in the chain
  std::uint32_t entrySector = 0;   // where the file's directory entry lies
  std::uint32_t entryOffset = 0;
};

// An open directory being read.
struct DirObject {
  std::uint8_t drive = 0;
  std::uint32_t mountId = 0;       // 0: not open
  std::uint32_t startCluster = 0;  // 0: the fixed root directory of FAT12/16
  std::uint32_t cluster = 0;
  std::uint32_t index = 0;  // next entry to read
  bool atEnd = false;
};

// One directory entry as f_readdir gives it.
struct FileInfo {
  std::uint32_t size = 0;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  std::uint8_t attributes = 0;
  char name[13] = {};  // "NAME.EXT" without padding; empty at the end of the directory
};

// Registers fs as the work area of the drive in path ("N:"), replacing
// (and invalidating) what was registered there; null unregisters. With
// mountNow 1 the volume is mounted at once and the outcome returned; with 0
// it is mounted on first use.
Result f_mount(Volume* fs, const char* path, std::uint8_t mountNow);

// Opens or creates a file (modes above). fp is filled on success.
Result f_open(FileObject* fp, const char* path, std::uint8_t mode);
// Writes back what changed (size, first cluster, FAT) and closes fp.
Result f_close(FileObject* fp);
// Reads up to btr bytes from the file position; *br tells how many.
Result f_read(FileObject* fp, void* buffer, std::uint32_t btr, std::uint32_t* br);
// Writes btw bytes at the file position, growing the file as needed.
// When the volume fills up, fewer bytes are written (*bw) and kOk returned.
Result f_write(FileObject* fp, const void* bytes, std::uint32_t btw, std::uint32_t* bw);
// Moves the file position. Beyond the end, a file open for writing is
// extended with zero bytes (kDenied and no change when the volume lacks the
// room); a read-only file stops at its end.
Result f_lseek(FileObject* fp, std::uint32_t offset);
inline std::uint32_t f_size(const FileObject* fp) { return fp->size; }
inline std::uint32_t f_tell(const FileObject* fp) { return fp->position; }

// Opens the directory at path for f_readdir.
Result f_opendir(DirObject* dp, const char* path);
// The next entry (volume labels, deleted and long-name entries skipped);
// at the end info->name is empty. The "." and ".." entries of a
// subdirectory are given like any other.
Result f_readdir(DirObject* dp, FileInfo* info);
// Creates a directory.
Result f_mkdir(const char* path);

// Formats the drive in path as one volume over the whole disk. Only
// volumes without a partition table are made (sfd 1). clusterBytes 0 lets
// the layer choose the cluster size; otherwise a power of two from 512 to
// 65536. The FAT type follows from the cluster count. A volume registered
// on the drive has to be mounted again afterwards.
Result f_mkfs(const char* path, std::uint8_t sfd, std::uint32_t clusterBytes);

}  // namespace Fat
