// The NSP memory and display tasks against the emulated device (over each
// way it can be reached) and against scripted devices for the replies an
// emulated device would not give: pieces, addresses and progress of a
// read, a write landing byte-exact, erasing, the display rows, and the
// replies a read must not take (outside the range, counts the data does
// not hold, numbers out of order).
#include "tasks/NspMemoryTasks.h"

#include <gtest/gtest.h>

#include "EmulatedWays.h"
#include "TaskTestSupport.h"
#include "TransferTestSupport.h"
#include "support/LogCapture.h"

namespace {

using namespace TaskTest;
using namespace TransferTest;
using namespace Task::NSP;
using NspEmu::Framing;
using NspEmu::Transport;
using Task::TaskResult;
using TestSupport::LogCapture;

class MemoryTransfer : public OverEveryWay {};

std::vector<WireMessage> requestsOf(const std::vector<WireMessage>& all, std::uint8_t id) {
  std::vector<WireMessage> out;
  for (const auto& r : all)
    if (r.id == id) out.push_back(r);
  return out;
}

TEST_P(MemoryTransfer, ReadIsCutIntoPiecesOfTheLargestDataLength) {
  NspEmu::DeviceModel model;
  model.memories[NSP_MSG_ID_FLASH] = pattern(8192, 3);
  auto c = connect(model);
  ReadMemory read(NSP_MSG_ID_FLASH, 0x1000, 2500, c->device());
  ProgressLog progress;
  progress.attach(read);
  ASSERT_EQ(read.runTask(), TaskResult::OK);

  const auto requests = requestsOf(c->emulator().requests(), NSP_MSG_ID_FLASH);
  ASSERT_EQ(requests.size(), 3u);
  const std::uint32_t addresses[] = {0x1000, 0x1400, 0x1800};
  const std::uint32_t counts[] = {1024, 1024, 452};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].subId, NSP_MSG_SUBID_READ);
    EXPECT_EQ(requests[i].flags, 0x05);
    ASSERT_EQ(requests[i].data.size(), 8u);
    EXPECT_EQ(le32At(requests[i].data, 0), addresses[i]);
    EXPECT_EQ(le32At(requests[i].data, 4), counts[i]);
    if (i > 0) {
      EXPECT_EQ(requests[i].packetNumber, requests[i - 1].packetNumber + 1);
    }
  }
  const auto values = progress.values();
  ASSERT_EQ(values.size(), 5u);  // start, three pieces, done
  EXPECT_FLOAT_EQ(values[0], 0.0f);
  EXPECT_FLOAT_EQ(values[1], 0.4096f);
  EXPECT_FLOAT_EQ(values[2], 0.8192f);
  EXPECT_FLOAT_EQ(values[3], 1.0f);
  EXPECT_FLOAT_EQ(values[4], 1.0f);

  const Bytes& memory = model.memories[NSP_MSG_ID_FLASH];
  const Bytes expected(memory.begin() + 0x1000, memory.begin() + 0x1000 + 2500);
  Bytes out(2500);
  EXPECT_EQ(read.getData(out.data(), 2500), 2500u);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(read.getData(out.data(), 10), 10u);  // no more than the buffer holds
}

TEST_P(MemoryTransfer, WriteLandsByteExactAndEraseClears) {
  NspEmu::DeviceModel model;
  model.memories[NSP_MSG_ID_EXT_FLASH] = Bytes(4096, 0);
  auto c = connect(model);
  const Bytes data = pattern(3000, 9);
  WriteMemory write(NSP_MSG_ID_EXT_FLASH, 100, data.data(), 3000, c->device());
  ProgressLog progress;
  progress.attach(write);
  ASSERT_EQ(write.runTask(), TaskResult::OK);
  Bytes memory = c->emulator().state().memories[NSP_MSG_ID_EXT_FLASH];
  EXPECT_EQ(Bytes(memory.begin() + 100, memory.begin() + 3100), data);
  EXPECT_EQ(memory[99], 0);
  EXPECT_EQ(memory[3100], 0);
  const auto values = progress.values();
  ASSERT_EQ(values.size(), 5u);
  EXPECT_FLOAT_EQ(values[1], 1024.0f / 3000);
  EXPECT_FLOAT_EQ(values[3], 1.0f);

  ASSERT_EQ(EraseMemory(NSP_MSG_ID_EXT_FLASH, 200, 16, c->device()).runTask(), TaskResult::OK);
  memory = c->emulator().state().memories[NSP_MSG_ID_EXT_FLASH];
  EXPECT_EQ(Bytes(memory.begin() + 200, memory.begin() + 216), Bytes(16, 0xFF));
  EXPECT_EQ(memory[216], data[116]);
  const auto erase = c->emulator().requests().back();
  EXPECT_EQ(erase.subId, NSP_MSG_SUBID_ERASE);
  EXPECT_EQ(erase.data, concat(le32Bytes(200), le32Bytes(16)));
}

