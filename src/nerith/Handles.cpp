// The handle registry (guarded by its mutex) and the dive operations that
// the C interface shares between its functions.
#include "nerith/Handles.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define NERITH_AVX2_DIFFERENCES 1
#endif

#include "nerith/Precondition.h"
#include "nerith/TMutex.h"

namespace Nerith {

namespace {

TMutex m_mutex("nerith.registry");
std::vector<std::shared_ptr<Dive>> s_dives;

// A new base is worth its copy of the diver once the samples since the
// last one have paid as much again for words a fresh base would not make
// them keep: each sample is charged, beyond the words one step after the
// base changed (what every sample keeps: tissue pressures, counters), for
// the words that changed now and then since (the descent, the limits after
// a new maximum depth or a gas switch). So a stretch that changes much
// shares few bases, and a value that changed once leaves the samples after
// a while. (A rule of "rent or buy": at most twice the cheapest choice.)
constexpr size_t kSampleWordBytes = sizeof(std::uint64_t) + sizeof(std::uint16_t);

// Where words [0, 8) of a and b differ: bit 4k is set when word k does.
inline unsigned BlockDifferences(const std::uint64_t* a, const std::uint64_t* b) {
#if defined(__SSE2__)
  const auto* pa = reinterpret_cast<const __m128i*>(a);
  const auto* pb = reinterpret_cast<const __m128i*>(b);
  // Equal 32-bit halves packed to 16-bit lanes: each word is four bits of
  // the byte mask, so word k is equal when bits 4k .. 4k + 3 are all set.
  const unsigned m01 = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_packs_epi16(_mm_cmpeq_epi32(_mm_loadu_si128(pa), _mm_loadu_si128(pb)),
                      _mm_cmpeq_epi32(_mm_loadu_si128(pa + 1), _mm_loadu_si128(pb + 1)))));
  const unsigned m23 = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_packs_epi16(_mm_cmpeq_epi32(_mm_loadu_si128(pa + 2), _mm_loadu_si128(pb + 2)),
                      _mm_cmpeq_epi32(_mm_loadu_si128(pa + 3), _mm_loadu_si128(pb + 3)))));
  unsigned equal = m01 | (m23 << 16);
  equal &= equal >> 1;
  equal &= equal >> 2;
  return ~equal & 0x11111111u;
#else
  unsigned differ = 0;
  for (unsigned k = 0; k < 8; ++k)
    if (a[k] != b[k]) differ |= 1u << (4 * k);
  return differ;
#endif
}

#if defined(NERITH_AVX2_DIFFERENCES)
// For each set of differing words of a block (bit k: word k), their
// positions in ascending order.
struct BlockPositions {
  alignas(16) std::uint16_t at[256][8];
};
constexpr BlockPositions MakeBlockPositions() {
  BlockPositions table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned n = 0;
    for (unsigned k = 0; k < 8; ++k)
      if (mask & (1u << k)) table.at[mask][n++] = static_cast<std::uint16_t>(k);
  }
  return table;
}
constexpr BlockPositions kBlockPositions = MakeBlockPositions();

// FindDifferences on processors with AVX2: eight words in two compares,
// their indices written at once. The eight indices stored for a block end
// within the block's own part of index, since no more indices than words
// come before it.
__attribute__((target("avx2,popcnt"))) size_t Avx2Differences(const std::uint64_t* a,
                                                              const std::uint64_t* b, size_t words,
                                                              std::uint16_t* index) {
  size_t count = 0;
  size_t i = 0;
  for (; i + 8 <= words; i += 8) {
    const auto* pa = reinterpret_cast<const __m256i*>(a + i);
    const auto* pb = reinterpret_cast<const __m256i*>(b + i);
    const __m256i low = _mm256_cmpeq_epi64(_mm256_loadu_si256(pa), _mm256_loadu_si256(pb));
    const __m256i high = _mm256_cmpeq_epi64(_mm256_loadu_si256(pa + 1), _mm256_loadu_si256(pb + 1));
    // Bit k is set when word k is equal.
    const unsigned equal =
        static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(low))) |
        (static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(high))) << 4);
    const unsigned differ = ~equal & 0xFFu;
    if (differ == 0) continue;
    const __m128i at = _mm_load_si128(reinterpret_cast<const __m128i*>(kBlockPositions.at[differ]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index + count),
                     _mm_add_epi16(at, _mm_set1_epi16(static_cast<short>(i))));
    count += static_cast<size_t>(__builtin_popcount(differ));
  }
  for (; i < words; ++i)
    if (a[i] != b[i]) index[count++] = static_cast<std::uint16_t>(i);
  return count;
}

const bool s_avx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace

size_t Sample::FindDifferences(const DiverAbs& diver, const DiverAbs& base, std::uint16_t* index) {
  const size_t words = diver.ObjectWords();
  const std::uint64_t* a = diver.ObjectWordsData();
  const std::uint64_t* b = base.ObjectWordsData();
#if defined(NERITH_AVX2_DIFFERENCES)
  if (s_avx2) return Avx2Differences(a, b, words, index);
#endif
  size_t count = 0;
  size_t i = 0;
  // Most blocks of eight words are equal and are passed over at once.
  for (; i + 8 <= words; i += 8) {
    for (unsigned differ = BlockDifferences(a + i, b + i); differ != 0; differ &= differ - 1)
      index[count++] =
          static_cast<std::uint16_t>(i + static_cast<size_t>(__builtin_ctz(differ)) / 4);
  }
  for (; i < words; ++i)
    if (a[i] != b[i]) index[count++] = static_cast<std::uint16_t>(i);
  return count;
}

