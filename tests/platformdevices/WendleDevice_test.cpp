// The belt device: the memory sizes read from the device configuration
// reply (texts the device cannot send, such as a "Bytes" that is not a
// number, through the reply reader alone), the log area they give, the
// option that stops the query, and the operations it does not implement,
// against the emulated device.
#include "platformdevices/sorvel/WendleDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BeltConfiguration.h"
#include "WatchTestSupport.h"
#include "support/TempDir.h"

namespace {

namespace pt = boost::property_tree;
using NspEmu::EmulatedConnection;
using NspEmu::Framing;

// Wraps the entries in the nesting that parseMemorySizes walks to find the Memory nodes. They go
// in unescaped, so the caller passes well-formed markup.
std::string configuration(const std::string& entries) {
  return "<zml><DeviceConfiguration><SubdeviceConfiguration>" + entries +
         "</SubdeviceConfiguration></DeviceConfiguration></zml>";
}

// The byte count is text and not a number, so that a case can also hold what no integer could,
// such as "lots" or 4294967296, which is one more than 32 bits can hold.
std::string memory(const std::string& type, const std::string& bytes) {
  return "<Memory><Type>" + type + "</Type><Bytes>" + bytes + "</Bytes></Memory>";
}

// One reply text and what the reader makes of it: parsed is the expected return value, sizes the
// expected map. The two are apart because a reply can be valid XML and still name no memory.
struct ParseCase {
  const char* name;
  std::string text;
  bool parsed;
  WendleDevice::MemorySizes sizes;
};

// False is kept for text that is not XML, empty and blank text included; a well-formed reply
// without a subdevice node gives true and an empty map. A count that cannot be used keeps its type
// in the map with 0: "-5" gives 0 and not the 4294967291 it would wrap to in 32 bits.
TEST(WendleConfiguration, MemoryEntriesOfTheReply) {
  const ParseCase cases[] = {
      {"two memories",
       configuration(memory("NORFLASH", "4194304") + memory("RAM", "65536")),
       true,
       {{"NORFLASH", 4194304}, {"RAM", 65536}}},
      {"other children ignored",
       configuration("<Serial>X1</Serial>" + memory("ROM", "1024")),
       true,
       {{"ROM", 1024}}},
      {"no type skipped",
       configuration("<Memory><Bytes>9</Bytes></Memory>" + memory("RAM", "8")),
       true,
       {{"RAM", 8}}},
      {"no bytes counts 0", configuration("<Memory><Type>EEPROM</Type></Memory>"), true,
       {{"EEPROM", 0}}},
      {"bytes not a number counts 0", configuration(memory("RAM", "lots") + memory("ROM", "-5")),
       true,
       {{"RAM", 0}, {"ROM", 0}}},
      {"bytes over 32 bits counts 0", configuration(memory("RAM", "4294967296")), true,
       {{"RAM", 0}}},
      {"later entry replaces", configuration(memory("RAM", "1") + memory("RAM", "2")), true,
       {{"RAM", 2}}},
      {"no subdevice node", "<zml><DeviceConfiguration/></zml>", true, {}},
      {"not XML", "Memory: 4 MB", false, {}},
      {"unclosed XML", "<zml><DeviceConfiguration>", false, {}},
      {"empty reply", "", false, {}},
      {"blank reply", " \n", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh map for each case: for the replies that are refused, the comparison below also shows
    // that nothing was put into it.
    WendleDevice::MemorySizes sizes;
    EXPECT_EQ(WendleDevice::parseMemorySizes(c.text, sizes), c.parsed);
    EXPECT_EQ(sizes, c.sizes);
  }
}

// The members are destroyed in reverse order: the connection goes first, then the library, and the
// scratch directory the library was loaded from goes last. Keep that order when adding members.
class BeltDevice : public ::testing::Test {
 protected:
  BeltDevice() : connection(Framing::None, model()) { library.load(dir.path()); }

  // Static, because the constructor calls it while the members are still being initialised. The
  // model has no configuration descriptors; a test that wants sizes calls configure() first.
  static NspEmu::DeviceModel model() {
    NspEmu::DeviceModel m;
    m.identity.name = "Ornbelt";
    m.identity.serial = "WB0001";
    m.identity.hardware = {'A', 1, 0};
    m.identity.software = {1, 0, 0};
    return m;
  }
  NspEmu::NspEmulator& emulator() { return connection.emulator(); }
  // The device answers the configuration query with these memories.
  void configure(const std::vector<NspEmu::MemoryEntry>& entries) {
    // Changes the model inside the running emulator. Call it before start(), which is where the
    // device reads its configuration.
    emulator().update([&](NspEmu::DeviceModel& m) { NspEmu::addBeltConfiguration(m, entries); });
  }
  // How many configuration reads the device answered.
  std::size_t reads() {
    std::size_t n = 0;
    // Other requests that start() sends are not counted. The emulator keeps its list until
    // clearRequests(), so a test clears it before the part it wants to count.
    for (const auto& request : emulator().requests())
      if (request.id == kPathMessage && request.subId == kPathGet) ++n;
    return n;
  }
  // Gives back a device that is not started yet, so that a test can still set options. The device
  // gets a plain pointer to the fixture's library and must be gone before the fixture is.
  std::unique_ptr<WendleDevice> belt() {
    auto device = std::make_unique<WendleDevice>(connection.sharedHost(), false);
    device->setLogLibrary(&library);
    return device;
  }

  static constexpr std::uint8_t kPathMessage = 18;
  static constexpr std::uint8_t kPathGet = 0;

  TestSupport::TempDir dir;
  WatchTest::Library library;
  EmulatedConnection connection;
};

// A watch that takes no satellite data keeps the base's slots: they send
// nothing and answer OK, and the settings check leaves the tree alone.
TEST_F(BeltDevice, TheWatchBaseSlotsDoNothing) {
  auto device = belt();
  // The calls go through the base type, as a caller that knows nothing of the belt would make
  // them.
  SorvelDevice& base = *device;
  const std::uint8_t data[4] = {1, 2, 3, 4};
  // Counted after the device was made, so that requests from its construction could not be taken
  // for requests of the slots.
  const std::size_t before = emulator().requests().size();
  EXPECT_EQ(base.updateSgee(data, sizeof data), DeviceResult::OK);
  EXPECT_EQ(base.updateGlonass(data, sizeof data), DeviceResult::OK);
  boost::property_tree::ptree tree;
  tree.put("settings.a", 1);
  const boost::property_tree::ptree kept = tree;
  base.validateSettings(tree);
  EXPECT_EQ(tree, kept);
  EXPECT_EQ(emulator().requests().size(), before);
}

// The log area is the external flash less the 0x40000 (262144) bytes of the boot area: 4194304 -
// 262144 = 3932160. At or below that size it is 0; 262143 - 262144 must not wrap round to a huge
// unsigned length. NOR flash is taken first, and NAND when NOR is missing or 0.
TEST_F(BeltDevice, SizesAndLogAreaFromTheConfiguration) {
  // The entries the device reports and the four sizes expected from them; a memory type that is
  // not reported is expected as 0.
  struct Case {
    const char* name;
    std::vector<NspEmu::MemoryEntry> entries;
    std::uint32_t ram, extFlash, eeprom, logArea;
  };
  // The last case has no flash but does have RAM. That is enough for the answer to be kept, so its
  // flash size of 0 does not cause a second read.
  const Case cases[] = {
      {"NOR and RAM", {{"NORFLASH", 4194304}, {"RAM", 65536}}, 65536, 4194304, 0, 3932160},
      {"NAND alone", {{"NANDFLASH", 1048576}}, 0, 1048576, 0, 1048576 - 0x40000},
      {"NOR 0 falls to NAND", {{"NORFLASH", 0}, {"NANDFLASH", 524288}}, 0, 524288, 0,
       524288 - 0x40000},
      {"flash below the boot area", {{"NORFLASH", 262143}, {"EEPROM", 2048}}, 0, 262143, 2048, 0},
      {"flash of the boot area's size", {{"NORFLASH", 262144}}, 0, 262144, 0, 0},
      {"no flash", {{"RAM", 4096}}, 4096, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    configure(c.entries);
    // One emulator serves all the cases, so the requests of the round before have to go, or
    // reads() would add them up.
    emulator().clearRequests();
    auto device = belt();
    device->start();
    EXPECT_EQ(device->logAreaLength(), c.logArea);
    EXPECT_EQ(device->logAreaOffset(), SorvelDevice::kLogAreaOffset);
    EXPECT_EQ(device->getRamSize(), c.ram);
    EXPECT_EQ(device->getExtFlashSize(), c.extFlash);
    EXPECT_EQ(device->getEepromSize(), c.eeprom);
    EXPECT_EQ(reads(), 1u);  // read once, in start
  }
}

// An empty map is not kept as an answer. The four reads are two in start(), one for the RAM size
// and one for the flash size.
TEST_F(BeltDevice, ConfigurationWithoutMemoriesIsAskedAgain) {
  configure({});
  emulator().clearRequests();
  auto device = belt();
  device->start();
  EXPECT_EQ(device->getRamSize(), 0u);
  EXPECT_EQ(device->getFlashSize(), 0u);
  // Every question reads again: start asks for NORFLASH, then NANDFLASH.
  EXPECT_EQ(reads(), 4u);
}

TEST_F(BeltDevice, FirmwareUploadOptionStopsTheQuery) {
  // The device could report memories here, so the zeros below come from the option and not from an
  // empty configuration.
  configure(NspEmu::defaultBeltMemories());
  auto device = belt();
  pt::ptree options;
  options.put("firmware.upload", "true");
  // Set before start(), since start() would otherwise send the query at once.
  device->setOptions(options);
  emulator().clearRequests();
  device->start();
  EXPECT_EQ(device->getExtFlashSize(), 0u);
  EXPECT_EQ(device->getRamSize(), 0u);
  EXPECT_EQ(device->getEepromSize(), 0u);
  EXPECT_EQ(device->logAreaLength(), 0u);
  EXPECT_TRUE(emulator().requests().empty());
}

TEST_F(BeltDevice, FailedConfigurationRequestGivesNoSizes) {
  // The emulated device has no configuration descriptors: the request
  // fails, every size is 0, and the next question asks again.
  WendleDevice belt(connection.sharedHost(), false);
  belt.setLogLibrary(&library);
  emulator().clearRequests();
  belt.start();
  EXPECT_EQ(belt.logAreaLength(), 0u);
  // The count after start() is the mark to compare with: above 0 shows that start() asked, and
  // growth after getRamSize() shows that the failure was not kept as an answer.
  const auto afterStart = emulator().requests().size();
  EXPECT_GT(afterStart, 0u);
  EXPECT_EQ(belt.getRamSize(), 0u);
  EXPECT_GT(emulator().requests().size(), afterStart);
  EXPECT_TRUE(belt.memorySizes().empty());
}

// The device is not started: the four calls answer at once, without a request to the emulator.
TEST_F(BeltDevice, SettingsAndDeviceLoadAndSaveAreNotImplemented) {
  WendleDevice belt(connection.sharedHost(), false);
  belt.setLogLibrary(&library);
  emulator().clearRequests();
  pt::ptree tree;
  EXPECT_EQ(belt.loadSettings(tree), DeviceResult::NOT_IMPLEMENTED);
  EXPECT_EQ(belt.saveSettings(tree), DeviceResult::NOT_IMPLEMENTED);
  EXPECT_EQ(belt.loadDevice(), DeviceResult::NOT_IMPLEMENTED);
  EXPECT_EQ(belt.saveDevice(), DeviceResult::NOT_IMPLEMENTED);
  EXPECT_TRUE(emulator().requests().empty());
  EXPECT_EQ(belt.getClassName(), "WendleDevice");
  EXPECT_EQ(belt.getDeviceFamily(), "Sorvel");
}

}  // namespace