INSTANTIATE_TEST_SUITE_P(Nsp, MemoryTransfer,
                         testing::Values(Way{Transport::InProcess, Framing::None},
                                         Way{Transport::InProcess, Framing::Usb},
                                         Way{Transport::Tcp, Framing::None},
                                         Way{Transport::Pty, Framing::SerialCrc32}),
                         wayName);

TEST(NspMemoryTasks, WriteRequestLayoutsAndEncryption) {
  NspEmu::DeviceModel model;
  model.memories[NSP_MSG_ID_EEPROM] = Bytes(64, 0);
  NspEmu::EmulatedConnection c(Framing::None, model);

  // Nothing to write: one request with the address and a count of 0.
  WriteMemory empty(NSP_MSG_ID_EEPROM, 8, nullptr, 0, c.device());
  ASSERT_EQ(empty.runTask(), TaskResult::OK);
  auto requests = c.emulator().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].data, concat(le32Bytes(8), le32Bytes(0)));

  const Bytes data = pattern(10);
  WriteMemory secret(NSP_MSG_ID_EEPROM, 4, data.data(), 10, c.device());
  secret.setEncryption(true);
  ASSERT_EQ(secret.runTask(), TaskResult::OK);
  requests = c.emulator().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].flags, 0x15);  // 0x14, and the computer's address from the layer
  EXPECT_EQ(requests[1].subId, NSP_MSG_SUBID_WRITE);
  EXPECT_EQ(requests[1].data, concat(concat(le32Bytes(4), le32Bytes(10)), data));

  // Another sub-id, as the device base may choose.
  WriteMemory other(NSP_MSG_ID_EEPROM, 0, data.data(), 4, c.device());
  other.setSubId(NSP_MSG_SUBID_CHECKSUM);
  EXPECT_EQ(other.runTask(), TaskResult::NOT_SUPPORTED);
  EXPECT_EQ(c.emulator().requests().back().subId, NSP_MSG_SUBID_CHECKSUM);
}

TEST(NspMemoryTasks, PieceSizeIsKeptToWhatARequestCarries) {
  NspEmu::DeviceModel model;
  model.memories[NSP_MSG_ID_RAM] = pattern(2200);
  NspEmu::EmulatedConnection c(Framing::None, model);
  for (const auto& [reported, piece] :
       {std::pair<std::uint32_t, std::uint32_t>{5000, 1036}, {100, 100}}) {
    SCOPED_TRACE(reported);
    c.emulator().clearRequests();
    c.device()->setMaxPacketSize(reported);
    const Bytes before = c.emulator().state().memories[NSP_MSG_ID_RAM];
    ReadMemory read(NSP_MSG_ID_RAM, 0, 2200, c.device());
    ASSERT_EQ(read.runTask(), TaskResult::OK);
    EXPECT_EQ(read.data(), before);
    const auto requests = c.emulator().requests();
    ASSERT_EQ(requests.size(), (2200 + piece - 1) / piece);
    EXPECT_EQ(le32At(requests[0].data, 4), piece);

    const Bytes data = pattern(2200, reported);
    ASSERT_EQ(WriteMemory(NSP_MSG_ID_RAM, 0, data.data(), 2200, c.device()).runTask(),
              TaskResult::OK);
    EXPECT_EQ(c.emulator().state().memories[NSP_MSG_ID_RAM], data);
    EXPECT_EQ(c.emulator().requests()[requests.size()].data.size(), 8 + piece);
  }
}

// A scripted memory: answers reads of [base, base + size) with the
// replies the test makes of the right one.
struct ScriptedMemory {
  std::uint32_t base = 0x2000;
  Bytes memory = pattern(3000, 5);

