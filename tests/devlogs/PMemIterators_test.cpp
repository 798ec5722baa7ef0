// The reading side of the PMEM slice logger over memory images built from
// the stored layout: walking slices both ways, entries of open and closed
// slices, reads split at the area end at every position, rebased images,
// entry reads and writes, and damaged images that must end with an error.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "devlogs/PMemImageBuilder.h"
#include "devlogs/PMemImageStore.h"
#include "devlogs/PMemLogger.h"
#include "devlogs/PMemTestSupport.h"

namespace {

using PMemFixture::ImageBuilder;
using PMemFixture::SliceSpec;
using PMemTest::Area;
using PMemTest::Bytes;
using Slices = std::vector<std::vector<Bytes>>;

Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed * 31 + i);
  return bytes;
}

// A read-only store over an exact-size copy of an image, as the log parsers
// use it, so every read past the image is caught.
class ImageUnderTest {
 public:
  explicit ImageUnderTest(const Bytes& image)
      : mBytes(new std::uint8_t[image.size()]),
        mStore(Logging::makeImageStore(mBytes.get(), static_cast<std::uint32_t>(image.size()))) {
    std::copy(image.begin(), image.end(), mBytes.get());
    PMem_Initialize(&mStore);
  }

 private:
  std::unique_ptr<std::uint8_t[]> mBytes;
  IPMem mStore;
};

// An image built by the layout builder, made the current store, with its
// area's logger initialised.
struct LoadedImage {
  explicit LoadedImage(const ImageBuilder& image)
      : store(image.image()), area(image.ratAddress(), image.dataSize(), image.base()) {
    EXPECT_EQ(PMemLogger_Initialize(&area.logger), 0);
  }
  ImageUnderTest store;
  Area area;
};

const Slices kThree = {
    {pattern(3, 1), pattern(10, 2)},
    {},
    {pattern(1, 3), pattern(25, 4), pattern(2, 5)},
};

Slices reversed(Slices slices) { return Slices(slices.rbegin(), slices.rend()); }

std::vector<SliceSpec> specs(const Slices& slices) {
  std::vector<SliceSpec> out;
  for (const auto& entries : slices) out.push_back(SliceSpec{entries});
  return out;
}

TEST(PMemIterators, EmptyRingHasNoSlices) {
  ImageBuilder image(18 + 64, 0, 64);
  image.putRing(18, {});
  LoadedImage loaded(image);
  Area& area = loaded.area;
  for (const bool front : {true, false}) {
    PMemSliceIterator it{};
    EXPECT_EQ(front ? PMemLogger_Front(&area.logger, &it) : PMemLogger_Back(&area.logger, &it),
              PMEM_ERR_NO_SLICE);
    EXPECT_EQ(it.done, 1);
    PMemDataIterator data{};
    data.length = 9;
    EXPECT_EQ(PMemSliceIterator_Begin(&it, &data), PMEM_ERR_OPEN_STATE);
    EXPECT_EQ(data.length, 0);
    EXPECT_EQ(PMemSliceIterator_Next(&it), PMEM_ERR_NO_SLICE);
  }
}

TEST(PMemIterators, ClosedRingIsWalkedBothWays) {
  ImageBuilder image(18 + 200 + 7, 0, 200);
  image.putRing(18, specs(kThree));
  LoadedImage loaded(image);
  Area& area = loaded.area;
  const PMemTest::Walk oldestFirst = PMemTest::walk(area.logger, false);
  EXPECT_EQ(oldestFirst.slices, kThree);
  EXPECT_EQ(oldestFirst.endCode, PMEM_ERR_NO_SLICE);
  EXPECT_TRUE(oldestFirst.errors.empty());
  const PMemTest::Walk newestFirst = PMemTest::walk(area.logger, true);
  EXPECT_EQ(newestFirst.slices, reversed(kThree));
  EXPECT_TRUE(newestFirst.errors.empty());
}

