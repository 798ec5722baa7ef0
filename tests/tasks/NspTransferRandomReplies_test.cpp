// Every NSP transfer task against a device that answers at random: wrong
// and right packet numbers, sub-ids, flags and error flags, data of any
// length up to the data area, with position and count fields copied from
// the request and then bent. After a few dozen replies the device falls
// silent. Each task must end (with a result, or by timing out) without a
// memory error, and what it reports must fit its own buffers.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>

#include "TaskTestSupport.h"
#include "TransferTestSupport.h"
#include "support/LogCapture.h"
#include "tasks/NspFileTasks.h"
#include "tasks/NspFirmwareTasks.h"
#include "tasks/NspMemoryTasks.h"
#include "tasks/NspPathTasks.h"
#include "tasks/NspSettingsTasks.h"

namespace {

using namespace TaskTest;
using namespace TransferTest;
using namespace Task::NSP;
using Task::TaskResult;

// One seeded generator drives every choice, so the same seed gives the same stream of random
// numbers. The reply count is what makes a run finite: once it is used up, the task meets only
// silence.
class RandomDevice {
 public:
  RandomDevice(std::uint32_t seed, unsigned int replies) : mRandom(seed), mLeft(replies) {}

  std::vector<WireMessage> answer(const WireMessage& r) {
    std::vector<WireMessage> out;
    const int count = pick(0, 3);
    // The count is checked before each reply and lowered after it, so the unsigned value stops at
    // 0 and cannot wrap. With 1 left and 3 picked, one reply goes out; with 0 left the request
    // gets no answer.
    for (int i = 0; i < count && mLeft > 0; ++i, --mLeft) out.push_back(reply(r));
    return out;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(mRandom); }
  // Both bounds of pick are included, so chance(20) holds for 1 to 20 out of 100.
  bool chance(int percent) { return pick(1, 100) <= percent; }

  // Each reply starts as a correct acknowledgement and is then bent by independent chances. Many
  // stay valid enough to carry a task past its first checks, into the code that reads the data.
  WireMessage reply(const WireMessage& r) {
    WireMessage m = ScriptedConnection::ackOf(r);
    // The offset can be 0, which leaves the number right, and the cast wraps around the ends:
    // request 0 with offset -2 gives 65534.
    if (chance(20)) m.packetNumber = static_cast<std::uint16_t>(r.packetNumber + pick(-2, 2));
    if (chance(20)) m.subId = static_cast<std::uint8_t>(pick(0, 40));
    // Whatever is picked, bit 0x02 ends up set and bit 0x01 clear, as in the 0x0A of a normal
    // acknowledgement: 0x00 becomes 0x02 and 0xFF becomes 0xFE. The other six bits are random.
    if (chance(15)) m.flags = static_cast<std::uint8_t>(pick(0, 255) | 0x02) & 0xFE;
    if (chance(10)) m.errorFlags = static_cast<std::uint8_t>(pick(0, 7));
    // Kinds 0 to 2 aim at the edges: no data, a few bytes that may cut a field short, and sizes
    // close to the full 1044. Kinds 3 to 5, half of the replies, take any size.
    const int kind = pick(0, 5);
    std::size_t size = 0;
    switch (kind) {
      case 0:
        size = 0;
        break;
      case 1:
        size = static_cast<std::size_t>(pick(1, 9));
        break;
      case 2:
        size = static_cast<std::size_t>(pick(1000, 1044));
        break;
      default:
        size = static_cast<std::size_t>(pick(0, 1044));
        break;
    }
    m.data.resize(size);
    for (auto& b : m.data) b = static_cast<std::uint8_t>(pick(0, 255));
    // Often the fields a reply repeats: position, count, a last flag.
    if (kind >= 3 && size >= 8 && r.data.size() >= 8) {
      // Random bytes would seldom match the position a task asked for. Copying the first eight
      // bytes makes the reply plausible, and the single flipped bit then puts it slightly wrong.
      // The size checks above keep both sides of the copy within their buffers.
      std::copy_n(r.data.begin(), 8, m.data.begin());
      if (chance(30)) m.data[pick(0, 7)] ^= static_cast<std::uint8_t>(1 << pick(0, 7));
      if (chance(30)) m.data[4] = m.data[5] = 0;
    }
    // This runs after the copy and overrides it, and it also applies when the request had fewer
    // than eight bytes. Six bytes are enough here because index 5 is the highest one written.
    if (kind >= 3 && size >= 6 && chance(40)) {
      m.data[4] = static_cast<std::uint8_t>(pick(0, 1));
      m.data[5] = 0;
    }
    return m;
  }