  WireMessage answer(const WireMessage& r) const {
    const std::uint32_t address = le32At(r.data, 0), count = le32At(r.data, 4);
    Bytes data = concat(le32Bytes(address), le32Bytes(count));
    data.insert(data.end(), memory.begin() + (address - base),
                memory.begin() + (address - base + count));
    return ScriptedConnection::ackOf(r, data);
  }
};

TEST(NspMemoryTasks, ReadTakesOnlyRepliesInsideTheRangeThatHoldTheirCount) {
  // Each bad reply to the first request comes before the good one with
  // the same number; the read must ignore it (under the address sanitizer: without touching
  // memory it does not own) and take the good one.
  const ScriptedMemory mem;
  using Mangle = std::function<void(WireMessage&)>;
  const std::vector<std::pair<const char*, Mangle>> bad = {
      {"address before the range",
       [](WireMessage& m) {
         m.data[0] -= 1;
         m.data[1] -= 1;
       }},
      {"address far past the range",
       [](WireMessage& m) { std::copy_n(le32Bytes(0xFFFFFF00).begin(), 4, m.data.begin()); }},
      {"count past the range",
       [](WireMessage& m) { std::copy_n(le32Bytes(4000).begin(), 4, m.data.begin() + 4); }},
      {"count the data does not hold", [](WireMessage& m) { m.data.resize(m.data.size() - 10); }},
      {"huge count",
       [](WireMessage& m) { std::copy_n(le32Bytes(0xFFFFFFF0).begin(), 4, m.data.begin() + 4); }},
      {"no address and count", [](WireMessage& m) { m.data.resize(5); }},
      {"no acknowledgement", [](WireMessage& m) { m.flags = 0x02; }},
      {"another sub-id", [](WireMessage& m) { m.subId = 1; }},
  };
  for (const auto& [what, mangle] : bad) {
    SCOPED_TRACE(what);
    ScriptedConnection c([&, mangle = mangle](const WireMessage& r) {
      WireMessage good = mem.answer(r);
      if (le32At(r.data, 0) != mem.base) return std::vector<WireMessage>{good};
      WireMessage wrong = good;
      mangle(wrong);
      return std::vector<WireMessage>{wrong, good};
    });
    ReadMemory read(NSP_MSG_ID_RAM, mem.base, 3000, c.device());
    ASSERT_EQ(read.runTask(), TaskResult::OK);
    EXPECT_EQ(read.data(), mem.memory);
    EXPECT_EQ(c.requests().size(), 3u);
  }
}

// A read that, once its first request is out, waits until the device's
// replies to it (`replies` of them) are queued for its thread, so that one
// poll hands them all over before the next request can go out. Without
// the wait a reply behind the first could as well come after the second
// request, and then answer that one.
class ReadTakingFirstRepliesTogether : public ReadMemory {
 public:
  ReadTakingFirstRepliesTogether(ScriptedConnection& c, std::size_t replies, std::uint32_t address,
                                 std::uint32_t length)
      : ReadMemory(NSP_MSG_ID_RAM, address, length, c.device()),
        mConnection(c),
        mReplies(replies) {}

  void requestSent(const NspPacket& request) override {
    ReadMemory::requestSent(request);
    if (mHeld) return;
    mHeld = true;
    EXPECT_TRUE(eventually([this] { return mConnection.repliesWaiting() >= mReplies; }));
  }

 private:
  ScriptedConnection& mConnection;
  std::size_t mReplies;
  bool mHeld = false;
};

std::string hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", value & 0xFFFF);
  return text;
}

TEST(NspMemoryTasks, ReadReplyAheadOfItsRequestIsOutOfOrder) {
  LogCapture log(LOG_LEVEL_DEBUG);
  const ScriptedMemory mem;
  ScriptedConnection c([&](const WireMessage& r) {
    std::vector<WireMessage> replies{mem.answer(r)};
    if (le32At(r.data, 0) == mem.base) {
      // A reply numbered like the next request, before it went out.
      WireMessage early = mem.answer(r);
      early.packetNumber = static_cast<std::uint16_t>(r.packetNumber + 1);
      replies.push_back(early);
    }
    return replies;
  });
  ReadTakingFirstRepliesTogether read(c, 2, mem.base, 3000);
  ASSERT_EQ(read.runTask(), TaskResult::OK);
  EXPECT_EQ(read.data(), mem.memory);
  const auto requests = c.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(le32At(requests[i].data, 0), mem.base + 1024 * i);
  }
  EXPECT_TRUE(log.contains("NspTask: received packet out of order (0x" +
                           hex2(requests[0].packetNumber) + " != 0x" +
                           hex2(requests[0].packetNumber + 1u) + "), ignoring"));
}

