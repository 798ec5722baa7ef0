// The USB port hosts: the HID host over a fake HID backend (listing,
// location ids, opening by device path), the CDC host's forwarding, and
// the real enumerations of hidapi, libusb and the serial ttys.
#include <gtest/gtest.h>

#include "fakeusb/FakeUsb.h"
#include "ports/HidReportDriver.h"
#include "ports/SerialPortHost.h"
#include "ports/UsbCdcHost.h"
#include "ports/UsbDriverFactory.h"
#include "ports/UsbHidHost.h"
#include "ports/UsbPort.h"
#include "tessarine/TestHelpers.h"

using namespace Tessarine;
using PortsTest::Bytes;
using PortsTest::FakeHidBackend;
using TessarineTest::LogCapture;

namespace {

// A registry with the two report drivers and rules for vendor 0x1234.
struct Registry {
  UsbDriverFactory factory;
  Registry() {
    factory.addDriver(&QuarnelDriver::create, "QuarnelDriver");
    factory.addDriver(&GenericHID::create, "GenericHID");
    add("QuarnelDriver", "0x0019");
    add("GenericHID", "0x0030");
  }
  void add(const char* driver, const char* pid) {
    boost::property_tree::ptree rules;
    rules.put("vid", "0x1234");
    rules.put("pid", pid);
    factory.addDriverMatch(std::make_shared<MatchPort>(PORT_TYPE_USB_HID, driver, rules));
  }
};

struct HidHostTest : ::testing::Test {
  Registry registry;
  FakeHidBackend* backend = new FakeHidBackend();
  UsbHidHost host{std::unique_ptr<HidBackend>(backend), registry.factory};
};

TEST_F(HidHostTest, ListsSupportedDevicesWithTheirSocketAndPath) {
  backend->add("/dev/hidraw0", 0x1234, 0x0019, 0x01200000);
  backend->add("/dev/hidraw1", 0x046d, 0xc52b, 0x01300000);
  backend->add("/dev/hidraw2", 0x1234, 0x0019, 0x01400000);
  backend->add("/dev/hidraw3", 0x1234, 0x0030, std::nullopt);
  LogCapture log(LOG_LEVEL_TRACE);
  PortInfoArray ports;
  host.getAvailablePorts(ports);
  EXPECT_TRUE(log.contains("usb 0x046d:0xc52b"));
  ASSERT_EQ(ports.size(), 3u);
  const auto& a = dynamic_cast<const UsbPortInfo&>(*ports[0]);
  const auto& b = dynamic_cast<const UsbPortInfo&>(*ports[1]);
  const auto& c = dynamic_cast<const UsbPortInfo&>(*ports[2]);
  EXPECT_EQ(a.mLocation, 0x01200000u);
  EXPECT_EQ(a.mBus, 0u);
  EXPECT_EQ(a.mPath, "/dev/hidraw0");
  EXPECT_EQ(b.mLocation, 0x01400000u);
  EXPECT_FALSE(a == b) << "two watches of one model are two ports";
  EXPECT_EQ(c.mLocation, 0u) << "no location found";
  EXPECT_EQ(c.mPortType, PORT_TYPE_USB_HID);
}

TEST_F(HidHostTest, EachPortTalksToItsOwnDevice) {
  backend->add("/dev/hidraw0", 0x1234, 0x0019, 0x01200000);
  backend->add("/dev/hidraw1", 0x1234, 0x0019, 0x01300000);
  backend->setProduct("/dev/hidraw1", "Second");
  PortInfoArray ports;
  host.getAvailablePorts(ports);
  ASSERT_EQ(ports.size(), 2u);
  IPort::Ptr first = host.createPort(*ports[0]);
  IPort::Ptr second = host.createPort(*ports[1]);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(second->configure());
  EXPECT_STREQ(std::static_pointer_cast<UsbPort>(second)->getProductName(), "Second");
  EXPECT_STREQ(std::static_pointer_cast<UsbPort>(first)->getProductName(), "undefined");

  const Bytes settings{0xAA, 0xBB};
  ASSERT_TRUE(second->write(settings.data(), 2, nullptr));
  EXPECT_TRUE(backend->device("/dev/hidraw0").writes.empty());
  const auto writes = backend->device("/dev/hidraw1").writes;
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].size(), 64u);
  EXPECT_EQ(writes[0][0], 0x3F);
  EXPECT_EQ(writes[0][1], 2);
  first.reset();
  second.reset();
  // The receive threads waited in the device with a time-out.
  for (int t : backend->device("/dev/hidraw0").readTimeouts)
    EXPECT_EQ(t, static_cast<int>(HidReportDriver::kReceiveWaitMs));
}

TEST_F(HidHostTest, DeviceOperationsWithoutMeaningForHid) {
  backend->add("/dev/hidraw0", 0x1234, 0x0019, 1);
  UsbPortInfo info(PORT_TYPE_USB_HID, 0x1234, 0x0019);
  UsbHandle handle = nullptr;
  EXPECT_EQ(host.openDevice(nullptr, handle, info), -1) << "no device path";
  info.mPath = "/dev/hidraw9";
  EXPECT_EQ(host.openDevice(nullptr, handle, info), -1) << "no such device";
  info.mPath = "/dev/hidraw0";
  ASSERT_EQ(host.openDevice(nullptr, handle, info), 0);
  std::uint8_t data[8] = {};
  EXPECT_EQ(host.sendControlData(handle, 1, 2, 3, data, 8), -1);
  EXPECT_EQ(host.readControlData(handle, 1, 2, 3, data, 8), -1);
  EXPECT_EQ(host.claimInterface(handle, 1), 0);
  EXPECT_EQ(host.releaseInterface(handle, 1), 0);
  EXPECT_EQ(host.resetDevice(handle), 0);
  EXPECT_TRUE(host.setConfiguration(handle, 1));
  EXPECT_EQ(host.getDevice(handle), nullptr);
  std::int32_t transferred = 0;
  EXPECT_EQ(host.write(handle, 0x77, data, 8, &transferred, 0), 8) << "any endpoint";
  EXPECT_EQ(transferred, 8);
  std::string text = "kept";
  EXPECT_FALSE(host.getSerialNumber(handle, text));
  EXPECT_EQ(text, "kept");
  host.closeDevice(handle);
  EXPECT_FALSE(host.isEventingSupported());
}

