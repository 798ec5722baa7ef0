// The NSP device base against the emulated NSP device: identification
// and the shared information cache, the match description, the clock,
// login, memories, battery, display, activity, and how failures of the
// device reach the caller.
#include "devicebase/NspEndDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <numeric>
#include <vector>

#include "EmulatedConnection.h"
#include "NspTestDevice.h"
#include "core/Exceptions.h"
#include "devicebase/NspDeviceTasks.h"
#include "support/LogCapture.h"
#include "tasks/TaskTestSupport.h"
#include "tessarine/LittleEndian.h"
#include "tessarine/NspHost.h"
#include "tessarine/ProtocolHost.h"

namespace {

using namespace std::chrono_literals;
using NspEmu::Bytes;
using NspEmu::EmulatedConnection;
using NspEmu::Framing;
using NspEmu::Transport;
using NspTest::requestsOf;
using NspTest::TestNspDevice;
using TaskTest::SettingScope;
using TestSupport::LogCapture;
namespace bg = boost::gregorian;
namespace bpt = boost::posix_time;
namespace W = NspEmu::Wire;

constexpr std::uint8_t kRam = 5;
constexpr std::uint8_t kEeprom = 6;
constexpr std::uint8_t kExtFlash = 7;

NspEmu::DeviceModel modelWithMemories() {
  NspEmu::DeviceModel model;
  for (std::uint8_t id : {std::uint8_t{4}, kRam, kEeprom, kExtFlash}) {
    Bytes memory(8192);
    std::iota(memory.begin(), memory.end(), static_cast<std::uint8_t>(id * 16));
    model.memories[id] = memory;
  }
  return model;
}

// The counts of the memory read requests the device received.
std::vector<std::uint32_t> readCounts(NspEmu::NspEmulator& emulator, std::uint8_t memory) {
  std::vector<std::uint32_t> counts;
  for (const auto& request : requestsOf(emulator, memory, 0))
    counts.push_back(NspEmu::le32(request.data.data() + 4));
  return counts;
}

// Waits of a tenth of a second, so a silent device is given up quickly.
struct ShortWaits : SettingScope {
  explicit ShortWaits(Tessarine::NspHost& host)
      : SettingScope(host, "NSPTasks.defaultTimeout", "100") {}
};

NspEmu::Behaviour silentDevice() {
  NspEmu::Behaviour behaviour;
  behaviour.silent = true;
  return behaviour;
}

NspEmu::Behaviour refusing(std::uint8_t id, std::uint8_t subId, std::uint8_t errorFlags) {
  NspEmu::Behaviour behaviour;
  behaviour.errorReplies[{id, subId}] = errorFlags;
  return behaviour;
}

// --- Identification -------------------------------------------------------

class Identification : public testing::TestWithParam<Transport> {};

TEST_P(Identification, TheConstructorQueriesOnceAndKeepsTheWholeRecord) {
  NspEmu::DeviceModel model = modelWithMemories();
  model.identity.name = "WATCH-16-LETTERS";
  model.identity.serial = "0123456789ABCDEF";  // all 16 bytes are characters
  model.identity.software = {2, 5, 300};
  model.identity.hardware = {71, 1, 0};
  model.identity.bootLoader = {1, 0, 7};
  model.identity.maxPacketSize = 512;
  const Framing framing = GetParam() == Transport::Pty ? Framing::SerialCrc32 : Framing::None;
  EmulatedConnection c(framing, model, GetParam());
  TestNspDevice device(c.sharedHost(), false);

  ASSERT_TRUE(device.isValid());
  EXPECT_EQ(requestsOf(c.emulator(), 0).size(), 1u);
  EXPECT_EQ(device.getName(), "WATCH-16-LETTERS");
  EXPECT_EQ(device.getSerialNumber(), "0123456789ABCDEF");
  EXPECT_EQ(device.getClassName(), "NspEndDevice");
  EXPECT_EQ(device.getProtocol(), Tessarine::ProtocolType::NSP);
  EXPECT_EQ(device.getMaxPacketSize(), 512u);
  EXPECT_EQ(device.getHost(), c.sharedHost());
  int major = -1, minor = -1, patch = -1;
  EXPECT_TRUE(device.getSoftwareVersion(&major, &minor, &patch));
  EXPECT_EQ(std::vector<int>({major, minor, patch}), std::vector<int>({2, 5, 300}));
  EXPECT_TRUE(device.getHardwareVersion(&major, &minor, &patch));
  EXPECT_EQ(std::vector<int>({major, minor, patch}), std::vector<int>({71, 1, 0}));
  EXPECT_TRUE(device.getBootstrapVersion(&major, &minor, &patch));
  EXPECT_EQ(std::vector<int>({major, minor, patch}), std::vector<int>({1, 0, 7}));
  const auto info = device.getDeviceInfoTree();
  EXPECT_EQ(info.get<std::string>("version.software"), "2.5.300");
  EXPECT_EQ(info.get<std::string>("realname"), "WATCH-16-LETTERS");

  // The reported length cuts memory reads.
  std::vector<std::uint8_t> buffer(1200);
  ASSERT_EQ(device.readExtFlash(100, buffer.data(), 1200), DeviceResult::OK);
  EXPECT_EQ(readCounts(c.emulator(), kExtFlash), std::vector<std::uint32_t>({512, 512, 176}));
  const Bytes& memory = model.memories[kExtFlash];
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), memory.begin() + 100));
}