  std::mt19937 mRandom;
  unsigned int mLeft;
};

using Run = std::function<TaskResult(EndDevice*)>;

// The test data is static because the tasks get raw pointers to it and the returned functions run
// after this function has ended. It is built once and shared by all runs.
std::vector<std::pair<const char*, Run>> everyTask() {
  static const Bytes data = pattern(3000, 5);
  static const Block block = blockOf(3000);
  static const Bytes plain = [] {
    Block b;
    for (int i = 0; i < 25; ++i) b.add(element(1 + i, 80 + i));
    return b.bytes;
  }();
  // Stands for a request that came from the device, which PathRequestAck answers. Its number 256
  // is far from those of a fresh connection, which start at 0.
  static NspPacket deviceRequest = [] {
    NspPacket p{};
    p.header.id = kPathMsgId;
    p.header.subId = 5;
    p.header.flags = 0x06;
    p.header.packetNumber = 0x0100;
    return p;
  }();
  const auto size = [](const Bytes& b) { return static_cast<std::uint32_t>(b.size()); };
  return {
      {"ReadMemory",
       [](EndDevice* d) {
         // The buffer must have the requested size however the run ended, so the check does not
         // depend on the result.
         ReadMemory t(NSP_MSG_ID_FLASH, 0x100, 2500, d);
         const TaskResult r = t.runTask();
         EXPECT_EQ(t.data().size(), 2500u);
         return r;
       }},
      {"WriteMemory",
       [](EndDevice* d) { return WriteMemory(NSP_MSG_ID_RAM, 0, data.data(), 2500, d).runTask(); }},
      {"EraseMemory",
       [](EndDevice* d) { return EraseMemory(NSP_MSG_ID_EEPROM, 0, 9, d).runTask(); }},
      {"WriteDisplay",
       [](EndDevice* d) { return WriteDisplay(data.data(), 1, 2, 30, 4, d).runTask(); }},
      {"CaptureDisplay", [](EndDevice* d) { return CaptureDisplay(d).runTask(); }},
      {"FileOpen", [](EndDevice* d) { return FileOpen("/a/b", true, d).runTask(); }},
      {"FileRead",
       [](EndDevice* d) {
         FileRead t(3000, d);
         const TaskResult r = t.runTask();
         // Replies may carry bent counts, but the received total must never pass the 3000 bytes
         // asked for.
         EXPECT_LE(t.getReceived(), 3000u);
         return r;
       }},
      {"FileWrite", [](EndDevice* d) { return FileWrite(data.data(), 512, d).runTask(); }},
      {"FileSize", [](EndDevice* d) { return FileSize(d).runTask(); }},
      {"DirectoryRead",
       [](EndDevice* d) {
         DirectoryRead t(d);
         const TaskResult r = t.runTask();
         for (const auto& e : t.getEntries()) EXPECT_LE(e.name.size(), 1044u);
         return r;
       }},
      {"PathGet",
       [](EndDevice* d) {
         PathGet t(std::string("/Settings"), d);
         const TaskResult r = t.runTask();
         // A failed run may report no data; the pointer has to be valid only when a size is
         // reported.
         if (t.getDataSize() > 0) {
           EXPECT_NE(t.getData(), nullptr);
         }
         return r;
       }},
      {"PathSet",
       [size](EndDevice* d) {
         return PathSet(block.bytes.data(), size(block.bytes), d).runTask();
       }},
      {"PathRequestAck",
       [size](EndDevice* d) {
         return PathRequestAck(&deviceRequest, plain.data(), size(plain), d).runTask();
       }},
      {"SettingsLoad",
       [](EndDevice* d) {
         SettingsLoad t(d);
         const TaskResult r = t.runTask();
         // The two ways to ask for the size must agree even after a transfer that broke off
         // half-way.
         EXPECT_EQ(t.getDataSize(), t.data().size());
         return r;
       }},
      {"PoisLoad", [](EndDevice* d) { return PoisLoad(d).runTask(); }},
      {"GetBinaryAreas", [](EndDevice* d) { return GetBinaryAreas(d).runTask(); }},
      {"DescriptorLoad", [](EndDevice* d) { return DescriptorLoad(d).runTask(); }},
      {"SettingsSave",
       [size](EndDevice* d) {
         return SettingsSave(block.bytes.data(), size(block.bytes), d).runTask();
       }},
      {"PoisSave",
       [size](EndDevice* d) {
         return PoisSave(block.bytes.data(), size(block.bytes), d).runTask();
       }},
      {"GetWaypointAmount", [](EndDevice* d) { return GetWaypointAmount(d).runTask(); }},
      {"SettingsRead",
       [](EndDevice* d) {
         SettingsRead t(d);
         const TaskResult r = t.runTask();
         EXPECT_LE(t.getText().size(), 1040u);
         return r;
       }},
      {"SettingsWrite", [](EndDevice* d) { return SettingsWrite("a=b", d).runTask(); }},
      {"FirmwareUploadStart",
       [](EndDevice* d) { return FirmwareUploadStart(data.data(), 40, d).runTask(); }},
      {"FirmwareUploadData",
       [](EndDevice* d) { return FirmwareUploadData(data.data(), 512, d).runTask(); }},
      {"FirmwareMessage", [](EndDevice* d) { return FirmwareMessage("hello", d).runTask(); }},
  };
}

TEST(NspTransferRandomReplies, EveryTaskEnds) {
  TestSupport::LogCapture quiet(LOG_LEVEL_ERROR);
  std::map<TaskResult, int> seen;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    for (const auto& [name, run] : everyTask()) {
      SCOPED_TRACE(testing::Message() << name << ", seed " << seed);
      // The name's hash gives each task its own random stream for a seed, so tasks do not all meet
      // the same replies. The shared pointer lets copies of the script use one generator and one
      // reply count.
      auto device =
          std::make_shared<RandomDevice>(seed * 7919u + std::hash<std::string>()(name), 40);
      ScriptedConnection c([device](const WireMessage& r) { return device->answer(r); });
      // Many runs end in silence and must wait out their repeats, so 20 ms keeps the whole loop
      // short.
      SettingScope timeout(c.host(), "NSPTasks.defaultTimeout", "20");
      const TaskResult result = run(c.device());
      // A task that returns must have settled on a result; NOT_DONE would mean it left its loop
      // without one.
      EXPECT_NE(result, TaskResult::NOT_DONE);
      ++seen[result];
    }
  }
  // The random device makes the tasks end in more than one way.
  EXPECT_GE(seen.size(), 3u);
}

}  // namespace
