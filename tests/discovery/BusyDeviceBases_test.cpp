// Device classes over the NSP, CSP and ACW bases, written as a device
// family would write them: they override the hooks of the device
// operations and take no lock of their own. Each operation is held busy
// inside its hook while the device manager runs its silence check, which
// must skip the device without probing it; once the operation ends, the
// next pass probes it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DiscoveryTestSupport.h"
#include "devicebase/AcwEndDevice.h"
#include "devicebase/CspEndDevice.h"
#include "devicebase/NspEndDevice.h"
#include "discovery/DeviceManager.h"
#include "platform/SerialEnumeration_fake.h"
#include "support/LogCapture.h"
#include "tessarine/AcwHost.h"
#include "tessarine/CspHost.h"
#include "tessarine/NspHost.h"

namespace DiscoveryTest {
namespace {

using DR = DeviceResult;
using boost::property_tree::ptree;

// Where a hook of the operation under test waits while the test holds the
// device busy: held for one thread, a hook on that thread reports that it
// entered and waits until the test lets go; hooks on other threads (the
// device manager's probe) and hooks after the release pass at once.
class Gate {
 public:
  // Call it on the thread that will run the operation, before the operation starts, because it
  // records the calling thread. Clearing mEntered keeps an earlier entry from satisfying
  // waitEntered.
  void holdThisThread() {
    std::lock_guard<std::mutex> lock(mMutex);
    mHolder = std::this_thread::get_id();
    mEntered = false;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mMutex);
    // A default thread id belongs to no running thread. It ends the wait in pass() and lets later
    // hooks straight through.
    mHolder = std::thread::id();
    mChanged.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> lock(mMutex);
    // Hooks on a thread that is not held return here. A probe from the device manager during the
    // hold would therefore show up in the counters instead of blocking the test.
    if (mHolder != std::this_thread::get_id()) return;
    mEntered = true;
    // The one condition variable serves both directions, so this wakes waitEntered, and the notify
    // in release wakes the wait below.
    mChanged.notify_all();
    // The wait gives up mMutex, without which release could not get in. The predicate guards
    // against spurious wake-ups.
    mChanged.wait(lock, [this] { return mHolder == std::thread::id(); });
  }
  // Returns false after 30 seconds if no held hook was reached, as when an operation returns
  // without calling its hook.
  bool waitEntered() {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(30), [this] { return mEntered; });
  }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  // Empty means that no thread is held, which is also the state of a new gate.
  std::thread::id mHolder;
  bool mEntered = false;
};

// What every busy class counts and waits in.
struct Busy {
  Gate gate;
  // Atomic because the hooks count on whichever thread runs them, while the test reads the values
  // from its own.
  std::atomic<int> aliveProbes{0};
  std::atomic<int> timeoutChecks{0};
};

// Every hook of EndDevice's operations over one base: waits at the gate,
// talks to nothing, and locks nothing.
template <typename Base>
class BusyDevice : public Base, public Busy {
 public:
  using Date = EndDevice::Date;
  using TimeOfDay = EndDevice::TimeOfDay;
  using TimePoint = EndDevice::TimePoint;

  using Base::Base;
  std::string getDeviceFamily() override { return "busy test family"; }
  // Always silent, so the check would probe the device whenever it looks.
  bool isTimeouted() override {
    // The count shows whether the silence check got as far as asking the device, even if no probe
    // followed.
    ++timeoutChecks;
    return true;
  }

