// The whole road from a port to the host: init_Mac with a catalogue that
// names a serial dive computer, the emulated computer on a
// pseudo-terminal listed through HOLVINE_SERIAL_PORTS, a small device
// class over the CSP device base, and the host's found and lost callbacks;
// deinit joins the worker, after which nothing is reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CspEmulator.h"
#include "HolvineApi.h"
#include "HostRecorder.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "devicebase/CspEndDevice.h"
#include "discovery/DeviceManager.h"
#include "platform/SerialEnumeration.h"
#include "registry/DeviceClasses.h"
#include "serial-emulation/PtyDevice.h"
#include "support/Eventually.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using TestSupport::eventually;
using TestSupport::TempDir;

namespace {

constexpr const char* kClass = "WrapperTestCsp";

// Names itself as the device classes do when they start; "Vantor" is
// one of the names the wrapper shows under another display name.
class NamedCspDevice : public CspEndDevice {
 public:
  using CspEndDevice::CspEndDevice;
  std::string getDeviceFamily() override { return "Diving"; }
  void start() override { setName("Vantor"); }
  static std::shared_ptr<EndDevice> create(const std::shared_ptr<Tessarine::ProtocolHost>& host,
                                           DeviceInfoCache& cache) {
    return std::make_shared<NamedCspDevice>(host, cache);
  }
};

WrapperTest::HostRecorder& gHost = WrapperTest::heard();

void onFound(const char* name, const char* family, const char* serial, const char* sw,
             const char* hw) {
  gHost.add(std::string("found ") + name + "|" + family + "|" + serial + "|" + sw + "|" + hw);
}

const std::string kCatalogue = R"(<?xml version="1.0" encoding="utf-8"?>
<devices>
  <device name="Varkel Vantor" type="WrapperTestCsp">
    )" + WrapperTest::kSerialPortRule + R"(
    <host type="CspHost"><match><device>Vantra</device></match></host>
    <protocols><protocol type="CSP"/></protocols>
  </device>
</devices>
)";

TEST(DiscoveryThroughWrapper, FoundAndLostReachTheHostUntilDeinit) {
  static const bool registered = [] {
    Registry::addDeviceClass({kClass, &NamedCspDevice::create});
    return true;
  }();
  (void)registered;

  TempDir dir;
  const auto [data, config] = WrapperTest::makeLibraryDirs(dir.path(), kCatalogue);

  // Model code 28 with the serial number digits 0001 0203 at address 36.
  CspEmu::CspDeviceModel model;
  model.modelCode = 28;
  model.swMajor = 2;
  model.swMinor = 1;
  model.swBuild = 7;
  for (int i = 0; i < 4; ++i) model.eeprom[36 + i] = static_cast<std::uint8_t>(i);
  CspEmu::CspEmulator emulator(model);
  SerialEmu::PtyDevice pty([&](const std::uint8_t* bytes, std::size_t count) {
    emulator.receive(bytes, count, [&](const SerialEmu::Bytes& reply) { pty.send(reply); });
  });
  ::setenv(Platform::kExtraSerialPortsVariable, pty.slavePath().c_str(), 1);

  init_Mac(data.c_str(), config.c_str(), "host.log", &onFound, &WrapperTest::recordLost, nullptr,
           nullptr, &WrapperTest::recordDone);
  EXPECT_TRUE(DeviceManager::appInstance().isRunning());
  ASSERT_TRUE(eventually([] { return gHost.has("found "); }));
  EXPECT_EQ(gHost.snapshot()[0], "found Vantra|Diving|10203|2.1.7|0.0.0");
  // The device class reads no settings yet: the host hears the failure.
  ASSERT_TRUE(eventually([] { return gHost.has("done 0 5"); }));

  ::setenv(Platform::kExtraSerialPortsVariable, "", 1);
  ASSERT_TRUE(eventually([] { return gHost.has("lost 10203"); }));

  // Listed again: found again; then deinit ends discovery.
  ::setenv(Platform::kExtraSerialPortsVariable, pty.slavePath().c_str(), 1);
  ASSERT_TRUE(eventually([] {
    std::size_t found = 0;
    for (const auto& e : gHost.snapshot()) found += e.rfind("found ", 0) == 0 ? 1 : 0;
    return found == 2;
  }));
  deinit();
  // The shut-down destroyed the device manager.
  EXPECT_THROW(DeviceManager::appInstance(), HolvineException);
  const std::size_t heard = gHost.snapshot().size();
  ::setenv(Platform::kExtraSerialPortsVariable, "", 1);
  std::this_thread::sleep_for(DeviceManager::kPassPeriod * 2);
  EXPECT_EQ(gHost.snapshot().size(), heard);  // nothing after deinit
  ::unsetenv(Platform::kExtraSerialPortsVariable);
  Holvine::setDebugOutput("", Holvine::kDefaultRotationThreshold, 0);
}

}  // namespace
