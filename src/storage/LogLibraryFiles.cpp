// The real file operations under the log library: POSIX writes flushed with
// fsync, renames and removals through std::filesystem.
#include "storage/LogLibraryFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace Holvine {
namespace {

[[noreturn]] void throwErrno(const std::string& what, const fs::path& file) {
  throw std::system_error(errno, std::generic_category(), what + " " + file.string());
}

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : mFd(fd) {}
  ~FileDescriptor() {
    if (mFd >= 0) ::close(mFd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return mFd; }
  // Closes now, so that a failing close is seen.
  int release() {
    const int fd = mFd;
    mFd = -1;
    return ::close(fd);
  }

 private:
  int mFd;
};

}  // namespace

LogLibraryFiles::~LogLibraryFiles() = default;

void LogLibraryFiles::writeFile(const fs::path& file, const std::string& content) {
  FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) throwErrno("cannot create", file);
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t written = ::write(fd.get(), data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      throwErrno("cannot write", file);
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::fsync(fd.get()) != 0) throwErrno("cannot flush", file);
  if (fd.release() != 0) throwErrno("cannot close", file);
}

void LogLibraryFiles::replaceFile(const fs::path& from, const fs::path& to) {
  fs::rename(from, to);
}

bool LogLibraryFiles::removeFile(const fs::path& file) { return fs::remove(file); }

bool LogLibraryFiles::exists(const fs::path& file) { return fs::exists(file); }

std::shared_ptr<LogLibraryFiles> LogLibraryFiles::system() {
  static const std::shared_ptr<LogLibraryFiles> files = std::make_shared<LogLibraryFiles>();
  return files;
}

}  // namespace Holvine