INSTANTIATE_TEST_SUITE_P(NspEndDevice, Identification,
                         testing::Values(Transport::InProcess, Transport::Pty),
                         [](const testing::TestParamInfo<Transport>& info) {
                           return std::string(NspEmu::transportName(info.param));
                         });

TEST(NspEndDevice, BasicQueryReplyGivesBootLoaderZeroAndKilobyteRequests) {
  NspEmu::DeviceModel model = modelWithMemories();
  model.identity.extendedQuery = false;
  model.identity.maxPacketSize = 256;  // not on the wire in the basic reply
  EmulatedConnection c(Framing::None, model);
  TestNspDevice device(c.sharedHost(), false);
  ASSERT_TRUE(device.isValid());
  int major = -1, minor = -1, patch = -1;
  device.getBootstrapVersion(&major, &minor, &patch);
  EXPECT_EQ(std::vector<int>({major, minor, patch}), std::vector<int>({0, 0, 0}));
  EXPECT_EQ(device.getInfo().maxPacketSize, 1024u);
  EXPECT_EQ(device.getMaxPacketSize(), 1024u);

  std::vector<std::uint8_t> buffer(2500);
  ASSERT_EQ(device.readRam(0, buffer.data(), 2500), DeviceResult::OK);
  EXPECT_EQ(readCounts(c.emulator(), kRam), std::vector<std::uint32_t>({1024, 1024, 452}));
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), model.memories[kRam].begin()));
}

TEST(NspEndDevice, TwoCandidatesWithOneCacheSendOneQuery) {
  NspEmu::DeviceModel model;
  model.identity.serial = "CACHED-SERIAL";
  model.identity.maxPacketSize = 700;
  model.assignedConnectionId = 0x4321;
  EmulatedConnection c(Framing::None, model);
  DeviceInfoCache cache;
  TestNspDevice first(c.sharedHost(), cache);
  ASSERT_TRUE(first.isValid());
  ASSERT_TRUE(cache.mValid);
  ASSERT_TRUE(cache.mInfo);
  EXPECT_EQ(cache.mInfo->getSerial(), "CACHED-SERIAL");
  EXPECT_EQ(cache.mConnectionId, 0x4321);

  // The next candidate gets a host that knows no connection yet.
  c.host().setConnectionId(0);
  TestNspDevice second(c.sharedHost(), cache);
  EXPECT_EQ(requestsOf(c.emulator(), 0).size(), 1u);
  EXPECT_TRUE(second.isValid());
  EXPECT_EQ(second.getSerialNumber(), "CACHED-SERIAL");
  EXPECT_EQ(second.getMaxPacketSize(), 700u);
  EXPECT_EQ(c.host().getConnectionId(), 0x4321);
  // The device answers only its connection: the cached id reaches it.
  bg::date date;
  EXPECT_EQ(second.getDate(date), DeviceResult::OK);
}

