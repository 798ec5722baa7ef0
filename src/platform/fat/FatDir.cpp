// FAT layer, directory side: 8.3 names, walking directories and paths,
// adding entries, f_opendir, f_readdir and f_mkdir.
#include <cstring>

#include "platform/fat/FatInternal.h"

namespace Fat {
namespace detail {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isNameByte(std::uint8_t c) {
  if (c >= 0x80) return true;  // code-page characters are kept as they are
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// "name.ext" into the padded 11-byte directory form, upper case; false
// for anything that is not a plain 8.3 name ("." and ".." included).
bool makeShortName(const char* text, std::size_t length, std::uint8_t out[11]) {
  std::memset(out, ' ', 11);
  std::size_t base = 0;
  std::size_t ext = 0;
  bool inExt = false;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (c == '.') {
      if (inExt || base == 0) return false;
      inExt = true;
      continue;
    }
    if (!isNameByte(c)) return false;
    const auto upper = static_cast<std::uint8_t>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
    if (inExt) {
      if (ext == 3) return false;
      out[8 + ext++] = upper;
    } else {
      if (base == 8) return false;
      out[base++] = upper;
    }
  }
  if (base == 0) return false;
  if (out[0] == kDeletedMark) out[0] = 0x05;  // a real 0xE5 is stored as 0x05
  return true;
}

void displayName(const std::uint8_t* entry, char out[13]) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < 8 && entry[i] != ' '; ++i)
    out[n++] = static_cast<char>(i == 0 && entry[0] == 0x05 ? kDeletedMark : entry[i]);
  if (entry[8] != ' ') {
    out[n++] = '.';
    for (std::size_t i = 8; i < 11 && entry[i] != ' '; ++i) out[n++] = static_cast<char>(entry[i]);
  }
  out[n] = 0;
}

bool isListed(const std::uint8_t* entry) {
  // Long-name parts carry the volume-label bit as well.
  return entry[0] != kDeletedMark && !(entry[11] & kAttrVolumeLabel);
}

Result findEntry(Volume& v, std::uint32_t dirStart, const std::uint8_t name[11], EntryRef& where,
                 std::uint8_t copy[kEntrySize]) {
  DirCursor cursor;
  rewindDir(cursor, dirStart);
  for (;;) {
    std::uint8_t* entry = nullptr;
    if (const Result r = currentEntry(v, cursor, entry, where); r != kOk) return r;
    if (entry[0] == 0) return kNoFile;
    if (isListed(entry) && std::memcmp(entry, name, 11) == 0) {
      std::memcpy(copy, entry, kEntrySize);
      return kOk;
    }
    if (const Result r = advanceDir(v, cursor, false); r != kOk) return r;
  }
}

}  // namespace

std::uint32_t entryCluster(const Volume& v, const std::uint8_t* entry) {
  std::uint32_t c = load16(entry + 26);
  if (v.type == FatType::kFat32) c |= static_cast<std::uint32_t>(load16(entry + 20)) << 16;
  return c;
}

void setEntryCluster(const Volume& v, std::uint8_t* entry, std::uint32_t cluster) {
  store16(entry + 26, cluster);
  store16(entry + 20, v.type == FatType::kFat32 ? cluster >> 16 : 0);
}

void stampEntry(std::uint8_t* entry) {
  const std::uint32_t now = get_fattime();
  store16(entry + 18, now >> 16);  // last access date
  store16(entry + 22, now);        // write time
  store16(entry + 24, now >> 16);  // write date
}

void rewindDir(DirCursor& cursor, std::uint32_t start) {
  cursor.start = start;
  cursor.cluster = start;
  cursor.index = 0;
}

Result currentEntry(Volume& v, const DirCursor& cursor, std::uint8_t*& entry, EntryRef& where) {
  std::uint32_t sector;
  if (cursor.start == 0) {
    if (v.type == FatType::kFat32 || cursor.index >= v.rootEntries) return kInternalError;
    sector = v.rootStart + cursor.index / kEntriesPerSector;
  } else {
    if (!isDataCluster(v, cursor.cluster)) return kInternalError;
    const std::uint32_t inCluster = cursor.index % (v.sectorsPerCluster * kEntriesPerSector);
    sector = clusterSector(v, cursor.cluster) + inCluster / kEntriesPerSector;
  }
  if (const Result r = moveWindow(v, sector); r != kOk) return r;
  where.sector = sector;
  where.offset = (cursor.index % kEntriesPerSector) * kEntrySize;
  entry = v.window + where.offset;
  return kOk;
}