// A USB implementation that lists one device and records the calls.
class FakeImpl : public UsbPortHostImpl {
 public:
  std::vector<std::string>* calls;
  explicit FakeImpl(std::vector<std::string>* c) : calls(c) {}
  void getAvailablePorts(UsbPortHost& host, PortInfoArray& ports) override {
    calls->push_back("list");
    if (host.registry().isSupportedDevice(0x1234, 0x0019)) {
      auto info = std::make_shared<UsbPortInfo>(PORT_TYPE_USB_CDC, 0x1234, 0x0019);
      info->mBus = 1;
      info->mLocation = 5;
      ports.push_back(info);
    }
  }
  std::int32_t openDevice(void*, UsbHandle& handle) override {
    calls->push_back("open");
    handle = this;
    return 0;
  }
  void closeDevice(UsbHandle) override { calls->push_back("close"); }
  void* getDevice(UsbHandle) override { return nullptr; }
  std::int32_t claimInterface(UsbHandle, int) override { return 0; }
  std::int32_t releaseInterface(UsbHandle, int) override {
    calls->push_back("release");
    return 0;
  }
  std::int32_t resetDevice(UsbHandle) override { return 0; }
  bool setConfiguration(UsbHandle, int) override { return true; }
  bool getVendorName(UsbHandle, std::string& out) override { return (out = "V", true); }
  bool getProductName(UsbHandle, std::string&) override { return false; }
  bool getSerialNumber(UsbHandle, std::string&) override { return false; }
  bool getDeviceString(UsbHandle, int, std::string&) override { return false; }
  std::int32_t sendControlData(UsbHandle, std::uint8_t, std::uint16_t, std::uint16_t, std::uint8_t*,
                               std::uint16_t) override {
    return 0;
  }
  std::int32_t readControlData(UsbHandle, std::uint8_t, std::uint16_t, std::uint16_t, std::uint8_t*,
                               std::uint16_t) override {
    return 0;
  }
  std::int32_t bulkWrite(UsbHandle, std::uint8_t endpoint, const std::uint8_t*,
                         std::uint16_t length, std::int32_t* transferred, std::uint32_t) override {
    calls->push_back("bulkWrite " + std::to_string(endpoint));
    if (transferred) *transferred = length;
    return length;
  }
  std::int32_t bulkRead(UsbHandle, std::uint8_t, std::uint8_t*, std::uint16_t,
                        std::int32_t* transferred, std::uint32_t timeoutMs) override {
    if (timeoutMs == 0) calls->push_back("unbounded read");
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(timeoutMs, 5)));
    if (transferred) *transferred = 0;
    return 0;
  }
};

TEST(UsbCdcHost, ForwardsToItsImplementation) {
  Registry registry;
  std::vector<std::string> calls;
  UsbCdcHost host(std::make_unique<FakeImpl>(&calls), registry.factory);
  PortInfoArray ports;
  host.getAvailablePorts(ports);
  ASSERT_EQ(ports.size(), 1u);
  {
    IPort::Ptr port = host.createPort(*ports[0]);
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->configure());
    EXPECT_STREQ(std::static_pointer_cast<UsbPort>(port)->getVendorName(), "V");
    const Bytes data(70, 1);
    EXPECT_TRUE(port->write(data.data(), 70, nullptr));
    EXPECT_EQ(port->getPortBus(), 1u);
    EXPECT_EQ(port->getPortBusLocation(), 5u);
  }
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "bulkWrite 2"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "unbounded read"), 0);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "release");
  EXPECT_EQ(calls.back(), "close");
}

// A registry whose one rule takes every USB device, so the real
// enumerations list whatever is attached.
struct TakeEverything {
  UsbDriverFactory factory;
  TakeEverything() {
    factory.addDriver(&QuarnelDriver::create, "QuarnelDriver");
    factory.addDriverMatch(std::make_shared<MatchPort>(PORT_TYPE_USB_HID, "QuarnelDriver",
                                                       boost::property_tree::ptree()));
  }
};

TEST(RealEnumeration, HidapiLibusbAndSerialTtysRunWithoutError) {
  TakeEverything everything;
  PortInfoArray ports;
  UsbHidHost hid(createHidapiBackend(), everything.factory);
  EXPECT_NO_THROW(hid.getAvailablePorts(ports));
  hid.poll();
  UsbCdcHost cdc(nullptr, everything.factory);
  EXPECT_NO_THROW(cdc.getAvailablePorts(ports));
  for (const auto& info : ports)
    EXPECT_TRUE(info->mPortType == PORT_TYPE_USB_HID || info->mPortType == PORT_TYPE_USB_CDC);
  PortInfoArray serial;
  SerialPortHost serialHost;
  EXPECT_NO_THROW(serialHost.getAvailablePorts(serial));
  for (const auto& info : serial)
    EXPECT_EQ(dynamic_cast<const SerialPortInfo&>(*info).mDescription, "Varkel USB Serial Port");
}

}  // namespace
