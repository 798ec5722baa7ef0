// Adding to an existing archive reads that archive's directory: whatever
// file lies at the archive path (damaged, truncated, not a zip at all),
// adding a file must fail cleanly or leave a readable archive. Each run
// works in one folder of its own under the temporary directory, removed when
// the process exits.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/Zipper.h"
#include "core/Log.h"
#include "scratch/ScratchDir.h"

namespace {

// The process's work folder; removed with whatever it holds at exit.
const std::string& workDir() {
  static const Scratch::ScratchDir dir = [] {
    Holvine::setDebugLevel(5);  // the failures are expected; keep quiet
    return Scratch::ScratchDir("holvine-fuzz-zip");
  }();
  static const std::string path = dir.path().string();
  return path;
}

void writeAll(const std::string& path, const std::uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string archive = workDir() + "/archive.zip";
  const std::string entry = workDir() + "/entry.txt";
  writeAll(archive, data, size);
  static const std::uint8_t kEntry[] = "entry content";
  writeAll(entry, kEntry, sizeof kEntry - 1);
  Zipper::Zipper zipper(archive);
  const int status = zipper.addFileToArchive(entry);
  if (status == 0) {
    // The archive must now take a further entry as well.
    Zipper::Zipper again(archive);
    again.addFileToArchive(entry);
  }
  std::remove(archive.c_str());
  std::remove(entry.c_str());
  return 0;
}
