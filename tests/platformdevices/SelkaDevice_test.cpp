// The file-system dive computer's device operations against the NSP
// emulator in process: identity and sizes, file reads and writes in
// pieces of the largest packet less 8 bytes with their failures, sizes,
// deletion, listings, the reset, and the settings through the device's
// own descriptors.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <string>
#include <vector>

#include "EmulatedConnection.h"
#include "ZmlFixtures.h"
#include "platformdevices/selka/SelkaDevice.h"
#include "support/LogCapture.h"
#include "vexa/ZmlParser.h"

namespace pt = boost::property_tree;
using DR = DeviceResult;
using NspEmu::Bytes;
using TestSupport::LogCapture;

namespace {

// The bytes repeat after 256 positions, and 1016 is no multiple of 256, so two pieces stored in
// the wrong order or twice do not look right by chance.
Bytes pattern(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 11 + seed);
  return bytes;
}

// "id.subId" of each request, with the count a file read asks for.
std::vector<std::string> sent(NspEmu::NspEmulator& emulator) {
  // Bytes 4 to 6 of a read request hold the count, lowest first. A write request carries 8 bytes
  // before its content, so the rest of its length is the piece written. A 2500-byte file thus
  // gives 1016, 1016 and 468.
  std::vector<std::string> out;
  for (const auto& r : emulator.requests()) {
    std::string line = std::to_string(r.id) + "." + std::to_string(r.subId);
    if (r.id == 16 && r.subId == 1 && r.data.size() >= 8)
      line += "/" + std::to_string(r.data[4] | r.data[5] << 8 | r.data[6] << 16);
    if (r.id == 16 && r.subId == 2 && r.data.size() >= 8)
      line += "/" + std::to_string(r.data.size() - 8);
    out.push_back(line);
  }
  return out;
}

// Gives each test a fresh device on its own emulator. Tests compare the complete list of requests,
// so whatever changes the setup must leave that list empty.
class SelkaDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeviceInfoCache cache;
    device = std::make_shared<SelkaDevice>(connection.sharedHost(), cache);
    // Drops what creating the device sent, so that the lists hold just the requests of the test.
    connection.emulator().clearRequests();
  }
  NspEmu::NspEmulator& emulator() { return connection.emulator(); }
  void putFile(const std::string& path, const Bytes& bytes) {
    emulator().update([&](NspEmu::DeviceModel& m) { m.fileSystem.files[path] = bytes; });
  }

  // Declared before the device, so it is destroyed after it and outlives the device's use of it.
  NspEmu::EmulatedConnection connection;
  std::shared_ptr<SelkaDevice> device;
};

TEST_F(SelkaDeviceTest, IdentitySizesAndWhatItDoesNotDo) {
  EXPECT_EQ(device->getClassName(), "SelkaDevice");
  EXPECT_EQ(device->getDeviceFamily(), "Selka");
  EXPECT_TRUE(device->isValid());
  EXPECT_TRUE(device->isFileSystemDiveComputer());
  EXPECT_EQ(device->getRamSize(), 131072u);
  EXPECT_EQ(device->getFlashSize(), 1048576u);
  EXPECT_EQ(device->getExtFlashSize(), 67108864u);
  EXPECT_EQ(device->getEepromSize(), 131072u);
  std::uint8_t buffer[4];
  EXPECT_EQ(device->readRam(0, buffer, 4), DR::NOT_IMPLEMENTED);
  EXPECT_EQ(device->readFlash(0, buffer, 4), DR::NOT_IMPLEMENTED);
  EXPECT_EQ(device->saveDevice(), DR::NOT_IMPLEMENTED);
  // Accepted with OK although nothing is sent, unlike the reads above that are refused.
  EXPECT_EQ(device->setExtFlash(buffer, 4), DR::OK);
  std::string text;
  pt::ptree tree;
  EXPECT_TRUE(device->getLogEntries(text));
  EXPECT_TRUE(device->getLogEntry(0, text));
  EXPECT_TRUE(device->processLog(tree, true));
  EXPECT_FALSE(device->setImageFile(""));
  // None of the calls above may reach the device, the sizes included.
  EXPECT_TRUE(emulator().requests().empty());
}

