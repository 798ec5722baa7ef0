// The writing side of the PMEM slice logger and its RAT: the check byte,
// rebasing, opening, pushing, closing, dropping and popping slices, the
// result codes of wrong states, and a writer that a damaged ring must not
// keep in a loop. Written rings are compared with images built from the
// stored layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devlogs/PMemImageBuilder.h"
#include "devlogs/PMemLogger.h"
#include "devlogs/PMemTestSupport.h"
#include "support/LogCapture.h"

namespace {

using PMemFixture::ImageBuilder;
using PMemFixture::SliceSpec;
using PMemTest::Area;
using PMemTest::Bytes;
using PMemTest::MemoryStore;
using TestSupport::LogCapture;

// Each byte is seed + 7 * i modulo 256, so pattern(3, 1) gives 1, 8, 15. Different seeds keep
// equally long entries apart, so a walk that returns the wrong slice shows up in the comparison.
Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed + 7 * i);
  return bytes;
}

std::uint32_t loadU32(const Bytes& bytes, std::size_t at) {
  // Stored numbers are little-endian. The top byte is widened to an unsigned type before its
  // shift, because a byte of 0x80 or more shifted by 24 as a plain int would run into the sign
  // bit.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

// The stored RAT, with a flag for a correct check byte.
struct StoredRat {
  // Stored in this order at offsets 0, 4, 8 and 12. front is the start of the newest slice and
  // back the start of the oldest; writePos is where the next entry or header goes.
  std::uint32_t front, back, count, writePos;
  std::uint8_t open;
  bool checkOk;
};

StoredRat storedRat(const Bytes& bytes, std::size_t at = 0) {
  // The check byte starts from the number of bytes covered, 17, and XORs them in. Seventeen zero
  // bytes therefore give 17 and not 0, which is why a blank store does not pass as a valid RAT.
  // The open flag at offset 16 is covered too.
  std::uint8_t sum = 17;
  for (int i = 0; i < 17; ++i) sum ^= bytes[at + i];
  return {loadU32(bytes, at),      loadU32(bytes, at + 4), loadU32(bytes, at + 8),
          loadU32(bytes, at + 12), bytes[at + 16],         sum == bytes[at + 17]};
}

// The bytes of a ring from `from` for `length` bytes, wrapped in the area.
Bytes ringBytes(const Bytes& image, const ImageBuilder& layout, std::uint32_t from,
                std::uint32_t length) {
  Bytes out;
  // The sum is made in 64 bits so that it cannot overflow before wrap brings it back into the
  // area.
  for (std::uint32_t i = 0; i < length; ++i)
    out.push_back(image.at(layout.wrap(std::uint64_t{from} + i)));
  return out;
}

int pushBytes(PMemLogger& logger, const Bytes& bytes) {
  // The length parameter has 16 bits, so entries given here must stay within 65535 bytes; a vector
  // of 65536 bytes would be pushed as length 0.
  return PMemLogger_PushFront(&logger, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
}

// Writes one closed slice with the given entries.
void writeSlice(PMemLogger& logger, const std::vector<Bytes>& entries) {
  // An ASSERT leaves only this helper, not the calling test. After a failed push the slice stays
  // open and the test goes on to its own checks.
  ASSERT_EQ(PMemLogger_OpenNewSlice(&logger), 0);
  for (const Bytes& entry : entries) ASSERT_EQ(pushBytes(logger, entry), 0);
  ASSERT_EQ(PMemLogger_CloseNewSlice(&logger), 0);
}

// An empty ring in a fresh writable store of 18 + dataSize bytes (RAT at
// 0), current and reset.
struct EmptyRing {
  explicit EmptyRing(std::uint32_t dataSize, std::uint8_t fill = 0)
      : store(Bytes(18 + dataSize, fill)), area(0, dataSize) {
    // The store must be in place before the reset, because the reset writes a RAT with a correct
    // check byte into it.
    store.install();
    EXPECT_EQ(PMemLogger_Reset(&area.logger), 0);
  }
  // Tests unpack this struct with auto& [store, area], which binds by order of declaration, so
  // swapping the two members would swap the names there.
  MemoryStore store;
  Area area;
};

TEST(PMemLogger, CheckSum) {
  const std::uint8_t zeros[17] = {};
  const std::uint8_t two[2] = {0x10, 0x01};
  EXPECT_EQ(lrcChkSizeSum(zeros, 0), 0);
  EXPECT_EQ(lrcChkSizeSum(zeros, 17), 17);
  // Length 2, then 0x02 ^ 0x10 = 0x12 and 0x12 ^ 0x01 = 0x13.
  EXPECT_EQ(lrcChkSizeSum(two, 2), 0x13);
}

TEST(PMemLogger, AllZeroRatFailsItsCheckAndLogsBothLines) {
  MemoryStore store(Bytes(18 + 100, 0));
  store.install();
  Area area(0, 100);
  LogCapture log;
  EXPECT_EQ(PMemLogger_Initialize(&area.logger), PMEM_ERR_RAT_CHECK);
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "PMemLogger_Initialize checks= 0"));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "PMemLogger_Initialize, 111"));
  EXPECT_EQ(area.rat.count, 0u);
}

