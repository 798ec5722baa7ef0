// The firmware update from the host's export down to an emulated watch
// that really goes away: init_Mac with a catalogue row for an NSP watch on
// a serial line, the NSP emulator on a pseudo-terminal listed under a
// link that vanishes while the watch restarts, and the library's own port
// discovery and device manager losing and finding it on that port. Then a
// watch relayed by a factory programmer: the nsp-emulator program plays
// the programmer on a pseudo-terminal, and the watch it attaches is found
// on the slave's PROXY port and lost when it is detached. The tests only
// watch: they never report a device lost or found themselves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "FdDevice.h"
#include "HolvineApi.h"
#include "HostRecorder.h"
#include "NspEmulator.h"
#include "core/Log.h"
#include "devicebase/NspEndDevice.h"
#include "discovery/DeviceManager.h"
#include "platform/SerialEnumeration.h"
#include "registry/DeviceClasses.h"
#include "serial-emulation/EmulatorProcess.h"
#include "support/Eventually.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using TestSupport::eventually;
using TestSupport::TempDir;
using TestSupport::writeFile;

namespace {

constexpr const char* kClass = "WrapperTestNspWatch";

// A watch class over the NSP device base whose settings read succeeds.
class RestartingWatch : public NspEndDevice {
 public:
  using NspEndDevice::NspEndDevice;
  std::string getDeviceFamily() override { return "Watch"; }
  DeviceResult doLoadSettings(boost::property_tree::ptree& tree) override {
    tree.put("zml.Settings.Depth", "3");
    return DeviceResult::OK;
  }
  static std::shared_ptr<EndDevice> create(const std::shared_ptr<Tessarine::ProtocolHost>& host,
                                           DeviceInfoCache& cache) {
    return std::make_shared<RestartingWatch>(host, cache);
  }
};

WrapperTest::HostRecorder& gHeard = WrapperTest::heard();

void onFound(const char* name, const char*, const char* serial, const char*, const char*) {
  gHeard.add(std::string("found ") + name + " " + serial);
}

const std::string kCatalogue = R"(<?xml version="1.0" encoding="utf-8"?>
<devices>
  <device name="Emulated Watch" type="WrapperTestNspWatch">
    )" + WrapperTest::kSerialPortRule + R"(
    <host type="NspHost"><match><device>EMUWATCH</device></match></host>
    <protocols><protocol type="SerialFrame"/><protocol type="CRC32Protocol"/>
      <protocol type="NSP"/></protocols>
  </device>
</devices>
)";

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return bytes;
}

struct Seen {
  std::uint8_t id, subId;
  std::size_t size;
  bool operator==(const Seen& o) const { return id == o.id && subId == o.subId && size == o.size; }
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "(" << int(s.id) << "," << int(s.subId) << "," << s.size << ")";
}

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void registerWatchClass() {
  static const bool registered = [] {
    Registry::addDeviceClass({kClass, &RestartingWatch::create});
    return true;
  }();
  (void)registered;
}