Result advanceDir(Volume& v, DirCursor& cursor, bool extend) {
  const Result atEnd = extend ? kDenied : kNoFile;
  const std::uint32_t next = cursor.index + 1;
  if (next >= kMaxDirEntries) return atEnd;
  if (cursor.start == 0) {
    if (next >= v.rootEntries) return atEnd;
    cursor.index = next;
    return kOk;
  }
  if (next % (v.sectorsPerCluster * kEntriesPerSector) == 0) {
    std::uint32_t following = 0;
    bool end = false;
    if (const Result r = nextCluster(v, cursor.cluster, following, end); r != kOk) return r;
    if (end) {
      if (!extend) return kNoFile;
      if (const Result r = allocateCluster(v, cursor.cluster, following); r != kOk) return r;
      if (const Result r = zeroCluster(v, following); r != kOk) return r;
    }
    cursor.cluster = following;
  }
  cursor.index = next;
  return kOk;
}

Result directoryStart(Volume& v, const std::uint8_t* entry, std::uint32_t& start) {
  std::uint32_t c = entryCluster(v, entry);
  if (c == 0) {
    // Only ".." may point at the root this way.
    if (std::memcmp(entry, "..         ", 11) != 0) return kInternalError;
    start = rootStart(v);
    if (start == 0) return kOk;
    c = start;
  }
  std::uint32_t length = 0;
  if (const Result r = checkChain(v, c, length); r != kOk) return r;
  start = c;
  return kOk;
}

Result resolvePath(Volume& v, const char* path, ResolvedPath& out) {
  std::uint32_t dir = rootStart(v);
  if (dir != 0) {
    std::uint32_t length = 0;
    if (const Result r = checkChain(v, dir, length); r != kOk) return r;
  }
  const char* p = path;
  while (isSeparator(*p)) ++p;
  if (*p == 0) {
    out.isRoot = true;
    out.parentStart = dir;
    return kOk;
  }
  for (;;) {
    const char* begin = p;
    while (*p && !isSeparator(*p)) ++p;
    if (!makeShortName(begin, static_cast<std::size_t>(p - begin), out.name)) return kInvalidName;
    while (isSeparator(*p)) ++p;
    const bool last = *p == 0;
    out.parentStart = dir;
    const Result r = findEntry(v, dir, out.name, out.where, out.entry);
    if (r == kNoFile) return last ? kOk : kNoPath;
    if (r != kOk) return r;
    if (last) {
      out.found = true;
      return kOk;
    }
    if (!(out.entry[11] & kAttrDirectory)) return kNoPath;
    if (const Result r2 = directoryStart(v, out.entry, dir); r2 != kOk) return r2;
  }
}

Result resolveOnVolume(const char* path, Volume*& v, ResolvedPath& out) {
  if (const Result r = volumeForPath(path, v); r != kOk) return r;
  return resolvePath(*v, path, out);
}

Result allocateEntry(Volume& v, std::uint32_t dirStart, EntryRef& where) {
  DirCursor cursor;
  rewindDir(cursor, dirStart);
  for (;;) {
    std::uint8_t* entry = nullptr;
    if (const Result r = currentEntry(v, cursor, entry, where); r != kOk) return r;
    if (entry[0] == 0 || entry[0] == kDeletedMark) return kOk;
    if (const Result r = advanceDir(v, cursor, true); r != kOk) return r;
  }
}

