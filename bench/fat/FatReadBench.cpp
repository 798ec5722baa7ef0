// Reading a 4 MB file through the FAT layer from a 32 MB FAT16 image, held
// in memory and in a file, next to a plain fread of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devlogs/FatImage.h"
#include "scratch/ScratchDir.h"

namespace {

using Holvine::FatFS;

constexpr unsigned long long kImageBytes = 32ull << 20;
constexpr std::size_t kFileBytes = 4u << 20;
// Equals 65,536 bytes, so the 4 MiB file takes 64 full reads, plus one that returns 0 and ends the
// loop.
constexpr std::size_t kChunk = 64u << 10;

// The image and its files, made once for every benchmark.
struct Fixture {
  Scratch::ScratchDir dir{"holvine-fat-bench"};
  std::filesystem::path imageFile;
  std::filesystem::path plainFile;
  std::unique_ptr<FatFS> memory;
  // Stays false when the constructor returns early on a failed step; each benchmark checks it
  // before touching the other members.
  bool ready = false;

  Fixture() {
    imageFile = dir / "volume.img";
    plainFile = dir / "plain.bin";
    memory = std::make_unique<FatFS>(kImageBytes);
    if (!memory->format()) return;
    std::vector<unsigned char> bytes(kFileBytes);
    // The i / 4096 term makes neighbouring 4 KiB blocks differ. 131 * 4096 is a multiple of 256,
    // so without it every block would hold the same bytes; with it, block 0 starts with 0 and
    // block 1 with 1.
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<unsigned char>(i * 131 + i / 4096);
    auto file = memory->create("QNPMEM.DAT");
    if (!file || file->write(bytes.data(), bytes.size()) != bytes.size()) return;
    // Lets go of the written file before save() puts the volume on disk.
    file.reset();
    std::FILE* plain = std::fopen(plainFile.c_str(), "wb");
    if (!plain) return;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), plain) == bytes.size();
    std::fclose(plain);
    // The order matters: isFat16 reads the file that save() has just written, and && skips both
    // once a step has failed.
    ready = written && memory->save(imageFile.string()) && isFat16(imageFile);
  }
  // A FAT16 boot sector carries its type name at offset 54. An image shorter than 512 bytes counts
  // as not FAT16.
  static bool isFat16(const std::filesystem::path& image) {
    char boot[512] = {};
    std::FILE* f = std::fopen(image.c_str(), "rb");
    if (!f) return false;
    const bool read = std::fread(boot, 1, sizeof boot, f) == sizeof boot;
    std::fclose(f);
    return read && std::string(boot + 54, 5) == "FAT16";
  }
};

Fixture& fixture() {
  // Built on the first call, which is the ready check ahead of the timed loop, so the setup is not
  // measured.
  static Fixture f;
  return f;
}

void readThrough(benchmark::State& state, FatFS& fs) {
  std::vector<unsigned char> buffer(kChunk);
  for (auto _ : state) {
    // Opening inside the loop starts each pass at the beginning of the file and makes the open
    // part of the measured time.
    auto file = fs.open("QNPMEM.DAT");
    if (!file) {
      state.SkipWithError("cannot open the file on the image");
      return;
    }
    std::size_t total = 0;
    while (const auto n = file->read(buffer.data(), buffer.size())) total += n;
    benchmark::DoNotOptimize(total);
    if (total != kFileBytes) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileBytes);
}

void BM_ReadFromMemoryImage(benchmark::State& state) {
  if (!fixture().ready) return state.SkipWithError("fixture not ready");
  readThrough(state, *fixture().memory);
}
BENCHMARK(BM_ReadFromMemoryImage);

void BM_ReadFromFileImage(benchmark::State& state) {
  if (!fixture().ready) return state.SkipWithError("fixture not ready");
  // Constructed once outside the loop, so opening the image is not timed.
  FatFS fs(fixture().imageFile.c_str());
  readThrough(state, fs);
}
BENCHMARK(BM_ReadFromFileImage);

void BM_PlainFread(benchmark::State& state) {
  if (!fixture().ready) return state.SkipWithError("fixture not ready");
  std::vector<unsigned char> buffer(kChunk);
  for (auto _ : state) {
    // Opened and closed in each pass, to match the open per pass in readThrough.
    std::FILE* f = std::fopen(fixture().plainFile.c_str(), "rb");
    if (!f) return state.SkipWithError("cannot open the plain file");
    std::size_t total = 0;
    while (const auto n = std::fread(buffer.data(), 1, buffer.size(), f)) total += n;
    std::fclose(f);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_PlainFread);

}  // namespace
