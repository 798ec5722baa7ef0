// Durable whole-file writes: the file operations under them as one small
// seam (so tests can make any step fail), and the one write that replaces a
// file so that a crash or a failure leaves either the old or the new file,
// whole. The log library's index and the device settings file use it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace Util {

// The real file system; tests derive from it and fail the step they choose.
// Every operation may block on the disk; any thread.
class DurableFiles {
 public:
  virtual ~DurableFiles();

  // Writes content to a temporary file beside file (file's name with
  // ".tmp"), flushes it to the disk, renames it over file and flushes the
  // directory. Throws the failing step's exception (std::system_error or
  // std::filesystem::filesystem_error). A failure before the rename leaves
  // file as it was and removes the temporary file where it can; a failure
  // of the directory flush leaves the new content in place, whole, but
  // perhaps not yet on the disk, and is reported the same way.
  void writeDurably(const std::filesystem::path& file, const std::string& content);

  // Creates the file anew (a regular file of that name is removed first; a
  // symbolic link there is an error and is never followed), writes all of
  // content and flushes it to the disk. Throws std::system_error (or
  // another std::exception) when any of that fails; a partly written file
  // may then remain.
  virtual void writeFile(const std::filesystem::path& file, const std::string& content);

  // Moves from over to in one step (a rename within one directory): to then
  // holds either its old or the new content, never a mix. Throws
  // std::filesystem::filesystem_error on failure; to is then unchanged.
  virtual void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

  // Flushes the directory's entries (a rename in it) to the disk; a file
  // system that cannot flush directories counts as done. Throws
  // std::system_error on failure.
  virtual void syncDirectory(const std::filesystem::path& directory);

  // Removes the file when it exists; true when something was removed.
  // Throws std::filesystem::filesystem_error on failure.
  virtual bool removeFile(const std::filesystem::path& file);

  // Whether anything exists at the path. Throws
  // std::filesystem::filesystem_error when that cannot be told.
  virtual bool exists(const std::filesystem::path& file);

  // The real file system's operations: one object, made at the first
  // call and never changed. A stand-in (a test's failing disk) is passed
  // to the user that should take it: the log library (setFiles), and
  // through it the wrapper and the devices, or the writer's constructor.
  static std::shared_ptr<DurableFiles> system();
};

}  // namespace Util
