// FAT layer, file side: f_open, f_read, f_write, f_lseek and f_close over a
// file's cluster chain.
#include <algorithm>
#include <cstring>

#include "platform/fat/FatInternal.h"

namespace Fat {
namespace detail {
namespace {

// The cluster at the given index of the file's chain, walking on from the
// last one used. With allocate, missing clusters are added (kDenied when
// the volume is full); without, a chain shorter than asked is broken.
Result clusterAt(Volume& v, FileObject& fp, std::uint32_t index, bool allocate,
                 std::uint32_t& out) {
  std::uint32_t c;
  std::uint32_t i;
  // Chains link forwards only, so the remembered cluster helps just for an index at or past it.
  // Remembered at index 5, a request for 7 follows two links, while a request for 3 starts again
  // at the first cluster and follows three.
  if (fp.cluster != 0 && fp.clusterIndex <= index) {
    c = fp.cluster;
    i = fp.clusterIndex;
  } else {
    if (fp.startCluster == 0) {
      if (!allocate) return kInternalError;
      if (const Result r = allocateCluster(v, 0, c); r != kOk) return r;
      // The directory entry does not know this cluster yet; f_close stores it there because
      // modified is set.
      fp.startCluster = c;
      fp.modified = true;
    } else {
      c = fp.startCluster;
    }
    i = 0;
  }
  while (i < index) {
    std::uint32_t next = 0;
    bool end = false;
    if (const Result r = nextCluster(v, c, next, end); r != kOk) return r;
    if (end) {
      if (!allocate) return kInternalError;
      // The fresh cluster comes back in next, already linked after c, so the walk steps onto it as
      // if it had been there before.
      if (const Result r = allocateCluster(v, c, next); r != kOk) return r;
      fp.modified = true;
    }
    c = next;
    ++i;
  }
  fp.cluster = c;
  fp.clusterIndex = i;
  out = c;
  return kOk;
}

// Cuts the file to newSize bytes, freeing the clusters past it.
Result truncateFile(Volume& v, FileObject& fp, std::uint32_t newSize) {
  const std::uint32_t cb = clusterBytes(v);
  // Clusters to keep, rounded up: with 4096-byte clusters, 4097 bytes keep 2, 4096 keep 1 and 0
  // keep none. The sum is 64 bits wide because sizes near 4 GiB would wrap.
  const std::uint32_t keep = static_cast<std::uint32_t>((std::uint64_t{newSize} + cb - 1) / cb);
  Result r = kOk;
  if (keep == 0) {
    if (fp.startCluster != 0) r = freeChain(v, fp.startCluster);
    fp.startCluster = 0;
  } else {
    std::uint32_t last = 0;
    std::uint32_t next = 0;
    bool end = false;
    r = clusterAt(v, fp, keep - 1, false, last);
    if (r == kOk) r = nextCluster(v, last, next, end);
    if (r == kOk && !end) {
      // The link to the tail was read into next beforehand, since the end mark overwrites it and
      // freeChain needs it as its start.
      r = writeFatEntry(v, last, endOfChainMark(v));
      if (r == kOk) r = freeChain(v, next);
    }
  }
  fp.size = newSize;
  // The remembered cluster may be one of those just freed, so the next access has to walk from the
  // start.
  fp.cluster = 0;
  fp.clusterIndex = 0;
  fp.modified = true;
  return r;
}

// The common gate of f_read, f_write and f_lseek. The mount is checked before the broken flag, so
// an object from an earlier mount reports that first. f_close does not come through here and can
// still close a broken file.
Result usableFile(FileObject* fp, Volume*& v) {
  if (!fp) return kInvalidObject;
  if (const Result r = volumeForObject(fp->drive, fp->mountId, v); r != kOk) return r;
  return fp->broken ? kInternalError : kOk;
}

Result markBroken(FileObject& fp, Result r) {
  // A damaged chain or a failed transfer sticks to the object, and usableFile refuses it until
  // f_open fills it anew. Other results, such as kDenied, leave it usable.
  if (r == kInternalError || r == kDiskError) fp.broken = true;
  return r;
}

}  // namespace
}  // namespace detail

using namespace detail;

Result f_open(FileObject* fp, const char* path, std::uint8_t mode) {
  if (!fp) return kInvalidObject;
  // Cleared before a later step can fail, so a reused object does not keep its earlier mount id
  // after a failed open.
  fp->mountId = 0;
  Volume* v = nullptr;
  ResolvedPath resolved;
  if (const Result r = resolveOnVolume(path, v, resolved); r != kOk) return r;
  if (resolved.isRoot) return kInvalidName;
  const bool create = mode & (kCreateNew | kCreateAlways);

  std::uint32_t start = 0;
  std::uint32_t size = 0;
  if (!resolved.found) {
    if (!create) return kNoFile;
    // The new entry names cluster 0, that is, no data yet; the first write allocates a cluster
    // through clusterAt.
    Result r = addEntry(*v, resolved.parentStart, resolved.name, kAttrArchive, 0, resolved.where);
    if (r == kOk) r = syncVolume(*v);
    if (r != kOk) return r;
  } else {
    const std::uint8_t attributes = resolved.entry[11];
    if (mode & kCreateNew) return kExist;
    if (attributes & kAttrDirectory) return create ? kDenied : kNoFile;
    if ((attributes & kAttrReadOnly) && (mode & (kWrite | kCreateAlways))) return kDenied;
    start = entryCluster(*v, resolved.entry);
    size = load32(resolved.entry + 28);
    // An empty file may own no cluster, but a size without a chain contradicts itself.
    if (start == 0) {
      if (size != 0) return kInternalError;
    } else {
      std::uint32_t length = 0;
      // Checking the whole chain here finds loops and broken links before any data moves. A chain
      // longer than the size needs is accepted: 5000 bytes in 4096-byte clusters need 2, and 3
      // will do.
      if (const Result r = checkChain(*v, start, length); r != kOk) return r;
      const std::uint64_t needed = (std::uint64_t{size} + clusterBytes(*v) - 1) / clusterBytes(*v);
      if (length < needed) return kInternalError;
    }
    if (mode & kCreateAlways) {
      Result r = start != 0 ? freeChain(*v, start) : kOk;
      // Freeing the chain may have moved the window to other sectors, so the entry's sector is
      // brought back before a pointer into it is taken. resolved.entry is a copy, and changing
      // that would not reach the disk.
      if (r == kOk) r = moveWindow(*v, resolved.where.sector);
      if (r != kOk) return r;
      std::uint8_t* entry = v->window + resolved.where.offset;
      setEntryCluster(*v, entry, 0);
      store32(entry + 28, 0);
      entry[11] |= kAttrArchive;
      stampEntry(entry);
      v->windowDirty = true;
      if (const Result r2 = syncVolume(*v); r2 != kOk) return r2;
      start = 0;
      size = 0;
    }
  }
  *fp = FileObject{};
  fp->drive = v->drive;
  fp->mountId = v->mountId;
  fp->mode = mode;
  fp->startCluster = start;
  fp->size = size;
  // f_close updates the entry at this place without looking the name up again.
  fp->entrySector = resolved.where.sector;
  fp->entryOffset = resolved.where.offset;
  return kOk;
}

Result f_close(FileObject* fp) {
  if (!fp) return kInvalidObject;
  Volume* v = nullptr;
  Result r = volumeForObject(fp->drive, fp->mountId, v);
  // Cleared whatever follows, so the object gives up its mount even when updating the entry fails.
  fp->mountId = 0;
  if (r != kOk) return r;
  // Writes change size and start cluster in the object alone; until this step the directory entry
  // still holds the old values.
  if (fp->modified) {
    r = moveWindow(*v, fp->entrySector);
    if (r != kOk) return r;
    std::uint8_t* entry = v->window + fp->entryOffset;
    setEntryCluster(*v, entry, fp->startCluster);
    store32(entry + 28, fp->size);
    entry[11] |= kAttrArchive;
    stampEntry(entry);
    v->windowDirty = true;
  }
  return (fp->mode & kWrite) || fp->modified ? syncVolume(*v) : kOk;
}

Result f_read(FileObject* fp, void* buffer, std::uint32_t btr, std::uint32_t* br) {
  if (br) *br = 0;
  Volume* v = nullptr;
  if (const Result r = usableFile(fp, v); r != kOk) return r;
  if (!(fp->mode & kRead)) return kDenied;
  if (!buffer || !br) return kInvalidParameter;
  // The position stays within the size, because f_lseek clamps it and f_write raises the size
  // along with it, so this cannot wrap. At the end of the file the result is kOk with 0 bytes
  // read.
  btr = std::min(btr, fp->size - fp->position);
  auto* out = static_cast<std::uint8_t*>(buffer);
  const std::uint32_t cb = clusterBytes(*v);
  while (btr > 0) {
    std::uint32_t c = 0;
    const std::uint32_t index = fp->position / cb;
    const std::uint32_t inCluster = fp->position % cb;
    if (const Result r = clusterAt(*v, *fp, index, false, c); r != kOk) return markBroken(*fp, r);
    // With 4096-byte clusters, position 5000 is index 1 and byte 904 of the cluster, hence its
    // sector 1 and byte 392 within that sector; the first pass then copies at most 120 bytes.
    const std::uint32_t sector = clusterSector(*v, c) + inCluster / kSectorSize;
    const std::uint32_t inSector = fp->position % kSectorSize;
    std::uint32_t done;
    if (inSector == 0 && btr >= kSectorSize) {
      // Whole sectors straight into the buffer, across clusters that
      // follow each other on the volume.
      const std::uint32_t wanted = btr / kSectorSize;
      std::uint32_t run = v->sectorsPerCluster - inCluster / kSectorSize;
      std::uint32_t last = c;
      std::uint32_t lastIndex = index;
      while (run < wanted) {
        std::uint32_t next = 0;
        bool end = false;
        if (const Result r = nextCluster(*v, last, next, end); r != kOk) return markBroken(*fp, r);
        // For a chain 7, 8, 12 the run stops after 8, and the next pass of the outer loop goes on
        // at 12.
        if (end || next != last + 1) break;
        last = next;
        ++lastIndex;
        run += v->sectorsPerCluster;
      }
      const std::uint32_t n = std::min(wanted, run);
      if (const Result r = readSectors(*v, out, sector, n); r != kOk) return markBroken(*fp, r);
      // A cluster joins the run only when some of its sectors are wanted, so the new position does
      // not lie before this one and clusterAt can walk on from here.
      fp->cluster = last;
      fp->clusterIndex = lastIndex;
      done = n * kSectorSize;
    } else {
      if (const Result r = moveWindow(*v, sector); r != kOk) return markBroken(*fp, r);
      // Stops at the sector's end, so an unaligned start reaches a boundary and the next pass can
      // use the direct path.
      done = std::min(btr, kSectorSize - inSector);
      std::memcpy(out, v->window + inSector, done);
    }
    out += done;
    fp->position += done;
    btr -= done;
    *br += done;
  }
  return kOk;
}

Result f_write(FileObject* fp, const void* bytes, std::uint32_t btw, std::uint32_t* bw) {
  if (bw) *bw = 0;
  Volume* v = nullptr;
  if (const Result r = usableFile(fp, v); r != kOk) return r;
  if (!(fp->mode & kWrite)) return kDenied;
  if (!bytes || !bw) return kInvalidParameter;
  // At position 0xFFFFFFF0 a request for 100 bytes is cut to 15, which keeps the position from
  // wrapping to 0.
  btw = std::min(btw, 0xFFFFFFFF - fp->position);  // a FAT file stays below 4 GiB
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  const std::uint32_t cb = clusterBytes(*v);
  while (btw > 0) {
    std::uint32_t c = 0;
    const std::uint32_t inCluster = fp->position % cb;
    const Result found = clusterAt(*v, *fp, fp->position / cb, true, c);
    // A full volume still ends in kOk; callers must compare *bw with what they asked for, as
    // f_lseek does.
    if (found == kDenied) break;  // the volume is full
    if (found != kOk) return markBroken(*fp, found);
    const std::uint32_t sector = clusterSector(*v, c) + inCluster / kSectorSize;
    const std::uint32_t inSector = fp->position % kSectorSize;
    std::uint32_t done;
    if (inSector == 0 && btw >= kSectorSize) {
      // Stays inside one cluster, since the next one may first have to be allocated by clusterAt.
      const std::uint32_t n =
          std::min(btw / kSectorSize, v->sectorsPerCluster - inCluster / kSectorSize);
      if (const Result r = writeSectors(*v, in, sector, n); r != kOk) return markBroken(*fp, r);
      done = n * kSectorSize;
    } else {
      if (const Result r = moveWindow(*v, sector); r != kOk) return markBroken(*fp, r);
      done = std::min(btw, kSectorSize - inSector);
      std::memcpy(v->window + inSector, in, done);
      // moveWindow loaded the sector first, so the bytes around the new ones survive. The change
      // reaches the disk when the window is written back.
      v->windowDirty = true;
    }
    in += done;
    fp->position += done;
    btw -= done;
    *bw += done;
    fp->size = std::max(fp->size, fp->position);
    fp->modified = true;
  }
  return kOk;
}

Result f_lseek(FileObject* fp, std::uint32_t offset) {
  Volume* v = nullptr;
  if (const Result r = usableFile(fp, v); r != kOk) return r;
  // Without write access, a seek past the end stops at the end. Seeking backwards does not shorten
  // the file.
  if (offset <= fp->size || !(fp->mode & kWrite)) {
    fp->position = std::min(offset, fp->size);
    return kOk;
  }
  // Growing: the new bytes are zeros, so no old data of the volume shows.
  static const std::uint8_t kZeros[4096] = {};
  const std::uint32_t oldSize = fp->size;
  const std::uint32_t oldPosition = fp->position;
  // Zeros go in from the old end, not from the old position, which would overwrite existing data.
  fp->position = fp->size;
  while (fp->position < offset) {
    const std::uint32_t chunk = std::min<std::uint32_t>(sizeof kZeros, offset - fp->position);
    std::uint32_t written = 0;
    if (const Result r = f_write(fp, kZeros, chunk, &written); r != kOk) return r;
    // A short count means the volume filled up. The clusters added so far are given back and the
    // old size and position restored, so the caller sees kDenied and an unchanged length.
    if (written < chunk) {
      const Result r = truncateFile(*v, *fp, oldSize);
      fp->position = oldPosition;
      return r == kOk ? kDenied : markBroken(*fp, r);
    }
  }
  return kOk;
}

}  // namespace Fat
