// Writes the seed corpus of the FAT image fuzz target: small FAT12, FAT16
// and FAT32 volumes made with mkfs.fat and filled with mtools (a log file,
// a directory, a long-named file, a file of several clusters), plus damaged
// ones, each stored as a sparse image (FatFixtures.h).
//   holvine-fat-seeds <output folder>
#include <cstdio>
#include <filesystem>
#include <string>

#include "FatFixtures.h"
#include "scratch/ScratchDir.h"

namespace fx = FatFixtures;

namespace {

bool fill(const std::filesystem::path& image) {
  return fx::copyIn(image, fx::pattern(1500, 1), "::/QNPMEM.DAT").ok() &&
         fx::makeDir(image, "::/SUB").ok() &&
         fx::copyIn(image, fx::pattern(700, 2), "::/SUB/INNER.BIN").ok() &&
         fx::copyIn(image, "long name", "::/a long file name.txt").ok() &&
         fx::copyIn(image, fx::pattern(5 * 512 + 9, 3), "::/BIG.BIN").ok();
}

bool store(const std::filesystem::path& file, const std::vector<std::uint8_t>& image) {
  return fx::writeBytes(file, fx::encodeSparse(image));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  const Scratch::ScratchDir scratch("holvine-fat-seeds");
  const auto work = scratch / "volume.img";
  struct Volume {
    const char* name;
    int bits;
    unsigned kib;
  };
  for (const Volume& v :
       {Volume{"fat12", 12, 1024}, Volume{"fat16", 16, 4096}, Volume{"fat32", 32, 34000}}) {
    std::filesystem::remove(work);
    if (!fx::makeImage(work, v.bits, v.kib, {"-s", "1"}).ok() || !fill(work)) {
      std::fprintf(stderr, "cannot make the %s volume\n", v.name);
      return 1;
    }
    auto image = fx::readBytes(work);
    if (!store(out / (std::string(v.name) + ".seed"), image)) return 1;

    // Damaged copies: the big file's chain loops on itself, and points
    // beyond the volume.
    const fx::Layout l = fx::layoutOf(image);
    const std::size_t entry = fx::findRootEntry(image, l, "BIG     BIN");
    if (entry == std::string::npos) return 1;
    const std::uint32_t first = fx::entryCluster(image, l, entry);
    auto looping = image;
    fx::setFatEntry(looping, l, first + 2, first + 2);
    auto beyond = image;
    fx::setFatEntry(beyond, l, first + 1, l.clusterCount + 2);
    if (!store(out / (std::string(v.name) + "-loop.seed"), looping) ||
        !store(out / (std::string(v.name) + "-beyond.seed"), beyond))
      return 1;
  }
  return 0;
}