TEST(FirmwareThroughDiscovery, UpdateRestartsTheWatchTwiceThroughTheDeviceManager) {
  registerWatchClass();
  gHeard.take();
  TempDir dir;
  const auto [data, config] = WrapperTest::makeLibraryDirs(dir.path(), kCatalogue);

  // Away for longer than two discovery passes at each restart.
  NspEmu::NspEmulator emulator;
  NspEmu::Behaviour behaviour;
  behaviour.reboots = true;
  behaviour.rebootTime = DeviceManager::kPassPeriod * 5 / 2;
  emulator.setBehaviour(behaviour);
  auto device = NspEmu::FdDevice::openPty(emulator, NspEmu::Framing::SerialCrc32);
  const fs::path link = dir / "watch-serial";
  device->linkAs(link.string());
  emulator.setRebootListener([&device](bool back) { device->setPresent(back); });
  ::setenv(Platform::kExtraSerialPortsVariable, link.c_str(), 1);

  init_Mac(data.c_str(), config.c_str(), "host.log", &onFound, &WrapperTest::recordLost, nullptr,
           &WrapperTest::recordFlash, &WrapperTest::recordDone);
  ASSERT_TRUE(eventually([] { return gHeard.count("done 1 5") == 1; }));
  EXPECT_EQ(gHeard.snapshot().front(), "found EMUWATCH EMU0000001");
  const std::size_t heardBefore = gHeard.snapshot().size();
  emulator.clearRequests();

  const auto bytes = pattern(1040);
  const fs::path image = dir / "image.bin";
  writeFile(image, std::string(bytes.begin(), bytes.end()));
  uploadFirmwareFile(image.c_str());  // returns when the update is over

  // The emulator saw update mode, its restart, the header, pieces of 512
  // and 488 bytes, the finish and the reset, and was identified again on
  // its port after each restart.
  std::vector<Seen> commands;
  std::vector<std::size_t> queriesBefore;  // identification queries before each command
  std::size_t queries = 0;
  for (const auto& r : emulator.requests()) {
    if (r.id == NspEmu::Wire::kQuery) ++queries;
    if (r.id != NspEmu::Wire::kSystem && r.id != NspEmu::Wire::kFirmware) continue;
    commands.push_back(Seen{r.id, r.subId, r.data.size()});
    queriesBefore.push_back(queries);
  }
  EXPECT_EQ(commands,
            (std::vector<Seen>{
                {2, 2, 0}, {14, 0, 48}, {14, 1, 512}, {14, 1, 488}, {14, 3, 0}, {2, 0, 0}}));
  ASSERT_EQ(queriesBefore.size(), 6u);
  EXPECT_GT(queriesBefore[1], queriesBefore[0]);  // found again in update mode
  EXPECT_GT(queries, queriesBefore[5]);           // and after the reset
  const auto state = emulator.state();
  EXPECT_EQ(state.reboots, 2u);
  EXPECT_EQ(state.firmware.header, NspEmu::Bytes(bytes.begin(), bytes.begin() + 40));
  EXPECT_EQ(state.firmware.image, NspEmu::Bytes(bytes.begin() + 40, bytes.end()));
  EXPECT_TRUE(state.firmware.finished);
  EXPECT_FALSE(state.updateMode);

  // The host heard the flash steps and the outcome, and neither restart.
  const auto all = gHeard.snapshot();
  const std::vector<std::string> heard(all.begin() + static_cast<long>(heardBefore), all.end());
  ASSERT_GE(heard.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 3),
            (std::vector<std::string>{"flash 0", "flash 1", "flash 2"}));
  EXPECT_EQ(std::vector<std::string>(heard.end() - 3, heard.end()),
            (std::vector<std::string>{"flash 100", "done 1 5", "done 1 11"}));
  for (std::size_t i = 3; i + 2 < heard.size(); ++i) EXPECT_EQ(heard[i].rfind("flash ", 0), 0u);
  EXPECT_EQ(gHeard.count("lost EMU0000001"), 0u);
  EXPECT_EQ(gHeard.count("found EMUWATCH EMU0000001"), 1u);

  // The device manager holds the watch found after the second restart,
  // and the export reaches it there.
  EXPECT_EQ(DeviceManager::appInstance().getActiveDevices().size(), 1u);
  const auto file = pattern(2500);
  emulator.update([&](NspEmu::DeviceModel& m) { m.fileSystem.files["/LOGS/B.BIN"] = file; });
  const fs::path local = dir / "b.bin";
  EXPECT_TRUE(downloadFile("/LOGS/B.BIN", local.c_str()));
  EXPECT_EQ(TestSupport::readFile(local), std::string(file.begin(), file.end()));

  deinit();
  ::unsetenv(Platform::kExtraSerialPortsVariable);
  Holvine::setDebugOutput("", Holvine::kDefaultRotationThreshold, 0);
  // Both restarts went through the manager's lost and found events.
  const std::string log = TestSupport::readFile(data / "host.log");
  EXPECT_EQ(countOf(log, "deviceLost, rebooting=1"), 2u) << log;
  EXPECT_EQ(countOf(log, "rebooting: 1"), 2u);
}

// The programmer's row (the library's class, no layers of its own) and the
// watch's row for any PROXY port of a slave with the emulated ids.
const std::string kProgrammerCatalogue = R"(<?xml version="1.0" encoding="utf-8"?>
<devices>
  <device name="Factory Programmer" type="FAP">
    )" + WrapperTest::kSerialPortRule + R"(
    <host type="ProtocolHost"><match/></host>
    <protocols/>
  </device>
  <device name="Watch on the programmer" type="WrapperTestNspWatch">
    <port type="PROXY"><match><vid>0x1234</vid><pid>0x0042</pid></match></port>
    <host type="NspHost"><match><device>EMUWATCH</device></match></host>
    <protocols><protocol type="NSP"/></protocols>
  </device>
</devices>
)";

bool programmerStarted() {
  for (const auto& device : DeviceManager::appInstance().getActiveDevices())
    if (device->getClassName() == "FactoryProgrammer") return true;
  return false;
}

TEST(ProgrammerThroughDiscovery, WatchOnTheProgrammerIsFoundAndLostThroughItsProxyPort) {
  registerWatchClass();
  gHeard.take();
  TempDir dir;
  const auto [data, config] = WrapperTest::makeLibraryDirs(dir.path(), kProgrammerCatalogue);
  SerialEmu::EmulatorProcess programmer(HOLVINE_NSP_EMULATOR, {"--pty", "--fap"});
  ::setenv(Platform::kExtraSerialPortsVariable, programmer.ptyPath().c_str(), 1);

  init_Mac(data.c_str(), config.c_str(), "host.log", &onFound, &WrapperTest::recordLost, nullptr,
           &WrapperTest::recordFlash, &WrapperTest::recordDone);
  // The programmer waits five seconds before its query; the host never
  // hears of it.
  ASSERT_TRUE(eventually(programmerStarted, std::chrono::seconds(60)));
  EXPECT_TRUE(gHeard.snapshot().empty());

  ASSERT_TRUE(programmer.tell("attach"));
  ASSERT_TRUE(eventually([] { return gHeard.count("done 1 5") == 1; }));
  EXPECT_EQ(gHeard.snapshot().front(), "found EMUWATCH EMU0000001");
  EXPECT_TRUE(setDeviceTime());  // an exchange relayed by the programmer

  ASSERT_TRUE(programmer.tell("detach"));
  ASSERT_TRUE(eventually([] { return gHeard.count("lost EMU0000001") == 1; }));
  EXPECT_FALSE(setDeviceTime());  // no current device any more
  EXPECT_TRUE(programmerStarted());

  deinit();
  ::unsetenv(Platform::kExtraSerialPortsVariable);
  Holvine::setDebugOutput("", Holvine::kDefaultRotationThreshold, 0);
  EXPECT_EQ(programmer.stop(), 0);
}

}  // namespace