Result addEntry(Volume& v, std::uint32_t dirStart, const std::uint8_t name[11],
                std::uint8_t attributes, std::uint32_t cluster, EntryRef& where) {
  if (const Result r = allocateEntry(v, dirStart, where); r != kOk) return r;
  if (const Result r = moveWindow(v, where.sector); r != kOk) return r;
  std::uint8_t* entry = v.window + where.offset;
  std::memset(entry, 0, kEntrySize);
  std::memcpy(entry, name, 11);
  entry[11] = attributes;
  setEntryCluster(v, entry, cluster);
  stampEntry(entry);
  store16(entry + 14, load16(entry + 22));  // creation time and date
  store16(entry + 16, load16(entry + 24));
  v.windowDirty = true;
  return kOk;
}

}  // namespace detail

using namespace detail;

Result f_opendir(DirObject* dp, const char* path) {
  if (!dp) return kInvalidObject;
  dp->mountId = 0;
  Volume* v = nullptr;
  ResolvedPath resolved;
  if (const Result r = resolveOnVolume(path, v, resolved); r != kOk) return r;
  std::uint32_t start = resolved.parentStart;
  if (!resolved.isRoot) {
    if (!resolved.found || !(resolved.entry[11] & kAttrDirectory)) return kNoPath;
    if (const Result r = directoryStart(*v, resolved.entry, start); r != kOk) return r;
  }
  dp->drive = v->drive;
  dp->mountId = v->mountId;
  dp->startCluster = start;
  dp->cluster = start;
  dp->index = 0;
  dp->atEnd = false;
  return kOk;
}

Result f_readdir(DirObject* dp, FileInfo* info) {
  if (!dp) return kInvalidObject;
  Volume* v = nullptr;
  if (const Result r = volumeForObject(dp->drive, dp->mountId, v); r != kOk) return r;
  if (!info) {  // rewinds
    dp->cluster = dp->startCluster;
    dp->index = 0;
    dp->atEnd = false;
    return kOk;
  }
  *info = FileInfo{};
  DirCursor cursor{dp->startCluster, dp->cluster, dp->index};
  while (!dp->atEnd) {
    std::uint8_t* entry = nullptr;
    EntryRef where;
    if (const Result r = currentEntry(*v, cursor, entry, where); r != kOk) return r;
    if (entry[0] == 0) {
      dp->atEnd = true;
      break;
    }
    const bool listed = isListed(entry);
    if (listed) {
      displayName(entry, info->name);
      info->attributes = entry[11];
      info->time = load16(entry + 22);
      info->date = load16(entry + 24);
      info->size = load32(entry + 28);
    }
    const Result r = advanceDir(*v, cursor, false);
    if (r == kNoFile) {
      dp->atEnd = true;
    } else if (r != kOk) {
      *info = FileInfo{};
      return r;
    }
    dp->cluster = cursor.cluster;
    dp->index = cursor.index;
    if (listed) return kOk;
  }
  return kOk;
}

Result f_mkdir(const char* path) {
  Volume* v = nullptr;
  ResolvedPath resolved;
  if (const Result r = resolveOnVolume(path, v, resolved); r != kOk) return r;
  if (resolved.isRoot || resolved.found) return kExist;

  std::uint32_t cluster = 0;
  if (const Result r = allocateCluster(*v, 0, cluster); r != kOk) return r;
  Result r = zeroCluster(*v, cluster);
  if (r == kOk) r = moveWindow(*v, clusterSector(*v, cluster));
  if (r == kOk) {
    std::uint8_t* dot = v->window;
    std::memcpy(dot, ".          ", 11);
    dot[11] = kAttrDirectory;
    setEntryCluster(*v, dot, cluster);
    stampEntry(dot);
    std::uint8_t* dotDot = v->window + kEntrySize;
    std::memcpy(dotDot, "..         ", 11);
    dotDot[11] = kAttrDirectory;
    // ".." of a directory in the root names cluster 0, on FAT32 too.
    setEntryCluster(*v, dotDot, resolved.parentStart == rootStart(*v) ? 0 : resolved.parentStart);
    stampEntry(dotDot);
    v->windowDirty = true;
    EntryRef where;
    r = addEntry(*v, resolved.parentStart, resolved.name, kAttrDirectory, cluster, where);
  }
  if (r != kOk) {
    freeChain(*v, cluster);
    syncVolume(*v);
    return r;
  }
  return syncVolume(*v);
}

}  // namespace Fat
