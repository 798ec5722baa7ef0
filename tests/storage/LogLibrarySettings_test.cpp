// The settings the log library keeps beside the index: settings saved
// around a firmware update (tree and named blocks), device and service
// settings files, the two sync timestamps, credentials kept out of every
// file, writes that fail or stop before the rename, and recorded paths
// that lead out of the data directory.
#include <atomic>
#include <memory>
#include <thread>

#include "SideRecordsTestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using Holvine::LogLibrary;
using StorageTest::deviceInfo;
using StorageTest::FaultyFiles;
using StorageTest::SideRecordsTest;
using TestSupport::readFile;
using TestSupport::writeFile;

// The text anyFileHolds searches for after a save. settingsTree places it twice, so dropping just
// one of the two credential nodes still leaves it to be found.
constexpr const char kUserKey[] = "user-key-0123456789";

// A device settings tree with the web-service credentials in it.
pt::ptree settingsTree() {
  // The credentials sit at two depths, one node nested under Personal and one directly under
  // DeviceSettings, each beside ordinary values. A filter that knows one place, or that drops the
  // whole parent, fails the comparison with withoutCredentials.
  pt::ptree tree;
  tree.put("zml.DeviceSettings.Personal.Weight", "70");
  tree.put("zml.DeviceSettings.Personal.KestrovaCredentials.UserKey", kUserKey);
  tree.put("zml.DeviceSettings.Personal.KestrovaCredentials.Email", "a@b");
  // Boost keeps XML attributes under the key <xmlattr>, so "system" is written as an attribute of
  // Units and has to come back as one for the trees to compare equal.
  tree.put("zml.DeviceSettings.Units.<xmlattr>.system", "metric");
  tree.put("zml.DeviceSettings.Credentials.UserKey", kUserKey);
  return tree;
}

// What remains of settingsTree in a file.
pt::ptree withoutCredentials() {
  // Derived from settingsTree by erasing, so an ordinary value added there is expected here
  // without further work, while a new credential node needs its own erase. get_child throws if the
  // parent path is renamed in one function and not in the other.
  pt::ptree tree = settingsTree();
  tree.get_child("zml.DeviceSettings.Personal").erase("KestrovaCredentials");
  tree.get_child("zml.DeviceSettings").erase("Credentials");
  return tree;
}

// Device 1234 is registered before each test, whereas 9999 is never added and stands for an
// unknown serial.
class SettingsTest : public SideRecordsTest {
 protected:
  void SetUp() override {
    SideRecordsTest::SetUp();
    library.addDevice(deviceInfo("1234"));
  }
  // Every file below the scratch directory, read as bytes, for a text.
  bool anyFileHolds(const std::string& text) {
    // The walk starts at the scratch directory, not at the data directory inside it, so a file
    // that landed outside the data directory is searched too, as are the index and any temporary
    // file left behind.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      if (entry.is_regular_file() && readFile(entry.path()).find(text) != std::string::npos)
        return true;
    return false;
  }
};

// --- Settings saved around a firmware update -----------------------------------

