// The CSP device base against the emulated dive computer: mostly in
// process (the emulator answers every request at once, so only the tests
// of silent devices wait for real time-outs), once over a pseudo-terminal.
// Covers the identification with its serial number and its failures, the
// shared cache, the name-gated clock and free-dive clear, the memory and
// settings transfers, the silence check, and the operation lock.
#include "devicebase/CspEndDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CspConnection.h"
#include "PolledDeviceTestSupport.h"
#include "core/Exceptions.h"
#include "support/LogCapture.h"
#include "tessarine/AcwHost.h"

namespace {

using CspEmu::Bytes;
using CspEmu::CspDeviceModel;
using CspEmu::CspInProcess;
using CspEmu::Frame;
using DR = DeviceResult;
using boost::property_tree::ptree;
using TestSupport::hostOf;
using TestSupport::LogCapture;
using TestSupport::makeSilent;
using TestSupport::slice;
using TestSupport::TestCspDevice;

CspDeviceModel modelWith(std::uint8_t code, std::size_t serialAddress,
                         const std::array<std::uint8_t, 4>& serial) {
  CspDeviceModel model;
  model.modelCode = code;
  std::copy(serial.begin(), serial.end(), model.eeprom.begin() + serialAddress);
  return model;
}

Bytes recordBytes(const NspExtendedDeviceInfo& info) {
  Bytes bytes(NspExtendedDeviceInfo::kSize);
  info.toBytes(bytes.data());
  return bytes;
}

std::vector<std::uint8_t> ids(const std::vector<Frame>& frames) {
  std::vector<std::uint8_t> result;
  for (const Frame& frame : frames) result.push_back(frame.id);
  return result;
}

TEST(CspEndDevice, IdentifiesModelAndSerialNumberFromTheEeprom) {
  struct Case {
    std::uint8_t code;
    std::size_t serialAddress;
    std::array<std::uint8_t, 4> serialBytes;
    const char* name;
    std::uint32_t maxPacket;
    const char* storedSerial;
    const char* serialNumber;
    const char* hardware;
  };
  const Case cases[] = {
      {27, 36, {12, 34, 5, 67}, "Kalder2", 240, "12340567", "12340567", "0.0.0"},
      {14, 35, {0, 0, 0, 7}, "Kalder", 120, "00000007", "7", "0.0.0"},
      {25, 36, {0, 0, 0, 0}, "Lumar2", 240, "00000000", "0", "0.0.0"},
      // Bytes of 100 and more print three digits; eight characters stay.
      {18, 35, {123, 4, 5, 6}, "Lumar", 120, "12304050", "12304050", "0.0.0"},
      {17, 35, {200, 255, 100, 1}, "Ravik3", 120, "20025510", "20025510", "17.0.0"},
      {31, 36, {0, 10, 0, 1}, "TulloZenkRental", 240, "00100001", "100001", "0.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CspInProcess link(modelWith(c.code, c.serialAddress, c.serialBytes));
    link.host().setActivityTimeout(60000);
    DeviceInfoCache cache;
    TestCspDevice device(hostOf(link), cache);

    EXPECT_TRUE(device.isValid());
    EXPECT_TRUE(device.isQueried());
    EXPECT_EQ(device.getName(), c.name);
    EXPECT_EQ(device.getDeviceInfo().getSerial(), c.storedSerial);
    EXPECT_EQ(device.getSerialNumber(), c.serialNumber);
    EXPECT_EQ(device.getMaxPacketSize(), c.maxPacket);
    EXPECT_EQ(device.getDeviceInfo().swVersion.toString(), "1.2.3");
    EXPECT_EQ(device.getDeviceInfo().hwVersion.toString(), c.hardware);
    EXPECT_EQ(device.getDeviceInfo().bslVersion.toString(), "0.0.0");
    EXPECT_EQ(link.host().getActivityTimeout(), 4000u);

    // One query, then the first 48 bytes of EEPROM.
    const std::vector<Frame> requests = link.emulator().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].id, 15);
    EXPECT_TRUE(requests[0].payload.empty());
    EXPECT_EQ(requests[1].id, 5);
    EXPECT_EQ(requests[1].payload, (Bytes{0, 0, 48}));

    ASSERT_TRUE(cache.mValid);
    ASSERT_TRUE(cache.mInfo);
    EXPECT_EQ(recordBytes(*cache.mInfo), recordBytes(device.getDeviceInfo()));

    ptree tree;
    ASSERT_TRUE(device.createMatchTree(tree));
    EXPECT_EQ(tree.get<std::string>("device"), c.name);
    EXPECT_EQ(tree.get<std::string>("serial"), c.serialNumber);
    EXPECT_EQ(tree.get<std::string>("swVersion"), "1.2.3");
    EXPECT_EQ(tree.get<std::string>("hwVersion"), c.hardware);
    EXPECT_EQ(tree.get<std::string>("bslVersion"), "0.0.0");
    EXPECT_EQ(link.emulator().requests().size(), 2u) << "a queried device asks nothing more";
  }
}

