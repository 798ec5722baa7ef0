// Random rings written with the slice logger into a memory store must read
// back, oldest first, as exactly the slices that the ring's rules keep (the
// newest always among them), wrap-around included; and the written bytes
// must agree with an image that the layout builder makes of those slices.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "devlogs/PMemImageBuilder.h"
#include "devlogs/PMemLogger.h"
#include "devlogs/PMemTestSupport.h"

namespace {

using PMemFixture::ImageBuilder;
using PMemFixture::SliceSpec;
using PMemTest::Bytes;

// What a ring keeps, by byte counts only: a slice takes its header, its
// entries (length field and bytes) and, once closed, its terminator; the
// free room is the area less what is used, none when nothing or everything
// is used. Room for a header or an entry (with its terminator) is made by
// dropping the oldest slices, never the newest; a header that still does
// not fit starts the ring anew at the area start; an entry that still does
// not fit is refused.
class RingModel {
 public:
  struct Slice {
    std::uint32_t start;
    std::uint32_t older;
    std::uint32_t used;
    std::vector<Bytes> entries;
  };

  RingModel(std::uint32_t dataStart, std::uint32_t dataSize)
      : mStart(dataStart), mSize(dataSize), mCursor(dataStart) {}

  void open() {
    if (mSlices.empty()) mCursor = mStart;
    makeRoom(14);
    std::uint32_t older = mSlices.empty() ? mCursor : mSlices.back().start;
    if (room() < 14) {
      mSlices.clear();
      mCursor = mStart;
      older = mStart;
    }
    mSlices.push_back({mCursor, older, 12, {}});
    mCursor = wrap(mCursor + 12);
    mOpen = true;
  }

  // False when the entry is refused.
  bool push(const Bytes& entry) {
    const std::uint32_t need = static_cast<std::uint32_t>(entry.size()) + 4;
    if (need > 0xFFFF) return false;
    makeRoom(need);
    if (room() < need) return false;
    mSlices.back().entries.push_back(entry);
    mSlices.back().used += need - 2;
    mCursor = wrap(mCursor + need - 2);
    return true;
  }

  void close() {
    mSlices.back().used += 2;
    mCursor = wrap(mCursor + 2);
    mOpen = false;
  }

  const std::deque<Slice>& slices() const { return mSlices; }
  std::uint32_t cursor() const { return mCursor; }
  bool isOpen() const { return mOpen; }

 private:
  std::uint32_t used() const {
    std::uint32_t sum = 0;
    for (const Slice& s : mSlices) sum += s.used;
    return sum;
  }
  std::uint32_t room() const {
    const std::uint32_t u = used();
    return u == 0 || u == mSize ? 0 : mSize - u;
  }
  void makeRoom(std::uint32_t n) {
    while (room() < n && mSlices.size() > 1) mSlices.pop_front();
  }
  std::uint32_t wrap(std::uint64_t a) const {
    return static_cast<std::uint32_t>(a >= mStart + std::uint64_t{mSize} ? a - mSize : a);
  }