TEST(NspEndDevice, FailedQueryLeavesTheCacheAndTheIdentityUnknown) {
  EmulatedConnection c;
  ShortWaits waits(c.host());
  c.emulator().setBehaviour(silentDevice());
  DeviceInfoCache cache;
  cache.mClassName = "Earlier";
  TestNspDevice device(c.sharedHost(), cache);
  EXPECT_FALSE(device.isValid());
  EXPECT_FALSE(cache.mValid);
  EXPECT_FALSE(cache.mInfo);
  EXPECT_EQ(cache.mClassName, "Earlier");
  EXPECT_EQ(device.getSerialNumber(), "");

  // A match description is asked for while the device is still silent:
  // nothing is written into the tree.
  boost::property_tree::ptree tree;
  tree.put("port", "kept");
  const boost::property_tree::ptree before = tree;
  EXPECT_FALSE(device.createMatchTree(tree));
  EXPECT_EQ(tree, before);

  // Once it answers, the description queries it.
  c.emulator().setBehaviour({});
  ASSERT_TRUE(device.createMatchTree(tree));
  EXPECT_TRUE(device.isValid());
  EXPECT_EQ(tree.get<std::string>("port"), "kept");
  EXPECT_EQ(tree.get<std::string>("device"), "EMUWATCH");
  EXPECT_EQ(tree.get<std::string>("serial"), "EMU0000001");
  EXPECT_EQ(tree.get<std::string>("swVersion"), "1.2.3");
  EXPECT_EQ(tree.get<std::string>("hwVersion"), "71.1.0");
  EXPECT_EQ(tree.get<std::string>("bslVersion"), "0.9.4");
}

TEST(NspEndDevice, TheFlagAndTheRecordConstructorsSendNothing) {
  EmulatedConnection c;
  TestNspDevice unknown(c.sharedHost(), true);
  EXPECT_FALSE(unknown.isValid());
  EXPECT_FALSE(unknown.isLoggedIn());

  NspExtendedDeviceInfo info;
  std::memcpy(info.name, "GIVEN", 5);
  std::memcpy(info.serial, "S-1", 3);
  info.swVersion = {3, 1, 4};
  info.maxPacketSize = 300;
  TestNspDevice given(info, c.sharedHost());
  EXPECT_TRUE(given.isValid());
  EXPECT_EQ(given.getName(), "GIVEN");
  EXPECT_EQ(given.getSerialNumber(), "S-1");
  EXPECT_EQ(given.getMaxPacketSize(), 300u);
  EXPECT_TRUE(c.emulator().requests().empty());
}

TEST(NspEndDevice, FakeSerialOfAtMostSixteenCharactersReplacesTheSerial) {
  EmulatedConnection c;
  TestNspDevice device(c.sharedHost(), false);
  ASSERT_EQ(device.getSerialNumber(), "EMU0000001");
  EXPECT_FALSE(device.setFakeSerial("ABCDEFGHIJKLMNOPQ"));  // 17
  EXPECT_EQ(device.getSerialNumber(), "EMU0000001");
  EXPECT_TRUE(device.setFakeSerial("ABCDEFGHIJKLMNOP"));  // 16
  EXPECT_EQ(device.getSerialNumber(), "ABCDEFGHIJKLMNOP");
  EXPECT_TRUE(device.setFakeSerial("XY"));  // nothing of the longer one stays
  EXPECT_EQ(device.getSerialNumber(), "XY");
  EXPECT_TRUE(device.setFakeSerial(""));
  EXPECT_EQ(device.getSerialNumber(), "");
}

TEST(NspEndDevice, MatchTreeTakesNameAndSerialFromTheDerivedClass) {
  class Renamed : public TestNspDevice {
   public:
    using TestNspDevice::TestNspDevice;
    std::string getName() override { return "Renamed"; }
    std::string getSerialNumber() override { return "own-serial"; }
  };
  EmulatedConnection c;
  Renamed device(c.sharedHost(), false);
  boost::property_tree::ptree tree;
  ASSERT_TRUE(device.createMatchTree(tree));
  EXPECT_EQ(tree.get<std::string>("device"), "Renamed");
  EXPECT_EQ(tree.get<std::string>("serial"), "own-serial");
  EXPECT_EQ(tree.size(), 5u);
  EXPECT_EQ(requestsOf(c.emulator(), 0).size(), 1u);  // the constructor's query only
}

// --- Clock and login ------------------------------------------------------