TEST(CspEndDevice, SilentDeviceIsNotIdentifiedAndIsAskedAgainForItsDescription) {
  CspInProcess link;
  makeSilent<CspEmu::CspBehaviour>(link);
  DeviceInfoCache cache;
  TestCspDevice device(hostOf(link), cache);
  EXPECT_FALSE(device.isValid());
  EXPECT_FALSE(cache.mValid);
  EXPECT_EQ(ids(link.emulator().requests()), (std::vector<std::uint8_t>{15}))
      << "the identification sends its query once";

  ptree tree;
  tree.put("kept", "yes");
  EXPECT_FALSE(device.createMatchTree(tree));
  EXPECT_EQ(tree.size(), 1u);
  EXPECT_EQ(link.emulator().requests().size(), 2u);

  // Once the device answers, the next description request identifies it.
  link.emulator().setBehaviour({});
  ASSERT_TRUE(device.createMatchTree(tree));
  EXPECT_EQ(tree.get<std::string>("device"), "Kalder2");
  EXPECT_EQ(tree.get<std::string>("serial"), "12340567");
  EXPECT_TRUE(device.isValid());
  EXPECT_FALSE(cache.mValid) << "only the construction fills the cache";
}

TEST(CspEndDevice, UnreadableSerialNumberFailsTheIdentification) {
  // The device answers its query but not the EEPROM read of its serial.
  CspInProcess link;
  CspEmu::CspBehaviour behaviour;
  behaviour.unansweredIds = {5};
  link.emulator().setBehaviour(behaviour);
  TestSupport::LogCapture log(LOG_LEVEL_ERROR);
  DeviceInfoCache cache;
  TestCspDevice device(hostOf(link), cache);

  EXPECT_FALSE(device.isValid());
  EXPECT_FALSE(device.isQueried());
  EXPECT_FALSE(cache.mValid);
  EXPECT_FALSE(cache.mInfo);
  EXPECT_EQ(device.getName(), "");
  EXPECT_EQ(device.getSerialNumber(), "0");
  EXPECT_EQ(device.getMaxPacketSize(), EndDevice::kDefaultMaxPacketSize);
  EXPECT_EQ(ids(link.emulator().requests()), (std::vector<std::uint8_t>{15, 5, 5, 5, 5}));
  EXPECT_TRUE(log.contains("the serial number of the Kalder2 could not be read"));

  // The port is tried again: with the EEPROM answering, it is identified.
  link.emulator().setBehaviour({});
  ptree tree;
  ASSERT_TRUE(device.createMatchTree(tree));
  EXPECT_EQ(tree.get<std::string>("serial"), "12340567");
  EXPECT_EQ(device.getMaxPacketSize(), 240u);
}

TEST(CspEndDevice, FixedAnswersOfTheBase) {
  CspInProcess link;
  TestCspDevice device(hostOf(link), false);
  EXPECT_EQ(device.getClassName(), "CspEndDevice");
  EXPECT_EQ(device.getProtocol(), Tessarine::ProtocolType::CSP);
  EXPECT_EQ(device.getRamSize(), 0u);
  EXPECT_EQ(device.getEepromSize(), 0u);
  EXPECT_EQ(device.loadDevice(), DR::NOT_IMPLEMENTED);

  device.setName("ABCDEFGHIJKLMNOPQRS");
  EXPECT_EQ(device.getName(), "ABCDEFGHIJKLMNO") << "the field keeps its terminating zero";

  // What CSP does not offer is in PolledEndDevice_test.cpp.
  EXPECT_TRUE(link.emulator().requests().empty());
}