TEST_F(SettingsTest, SavedSettingsTreeRoundTripsWithoutCredentials) {
  EXPECT_TRUE(library.setFirmwareSettingsData("1234", settingsTree()));
  const fs::path file = data / "firmware_device_settings_1234.xml";
  const pt::ptree document = readXml(file);
  // This has to stop the test on failure, because front() on a tree without children is undefined.
  // The size also proves that nothing was written beside the one root.
  ASSERT_EQ(document.size(), 1u);
  EXPECT_EQ(document.front().first, "firmwareSavedSettings");
  EXPECT_EQ(document.front().second, withoutCredentials());
  pt::ptree expected;
  expected.push_back({"firmwareSavedSettings", withoutCredentials()});
  // A byte comparison pins the layout of the file as well as its content; the tree comparison
  // above would accept different white space.
  EXPECT_EQ(readFile(file), boostXml(expected));
  // The index records the full path of the file, not its bare name, and reading the settings back
  // later depends on this entry.
  EXPECT_EQ(savedIndex().get<std::string>("Devices.Device.FirmwareUpdateSavings.DeviceSettings"),
            file.string());
  EXPECT_FALSE(anyFileHolds(kUserKey));

  pt::ptree back;
  EXPECT_TRUE(library.getFirmwareSettingsData("1234", back));
  EXPECT_EQ(back, withoutCredentials());

  // A serial with a ".": the extension replaces what follows it.
  library.addDevice(deviceInfo("12.34"));
  // Here "firmware_device_settings_12.34" loses ".34" and gains ".xml", which gives the name
  // checked on the next line.
  EXPECT_TRUE(library.setFirmwareSettingsData("12.34", settingsTree()));
  EXPECT_TRUE(fs::exists(data / "firmware_device_settings_12.xml"));

  // Unknown device, a deleted file, a file that is no XML or has no root.
  EXPECT_FALSE(library.setFirmwareSettingsData("9999", settingsTree()));
  EXPECT_FALSE(library.getFirmwareSettingsData("9999", back));
  // Well-formed XML is not enough: without a firmwareSavedSettings root the read reports failure
  // and leaves the output alone.
  writeFile(file, "<other>1</other>");
  EXPECT_FALSE(library.getFirmwareSettingsData("1234", back));
  // A parse error ends as a logged error and a false result; no exception reaches the caller.
  writeFile(file, "<broken");
  EXPECT_FALSE(library.getFirmwareSettingsData("1234", back));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary: exception catched when reading xml: "));
  // The index still names the file at this point, so this covers a recorded path with nothing
  // behind it.
  fs::remove(file);
  EXPECT_FALSE(library.getFirmwareSettingsData("1234", back));
  EXPECT_EQ(back, withoutCredentials());  // untouched by the failures
}

TEST_F(SettingsTest, FailedWritesReportFailureAndKeepTheOldFile) {
  // One file of each kind is stored first, so that every failing write below has an older version
  // that must survive.
  ASSERT_TRUE(library.setFirmwareSettingsData("1234", settingsTree()));
  ASSERT_TRUE(library.setFirmwareSettingsNode("1234", "Sport", "old block"));
  ASSERT_TRUE(library.saveSettings("1234", settingsTree(), LogLibrary::DeviceSettingsSource));
  const fs::path saved = data / "firmware_device_settings_1234.xml";
  const fs::path block = data / "firmware_Sport_node_settings_1234.bin";
  const fs::path settings = data / "1234_device_settings.xml";
  const std::string savedBefore = readFile(saved), settingsBefore = readFile(settings);
  pt::ptree changed = settingsTree();
  // The change must touch a value that is really saved. A change to the credentials alone would be
  // stripped, and a file replaced by mistake would still equal the old bytes.
  changed.put("zml.DeviceSettings.Personal.Weight", "80");

  // The first pass fails in the write itself, after half the content has gone out; the second lets
  // the write finish and fails at the rename. In both the target file must keep its old content.
  for (const bool cutBeforeRename : {false, true}) {
    auto files = std::make_shared<FaultyFiles>();
    files->failWrite = !cutBeforeRename;
    files->failRename = cutBeforeRename;
    library.setFiles(files);
    // Without this the error lines logged in the first pass would satisfy the checks of the
    // second.
    log.clear();
    EXPECT_FALSE(library.setFirmwareSettingsData("1234", changed)) << cutBeforeRename;
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary: exception catched when writting xml: "));
    EXPECT_FALSE(library.setFirmwareSettingsNode("1234", "Sport", "new block")) << cutBeforeRename;
    // "Other" was never stored, so this call shows what a failed first write leaves behind, where
    // "Sport" above shows a failed replacement.
    EXPECT_FALSE(library.setFirmwareSettingsNode("1234", "Other", "new block")) << cutBeforeRename;
    EXPECT_FALSE(library.saveSettings("1234", changed, LogLibrary::DeviceSettingsSource));
    EXPECT_TRUE(
        log.has(LOG_LEVEL_ERROR, "LogLibrary: exception catched when writing settings xml: "));
    // Brings the normal file operations back, so that the reads below are not affected by the
    // injected faults.
    library.setFiles(nullptr);

    EXPECT_EQ(readFile(saved), savedBefore);
    EXPECT_EQ(readFile(block), "old block");
    EXPECT_EQ(readFile(settings), settingsBefore);
    EXPECT_FALSE(fs::exists(data / "firmware_Other_node_settings_1234.bin"));
    // The path goes into the index only once the file is in place. An entry made earlier would
    // point at a block that does not exist.
    EXPECT_FALSE(library.getDeviceData("1234").get_child_optional("FirmwareUpdateSavings.Other"));
    std::string bytes;
    EXPECT_FALSE(library.getFirmwareSettingsNode("1234", "Other", bytes));
  }
}