TEST_F(SelkaDeviceTest, FilesAreReadInPiecesOfThePacketLessEightAndClosed) {
  using Fault = NspEmu::FileSystem::ReadFault;
  // One row per outcome of a read. faultyPiece counts from 0, so 1u is the second piece, and
  // reportedSize replaces the size the emulator would give for the file. The size 67108865 is one
  // byte more than the external flash: it is refused before any read, but the file is still
  // closed.
  const struct {
    const char* name;
    std::size_t size;
    std::optional<unsigned> faultyPiece;
    Fault fault;
    std::optional<std::uint32_t> reportedSize;
    DR result;
    std::vector<std::string> sent;
    // After a failed second piece the array still has the full length, but just the first 1016
    // bytes are the file's.
    std::size_t kept;  // bytes of the file the array holds
  } cases[] = {
      {"whole", 2500, {}, Fault::Failed, {}, DR::OK,
       {"16.0", "16.7", "16.1/1016", "16.1/1016", "16.1/468", "16.5"}, 2500},
      {"empty file", 0, {}, Fault::Failed, {}, DR::OK, {"16.0", "16.7", "16.5"}, 0},
      {"second piece fails", 2500, 1u, Fault::Failed, {}, DR::ERROR,
       {"16.0", "16.7", "16.1/1016", "16.1/1016", "16.5"}, 1016},
      {"second piece empty", 2500, 1u, Fault::Empty, {}, DR::ERROR,
       {"16.0", "16.7", "16.1/1016", "16.1/1016", "16.5"}, 1016},
      {"first piece larger than asked", 2500, 0u, Fault::Oversized, {}, DR::ERROR,
       {"16.0", "16.7", "16.1/1016", "16.5"}, 0},
      {"size beyond the external flash", 10, {}, Fault::Failed, 67108865u, DR::NOT_VALID_DATA,
       {"16.0", "16.7", "16.5"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes content = pattern(c.size, 3);
    // Sets all the fault fields in each round, which also clears those of the case before.
    emulator().update([&](NspEmu::DeviceModel& m) {
      m.fileSystem.files["0:/dives/D.LOG"] = content;
      m.fileSystem.failedReadPiece = c.faultyPiece;
      m.fileSystem.readFault = c.fault;
      m.fileSystem.reportedSize = c.reportedSize;
    });
    emulator().clearRequests();
    unsigned char* data = nullptr;
    // A value no case expects, so a length that was not written is noticed.
    unsigned length = 77;
    EXPECT_EQ(device->loadFile("0:/dives/D.LOG", &data, &length), c.result);
    EXPECT_EQ(sent(emulator()), c.sent);
    // A failure that kept nothing makes no promise about the array or the length, so they are not
    // looked at. The empty file is checked and must give an array that is not null, with length 0.
    if (c.result == DR::OK || c.kept > 0) {
      ASSERT_NE(data, nullptr);
      ASSERT_EQ(length, c.size);  // the full size, also after a failure
      EXPECT_EQ(Bytes(data, data + c.kept), Bytes(content.begin(), content.begin() + c.kept));
    }
    // The caller owns the array, after a failure too. Deleting null does nothing, so the cases
    // without an array need no branch.
    delete[] data;
  }
}

TEST_F(SelkaDeviceTest, AFileThatCannotBeOpenedGivesNoArrayAndNoClose) {
  // Starts as a pointer that is not null and must not be freed, to show that loadFile itself sets
  // it to null.
  unsigned char* data = reinterpret_cast<unsigned char*>(this);
  unsigned length = 0;
  EXPECT_EQ(device->loadFile("0:/NOPE.LOG", &data, &length), DR::ERROR);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(sent(emulator()), (std::vector<std::string>{"16.0"}));
}

TEST_F(SelkaDeviceTest, FilesAreWrittenInPiecesAndClosed) {
  const Bytes content = pattern(2500, 9);
  EXPECT_EQ(device->saveFile("0:/W.BIN", content.data(), 2500), DR::OK);
  // Unlike a read, a write does not ask for the size (16.7) between opening and the first piece.
  EXPECT_EQ(sent(emulator()),
            (std::vector<std::string>{"16.0", "16.2/1016", "16.2/1016", "16.2/468", "16.5"}));
  EXPECT_EQ(emulator().state().fileSystem.files.at("0:/W.BIN"), content);

  emulator().clearRequests();
  // With length 0 the null pointer is allowed: the file is opened and closed without a write,
  // which leaves it empty.
  EXPECT_EQ(device->saveFile("0:/E.BIN", nullptr, 0), DR::OK);
  EXPECT_EQ(sent(emulator()), (std::vector<std::string>{"16.0", "16.5"}));
  EXPECT_TRUE(emulator().state().fileSystem.files.at("0:/E.BIN").empty());

  // A failed write closes the file; what was written before stays.
  NspEmu::Behaviour behaviour;
  // The key is the request's id and sub-id, so the write requests are refused while opening and
  // closing still work.
  behaviour.errorReplies[{16, 2}] = 0x02;
  emulator().setBehaviour(behaviour);
  emulator().clearRequests();
  // The exact code is left open here; what counts is that the failure is reported and the close
  // still sent.
  EXPECT_NE(device->saveFile("0:/W.BIN", content.data(), 2500), DR::OK);
  EXPECT_EQ(sent(emulator()).back(), "16.5");
}

TEST_F(SelkaDeviceTest, SizesDeletionAndResetAnswerTheirOwnResults) {
  putFile("0:/S.BIN", pattern(1234, 1));
  std::uint32_t size = 0;
  EXPECT_EQ(device->getFileSize("0:/S.BIN", size), DR::OK);
  EXPECT_EQ(size, 1234u);
  // A file that cannot be opened: the result, never a size.
  size = 5;
  EXPECT_EQ(device->getFileSize("0:/NOPE.BIN", size), DR::ERROR);
  EXPECT_EQ(size, 5u);

  LogCapture log;
  EXPECT_EQ(device->deleteFile("0:/NOPE.BIN"), DR::ERROR);
  // The caller gets the general ERROR, while the log line keeps the task's own result.
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Failed to delete file '0:/NOPE.BIN', NspTask result: -4"));
  EXPECT_EQ(device->deleteFile("0:/S.BIN"), DR::OK);
  EXPECT_EQ(emulator().state().fileSystem.files.count("0:/S.BIN"), 0u);

  EXPECT_EQ(device->resetDevice(), DR::OK);
  EXPECT_EQ(emulator().state().resets, 1u);
  NspEmu::Behaviour behaviour;
  // Request 2.0 is the reset; with it refused, resetDevice must report the failure.
  behaviour.errorReplies[{2, 0}] = 0x02;
  emulator().setBehaviour(behaviour);
  EXPECT_EQ(device->resetDevice(), DR::ERROR);
}

TEST_F(SelkaDeviceTest, DirectoriesListTheirEntriesWithAttributes) {
  emulator().update([](NspEmu::DeviceModel& m) {
    m.fileSystem.directories.insert("0:/dives");
    m.fileSystem.directories.insert("0:/dives/OLD");
    m.fileSystem.files["0:/dives/FILECNT.DAT"] = {1};
    // Three entries at two per batch, so the listing must go on after the first batch to be
    // complete.
    m.fileSystem.files["0:/dives/DIVE0001.LOG"] = {2};
    m.fileSystem.entriesPerBatch = 2;
  });
  // The stale entry must be gone afterwards: the call replaces the content of the vector and does
  // not append to it.
  std::vector<SelkaDevice::DirEntry> entries{{7, "stale"}};
  ASSERT_EQ(device->getDirectoryEntries("0:/dives", entries), DR::OK);
  ASSERT_EQ(entries.size(), 3u);
  // Type 2 is a directory and type 1 a file.
  EXPECT_EQ(entries[0].type, 2u);
  EXPECT_EQ(entries[0].name, "OLD");
  EXPECT_EQ(entries[1].type, 1u);
  EXPECT_EQ(entries[1].name, "DIVE0001.LOG");
  EXPECT_EQ(entries[2].name, "FILECNT.DAT");

  // A directory that is not there: the open's result and nothing listed.
  emulator().clearRequests();
  // The three entries from before are removed by the failed call as well. As nothing was opened,
  // no close follows the 16.8.
  EXPECT_EQ(device->getDirectoryEntries("0:/none", entries), DR::ERROR);
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(sent(emulator()), (std::vector<std::string>{"16.8"}));
}

// --- Settings -----------------------------------------------------------------

class SelkaSettingsTest : public SelkaDeviceTest {
 protected:
  // The base has to run first, as it creates the device and clears the requests; the settings and
  // their descriptors are then added to the model.
  void SetUp() override {
    SelkaDeviceTest::SetUp();
    emulator().update([](NspEmu::DeviceModel& m) { NspEmu::addZmlSettings(m); });
  }
};

TEST_F(SelkaSettingsTest, SettingsAreDecodedWithTheDevicesDescriptors) {
  pt::ptree settings;
  settings.put("other", "kept");
  ASSERT_EQ(device->loadSettings(settings), DR::OK);
  // The descriptors (17.4) are fetched before the settings (17.0), which cannot be decoded without
  // them.
  EXPECT_EQ(sent(emulator()), (std::vector<std::string>{"17.4", "17.0"}));
  EXPECT_EQ(settings.get<int>("zml.DeviceSettings.General.Depth"), 3);
  EXPECT_EQ(settings.get<int>("zml.DeviceSettings.General.Interval"), 1200);
  EXPECT_EQ(settings.get<std::string>("other"), "kept");

  // Settings without "zml.DeviceSettings" add nothing.
  emulator().update([](NspEmu::DeviceModel& m) { m.blocks.settings = NspEmu::zmlHistoryAnswer(); });
  pt::ptree untouched;
  untouched.put("zml.Mine", "1");
  EXPECT_EQ(device->loadSettings(untouched), DR::OK);
  EXPECT_FALSE(untouched.get_child_optional("zml.DeviceHistory"));
  EXPECT_EQ(untouched.get<int>("zml.Mine"), 1);

  // Descriptors that do not decode.
  emulator().update([](NspEmu::DeviceModel& m) {
    m.blocks.descriptors = NspEmu::brokenDescriptorImage();
  });
  LogCapture log;
  EXPECT_EQ(device->loadSettings(untouched), DR::NOT_VALID_DATA);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "SelkaDevice::loadSettings: Failed to decode descriptors"));
  pt::ptree tree;
  // A tree that could be saved with good descriptors, so the failure below comes from the
  // descriptors alone.
  tree.put("zml.DeviceSettings.General.Depth", 4);
  EXPECT_EQ(device->saveSettings(tree), DR::NOT_VALID_DATA);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "SelkaDevice::saveSettings: Failed to decode descriptors"));
}