TEST(PMemIterators, OpenSliceIsReadOnlyFromTheFront) {
  ImageBuilder image(18 + 200, 0, 200);
  image.putRing(18, specs(kThree), /*open=*/true);
  LoadedImage loaded(image);
  Area& area = loaded.area;

  PMemSliceIterator it{};
  ASSERT_EQ(PMemLogger_Front(&area.logger, &it), 0);
  PMemDataIterator data{};
  ASSERT_EQ(PMemSliceIterator_Begin(&it, &data), 0);
  std::vector<Bytes> entries;
  int last = 0;
  while (data.length != 0) {
    Bytes buffer(data.length);
    ASSERT_EQ(PMemDataIterator_Read(&data, buffer.data(), data.length, 0), 0);
    entries.push_back(buffer);
    last = PMemDataIterator_Next(&data);
  }
  EXPECT_EQ(entries, kThree.back());
  EXPECT_EQ(last, PMEM_ERR_NO_SLICE);  // the terminator at the write position is not an entry
  EXPECT_EQ(PMemSliceIterator_Next(&it), PMEM_ERR_NO_SLICE);
  EXPECT_EQ(it.done, 1);

  EXPECT_EQ(PMemLogger_Back(&area.logger, &it), PMEM_ERR_NO_SLICE);
  EXPECT_EQ(PMemSliceIterator_Begin(&it, &data), PMEM_ERR_OPEN_STATE);

  // Positioned at an older slice, then a slice is opened: it cannot be read.
  area.rat.open = 0;
  ASSERT_EQ(PMemLogger_Front(&area.logger, &it), 0);
  ASSERT_EQ(PMemSliceIterator_Next(&it), 0);
  area.rat.open = 1;
  EXPECT_EQ(PMemSliceIterator_Begin(&it, &data), PMEM_ERR_OPEN_STATE);

  // With one slice only, the open slice is also the oldest.
  ImageBuilder single(18 + 200, 0, 200);
  single.putRing(18, {SliceSpec{kThree.front()}}, true);
  ImageUnderTest singleStore(single.image());
  ASSERT_EQ(PMemLogger_Initialize(&area.logger), 0);
  EXPECT_EQ(PMemTest::walk(area.logger, false).slices, Slices{kThree.front()});
}

TEST(PMemIterators, SlicesAndEntriesWrapAtEveryPositionOfTheAreaEnd) {
  const std::uint32_t dataSize = 120;
  // Every start puts the header, a length field or entry bytes across the
  // end somewhere; 112 = six bytes before the end.
  for (std::uint32_t start = 18; start < 18 + dataSize; ++start) {
    SCOPED_TRACE(start);
    ImageBuilder image(18 + dataSize, 0, dataSize);
    image.putRing(start, specs(kThree));
    LoadedImage loaded(image);
    Area& area = loaded.area;
    const PMemTest::Walk walk = PMemTest::walk(area.logger, false);
    EXPECT_EQ(walk.slices, kThree);
    EXPECT_TRUE(walk.errors.empty());
    EXPECT_EQ(PMemTest::walk(area.logger, true).slices, reversed(kThree));
  }
}

TEST(PMemIterators, HeaderSixBytesBeforeTheEndIsReadInTwoParts) {
  ImageBuilder image(18 + 100, 0, 100);
  const auto layout = image.putRing(112, {SliceSpec{{pattern(4, 9)}}}, false, 112);
  const Bytes& bytes = image.image();
  EXPECT_EQ(Bytes(bytes.begin() + 112, bytes.end()), (Bytes{'P', 'M', 'E', 'M', 112, 0}));
  EXPECT_EQ(Bytes(bytes.begin() + 18, bytes.begin() + 24), (Bytes{0, 0, 112, 0, 0, 0}));
  LoadedImage loaded(image);
  Area& area = loaded.area;
  PMemSliceIterator it{};
  ASSERT_EQ(PMemLogger_Back(&area.logger, &it), 0);
  PMemDataIterator data{};
  ASSERT_EQ(PMemSliceIterator_Begin(&it, &data), 0);
  EXPECT_EQ(data.position, 24u);
  EXPECT_EQ(data.length, 4);
  EXPECT_EQ(data.sliceEnd, layout.rat.writePos);
}

TEST(PMemIterators, RebasedAddressesReadLikeImageAddresses) {
  for (const std::uint32_t base : {0x1000u, 0x20000000u}) {
    ImageBuilder image(18 + 150, 0, 150);
    image.setBase(base);
    image.putRing(100, specs(kThree));
    LoadedImage loaded(image);
    Area& area = loaded.area;
    EXPECT_EQ(PMemTest::walk(area.logger, false).slices, kThree);
    EXPECT_EQ(PMemTest::walk(area.logger, true).slices, reversed(kThree));
  }
}

