// The third-generation watch's sync state, credentials and satellite data
// against the emulated watch, whose markup tree answers path reads and
// keeps path sets: the exact texts the set operations send (escaped), the
// values the get operations read, the credentials written, read back and
// kept out of log lines and the library's index, and the satellite data
// written into its area, or refused before anything is written.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <functional>
#include <string>
#include <vector>

#include "EmulatedConnection.h"
#include "MessageWriter.h"
#include "PivraTestWatch.h"
#include "WatchTree.h"
#include "ZmlFixtures.h"
#include "common/FileUtil.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "storage/LogLibrary.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace pt = boost::property_tree;
using NspEmu::Bytes;
using NspEmu::EmulatedConnection;
using NspEmu::Framing;

constexpr std::uint32_t kGpsAddress = 0x300000;
constexpr std::uint32_t kGpsSize = 65536;
constexpr std::uint32_t kGlonassAddress = 0x310000;

NspEmu::DeviceModel syncWatch(bool glonass = true, bool syncTree = true) {
  NspEmu::DeviceModel model = PivraTest::pivraWatch();
  std::vector<NspEmu::BinaryAreaEntry> areas{{"Apps", 0x200000, 4096, std::string(64, 'A')},
                                             {"GpsSGEE", kGpsAddress, kGpsSize, std::string(64, 'B')}};
  if (glonass) areas.push_back({"GlonassSGEE", kGlonassAddress, 32768, ""});
  if (syncTree)
    NspEmu::addPivraSyncTree(model, areas);
  else
    NspEmu::addZmlSettings(model);
  return model;
}

// The message a set of the one path sends: the value as a NUL-ended text
// under the path's id (a path set carries no end marker).
Bytes setMessage(std::uint16_t id, const std::string& value) {
  VexaTestKit::MessageWriter m("0113");
  m.chunk(id, VexaTestKit::cstr(value));
  return m.bytes();
}

class PivraSyncState : public ::testing::Test {
 protected:
  void SetUp() override { open(syncWatch()); }
  void open(NspEmu::DeviceModel model) {
    watch.reset();
    connection = std::make_unique<EmulatedConnection>(Framing::None, std::move(model));
    library = std::make_unique<Holvine::LogLibrary>();
    library->load(dir.path());
    watch = std::make_unique<PivraDevice>(connection->sharedHost(), false);
    watch->setLogLibrary(library.get());
  }
  NspEmu::DeviceModel state() { return connection->emulator().state(); }
  void putLeaf(const std::string& path, const std::string& value) {
    connection->emulator().update([&](NspEmu::DeviceModel& m) { m.watch.tree[path] = value; });
  }
  std::vector<NspEmu::WatchApp::RawWrite> rawWrites() {
    std::vector<NspEmu::WatchApp::RawWrite> out;
    for (const auto& w : state().watch.writes)
      if (w.subId == 22) out.push_back(w);
    return out;
  }

  TestSupport::TempDir dir;
  std::unique_ptr<EmulatedConnection> connection;
  std::unique_ptr<Holvine::LogLibrary> library;
  std::unique_ptr<PivraDevice> watch;
};

TEST_F(PivraSyncState, SetOperationsSendTheirTexts) {
  struct Case {
    const char* what;
    std::function<DeviceResult(PivraDevice&)> set;
    std::uint16_t id;
    std::string path, value;
  };
  const Case cases[] = {
      {"settings synced",
       [](PivraDevice& w) {
         bool synced = true;
         return w.setSettingsKvSyncedStatus(synced);
       },
       32, PivraDevice::kIsKvSyncedKey, "true"},
      {"settings not synced",
       [](PivraDevice& w) {
         bool synced = false;
         return w.setSettingsKvSyncedStatus(synced);
       },
       32, PivraDevice::kIsKvSyncedKey, "false"},
      {"POIs synced", [](PivraDevice& w) { return w.setPoisKvSyncedStatus(true); }, 35,
       PivraDevice::kPoisKvSyncedKey, "true"},
      {"settings time",
       [](PivraDevice& w) { return w.setSettingsSyncTimestamp("2015-03-01T10:20:30"); }, 31,
       PivraDevice::kKvSyncTimestampKey, "2015-03-01T10:20:30"},
      // Host text goes between the tags escaped: it arrives as it was given.
      {"POI time with markup characters",
       [](PivraDevice& w) { return w.setPoisSyncTimestamp("a<b>&\"c'</x>"); }, 34,
       PivraDevice::kPoisSyncTimestampKey, "a<b>&\"c'</x>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    connection->emulator().update([](NspEmu::DeviceModel& m) { m.blocks.pathSets.clear(); });
    ASSERT_EQ(c.set(*watch), DeviceResult::OK);
    const auto sets = state().blocks.pathSets;
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0], setMessage(c.id, c.value));
    EXPECT_EQ(state().watch.tree.at(c.path), c.value);
  }
  EXPECT_EQ(PivraDevice::valueElement(PivraDevice::kIsKvSyncedKey, "true"),
            "<zml.DeviceSettings.Status.IsKvSynced>true</zml.DeviceSettings.Status.IsKvSynced>");
}

