// Scratch directories: mkdtemp names with the process id, removal on
// destruction and of the leftovers of processes that are gone.
#include "scratch/ScratchDir.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace Scratch {
namespace {

// The process id in "<prefix>-<pid>-XXXXXX"; 0 when the name is not one.
pid_t ownerOf(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0 ||
      name[prefix.size()] != '-')
    return 0;
  const std::size_t from = prefix.size() + 1;
  const std::size_t dash = name.find('-', from);
  if (dash == std::string::npos || dash == from || dash - from > 9) return 0;
  pid_t pid = 0;
  for (std::size_t i = from; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

}  // namespace

void removeOrphans(const fs::path& dir, const std::string& prefix) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const pid_t owner = ownerOf(it->path().filename().string(), prefix);
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;  // still running (or not ours to ask)
    std::error_code ignored;
    if (it->is_directory(ignored)) fs::remove_all(it->path(), ignored);
  }
}

ScratchDir::ScratchDir(const std::string& prefix) {
  const fs::path dir = fs::temp_directory_path();
  removeOrphans(dir, prefix);
  std::string pattern = (dir / (prefix + "-" + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("cannot make a scratch directory " + pattern);
  mPath = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(mPath, ec);
}

}  // namespace Scratch
