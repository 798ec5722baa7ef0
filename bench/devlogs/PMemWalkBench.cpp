// Walking every entry of a full PMEM log-area image (3.75 MB, as a watch
// keeps it) through the slice and data iterators, next to a plain memcpy of
// the same image as the floor.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "devlogs/PMemImageStore.h"
#include "devlogs/PMemLogger.h"

namespace {

constexpr std::uint32_t kImageSize = 3932160;  // 3.75 MB

// The address counts from the first byte of the vector in context, and address + length must stay
// within it.
int vectorRead(IPMem* pmem, void* buffer, std::uint32_t address, std::uint32_t length) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(pmem->context);
  std::memcpy(buffer, bytes->data() + address, length);
  return 0;
}

int vectorWrite(IPMem* pmem, std::uint32_t address, const void* src, std::uint32_t length) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(pmem->context);
  std::memcpy(bytes->data() + address, src, length);
  return 0;
}

// A ring written round more than once: slices of a few hundred entries of
// 8 to 200 bytes, so the oldest have given way and the ring wraps.
const std::vector<std::uint8_t>& fullImage() {
  static const std::vector<std::uint8_t> image = [] {
    std::vector<std::uint8_t> bytes(kImageSize, 0);
    // The store points at the local vector, so the logger calls below write the image straight
    // into it.
    IPMem store{vectorRead, vectorWrite, nullptr, kImageSize, &bytes};
    PMem_Initialize(&store);
    PMemRat rat{};
    // The ring takes everything behind the RAT. The walk must set up its logger with the same
    // start and size to find these slices.
    PMemLogger logger{0, PMEM_RAT_SIZE, kImageSize - PMEM_RAT_SIZE, &rat, 0};
    PMemLogger_Reset(&logger);
    std::uint8_t entry[200];
    for (int i = 0; i < 200; ++i) entry[i] = static_cast<std::uint8_t>(i);
    std::uint32_t seed = 1;
    // 40000 entries averaging about 104 bytes come to some 4.16 million bytes, more than the
    // 3932160 of the image, which is what makes the ring wrap.
    for (int slice = 0; slice < 400; ++slice) {
      PMemLogger_OpenNewSlice(&logger);
      for (int e = 0; e < 100; ++e) {
        // The fixed seed and unsigned wraparound give the same lengths in every run. The remainder
        // is 0 to 192, so lengths run from 8 to 200 and fit entry; the first is 16838 % 193 + 8 =
        // 55.
        seed = seed * 1103515245u + 12345u;
        PMemLogger_PushFront(&logger, entry, static_cast<std::uint16_t>(8 + (seed >> 16) % 193));
      }
      PMemLogger_CloseNewSlice(&logger);
    }
    // Unset before store goes out of scope with the lambda.
    PMem_Initialize(nullptr);
    return bytes;
  }();
  return image;
}

void BM_WalkEveryEntry(benchmark::State& state) {
  // Must come before the PMem_Initialize below: on its first call fullImage installs its own store
  // and ends by setting none.
  const std::vector<std::uint8_t>& image = fullImage();
  IPMem store = Logging::makeImageStore(image.data(), kImageSize);
  PMem_Initialize(&store);
  std::vector<std::uint8_t> buffer(256);
  std::uint64_t entries = 0;
  for (auto _ : state) {
    PMemRat rat{};
    PMemLogger logger{0, PMEM_RAT_SIZE, kImageSize - PMEM_RAT_SIZE, &rat, 0};
    PMemLogger_Initialize(&logger);
    PMemSliceIterator it{};
    PMemLogger_Back(&logger, &it);
    // Restarted in each iteration, so the counter reports one walk and not the sum of all.
    entries = 0;
    while (!it.done) {
      PMemDataIterator data{};
      PMemSliceIterator_Begin(&it, &data);
      // A length of zero marks the end of a slice's entries.
      while (data.length != 0) {
        if (data.length > buffer.size()) buffer.resize(data.length);
        PMemDataIterator_Read(&data, buffer.data(), data.length, 0);
        benchmark::DoNotOptimize(buffer.data());
        ++entries;
        PMemDataIterator_Next(&data);
      }
      PMemSliceIterator_Next(&it);
    }
  }
  state.counters["entries"] = static_cast<double>(entries);
  // Counts the whole image, not the entry bytes read, so the rate can be set beside that of the
  // memcpy below.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageSize);
  PMem_Initialize(nullptr);
}
BENCHMARK(BM_WalkEveryEntry)->Unit(benchmark::kMillisecond);

void BM_MemcpyImage(benchmark::State& state) {
  const std::vector<std::uint8_t>& image = fullImage();
  std::vector<std::uint8_t> copy(kImageSize);
  for (auto _ : state) {
    std::memcpy(copy.data(), image.data(), kImageSize);
    benchmark::DoNotOptimize(copy.data());
    // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageSize);
}
BENCHMARK(BM_MemcpyImage)->Unit(benchmark::kMillisecond);

}  // namespace