TEST(PMemIterators, EntryReadsAreCutAtTheEntryEnd) {
  ImageBuilder image(18 + 100, 0, 100);
  image.putRing(18, {SliceSpec{{pattern(4, 1), pattern(10, 2), pattern(3, 3)}}});
  PMemTest::MemoryStore store(image.image());
  store.install();
  Area area(0, 100);
  ASSERT_EQ(PMemLogger_Initialize(&area.logger), 0);
  PMemSliceIterator it{};
  ASSERT_EQ(PMemLogger_Back(&area.logger, &it), 0);
  PMemDataIterator data{};
  ASSERT_EQ(PMemSliceIterator_Begin(&it, &data), 0);
  Bytes buffer(100, 0xEE);
  EXPECT_EQ(PMemDataIterator_Read(&data, buffer.data(), 1, 4), PMEM_ERR_NO_SLICE);
  EXPECT_EQ(PMemDataIterator_Read(&data, nullptr, 1, 0), PMEM_ERR_ARGUMENT);
  EXPECT_EQ(PMemDataIterator_Read(&data, buffer.data(), 0, 0), PMEM_ERR_ARGUMENT);
  ASSERT_EQ(PMemDataIterator_Next(&data), 0);
  ASSERT_EQ(data.length, 10);
  EXPECT_EQ(PMemDataIterator_Read(&data, buffer.data(), 100, 0), 0);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10), pattern(10, 2));
  EXPECT_EQ(buffer[10], 0xEE);
  EXPECT_EQ(PMemDataIterator_Read(&data, buffer.data(), 4, 3), 0);
  const Bytes whole = pattern(10, 2);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), Bytes(whole.begin() + 3, whole.begin() + 7));

  // A write is cut the same way and leaves the next entry alone.
  const Bytes ones(20, 1);
  EXPECT_EQ(PMemDataIterator_Write(&data, ones.data(), 20, 8), 0);
  EXPECT_EQ(PMemDataIterator_Write(&data, ones.data(), 1, 10), PMEM_ERR_NO_SLICE);
  ASSERT_EQ(PMemDataIterator_Next(&data), 0);
  EXPECT_EQ(data.length, 3);
  ASSERT_EQ(PMemDataIterator_Read(&data, buffer.data(), 3, 0), 0);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), pattern(3, 3));
  const PMemTest::Walk walk = PMemTest::walk(area.logger, false);
  Bytes changed = pattern(10, 2);
  changed[8] = changed[9] = 1;
  EXPECT_EQ(walk.slices, (Slices{{pattern(4, 1), changed, pattern(3, 3)}}));

  // The terminator ends the walk; Reset reads the length again.
  ASSERT_EQ(PMemDataIterator_Next(&data), 0);
  EXPECT_EQ(data.length, 0);
  EXPECT_EQ(PMemDataIterator_Next(&data), PMEM_ERR_NO_SLICE);
  EXPECT_EQ(PMemDataIterator_Read(&data, buffer.data(), 1, 0), PMEM_ERR_NO_SLICE);
  ASSERT_EQ(PMemSliceIterator_Begin(&it, &data), 0);
  data.length = 0;
  EXPECT_EQ(PMemDataIterator_Reset(&data), 0);
  EXPECT_EQ(data.length, 4);
}

// Entry sizes per slice, in walk order.
std::vector<std::vector<std::size_t>> sizes(const Slices& slices) {
  std::vector<std::vector<std::size_t>> out;
  for (const auto& entries : slices) {
    out.emplace_back();
    for (const Bytes& entry : entries) out.back().push_back(entry.size());
  }
  return out;
}

