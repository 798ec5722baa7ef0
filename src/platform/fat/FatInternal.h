// Private to the FAT layer: the pieces its source files share (drive table,
// sector window, FAT entries and cluster chains, directory walking).
#pragma once

#include <cstdint>

#include "platform/fat/Fat.h"

namespace Fat::detail {

constexpr std::uint32_t kEntrySize = 32;
constexpr std::uint32_t kEntriesPerSector = kSectorSize / kEntrySize;
constexpr std::uint32_t kMaxDirEntries = 65536;  // entries a directory may hold
constexpr std::uint8_t kAttrLongName = 0x0F;
constexpr std::uint8_t kDeletedMark = 0xE5;

inline std::uint16_t load16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void store16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void store32(std::uint8_t* p, std::uint32_t v) {
  store16(p, v);
  store16(p + 2, v >> 16);
}

// ---- Drives and mounting (FatVolume.cpp)

// Takes an optional "N:" off the front of path; drive 0 without one.
Result takeDrive(const char*& path, std::uint8_t& drive);
// The registered volume of the drive in path, mounted (on first use);
// path is left after the drive prefix.
Result volumeForPath(const char*& path, Volume*& volume);
// The volume an open object belongs to, when it is still the same mount.
Result volumeForObject(std::uint8_t drive, std::uint32_t mountId, Volume*& volume);
// Marks the drive's registered volume unmounted (after formatting).
void invalidateDrive(std::uint8_t drive);

// ---- Sectors

Result moveWindow(Volume& v, std::uint32_t sector);
Result flushWindow(Volume& v);
// Writes back the window and the FAT32 free-cluster record, then asks the
// disk to sync.
Result syncVolume(Volume& v);
// Whole sectors straight between the disk and a buffer, kept coherent
// with the window.
Result readSectors(Volume& v, std::uint8_t* buffer, std::uint32_t sector, std::uint32_t count);
Result writeSectors(Volume& v, const std::uint8_t* bytes, std::uint32_t sector,
                    std::uint32_t count);

// ---- Clusters

inline std::uint32_t clusterBytes(const Volume& v) { return v.sectorsPerCluster * kSectorSize; }
inline bool isDataCluster(const Volume& v, std::uint32_t c) {
  return c >= 2 && c - 2 < v.clusterCount;
}
inline std::uint32_t clusterSector(const Volume& v, std::uint32_t c) {
  return v.dataStart + (c - 2) * v.sectorsPerCluster;
}
std::uint32_t endOfChainMark(const Volume& v);

Result readFatEntry(Volume& v, std::uint32_t cluster, std::uint32_t& value);
Result writeFatEntry(Volume& v, std::uint32_t cluster, std::uint32_t value);
// The cluster after c; `end` at the end-of-chain mark. A free, bad or
// out-of-range entry is kInternalError.
Result nextCluster(Volume& v, std::uint32_t c, std::uint32_t& next, bool& end);
// Walks the chain from start to its end: kInternalError for a loop or a
// broken link; length is the number of clusters.
Result checkChain(Volume& v, std::uint32_t start, std::uint32_t& length);
// Takes a free cluster, marks it the end of a chain and links it after
// previous (0: a new chain). kDenied when the volume is full.
Result allocateCluster(Volume& v, std::uint32_t previous, std::uint32_t& fresh);
// Frees every cluster of the chain from start.
Result freeChain(Volume& v, std::uint32_t start);
Result zeroCluster(Volume& v, std::uint32_t c);

// ---- Directories (FatDir.cpp)

// Position in a directory: start 0 is the fixed root of FAT12/16.
struct DirCursor {
  std::uint32_t start = 0;
  std::uint32_t cluster = 0;
  std::uint32_t index = 0;
};

// Where an entry lies on the volume.
struct EntryRef {
  std::uint32_t sector = 0;
  std::uint32_t offset = 0;
};

// The first cluster a directory entry names.
std::uint32_t entryCluster(const Volume& v, const std::uint8_t* entry);
void setEntryCluster(const Volume& v, std::uint8_t* entry, std::uint32_t cluster);
// Start cluster of the root directory (0 for the fixed root of FAT12/16).
inline std::uint32_t rootStart(const Volume& v) {
  return v.type == FatType::kFat32 ? v.rootCluster : 0;
}

void rewindDir(DirCursor& cursor, std::uint32_t start);
// Points the window at the cursor's entry and returns it.
Result currentEntry(Volume& v, const DirCursor& cursor, std::uint8_t*& entry, EntryRef& where);
// Moves to the next entry; kNoFile at the end, or with extend a new
// zeroed cluster is added (kDenied when the directory cannot grow).
Result advanceDir(Volume& v, DirCursor& cursor, bool extend);

// What a path names, resolved up to its last name.
struct ResolvedPath {
  bool isRoot = false;            // the path names the root directory
  std::uint32_t parentStart = 0;  // directory that holds (or would hold) the name
  std::uint8_t name[11] = {};     // the last name in directory form
  bool found = false;
  EntryRef where;                       // when found
  std::uint8_t entry[kEntrySize] = {};  // when found: a copy of the entry
};
// Walks path (after its drive prefix). Missing directories on the way give
// kNoPath; a missing last name is not an error (found stays false).
Result resolvePath(Volume& v, const char* path, ResolvedPath& out);
// Finds the mounted volume of path's drive and resolves the rest on it.
Result resolveOnVolume(const char* path, Volume*& v, ResolvedPath& out);
// A free entry in the directory, growing it when needed.
Result allocateEntry(Volume& v, std::uint32_t dirStart, EntryRef& where);
// Writes an entry for a new object into the directory.
Result addEntry(Volume& v, std::uint32_t dirStart, const std::uint8_t name[11],
                std::uint8_t attributes, std::uint32_t cluster, EntryRef& where);
// The directory's start cluster from its entry, checked: 0 only for "..".
Result directoryStart(Volume& v, const std::uint8_t* entry, std::uint32_t& start);
void stampEntry(std::uint8_t* entry);

}  // namespace Fat::detail