TEST(PMemLogger, GoodRatIsReadWithoutLogLines) {
  ImageBuilder image(18 + 100, 0, 100);
  image.putRing(18, {SliceSpec{{pattern(3, 1)}}});
  MemoryStore store(image.image());
  store.install();
  Area area(0, 100);
  LogCapture log;
  EXPECT_EQ(PMemLogger_Initialize(&area.logger), 0);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(area.rat.front, 18u);
  EXPECT_EQ(area.rat.count, 1u);
  // 12 bytes of header, 5 for the entry (2 of length and 3 of data) and 2 for the terminator put
  // the write position of the closed ring at 37.
  EXPECT_EQ(area.rat.writePos, 18u + 12 + 5 + 2);
}

TEST(PMemLogger, RatThatCannotBeReadGivesTheStoreCode) {
  // Ten bytes are fewer than the 18 of a RAT, so the read itself fails and its code comes back,
  // not the one for a bad check byte. With no store installed the code is 4 instead of 3.
  MemoryStore store(Bytes(10, 0));
  store.install();
  Area area(0, 100);
  LogCapture log;
  EXPECT_EQ(PMemLogger_Initialize(&area.logger), 3);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "PMemLogger_Initialize, 111"));
  PMem_Initialize(nullptr);
  EXPECT_EQ(PMemLogger_Initialize(&area.logger), 4);
}

TEST(PMemLogger, StoredAddressesAreRebasedWhenTheyFallInsideTheArea) {
  // The area is [18, 118) and the base 0x1000. A stored address is used less the base only if the
  // result lies in the area: 0x1012 - 0x1000 = 18 is taken, while 0x1000 + 118 would give 118, one
  // past the last byte.
  struct Case {
    std::uint32_t stored;
    std::uint32_t used;
  } cases[] = {
      {0x1012, 18},                  // device address of the data start
      {18, 18},                      // already an image address
      {0x1000 + 117, 117},           // last byte of the area
      {0x1000 + 118, 0x1000 + 118},  // behind the area: kept
      {0x0FFF, 0x0FFF},              // below the base: kept
  };
  for (const Case& c : cases) {
    for (const bool goodCheck : {true, false}) {
      ImageBuilder image(18 + 100, 0, 100);
      PMemFixture::RatFields fields{c.stored, c.stored, 0x1012, c.stored, 0};
      image.putRat(fields);
      // Flipping the bits of the check byte is sure to make it wrong. The addresses must be
      // rebased all the same, so a caller that goes on after the check error still gets usable
      // positions.
      if (!goodCheck) image.image()[17] ^= 0xFF;
      MemoryStore store(image.image());
      store.install();
      Area area(0, 100, 0x1000);
      EXPECT_EQ(PMemLogger_Initialize(&area.logger), goodCheck ? 0 : PMEM_ERR_RAT_CHECK);
      EXPECT_EQ(area.rat.front, c.used) << c.stored;
      EXPECT_EQ(area.rat.back, c.used);
      EXPECT_EQ(area.rat.writePos, c.used);
      EXPECT_EQ(area.rat.count, 0x1012u);  // never rebased
    }
  }
}

