// The process-wide PMEM byte store: making a store current, range checks
// before the store is reached, results passed through, and the read-only
// store over a memory image.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "HolvinePMem.h"
#include "devlogs/PMemImageStore.h"
#include "devlogs/PMemTestSupport.h"

namespace {

using PMemTest::Bytes;
using PMemTest::MemoryStore;

int nullRead(IPMem*, void*, std::uint32_t, std::uint32_t) { return 0; }
int nullWrite(IPMem*, std::uint32_t, const void*, std::uint32_t) { return 0; }
int failingRead(IPMem*, void*, std::uint32_t, std::uint32_t) { return 42; }

TEST(PMemStore, InitializeRejectsIncompleteStoresAndLeavesNoneCurrent) {
  MemoryStore good(Bytes(16));
  IPMem noRead{nullptr, nullWrite, nullptr, 16, nullptr};
  IPMem noWrite{nullRead, nullptr, nullptr, 16, nullptr};
  IPMem empty{nullRead, nullWrite, nullptr, 0, nullptr};
  struct Case {
    IPMem* store;
    int expected;
  } cases[] = {{nullptr, 1}, {&noRead, 1}, {&noWrite, 1}, {&empty, 3}};
  for (const Case& c : cases) {
    good.install();
    ASSERT_EQ(PMem_Size(), 16u);
    EXPECT_EQ(PMem_Initialize(c.store), c.expected);
    EXPECT_EQ(PMem_Size(), 0u);
    std::uint8_t byte = 0;
    EXPECT_EQ(PMem_Read(&byte, 0, 1), 4);
    EXPECT_EQ(PMem_Write(0, &byte, 1), 4);
    EXPECT_EQ(PMem_Flush(), 4);
  }
  EXPECT_EQ(PMem_Initialize(good.pmem()), 0);
  EXPECT_EQ(PMem_Size(), 16u);
}

TEST(PMemStore, RangesAreCheckedBeforeTheStoreIsReached) {
  MemoryStore store(Bytes(100));
  store.install();
  std::uint8_t buffer[8] = {};
  struct Case {
    std::uint32_t address;
    std::uint32_t length;
    int expected;
  } cases[] = {
      {97, 4, 3},           // one byte past the end
      {101, 0, 3},          // start past the end
      {0xFFFFFFFFu, 2, 3},  // would wrap round 32 bits
      {4, 0xFFFFFFFEu, 3},  // so would this
      {96, 4, 0},           // the last four bytes
      {100, 0, 0},          // an empty range at the end
  };
  for (const Case& c : cases) {
    const int reads = store.reads;
    // Every accepted case fits the buffer.
    EXPECT_EQ(PMem_Read(buffer, c.address, c.length), c.expected) << c.address << "+" << c.length;
    EXPECT_EQ(store.reads - reads, c.expected == 0 ? 1 : 0);
  }
  // Out of range wins over a null buffer; a zero-length read reaches the store.
  EXPECT_EQ(PMem_Read(nullptr, 99, 2), 3);
  EXPECT_EQ(PMem_Read(nullptr, 0, 1), 1);
  const int reads = store.reads;
  EXPECT_EQ(PMem_Read(buffer, 10, 0), 0);
  EXPECT_EQ(store.reads, reads + 1);

  EXPECT_EQ(PMem_Write(97, buffer, 4), 3);
  EXPECT_EQ(PMem_Write(0, nullptr, 1), 1);
  EXPECT_EQ(PMem_Write(0, buffer, 0), 1);
  EXPECT_EQ(store.writes, 0);
  const std::uint8_t bytes[2] = {7, 9};
  EXPECT_EQ(PMem_Write(98, bytes, 2), 0);
  EXPECT_EQ(store.bytes[98], 7);
  EXPECT_EQ(store.bytes[99], 9);
}

TEST(PMemStore, StoreResultsArePassedThrough) {
  IPMem failing{failingRead, nullWrite, nullptr, 8, nullptr};
  ASSERT_EQ(PMem_Initialize(&failing), 0);
  std::uint8_t byte = 0;
  EXPECT_EQ(PMem_Read(&byte, 0, 1), 42);
  EXPECT_EQ(PMem_Flush(), 0);  // no flush function

  MemoryStore store(Bytes(8));
  store.install();
  store.failAfterWrites = 0;
  store.failCode = 17;
  EXPECT_EQ(PMem_Write(0, &byte, 1), 17);
  store.flushResult = 9;
  EXPECT_EQ(PMem_Flush(), 9);
  EXPECT_EQ(store.flushes, 1);
}

TEST(PMemImageStore, ReadsCopyTheImageAndWritesLeaveItAlone) {
  const Bytes image = {1, 2, 3, 4, 5, 6};
  IPMem store = Logging::makeImageStore(image.data(), static_cast<std::uint32_t>(image.size()));
  ASSERT_EQ(PMem_Initialize(&store), 0);
  std::uint8_t buffer[3] = {};
  EXPECT_EQ(PMem_Read(buffer, 3, 3), 0);
  EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{4, 5, 6}));
  const std::uint8_t bytes[2] = {0xEE, 0xEE};
  EXPECT_EQ(PMem_Write(0, bytes, 2), 0);
  EXPECT_EQ(image, (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(PMem_Flush(), 0);
  // Called directly, the store still keeps to its image.
  EXPECT_EQ(Logging::m_read(&store, buffer, 5, 2), 3);
  EXPECT_EQ(Logging::m_read(&store, nullptr, 0, 1), 1);
}

}  // namespace