 protected:
  // Waits if this thread is held and then reports success, so an operation ends normally once
  // released and a probe counts as answered.
  DR held() {
    gate.pass();
    return DR::OK;
  }
  bool doQueryDevice() override { return held() == DR::OK; }
  bool doIsAlive() override {
    // Counted before the gate: when isAlive itself is the held operation, its own probe is already
    // in the count by the time waitEntered returns.
    ++aliveProbes;
    return held() == DR::OK;
  }
  // Output arguments here and below are left as they came, since the test looks at locking and not
  // at data.
  DR doGetDate(Date&) override { return held(); }
  DR doSetDate(const Date&) override { return held(); }
  DR doGetTime(TimeOfDay&) override { return held(); }
  DR doSetTime(const TimeOfDay&) override { return held(); }
  DR doSetDateAndTime(const Date&, const TimeOfDay&) override { return held(); }
  DR doSetDateAndTime(const TimePoint&, const TimePoint&) override { return held(); }
  DR doLogin() override { return held(); }
  DR doLogout() override { return held(); }
  DR doReadRam(std::uint32_t, std::uint8_t*, std::uint32_t) override { return held(); }
  DR doReadFlash(std::uint32_t, std::uint8_t*, std::uint32_t) override { return held(); }
  DR doReadExtFlash(std::uint32_t, std::uint8_t*, std::uint32_t) override { return held(); }
  DR doReadEeprom(std::uint32_t, std::uint8_t*, std::uint32_t) override { return held(); }
  DR doWriteEeprom(std::uint32_t, const std::uint8_t*, std::uint32_t) override { return held(); }
  DR doWriteExtFlash(std::uint32_t, const std::uint8_t*, std::uint32_t) override { return held(); }
  DR doEraseExtFlash(std::uint32_t, std::uint32_t) override { return held(); }
  DR doSetExtFlash(const std::uint8_t*, std::uint32_t) override { return held(); }
  DR doLoadSettings(ptree&) override { return held(); }
  DR doSaveSettings(const ptree&) override { return held(); }
  DR doLoadDevice() override { return held(); }
  DR doLoadEventLogs() override { return held(); }
  DR doLoadRndLogs() override { return held(); }
  DR doLoadDiveLogs() override { return held(); }
  DR doSaveDevice() override { return held(); }
  DR doAppStatus(bool&, std::uint32_t&) override { return held(); }
  DR doLoadPlans(ptree&) override { return held(); }
  DR doSavePlans(const ptree&) override { return held(); }
  DR doLoadHistory(ptree&) override { return held(); }
  DR doResetHistory() override { return held(); }
  DR doClearFreeDiveHistory() override { return held(); }
  DR doRestart() override { return held(); }
  DR doCaptureDisplay() override { return held(); }
  DR doReleaseDisplay() override { return held(); }
  DR doSetDisplay(int, int, int, int, const std::uint8_t*) override { return held(); }
  DR doReverseDisplay() override { return held(); }
  bool doCreateMatchTree(ptree&) override { return held() == DR::OK; }
  int doGetBatteryLevel() override { return held() == DR::OK ? 50 : 0; }
};

// The hooks that each base adds.
class BusyNspDevice : public BusyDevice<NspEndDevice> {
 public:
  using BusyDevice::BusyDevice;

 protected:
  using BusyDevice::doLogin;
  // Declaring this overload would hide the inherited doLogin without arguments, so the using line
  // above brings that one back into view.
  DR doLogin(const LoginCode&) override { return held(); }
  // The callback is dropped without being called, here and in the compass hook, which is why the
  // operations below can pass nullptr.
  DR doCalibrateAccelerometer(CalibrationCallback) override { return held(); }
  DR doCalibrateCompass(CalibrationCallback) override { return held(); }
};

class BusyCspDevice : public BusyDevice<CspEndDevice> {
 public:
  using BusyDevice::BusyDevice;

 protected:
  DR doWriteTissueCalcSetting(std::uint8_t, const std::uint8_t*, std::uint32_t) override {
    return held();
  }
  DR doWriteSetPoint(const std::uint8_t*, std::uint32_t) override { return held(); }
  DR doReadSetPoint(std::uint8_t*, std::uint32_t) override { return held(); }
  DR doReadAlarms(std::uint8_t, std::uint8_t*, std::uint32_t) override { return held(); }
  DR doReadTissueCalcSetting(std::uint8_t, std::uint8_t*, std::uint32_t) override { return held(); }
  DR doWriteAlarms(std::uint8_t, const std::uint8_t*, std::uint32_t) override { return held(); }
  DR doReadMixtures(std::uint8_t*, std::uint32_t) override { return held(); }
  DR doReadDiluents(std::uint8_t*, std::uint32_t) override { return held(); }
  DR doWriteMixtures(const std::uint8_t*, std::uint32_t) override { return held(); }
  DR doWriteDiluents(const std::uint8_t*, std::uint32_t) override { return held(); }
  DR doWriteDiveMode(std::uint8_t) override { return held(); }
};

