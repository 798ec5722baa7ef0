// Things a hostile or broken set-up puts where the library expects an XML
// file: a document nested very deep, a FIFO, a sparse file beyond the
// readers' size limit, a directory. Header only.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace TestSupport {

// A well-formed document of depth elements nested in one another.
inline std::string deeplyNestedXml(std::size_t depth, const std::string& root = "a") {
  std::string text = "<" + root + ">";
  text.reserve(depth * 7 + 2 * root.size() + 5);
  for (std::size_t i = 1; i < depth; ++i) text += "<x>";
  for (std::size_t i = 1; i < depth; ++i) text += "</x>";
  return text + "</" + root + ">";
}

// Kinds of things in place of a file, and how to make each.
enum class Hostile { DeepNesting, Fifo, Oversize, Directory };

inline const char* hostileName(Hostile kind) {
  switch (kind) {
    case Hostile::DeepNesting:
      return "deep nesting";
    case Hostile::Fifo:
      return "FIFO";
    case Hostile::Oversize:
      return "oversize file";
    case Hostile::Directory:
      return "directory";
  }
  return "";
}

// Puts the kind at file (replacing what is there). An oversize file is a
// sparse file of oversize bytes, made with truncate.
inline void makeHostile(Hostile kind, const std::filesystem::path& file, std::uintmax_t oversize,
                        const std::string& root = "a") {
  std::error_code ec;
  std::filesystem::remove_all(file, ec);
  switch (kind) {
    case Hostile::DeepNesting: {
      std::ofstream(file, std::ios::binary) << deeplyNestedXml(30000, root);
      break;
    }
    case Hostile::Fifo:
      ::mkfifo(file.c_str(), 0600);
      break;
    case Hostile::Oversize: {
      std::ofstream(file, std::ios::binary) << "<" << root << ">";
      std::filesystem::resize_file(file, oversize);
      break;
    }
    case Hostile::Directory:
      std::filesystem::create_directory(file);
      break;
  }
}

// While it lives, releases any reader that blocks opening the FIFO (after
// a grace time, by opening and closing its write end), so that code which
// wrongly waits on a FIFO fails its test instead of hanging it.
class FifoReleaser {
 public:
  explicit FifoReleaser(std::filesystem::path fifo,
                        std::chrono::milliseconds grace = std::chrono::seconds(3))
      : mFifo(std::move(fifo)), mThread([this, grace] { run(grace); }) {}
  ~FifoReleaser() {
    mStop = true;
    mThread.join();
  }
  FifoReleaser(const FifoReleaser&) = delete;
  FifoReleaser& operator=(const FifoReleaser&) = delete;

 private:
  void run(std::chrono::milliseconds grace) {
    const auto release = std::chrono::steady_clock::now() + grace;
    while (!mStop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (std::chrono::steady_clock::now() < release) continue;
      const int fd = ::open(mFifo.c_str(), O_WRONLY | O_NONBLOCK);  // fails without a reader
      if (fd >= 0) ::close(fd);
    }
  }

  std::filesystem::path mFifo;
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

}  // namespace TestSupport