SamplePtr Sample::Record(const DiverAbs& diver, const DiverAbs& base, const std::uint16_t* index,
                         size_t count) {
  NERITH_REQUIRE(typeid(base) == typeid(diver) && count <= diver.ObjectWords() && count <= 0xFFFF);
  void* memory = ::operator new(sizeof(Sample) + count * sizeof(std::uint64_t));
  SamplePtr sample(new (memory) Sample(base, index, static_cast<std::uint16_t>(count)));
  const std::uint64_t* words = diver.ObjectWordsData();
  std::uint64_t* values = sample->Values();
  for (size_t k = 0; k < count; ++k) values[k] = words[index[k]];
  return sample;
}

void Sample::Deleter::operator()(Sample* sample) const {
  sample->~Sample();
  ::operator delete(sample);
}

std::unique_ptr<DiverAbs> Sample::Restore() const {
  return mBase->RestoreWith(mIndex, Values(), mCount);
}

Dive* RegisterDive(std::unique_ptr<DiverAbs> diver) {
  auto dive = std::make_shared<Dive>();
  dive->diver = std::move(diver);
  Dive* handle = dive.get();
  TLock lock(m_mutex);
  s_dives.push_back(std::move(dive));
  return handle;
}

void DestroyDive(const void* handle) {
  std::shared_ptr<Dive> released;
  {
    TLock lock(m_mutex);
    auto it = std::find_if(s_dives.begin(), s_dives.end(),
                           [handle](const std::shared_ptr<Dive>& d) { return d.get() == handle; });
    if (it == s_dives.end()) return;
    released = std::move(*it);
    s_dives.erase(it);
  }
  // The dive, its samples and divers go here, outside the lock.
}

size_t RegisteredDiveCount() {
  TLock lock(m_mutex);
  return s_dives.size();
}

bool IterateDive(Dive& dive, int seconds, bool updatePlan, double depth) {
  const DiverAbs& diver = *dive.diver;
  dive.sampleIndex.resize(diver.ObjectWords());
  std::uint16_t* index = dive.sampleIndex.data();
  size_t differences = 0;
  const DiverAbs* sampleBase = dive.sampleBase;
  const bool sameType = sampleBase != nullptr && typeid(*sampleBase) == typeid(diver);
  if (sameType) {
    differences = Sample::FindDifferences(diver, *sampleBase, index);
    if (++dive.samplesSinceBase == 1) dive.sampleStepWords = differences;
    if (differences > dive.sampleStepWords)
      dive.sampleExcessBytes += (differences - dive.sampleStepWords) * kSampleWordBytes;
  }
  if (!sameType || dive.sampleExcessBytes > diver.ObjectWords() * sizeof(std::uint64_t)) {
    dive.sampleBases.reserve(dive.sampleBases.size() + 1);
    dive.sampleBases.push_back(diver.CloneWords());
    sampleBase = dive.sampleBase = dive.sampleBases.back().get();
    differences = Sample::FindDifferences(diver, *sampleBase, index);
    dive.samplesSinceBase = 0;
    dive.sampleStepWords = 0;
    dive.sampleExcessBytes = 0;
  }
  // The positions of the last sample serve again while the words are the
  // same (mostly the tissue words a step changes).
  const std::uint16_t* positions = nullptr;
  if (!dive.samples.empty()) {
    const Sample& last = *dive.samples.back();
    if (last.GetWordCount() == differences &&
        std::memcmp(last.GetWordIndex(), index, differences * sizeof(std::uint16_t)) == 0)
      positions = last.GetWordIndex();
  }
  if (positions == nullptr) {
    auto copy = std::make_unique<std::uint16_t[]>(differences);
    std::memcpy(copy.get(), index, differences * sizeof(std::uint16_t));
    dive.sampleIndexSets.push_back(std::move(copy));
    positions = dive.sampleIndexSets.back().get();
  }
  dive.samples.push_back(Sample::Record(diver, *sampleBase, positions, differences));
  bool result;
  try {
    result = dive.diver->Iterate(depth, seconds, true);
  } catch (...) {
    // A refused step leaves the dive as it was, without a sample.
    dive.samples.pop_back();
    throw;
  }
  if (updatePlan) {
    const DecoGas* gases = dive.decoGases.empty() ? nullptr : dive.decoGases.data();
    dive.diver->UpdateDecoPlan(gases, static_cast<int>(dive.decoGases.size()));
  }
  return result;
}

void AddDecoGas(Dive& dive, const DecoGas& gas) {
  auto at = std::upper_bound(dive.decoGases.begin(), dive.decoGases.end(), gas.switchDepth,
                             [](double depth, const DecoGas& g) { return depth < g.switchDepth; });
  dive.decoGases.insert(at, gas);
}

}  // namespace Nerith