TEST(CspEndDevice, ClockOnlyForTheModelsThatHaveOneOverCsp) {
  struct Case {
    const char* name;
    bool settable;
  };
  const Case cases[] = {
      {"Kalder2", true},         {"Tesmo2", true},     {"Lumar2", true},
      {"LumarF", true},          {"Vantra", true},     {"TulloZenk", true},
      {"TulloZenkRental", true}, {"BriscaZenk", true}, {"BriscaZenkLite", true},
      {"Tralox", false},         {"Lumar", false},     {"Kalder", false},
      {"Ravik3", false},         {"NerioProd", false}, {"Tullo", false},
  };
  const EndDevice::Date date(2014, 3, 7);
  const EndDevice::TimeOfDay time(13, 5, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CspInProcess link;
    TestCspDevice device(hostOf(link), false);
    device.setName(c.name);
    if (!c.settable) {
      EXPECT_EQ(device.setDateAndTime(date, time), DR::NOT_SUPPORTED);
      EXPECT_EQ(
          device.setDateAndTime(EndDevice::TimePoint(date, time), EndDevice::TimePoint(date, time)),
          DR::NOT_SUPPORTED);
      EXPECT_TRUE(link.emulator().requests().empty());
      continue;
    }
    ASSERT_EQ(device.setDateAndTime(date, time), DR::OK);
    const std::vector<Frame> requests = link.emulator().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].id, 16);
    EXPECT_EQ(requests[0].payload, (Bytes{7, 222, 3, 7, 13, 5, 9}));
  }
}

TEST(CspEndDevice, ClockFromTimestampsTakesTheLocalOne) {
  CspInProcess link;
  TestCspDevice device(hostOf(link), false);
  device.setName("Lumar2");
  const EndDevice::TimePoint local(EndDevice::Date(2021, 12, 31), EndDevice::TimeOfDay(23, 59, 58));
  const EndDevice::TimePoint utc(EndDevice::Date(2022, 1, 1), EndDevice::TimeOfDay(4, 59, 58));
  ASSERT_EQ(device.setDateAndTime(local, utc), DR::OK);
  const CspEmu::Clock clock = link.emulator().state().clock;
  EXPECT_EQ(clock.year, 2021);
  EXPECT_EQ(clock.month, 12);
  EXPECT_EQ(clock.day, 31);
  EXPECT_EQ(clock.hours, 23);
  EXPECT_EQ(clock.minutes, 59);
  EXPECT_EQ(clock.seconds, 58);

  // A time point that is no calendar time is refused before anything goes.
  link.emulator().clearRequests();
  TestSupport::LogCapture log(LOG_LEVEL_ERROR);
  EXPECT_EQ(device.setDateAndTime(EndDevice::TimePoint(), utc), DR::ERROR);
  EXPECT_TRUE(log.contains("nothing sent"));
  EXPECT_TRUE(link.emulator().requests().empty());
}

TEST(CspEndDevice, FreeDiveClearByModel) {
  struct Case {
    const char* name;
    bool served;
    Bytes payload;
  };
  const Case cases[] = {
      {"Lumar", true, {15, 0, 0, 0}}, {"Lumar2", true, {15}},   {"Kalder2", true, {15}},
      {"Tesmo2", true, {15}},         {"LumarF", true, {15}},   {"Vantra", false, {}},
      {"Tralox", false, {}},          {"TulloZenk", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CspInProcess link;
    TestCspDevice device(hostOf(link), false);
    device.setName(c.name);
    if (!c.served) {
      EXPECT_EQ(device.clearFreeDiveHistory(), DR::NOT_SUPPORTED);
      EXPECT_TRUE(link.emulator().requests().empty());
      continue;
    }
    ASSERT_EQ(device.clearFreeDiveHistory(), DR::OK);
    const std::vector<Frame> requests = link.emulator().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].id, 64);
    EXPECT_EQ(requests[0].payload, c.payload);
    EXPECT_EQ(link.emulator().state().freeDiveClears, 1u);
  }
}

TEST(CspEndDevice, MemoryTransfersInChunksOfTheLargestPacket) {
  CspInProcess link(modelWith(14, 35, {1, 2, 3, 4}));  // Kalder: packets of 120
  DeviceInfoCache cache;
  TestCspDevice device(hostOf(link), cache);
  ASSERT_EQ(device.getMaxPacketSize(), 120u);
  link.emulator().clearRequests();

  Bytes data(300);
  ASSERT_EQ(device.readEeprom(0x0100, data.data(), 300), DR::OK);
  EXPECT_EQ(data, slice(link.emulator().state().eeprom, 0x0100, 300));
  std::vector<Frame> requests = link.emulator().requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].payload, (Bytes{0x01, 0x00, 120}));
  EXPECT_EQ(requests[1].payload, (Bytes{0x01, 0x78, 120}));
  EXPECT_EQ(requests[2].payload, (Bytes{0x01, 0xF0, 60}));

  Bytes ram(50);
  ASSERT_EQ(device.readRam(0x0010, ram.data(), 50), DR::OK);
  EXPECT_EQ(ram, slice(link.emulator().state().ram, 0x0010, 50));
  EXPECT_EQ(link.emulator().requests().back().id, 2);

  link.emulator().clearRequests();
  const Bytes written{9, 8, 7, 6, 5};
  ASSERT_EQ(device.writeEeprom(0x0200, written.data(), 5), DR::OK);
  requests = link.emulator().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].id, 6);
  EXPECT_EQ(requests[0].payload, (Bytes{0x02, 0x00, 5, 9, 8, 7, 6, 5}));
  EXPECT_EQ(slice(link.emulator().state().eeprom, 0x0200, 5), written);
}

