// The 64-byte report drivers, the driver registry and the USB port,
// driven through a fake USB port host that records and plays reports.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/Settings.h"
#include "fakeusb/FakeUsb.h"
#include "ports/HidReportDriver.h"
#include "ports/PortManager.h"
#include "ports/PortTestHelpers.h"
#include "ports/UsbDriverFactory.h"
#include "ports/UsbPort.h"
#include "tessarine/TestHelpers.h"

using namespace Tessarine;
using PortsTest::Bytes;
using PortsTest::FakeUsbHost;
using PortsTest::report;
using TessarineTest::LogCapture;

namespace {

// Starts at 1 unless told otherwise. Another start, such as 100, lets a test tell the bytes of a
// second report from those of the first.
Bytes sequence(std::size_t length, std::uint8_t first = 1) {
  return TessarineTest::sequence(length, first);
}

// The default ids need no registry rule when a driver is constructed directly; the registry tests
// pass their ids themselves.
UsbPortInfo hidInfo(std::uint16_t vid = 0x1234, std::uint16_t pid = 0x0019) {
  return UsbPortInfo(PORT_TYPE_USB_HID, vid, pid);
}

// Reads through the driver until count bytes came (or a safety limit).
Bytes readAll(UsbDriver& driver, std::size_t count) {
  // May return more than count bytes, since a read can take up to 1024 at once. Comparing the
  // whole result therefore also finds bytes that should not have come.
  Bytes got;
  // A report that gets lost ends as a short result and a failed comparison, and not as a test that
  // hangs.
  const auto limit = std::chrono::steady_clock::now() + PortsTest::kHangLimit;
  while (got.size() < count && std::chrono::steady_clock::now() < limit) {
    std::uint8_t buffer[1024];
    std::uint32_t n = 0;
    // A false read is a failed receive; what came before it is still returned. A read that finds
    // nothing answers true with 0 bytes and the loop goes on asking.
    if (!driver.read(buffer, sizeof(buffer), &n)) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

// Waits until the receive thread has queued a report (it notes the
// activity after queueing).
bool waitForActivity(const HidReportDriver& driver) {
  // This can wait for the first activity of a driver only: once lastActivity() has a value, the
  // loop ends at once, whatever is still on its way.
  const auto limit = std::chrono::steady_clock::now() + PortsTest::kHangLimit;
  while (!driver.lastActivity() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Asked once more, so that the result tells activity from a wait that ran out.
  return driver.lastActivity().has_value();
}

// The tests written on this fixture hold for both report drivers. What differs between the two is
// in the ReportDrivers tests further down.
template <typename Driver>
class ReportDriverTest : public ::testing::Test {
 protected:
  // Declared before the driver, so it is destroyed after it: the driver's destructor still closes
  // the device through this host.
  FakeUsbHost host;
  std::unique_ptr<Driver> driver = std::make_unique<Driver>(hidInfo(), &host);
};

using DriverTypes = ::testing::Types<QuarnelDriver, GenericHID>;
// Runs each TYPED_TEST once with QuarnelDriver and once with GenericHID. The fixture depends on
// the type, which is why its members are reached through this->.
TYPED_TEST_SUITE(ReportDriverTest, DriverTypes);

// A report is 64 bytes: 0x3F, the payload length, up to 62 payload bytes, then zeros. So 150 bytes
// travel as 62 + 62 + 26, and 63 bytes need a second report for the last one.
TYPED_TEST(ReportDriverTest, WriteCutsIntoReportsOf62PayloadBytes) {
  struct Case {
    std::size_t length;
    std::vector<std::size_t> payloads;
  };
  // Writing 0 bytes succeeds without sending a report.
  const Case cases[] = {{150, {62, 62, 26}}, {62, {62}}, {63, {62, 1}}, {1, {1}}, {0, {}}};
  for (const Case& c : cases) {
    // A host of its own for each length hides the fixture's, so writes() starts empty for every
    // case.
    FakeUsbHost host;
    TypeParam driver(hidInfo(), &host);
    const Bytes data = sequence(c.length);
    // A value no case expects: it shows that write() sets the count, also when there was nothing
    // to send.
    std::uint32_t written = 12345;
    ASSERT_TRUE(driver.write(data.data(), static_cast<std::uint32_t>(data.size()), &written));
    EXPECT_EQ(written, c.length);
    const auto writes = host.writes();
    // Stops the test on a mismatch, because the loop below uses the same index for the expected
    // payloads.
    ASSERT_EQ(writes.size(), c.payloads.size()) << c.length;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      const Bytes& r = writes[i];
      ASSERT_EQ(r.size(), 64u);
      EXPECT_EQ(r[0], 0x3F);
      EXPECT_EQ(r[1], c.payloads[i]);
      EXPECT_EQ(Bytes(r.begin() + 2, r.begin() + 2 + c.payloads[i]),
                Bytes(data.begin() + offset, data.begin() + offset + c.payloads[i]));
      // The rest of a short report must be zero: with 26 payload bytes, that is bytes 28 to 63.
      for (std::size_t k = 2 + c.payloads[i]; k < 64; ++k) EXPECT_EQ(r[k], 0) << k;
      offset += c.payloads[i];
    }
    for (std::uint8_t endpoint : host.writeEndpoints()) EXPECT_EQ(endpoint, 0x02);
  }
}

// The reader sees one stream of 67 bytes; where one report ended and the next began is not told.
TYPED_TEST(ReportDriverTest, IncomingReportsAreQueuedInOrder) {
  this->host.injectReport(report(sequence(62, 1)));
  this->host.injectReport(report(sequence(5, 100)));
  const Bytes got = readAll(*this->driver, 67);
  EXPECT_EQ(got, TessarineTest::concat({sequence(62, 1), sequence(5, 100)}));
}

TYPED_TEST(ReportDriverTest, PayloadIsBoundByTheReportAndByWhatWasRead) {
  // byte 1 claims more than a report holds; then a short read whose byte 1
  // claims more than was read; then a one-byte read with no length byte.
  this->host.injectReport(report(sequence(62, 1), 200));
  // Five bytes were read, two of them header, so three count as payload although byte 1 says 62.
  this->host.injectReport(Bytes{0x3F, 62, 0xA1, 0xA2, 0xA3});
  this->host.injectReport(Bytes{0x3F});
  // A good report at the end: its byte right after 0xA3 shows that the one-byte read queued
  // nothing and did not stop the receive thread.
  this->host.injectReport(report({0xEE}));
  const Bytes got = readAll(*this->driver, 62 + 3 + 1);
  EXPECT_EQ(got, TessarineTest::concat({sequence(62, 1), {0xA1, 0xA2, 0xA3}, {0xEE}}));
}

TYPED_TEST(ReportDriverTest, EmptyReportQueuesNothingButCountsAsActivity) {
  // Needed for the wait below to mean something: with activity already noted, it would return at
  // once.
  EXPECT_FALSE(this->driver->lastActivity().has_value());
  this->host.injectReport(report({}));
  EXPECT_TRUE(waitForActivity(*this->driver));
  std::uint8_t buffer[64];
  std::uint32_t n = 99;
  EXPECT_TRUE(this->driver->read(buffer, sizeof(buffer), &n));
  EXPECT_EQ(n, 0u);
}

// Nothing waiting is no failure: false is kept for a failed receive. The 99 shows that the count
// is really set to 0.
TYPED_TEST(ReportDriverTest, ReadWithNothingQueuedAnswersTrueWithZero) {
  std::uint8_t buffer[64];
  std::uint32_t n = 99;
  EXPECT_TRUE(this->driver->read(buffer, sizeof(buffer), &n));
  EXPECT_EQ(n, 0u);
}

// The failure comes ahead of the data: the first read is false although three bytes are queued,
// the second gives the bytes, and the third is an ordinary empty read.
TYPED_TEST(ReportDriverTest, FailedReceiveIsReportedOnceThenNothing) {
  this->host.injectReport(report({1, 2, 3}));
  this->host.injectReadFailure();
  // Drained means that the host has handed everything over, not that the thread has dealt with it.
  // So the test goes on to wait until receiving has stopped; reading earlier could miss the
  // failure.
  ASSERT_TRUE(this->host.waitUntilDrained());
  const auto limit = std::chrono::steady_clock::now() + PortsTest::kHangLimit;
  while (this->driver->isReceiving() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(this->driver->isReceiving());
  std::uint8_t buffer[64];
  std::uint32_t n = 77;
  EXPECT_FALSE(this->driver->read(buffer, sizeof(buffer), &n));
  EXPECT_EQ(n, 77u) << "the count is not touched by the failed read";
  // What came before the failure is still there; afterwards nothing.
  EXPECT_TRUE(this->driver->read(buffer, sizeof(buffer), &n));
  EXPECT_EQ(Bytes(buffer, buffer + n), (Bytes{1, 2, 3}));
  EXPECT_TRUE(this->driver->read(buffer, sizeof(buffer), &n));
  EXPECT_EQ(n, 0u);
}

// Whether the thread is faster than the constructor changes from run to run, hence 50 rounds, with
// a new host and driver in each.
TYPED_TEST(ReportDriverTest, FailureOfTheVeryFirstReadIsNotLost) {
  // The failure is waiting before the driver exists, so the receive
  // thread meets it at once while the constructor may still be running.
  for (int round = 0; round < 50; ++round) {
    FakeUsbHost host;
    host.injectReadFailure();
    TypeParam driver(hidInfo(), &host);
    ASSERT_TRUE(host.waitUntilDrained());
    const auto limit = std::chrono::steady_clock::now() + PortsTest::kHangLimit;
    while (driver.isReceiving() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::uint8_t buffer[64];
    std::uint32_t n = 0;
    ASSERT_FALSE(driver.read(buffer, sizeof(buffer), &n)) << "round " << round;
  }
}

// The first two reports go through and the third, with 26 bytes, fails, so written is 62 + 62 =
// 124. A caller can go on from there, but not with this receive thread: a failed write ends it
// too.
TYPED_TEST(ReportDriverTest, FailedWriteCountsCompletePiecesAndStopsReceiving) {
  this->host.failWritesFrom(2);
  const Bytes data = sequence(150);
  std::uint32_t written = 0;
  EXPECT_FALSE(this->driver->write(data.data(), 150, &written));
  EXPECT_EQ(written, 124u);
  EXPECT_EQ(this->host.writes().size(), 2u);
  EXPECT_FALSE(this->driver->isReceiving());
}

TYPED_TEST(ReportDriverTest, ReceiveThreadWaitsInTheHostRead) {
  // The thread starts on its own time, and the host has no time-out to show until the first read
  // has reached it.
  const auto limit = std::chrono::steady_clock::now() + PortsTest::kHangLimit;
  while (!this->host.lastReadTimeout() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(this->host.lastReadTimeout().has_value());
  EXPECT_EQ(*this->host.lastReadTimeout(), HidReportDriver::kReceiveWaitMs);
}

// The constructor has opened the device already, and configure() does not open it again.
TYPED_TEST(ReportDriverTest, ConfigureNeedsNothingAndDestructorClosesTheDevice) {
  EXPECT_TRUE(this->driver->configure());
  EXPECT_EQ(this->host.opens, 1);
  // Destroyed by hand, while the host is still there to be asked how often it was closed.
  this->driver.reset();
  EXPECT_EQ(this->host.closes, 1);
}

TEST(ReportDrivers, QuarnelFlushDropsTheQueueGenericKeepsIt) {
  FakeUsbHost host;
  QuarnelDriver quarnel(hidInfo(), &host);
  host.injectReport(report({1, 2, 3}));
  // The report has to be in the queue before the flush. If it came afterwards, it would be read
  // below and the flush would seem to have done nothing.
  ASSERT_TRUE(waitForActivity(quarnel));
  quarnel.flushRead();
  std::uint8_t buffer[64];
  std::uint32_t n = 99;
  ASSERT_TRUE(quarnel.read(buffer, sizeof(buffer), &n));
  EXPECT_EQ(n, 0u);

  // A second host, so that the two drivers do not take reports from each other.
  FakeUsbHost host2;
  GenericHID generic(hidInfo(), &host2);
  host2.injectReport(report({4, 5}));
  ASSERT_TRUE(waitForActivity(generic));
  generic.flushRead();
  EXPECT_EQ(readAll(generic, 2), (Bytes{4, 5}));
}

// For GenericHID a successful write is enough to set lastActivity(); for QuarnelDriver it is not.
// The null pointer shows that a caller need not ask for the count.
TEST(ReportDrivers, OnlyAGenericHidWriteCountsAsActivity) {
  const Bytes one{9};
  FakeUsbHost host;
  GenericHID generic(hidInfo(), &host);
  EXPECT_FALSE(generic.lastActivity().has_value());
  ASSERT_TRUE(generic.write(one.data(), 1, nullptr));
  EXPECT_TRUE(generic.lastActivity().has_value());

  FakeUsbHost host2;
  QuarnelDriver quarnel(hidInfo(), &host2);
  ASSERT_TRUE(quarnel.write(one.data(), 1, nullptr));
  EXPECT_FALSE(quarnel.lastActivity().has_value());
  EXPECT_STREQ(quarnel.getDriverName(), "QuarnelDriver");
  EXPECT_STREQ(generic.getDriverName(), "GenericHID");
}

// With a negative open result the constructor throws, so there is no driver object without an open
// device.
TEST(ReportDrivers, DeviceThatCannotBeOpenedThrows) {
  FakeUsbHost host;
  host.openResult = -4;
  EXPECT_THROW(QuarnelDriver(hidInfo(), &host), UsbDriverException);
  try {
    GenericHID driver(hidInfo(), &host);
  } catch (const UsbDriverException& e) {
    EXPECT_STREQ(e.what(), "usb driver exception");
  }
}

// --- registry -------------------------------------------------------------

MatchPort::Ptr usbRule(const std::string& driver, const std::string& vid, const std::string& pid) {
  // The ids are put in as text and matched against numeric ids, so "0x0019" has to match 0x0019.
  boost::property_tree::ptree rules;
  rules.put("vid", vid);
  rules.put("pid", pid);
  return std::make_shared<MatchPort>(PORT_TYPE_USB_HID, driver, rules);
}

// The order of registration decides, not the order of the rules: for 0x0019 the GenericHID rule is
// added first, yet QuarnelDriver is made because it was registered first.
TEST(UsbDriverFactory, RulesPickTheFirstRegisteredDriver) {
  UsbDriverFactory registry;
  // The drivers go in before the rules, since a rule that names a driver the registry does not
  // know is dropped, as for 0x0099 below.
  registry.addDriver(&QuarnelDriver::create, "QuarnelDriver");
  registry.addDriver(&GenericHID::create, "GenericHID");
  registry.addDriverMatch(usbRule("GenericHID", "0x1234", "0x0030"));
  registry.addDriverMatch(usbRule("GenericHID", "0x1234", "0x0019"));
  registry.addDriverMatch(usbRule("QuarnelDriver", "0x1234", "0x0019"));
  registry.addDriverMatch(usbRule("NoSuchDriver", "0x1234", "0x0099"));

  EXPECT_TRUE(registry.isSupportedDevice(0x1234, 0x0030));
  EXPECT_TRUE(registry.isSupportedDevice(0x1234, 0x0019));
  EXPECT_FALSE(registry.isSupportedDevice(0x1234, 0x0099)) << "rule of an unknown driver dropped";
  EXPECT_FALSE(registry.isSupportedDevice(0x1235, 0x0030));

  FakeUsbHost host(&registry);
  auto both = registry.createDriver(hidInfo(0x1234, 0x0019), &host);
  ASSERT_TRUE(both);
  EXPECT_STREQ(both->getDriverName(), "QuarnelDriver") << "registered first";
  auto generic = registry.createDriver(hidInfo(0x1234, 0x0030), &host);
  ASSERT_TRUE(generic);
  EXPECT_STREQ(generic->getDriverName(), "GenericHID");
  EXPECT_FALSE(registry.createDriver(hidInfo(0x1234, 0x0099), &host));
  // Asking by name goes past the rules: no rule covers 0x9999, and the driver is still made. An
  // unknown name gives null.
  auto byName = registry.createDriver("GenericHID", hidInfo(0x9999, 0x9999), &host);
  ASSERT_TRUE(byName);
  EXPECT_STREQ(byName->getDriverName(), "GenericHID");
  EXPECT_FALSE(registry.createDriver("Nope", hidInfo(), &host));

  // The ids are written as 0x and four lower-case hex digits, leading zeros included.
  const auto block = createMatchBlock(0x1234, 0x001f);
  EXPECT_EQ(block.get<std::string>("vid"), "0x1234");
  EXPECT_EQ(block.get<std::string>("pid"), "0x001f");
}

TEST(UsbPortHost, PortCreationThroughTheRegistry) {
  UsbDriverFactory registry;
  registry.addDriver(&QuarnelDriver::create, "QuarnelDriver");
  registry.addDriverMatch(usbRule("QuarnelDriver", "0x1234", "0x0019"));
  FakeUsbHost host(&registry);
  LogCapture log;

  // The two ways to fail both give null and differ in the log: here no rule matches, while below a
  // driver is found but cannot open its device, and its exception stays inside createPort().
  EXPECT_FALSE(host.createPort(hidInfo(0x1234, 0x0020)));
  EXPECT_TRUE(log.contains("Failed to create driver"));

  host.openResult = -1;
  EXPECT_FALSE(host.createPort(hidInfo(0x1234, 0x0019)));
  EXPECT_TRUE(log.contains("exception when creating driver for 0x1234:0x0019"));

  // The same ids work as soon as the device opens: the failed attempt leaves nothing behind that
  // would stop a later one.
  host.openResult = 0;
  auto port = host.createPort(hidInfo(0x1234, 0x0019));
  ASSERT_TRUE(port);
  EXPECT_STREQ(port->getName(), "QuarnelDriver");
}

// The setting takes hex with 0x in either letter case, or decimal: "4660" is 0x1234. A value that
// does not fit 16 bits, such as 0x10000 (65536), gives the default and a log entry.
TEST(PortSettings, MakerVendorIdIsASettingWithANeutralDefault) {
  EXPECT_EQ(PortSettings().makerVendorId, kDefaultMakerVendorId);
  boost::property_tree::ptree tree;
  EXPECT_EQ(Holvine::Settings::fromTree(tree).makerVendorId, kDefaultMakerVendorId);
  tree.put(kMakerVendorIdSetting, "0x1a2B");
  EXPECT_EQ(Holvine::Settings::fromTree(tree).makerVendorId, 0x1a2B);
  tree.put(kMakerVendorIdSetting, "4660");
  EXPECT_EQ(Holvine::Settings::fromTree(tree).makerVendorId, 0x1234);
  {
    LogCapture log;
    tree.put(kMakerVendorIdSetting, "0x10000");
    EXPECT_EQ(Holvine::Settings::fromTree(tree).makerVendorId, kDefaultMakerVendorId);
    EXPECT_TRUE(log.contains("unusable value"));
  }
  // In turn: no text, a prefix without digits, a hex digit without the prefix, a sign, and two
  // numbers above 65535.
  for (const char* bad : {"", "0x", "12a", "-1", "0x12345", "99999"})
    EXPECT_FALSE(parseUsbId(bad).has_value()) << bad;
  Tessarine::UsbDriverFactory usbDrivers;
  PortManager manager{usbDrivers};
  EXPECT_EQ(manager.getSettings().makerVendorId, kDefaultMakerVendorId);
  manager.setSettings({0x1a2b, kDefaultServerAddress});
  EXPECT_EQ(manager.getSettings().makerVendorId, 0x1a2b);
}

// --- USB port -------------------------------------------------------------

struct UsbPortFixture : ::testing::Test {
  // Builds a new object at each call. The initialiser of port calls it twice, for the driver and
  // for the port, and both get the same values.
  static std::shared_ptr<UsbPortInfo> info() {
    auto i = std::make_shared<UsbPortInfo>(PORT_TYPE_USB_HID, 0x1234, 0x0019);
    i->mBus = 3;
    i->mLocation = 0x01230000;
    return i;
  }
  // Has to stay above port: the driver inside the port uses this host by plain pointer, so the
  // host must be made first and destroyed last.
  std::unique_ptr<FakeUsbHost> host = std::make_unique<FakeUsbHost>();
  std::shared_ptr<UsbPort> port =
      std::make_shared<UsbPort>(std::make_unique<QuarnelDriver>(*info(), host.get()), *info());
  ~UsbPortFixture() override { port.reset(); }
};

// The host has no vendor name set, so that string keeps its "undefined". Bus and location come
// from the port info and not from the device.
TEST_F(UsbPortFixture, ConfigureReadsTheStringsAndKeepsUndefinedOnes) {
  host->productName = "Watch";
  host->serialNumber = "SN1";
  EXPECT_TRUE(port->configure());
  EXPECT_STREQ(port->getProductName(), "Watch");
  EXPECT_STREQ(port->getSerialNumber(), "SN1");
  EXPECT_STREQ(port->getVendorName(), "undefined");
  EXPECT_EQ(port->getPortBus(), 3u);
  EXPECT_EQ(port->getPortBusLocation(), 0x01230000u);
  EXPECT_STREQ(port->getName(), "QuarnelDriver");
}

TEST_F(UsbPortFixture, SilenceMakesIsAliveProbeTheDevice) {
  // No product name is set yet, so a probe would fail: this true comes from the fresh timer alone.
  EXPECT_TRUE(port->isAlive()) << "just created";
  const auto longAgo = Timer::Clock::now() - std::chrono::seconds(10);
  // Moving the start ten seconds back stands for a silent device and spares the test the wait.
  port->getActivityTimer().setStart(longAgo);
  std::uint8_t buffer[64];
  std::uint32_t n = 0;
  ASSERT_TRUE(port->read(buffer, sizeof(buffer), &n));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(port->getActivityTimer().getStart(), longAgo) << "an empty read is no activity";
  EXPECT_FALSE(port->isAlive()) << "the product name cannot be read";
  host->productName = "Watch";
  EXPECT_TRUE(port->isAlive());
  EXPECT_GT(port->getActivityTimer().getStart(), longAgo) << "the answer restarts the timer";

  // Set back once more, so that the last check can be met only by the read that brings a byte, not
  // by the probe above.
  port->getActivityTimer().setStart(longAgo);
  host->injectReport(report({7}));
  const auto limit = std::chrono::steady_clock::now() + PortsTest::kHangLimit;
  n = 0;
  // The receive thread delivers the report in its own time, so the first reads may still find
  // nothing.
  while (n == 0 && std::chrono::steady_clock::now() < limit)
    ASSERT_TRUE(port->read(buffer, sizeof(buffer), &n));
  EXPECT_EQ(n, 1u);
  EXPECT_GT(port->getActivityTimer().getStart(), longAgo);
}

// 70 bytes from the top layer make two reports, 62 + 8. The way up is polled, because the report
// comes in through the receive thread.
TEST_F(UsbPortFixture, PacketsTravelThroughTheDriver) {
  auto top = std::make_shared<Tessarine::Loopback::RecordingLayer>();
  linkLayers(port, top);
  ASSERT_EQ(top->send(sequence(70)), kProtocolSuccess);
  EXPECT_EQ(host->writes().size(), 2u);
  host->injectReport(report({5, 6, 7}));
  EXPECT_EQ(PortsTest::pollUntil(*port, *top, 3), (Bytes{5, 6, 7}));
  port->deleteProtocols();
  EXPECT_FALSE(port->getUpperLayer());
}

}  // namespace