TEST(NspMemoryTasks, ReadReplyCarryingTheNumberOfTheRequestOutIsItsReply) {
  // Once the second request is out, a reply with its number answers it,
  // whatever piece it carries: its bytes go where its address says, the
  // read asks again from their end, and the right reply behind it is stale.
  LogCapture log(LOG_LEVEL_DEBUG);
  const ScriptedMemory mem;
  bool strayGone = false;  // the script runs for one request at a time
  ScriptedConnection c([&](const WireMessage& r) {
    std::vector<WireMessage> replies;
    if (le32At(r.data, 0) == mem.base + 1024 && !strayGone) {
      strayGone = true;
      WireMessage first = r;
      std::copy_n(le32Bytes(mem.base).begin(), 4, first.data.begin());
      replies.push_back(mem.answer(first));
    }
    replies.push_back(mem.answer(r));
    return replies;
  });
  ReadMemory read(NSP_MSG_ID_RAM, mem.base, 3000, c.device());
  ASSERT_EQ(read.runTask(), TaskResult::OK);
  EXPECT_EQ(read.data(), mem.memory);
  const auto requests = c.requests();
  ASSERT_EQ(requests.size(), 4u);
  const std::uint32_t addresses[] = {mem.base, mem.base + 1024, mem.base + 1024, mem.base + 2048};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].packetNumber, requests[0].packetNumber + i);
    EXPECT_EQ(le32At(requests[i].data, 0), addresses[i]);
  }
  EXPECT_FALSE(log.contains("out of order"));
  EXPECT_TRUE(log.contains("NspTask::processPacket: Ignore packet " +
                           std::to_string(requests[1].packetNumber) + ", expecting " +
                           std::to_string(requests[2].packetNumber) + "."));
}

TEST(NspMemoryTasks, SilentDeviceGetsTheSamePieceFourTimes) {
  LogCapture log(LOG_LEVEL_DEBUG);
  ScriptedConnection c([](const WireMessage&) { return std::vector<WireMessage>{}; });
  SettingScope timeout(c.host(), "NSPTasks.defaultTimeout", "100");
  ReadMemory read(NSP_MSG_ID_RAM, 0, 100, c.device());
  EXPECT_EQ(read.runTask(), TaskResult::ERROR_TIMEOUT);
  const auto requests = c.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.packetNumber, requests[0].packetNumber);
    EXPECT_EQ(r.data, requests[0].data);
  }
  EXPECT_TRUE(log.contains("NspTask::runTask: timeout of NspTask, 3 retries remaining"));
  EXPECT_TRUE(log.contains("NspTask: Too many retries"));
}

TEST(NspMemoryTasks, WriteAcknowledgementWithoutTheFlagIsNotCounted) {
  ScriptedConnection c([](const WireMessage& r) {
    WireMessage reply = ScriptedConnection::ackOf(r);
    reply.flags = 0x02;  // the device's, without the acknowledgement
    return std::vector<WireMessage>{reply};
  });
  SettingScope timeout(c.host(), "NSPTasks.defaultTimeout", "100");
  const Bytes data = pattern(50);
  WriteMemory write(NSP_MSG_ID_RAM, 0, data.data(), 50, c.device());
  EXPECT_EQ(write.runTask(), TaskResult::ERROR_TIMEOUT);
  const auto requests = c.requests();
  ASSERT_GE(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.packetNumber, requests[0].packetNumber);  // the same piece again
    EXPECT_EQ(r.data, requests[0].data);
  }
}