TEST(CspEndDevice, MemoryProgressGoesToTheCallersFunctionOtherProgressToTheDevice) {
  CspInProcess link;
  TestCspDevice device(hostOf(link), false);
  struct Seen {
    void* context = nullptr;
    std::vector<float> values;
  } seen;
  device.setProgressCB(
      [](void* context, Task::DeviceTask*, float progress) {
        static_cast<Seen*>(context)->values.push_back(progress);
        static_cast<Seen*>(context)->context = context;
      },
      &seen);

  Bytes data(16);
  ASSERT_EQ(device.readEeprom(0, data.data(), 16), DR::OK);
  // Percent of the progress reporter's scale: the read is an operation of
  // its own, from 0 to 100, its task's steps at most 99.
  ASSERT_GE(seen.values.size(), 3u);
  EXPECT_EQ(seen.values.front(), 0.0f);
  EXPECT_EQ(seen.values[seen.values.size() - 2], 99.0f);
  EXPECT_EQ(seen.values.back(), 100.0f);
  EXPECT_EQ(seen.context, &seen);
  EXPECT_EQ(device.getProgress(), 0.0f);

  seen.values.clear();
  Bytes mixtures(48);
  ASSERT_EQ(device.readMixtures(mixtures.data(), 48), DR::OK);
  EXPECT_TRUE(seen.values.empty());
  EXPECT_EQ(device.getProgress(), 1.0f);
}

TEST(CspEndDevice, FailedReadLeavesTheBufferAsItWas) {
  CspInProcess link;
  TestCspDevice device(hostOf(link), false);
  link.port().close();
  Bytes buffer(8, 0xAB);
  EXPECT_EQ(device.readEeprom(0, buffer.data(), 8), DR::PROTOCOL_ERROR);
  EXPECT_EQ(device.readSetPoint(buffer.data(), 8), DR::PROTOCOL_ERROR);
  EXPECT_EQ(buffer, Bytes(8, 0xAB));
}

