// The real file operations under durable writes: POSIX writes flushed with
// fsync, renames and removals through std::filesystem, and the write that
// puts them together.
#include "common/DurableFiles.h"

#include "common/PathComponent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace Util {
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

DurableFiles::~DurableFiles() = default;

void DurableFiles::writeDurably(const fs::path& file, const std::string& content) {
  fs::path temporary = file;
  temporary += std::string(kTemporaryFileSuffix);
  try {
    writeFile(temporary, content);
    replaceFile(temporary, file);
  } catch (...) {
    try {
      removeFile(temporary);
    } catch (const std::exception&) {
      // The next write truncates it anyway.
    }
    throw;
  }
  const fs::path directory = file.parent_path();
  syncDirectory(directory.empty() ? fs::path(".") : directory);
}

namespace {

// Opens the file for writing as a new file of our own. A link at its name
// is an error (never followed); a regular file there (an old temporary
// file, or a hard link planted to another file) is removed first, so
// nothing else is ever written through the name. Anything else there (a
// device) is opened as it is, without following a link.
int openAnew(const fs::path& file) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) return -1;
    if (S_ISLNK(status.st_mode)) {
      errno = ELOOP;
      return -1;
    }
    if (!S_ISREG(status.st_mode))
      return ::open(file.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

void DurableFiles::writeFile(const fs::path& file, const std::string& content) {
  FileDescriptor fd(openAnew(file));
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

void DurableFiles::replaceFile(const fs::path& from, const fs::path& to) { fs::rename(from, to); }

void DurableFiles::syncDirectory(const fs::path& directory) {
  FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) throwErrno("cannot open directory", directory);
  // EINVAL: a file system that does not flush directories.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) throwErrno("cannot flush directory", directory);
}

bool DurableFiles::removeFile(const fs::path& file) { return fs::remove(file); }

bool DurableFiles::exists(const fs::path& file) { return fs::exists(file); }

std::shared_ptr<DurableFiles> DurableFiles::system() {
  static const std::shared_ptr<DurableFiles> real = std::make_shared<DurableFiles>();
  return real;
}

}  // namespace Util
