// The watch application's request tasks against the emulated watch: the
// slice and data block replies (counts, status bytes, chunks joined and
// chunk limits), short replies, silence, the settings set, raw reads and
// writes with their journal, the ages and the plain commands.
#include "tasks/NspAppTasks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <numeric>

#include "WatchTestSupport.h"
#include "support/LogCapture.h"
#include "tessarine/NspPacket.h"

namespace {

using NspEmu::Bytes;
using NspEmu::EmulatedConnection;
using NspEmu::Framing;
using Task::TaskResult;
using namespace Task::NSP;
using WatchTest::appRequests;
using WatchTest::watchModel;

Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

NspEmu::DeviceModel oneBlock(const Bytes& block) {
  NspEmu::DeviceModel model = watchModel(0);
  model.watch.slices = {{block}};
  return model;
}

// Moves the emulated watch to the first block of its first slice.
void toFirstBlock(EmulatedConnection& c) {
  ASSERT_EQ(PMemSliceBeginTask(c.device()).runTask(), TaskResult::OK);
  ASSERT_EQ(PMemDataBeginTask(c.device()).runTask(), TaskResult::OK);
}

Bytes joined(const PMemDataNextTask& task) {
  Bytes all;
  for (const auto& chunk : task.chunks()) all.insert(all.end(), chunk.begin(), chunk.end());
  return all;
}

TEST(NspAppTasks, SliceAndBlockCountsComeFromBytesTwoAndThree) {
  NspEmu::DeviceModel model = watchModel(0);
  model.watch.slices.assign(5, {Bytes{1, 2}, Bytes{3}, Bytes{4}});
  EmulatedConnection c(Framing::None, model);
  PMemSliceCount slices(c.device());
  ASSERT_EQ(slices.runTask(), TaskResult::OK);
  EXPECT_EQ(slices.getCount(), 5);
  const auto sent = appRequests(c.emulator(), kAppSliceCount);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].data.empty());
  EXPECT_EQ(sent[0].flags & NSP_FLAG_REQUIRE_ACK, NSP_FLAG_REQUIRE_ACK);

  ASSERT_EQ(PMemSliceBeginTask(c.device()).runTask(), TaskResult::OK);
  PMemDataCount blocks(c.device());
  ASSERT_EQ(blocks.runTask(), TaskResult::OK);
  EXPECT_EQ(blocks.getCount(), 3);
}

TEST(NspAppTasks, BlockInThreePacketsIsJoinedInOrder) {
  const Bytes block = pattern(2500, 3);
  EmulatedConnection c(Framing::None, oneBlock(block));
  toFirstBlock(c);
  PMemDataNextTask next(c.device());
  ASSERT_EQ(next.runTask(), TaskResult::OK);
  ASSERT_EQ(next.chunks().size(), 3u);
  EXPECT_EQ(next.chunks()[0].size(), 1024u);
  EXPECT_EQ(next.chunks()[2].size(), 452u);
  EXPECT_EQ(next.totalSize(), 2500u);
  EXPECT_EQ(joined(next), block);
  // The block after the last one: no further data.
  EXPECT_EQ(PMemDataNextTask(c.device()).runTask(), TaskResult::ERROR);
}

TEST(NspAppTasks, ChunkLimitIsOneThousandTwentyFourBytes) {
  struct Case {
    std::uint32_t chunk;
    TaskResult result;
  };
  for (const Case& k : {Case{1024, TaskResult::OK}, Case{1025, TaskResult::ERROR}}) {
    SCOPED_TRACE(k.chunk);
    TestSupport::LogCapture log;
    NspEmu::DeviceModel model = oneBlock(pattern(k.chunk, 1));
    model.watch.faults.chunkSize = k.chunk;
    EmulatedConnection c(Framing::None, model);
    toFirstBlock(c);
    PMemDataNextTask next(c.device());
    EXPECT_EQ(next.runTask(), k.result);
    const bool refused = log.has(LOG_LEVEL_ERROR,
                                 "PMemDataNextTask::processResponsePacket size of data (1025) "
                                 "exceeds max size (1024)");
    EXPECT_EQ(refused, k.result != TaskResult::OK);
    if (k.result == TaskResult::OK) {
      EXPECT_EQ(next.totalSize(), 1024u);
    }
  }
}

