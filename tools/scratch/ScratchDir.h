// A fresh directory under the system's temporary directory for one test,
// fuzz target or benchmark, removed with everything in it when the object
// goes. The name carries the owner's process id: each new directory first
// removes the ones of the same prefix whose process is gone (a run that
// crashed or was killed), so none outlives the next run.
//
// Threads: one object per owner; making directories is safe from any
// thread.
#pragma once

#include <filesystem>
#include <string>

namespace Scratch {

class ScratchDir {
 public:
  // <tmp>/<prefix>-<pid>-XXXXXX; std::runtime_error when it cannot be made.
  explicit ScratchDir(const std::string& prefix = "holvine-scratch");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return mPath; }
  std::filesystem::path operator/(const std::string& name) const { return mPath / name; }

 private:
  std::filesystem::path mPath;
};

// Removes <dir>/<prefix>-<pid>-* of processes that no longer run.
void removeOrphans(const std::filesystem::path& dir, const std::string& prefix);

}  // namespace Scratch