class BusyAcwDevice : public BusyDevice<AcwEndDevice> {
 public:
  using BusyDevice::BusyDevice;

 protected:
  DR doWriteEnable() override { return held(); }
  std::uint16_t doReadFirstProfile(std::uint8_t*, std::uint32_t&) override {
    // The result of held() has no use here, as this hook returns a number and not a DeviceResult.
    // The wait is what counts.
    held();
    return 1;
  }
  std::uint16_t doReadNextProfile(std::uint8_t*, std::uint32_t&) override {
    held();
    return 1;
  }
};

// Pairs a name for the failure trace with a call. The calls take the device as an argument because
// a new one is made for each operation.
template <typename Device>
using Operations = std::vector<std::pair<const char*, std::function<void(Device&)>>>;

// Every public operation of EndDevice that may talk to the device.
template <typename Device>
Operations<Device> endDeviceOperations() {
  // Static because the lambdas capture nothing and run after this function has returned. A plain
  // local would be gone by then.
  static std::uint8_t buffer[64];
  static const EndDevice::Date date(2020, 2, 2);
  static const EndDevice::TimeOfDay time(1, 2, 3);
  return {
      {"queryDevice", [](Device& d) { d.queryDevice(); }},
      {"isAlive", [](Device& d) { d.isAlive(); }},
      {"getDate",
       [](Device& d) {
         // Calls that fill in a result use a local of their own, which is thrown away with the
         // lambda's frame.
         EndDevice::Date out;
         d.getDate(out);
       }},
      {"setDate", [](Device& d) { d.setDate(date); }},
      {"getTime",
       [](Device& d) {
         EndDevice::TimeOfDay out;
         d.getTime(out);
       }},
      {"setTime", [](Device& d) { d.setTime(time); }},
      {"setDateAndTime", [](Device& d) { d.setDateAndTime(date, time); }},
      {"setDateAndTime (time points)",
       [](Device& d) {
         d.setDateAndTime(EndDevice::TimePoint(date, time), EndDevice::TimePoint());
       }},
      {"login", [](Device& d) { d.login(); }},
      {"logout", [](Device& d) { d.logout(); }},
      {"readRam", [](Device& d) { d.readRam(0, buffer, sizeof buffer); }},
      {"readFlash", [](Device& d) { d.readFlash(0, buffer, sizeof buffer); }},
      {"readExtFlash", [](Device& d) { d.readExtFlash(0, buffer, sizeof buffer); }},
      {"readEeprom", [](Device& d) { d.readEeprom(0, buffer, sizeof buffer); }},
      {"writeEeprom", [](Device& d) { d.writeEeprom(0, buffer, sizeof buffer); }},
      {"writeExtFlash", [](Device& d) { d.writeExtFlash(0, buffer, sizeof buffer); }},
      {"eraseExtFlash", [](Device& d) { d.eraseExtFlash(0, 64); }},
      {"setExtFlash", [](Device& d) { d.setExtFlash(buffer, sizeof buffer); }},
      {"loadSettings",
       [](Device& d) {
         ptree t;
         d.loadSettings(t);
       }},
      {"saveSettings", [](Device& d) { d.saveSettings(ptree()); }},
      {"loadDevice", [](Device& d) { d.loadDevice(); }},
      {"loadEventLogs", [](Device& d) { d.loadEventLogs(); }},
      {"loadRndLogs", [](Device& d) { d.loadRndLogs(); }},
      {"loadDiveLogs", [](Device& d) { d.loadDiveLogs(); }},
      {"saveDevice", [](Device& d) { d.saveDevice(); }},
      {"appStatus",
       [](Device& d) {
         bool f;
         std::uint32_t v;
         d.appStatus(f, v);
       }},
      {"loadPlans",
       [](Device& d) {
         ptree t;
         d.loadPlans(t);
       }},
      {"savePlans", [](Device& d) { d.savePlans(ptree()); }},
      {"loadHistory",
       [](Device& d) {
         ptree t;
         d.loadHistory(t);
       }},
      {"resetHistory", [](Device& d) { d.resetHistory(); }},
      {"clearFreeDiveHistory", [](Device& d) { d.clearFreeDiveHistory(); }},
      {"restart", [](Device& d) { d.restart(); }},
      {"captureDisplay", [](Device& d) { d.captureDisplay(); }},
      {"releaseDisplay", [](Device& d) { d.releaseDisplay(); }},
      {"setDisplay", [](Device& d) { d.setDisplay(0, 0, 8, 8, buffer); }},
      {"reverseDisplay", [](Device& d) { d.reverseDisplay(); }},
      {"createMatchTree",
       [](Device& d) {
         ptree t;
         d.createMatchTree(t);
       }},
      {"getBatteryLevel", [](Device& d) { d.getBatteryLevel(); }},
  };
}