TEST(NspAppTasks, StatusByteDecidesTheCursorMoves) {
  struct Case {
    std::uint8_t status;
    TaskResult result;
  };
  for (const Case& k : {Case{0x08, TaskResult::ERROR}, Case{0x01, TaskResult::ERROR},
                        Case{0x02, TaskResult::OK}, Case{0x00, TaskResult::OK}}) {
    SCOPED_TRACE(static_cast<int>(k.status));
    NspEmu::DeviceModel model = watchModel(1);
    for (std::uint8_t sub : {kAppSliceBegin, kAppSliceNext, kAppDataBegin})
      model.watch.faults.status[sub] = k.status;
    EmulatedConnection c(Framing::None, model);
    EXPECT_EQ(PMemSliceBeginTask(c.device()).runTask(), k.result);
    EXPECT_EQ(PMemDataBeginTask(c.device()).runTask(), k.result);
    EXPECT_EQ(PMemSliceNextTask(c.device()).runTask(), k.result);
  }
}

TEST(NspAppTasks, ShortRepliesAreProtocolErrors) {
  using Run = std::function<TaskResult(EndDevice*)>;
  struct Case {
    std::uint8_t subId;
    Run run;
  };
  const Case cases[] = {
      {kAppSliceCount, [](EndDevice* d) { return PMemSliceCount(d).runTask(); }},
      {kAppDataCount, [](EndDevice* d) { return PMemDataCount(d).runTask(); }},
      {kAppSliceBegin, [](EndDevice* d) { return PMemSliceBeginTask(d).runTask(); }},
      {kAppDataNext,
       [](EndDevice* d) {
         PMemSliceBeginTask(d).runTask();
         PMemDataBeginTask(d).runTask();
         return PMemDataNextTask(d).runTask();
       }},
      {kAppNumWaypoints, [](EndDevice* d) { return NspTaskNumWaypoints(d).runTask(); }},
      {kAppGetWaypoint,
       [](EndDevice* d) { return NspTaskGetWaypoint<std::array<std::uint8_t, 51>>(0, d).runTask(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.subId));
    NspEmu::DeviceModel model = watchModel(1);
    model.watch.waypoints = {Bytes(51, 1)};
    model.watch.faults.shortReply = {k.subId};
    EmulatedConnection c(Framing::None, model);
    EXPECT_EQ(k.run(c.device()), TaskResult::PROTOCOL_ERROR);
  }
}

TEST(NspAppTasks, SilenceTimesOutAfterTheRetries) {
  NspEmu::DeviceModel model = watchModel(1);
  model.watch.faults.silent = {kAppSliceCount};
  EmulatedConnection c(Framing::None, model);
  WatchTest::ShortWaits waits(c.host());
  EXPECT_EQ(PMemSliceCount(c.device()).runTask(), TaskResult::ERROR_TIMEOUT);
  EXPECT_EQ(appRequests(c.emulator(), kAppSliceCount).size(), 4u);
}

struct Legacy15Set {
  std::uint8_t bytes[69];
};

TEST(NspAppTasks, SettingsSetsGoWholeAndComeBackWhole) {
  EmulatedConnection c(Framing::None, watchModel(0));
  struct Set188 {
    std::uint8_t bytes[188];
  };
  Set188 set{};
  std::iota(std::begin(set.bytes), std::end(set.bytes), std::uint8_t{1});
  ASSERT_EQ(NspTaskAppWriteSettings<Set188>(set, c.device()).runTask(), TaskResult::OK);
  Legacy15Set legacy{};
  legacy.bytes[68] = 0x55;
  ASSERT_EQ(NspTaskAppWriteSettings<Legacy15Set>(legacy, c.device()).runTask(), TaskResult::OK);
  const auto writes = c.emulator().state().watch.settingsWrites;
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], Bytes(std::begin(set.bytes), std::end(set.bytes)));
  EXPECT_EQ(writes[1].size(), 69u);

  // The device now holds the 69 bytes: a 188-byte read keeps zeros after them.
  NspTaskAppReadSettings<Set188> read(c.device());
  ASSERT_EQ(read.runTask(), TaskResult::OK);
  const Set188 back = read.settings();
  EXPECT_EQ(back.bytes[68], 0x55);
  EXPECT_EQ(back.bytes[69], 0);
  EXPECT_EQ(back.bytes[187], 0);
}

