// What the CSP and ACW device bases share, tested once over both against
// their in-process emulators: the cache taken by a second candidate, the
// constructors that do not identify, the operations neither protocol
// offers, the silence check with its alive probe, and the operation lock
// held while a silent device is waited out.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AcwConnection.h"
#include "CspConnection.h"
#include "PolledDeviceTestSupport.h"
#include "core/Exceptions.h"
#include "devicebase/AcwEndDevice.h"
#include "devicebase/CspEndDevice.h"
#include "tessarine/AcwHost.h"
#include "tessarine/CspHost.h"

namespace {

using DR = DeviceResult;
using boost::property_tree::ptree;
using TestSupport::hostOf;
using TestSupport::makeSilent;
using TestSupport::TestAcwDevice;
using TestSupport::TestCspDevice;

// What the tests need to know of each base.
struct Csp {
  using Link = CspEmu::CspInProcess;
  using Device = TestCspDevice;
  using Behaviour = CspEmu::CspBehaviour;
  using OtherHost = Tessarine::AcwHost;
  // A "Kalder" (packets of 120) with the serial number's four bytes.
  static std::unique_ptr<Link> link(const std::array<std::uint8_t, 4>& serial) {
    CspEmu::CspDeviceModel model;
    model.modelCode = 14;
    // The serial number lies in the four EEPROM bytes from offset 35. The bytes {1, 2, 3, 4} come
    // back from the device as "1020304": two digits for each byte, with the zero in front dropped.
    std::copy(serial.begin(), serial.end(), model.eeprom.begin() + 35);
    return std::make_unique<Link>(model);
  }
  static std::unique_ptr<Link> link() { return std::make_unique<Link>(); }
  static constexpr const char* kName = "Kalder";
  static constexpr std::uint32_t kMaxPacket = 120;
  // The first request of an identification (the query).
  static constexpr std::uint8_t kIdentifyId = 15;
  // Lists the request ids in the order the emulator received them, so a test can compare the whole
  // exchange with a plain vector of numbers.
  static std::vector<std::uint8_t> ids(Link& link) {
    std::vector<std::uint8_t> result;
    for (const CspEmu::Frame& frame : link.emulator().requests()) result.push_back(frame.id);
    return result;
  }
  // An operation on a silent device and the request it repeats: four
  // waits of 2000 ms.
  static constexpr std::uint8_t kLongId = 48;
  // The buffer is filled with 0x5A first, so a read that times out but has already written to it
  // is noticed. Both conditions must hold: the timeout is reported, and all 48 bytes are as
  // before.
  static bool longOperation(Device& device) {
    std::vector<std::uint8_t> mixtures(48, 0x5A);
    const DR result = device.readMixtures(mixtures.data(), 48);
    return result == DR::ERROR_TIMEOUT && mixtures == std::vector<std::uint8_t>(48, 0x5A);
  }
  // Adds nothing to the shared list of refused operations, so for CSP only the operations named in
  // the test itself are checked.
  static std::vector<std::function<DR(Device&)>> unsupported() { return {}; }
};

// Offers the same member names as Csp, because the typed tests reach them through TypeParam. A
// member that a test uses has to exist in both structs, or the suite does not compile for one of
// the bases.
struct Acw {
  using Link = AcwEmu::AcwInProcess;
  using Device = TestAcwDevice;
  using Behaviour = AcwEmu::AcwBehaviour;
  using OtherHost = Tessarine::CspHost;
  static std::unique_ptr<Link> link(const std::array<std::uint8_t, 4>& serial) {
    AcwEmu::AcwDeviceModel model;
    model.eeprom = AcwEmu::AcwDeviceModel::image(22, 9, serial);
    return std::make_unique<Link>(model);
  }
  static std::unique_ptr<Link> link() { return std::make_unique<Link>(); }
  static constexpr const char* kName = "ACW";
  // An ACW device is expected to report 0 as its packet size, also when its data comes from the
  // cache.
  static constexpr std::uint32_t kMaxPacket = 0;
  // The identification is one EEPROM read.
  static constexpr std::uint8_t kIdentifyId = 5;
  static std::vector<std::uint8_t> ids(Link& link) {
    std::vector<std::uint8_t> result;
    for (const AcwEmu::Request& request : link.emulator().requests())
      result.push_back(request.command);
    return result;
  }
  static constexpr std::uint8_t kLongId = 8;
  // The profile read returns a length and no result code, so failure shows as length 0. The 0x5A
  // pattern again proves that nothing was written into the buffer.
  static bool longOperation(Device& device) {
    std::vector<std::uint8_t> buffer(AcwEndDevice::kProfileSize, 0x5A);
    std::uint32_t number = 0;
    const std::uint16_t length = device.readFirstProfile(buffer.data(), number);
    return length == 0 && buffer == std::vector<std::uint8_t>(AcwEndDevice::kProfileSize, 0x5A);
  }
  // ACW has no clock at all.
  static std::vector<std::function<DR(Device&)>> unsupported() {
    // The lambda captures nothing and builds its date and time inside the call, so it stays valid
    // after this function has returned.
    return {[](Device& d) {
      return d.setDateAndTime(EndDevice::Date(2020, 1, 1), EndDevice::TimeOfDay(1, 2, 3));
    }};
  }
};

// The fixture holds no state. Each test builds its own link and device, so the request log, the
// timeout and the cache never carry over from one test to the next.
template <typename Base>
class PolledEndDeviceTest : public ::testing::Test {};

using Bases = ::testing::Types<Csp, Acw>;
TYPED_TEST_SUITE(PolledEndDeviceTest, Bases);

TYPED_TEST(PolledEndDeviceTest, SecondCandidateTakesTheCacheWithoutSending) {
  using Device = typename TypeParam::Device;
  const auto link = TypeParam::link({1, 2, 3, 4});
  DeviceInfoCache cache;
  // The first device has to ask the emulator for its identity, and this fills the cache that the
  // second one reads.
  Device first(hostOf(*link), cache);
  ASSERT_TRUE(cache.mValid);
  // From here on the log holds only what the second candidate sends, which has to be nothing.
  link->emulator().clearRequests();
  // A value that differs from the expected 4000, so the check below proves that the constructor
  // sets the timeout even when the identity comes from the cache.
  link->host().setActivityTimeout(60000);

  Device second(hostOf(*link), cache);
  EXPECT_TRUE(link->emulator().requests().empty());
  EXPECT_TRUE(second.isValid());
  EXPECT_TRUE(second.isQueried());
  EXPECT_EQ(second.getName(), TypeParam::kName);
  EXPECT_EQ(second.getSerialNumber(), "1020304");
  EXPECT_EQ(second.getMaxPacketSize(), TypeParam::kMaxPacket);
  EXPECT_EQ(link->host().getActivityTimeout(), 4000u);
  ptree tree;
  ASSERT_TRUE(second.createMatchTree(tree));
  EXPECT_EQ(tree.get<std::string>("serial"), "1020304");
  // Checked a second time because the getters and the match tree must also work from the stored
  // data without a request.
  EXPECT_TRUE(link->emulator().requests().empty());

  // A cache marked valid without a record is no record: the device asks.
  DeviceInfoCache empty;
  empty.mValid = true;
  Device third(hostOf(*link), empty);
  // An assertion that ends the test, since calling front() on an empty vector in the next line
  // would be undefined.
  ASSERT_FALSE(TypeParam::ids(*link).empty());
  EXPECT_EQ(TypeParam::ids(*link).front(), TypeParam::kIdentifyId);
}

TYPED_TEST(PolledEndDeviceTest, ConstructorsWithoutIdentification) {
  using Device = typename TypeParam::Device;
  const auto link = TypeParam::link();
  link->host().setActivityTimeout(60000);
  // With false the constructor sends no query, but it still sets the host's activity timeout, here
  // from 60000 to 4000.
  Device unqueried(hostOf(*link), false);
  EXPECT_EQ(link->host().getActivityTimeout(), 4000u);
  EXPECT_FALSE(unqueried.isQueried());

  NspExtendedDeviceInfo record;
  std::strcpy(record.name, "Tesmo2");
  std::strcpy(record.serial, "00012345");
  record.swVersion = {2, 0, 7};
  record.maxPacketSize = 240;
  // Another marker value. The constructor that takes a record is expected to leave the timeout
  // alone, so 1234 must still be there afterwards, unlike the 4000 set by the constructor above.
  link->host().setActivityTimeout(1234);
  Device fromRecord(record, hostOf(*link));
  EXPECT_TRUE(fromRecord.isValid());
  EXPECT_TRUE(fromRecord.isQueried());
  EXPECT_EQ(fromRecord.getName(), "Tesmo2");
  // The zeros in front of the recorded serial number are dropped: "00012345" is reported as
  // "12345".
  EXPECT_EQ(fromRecord.getSerialNumber(), "12345");
  EXPECT_EQ(fromRecord.getMaxPacketSize(), 240u);
  EXPECT_EQ(link->host().getActivityTimeout(), 1234u);
  ptree tree;
  EXPECT_TRUE(fromRecord.createMatchTree(tree));
  EXPECT_EQ(tree.get<std::string>("swVersion"), "2.0.7");
  // Nothing has cleared the log since the link was made, so this one check covers both
  // constructors and the match tree.
  EXPECT_TRUE(link->emulator().requests().empty());
}

TYPED_TEST(PolledEndDeviceTest, RefusesAHostOfAnotherKind) {
  using Device = typename TypeParam::Device;
  using OtherHost = typename TypeParam::OtherHost;
  DeviceInfoCache cache;
  // The host is checked when the device is built, in each of the three constructors. A host of the
  // other protocol and a null host both end in DeviceException, so no device exists without a host
  // it can use.
  EXPECT_THROW(Device(std::make_shared<OtherHost>(), cache), DeviceException);
  EXPECT_THROW(Device(nullptr, false), DeviceException);
  EXPECT_THROW(Device(NspExtendedDeviceInfo{}, std::make_shared<OtherHost>()), DeviceException);
}

TYPED_TEST(PolledEndDeviceTest, WhatNeitherProtocolOffersAnswersNotSupportedUnsent) {
  using Device = typename TypeParam::Device;
  const auto link = TypeParam::link();
  // Built without identification so that the request log starts empty and the last check can
  // demand that it still is.
  Device device(hostOf(*link), false);
  std::uint8_t buffer[16] = {};
  EndDevice::Date date(2020, 1, 1);
  EndDevice::TimeOfDay time(1, 2, 3);
  // The lambdas hold references to the locals above. They are called before the test returns, so
  // these references stay valid.
  std::vector<std::function<DR(Device&)>> unsupported = {
      [&](Device& d) { return d.getDate(date); },
      [&](Device& d) { return d.setDate(date); },
      [&](Device& d) { return d.getTime(time); },
      [&](Device& d) { return d.setTime(time); },
      [&](Device& d) { return d.readFlash(0, buffer, 16); },
      [&](Device& d) { return d.readExtFlash(0, buffer, 16); },
      [&](Device& d) { return d.writeExtFlash(0, buffer, 16); },
      [](Device& d) { return d.restart(); },
  };
  for (auto& own : TypeParam::unsupported()) unsupported.push_back(own);
  for (const auto& operation : unsupported) EXPECT_EQ(operation(device), DR::NOT_SUPPORTED);
  EXPECT_TRUE(link->emulator().requests().empty());
}

TYPED_TEST(PolledEndDeviceTest, SilenceCheckAndAliveProbe) {
  using Device = typename TypeParam::Device;
  const auto link = TypeParam::link({1, 2, 3, 4});
  DeviceInfoCache cache;
  Device device(hostOf(*link), cache);
  // A reference to the host's own timer. Moving its start into the past imitates a silent period
  // without sleeping: 3000 ms lies below the timeout of 4000 and 4500 ms above it.
  Timer& timer = link->host().getActivityTimer();

  timer.setStart(Timer::Clock::now() - std::chrono::milliseconds(3000));
  EXPECT_FALSE(device.isTimeouted());
  timer.setStart(Timer::Clock::now() - std::chrono::milliseconds(4500));
  EXPECT_TRUE(device.isTimeouted());

  // The probe identifies the device once more, without storing the
  // answer, and restarts the timer.
  link->emulator().clearRequests();
  // The emulator would answer with the real name, so a probe that stored its answer would
  // overwrite this one.
  device.setName("RENAMED");
  EXPECT_TRUE(device.isAlive());
  EXPECT_FALSE(device.isTimeouted());
  EXPECT_EQ(TypeParam::ids(*link), (std::vector<std::uint8_t>{TypeParam::kIdentifyId}));
  EXPECT_EQ(device.getName(), "RENAMED");

  // The probe has just restarted the timer, so it must be made to expire again before resetTimeout
  // can show any effect.
  timer.setStart(Timer::Clock::now() - std::chrono::milliseconds(4500));
  device.resetTimeout();
  EXPECT_FALSE(device.isTimeouted());
}

TYPED_TEST(PolledEndDeviceTest, AnotherThreadWaitsOutAnOperationOnASilentDevice) {
  using Device = typename TypeParam::Device;
  const auto link = TypeParam::link();
  Device device(hostOf(*link), false);
  // Silenced only after the device exists, and the constructor sends nothing, so the first request
  // in the log belongs to the long operation.
  makeSilent<typename TypeParam::Behaviour>(*link);
  bool asExpected = false;
  std::thread operation([&] { asExpected = TypeParam::longOperation(device); });
  // Once the emulator has seen the first request, the operation is known to be running and to hold
  // the lock. Without this wait the attempt to lock could come before the thread has started.
  ASSERT_TRUE(link->emulator().waitForRequests(1, std::chrono::seconds(20)));
  // The operation goes on for three more waits of 2000 ms.
  EXPECT_FALSE(device.tryLockOperations().owns_lock());
  // The thread writes asExpected, so it may be read only after the join. The join also ensures
  // that all requests are in the log.
  operation.join();
  EXPECT_TRUE(asExpected) << "failed, the buffer untouched";
  // Four equal ids are the first request and its three repeats, one for each wait of 2000 ms.
  EXPECT_EQ(TypeParam::ids(*link), std::vector<std::uint8_t>(4, TypeParam::kLongId));
  EXPECT_EQ(link->host().getActivityTimeout(), 4000u);
  // The lock must be free again although the operation failed.
  EXPECT_TRUE(device.tryLockOperations().owns_lock());
}

}  // namespace
