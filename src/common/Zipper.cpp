// Implementation of the zip archive writer over minizip.
#include "common/Zipper.h"

#include <minizip/zip.h>
#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "core/Log.h"

namespace Zipper {

namespace {

// Packs files into a zip archive on disk, one complete open, write and close of the archive per
// file. addDirectoryToArchive feeds each regular file of a directory to addFileToArchive, which
// dates the entry through filetime, copies the data in blocks of this size and reports through
// setStatus. The status is shared by all calls on an object and keeps the last failure.
constexpr std::size_t kCopyBufferSize = 16384;

// Lets unique_ptr close the stream on every way out; unique_ptr does not call it for a null
// pointer.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

bool isReadableFile(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  return f != nullptr;
}

// With the flag set, "/data/logs/a.log" becomes "a.log"; without it, "data/logs/a.log", since
// entry names in a zip are relative.
std::string entryName(const std::string& filePath, bool withoutDirectories) {
  std::string name = filePath;
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) name.erase(0, 1);
  if (withoutDirectories) name = boost::filesystem::path(name).filename().string();
  return name;
}

}  // namespace

Zipper::Zipper(const std::string& archivePath) : mArchivePath(archivePath) {}

// The status is sticky: after -1, a call with 0 still returns -1, while -104 replaces it.
int Zipper::setStatus(int code) {
  if (code != 0) mStatus = code;
  return mStatus;
}

int Zipper::addFileToArchive(const std::string& filePath) {
  // Adding needs an archive that already exists, so the first file creates it and later ones
  // extend it.
  const int mode =
      (mAppend && isReadableFile(mArchivePath)) ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE;
  zipFile zf = zipOpen64(mArchivePath.c_str(), mode);
  if (zf == nullptr)
    HLOG_ERROR("Error opening/creating zip file: %s. mode=%d", mArchivePath.c_str(), mode);

  zip_fileinfo info;
  // filetime leaves dosDate alone, and minizip uses tmz_date only when dosDate is 0, so the record
  // must be cleared first.
  std::memset(&info, 0, sizeof info);
  filetime(filePath.c_str(), &info.tmz_date, &info.dosDate);

  const std::string name = entryName(filePath, mNamesWithoutDirectories);
  int e = zipOpenNewFileInZip3_64(
      zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
      mCompressionLevel != 0 ? Z_DEFLATED : 0, static_cast<int>(mCompressionLevel), 0, -MAX_WBITS,
      DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, mPassword.empty() ? nullptr : mPassword.c_str(), 0, 0);
  std::unique_ptr<std::FILE, FileCloser> file;
  // A failed archive open also lands here, because minizip answers a null handle with
  // ZIP_PARAMERROR.
  if (e != ZIP_OK) {
    HLOG_ERROR("error in opening %s in zipfile", filePath.c_str());
  } else {
    file.reset(std::fopen(filePath.c_str(), "rb"));
    if (!file) {
      HLOG_ERROR("error in opening %s for reading", filePath.c_str());
      e = ZIP_ERRNO;
    }
  }

  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyBufferSize]);
  if (!buffer) {
    HLOG_ERROR("Error allocating memory");
    if (zf != nullptr) zipClose(zf, nullptr);
    return setStatus(ZIP_INTERNALERROR);
  }

  if (e == ZIP_OK) {
    bool writeFailed = false;
    while (true) {
      // A file of 40000 bytes arrives as 16384, 16384 and 7232 bytes, then 0 ends the loop.
      const std::size_t got = std::fread(buffer.get(), 1, kCopyBufferSize, file.get());
      if (got == 0) break;
      if (zipWriteInFileInZip(zf, buffer.get(), static_cast<unsigned>(got)) < 0) {
        HLOG_ERROR("error in writing %s in the zipfile", filePath.c_str());
        writeFailed = true;
        break;
      }
    }
    // A read error must not pass for the end of the file: the entry would
    // be cut short without notice.
    const bool readFailed = !writeFailed && std::ferror(file.get()) != 0;
    if (readFailed) HLOG_ERROR("error in reading %s", filePath.c_str());
    // The error flag goes away with the stream, so it is read before this.
    file.reset();
    if (writeFailed || readFailed) {
      e = ZIP_ERRNO;
    } else {
      // Writes out the remaining compressed data and the entry's sizes and checksum, so its result
      // decides whether the entry counts as added.
      e = zipCloseFileInZip(zf);
      if (e != ZIP_OK) HLOG_ERROR("error in closing %s in the zipfile", filePath.c_str());
    }
  }

  if (zipClose(zf, nullptr) != ZIP_OK) HLOG_ERROR("error in closing %s", mArchivePath.c_str());
  return setStatus(e);
}

bool Zipper::addDirectoryToArchive(const std::string& directoryPath) {
  namespace fs = boost::filesystem;
  boost::system::error_code ec;
  const fs::file_status status = fs::status(directoryPath, ec);
  // A missing directory means there is nothing to add, which counts as success.
  if (ec || status.type() == fs::file_not_found) return true;
  if (!fs::is_directory(status)) return true;
  for (fs::directory_iterator it(directoryPath), end; it != end; ++it) {
    // status() follows symbolic links, so a link to a regular file is added too.
    if (!fs::is_regular_file(it->status())) continue;
    const std::string path = it->path().string();
    if (addFileToArchive(path) != 0) {
      HLOG_ERROR(
          "VarkelDeviceServiceImplementation::addDirectoryToArchive: can not add log file %s",
          path.c_str());
      // Files added before this one stay in the archive, since each was closed in its own call.
      return false;
    }
  }
  return true;
}

unsigned long filetime(const char* name, tm_zip* time, unsigned long* /*dosDate*/) {
  unsigned long found = 0;
  std::time_t when = 0;
  if (name != nullptr && std::strcmp(name, "-") != 0) {
    std::string shortened(name, strnlen(name, 255));
    // "logs/" is looked up as "logs".
    if (!shortened.empty() && shortened.back() == '/') shortened.pop_back();
    struct stat s;
    if (::stat(shortened.c_str(), &s) == 0) {
      when = s.st_mtime;
      found = 1;
    }
  }
  std::tm local;
  std::memset(&local, 0, sizeof local);
  // The reentrant form fills the caller's record instead of a shared static one.
  localtime_r(&when, &local);
  time->tm_sec = static_cast<uInt>(local.tm_sec);
  time->tm_min = static_cast<uInt>(local.tm_min);
  time->tm_hour = static_cast<uInt>(local.tm_hour);
  time->tm_mday = static_cast<uInt>(local.tm_mday);
  time->tm_mon = static_cast<uInt>(local.tm_mon);
  // Still counted from 1900, so 2024 is passed as 124; minizip accepts years in this form.
  time->tm_year = static_cast<uInt>(local.tm_year);
  return found;
}

}  // namespace Zipper