TEST_F(SettingsTest, NamedBlocksAreAppendedToTheOutput) {
  // The length is given because the first byte is zero, and a string built from the bare literal
  // would be empty. It counts three escaped bytes and the six characters of " block". The space
  // also ends the \xff escape, which would otherwise take in the "b" as a hex digit.
  const std::string bytes("\x00\x01\xff block", 9);
  EXPECT_TRUE(library.setFirmwareSettingsNode("1234", "Sport", bytes));
  const fs::path file = data / "firmware_Sport_node_settings_1234.bin";
  EXPECT_EQ(readFile(file), bytes);
  EXPECT_EQ(savedIndex().get<std::string>("Devices.Device.FirmwareUpdateSavings.Sport"),
            file.string());

  // The output starts filled to show that reading appends. After two reads it holds 6 + 9 + 9 = 24
  // bytes, so a caller who wants the block alone must pass an empty string.
  std::string out = "start:";
  EXPECT_TRUE(library.getFirmwareSettingsNode("1234", "Sport", out));
  EXPECT_TRUE(library.getFirmwareSettingsNode("1234", "Sport", out));
  EXPECT_EQ(out, "start:" + bytes + bytes);

  EXPECT_FALSE(library.getFirmwareSettingsNode("1234", "Never", out));
  EXPECT_FALSE(library.getFirmwareSettingsNode("9999", "Sport", out));
  EXPECT_FALSE(library.setFirmwareSettingsNode("9999", "Sport", bytes));
  // A file that cannot be read is a failure, not an empty block.
  fs::remove(file);
  // A directory in the file's place exists but cannot be read as a file, which is a different case
  // from the missing file tested after it.
  fs::create_directory(file);
  EXPECT_FALSE(library.getFirmwareSettingsNode("1234", "Sport", out));
  fs::remove(file);
  EXPECT_FALSE(library.getFirmwareSettingsNode("1234", "Sport", out));
  // The four failed reads above added nothing, not even part of a block.
  EXPECT_EQ(out, "start:" + bytes + bytes);

  // Block names become file names and keys: nothing but one plain name.
  for (const std::string name : {"../x", "a.b", "", "DeviceSettings", "a b", "..\\y"}) {
    // The device exists and the bytes are good, so the name alone can cause the refusal.
    // "DeviceSettings" is already the key for the path of the saved tree in the same index node,
    // and the "." in "a.b" would split a property tree path in two.
    log.clear();
    EXPECT_FALSE(library.setFirmwareSettingsNode("1234", name, bytes)) << name;
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "refusing block name")) << name;
  }
}

TEST_F(SettingsTest, RecordedPathsOutsideTheDataDirectoryAreRefused) {
  // Both outside files exist and hold readable content, so a failed read below comes from the path
  // check and not from a missing or malformed file.
  writeFile(dir / "outside.xml", "<firmwareSavedSettings><a>1</a></firmwareSavedSettings>");
  writeFile(dir / "outside.bin", "secret");
  // Three ways out: an absolute path elsewhere, a path that begins with the data directory and
  // climbs out through "..", and a relative path. The second would pass a plain comparison of
  // prefixes.
  loadIndex("<Devices><Device><Serial>1234</Serial><FirmwareUpdateSavings><DeviceSettings>" +
            (dir / "outside.xml").string() + "</DeviceSettings><Sport>" +
            (data / ".." / "outside.bin").string() + "</Sport><Bare>../outside.bin</Bare>" +
            "</FirmwareUpdateSavings></Device></Devices>");
  pt::ptree tree;
  EXPECT_FALSE(library.getFirmwareSettingsData("1234", tree));
  std::string bytes;
  EXPECT_FALSE(library.getFirmwareSettingsNode("1234", "Sport", bytes));
  EXPECT_FALSE(library.getFirmwareSettingsNode("1234", "Bare", bytes));
  // The refusal comes before anything is appended, so no outside content reaches the caller.
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "outside the data directory"));
}