TEST_F(PivraSyncState, GetOperationsReadTheirValues) {
  putLeaf(PivraDevice::kKvSyncTimestampKey, "2015-03-01T10:20:30");
  putLeaf(PivraDevice::kIsKvSyncedKey, "true");
  putLeaf(PivraDevice::kPoisSyncTimestampKey, "2016-01-02T03:04:05");
  putLeaf(PivraDevice::kPoisKvSyncedKey, "false");
  putLeaf(PivraDevice::kUnSyncedLogCountKey, "3");
  std::string settingsTime, poisTime;
  bool settingsSynced = false, poisSynced = true;
  EXPECT_EQ(watch->getSettingsSyncTimestamp(settingsTime), DeviceResult::OK);
  EXPECT_EQ(watch->getPoisSyncTimestamp(poisTime), DeviceResult::OK);
  EXPECT_EQ(watch->getSettingsKvSyncedStatus(settingsSynced), DeviceResult::OK);
  EXPECT_EQ(watch->getPoisKvSyncedStatus(poisSynced), DeviceResult::OK);
  EXPECT_EQ(settingsTime, "2015-03-01T10:20:30");
  EXPECT_EQ(poisTime, "2016-01-02T03:04:05");
  EXPECT_TRUE(settingsSynced);
  EXPECT_FALSE(poisSynced);
  EXPECT_EQ(watch->getLogBookInfoUnSyncedKvLogCount(), 3u);
}

TEST_F(PivraSyncState, GetWithoutTheKeyThrowsAndAFailedReadKeepsTheOutput) {
  std::string time = "kept";
  EXPECT_THROW(watch->getSettingsSyncTimestamp(time), pt::ptree_bad_path);
  EXPECT_EQ(time, "kept");

  putLeaf(PivraDevice::kKvSyncTimestampKey, "2015-03-01T10:20:30");
  putLeaf(PivraDevice::kUnSyncedLogCountKey, "3");
  ASSERT_EQ(watch->loadDescriptor(false), DeviceResult::OK);
  NspEmu::Behaviour refusing;
  refusing.errorReplies[{18, 0}] = NspEmu::Wire::kErrorFailed;
  connection->emulator().setBehaviour(refusing);
  EXPECT_NE(watch->getSettingsSyncTimestamp(time), DeviceResult::OK);
  EXPECT_EQ(time, "kept");
  EXPECT_EQ(watch->getLogBookInfoUnSyncedKvLogCount(), 0u);
}

TEST_F(PivraSyncState, NoCredentialsGiveEmptyOutputs) {
  std::string user = "old user", key = "old key";
  EXPECT_EQ(watch->loadKVCredentials(user, key), DeviceResult::OK);
  EXPECT_EQ(user, "");
  EXPECT_EQ(key, "");
  pt::ptree tree;
  EXPECT_EQ(watch->loadKVCredentials(tree), DeviceResult::OK);
  ASSERT_TRUE(tree.get_child_optional("zml.DeviceSettings.Personal.KestrovaCredentials"));
  EXPECT_TRUE(tree.get_child("zml.DeviceSettings.Personal.KestrovaCredentials").empty());
}

TEST_F(PivraSyncState, CredentialsRoundTripWithoutLogsOrIndex) {
  TestSupport::LogCapture log;
  watch->start();
  ASSERT_EQ(watch->saveKVCredentials("diver", "s3cr3t-k3y"), DeviceResult::OK);
  EXPECT_EQ(state().blocks.pathSets.size(), 1u);
  EXPECT_EQ(state().watch.tree.at(PivraDevice::kKvUserNameKey), "diver");
  EXPECT_EQ(state().watch.tree.at(PivraDevice::kKvUserKeyKey), "s3cr3t-k3y");
  std::string user, key;
  ASSERT_EQ(watch->loadKVCredentials(user, key), DeviceResult::OK);
  EXPECT_EQ(user, "diver");
  EXPECT_EQ(key, "s3cr3t-k3y");
  watch->start();  // again, with the credentials on the watch

  EXPECT_EQ(log.count("s3cr3t-k3y"), 0u);
  EXPECT_GT(log.count("PivraDevice::saveKVCredentials"), 0u);
  ASSERT_TRUE(library->hasDevice("PW0001"));
  const std::string index = TestSupport::readFile(dir.path() / "library.xml");
  EXPECT_NE(index.find("PW0001"), std::string::npos);
  EXPECT_EQ(index.find("s3cr3t-k3y"), std::string::npos);
  EXPECT_EQ(index.find("Credentials"), std::string::npos);
}

