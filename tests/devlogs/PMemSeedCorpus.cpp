// Writes the seed inputs of the PMEM image fuzz target (two flag bytes and
// an image each, as the target reads them) into the folder given on the
// command line. Run by hand when the seeds are to be made again.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include "devlogs/PMemImageBuilder.h"

namespace {

using PMemFixture::Bytes;
using PMemFixture::ImageBuilder;
using PMemFixture::SliceSpec;

Bytes entry(std::size_t n, std::uint8_t seed) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i);
  return bytes;
}

void save(const std::string& dir, const std::string& name, std::uint8_t flags,
          std::uint8_t ratAddress, const Bytes& image) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.put(static_cast<char>(flags));
  out.put(static_cast<char>(ratAddress));
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: pmem_seed_corpus <folder>\n";
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<SliceSpec> three = {
      {{entry(3, 1), entry(10, 2)}}, {{}}, {{entry(1, 3), entry(25, 4)}}};
  {
    ImageBuilder b(18 + 64, 0, 64);
    b.putRing(18, {});
    save(dir, "empty-ring", 8, 0, b.image());
  }
  {
    ImageBuilder b(18 + 160, 0, 160);
    b.putRing(18, three);
    save(dir, "three-closed", 8, 0, b.image());
  }
  {
    ImageBuilder b(4 + 18 + 160, 4, 160);
    b.putRing(22, three, true);
    save(dir, "open-newest", 4 | 8, 4, b.image());
  }
  {
    ImageBuilder b(18 + 120, 0, 120);
    b.putRing(112, three, false, 40);
    save(dir, "wrapped", 0, 0, b.image());
  }
  {
    ImageBuilder b(18 + 120, 0, 120);
    b.setBase(0x1000);
    b.putRing(60, three);
    save(dir, "rebased", 2, 0, b.image());
  }
  {
    ImageBuilder b(18 + 160, 0, 160);
    const auto layout = b.putRing(18, three);
    b.putHeader(layout.starts[1], layout.starts[2], layout.starts[2]);
    save(dir, "cyclic-links", 1, 0, b.image());
  }
  {
    ImageBuilder b(18 + 160, 0, 160);
    const auto layout = b.putRing(18, three);
    b.putU16(layout.starts[0] + 12, 0xFFFF);
    save(dir, "entry-past-area", 0, 0, b.image());
  }
  return 0;
}