TEST(PMemLogger, FirstSliceEntryAndCloseLandWhereTheLayoutSays) {
  const std::uint32_t ds = 18;
  // The 0xA5 fill makes written zeros visible: a terminator that was left out would show as 0xA5
  // and not pass for one.
  EmptyRing ring(200, 0xA5);
  auto& [store, area] = ring;
  EXPECT_TRUE(storedRat(store.bytes).checkOk);

  ASSERT_EQ(PMemLogger_OpenNewSlice(&area.logger), 0);
  EXPECT_EQ(area.rat.count, 1u);
  EXPECT_EQ(area.rat.open, 1);
  EXPECT_EQ(area.rat.front, ds);
  // The write position stands on the terminator, not behind it, so that the first entry overwrites
  // it.
  EXPECT_EQ(area.rat.writePos, ds + 12);
  // Magic, link to the newer slice, link to the older slice, terminator. A slice alone in the ring
  // links to itself both ways, hence 18 twice.
  EXPECT_EQ(Bytes(store.bytes.begin() + ds, store.bytes.begin() + ds + 14),
            (Bytes{'P', 'M', 'E', 'M', 18, 0, 0, 0, 18, 0, 0, 0, 0, 0}));
  const StoredRat opened = storedRat(store.bytes);
  EXPECT_TRUE(opened.checkOk);
  EXPECT_EQ(opened.open, 1);
  EXPECT_EQ(opened.writePos, ds + 12);

  const Bytes entry = {1, 2, 3, 4, 5};
  ASSERT_EQ(pushBytes(area.logger, entry), 0);
  // 12 + 2 + 5 = 19: the position again rests on the new terminator, at offsets 19 and 20. Closing
  // steps over those two bytes to 21, where the next slice may start.
  EXPECT_EQ(area.rat.writePos, ds + 19);
  EXPECT_EQ(Bytes(store.bytes.begin() + ds + 12, store.bytes.begin() + ds + 21),
            (Bytes{5, 0, 1, 2, 3, 4, 5, 0, 0}));
  EXPECT_EQ(storedRat(store.bytes).writePos, ds + 12);  // pushes do not save the RAT

  ASSERT_EQ(PMemLogger_CloseNewSlice(&area.logger), 0);
  EXPECT_EQ(area.rat.writePos, ds + 21);
  EXPECT_EQ(area.rat.open, 0);
  const StoredRat closed = storedRat(store.bytes);
  EXPECT_EQ(closed.writePos, ds + 21);
  EXPECT_EQ(closed.open, 0);

  ImageBuilder expected(18 + 200, 0, 200);
  expected.putRing(ds, {SliceSpec{{entry}}});
  // The comparison stops at the write position because the bytes behind it still hold the store's
  // fill.
  EXPECT_EQ(Bytes(store.bytes.begin(), store.bytes.begin() + ds + 21),
            Bytes(expected.image().begin(), expected.image().begin() + ds + 21));
}

TEST(PMemLogger, NewSliceLinksToTheNewestAndItBack) {
  EmptyRing ring(200);
  auto& [store, area] = ring;
  const std::vector<Bytes> first = {pattern(4, 1), pattern(9, 2)};
  const std::vector<Bytes> second = {pattern(1, 3)};
  writeSlice(area.logger, first);
  writeSlice(area.logger, second);
  ImageBuilder expected(18 + 200, 0, 200);
  const auto layout = expected.putRing(18, {SliceSpec{first}, SliceSpec{second}});
  EXPECT_EQ(area.rat.front, layout.rat.front);
  EXPECT_EQ(area.rat.back, layout.rat.back);
  EXPECT_EQ(area.rat.writePos, layout.rat.writePos);
  const std::uint32_t used = layout.rat.writePos;
  // The range takes in the RAT and both slices, so it also proves that opening the second slice
  // rewrote the newer link in the first one's header.
  EXPECT_EQ(Bytes(store.bytes.begin(), store.bytes.begin() + used),
            Bytes(expected.image().begin(), expected.image().begin() + used));
}

TEST(PMemLogger, PushFront2StoresBothPartsAsOneEntry) {
  EmptyRing ring(100);
  auto& [store, area] = ring;
  ASSERT_EQ(PMemLogger_OpenNewSlice(&area.logger), 0);
  const Bytes a = {1, 2, 3};
  const Bytes b = {9, 8};
  ASSERT_EQ(PMemLogger_PushFront2(&area.logger, a.data(), 3, b.data(), 2), 0);
  // With a null second part of length 0 the call stores the same as a plain push of the first
  // part.
  ASSERT_EQ(PMemLogger_PushFront2(&area.logger, a.data(), 3, nullptr, 0), 0);
  EXPECT_EQ(Bytes(store.bytes.begin() + 30, store.bytes.begin() + 44),
            (Bytes{5, 0, 1, 2, 3, 9, 8, 3, 0, 1, 2, 3, 0, 0}));
}