TEST_F(PivraSyncState, CredentialsTheWatchCannotNameAreNotSent) {
  open(syncWatch(true, false));  // descriptors without the credential paths
  TestSupport::LogCapture log;
  EXPECT_EQ(watch->saveKVCredentials("diver", "s3cr3t-k3y"), DeviceResult::ERROR);
  EXPECT_TRUE(state().blocks.pathSets.empty());
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "could not encode credentials"));
  EXPECT_EQ(log.count("s3cr3t-k3y"), 0u);
}

Bytes satelliteData(std::uint32_t n) {
  Bytes data(n);
  for (std::uint32_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  return data;
}

TEST_F(PivraSyncState, SatelliteDataIntoItsArea) {
  struct Case {
    const char* what;
    bool glonass;
    std::uint32_t address, length;
  };
  for (const Case& c : {Case{"GPS, area full", false, kGpsAddress, kGpsSize},
                        Case{"GPS, part of the area", false, kGpsAddress, 1000},
                        Case{"GLONASS", true, kGlonassAddress, 5000}}) {
    SCOPED_TRACE(c.what);
    open(syncWatch());
    const Bytes data = satelliteData(c.length);
    // Reached through the watch base, as a caller holding any watch does.
    SorvelDevice& base = *watch;
    const DeviceResult result = c.glonass ? base.updateGlonass(data.data(), c.length)
                                          : base.updateSgee(data.data(), c.length);
    ASSERT_EQ(result, DeviceResult::OK);
    Bytes written;
    std::uint32_t expectedAddress = c.address;
    for (const auto& w : rawWrites()) {
      EXPECT_EQ(w.address, expectedAddress);
      expectedAddress += static_cast<std::uint32_t>(w.bytes.size());
      written.insert(written.end(), w.bytes.begin(), w.bytes.end());
    }
    EXPECT_EQ(written, data);
    const auto finalizes = state().watch.checksumFinalizes;
    ASSERT_EQ(finalizes.size(), 1u);
    EXPECT_EQ(finalizes[0].first, c.address);
    EXPECT_EQ(finalizes[0].second, Util::calcChecksum(data.data(), data.size()));
  }
}

TEST_F(PivraSyncState, SatelliteDataRefusedBeforeAnyWrite) {
  struct Case {
    const char* what;
    bool glonassArea;
    std::function<void(NspEmu::DeviceModel&)> change;
    bool glonass;
    std::uint32_t length;
    DeviceResult result;
  };
  const auto none = [](NspEmu::DeviceModel&) {};
  const Case cases[] = {
      {"70,000 bytes into 65,536", true, none, false, 70000, DeviceResult::NOT_VALID_DATA},
      {"one byte more than the area", true, none, false, kGpsSize + 1, DeviceResult::NOT_VALID_DATA},
      {"no GLONASS area", false, none, true, 100, DeviceResult::ERROR},
      {"an area without an address", true,
       [](NspEmu::DeviceModel& m) {
         m.blocks.binaryAreas = NspEmu::syncAreaList({{"GpsSGEE", 0, kGpsSize, ""}});
       },
       false, 100, DeviceResult::ERROR},
      {"an area of no size", true,
       [](NspEmu::DeviceModel& m) {
         m.blocks.binaryAreas = NspEmu::syncAreaList({{"GpsSGEE", kGpsAddress, 0, ""}});
       },
       false, 100, DeviceResult::ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(syncWatch(c.glonassArea));
    connection->emulator().update(c.change);
    const Bytes data = satelliteData(c.length);
    TestSupport::LogCapture log(LOG_LEVEL_ERROR);
    const DeviceResult result = c.glonass ? watch->updateGlonass(data.data(), c.length)
                                          : watch->updateSgee(data.data(), c.length);
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(rawWrites().empty());
    EXPECT_TRUE(state().watch.checksumFinalizes.empty());
    EXPECT_FALSE(log.linesAt(LOG_LEVEL_ERROR).empty());
  }
}

TEST_F(PivraSyncState, FailedSatelliteWriteIsNotFinalized) {
  NspEmu::Behaviour refusing;
  refusing.errorReplies[{11, 22}] = NspEmu::Wire::kErrorFailed;
  connection->emulator().setBehaviour(refusing);
  const Bytes data = satelliteData(2000);
  EXPECT_NE(watch->updateSgee(data.data(), 2000), DeviceResult::OK);
  EXPECT_TRUE(state().watch.checksumFinalizes.empty());
}

}  // namespace