TEST(CspEndDevice, SettingsTransfers) {
  CspInProcess link;
  TestCspDevice device(hostOf(link), false);
  const CspDeviceModel before = link.emulator().state();

  Bytes mixtures(48), diluents(18);
  ASSERT_EQ(device.readMixtures(mixtures.data(), 48), DR::OK);
  EXPECT_EQ(mixtures, before.ocMixtures);
  ASSERT_EQ(device.readDiluents(diluents.data(), 18), DR::OK);
  EXPECT_EQ(diluents, before.ccMixtures);
  const Bytes newMixtures(48, 0x21), newDiluents(18, 0x32);
  ASSERT_EQ(device.writeMixtures(newMixtures.data(), 48), DR::OK);
  ASSERT_EQ(device.writeDiluents(newDiluents.data(), 18), DR::OK);

  std::uint8_t alarms[4] = {};
  ASSERT_EQ(device.readAlarms(8, alarms, 4), DR::OK);
  EXPECT_EQ(Bytes(alarms, alarms + 4), (Bytes{8, 1, 2, 3}));
  const std::uint8_t newAlarms[4] = {4, 3, 2, 1};
  ASSERT_EQ(device.writeAlarms(9, newAlarms, 4), DR::OK);

  std::uint8_t tissue[3] = {};
  ASSERT_EQ(device.readTissueCalcSetting(0, tissue, 3), DR::OK);
  EXPECT_EQ(Bytes(tissue, tissue + 3), (Bytes{0, 30, 85}));
  const std::uint8_t newTissue[3] = {0, 40, 75};
  ASSERT_EQ(device.writeTissueCalcSetting(0, newTissue, 3), DR::OK);

  std::uint8_t setPoint[8] = {};
  ASSERT_EQ(device.readSetPoint(setPoint, 8), DR::OK);
  EXPECT_EQ(Bytes(setPoint, setPoint + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  const std::uint8_t newSetPoint[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  ASSERT_EQ(device.writeSetPoint(newSetPoint, 8), DR::OK);

  ASSERT_EQ(device.writeDiveMode(3), DR::OK);
  ASSERT_EQ(device.resetHistory(), DR::OK);

  const CspDeviceModel after = link.emulator().state();
  EXPECT_EQ(after.ocMixtures, newMixtures);
  EXPECT_EQ(after.ccMixtures, newDiluents);
  EXPECT_EQ(after.lastWrittenAlarms, (std::array<std::uint8_t, 4>{4, 3, 2, 1}));
  EXPECT_EQ(after.lastWrittenTissueSetting, (std::array<std::uint8_t, 3>{0, 40, 75}));
  EXPECT_EQ(after.setPoint, (std::array<std::uint8_t, 8>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(after.diveMode, 3);
  EXPECT_EQ(after.maxDepthClears, 1u);
  EXPECT_EQ(ids(link.emulator().requests()),
            (std::vector<std::uint8_t>{48, 56, 49, 57, 50, 51, 52, 53, 54, 55, 58, 32}));
}

// Every operation that talks to the device holds the device's operation
// lock while it does: another thread cannot take it at any request.
TEST(CspEndDevice, OperationsHoldTheOperationLockWhileTheyTalk) {
  std::uint8_t buffer[300] = {};
  const std::uint8_t data[48] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ptree tree;
  struct Case {
    const char* name;
    std::function<bool(TestCspDevice&)> run;
  };
  const Case cases[] = {
      {"queryDevice", [](TestCspDevice& d) { return d.queryDevice(); }},
      {"isAlive", [](TestCspDevice& d) { return d.isAlive(); }},
      {"createMatchTree", [&](TestCspDevice& d) { return d.createMatchTree(tree); }},
      {"readRam", [&](TestCspDevice& d) { return d.readRam(0, buffer, 300) == DR::OK; }},
      {"readEeprom", [&](TestCspDevice& d) { return d.readEeprom(0, buffer, 300) == DR::OK; }},
      {"writeEeprom", [&](TestCspDevice& d) { return d.writeEeprom(0, data, 48) == DR::OK; }},
      {"setDateAndTime",
       [](TestCspDevice& d) {
         return d.setDateAndTime(EndDevice::Date(2020, 2, 2), EndDevice::TimeOfDay(1, 2, 3)) ==
                DR::OK;
       }},
      {"resetHistory", [](TestCspDevice& d) { return d.resetHistory() == DR::OK; }},
      {"clearFreeDiveHistory", [](TestCspDevice& d) { return d.clearFreeDiveHistory() == DR::OK; }},
      {"readMixtures", [&](TestCspDevice& d) { return d.readMixtures(buffer, 48) == DR::OK; }},
      {"readDiluents", [&](TestCspDevice& d) { return d.readDiluents(buffer, 18) == DR::OK; }},
      {"writeMixtures", [&](TestCspDevice& d) { return d.writeMixtures(data, 48) == DR::OK; }},
      {"writeDiluents", [&](TestCspDevice& d) { return d.writeDiluents(data, 18) == DR::OK; }},
      {"readAlarms", [&](TestCspDevice& d) { return d.readAlarms(8, buffer, 4) == DR::OK; }},
      {"writeAlarms", [&](TestCspDevice& d) { return d.writeAlarms(8, data, 4) == DR::OK; }},
      {"readTissueCalcSetting",
       [&](TestCspDevice& d) { return d.readTissueCalcSetting(0, buffer, 3) == DR::OK; }},
      {"writeTissueCalcSetting",
       [&](TestCspDevice& d) { return d.writeTissueCalcSetting(0, data, 3) == DR::OK; }},
      {"readSetPoint", [&](TestCspDevice& d) { return d.readSetPoint(buffer, 8) == DR::OK; }},
      {"writeSetPoint", [&](TestCspDevice& d) { return d.writeSetPoint(data, 8) == DR::OK; }},
      {"writeDiveMode", [](TestCspDevice& d) { return d.writeDiveMode(1) == DR::OK; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CspInProcess link;
    TestCspDevice device(hostOf(link), false);
    device.setName("Kalder2");
    TestSupport::expectLockHeldWhileTalking(link, device, c.run);
  }
}

TEST(CspEndDevice, IdentifiedOverAPseudoTerminal) {
  CspEmu::CspConnection connection(modelWith(26, 36, {98, 7, 65, 4}));
  DeviceInfoCache cache;
  TestCspDevice device(hostOf(connection), cache);
  ASSERT_TRUE(device.isValid());
  EXPECT_EQ(device.getName(), "Tesmo2");
  EXPECT_EQ(device.getSerialNumber(), "98076504");
  EXPECT_TRUE(cache.mValid);
  Bytes alarms(4);
  EXPECT_EQ(device.readAlarms(2, alarms.data(), 4), DR::OK);
  EXPECT_EQ(alarms, (Bytes{2, 1, 2, 3}));
}

}  // namespace