TEST(PMemLogger, EntryReservedWithoutBytesIsFilledThroughAMark) {
  EmptyRing ring(100, 0xA5);
  auto& [store, area] = ring;
  ASSERT_EQ(PMemLogger_OpenNewSlice(&area.logger), 0);
  PMemDataIterator mark{};
  // The mark is taken before the push, while the write position holds a terminator, so its length
  // reads as 0. Its position, 30, is where the next entry's length field will go.
  ASSERT_EQ(PMemLogger_Mark(&area.logger, &mark), 0);
  EXPECT_EQ(mark.position, 30u);
  EXPECT_EQ(mark.length, 0);
  // A null pointer with a length writes the length field and the new terminator but leaves the
  // four bytes between them as they were.
  ASSERT_EQ(PMemLogger_PushFront(&area.logger, nullptr, 4), 0);
  EXPECT_EQ(Bytes(store.bytes.begin() + 30, store.bytes.begin() + 38),
            (Bytes{4, 0, 0xA5, 0xA5, 0xA5, 0xA5, 0, 0}));
  // The mark still has the length it read earlier. The reset reads the field again and finds 4, so
  // the bytes can then be written through it.
  ASSERT_EQ(PMemDataIterator_Reset(&mark), 0);
  EXPECT_EQ(mark.length, 4);
  const Bytes text = {'a', 'b', 'c', 'd'};
  ASSERT_EQ(PMemDataIterator_Write(&mark, text.data(), 4, 0), 0);
  ASSERT_EQ(PMemLogger_CloseNewSlice(&area.logger), 0);
  const PMemTest::Walk walk = PMemTest::walk(area.logger, false);
  ASSERT_EQ(walk.slices.size(), 1u);
  EXPECT_EQ(walk.slices[0], (std::vector<Bytes>{text}));
}

TEST(PMemLogger, WrongStatesAndArgumentsAreRefused) {
  EmptyRing ring(100);
  auto& [store, area] = ring;
  PMemLogger& logger = area.logger;
  const std::uint8_t byte = 1;
  EXPECT_EQ(PMemLogger_PushFront(&logger, &byte, 1), PMEM_ERR_OPEN_STATE);
  // The length is checked before the open state, as no slice is open here either. A stored length
  // of 0 marks the end of a slice, so an empty entry could not be told from it.
  EXPECT_EQ(PMemLogger_PushFront(&logger, &byte, 0), PMEM_ERR_ARGUMENT);
  EXPECT_EQ(PMemLogger_CloseNewSlice(&logger), PMEM_ERR_OPEN_STATE);
  EXPECT_EQ(PMemLogger_Flush(&logger), PMEM_ERR_OPEN_STATE);
  EXPECT_EQ(PMemLogger_PopFront(&logger), PMEM_ERR_NO_SLICE);
  ASSERT_EQ(PMemLogger_OpenNewSlice(&logger), 0);
  EXPECT_EQ(PMemLogger_OpenNewSlice(&logger), PMEM_ERR_OPEN_STATE);
  EXPECT_EQ(PMemLogger_PopFront(&logger), PMEM_ERR_OPEN_STATE);
  EXPECT_EQ(PMemLogger_Subscribe(&logger, &store), 0);
  EXPECT_EQ(PMemLogger_Unsubscribe(&logger, &store), 0);

  // A null descriptor, a null RAT copy or an impossible area is a bad argument.
  PMemLogger noRat = logger;
  noRat.pRat = nullptr;
  PMemLogger noArea = logger;
  noArea.dataSize = 0;
  PMemLogger pastTheTop = logger;
  pastTheTop.dataStart = 0xFFFFFFF0u;  // 100 bytes would pass 2^32
  for (PMemLogger* bad : {static_cast<PMemLogger*>(nullptr), &noRat, &noArea, &pastTheTop}) {
    PMemSliceIterator it{};
    PMemDataIterator data{};
    EXPECT_EQ(PMemLogger_Initialize(bad), 1);
    EXPECT_EQ(PMemLogger_Reset(bad), 1);
    EXPECT_EQ(PMemLogger_OpenNewSlice(bad), 1);
    EXPECT_EQ(PMemLogger_CloseNewSlice(bad), 1);
    EXPECT_EQ(PMemLogger_Flush(bad), 1);
    EXPECT_EQ(PMemLogger_PopFront(bad), 1);
    EXPECT_EQ(PMemLogger_PushFront(bad, &byte, 1), 1);
    EXPECT_EQ(PMemLogger_PushFront2(bad, &byte, 1, &byte, 1), 1);
    EXPECT_EQ(PMemLogger_Front(bad, &it), 1);
    EXPECT_EQ(PMemLogger_Back(bad, &it), 1);
    EXPECT_EQ(PMemLogger_Mark(bad, &data), 1);
  }
}