TEST_F(SettingsTest, SavedSettingsReadWhileTheDeviceComesAndGoes) {
  ASSERT_TRUE(library.setFirmwareSettingsData("1234", settingsTree()));
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      // A new tree for each read, because a failed read leaves its output as it was and would
      // otherwise show the result of an earlier round.
      pt::ptree back;
      // A failed read is accepted, since the device may be absent at that moment. A read that
      // succeeds must give the complete tree, never a half-written one.
      if (library.getFirmwareSettingsData("1234", back)) {
        EXPECT_EQ(back, withoutCredentials());
      }
    }
  });
  // Each round ends with the device present and its settings saved again, which is why the read
  // after the join has to succeed.
  for (int i = 0; i < 30; ++i) {
    library.removeDevice("1234");
    library.addDevice(deviceInfo("1234"));
    library.setFirmwareSettingsData("1234", settingsTree());
  }
  // Must be set before the join, or the reader would loop forever and the join would never return.
  done = true;
  reader.join();
  pt::ptree back;
  EXPECT_TRUE(library.getFirmwareSettingsData("1234", back));
}

// --- Device and service settings -----------------------------------------------

TEST_F(SettingsTest, SettingsFilesRoundTripByType) {
  EXPECT_TRUE(library.saveSettings("1234", settingsTree(), LogLibrary::ServerSettingsSource));
  const fs::path file = data / "1234_server_settings.xml";
  EXPECT_EQ(readFile(file), boostXml(withoutCredentials()));
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "LogLibrary: saving settings data to "));
  // The plain number 2 reads back what ServerSettingsSource wrote, so the numeric value of the
  // enumerator is part of the interface.
  EXPECT_EQ(library.loadSettings("1234", 2), withoutCredentials());
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "LogLibrary: loading settings data from "));

  log.clear();
  // Only the server file exists so far. Settings that were never saved are an ordinary case,
  // logged at debug level, and the two types do not share a file.
  EXPECT_TRUE(library.loadSettings("1234", 1).empty());
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "LogLibrary: settings existing data not found."));
  EXPECT_TRUE(library.saveSettings("1234", settingsTree(), 1));
  EXPECT_EQ(library.loadSettings("1234", 1), withoutCredentials());
  EXPECT_TRUE(fs::exists(data / "1234_device_settings.xml"));
  EXPECT_FALSE(anyFileHolds(kUserKey));

  log.clear();
  EXPECT_FALSE(library.saveSettings("1234", settingsTree(), 3));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary::saveSettings: unknown settingsSourceType (3)"));
  EXPECT_TRUE(library.loadSettings("1234", 3).empty());
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary::loadSettings: unknown settingsSourceType (3)"));
  EXPECT_FALSE(library.saveSettings("", settingsTree(), 1));
  // Not found, unknown type, empty serial and unreadable file all load as the empty tree, so only
  // the log tells a caller which one it was.
  EXPECT_TRUE(library.loadSettings("", 1).empty());

  // An unreadable file gives the empty tree.
  writeFile(file, "<broken");
  EXPECT_TRUE(library.loadSettings("1234", 2).empty());
  EXPECT_TRUE(
      log.has(LOG_LEVEL_ERROR, "LogLibrary: exception catched when reading settings xml: "));

  // A tree the XML file cannot hold is refused, the old file kept.
  pt::ptree bad;
  // push_back takes the key as it stands, while put would treat it as a path. A name with a space
  // and a slash is no XML element name.
  bad.push_back({"no such/name", pt::ptree("x")});
  EXPECT_FALSE(library.saveSettings("1234", bad, 1));
  EXPECT_EQ(library.loadSettings("1234", 1), withoutCredentials());
}

