// The ACW device base against the emulated dive computer: mostly in
// process (answers at once, the layer's pause left out, so only the tests
// of silent devices wait for real time-outs), once over a pseudo-terminal
// in the ACW line mode. Covers the identification by the model code
// table, the shared cache, the write enable sent once, the profile reads,
// the silence check and the operation lock.
#include "devicebase/AcwEndDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AcwConnection.h"
#include "PolledDeviceTestSupport.h"
#include "core/Exceptions.h"
#include "support/LogCapture.h"
#include "tessarine/CspHost.h"

namespace {

using AcwEmu::AcwDeviceModel;
using AcwEmu::AcwInProcess;
using AcwEmu::Bytes;
using DR = DeviceResult;
using boost::property_tree::ptree;
using TestSupport::hostOf;
using TestSupport::LogCapture;
using TestSupport::makeSilent;
using TestSupport::slice;
using TestSupport::TestAcwDevice;

AcwDeviceModel modelWith(std::uint8_t code, std::uint8_t software,
                         const std::array<std::uint8_t, 4>& serial) {
  AcwDeviceModel model;
  model.eeprom = AcwDeviceModel::image(code, software, serial);
  return model;
}

std::vector<std::uint8_t> commands(AcwInProcess& link) {
  std::vector<std::uint8_t> result;
  for (const AcwEmu::Request& request : link.emulator().requests())
    result.push_back(request.command);
  return result;
}

TEST(AcwEndDevice, IdentifiesTheModelFromTheEeprom) {
  LogCapture log;
  AcwInProcess link(modelWith(12, 3, {1, 2, 3, 4}));
  link.host().setActivityTimeout(60000);
  DeviceInfoCache cache;
  TestAcwDevice device(hostOf(link), cache);

  EXPECT_TRUE(log.has(LOG_LEVEL_TRACE, "taskQueryDevice: found a RAVIK"));
  EXPECT_EQ(device.getName(), "ACW");
  EXPECT_EQ(device.getDeviceInfo().swVersion.toString(), "3.0.0");
  EXPECT_EQ(device.getDeviceInfo().hwVersion.toString(), "12.0.0");
  EXPECT_EQ(device.getDeviceInfo().bslVersion.toString(), "0.0.0");
  EXPECT_EQ(device.getDeviceInfo().maxPacketSize, 0u);
  EXPECT_EQ(device.getDeviceInfo().getSerial(), "01020304");
  EXPECT_EQ(device.getSerialNumber(), "1020304");
  EXPECT_TRUE(device.isValid());
  EXPECT_FALSE(device.isQueried()) << "only the cache makes it count as queried";
  EXPECT_EQ(link.host().getActivityTimeout(), 4000u);

  // One read of 27 bytes from address 27.
  const auto requests = link.emulator().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].raw, (Bytes{0x05, 0x00, 0x1B, 0x1B, 0x05}));

  ASSERT_TRUE(cache.mValid);
  ASSERT_TRUE(cache.mInfo);
  EXPECT_EQ(cache.mInfo->getName(), "ACW");
  EXPECT_EQ(cache.mInfo->getSerial(), "01020304");

  // The description identifies the device once more.
  ptree tree;
  ASSERT_TRUE(device.createMatchTree(tree));
  EXPECT_EQ(link.emulator().requests().size(), 2u);
  EXPECT_EQ(tree.get<std::string>("device"), "ACW");
  EXPECT_EQ(tree.get<std::string>("serial"), "1020304");
  EXPECT_EQ(tree.get<std::string>("swVersion"), "3.0.0");
  EXPECT_EQ(tree.get<std::string>("hwVersion"), "12.0.0");
  EXPECT_EQ(tree.get<std::string>("bslVersion"), "0.0.0");
}