TEST(NspAppTasks, RawReadGivesTheLogMemory) {
  NspEmu::DeviceModel model = watchModel(2);
  EmulatedConnection c(Framing::None, model);
  NspTaskReadPmemRaw read(WatchFixtures::kPmemLogStart, 5000, c.device());
  ASSERT_EQ(read.runTask(), TaskResult::OK);
  const auto first = model.watch.pmem.begin() + WatchFixtures::kPmemLogStart;
  EXPECT_EQ(read.data(), Bytes(first, first + 5000));
  const auto sent = appRequests(c.emulator(), kAppReadPmemRaw);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(NspEmu::le32(sent[0].data.data()), WatchFixtures::kPmemLogStart);
}

TEST(NspAppTasks, WritesAndCommandsReachTheJournal) {
  EmulatedConnection c(Framing::None, watchModel(0));
  const Bytes image = pattern(3000, 9);
  const Bytes sgee = pattern(1500, 4);
  NspTaskWritePmemRaw raw(0x1000, image.data(), static_cast<std::uint32_t>(image.size()),
                          c.device());
  raw.setTimeout(30000);
  ASSERT_EQ(raw.runTask(), TaskResult::OK);
  ASSERT_EQ(NspTaskWritePmemRawFinalize(0x1000, c.device()).runTask(), TaskResult::OK);
  ASSERT_EQ(NspTaskWriteCustomModes(image.data(), 100, c.device()).runTask(), TaskResult::OK);
  ASSERT_EQ(NspTaskWriteSgee(sgee.data(), static_cast<std::uint32_t>(sgee.size()), c.device())
                .runTask(),
            TaskResult::OK);
  for (auto run : {+[](EndDevice* d) { return NspTaskEraseCustomModes(d).runTask(); },
                   +[](EndDevice* d) { return NspTaskValidateCustomModes(d).runTask(); },
                   +[](EndDevice* d) { return NspTaskActivateSgee(d).runTask(); },
                   +[](EndDevice* d) { return NspTaskMarkLogsSynced(d).runTask(); }})
    ASSERT_EQ(run(c.device()), TaskResult::OK);

  const NspEmu::WatchApp app = c.emulator().state().watch;
  Bytes written, satellite;
  std::uint32_t next = 0x1000;
  for (const auto& w : app.writes) {
    if (w.subId == kAppWritePmemRaw) {
      EXPECT_EQ(w.address, next);
      next += static_cast<std::uint32_t>(w.bytes.size());
      written.insert(written.end(), w.bytes.begin(), w.bytes.end());
    }
    if (w.subId == kAppWriteSgee) satellite.insert(satellite.end(), w.bytes.begin(), w.bytes.end());
  }
  EXPECT_EQ(written, image);
  EXPECT_EQ(satellite, sgee);
  EXPECT_EQ(app.finalizes, std::vector<std::uint32_t>{0x1000});
  const auto finalize = appRequests(c.emulator(), kAppPmemRawFinalize);
  ASSERT_EQ(finalize.size(), 1u);
  EXPECT_EQ(finalize[0].data, (Bytes{0x00, 0x10, 0, 0, 0, 0, 0, 0}));
  for (std::uint8_t sub : {15, 17, 20, 27}) EXPECT_EQ(app.commands.at(sub), 1u) << int(sub);
}

TEST(NspAppTasks, AgesKeepNineBytes) {
  NspEmu::DeviceModel model = watchModel(0);
  model.watch.sgeeAge = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  model.watch.glonassAge = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  EmulatedConnection c(Framing::None, model);
  NspTaskAppGetSgeeAge sgee(c.device());
  ASSERT_EQ(sgee.runTask(), TaskResult::OK);
  EXPECT_EQ(sgee.age(), model.watch.sgeeAge);
  NspTaskAppGetGlonassAge glonass(c.device());
  ASSERT_EQ(glonass.runTask(), TaskResult::OK);
  EXPECT_EQ(glonass.age(), model.watch.glonassAge);
}

}  // namespace