// Per base: its busy class, its host, and the operations it adds.
struct NspBase {
  using Device = BusyNspDevice;
  static std::shared_ptr<Tessarine::ProtocolHost> host() {
    return std::make_shared<Tessarine::NspHost>();
  }
  static std::shared_ptr<Device> device(std::shared_ptr<Tessarine::ProtocolHost> host) {
    return std::make_shared<Device>(std::move(host), true);
  }
  static Operations<Device> ownOperations() {
    return {
        {"login (code)", [](Device& d) { d.login(NspEndDevice::LoginCode{}); }},
        {"calibrateAccelerometer", [](Device& d) { d.calibrateAccelerometer(nullptr); }},
        {"calibrateCompass", [](Device& d) { d.calibrateCompass(nullptr); }},
    };
  }
};

struct CspBase {
  using Device = BusyCspDevice;
  static std::shared_ptr<Tessarine::ProtocolHost> host() {
    return std::make_shared<Tessarine::CspHost>();
  }
  static std::shared_ptr<Device> device(std::shared_ptr<Tessarine::ProtocolHost> host) {
    return std::make_shared<Device>(std::move(host), false);
  }
  static Operations<Device> ownOperations() {
    // Sized for the longest transfers below, the 48 bytes of the mixtures. The shorter calls share
    // the same buffer.
    static std::uint8_t buffer[48];
    return {
        {"writeTissueCalcSetting", [](Device& d) { d.writeTissueCalcSetting(0, buffer, 3); }},
        {"writeSetPoint", [](Device& d) { d.writeSetPoint(buffer, 8); }},
        {"readSetPoint", [](Device& d) { d.readSetPoint(buffer, 8); }},
        {"readAlarms", [](Device& d) { d.readAlarms(1, buffer, 4); }},
        {"readTissueCalcSetting", [](Device& d) { d.readTissueCalcSetting(0, buffer, 3); }},
        {"writeAlarms", [](Device& d) { d.writeAlarms(1, buffer, 4); }},
        {"readMixtures", [](Device& d) { d.readMixtures(buffer, 48); }},
        {"readDiluents", [](Device& d) { d.readDiluents(buffer, 18); }},
        {"writeMixtures", [](Device& d) { d.writeMixtures(buffer, 48); }},
        {"writeDiluents", [](Device& d) { d.writeDiluents(buffer, 18); }},
        {"writeDiveMode", [](Device& d) { d.writeDiveMode(1); }},
    };
  }
};

struct AcwBase {
  using Device = BusyAcwDevice;
  static std::shared_ptr<Tessarine::ProtocolHost> host() {
    return std::make_shared<Tessarine::AcwHost>();
  }
  static std::shared_ptr<Device> device(std::shared_ptr<Tessarine::ProtocolHost> host) {
    return std::make_shared<Device>(std::move(host), false);
  }
  static Operations<Device> ownOperations() {
    static std::uint8_t buffer[AcwEndDevice::kProfileSize];
    // Static for the same reason as the buffer: it is passed by reference from lambdas without
    // captures.
    static std::uint32_t number = 0;
    return {
        {"writeEnable", [](Device& d) { d.writeEnable(); }},
        {"readFirstProfile", [](Device& d) { d.readFirstProfile(buffer, number); }},
        {"readNextProfile", [](Device& d) { d.readNextProfile(buffer, number); }},
    };
  }
};