  std::uint32_t mStart;
  std::uint32_t mSize;
  std::uint32_t mCursor;
  bool mOpen = false;
  std::deque<Slice> mSlices;
};

std::vector<std::vector<Bytes>> entriesOf(const RingModel& model) {
  std::vector<std::vector<Bytes>> out;
  for (const auto& slice : model.slices()) out.push_back(slice.entries);
  return out;
}

TEST(PMemProperty, WrittenRingsReadBackAsTheSlicesThatFit) {
  std::mt19937 random(20240305);
  auto uniform = [&](std::uint32_t lo, std::uint32_t hi) {
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(random);
  };
  for (int run = 0; run < 400; ++run) {
    SCOPED_TRACE(run);
    const std::uint32_t ratAddress = uniform(0, 40);
    const std::uint32_t dataSize = uniform(30, 700);
    const std::uint32_t dataStart = ratAddress + 18;
    const std::uint32_t imageSize = dataStart + dataSize + uniform(0, 8);
    PMemTest::MemoryStore store(Bytes(imageSize, 0xA5));
    store.install();
    PMemTest::Area area(ratAddress, dataSize);
    PMemLogger& logger = area.logger;
    ASSERT_EQ(PMemLogger_Reset(&logger), 0);
    RingModel model(dataStart, dataSize);

    const std::uint32_t sliceCount = uniform(1, 25);
    const std::uint32_t maxEntry = uniform(1, dataSize);
    std::uint32_t written = 0;
    for (std::uint32_t s = 0; s < sliceCount; ++s) {
      ASSERT_EQ(PMemLogger_OpenNewSlice(&logger), 0);
      model.open();
      const std::uint32_t entries = uniform(0, 6);
      for (std::uint32_t e = 0; e < entries; ++e) {
        Bytes entry(uniform(1, maxEntry));
        for (auto& byte : entry) byte = static_cast<std::uint8_t>(uniform(0, 255));
        // Some entries come in two parts.
        const std::uint16_t first =
            static_cast<std::uint16_t>(uniform(1, static_cast<std::uint32_t>(entry.size())));
        const int rc = PMemLogger_PushFront2(&logger, entry.data(), first, entry.data() + first,
                                             static_cast<std::uint16_t>(entry.size() - first));
        ASSERT_EQ(rc == 0, model.push(entry)) << "entry of " << entry.size();
        if (rc != 0) {
          EXPECT_EQ(rc, PMEM_ERR_NO_ROOM);
        }
        written += rc == 0;
      }
      const bool leaveOpen = s + 1 == sliceCount && uniform(0, 3) == 0;
      if (!leaveOpen) {
        ASSERT_EQ(PMemLogger_CloseNewSlice(&logger), 0);
        model.close();
      }
    }
    const auto expected = entriesOf(model);
    // An open slice's pushes reach the stored RAT with a flush.
    ASSERT_EQ(PMemLogger_Flush(&logger), model.isOpen() ? 0 : PMEM_ERR_OPEN_STATE);

    // The same slices laid out by the builder: same RAT, same bytes where
    // the kept slices lie, and the same entries read back.
    ImageBuilder built(imageSize, ratAddress, dataSize, 0x3C);
    std::vector<SliceSpec> specs;
    for (const auto& slice : model.slices()) specs.push_back(SliceSpec{slice.entries});
    const auto layout = built.putRing(model.slices().front().start, specs, model.isOpen(),
                                      model.slices().front().older);
    for (std::size_t i = 0; i < specs.size(); ++i)
      EXPECT_EQ(layout.starts[i], model.slices()[i].start);
    EXPECT_EQ(Bytes(store.bytes.begin() + ratAddress, store.bytes.begin() + dataStart),
              Bytes(built.image().begin() + ratAddress, built.image().begin() + dataStart));
    for (const auto& slice : model.slices()) {
      const std::uint32_t length =
          slice.used + (model.isOpen() && &slice == &model.slices().back() ? 2 : 0);
      for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint32_t at = built.wrap(std::uint64_t{slice.start} + i);
        ASSERT_EQ(store.bytes[at], built.image()[at]) << "at " << at;
      }
    }
    // The RAT in the store as a reader finds it.
    PMemTest::Area reader(ratAddress, dataSize);
    ASSERT_EQ(PMemLogger_Initialize(&reader.logger), 0);
    EXPECT_EQ(reader.rat.count, expected.size());
    EXPECT_EQ(reader.rat.writePos, model.cursor());
    if (model.isOpen()) {
      ASSERT_EQ(PMemLogger_CloseNewSlice(&reader.logger), 0);  // as the event log reader does
    }
    const PMemTest::Walk walk = PMemTest::walk(reader.logger, false);
    EXPECT_TRUE(walk.errors.empty());
    EXPECT_EQ(walk.slices, expected);
    EXPECT_EQ(PMemTest::walk(reader.logger, true).slices,
              std::vector<std::vector<Bytes>>(expected.rbegin(), expected.rend()));

    PMemTest::MemoryStore builtStore(built.image());
    builtStore.install();
    ASSERT_EQ(PMemLogger_Initialize(&reader.logger), 0);
    if (model.isOpen()) {
      ASSERT_EQ(PMemLogger_CloseNewSlice(&reader.logger), 0);
    }
    EXPECT_EQ(PMemTest::walk(reader.logger, false).slices, expected);
  }
}

}  // namespace
