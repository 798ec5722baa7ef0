// The file operations under the log library's index: writing a whole file
// durably, replacing one file by another in one step, removing and testing
// files. The library reaches the disk only through this interface, so
// tests can make a write, a rename or a removal fail.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace Holvine {

class LogLibraryFiles {
 public:
  virtual ~LogLibraryFiles();

  // Creates or truncates the file, writes all of content and flushes it to
  // the disk. Throws std::system_error (or another std::exception) when any
  // of that fails; a partly written file may then remain.
  virtual void writeFile(const std::filesystem::path& file, const std::string& content);

  // Moves from over to in one step (a rename within one directory): to then
  // holds either its old or the new content, never a mix. Throws
  // std::filesystem::filesystem_error on failure; to is then unchanged.
  virtual void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

  // Removes the file when it exists; true when something was removed.
  // Throws std::filesystem::filesystem_error on failure.
  virtual bool removeFile(const std::filesystem::path& file);

  // Whether anything exists at the path. Throws
  // std::filesystem::filesystem_error when that cannot be told.
  virtual bool exists(const std::filesystem::path& file);

  // The real file system, shared by every library that is given no other.
  static std::shared_ptr<LogLibraryFiles> system();
};

}  // namespace Holvine