TEST_F(SettingsTest, SerialsThatTryToLeaveTheDataDirectoryStayInIt) {
  for (const std::string serial : {"../../x", "..", "a/b", "..\\..\\c"}) {
    // The same serial is used for saving and loading, so whatever turns it into a file name must
    // give the same result both ways.
    library.addDevice(deviceInfo(serial));
    EXPECT_TRUE(library.saveSettings(serial, settingsTree(), 1)) << serial;
    EXPECT_EQ(library.loadSettings(serial, 1), withoutCredentials()) << serial;
    EXPECT_TRUE(library.setFirmwareSettingsData(serial, settingsTree())) << serial;
    EXPECT_TRUE(library.setFirmwareSettingsNode(serial, "Sport", "b")) << serial;
    pt::ptree back;
    EXPECT_TRUE(library.getFirmwareSettingsData(serial, back)) << serial;
    // Declared inside the loop because getFirmwareSettingsNode appends to its output.
    std::string bytes;
    EXPECT_TRUE(library.getFirmwareSettingsNode(serial, "Sport", bytes)) << serial;
  }
  // The data directory must still be the sole entry of the scratch directory, so no serial has put
  // a file one level up.
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"data"}));
  // Checks the other direction: the slash in "a/b" must not create a subdirectory either, so each
  // entry has to lie directly in the data directory.
  for (const auto& entry : fs::recursive_directory_iterator(data))
    EXPECT_EQ(entry.path().parent_path(), data) << entry.path();
}

// --- Sync timestamps -----------------------------------------------------------

TEST_F(SettingsTest, SyncTimestamps) {
  // The table of member function pointers runs the same steps on both timestamps; a further kind
  // needs only its setter, getter and index path here.
  const struct {
    void (LogLibrary::*set)(const std::string&, const std::string&);
    void (LogLibrary::*get)(const std::string&, std::string&);
    const char* path;
  } kinds[] = {
      {&LogLibrary::setSettingsSyncTimestamp, &LogLibrary::getSettingsSyncTimestamp,
       "Devices.Device.KvSync.Settings.SettingsSyncTimestamp"},
      {&LogLibrary::setPoisSyncTimestamp, &LogLibrary::getPoisSyncTimestamp,
       "Devices.Device.KvSync.PointsOfInterest.PoisSyncTimestamp"},
  };
  for (const auto& k : kinds) {
    std::string time = "start";
    (library.*k.get)("1234", time);
    // A known device without a timestamp clears the output, whereas the unknown device further
    // down leaves "start" in place. Callers can tell the two apart only if they fill the string
    // first.
    EXPECT_EQ(time, "") << k.path;  // never synchronised

    (library.*k.set)("1234", "");
    // An empty time asks the library to use the current time, which is stored in UTC.
    const std::string now = savedIndex().get<std::string>(k.path);
    EXPECT_TRUE(StorageTest::isAbout(now, utcNow())) << now;
    // Nineteen characters is the length of "2015-06-01T12:00:00": whole seconds and no zone
    // suffix.
    EXPECT_EQ(now.size(), 19u);
    (library.*k.get)("1234", time);
    EXPECT_EQ(time, now);

    (library.*k.set)("1234", "2015-06-01T12:00:00");
    (library.*k.get)("1234", time);
    EXPECT_EQ(time, "2015-06-01T12:00:00");

    // Unknown device: saved all the same, nothing changed, output kept.
    fs::remove(index());
    (library.*k.set)("9999", "x");
    // The index was deleted just before the call, so its presence now proves that the call saved
    // it.
    EXPECT_TRUE(fs::exists(index()));
    time = "start";
    (library.*k.get)("9999", time);
    EXPECT_EQ(time, "start");
  }
}

}  // namespace