TEST(PMemLogger, OldestSlicesGiveWayButTheNewestStays) {
  // Data area [18, 118).
  EmptyRing ring(100);
  auto& [store, area] = ring;
  PMemLogger& logger = area.logger;
  // Each of these slices takes 12 + 22 + 2 = 36 bytes, so two leave 28 of the 100 free. That holds
  // the third header, but the entry needs 24 with its terminator and only 16 remain, so the first
  // slice goes.
  const Bytes a = pattern(20, 1), b = pattern(20, 2), c = pattern(20, 3);
  writeSlice(logger, {a});  // [18, 54)
  writeSlice(logger, {b});  // [54, 90)
  // The third slice's entry needs the room of the first; its bytes run
  // over the area end.
  writeSlice(logger, {c});  // [90, 118) + [18, 26)
  EXPECT_EQ(area.rat.count, 2u);
  EXPECT_EQ(area.rat.back, 54u);
  EXPECT_EQ(area.rat.writePos, 26u);
  // False walks from the oldest slice to the newest, true the other way round.
  PMemTest::Walk walk = PMemTest::walk(logger, false);
  EXPECT_EQ(walk.slices, (std::vector<std::vector<Bytes>>{{b}, {c}}));

  // An entry that does not fit even beside the newest slice alone is
  // refused; the slices dropped on the way stay dropped.
  ASSERT_EQ(PMemLogger_OpenNewSlice(&logger), 0);
  EXPECT_EQ(area.rat.front, 26u);
  // The entry needs 90 + 4 = 94 bytes, but with both older slices gone the open header still
  // leaves only 88. The slice stays open and its write position unmoved at 26 + 12 = 38, so a
  // smaller entry can follow.
  EXPECT_EQ(pushBytes(logger, pattern(90, 4)), PMEM_ERR_NO_ROOM);
  EXPECT_EQ(area.rat.count, 1u);
  EXPECT_EQ(area.rat.back, 26u);
  EXPECT_EQ(area.rat.writePos, 38u);
  const Bytes d = pattern(30, 5);
  EXPECT_EQ(pushBytes(logger, d), 0);
  ASSERT_EQ(PMemLogger_CloseNewSlice(&logger), 0);
  walk = PMemTest::walk(logger, true);
  EXPECT_EQ(walk.slices, (std::vector<std::vector<Bytes>>{{d}}));
}

TEST(PMemLogger, RingStartsAnewWhenNotEvenAHeaderFitsBesideTheNewest) {
  EmptyRing ring(100);
  auto& [store, area] = ring;
  PMemLogger& logger = area.logger;
  // 12 + 82 + 2 = 96 bytes. A new header with its terminator needs 14, and the only slice there is
  // counts as the newest, so it is not dropped to make room; the ring is begun again at the area
  // start instead.
  writeSlice(logger, {pattern(80, 1)});  // [18, 114): 4 bytes left
  ASSERT_EQ(PMemLogger_OpenNewSlice(&logger), 0);
  EXPECT_EQ(area.rat.count, 1u);
  EXPECT_EQ(area.rat.front, 18u);
  EXPECT_EQ(area.rat.back, 18u);
  EXPECT_EQ(loadU32(store.bytes, 18 + 8), 18u);  // first slice of a ring: older is itself
  const Bytes e = pattern(6, 2);
  ASSERT_EQ(pushBytes(logger, e), 0);
  ASSERT_EQ(PMemLogger_CloseNewSlice(&logger), 0);
  EXPECT_EQ(PMemTest::walk(logger, false).slices, (std::vector<std::vector<Bytes>>{{e}}));
}