// One fixture instance is made per test and base. As the base class depends on B, the test body
// has to reach these members through this.
template <typename B>
class BusyDeviceBase : public ::testing::Test {
 protected:
  void SetUp() override {
    // World and manager are cleared before the host gets its port, so nothing from an earlier test
    // takes part in this one.
    world().reset();
    resetManagerWithSerialHost(manager, lister, events);
    // The device's host on a serial port, as the matcher leaves it.
    host = B::host();
    // The port information carries the serial type and an empty property tree.
    host->initForPort(std::make_shared<TestPort>(
        DescribedPortInfo(Tessarine::PORT_TYPE_SERIAL, boost::property_tree::ptree())));
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the manager is reset while the host still has its port, and the
    // port goes last.
    manager.reset();
    host->releasePort();
  }

  // A reference to the manager that testManager() hands out, not one owned by the fixture, hence
  // the reset both before and after a test.
  DeviceManager& manager = DiscoveryTest::testManager();
  std::shared_ptr<Platform::FakeSerialDeviceLister> lister =
      std::make_shared<Platform::FakeSerialDeviceLister>();
  Events events;
  // Shared by all devices that one test creates, one after another.
  std::shared_ptr<Tessarine::ProtocolHost> host;
};

using Bases = ::testing::Types<NspBase, CspBase, AcwBase>;
// Runs the test below once per base, so a new base needs a struct like the three above and an
// entry in Bases.
TYPED_TEST_SUITE(BusyDeviceBase, Bases);

TYPED_TEST(BusyDeviceBase, SilenceCheckSkipsTheDeviceWhileAnyOperationRuns) {
  using Device = typename TypeParam::Device;
  Operations<Device> operations = endDeviceOperations<Device>();
  // The common operations come first, then those of the base: three for NSP, eleven for CSP and
  // three for ACW. An operation missing from these lists is not tested.
  for (auto& own : TypeParam::ownOperations()) operations.push_back(own);

  for (const auto& [name, run] : operations) {
    SCOPED_TRACE(name);
    // A new device for each operation starts with its counters at zero, which the exact counts
    // below rely on.
    const std::shared_ptr<Device> device = TypeParam::device(this->host);
    this->manager.addActiveDevice(device);

    // run is a structured binding, which lambdas could not capture by name before C++20, so it is
    // copied into a capture of its own.
    std::thread operation([&, run = run] {
      // Has to come before the call on this same thread, or the hook would pass and the operation
      // could be over before the test looks.
      device->gate.holdThisThread();
      run(*device);
    });
    // From here on the operation is known to be inside its hook. Starting the thread alone would
    // not prove that it had got that far.
    ASSERT_TRUE(device->gate.waitEntered());
    // An alive probe that is the operation itself counts once.
    const int ownProbes = device->aliveProbes.load();
    {
      // Captures at debug level, the level of the expected message. The block ends the capture
      // before the second pass.
      TestSupport::LogCapture log(LOG_LEVEL_DEBUG);
      // A pass that waited for the device would hang here for good, since this same thread opens
      // the gate further down.
      this->manager.runPass();  // does not wait for the operation
      EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "is busy, not checked for silence"));
    }
    // The check must skip the device before it even asks for the timeout, not merely leave out the
    // probe.
    EXPECT_EQ(device->timeoutChecks.load(), 0);
    EXPECT_EQ(device->aliveProbes.load(), ownProbes);
    // Shows that the public operation holds the device's lock around its hook, as the hooks take
    // none themselves.
    EXPECT_FALSE(device->tryLockOperations().owns_lock());

    device->gate.release();
    // Opening the gate is not enough: the operation has to return before its lock is sure to be
    // free, so the join comes before the next check.
    operation.join();
    // The lock gained here is a temporary that ends with the statement, so the pass below finds
    // the device free.
    EXPECT_TRUE(device->tryLockOperations().owns_lock());
    this->manager.runPass();
    // This time the device is looked at once, says that it is silent, and is therefore probed
    // once.
    EXPECT_EQ(device->timeoutChecks.load(), 1);
    EXPECT_EQ(device->aliveProbes.load(), ownProbes + 1);
    EXPECT_TRUE(this->manager.hasActiveDevice(device)) << "it answered the probe";
    // Keeps this device out of the passes of the next round, which would otherwise check it along
    // with the new one.
    this->manager.removeActiveDevice(device);
  }
  // Checked after the whole loop: neither a skipped check nor an answered probe nor the removals
  // above may have been reported as a lost device.
  EXPECT_EQ(this->events.lostCount(), 0u);
}

}  // namespace
}  // namespace DiscoveryTest