TEST(AcwEndDevice, AcceptsOnlyTheTenModelCodes) {
  struct Case {
    std::uint8_t code;
    const char* log;  // null: not accepted
  };
  const Case cases[] = {
      {1, "taskQueryDevice: found a WEXO"},
      {2, "taskQueryDevice: found a Pallan"},
      {3, "taskQueryDevice: found a QUILLO"},
      {4, "taskQueryDevice: found a MIDGEL"},
      {5, "taskQueryDevice: found a Brevo"},
      {10, "taskQueryDevice: found a  BRISCA"},
      {11, "taskQueryDevice: found a OSPREL"},
      {12, "taskQueryDevice: found a RAVIK"},
      {13, "taskQueryDevice: found a FENNIX"},
      {22, "taskQueryDevice: found a TULLO"},
      {0, nullptr},
      {6, nullptr},
      {9, nullptr},
      {14, nullptr},
      {21, nullptr},
      {23, nullptr},
      {255, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    LogCapture log;
    AcwInProcess link(modelWith(c.code, 7, {0, 0, 0, 0}));
    DeviceInfoCache cache;
    TestAcwDevice device(hostOf(link), cache);
    EXPECT_EQ(cache.mValid, c.log != nullptr);
    if (!c.log) {
      EXPECT_EQ(device.getName(), "") << "a failed identification leaves the record";
      EXPECT_FALSE(log.contains("taskQueryDevice: found a"));
      ptree tree;
      EXPECT_FALSE(device.createMatchTree(tree));
      EXPECT_TRUE(tree.empty());
      continue;
    }
    EXPECT_TRUE(log.has(LOG_LEVEL_TRACE, c.log));
    EXPECT_EQ(device.getDeviceInfo().hwVersion.major, c.code);
    EXPECT_EQ(device.getSerialNumber(), "0");
  }
}

TEST(AcwEndDevice, SilentDeviceIsNotIdentifiedNorAlive) {
  AcwInProcess link;
  makeSilent<AcwEmu::AcwBehaviour>(link);
  DeviceInfoCache cache;
  TestAcwDevice device(hostOf(link), cache);
  EXPECT_FALSE(cache.mValid);
  EXPECT_EQ(link.emulator().requests().size(), 1u) << "a read chunk gets one request";
  EXPECT_FALSE(device.isAlive());
  EXPECT_EQ(link.emulator().requests().size(), 2u);
}

TEST(AcwEndDevice, FixedAnswersOfTheBase) {
  AcwInProcess link;
  TestAcwDevice device(hostOf(link), false);
  EXPECT_EQ(device.getClassName(), "AcwEndDevice");
  EXPECT_EQ(device.getProtocol(), Tessarine::ProtocolType::ACWProt);
  EXPECT_TRUE(device.isValid());
  device.setName("RAVIK");
  EXPECT_EQ(device.getName(), "RAVIK");

  EXPECT_TRUE(link.emulator().requests().empty());
}

TEST(AcwEndDevice, WritesSendTheWriteEnableOnce) {
  AcwInProcess link;
  TestAcwDevice device(hostOf(link), false);
  EXPECT_FALSE(device.isWriteEnabled());
  const Bytes first(30, 0x11);
  const Bytes second{1, 2, 3};
  ASSERT_EQ(device.writeEeprom(0x0100, first.data(), 30), DR::OK);
  ASSERT_EQ(device.writeEeprom(0x0200, second.data(), 3), DR::OK);
  // A class that enables writes itself before writing sends no second one.
  ASSERT_EQ(device.writeEnable(), DR::OK);
  EXPECT_TRUE(device.isWriteEnabled());
  EXPECT_EQ(commands(link), (std::vector<std::uint8_t>{7, 6, 6, 6}));
  const auto requests = link.emulator().requests();
  EXPECT_EQ(requests[0].raw, (Bytes{0x07, 0xA5, 0xA2}));
  EXPECT_EQ(requests[1].count, 27);
  EXPECT_EQ(requests[2].count, 3);
  EXPECT_EQ(requests[2].address, 0x0100 + 27);
  const Bytes image = link.emulator().state().eeprom;
  EXPECT_EQ(slice(image, 0x0100, 30), first);
  EXPECT_EQ(slice(image, 0x0200, 3), second);

  Bytes read(30);
  ASSERT_EQ(device.readEeprom(0x0100, read.data(), 30), DR::OK);
  EXPECT_EQ(read, first);
}

TEST(AcwEndDevice, EnableFirstThenWriteSendsOneEnable) {
  AcwInProcess link;
  TestAcwDevice device(hostOf(link), false);
  ASSERT_EQ(device.writeEnable(), DR::OK);
  const std::uint8_t data[2] = {0xAA, 0x55};
  ASSERT_EQ(device.writeEeprom(0x0010, data, 2), DR::OK);
  EXPECT_EQ(commands(link), (std::vector<std::uint8_t>{7, 6}));
}

TEST(AcwEndDevice, FailedWriteEnableWritesNothing) {
  AcwInProcess link;
  TestAcwDevice device(hostOf(link), false);
  link.port().close();
  const std::uint8_t data[2] = {0xAA, 0x55};
  EXPECT_EQ(device.writeEeprom(0x0010, data, 2), DR::NOT_VALID_DATA);
  EXPECT_FALSE(device.isWriteEnabled());
  EXPECT_TRUE(link.port().writes().empty());
}

TEST(AcwEndDevice, ProfilesOneAfterAnother) {
  AcwInProcess link;  // profiles of 74 and 40 bytes
  TestAcwDevice device(hostOf(link), false);
  const AcwDeviceModel model = link.emulator().state();
  std::vector<std::uint8_t> buffer(AcwEndDevice::kProfileSize);
  std::uint32_t number = 0;
  ASSERT_EQ(device.readFirstProfile(buffer.data(), number), 74u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 74), model.profiles[0]);
  ASSERT_EQ(device.readNextProfile(buffer.data(), number), 40u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 40), model.profiles[1]);
  EXPECT_EQ(commands(link), (std::vector<std::uint8_t>{8, 9}));
  EXPECT_EQ(link.host().getActivityTimeout(), 4000u);
  EXPECT_EQ(device.getProgress(), 1.0f);
}