TEST(PMemLogger, HeaderWrittenAcrossTheAreaEndMatchesTheLayout) {
  EmptyRing ring(100);
  auto& [store, area] = ring;
  PMemLogger& logger = area.logger;
  const std::vector<Bytes> a = {pattern(30, 1)};  // [18, 64)
  const std::vector<Bytes> b = {pattern(32, 2)};  // [64, 112)
  const std::vector<Bytes> c = {pattern(7, 3), pattern(2, 4)};
  writeSlice(logger, a);
  writeSlice(logger, b);
  // Only 6 bytes are free after the first two slices, so the first is dropped. The split falls
  // inside the link to the newer slice: the magic and two link bytes lie at 112 to 117, the rest
  // goes on at 18.
  writeSlice(logger, c);  // header at 112: six bytes before the end, six at the start
  ImageBuilder expected(18 + 100, 0, 100);
  // The last argument is the older link of the oldest kept slice. Dropping a slice does not
  // rewrite the header of its neighbour, so b still names 18, where the dropped slice began.
  const auto layout = expected.putRing(64, {SliceSpec{b}, SliceSpec{c}}, false, 18);
  EXPECT_EQ(layout.starts[1], 112u);
  EXPECT_EQ(area.rat.front, layout.rat.front);
  EXPECT_EQ(area.rat.back, layout.rat.back);
  EXPECT_EQ(area.rat.count, 2u);
  EXPECT_EQ(area.rat.writePos, layout.rat.writePos);
  EXPECT_EQ(Bytes(store.bytes.begin(), store.bytes.begin() + 18),
            Bytes(expected.image().begin(), expected.image().begin() + 18));
  const std::uint32_t used = PMemFixture::sliceBytes(b) + PMemFixture::sliceBytes(c);
  EXPECT_EQ(ringBytes(store.bytes, expected, 64, used),
            ringBytes(expected.image(), expected, 64, used));
  EXPECT_EQ(PMemTest::walk(logger, false).slices, (std::vector<std::vector<Bytes>>{b, c}));
}

TEST(PMemLogger, PopFrontDropsTheNewestAndItsRoomIsReused) {
  EmptyRing ring(200);
  auto& [store, area] = ring;
  PMemLogger& logger = area.logger;
  const Bytes a = pattern(5, 1), b = pattern(6, 2), c = pattern(7, 3), d = pattern(8, 4);
  writeSlice(logger, {a});
  writeSlice(logger, {b});
  // The write position of a closed ring is where the next slice starts, 61 here. Popping that
  // slice must bring the position back to it.
  const std::uint32_t third = area.rat.writePos;
  writeSlice(logger, {c});
  ASSERT_EQ(PMemLogger_PopFront(&logger), 0);
  EXPECT_EQ(area.rat.count, 2u);
  EXPECT_EQ(area.rat.writePos, third);
  EXPECT_EQ(storedRat(store.bytes).count, 2u);
  EXPECT_EQ(PMemTest::walk(logger, false).slices, (std::vector<std::vector<Bytes>>{{a}, {b}}));
  writeSlice(logger, {d});
  EXPECT_EQ(area.rat.front, third);
  EXPECT_EQ(PMemTest::walk(logger, false).slices, (std::vector<std::vector<Bytes>>{{a}, {b}, {d}}));
}

TEST(PMemLogger, FlushSavesTheRatAndFlushesTheStore) {
  EmptyRing ring(100);
  auto& [store, area] = ring;
  ASSERT_EQ(PMemLogger_OpenNewSlice(&area.logger), 0);
  ASSERT_EQ(pushBytes(area.logger, pattern(3, 1)), 0);
  // The stored RAT still has the position from the opening, 18 + 12 = 30. Only the flush brings it
  // to 35, past the 2 + 3 bytes of the entry.
  EXPECT_EQ(storedRat(store.bytes).writePos, 30u);
  EXPECT_EQ(PMemLogger_Flush(&area.logger), 0);
  EXPECT_EQ(storedRat(store.bytes).writePos, 35u);
  EXPECT_EQ(store.flushes, 1);
  store.flushResult = 9;
  EXPECT_EQ(PMemLogger_Flush(&area.logger), 9);
}

TEST(PMemLogger, FailedWriteLeavesTheWritePosition) {
  EmptyRing ring(100);
  auto& [store, area] = ring;
  ASSERT_EQ(PMemLogger_OpenNewSlice(&area.logger), 0);
  // A push takes more than two writes, so the failure is tried before the first, second and third.
  // The position moves only once all have worked; each round therefore starts at 30 again, on
  // bytes that the last one may have partly written.
  for (int okWrites : {0, 1, 2}) {
    store.failAfterWrites = okWrites;
    EXPECT_EQ(pushBytes(area.logger, pattern(3, 1)), 42) << okWrites;
    EXPECT_EQ(area.rat.writePos, 30u);
  }
}

