// The ACW command tasks in process: the emulated dive computer answers
// every request at once, the layer's pause is left out and every wait
// counts as expired. Covers the chunks, the acknowledgements, the
// profile end, the bounds on what a reply may carry and the host's
// activity time-out around profile reads.
#include "tasks/AcwTasks.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AcwConnection.h"
#include "AcwWire.h"
#include "serial-emulation/QuickTask.h"
#include "support/LogCapture.h"

namespace {

using AcwEmu::AcwInProcess;
using AcwEmu::Bytes;
using SerialEmu::QuickTask;
using Task::TaskResult;
using TestSupport::LogCapture;
namespace ACW = Task::ACW;

// Copies the bytes from at up to, but not including, at + count. Nothing checks the range, so it
// must lie inside the image. The casts are there because iterator offsets are signed.
Bytes slice(const Bytes& image, std::size_t at, std::size_t count) {
  return Bytes(image.begin() + static_cast<std::ptrdiff_t>(at),
               image.begin() + static_cast<std::ptrdiff_t>(at + count));
}

// A request asks for at most 27 bytes, so 60 splits into 27 + 27 + 6, at 0x0102, 0x011D and
// 0x0138.
TEST(AcwTasks, ReadOfSixtyBytesIsThreeChunks) {
  AcwInProcess link;
  QuickTask<ACW::ReadEeprom> read(0x0102, 60, link.device());
  ASSERT_EQ(read.runTask(), TaskResult::OK);
  const auto requests = link.emulator().requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].raw, (Bytes{0x05, 0x01, 0x02, 27, 0x05 ^ 0x01 ^ 0x02 ^ 27}));
  EXPECT_EQ(requests[1].address, 0x0102 + 27);
  EXPECT_EQ(requests[2].address, 0x0102 + 54);
  EXPECT_EQ(requests[2].count, 6);
  Bytes data(60);
  EXPECT_EQ(read.getData(data.data(), 60), 60u);
  EXPECT_EQ(data, slice(link.emulator().state().eeprom, 0x0102, 60));
}

// An unanswered read is not repeated, unlike the write, write enable and profile tasks below,
// which send their request four times before they time out.
TEST(AcwTasks, SilentDeviceGetsOneReadRequest) {
  AcwInProcess link;
  AcwEmu::AcwBehaviour behaviour;
  behaviour.silent = true;
  link.emulator().setBehaviour(behaviour);
  QuickTask<ACW::ReadEeprom> read(0, 60, link.device());
  EXPECT_EQ(read.runTask(), TaskResult::ERROR_TIMEOUT);
  EXPECT_EQ(link.emulator().requests().size(), 1u);
}

// Two different bounds are at work, one in the task and one in the layer. Either way the reply
// counts as no reply: the read times out and hands out no data, not even the part that would have
// fitted.
TEST(AcwTasks, ReadRepliesThatDoNotFitAreIgnored) {
  // 27 asked: 32 is more than remains; 40 does not fit the record and the
  // layer drops it.
  for (const int extra : {5, 13}) {
    LogCapture log;
    AcwInProcess link;
    AcwEmu::AcwBehaviour behaviour;
    behaviour.extraReadBytes = extra;
    link.emulator().setBehaviour(behaviour);
    QuickTask<ACW::ReadEeprom> read(0, 27, link.device());
    EXPECT_EQ(read.runTask(), TaskResult::ERROR_TIMEOUT) << extra;
    Bytes data(27, 0xCC);
    EXPECT_EQ(read.getData(data.data(), 27), 0u);
    // With 13 extra bytes the task sees no packet at all, so it has nothing to log; its own
    // message appears just for the 32-byte reply.
    if (extra == 5) {
      EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "reply carries 32 data bytes where 27 remain"));
    }
  }
}

TEST(AcwTasks, ShortReadRepliesMoveTheReadOn) {
  AcwInProcess link;
  AcwEmu::AcwBehaviour behaviour;
  // Each reply is to be 20 bytes short, so the first brings 7 of the 27 asked. The read must then
  // go on at 107, not 127: moving on by the count asked would leave gaps that the comparison with
  // the image reveals.
  behaviour.extraReadBytes = -20;
  link.emulator().setBehaviour(behaviour);
  QuickTask<ACW::ReadEeprom> read(100, 60, link.device());
  ASSERT_EQ(read.runTask(), TaskResult::OK);
  Bytes data(60);
  read.getData(data.data(), 60);
  EXPECT_EQ(data, slice(link.emulator().state().eeprom, 100, 60));
}

// The device gets a single zero byte and does not answer it. As with the EEPROM read, the task
// gives up after that one request.
TEST(AcwTasks, RamReadHasNoRequestBytesAndTimesOut) {
  AcwInProcess link;
  QuickTask<ACW::ReadRam> read(0, 10, link.device());
  EXPECT_EQ(read.runTask(), TaskResult::ERROR_TIMEOUT);
  ASSERT_EQ(link.emulator().requests().size(), 1u);
  EXPECT_EQ(link.emulator().requests()[0].raw, (Bytes{0x00}));
}

TEST(AcwTasks, WriteOfThirtyBytesIsTwoChunksAfterTheWriteEnable) {
  AcwInProcess link;
  // The enable has to run first, since the emulated device leaves writes unanswered without it. It
  // also takes request index 0, so the two write chunks are found at 1 and 2.
  QuickTask<ACW::WriteEnable> enable(link.device());
  ASSERT_EQ(enable.runTask(), TaskResult::OK);
  EXPECT_EQ(link.emulator().requests().at(0).raw, (Bytes{0x07, 0xA5, 0xA2}));
  Bytes data(30);
  // Every byte differs, from 0x80 to 0x9D, so a chunk that is repeated or stored at the wrong
  // place changes the image.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x80 + i);
  QuickTask<ACW::WriteEeprom> write(0x0200, data.data(), 30, link.device());
  ASSERT_EQ(write.runTask(), TaskResult::OK);
  const auto requests = link.emulator().requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].data, slice(data, 0, 27));
  EXPECT_EQ(requests[2].address, 0x0200 + 27);
  EXPECT_EQ(requests[2].data, slice(data, 27, 3));
  EXPECT_EQ(slice(link.emulator().state().eeprom, 0x200, 30), data);
}