TEST(NspEndDevice, ClockRoundTripsThroughTheDevice) {
  EmulatedConnection c;
  TestNspDevice device(c.sharedHost(), false);
  ASSERT_EQ(device.setDateAndTime(bg::date(2021, 3, 14), bpt::time_duration(13, 45, 30)),
            DeviceResult::OK);
  const auto clock = c.emulator().state().clock;
  EXPECT_EQ(clock.year, 2021);
  EXPECT_EQ(clock.month, 3);
  EXPECT_EQ(clock.day, 14);
  EXPECT_EQ(clock.hours, 13);
  EXPECT_EQ(clock.minutes, 45);
  EXPECT_EQ(clock.milliseconds, 30000);
  bg::date date;
  bpt::time_duration time;
  ASSERT_EQ(device.getDate(date), DeviceResult::OK);
  ASSERT_EQ(device.getTime(time), DeviceResult::OK);
  EXPECT_EQ(date, bg::date(2021, 3, 14));
  EXPECT_EQ(time, bpt::time_duration(13, 45, 30));
  EXPECT_FLOAT_EQ(device.getProgress(), 1.0f);

  // The local time point is set; the UTC one is not used.
  const bpt::ptime local(bg::date(2022, 12, 31), bpt::time_duration(23, 59, 58));
  const bpt::ptime utc(bg::date(2023, 1, 1), bpt::time_duration(4, 59, 58));
  ASSERT_EQ(device.setDateAndTime(local, utc), DeviceResult::OK);
  ASSERT_EQ(device.getDate(date), DeviceResult::OK);
  ASSERT_EQ(device.getTime(time), DeviceResult::OK);
  EXPECT_EQ(bpt::ptime(date, time), local);
}

TEST(NspEndDevice, RefusedDateIsReturnedAndNoTimeIsSent) {
  EmulatedConnection c;
  TestNspDevice device(c.sharedHost(), false);
  c.emulator().setBehaviour(refusing(W::kSet, 2, W::kErrorFailed));
  EXPECT_EQ(device.setDateAndTime(bg::date(2021, 3, 14), bpt::time_duration(1, 2, 3)),
            DeviceResult::ERROR);
  EXPECT_EQ(requestsOf(c.emulator(), W::kSet, 2).size(), 1u);
  EXPECT_TRUE(requestsOf(c.emulator(), W::kSet, 0).empty());
}

