// Zip archives on disk written with minizip: every added file opens the
// archive, writes one entry and closes it again, so the archive is
// complete after each call. Failures are logged at ERROR and remembered
// in a status code (minizip's: 0 success, -1 unreadable file or failed
// write, -102 parameter error, -104 internal error). Not thread-safe: one
// object per thread.
#pragma once

#include <cstdint>
#include <string>

// minizip's time record (minizip/zip.h).
struct tm_zip_s;
using tm_zip = tm_zip_s;

namespace Zipper {

class Zipper {
 public:
  // Stores the path; touches no file.
  explicit Zipper(const std::string& archivePath);

  // Adds the file as one entry named by its file name, deflated at level
  // 7, dated by its modification time; an existing archive is added to.
  // Returns the status after the call: 0 while every call so far
  // succeeded, else the code of the last failure.
  int addFileToArchive(const std::string& filePath);

  // Adds every regular file directly inside the directory (not those of
  // subdirectories). True when the path does not exist, is no directory,
  // or every file was added; false at the first file that fails. Throws
  // boost::filesystem::filesystem_error when an existing directory cannot
  // be listed.
  bool addDirectoryToArchive(const std::string& directoryPath);

  // A non-zero code replaces the status; 0 leaves it. Returns the status.
  int setStatus(int code);

 private:
  std::int32_t mStatus = 0;
  std::string mArchivePath;
  bool mAppend = true;
  std::uint32_t mCompressionLevel = 7;  // 0 stores entries
  std::string mPassword;                // empty: entries are not encrypted
  bool mNamesWithoutDirectories = true;
};

// Fills minizip's time record with the file's modification time in local
// time (time 0 for "-" or a file whose status cannot be read). Returns 1
// when the status was read, else 0; dosDate is not written.
unsigned long filetime(const char* name, tm_zip* time, unsigned long* dosDate);

}  // namespace Zipper