TEST(AcwTasks, WriteToASilentDeviceSendsTheFirstChunkFourTimes) {
  AcwInProcess link;  // no write enable: the device does not answer writes
  const Bytes data(30, 1);
  QuickTask<ACW::WriteEeprom> write(0, data.data(), 30, link.device());
  EXPECT_EQ(write.runTask(), TaskResult::ERROR_TIMEOUT);
  const auto requests = link.emulator().requests();
  ASSERT_EQ(requests.size(), 4u);
  // The 30 bytes would need a second chunk at address 27, but all four requests stay at 0: the
  // write does not move on until a chunk is acknowledged.
  for (const auto& request : requests) EXPECT_EQ(request.address, 0);
}

TEST(AcwTasks, ProfileArrivingInOnePollIsReadWhole) {
  AcwInProcess link;
  std::uint32_t number = 0;
  QuickTask<ACW::ReadFirstProfile> first(number, link.device());
  ASSERT_EQ(first.runTask(), TaskResult::OK);
  EXPECT_EQ(link.emulator().requests().size(), 1u);
  EXPECT_EQ(link.emulator().requests()[0].raw, (Bytes{0x08, 0xA5, 0xAD}));
  // 8192 is the most a profile task holds, so this buffer takes whatever was received; getData
  // returns the real length, and the resize cuts the rest before comparing.
  Bytes profile(8192);
  ASSERT_EQ(first.getData(profile.data(), 8192), 74u);
  profile.resize(74);
  EXPECT_EQ(profile, link.emulator().state().profiles[0]);

  // This read relies on the first one having run on the same link: it continues with the stored
  // profile after it, here one of 40 bytes.
  QuickTask<ACW::ReadNextProfile> next(number, link.device());
  ASSERT_EQ(next.runTask(), TaskResult::OK);
  EXPECT_EQ(next.getReceived(), 40u);
  EXPECT_EQ(link.host().getActivityTimeout(), ACW::kActivityTimeout);
}

TEST(AcwTasks, ProfileWhoseFramesArriveOneByOneIsReadWhole) {
  // Each port read hands over one frame, as a slow line or a late receive
  // thread would: the full frames ask for more, so the host's end packet
  // waits for the short last one.
  AcwInProcess link;
  // A full frame takes 36 bytes on the line, 32 of data and 4 around them, so one read ends
  // exactly where a frame does.
  link.port().setChunkSize(36);
  std::uint32_t number = 0;
  QuickTask<ACW::ReadFirstProfile> first(number, link.device());
  ASSERT_EQ(first.runTask(), TaskResult::OK);
  EXPECT_EQ(link.emulator().requests().size(), 1u);
  Bytes profile(8192);
  ASSERT_EQ(first.getData(profile.data(), 8192), 74u);
  profile.resize(74);
  EXPECT_EQ(profile, link.emulator().state().profiles[0]);
}

TEST(AcwTasks, ProfileThatWouldOverflowEndsWithError) {
  LogCapture log;
  AcwEmu::AcwDeviceModel model;
  // 256 full frames of 32 bytes fill the 8192 exactly; the next one no longer fits, so the task
  // ends with an error and its received count stays at 8192.
  model.profiles = {Bytes(9000, 0x33)};
  AcwInProcess link(model);
  // An unusual value set beforehand shows that the task leaves ACW::kActivityTimeout behind, not
  // the time-out it found, and does so on the error path as well.
  link.host().setActivityTimeout(1234);
  std::uint32_t number = 0;
  QuickTask<ACW::ReadFirstProfile> first(number, link.device());
  EXPECT_EQ(first.runTask(), TaskResult::ERROR);
  EXPECT_EQ(first.getReceived(), 8192u);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "the profile grows past 8192 bytes"));
  EXPECT_EQ(link.host().getActivityTimeout(), ACW::kActivityTimeout);
}

TEST(AcwTasks, ProfileFromASilentDeviceTimesOutAndRestoresTheTimeout) {
  AcwInProcess link;
  AcwEmu::AcwBehaviour behaviour;
  behaviour.silent = true;
  link.emulator().setBehaviour(behaviour);
  std::uint32_t number = 0;
  QuickTask<ACW::ReadFirstProfile> first(number, link.device());
  EXPECT_EQ(first.runTask(), TaskResult::ERROR_TIMEOUT);
  EXPECT_EQ(link.emulator().requests().size(), 4u);
  EXPECT_EQ(link.host().getActivityTimeout(), ACW::kActivityTimeout);
}

TEST(AcwTasks, WriteEnableNeedsAVerifiedReply) {
  AcwInProcess link;
  AcwEmu::AcwBehaviour behaviour;
  // The layer drops such replies before the task sees them, which is why the result is a time-out
  // after four requests and not ERROR.
  behaviour.badChecksums = true;  // never verified: no reply at all
  link.emulator().setBehaviour(behaviour);
  QuickTask<ACW::WriteEnable> enable(link.device());
  EXPECT_EQ(enable.runTask(), TaskResult::ERROR_TIMEOUT);
  EXPECT_EQ(link.emulator().requests().size(), 4u);
}

}  // namespace