TEST(NspEndDevice, FailuresMapToDeviceResultsAndLeaveOutArgumentsAlone) {
  struct Case {
    const char* what;
    NspEmu::Behaviour behaviour;
    DeviceResult expected;
  };
  const Case cases[] = {
      {"failed", refusing(W::kSet, 1, W::kErrorFailed), DeviceResult::ERROR},
      {"not supported", refusing(W::kSet, 1, W::kErrorNotSupported), DeviceResult::NOT_SUPPORTED},
      {"silent", silentDevice(), DeviceResult::ERROR_TIMEOUT},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    EmulatedConnection c;
    ShortWaits waits(c.host());
    TestNspDevice device(c.sharedHost(), false);
    c.emulator().setBehaviour(test.behaviour);
    bpt::time_duration time(7, 7, 7);
    EXPECT_EQ(device.getTime(time), test.expected);
    EXPECT_EQ(time, bpt::time_duration(7, 7, 7));
  }

  // A port that goes away while the device is silent.
  EmulatedConnection c;
  ShortWaits waits(c.host());
  TestNspDevice device(c.sharedHost(), false);
  c.emulator().setBehaviour(silentDevice());
  c.emulator().clearRequests();
  bg::date date(2000, 1, 1);
  auto reading = std::async(std::launch::async, [&] { return device.getDate(date); });
  ASSERT_TRUE(c.emulator().waitForRequests(1, 30s));
  c.closeHostPort();
  ASSERT_EQ(reading.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(reading.get(), DeviceResult::PORT_ERROR);
  EXPECT_EQ(date, bg::date(2000, 1, 1));
}

TEST(NspEndDevice, LoginKeepsTheCodeAndLogoutAlwaysSucceeds) {
  EmulatedConnection c;
  ShortWaits waits(c.host());
  TestNspDevice device(c.sharedHost(), false);
  NspEndDevice::LoginCode code;
  std::iota(code.begin(), code.end(), std::uint8_t{0x41});
  ASSERT_EQ(device.login(code), DeviceResult::OK);
  EXPECT_TRUE(device.isLoggedIn());
  EXPECT_EQ(device.getLoginKey(), code);
  const auto state = c.emulator().state();
  EXPECT_TRUE(state.loggedIn);
  EXPECT_TRUE(std::equal(state.loginCode.begin(), state.loginCode.end(), code.begin()));
  // The generic login stays unsupported.
  EXPECT_EQ(static_cast<EndDevice&>(device).login(), DeviceResult::NOT_SUPPORTED);

  // A device that does not answer still ends the session here.
  c.emulator().setBehaviour(silentDevice());
  EXPECT_EQ(device.logout(), DeviceResult::OK);
  EXPECT_FALSE(device.isLoggedIn());
  EXPECT_EQ(requestsOf(c.emulator(), W::kLogin, 1).size(), 4u);

  // A refused login keeps the code and the logged-out state.
  c.emulator().setBehaviour(refusing(W::kLogin, 0, W::kErrorFailed));
  NspEndDevice::LoginCode other{};
  other[0] = 9;
  EXPECT_EQ(device.login(other), DeviceResult::ERROR);
  EXPECT_FALSE(device.isLoggedIn());
  EXPECT_EQ(device.getLoginKey(), other);
}

// --- Memories -------------------------------------------------------------

TEST(NspEndDevice, MemoriesAreWrittenReadAndErased) {
  NspEmu::DeviceModel model = modelWithMemories();
  model.identity.maxPacketSize = 1000;
  EmulatedConnection c(Framing::None, model);
  TestNspDevice device(c.sharedHost(), false);

  std::vector<std::uint8_t> data(2345);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  ASSERT_EQ(device.writeEeprom(10, data.data(), 2345), DeviceResult::OK);
  ASSERT_EQ(device.writeExtFlash(4000, data.data(), 2345), DeviceResult::OK);
  const auto state = c.emulator().state();
  EXPECT_TRUE(std::equal(data.begin(), data.end(), state.memories.at(kEeprom).begin() + 10));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), state.memories.at(kExtFlash).begin() + 4000));

  std::vector<std::uint8_t> back(2345);
  ASSERT_EQ(device.readEeprom(10, back.data(), 2345), DeviceResult::OK);
  EXPECT_EQ(back, data);
  EXPECT_FLOAT_EQ(device.getProgress(), 1.0f);
  std::vector<std::uint8_t> flash(64);
  ASSERT_EQ(device.readFlash(64, flash.data(), 64), DeviceResult::OK);
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), model.memories[4].begin() + 64));

  ASSERT_EQ(device.eraseExtFlash(4000, 100), DeviceResult::OK);
  const auto erased = c.emulator().state().memories.at(kExtFlash);
  EXPECT_TRUE(std::all_of(erased.begin() + 4000, erased.begin() + 4100,
                          [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(erased[4100], data[100]);
  const auto erase = requestsOf(c.emulator(), kExtFlash, 2);
  ASSERT_EQ(erase.size(), 1u);
  EXPECT_EQ(NspEmu::le32(erase[0].data.data()), 4000u);
  EXPECT_EQ(NspEmu::le32(erase[0].data.data() + 4), 100u);
}

TEST(NspEndDevice, RefusedReadLeavesTheBufferAlone) {
  EmulatedConnection c(Framing::None, modelWithMemories());
  TestNspDevice device(c.sharedHost(), false);
  std::vector<std::uint8_t> buffer(32, 0xAB);
  // Past the end of the emulated memory: the device answers with an error.
  EXPECT_EQ(device.readRam(8190, buffer.data(), 32), DeviceResult::ERROR);
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(32, 0xAB));
}

TEST(NspEndDevice, ExternalFlashEraseWaitsAMinutePerAttemptUnlessSet) {
  EmulatedConnection c(Framing::None, modelWithMemories());
  TestNspDevice device(c.sharedHost(), false);
  {
    Task::NSP::EraseExtFlash erase(0, 16, &device);
    ASSERT_EQ(erase.runTask(), Task::TaskResult::OK);
    EXPECT_EQ(erase.mTimeout, 60000u);
  }
  {
    SettingScope setting(c.host(), "NSPTasks.defaultTimeout", "1500");
    Task::NSP::EraseExtFlash erase(0, 16, &device);
    ASSERT_EQ(erase.runTask(), Task::TaskResult::OK);
    EXPECT_EQ(erase.mTimeout, 1500u);
    // The other memory commands keep the ordinary wait.
    Task::NSP::ReadRam read(0, 16, &device);
    ASSERT_EQ(read.runTask(), Task::TaskResult::OK);
  }
}

TEST(NspEndDevice, TasksCarryTheirOwnNamesAndMessages) {
  EmulatedConnection c;
  TestNspDevice device(c.sharedHost(), true);
  const std::uint8_t byte = 0;
  Task::NSP::ReadRam ram(0, 1, &device);
  Task::NSP::ReadFlash flash(0, 1, &device);
  Task::NSP::ReadExtFlash extFlash(0, 1, &device);
  Task::NSP::ReadEeprom eeprom(0, 1, &device);
  Task::NSP::WriteExtFlash writeExtFlash(0, &byte, 1, &device);
  Task::NSP::WriteEeprom writeEeprom(0, &byte, 1, &device);
  Task::NSP::EraseExtFlash erase(0, 1, &device);
  Task::NSP::PathDescriptorGet descriptors(&device);
  const std::vector<std::pair<const Task::NspTask*, std::pair<std::string, NspMsgId>>> tasks = {
      {&ram, {"NSP::ReadRam", 5}},
      {&flash, {"NSP::ReadFlash", 4}},
      {&extFlash, {"NSP::ReadExtFlash", 7}},
      {&eeprom, {"NSP::ReadEeprom", 6}},
      {&writeExtFlash, {"NSP::WriteExtFlash", 7}},
      {&writeEeprom, {"NSP::WriteEeprom", 6}},
      {&erase, {"NSP::EraseExtFlash", 7}},
      {&descriptors, {"NSP::PathDescriptorGet", 18}},
  };
  for (const auto& [task, expected] : tasks) {
    EXPECT_EQ(task->getName(), expected.first);
    EXPECT_EQ(task->getMsgId(), expected.second) << expected.first;
  }
  EXPECT_EQ(descriptors.getSubId(), 2u);
}

TEST(NspEndDevice, PathDescriptorGetFetchesTheDescriptorBlock) {
  NspEmu::DeviceModel model;
  model.blocks.descriptors.resize(2500);
  std::iota(model.blocks.descriptors.begin(), model.blocks.descriptors.end(), std::uint8_t{1});
  EmulatedConnection c(Framing::None, model);
  TestNspDevice device(c.sharedHost(), false);
  Task::NSP::PathDescriptorGet task(&device);
  ASSERT_EQ(task.runTask(), Task::TaskResult::OK);
  EXPECT_EQ(task.data(), model.blocks.descriptors);
  EXPECT_FALSE(requestsOf(c.emulator(), 18, 2).empty());
  EXPECT_TRUE(requestsOf(c.emulator(), 17).empty());
}

// --- Battery, display and the rest ------------------------------------------

TEST(NspEndDevice, BatteryLevelIsClampedAndZeroOnFailure) {
  const std::pair<std::uint8_t, int> levels[] = {
      {0, 0}, {80, 80}, {100, 100}, {101, 100}, {250, 100}};
  EmulatedConnection c;
  TestNspDevice device(c.sharedHost(), false);
  for (const auto& [reported, expected] : levels) {
    c.emulator().update([&](NspEmu::DeviceModel& m) {
      m.batteryLevel = reported;
      m.batteryState = 0xEE;  // the byte before the level is not it
    });
    EXPECT_EQ(device.getBatteryLevel(), expected) << int(reported);
  }
  c.emulator().setBehaviour(refusing(W::kSet, 6, W::kErrorFailed));
  EXPECT_EQ(device.getBatteryLevel(), 0);
}

TEST(NspEndDevice, DisplayIsDrivenRemotely) {
  EmulatedConnection c;
  TestNspDevice device(c.sharedHost(), false);
  ASSERT_EQ(device.captureDisplay(), DeviceResult::OK);
  EXPECT_TRUE(c.emulator().state().display.captured);
  const std::uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(device.setDisplay(2, 3, 4, 2, pixels), DeviceResult::OK);
  ASSERT_EQ(device.reverseDisplay(), DeviceResult::OK);
  ASSERT_EQ(device.releaseDisplay(), DeviceResult::OK);
  const auto display = c.emulator().state().display;
  EXPECT_FALSE(display.captured);
  EXPECT_TRUE(display.reversed);
  EXPECT_EQ(display.pixels[3 * 128 + 2], 1);
  EXPECT_EQ(display.pixels[3 * 128 + 5], 4);
  EXPECT_EQ(display.pixels[4 * 128 + 2], 5);
  EXPECT_EQ(display.pixels[4 * 128 + 5], 8);
}

TEST(NspEndDevice, FailedDisplayCommandsAreErrorsWhateverTheCause) {
  LogCapture log(LOG_LEVEL_DEBUG);
  EmulatedConnection c;
  ShortWaits waits(c.host());
  TestNspDevice device(c.sharedHost(), false);
  c.emulator().setBehaviour(refusing(W::kDebug, 0, W::kErrorNotSupported));
  EXPECT_EQ(device.captureDisplay(), DeviceResult::ERROR);
  EXPECT_TRUE(
      log.has(LOG_LEVEL_DEBUG, "Display capture failed with code: -1 (TASK_RESULT_NOT_SUPPORTED)"));
  c.emulator().setBehaviour(silentDevice());
  EXPECT_EQ(device.releaseDisplay(), DeviceResult::ERROR);
  EXPECT_TRUE(
      log.has(LOG_LEVEL_DEBUG, "Display release failed with code: -3 (TASK_RESULT_ERROR_TIMEOUT)"));
  // A rectangle the request cannot carry is refused before anything goes out.
  c.emulator().clearRequests();
  const std::vector<std::uint8_t> pixels(300 * 2);
  EXPECT_EQ(device.setDisplay(0, 255, 300, 2, pixels.data()), DeviceResult::ERROR);
  EXPECT_TRUE(c.emulator().requests().empty());
  EXPECT_TRUE(log.contains("Display write failed with code: -4 (TASK_RESULT_ERROR)"));
}

TEST(NspEndDevice, AliveCheckRestartsTheHostsActivityTimer) {
  EmulatedConnection c;
  ShortWaits waits(c.host());
  TestNspDevice device(c.sharedHost(), false);
  const auto longAgo = Timer::Clock::now() - 120s;
  c.host().getActivityTimer().setStart(longAgo);
  EXPECT_TRUE(device.isTimeouted());
  ASSERT_TRUE(device.isAlive());
  EXPECT_FALSE(device.isTimeouted());
  EXPECT_EQ(requestsOf(c.emulator(), W::kLogin, 2).size(), 1u);

  c.host().getActivityTimer().setStart(longAgo);
  device.resetTimeout();
  EXPECT_FALSE(device.isTimeouted());

  // A silent device leaves the timer where it was.
  c.host().getActivityTimer().setStart(longAgo);
  c.emulator().setBehaviour(silentDevice());
  EXPECT_FALSE(device.isAlive());
  EXPECT_TRUE(device.isTimeouted());
  // The host's time-out decides.
  c.host().setActivityTimeout(200000);
  EXPECT_FALSE(device.isTimeouted());
}

TEST(NspEndDevice, WithoutAnNspHostTheActivityOperationsAssert) {
  auto plain = std::make_shared<Tessarine::ProtocolHost>();
  TestNspDevice device(plain, true);
  EXPECT_FALSE(device.getHost());
  EXPECT_THROW(device.resetTimeout(), AssertException);
  EXPECT_THROW(device.isTimeouted(), AssertException);
  // A valid cache is taken over such a host; its connection id goes nowhere.
  DeviceInfoCache cache;
  cache.mValid = true;
  cache.mInfo = std::make_shared<NspExtendedDeviceInfo>();
  cache.mConnectionId = 7;
  TestNspDevice cached(plain, cache);
  EXPECT_TRUE(cached.isValid());
}

TEST(NspEndDevice, CalibrationIsNotImplementedAndCallsNothing) {
  static int calls = 0;
  const NspEndDevice::CalibrationCallback callback = [](std::uint32_t) { ++calls; };
  EmulatedConnection c;
  TestNspDevice device(c.sharedHost(), true);
  EXPECT_EQ(device.calibrateAccelerometer(callback), DeviceResult::NOT_IMPLEMENTED);
  EXPECT_EQ(device.calibrateCompass(callback), DeviceResult::NOT_IMPLEMENTED);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(device.binZmlChunkMustFitIntoOneNspPacket());
  EXPECT_TRUE(c.emulator().requests().empty());
}

}  // namespace
