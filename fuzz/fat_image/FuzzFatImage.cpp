// FAT images from devices: a mutated volume is mounted as a memory image,
// every directory listed, every file read and some files and directories
// written. Nothing may hang, crash or touch memory outside the image.
// The input is a sparse image (tools/fatimg/FatFixtures.h), so that small
// inputs stand for whole FAT16 and FAT32 volumes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FatFixtures.h"
#include "devlogs/FatImage.h"

namespace {

using Holvine::FatFS;

constexpr std::uint32_t kMaxSectors = 96 * 1024;  // 48 MiB, room for a small FAT32 volume
constexpr int kMaxDepth = 3;
constexpr int kMaxEntries = 64;

void readFile(FatFS& fs, const std::string& name) {
  auto file = fs.open(name.c_str());
  if (!file) return;
  unsigned char buffer[4096];
  unsigned long long total = 0;
  while (total < (1u << 20)) {
    const unsigned long long n = file->read(buffer, sizeof buffer);
    if (n == 0) break;
    total += n;
  }
  file->seek(file->size() / 2);
  file->read(buffer, sizeof buffer);
}

void walk(FatFS& fs, const std::string& dir, int depth) {
  auto it = fs.readDir(dir.c_str());
  int entries = 0;
  for (++it; !it.atEnd() && entries < kMaxEntries; ++it, ++entries) {
    const std::string name = it.fileName();
    if (name.empty() || name == "." || name == "..") continue;
    const std::string path = dir == "/" ? "/" + name : dir + "/" + name;
    if (it.isDir()) {
      if (depth < kMaxDepth) walk(fs, path, depth + 1);
    } else {
      readFile(fs, path);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> image = FatFixtures::decodeSparse(data, size, kMaxSectors);
  if (image.empty()) return 0;
  FatFS fs(image.data(), image.size());
  walk(fs, "/", 0);

  // Writing onto the damaged volume as a device class would.
  fs.mkdir("LOGS");
  if (auto file = fs.create("LOGS/NEW.BIN")) {
    const std::string bytes(3000, 'x');
    file->write(bytes.data(), bytes.size());
    file->seek(9000);
    file->write("end", 3);
  }
  if (auto file = fs.open("QNPMEM.DAT")) {
    file->seek(100);
    file->write("patch", 5);
  }
  walk(fs, "/", kMaxDepth);
  return 0;
}