// The alive probe is an identification: a device whose EEPROM no longer
// names a model is not alive (the shared base's tests cover the timer).
TEST(AcwEndDevice, AliveProbeNeedsAKnownModelCode) {
  AcwInProcess link;
  DeviceInfoCache cache;
  TestAcwDevice device(hostOf(link), cache);
  EXPECT_TRUE(device.isAlive());
  link.emulator().update([](AcwDeviceModel& model) { model.eeprom[36] = 6; });
  EXPECT_FALSE(device.isAlive());
}

// Every operation that talks to the device holds the device's operation
// lock while it does: another thread cannot take it at any request.
TEST(AcwEndDevice, OperationsHoldTheOperationLockWhileTheyTalk) {
  std::vector<std::uint8_t> buffer(AcwEndDevice::kProfileSize);
  const std::uint8_t data[30] = {1, 2, 3};
  std::uint32_t number = 0;
  ptree tree;
  struct Case {
    const char* name;
    std::function<bool(TestAcwDevice&)> run;
  };
  const Case cases[] = {
      {"queryDevice", [](TestAcwDevice& d) { return d.queryDevice(); }},
      {"isAlive", [](TestAcwDevice& d) { return d.isAlive(); }},
      {"createMatchTree", [&](TestAcwDevice& d) { return d.createMatchTree(tree); }},
      {"readEeprom",
       [&](TestAcwDevice& d) { return d.readEeprom(0, buffer.data(), 60) == DR::OK; }},
      {"writeEeprom", [&](TestAcwDevice& d) { return d.writeEeprom(0, data, 30) == DR::OK; }},
      {"writeEnable", [](TestAcwDevice& d) { return d.writeEnable() == DR::OK; }},
      {"readFirstProfile",
       [&](TestAcwDevice& d) { return d.readFirstProfile(buffer.data(), number) == 74; }},
      {"readNextProfile",
       [&](TestAcwDevice& d) { return d.readNextProfile(buffer.data(), number) == 74; }},
      // The device answers no RAM read: the probe sees the request, and the
      // read ends with its time-out.
      {"readRam",
       [&](TestAcwDevice& d) { return d.readRam(0, buffer.data(), 10) == DR::ERROR_TIMEOUT; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AcwInProcess link;
    TestAcwDevice device(hostOf(link), false);
    TestSupport::expectLockHeldWhileTalking(link, device, c.run);
  }
}

TEST(AcwEndDevice, IdentifiedOverAPseudoTerminal) {
  AcwEmu::AcwConnection connection(modelWith(5, 2, {99, 0, 1, 2}));
  DeviceInfoCache cache;
  TestAcwDevice device(hostOf(connection), cache);
  ASSERT_TRUE(cache.mValid);
  EXPECT_EQ(device.getDeviceInfo().hwVersion.toString(), "5.0.0");
  EXPECT_EQ(device.getDeviceInfo().swVersion.toString(), "2.0.0");
  EXPECT_EQ(device.getSerialNumber(), "99000102");
}

}  // namespace