// Images whose links or lengths are damaged. Each walk must end by itself
// (well inside the cap) with an error and see no more than the intact part.
TEST(PMemIterators, DamagedImagesEndTheWalkWithAnError) {
  const std::uint32_t dataSize = 200;
  const Slices three = {{pattern(5, 1)}, {pattern(6, 2)}, {pattern(7, 3)}};
  // putRing(18, three) puts the headers at 18, 39 and 61; the write position is 84.
  struct Case {
    const char* name;
    void (*damage)(ImageBuilder&);
    bool fromFront;
    std::vector<std::vector<std::size_t>> expected;
  } cases[] = {
      {"older links form a cycle",
       [](ImageBuilder& b) { b.putHeader(39, 61, 61); },
       true,
       {{7}, {6}}},
      {"newer links form a cycle",
       [](ImageBuilder& b) { b.putHeader(39, 18, 18); },
       false,
       {{5}, {6}}},
      {"newest links to itself, count huge",
       [](ImageBuilder& b) {
         b.putHeader(61, 61, 61);
         b.putRat({61, 18, 0xFFFFFFFF, 84, 0});
       },
       true,
       {{7}}},
      {"count smaller than the ring",
       [](ImageBuilder& b) {
         b.putRat({61, 18, 2, 84, 0});
       },
       true,
       {{7}, {6}}},
      {"newer link leaves the area",
       [](ImageBuilder& b) { b.putHeader(39, 5000, 18); },
       false,
       {{5}, {}}},
      {"front outside the area",
       [](ImageBuilder& b) {
         b.putRat({4000, 18, 3, 84, 0});
       },
       true,
       {{}}},
      {"write position outside the area",
       [](ImageBuilder& b) {
         b.putRat({61, 18, 3, 0xFFFFFFF0, 0});
       },
       true,
       {{}, {6}, {5}}},
      {"entry longer than the area",
       [](ImageBuilder& b) { b.putU16(18 + 12, 0xFFFF); },
       false,
       {{}, {6}, {7}}},
      // Its next length field would be its own: read once, then the slice ends.
      {"entry that comes round to itself",
       [](ImageBuilder& b) { b.putU16(39 + 12, 198); },
       false,
       {{5}, {198}, {7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuilder image(18 + dataSize, 0, dataSize);
    image.putRing(18, specs(three));
    c.damage(image);
    LoadedImage loaded(image);
    Area& area = loaded.area;
    const PMemTest::Walk walk = PMemTest::walk(area.logger, c.fromFront, 10000);
    ASSERT_TRUE(walk.bounded);
    EXPECT_EQ(walk.endCode, PMEM_ERR_NO_SLICE);
    EXPECT_EQ(sizes(walk.slices), c.expected);
  }
}

// A slice whose end meets its start spans the whole area: its entries are
// walked at most once round, even when short entries fill the area.
TEST(PMemIterators, SliceEndingWhereItStartsIsWalkedOnceRound) {
  ImageBuilder image(18 + 200, 0, 200);
  image.putHeader(18, 18, 18);
  for (std::uint32_t p = 30; p + 3 <= 18 + 200; p += 3) image.putBytes(p, {1, 0, 0x55});
  // The last entry's bytes are the header at the area start, so its next
  // length field is the first entry's again: a walk that only checks
  // positions would go round for ever.
  image.putU16(216, 12);
  image.putRat({18, 18, 1, 18, 0});
  LoadedImage loaded(image);
  Area& area = loaded.area;
  const PMemTest::Walk walk = PMemTest::walk(area.logger, false, 10000);
  ASSERT_TRUE(walk.bounded);
  ASSERT_EQ(walk.slices.size(), 1u);
  std::vector<Bytes> expected(62, Bytes{0x55});
  expected.push_back(Bytes{'P', 'M', 'E', 'M', 18, 0, 0, 0, 18, 0, 0, 0});
  EXPECT_EQ(walk.slices[0], expected);
}

TEST(PMemIterators, DamagedSliceEndsAreRefusedByBegin) {
  const Slices two = {{pattern(5, 1)}, {pattern(6, 2)}};
  ImageBuilder image(18 + 100, 0, 100);
  image.putRing(18, specs(two));
  image.putHeader(18, 0x7FFFFFFF, 18);  // the oldest slice's end is outside the area
  LoadedImage loaded(image);
  Area& area = loaded.area;
  PMemSliceIterator it{};
  ASSERT_EQ(PMemLogger_Back(&area.logger, &it), 0);
  PMemDataIterator data{};
  EXPECT_EQ(PMemSliceIterator_Begin(&it, &data), PMEM_ERR_NO_SLICE);
  EXPECT_EQ(data.length, 0);
  EXPECT_EQ(PMemSliceIterator_Next(&it), PMEM_ERR_NO_SLICE);
  EXPECT_EQ(it.done, 1);
}

}  // namespace