TEST(PMemLogger, EntriesTooLongForTheLengthFieldAreRefusedWithNothingDropped) {
  // The area is large enough that room is not the reason for the refusals: without the old slice
  // 69988 bytes would be free. The limit is 65535 for data, length field and terminator together,
  // so 65532 + 4 is one too many and 65531 + 4 just fits.
  const std::uint32_t dataSize = 70000;
  EmptyRing ring(dataSize);
  auto& [store, area] = ring;
  PMemLogger& logger = area.logger;
  writeSlice(logger, {pattern(40000, 1)});
  ASSERT_EQ(PMemLogger_OpenNewSlice(&logger), 0);
  const Bytes before = store.bytes;
  const PMemRat rat = area.rat;
  const Bytes big(65535, 0x11);
  EXPECT_EQ(pushBytes(logger, big), PMEM_ERR_NO_ROOM);
  EXPECT_EQ(PMemLogger_PushFront2(&logger, big.data(), 65000, big.data(), 532), PMEM_ERR_NO_ROOM);
  // The refusal must come before room is made. Otherwise the old slice would be lost for an entry
  // that could not be stored anyway.
  EXPECT_EQ(store.bytes, before);
  EXPECT_EQ(area.rat.count, rat.count);
  EXPECT_EQ(area.rat.back, rat.back);
  EXPECT_EQ(area.rat.writePos, rat.writePos);
  // The longest entry that fits its framing is taken (dropping the old slice).
  EXPECT_EQ(PMemLogger_PushFront2(&logger, big.data(), 65000, big.data(), 531), 0);
  EXPECT_EQ(area.rat.count, 1u);
  ASSERT_EQ(PMemLogger_CloseNewSlice(&logger), 0);
  const PMemTest::Walk walk = PMemTest::walk(logger, false);
  ASSERT_EQ(walk.slices.size(), 1u);
  ASSERT_EQ(walk.slices[0].size(), 1u);
  EXPECT_EQ(walk.slices[0][0].size(), 65531u);
}

// Rings whose links cannot lead the oldest slice towards the newest: a
// writer that needs room ends with an error instead of going round.
TEST(PMemLogger, WriterStopsOnDamagedLinks) {
  struct Case {
    const char* name;
    // Goes into the header of the oldest slice, at 18, as its link to the newer one. That link is
    // what the writer follows to drop the slice.
    std::uint32_t newerOfBack;
    // A huge count keeps the slice count from ending the search for room, so the links alone have
    // to stop it.
    std::uint32_t count;
    int openResult;  // a new header needs less room than the entry
  } cases[] = {
      {"oldest links to itself", 18, 1000000, PMEM_ERR_NO_SLICE},
      {"two slices link to each other", 0, 1000000, 0},  // 0: to the second slice, which links back
      {"link leaves the area", 5000, 1000000, PMEM_ERR_NO_SLICE},
      {"count says only one slice", 40, 1, PMEM_ERR_NO_SLICE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Area [18, 118); the open newest slice at 90 has its terminator at 110,
    // eight bytes before the oldest slice (at 18, wrapped).
    ImageBuilder image(18 + 100, 0, 100);
    image.putHeader(18, c.newerOfBack ? c.newerOfBack : 40, 18);
    image.putHeader(40, 18, 18);
    image.putHeader(90, 90, 40);
    image.putRat({90, 18, c.count, 110, 1});
    MemoryStore store(image.image());
    store.install();
    Area area(0, 100);
    // The RAT itself is sound, so damaged links do not show here; they come to light only when the
    // writer needs room.
    ASSERT_EQ(PMemLogger_Initialize(&area.logger), 0);
    EXPECT_EQ(pushBytes(area.logger, pattern(60, 1)), PMEM_ERR_NO_SLICE);
    // The refused push leaves the slice open, and closing needs no new room because the terminator
    // is already counted.
    ASSERT_EQ(PMemLogger_CloseNewSlice(&area.logger), 0);
    EXPECT_EQ(PMemLogger_OpenNewSlice(&area.logger), c.openResult);
  }
}

}  // namespace