TEST(NspMemoryTasks, DisplayRowsGoOneByOne) {
  NspEmu::EmulatedConnection c;
  const Bytes pixels = pattern(40 * 3, 2);
  // Not captured: the device refuses the row.
  EXPECT_EQ(WriteDisplay(pixels.data(), 5, 10, 40, 3, c.device()).runTask(), TaskResult::ERROR);

  ASSERT_EQ(CaptureDisplay(c.device()).runTask(), TaskResult::OK);
  EXPECT_TRUE(c.emulator().state().display.captured);
  c.emulator().clearRequests();
  WriteDisplay write(pixels.data(), 5, 10, 40, 3, c.device());
  ASSERT_EQ(write.runTask(), TaskResult::OK);
  const auto requests = c.emulator().requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto display = c.emulator().state().display;
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const WireMessage& r = requests[row];
    EXPECT_EQ(r.id, NSP_MSG_ID_DEBUG);
    EXPECT_EQ(r.subId, NSP_MSG_SUBID_DISPLAY_SET);
    ASSERT_EQ(r.data.size(), 44u);  // x, y, width and the whole row
    EXPECT_EQ(r.data[0], 5);
    EXPECT_EQ(r.data[1], 10 + row);
    EXPECT_EQ(le16At(r.data, 2), 40);
    const Bytes rowPixels(pixels.begin() + row * 40, pixels.begin() + row * 40 + 40);
    EXPECT_EQ(Bytes(r.data.begin() + 4, r.data.end()), rowPixels);
    const auto at = display.pixels.begin() + (10 + row) * display.width + 5;
    EXPECT_EQ(Bytes(at, at + 40), rowPixels);
  }
  ASSERT_EQ(ReverseDisplay(c.device()).runTask(), TaskResult::OK);
  EXPECT_TRUE(c.emulator().state().display.reversed);
  ASSERT_EQ(ReleaseDisplay(c.device()).runTask(), TaskResult::OK);
  EXPECT_FALSE(c.emulator().state().display.captured);
}

TEST(NspMemoryTasks, DisplayRowWithoutReplyIsSentAgainWithItsNumber) {
  std::atomic<int> seen{0};
  ScriptedConnection c([&](const WireMessage& r) {
    // The second row's first request goes unanswered.
    if (r.data[1] == 1 && seen++ == 0) return std::vector<WireMessage>{};
    return std::vector<WireMessage>{ScriptedConnection::ackOf(r)};
  });
  SettingScope timeout(c.host(), "NSPTasks.defaultTimeout", "100");
  const Bytes pixels = pattern(8 * 3);
  ASSERT_EQ(WriteDisplay(pixels.data(), 0, 0, 8, 3, c.device()).runTask(), TaskResult::OK);
  const auto requests = c.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].data, requests[2].data);
  EXPECT_EQ(requests[1].packetNumber, requests[2].packetNumber);
  EXPECT_EQ(requests[3].packetNumber, requests[1].packetNumber + 1);
  EXPECT_EQ(requests[3].data[1], 2);
}

TEST(NspMemoryTasks, DisplayRectangleTheRequestCannotCarryIsRefused) {
  LogCapture log(LOG_LEVEL_ERROR);
  ScriptedConnection c(
      [](const WireMessage& r) { return std::vector<WireMessage>{ScriptedConnection::ackOf(r)}; });
  const Bytes pixels = pattern(2000);
  struct Case {
    std::int32_t x, y, width, height;
    bool sent;
  };
  const Case cases[] = {
      {0, 0, 1040, 1, true},  {255, 255, 1, 1, true},        {0, 250, 2, 6, true},
      {0, 0, 1041, 1, false}, {256, 0, 1, 1, false},         {0, 251, 2, 6, false},
      {-1, 0, 1, 1, false},   {0, -3, 1, 4, false},          {0, 0, -5, 1, false},
      {0, 0, 4, 0, false},    {0, 0, 4, -2147483647, false}, {0, 0, 0x7FFFFFFF, 2, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.x << "," << k.y << " " << k.width << "x" << k.height);
    EXPECT_EQ(WriteDisplay::canSend(k.x, k.y, k.width, k.height), k.sent);
    const std::size_t before = c.requests().size();
    const TaskResult result =
        WriteDisplay(pixels.data(), k.x, k.y, k.width, k.height, c.device()).runTask();
    EXPECT_EQ(result, k.sent ? TaskResult::OK : TaskResult::ERROR);
    if (!k.sent) {
      EXPECT_EQ(c.requests().size(), before);
    }
  }
  EXPECT_TRUE(log.contains("NSP::WriteDisplay: the rectangle does not fit the display request"));
}

}  // namespace
