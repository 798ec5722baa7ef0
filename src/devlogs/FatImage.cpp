// FAT images of devices (FatImage.h) and the disk hooks the FAT layer calls
// for them: each hook finds the image registered in the drive's slot.
#include "devlogs/FatImage.h"

#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "common/FileUtil.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "platform/fat/Fat.h"

namespace Holvine {

// Keeps FAT volumes in files or memory buffers and serves the FAT layer's disk calls for them. A
// constructor enters the image in sInstances and mounts its work area under the slot number. Calls
// by name go to the layer as drive paths, and the layer comes back through disk_read, disk_write
// and disk_ioctl, which look up the image with atDrive and move whole sectors of its file or
// buffer. The slot must therefore stay filled from before the mount until after the unmount.
static_assert(FatFS::kSlotCount <= Fat::kDriveCount, "every slot needs a drive of the FAT layer");
// The hooks turn the layer's sector numbers and counts into bytes with kSectorSize, so both sides
// must agree on it.
static_assert(FatFS::kSectorSize == Fat::kSectorSize);

// A null entry is a free slot. registerImage fills the lowest one and the destructor empties it
// again.
FatFS* FatFS::sInstances[FatFS::kSlotCount] = {};

namespace {

// The largest sector whose byte offset still fits a signed 64-bit number: 18014398509481983 * 512
// = 9223372036854775296.
constexpr std::uint64_t kMaxSector = std::numeric_limits<std::int64_t>::max() / FatFS::kSectorSize;

// Largest transfer handed to the layer at once (its counts are 32-bit).
unsigned long long clampCount(unsigned long long n) {
  // A plain cast would wrap: 5000000000 bytes would become 705032704. Clamped, they become
  // 4294967295, and the caller sees a short count.
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : n;
}

}  // namespace

FatFS::FatFS(const char* path) : mFileName(path ? path : "") {
  mpFile = path ? std::fopen(path, "rb+") : nullptr;
  // Checked before registerImage, so a file that does not open takes no slot; the destructor does
  // not run when a constructor throws.
  HOLVINE_ASSERT(mpFile);
  registerImage();
}

FatFS::FatFS(unsigned char* data, unsigned long long size) : mpBuffer(data), mSize(size) {
  registerImage();
}

FatFS::FatFS(unsigned long long size)
    : mOwnsBuffer(true), mpBuffer(new unsigned char[size]()), mSize(size) {
  registerImage();
}

// With ownsBuffer true the destructor frees data with delete[], so the buffer must come from
// new[].
FatFS::FatFS(unsigned char* data, unsigned long long size, bool ownsBuffer, std::string fileName)
    : mFileName(std::move(fileName)), mOwnsBuffer(ownsBuffer), mpBuffer(data), mSize(size) {
  registerImage();
}

FatFS::~FatFS() {
  // Unmounted first, while the work area, the bytes and the slot still exist; the layer must not
  // keep a pointer to a work area that is gone.
  Fat::f_mount(nullptr, drivePrefix().c_str(), 0);
  if (mOwnsBuffer) delete[] mpBuffer;
  if (mpFile) std::fclose(mpFile);
  // An image that got no slot has drive 255, which must not index the array.
  if (mDrive < kSlotCount && sInstances[mDrive] == this) sInstances[mDrive] = nullptr;
}

void FatFS::registerImage() {
  for (unsigned slot = 0; slot < kSlotCount; ++slot) {
    if (!sInstances[slot]) {
      sInstances[slot] = this;
      mDrive = static_cast<std::uint8_t>(slot);
      break;
    }
  }
  // Construction goes on without a slot: mDrive stays kNoDrive and atDrive never returns this
  // image.
  if (mDrive == kNoDrive) HLOG_ERROR("FatFS: all %u image slots are taken", kSlotCount);
  // Held on the heap because the layer keeps its address. The mount option 0 puts off reading the
  // volume until first use, so an image without a FAT volume can be made and then formatted.
  mpWorkArea = std::make_unique<Fat::Volume>();
  // A drive beyond the layer's range is refused here and by every later call.
  Fat::f_mount(mpWorkArea.get(), drivePrefix().c_str(), 0);
}

// to_string takes the drive as a number, so drive 3 gives "3:" and not the character with code 3.
std::string FatFS::drivePrefix() const { return std::to_string(mDrive) + ":"; }

std::string FatFS::buildFilename(const char* path) const {
  const std::string name = path ? path : "";
  std::string result = drivePrefix();
  // A one-digit drive in the name is replaced by this image's own. On drive 0, "1:/A.TXT" gives
  // "0:/A.TXT", "LOG" gives "0:/LOG", and null or "" gives the root "0:/".
  if (name.size() >= 2 && name[0] >= '0' && name[0] <= '9' && name[1] == ':')
    result += name.substr(2);
  else if (!name.empty() && name[0] == '/')
    result += name;
  else
    result += "/" + name;
  return result;
}

bool FatFS::format() {
  const std::string drive = drivePrefix();
  if (Fat::f_mkfs(drive.c_str(), 1, 0) != Fat::kOk) return false;
  // Option 1 mounts at once, so true also means that the new volume could be read back.
  return Fat::f_mount(mpWorkArea.get(), drive.c_str(), 1) == Fat::kOk;
}

std::unique_ptr<FatFS> FatFS::load(const std::string& path) {
  std::uint8_t* buffer = nullptr;
  std::size_t size = 0;
  if (!Util::readFileToBuffer(path.c_str(), &buffer, &size)) return nullptr;
  // The constructor is private, out of reach of make_unique. The image takes over the buffer;
  // changes stay in memory until save.
  return std::unique_ptr<FatFS>(new FatFS(buffer, size, true, path));
}

std::uint64_t FatFS::imageBytes() const {
  if (!mpFile) return mSize;
  // Measuring moves the file position to the end, so callers must seek before they read or write.
  if (fseeko(mpFile, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(mpFile);
  return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

bool FatFS::save(const std::string& path) const {
  if (!mpFile) {
    if (Util::writeFileFromBuffer(path.c_str(), mpBuffer, mSize)) return true;
    HLOG_ERROR("FatFS::save: writing %s failed", path.c_str());
    return false;
  }
  // A file image is copied from its file; onto its own file it is only
  // flushed (opening that for writing would empty it).
  if (std::fflush(mpFile) != 0) {
    HLOG_ERROR("FatFS::save: cannot flush the image %s", mFileName.c_str());
    return false;
  }
  // With an error code, a target that does not exist yet throws nothing and counts as another
  // file.
  std::error_code ec;
  if (std::filesystem::equivalent(path, mFileName, ec)) return true;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    HLOG_ERROR("FatFS::save: cannot open %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  const std::uint64_t total = imageBytes();
  bool ok = fseeko(mpFile, 0, SEEK_SET) == 0;
  unsigned char chunk[65536];
  // Copies in 64 KiB pieces: 150000 bytes go as 65536, 65536 and 18928.
  for (std::uint64_t done = 0; ok && done < total;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, total - done));
    ok = std::fread(chunk, 1, want, mpFile) == want && std::fwrite(chunk, 1, want, out) == want;
    done += want;
  }
  // Closing writes out the last buffered bytes, so a full disk may show up only here.
  if (std::fclose(out) != 0) ok = false;
  if (!ok) HLOG_ERROR("FatFS::save: writing %s failed", path.c_str());
  return ok;
}

std::unique_ptr<FatFS::File> FatFS::open(const char* path) {
  return openFile(path, Fat::kRead | Fat::kWrite);
}

std::unique_ptr<FatFS::File> FatFS::create(const char* path) {
  // Without kRead, a read on the created file ends in Error::Failed.
  return openFile(path, Fat::kCreateAlways | Fat::kWrite);
}

std::unique_ptr<FatFS::File> FatFS::openFile(const char* path, std::uint8_t mode) {
  std::unique_ptr<File> file(new File());
  if (Fat::f_open(file->mpFile.get(), buildFilename(path).c_str(), mode) != Fat::kOk) {
    file->mpFile.reset();  // never opened: nothing to close
    return nullptr;
  }
  return file;
}

bool FatFS::mkdir(const char* path) {
  return Fat::f_mkdir(buildFilename(path).c_str()) == Fat::kOk;
}

FatFS::iterator FatFS::readDir(const char* path) { return iterator(buildFilename(path).c_str()); }

FatFS* FatFS::atDrive(std::uint8_t drive) {
  return drive < kSlotCount ? sInstances[drive] : nullptr;
}

bool FatFS::rawRead(std::uint8_t* buffer, std::uint64_t sector, std::uint32_t count) {
  // Checked before the multiplication, which could wrap: sector 2^55 times 512 is 2^64, or offset
  // 0.
  if (sector > kMaxSector) return false;
  const std::uint64_t offset = sector * kSectorSize;
  const std::uint64_t bytes = std::uint64_t{count} * kSectorSize;
  if (mpFile) {
    return fseeko(mpFile, static_cast<off_t>(offset), SEEK_SET) == 0 &&
           std::fread(buffer, kSectorSize, count, mpFile) == count;
  }
  // Compared by subtraction, so that no sum can overflow. With 1024 bytes, sector 1 and count 2
  // ask for 1024 bytes where 512 are left, and are refused.
  if (!mpBuffer || offset > mSize || bytes > mSize - offset) return false;
  std::memcpy(buffer, mpBuffer + offset, bytes);
  return true;
}

bool FatFS::rawWrite(const std::uint8_t* bytes, std::uint64_t sector, std::uint32_t count) {
  if (sector > kMaxSector) return false;
  const std::uint64_t offset = sector * kSectorSize;
  const std::uint64_t length = std::uint64_t{count} * kSectorSize;
  if (mpFile) {
    // Writes stay inside the file's whole sectors; the image never grows.
    const std::uint64_t fileBytes = imageBytes() / kSectorSize * kSectorSize;
    // A part sector at the end is out of reach: a file of 1300 bytes counts as 1024, so sector 2
    // is refused.
    if (offset > fileBytes || length > fileBytes - offset) return false;
    // The seek undoes the move made by imageBytes, and C requires one between reading and writing
    // the same stream.
    return fseeko(mpFile, static_cast<off_t>(offset), SEEK_SET) == 0 &&
           std::fwrite(bytes, kSectorSize, count, mpFile) == count;
  }
  if (!mpBuffer || offset > mSize || length > mSize - offset) return false;
  std::memcpy(mpBuffer + offset, bytes, length);
  return true;
}

bool FatFS::control(std::uint8_t request, void* buffer) {
  switch (request) {
    case Fat::kDiskSync:
      return !mpFile || std::fflush(mpFile) == 0;
    case Fat::kDiskGetSectorCount:
      if (!buffer) return false;
      *static_cast<std::uint64_t*>(buffer) = imageBytes() / kSectorSize;
      return true;
    case Fat::kDiskGetSectorSize:
      if (!buffer) return false;
      *static_cast<std::uint16_t*>(buffer) = kSectorSize;
      return true;
    case Fat::kDiskGetBlockSize:
      if (!buffer) return false;
      *static_cast<std::uint32_t*>(buffer) = kSectorSize;
      return true;
    default:
      return true;
  }
}

// ---- File

FatFS::File::File() : mpFile(std::make_unique<Fat::FileObject>()) {}

// A failed write-back is only logged here; to learn of it, call close() first and look at
// lastError().
FatFS::File::~File() { close(); }

bool FatFS::File::record(int layerResult) {
  mLastError = layerResult == Fat::kOk ? Error::None : Error::Failed;
  return layerResult == Fat::kOk;
}

unsigned long long FatFS::File::read(void* buffer, unsigned long long n) {
  if (!mpFile) {
    mLastError = Error::Closed;
    return 0;
  }
  std::uint32_t done = 0;
  if (!record(Fat::f_read(mpFile.get(), buffer, static_cast<std::uint32_t>(clampCount(n)), &done)))
    return 0;
  return done;
}

unsigned long long FatFS::File::write(const void* bytes, unsigned long long n) {
  if (!mpFile) {
    mLastError = Error::Closed;
    return 0;
  }
  std::uint32_t done = 0;
  if (!record(Fat::f_write(mpFile.get(), bytes, static_cast<std::uint32_t>(clampCount(n)), &done)))
    return 0;
  return done;
}

unsigned long long FatFS::File::seek(unsigned long long position) {
  if (!mpFile) {
    mLastError = Error::Closed;
    return 0;
  }
  // Checked before the cast, which would turn 4294967296 into a seek to 0.
  if (position > std::numeric_limits<std::uint32_t>::max()) {
    mLastError = Error::OutOfRange;
    return 0;
  }
  if (!record(Fat::f_lseek(mpFile.get(), static_cast<std::uint32_t>(position)))) return 0;
  return Fat::f_tell(mpFile.get());
}

unsigned long long FatFS::File::size() const { return mpFile ? Fat::f_size(mpFile.get()) : 0; }

void FatFS::File::close() {
  if (!mpFile) return;
  if (const Fat::Result r = Fat::f_close(mpFile.get()); !record(r))
    HLOG_ERROR("FatFS::File::close: writing back the file failed (FAT result %d)",
               static_cast<int>(r));
  // Dropped even after a failure, so a second close returns at once and the error stays in
  // mLastError.
  mpFile.reset();
}

// ---- iterator

struct FatFS::iterator::Entry {
  Fat::DirObject dir;
  Fat::FileInfo info;
};

FatFS::iterator::iterator(const char* path) : mpDir(std::make_unique<Entry>()) {
  // An empty directory is not at its end yet; the first ++ finds that out.
  mEnd = Fat::f_opendir(&mpDir->dir, path ? path : "") != Fat::kOk;
}

// Defined here, where Entry is complete, as unique_ptr needs for deleting it.
FatFS::iterator::~iterator() = default;
FatFS::iterator::iterator(iterator&& other) noexcept = default;
FatFS::iterator& FatFS::iterator::operator=(iterator&& other) noexcept = default;

FatFS::iterator& FatFS::iterator::operator++() {
  if (mEnd || !mpDir) return *this;
  // The layer reports the end of a directory as success with an empty name.
  if (Fat::f_readdir(&mpDir->dir, &mpDir->info) != Fat::kOk || mpDir->info.name[0] == 0)
    mEnd = true;
  return *this;
}

std::string FatFS::iterator::fileName() const {
  return mEnd || !mpDir ? std::string() : std::string(mpDir->info.name);
}

bool FatFS::iterator::isDir() const {
  return !mEnd && mpDir && (mpDir->info.attributes & Fat::kAttrDirectory);
}

// Tests the end itself, because isDir() is false there too.
bool FatFS::iterator::isFile() const { return !mEnd && mpDir && !isDir(); }

}  // namespace Holvine

// ---- Disk hooks of the FAT layer

using Holvine::FatFS;

extern "C" {

std::uint8_t disk_initialize(std::uint8_t) { return 0; }

std::uint8_t disk_status(std::uint8_t) { return 0; }

int disk_read(std::uint8_t drive, std::uint8_t* buffer, std::uint64_t sector, std::uint32_t count) {
  FatFS* image = FatFS::atDrive(drive);
  return image && image->rawRead(buffer, sector, count) ? Fat::kDiskOk : Fat::kDiskFailed;
}

int disk_write(std::uint8_t drive, const std::uint8_t* bytes, std::uint64_t sector,
               std::uint32_t count) {
  FatFS* image = FatFS::atDrive(drive);
  return image && image->rawWrite(bytes, sector, count) ? Fat::kDiskOk : Fat::kDiskFailed;
}

int disk_ioctl(std::uint8_t drive, std::uint8_t request, void* buffer) {
  FatFS* image = FatFS::atDrive(drive);
  return image && image->control(request, buffer) ? Fat::kDiskOk : Fat::kDiskFailed;
}

// Zero packs month 0 and day 0, which is no calendar date.
std::uint32_t get_fattime(void) { return 0; }

}  // extern "C"