TEST_F(SelkaSettingsTest, SettingsAndPlansAreSavedAsOneMessage) {
  // 17.1 is the request that writes. It appears once in the good cases, also with plans, and not
  // at all when something cannot be encoded, so the device never gets a part of the tree. With
  // nothing to save the result is OK, though the descriptors were already read. A null line means
  // no log text is expected.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, int>> values;
    DR result;
    std::vector<std::string> sent;
    const char* line;
  } cases[] = {
      {"settings", {{"zml.DeviceSettings.General.Depth", 4}}, DR::OK, {"17.4", "17.1"}, nullptr},
      {"settings with their plans",
       {{"zml.DeviceSettings.Plans.Plan.Depth", 30}, {"zml.DeviceSettings.Plans.Plan.Time", 60}},
       DR::OK, {"17.4", "17.1"}, nullptr},
      {"neither", {{"zml.Other.Value", 1}}, DR::OK, {"17.4"},
       "SelkaDevice::saveSettings: Not saving settings to device because they are not available."},
      {"settings the descriptors do not know", {{"zml.DeviceSettings.Unknown.Value", 1}},
       DR::NOT_VALID_DATA, {"17.4"}, "SelkaDevice::saveSettings: could not encode settings"},
      {"plans the descriptors do not know", {{"zml.Plans.Plan.Depth", 30}}, DR::NOT_VALID_DATA,
       {"17.4"}, "SelkaDevice::saveSettings: could not encode plans"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emulator().clearRequests();
    pt::ptree tree;
    for (const auto& [path, value] : c.values) tree.put(path, value);
    LogCapture log;
    EXPECT_EQ(device->saveSettings(tree), c.result);
    EXPECT_EQ(sent(emulator()), c.sent);
    if (c.line) {
      EXPECT_TRUE(log.contains(c.line));
    }
  }
  // What was saved decodes to the tree.
  pt::ptree both;
  both.put("zml.DeviceSettings.General.Depth", 9);
  both.put("zml.DeviceSettings.Display.Contrast", 2);
  ASSERT_EQ(device->saveSettings(both), DR::OK);
  BZML::ZmlParser parser;
  const Bytes descriptors = NspEmu::zmlDescriptorImage();
  // The descriptors have to go in first, since the parser needs them to decode the settings below.
  // This parser is separate from the device's, so the bytes are judged without its help.
  parser.decode(descriptors.data(), descriptors.size());
  const Bytes saved = emulator().state().blocks.settings;
  const pt::ptree decoded = parser.decode(saved.data(), saved.size());
  EXPECT_EQ(decoded.get<int>("zml.DeviceSettings.General.Depth"), 9);
  EXPECT_EQ(decoded.get<int>("zml.DeviceSettings.Display.Contrast"), 2);
}

}  // namespace
