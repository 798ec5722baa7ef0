// The log library's devices and log entries: device nodes, lookups by
// serial and real serial, recording logs, updates after an upload, status
// classes and masks, and deleting log files in a real data directory,
// including names that try to leave it.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LogLibraryTestSupport.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using Holvine::LogLibrary;
using StorageTest::deviceInfo;
using StorageTest::logEntry;
using StorageTest::TestLibrary;
using TestSupport::LogCapture;
using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;

// gtest builds a new fixture object for each test, so the tests share no directory, index or log
// capture. The library starts from an empty data directory, which means the index file exists only
// once some call has saved it. Several tests rely on that and read the presence of the file as
// proof of a save.
class LogLibraryEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data directory is one level below the temporary directory, so a test can put files
    // outside the data directory that still go away with the temporary one.
    data = dir / "data";
    fs::create_directories(data);
    library.load(data);
  }
  fs::path index() const { return data / "library.xml"; }

  // Loads the library from an index written by hand.
  void loadIndex(const std::string& devicesXml) {
    writeFile(index(), "<?xml version=\"1.0\"?><Devices>" + devicesXml + "</Devices>");
    library.load(data);
    // A failed ASSERT leaves only this helper, and the calling test carries on with whatever was
    // loaded. The capture covers the whole test, so an earlier "reading xml" error would fail here
    // too.
    ASSERT_FALSE(log.has(LOG_LEVEL_ERROR, "reading xml"));
  }

  // Members are destroyed in reverse order: the library goes first, then the log capture, then the
  // directory. Keep the library last so that it is gone before the directory it works in.
  TempDir dir;
  fs::path data;
  LogCapture log;
  TestLibrary library;
};

// --- Devices -------------------------------------------------------------------

TEST_F(LogLibraryEntriesTest, AddDeviceBuildsTheNodeOnceAndSaves) {
  // An empty serial is refused, as the node could not be looked up by it later.
  EXPECT_FALSE(library.addDevice(deviceInfo("")));
  EXPECT_TRUE(library.getDevicesTree().empty());
  EXPECT_FALSE(fs::exists(index()));  // nothing added, nothing saved

  EXPECT_TRUE(library.addDevice(deviceInfo("S1", "9.9.9", "R1")));
  pt::ptree node = library.getDevicesTree().get_child("Device");
  std::vector<std::string> keys;
  for (const auto& c : node) keys.push_back(c.first);
  // Comparing the key list checks order and count as well as presence. The firmware "9.9.9" has no
  // key in the node, since it is recorded with the single log entries instead.
  EXPECT_EQ(keys, (std::vector<std::string>{"Name", "Serial", "RealSerial", "Model", "HwVersion"}));
  EXPECT_EQ(node.get<std::string>("RealSerial"), "R1");
  EXPECT_EQ(node.get<std::string>("HwVersion"), "4.5.6");

  // With the index deleted, its absence after the next two calls shows that neither of them saved.
  fs::remove(index());
  EXPECT_TRUE(library.addDevice(deviceInfo("S1", "other")));  // known: no second node, no save
  EXPECT_TRUE(library.addDevice(deviceInfo("R1")));           // known by its real serial
  EXPECT_EQ(library.getDevicesTree().size(), 1u);
  EXPECT_FALSE(fs::exists(index()));

  // A device information tree with only a serial gives empty texts.
  pt::ptree bare;
  // Name, model and both versions are missing from this tree, which must not stop the device from
  // being added.
  bare.put("serial", "S2");
  library.addDevice(bare);
  // The default "missing" tells an absent key from an empty one: get would return it if the key
  // were not there.
  EXPECT_EQ(library.getDeviceInfo("S2").get<std::string>("model", "missing"), "");
  EXPECT_TRUE(fs::exists(index()));
}

TEST_F(LogLibraryEntriesTest, AddDeviceFromTwoThreadsMakesOneNode) {
  // Both threads add the same new serial, so looking for the device and inserting it must be one
  // step in the library. If the two were separate, both threads could find nothing and each insert
  // a node. Joining within the round keeps it to one racing pair, and twenty rounds give the race
  // more chances to show.
  for (int round = 0; round < 20; ++round) {
    const std::string serial = "S" + std::to_string(round);
    std::thread a([&] { library.addDevice(deviceInfo(serial)); });
    std::thread b([&] { library.addDevice(deviceInfo(serial)); });
    a.join();
    b.join();
  }
  // getDevices lists duplicates, so a single doubled node in the 40 calls would make this 21.
  EXPECT_EQ(library.getDevices().size(), 20u);
}

TEST_F(LogLibraryEntriesTest, DeviceInfoAndDeviceLists) {
  // Four nodes: a full device, one under another key, one without a serial, and a second node for
  // S1. The last must not hide the first, which is why the model expected below is "M1" and not
  // "duplicate".
  loadIndex(
      "<Device><Name>N1</Name><Serial>S1</Serial><Model>M1</Model><HwVersion>H1</HwVersion>"
      "<Descriptors><SwVersion>2.0.0</SwVersion></Descriptors>"
      "<Logs><Log><LogTime>T1</LogTime><SwVersion>1.5.0</SwVersion></Log></Logs></Device>"
      "<Other><Serial>S2</Serial></Other>"
      "<Device><Name>no serial</Name></Device>"
      "<Device><Serial>S1</Serial><Model>duplicate</Model></Device>");

  const pt::ptree info = library.getDeviceInfo("S1");
  std::vector<std::string> keys;
  for (const auto& c : info) keys.push_back(c.first);
  for (const auto& c : info.get_child("version")) keys.push_back("version." + c.first);
  // The expected list is also the order of the keys, with the children of "version" appended under
  // a prefix after the top level ones.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "model", "serial", "version",
                                            "version.software", "version.hardware"}));
  EXPECT_EQ(info.get<std::string>("name"), "N1");
  EXPECT_EQ(info.get<std::string>("model"), "M1");
  EXPECT_EQ(info.get<std::string>("serial"), "S1");
  // The software version comes from the device's "Descriptors", not from the log entry, which says
  // 1.5.0.
  EXPECT_EQ(info.get<std::string>("version.software"), "2.0.0");
  EXPECT_EQ(info.get<std::string>("version.hardware"), "H1");
  // Every key is there even when the node lacks it.
  const pt::ptree sparse = library.getDeviceInfo("S2");
  EXPECT_EQ(sparse.get<std::string>("name", "missing"), "");
  EXPECT_EQ(sparse.get<std::string>("version.software", "missing"), "");

  // For a log, the firmware recorded in its entry replaces the device's: 1.5.0 instead of 2.0.0.
  // The other values still come from the device node, and an unknown time gives an empty tree, not
  // the plain device information.
  const pt::ptree forLog = library.getDeviceInfoForLog("S1", "T1");
  EXPECT_EQ(forLog.get<std::string>("version.software"), "1.5.0");
  EXPECT_EQ(forLog.get<std::string>("name"), "N1");
  EXPECT_TRUE(library.getDeviceInfoForLog("S1", "T9").empty());
  EXPECT_TRUE(library.getDeviceInfo("S9").empty());
  EXPECT_TRUE(library.getDeviceInfo("").empty());

  // Any key counts as a device; duplicates are listed; empty serials not.
  EXPECT_EQ(library.getDevices(), (std::vector<std::string>{"S1", "S2", "S1"}));
  EXPECT_TRUE(library.hasDevice("S2"));
  // The tree keeps all four nodes, including the one without a serial that getDevices leaves out
  // of its three.
  EXPECT_EQ(library.getDevicesTree().size(), 4u);
  // Without a serial, getDeviceLogs gives the whole device tree.
  EXPECT_EQ(library.getDeviceLogs(), library.getDevicesTree());
}

TEST_F(LogLibraryEntriesTest, RemoveDeviceRemovesEveryNodeOfTheSerial) {
  // S1 stands on both sides of S2, so a removal that stopped after the first match, or lost its
  // place after erasing, would leave a node behind.
  loadIndex(
      "<Device><Serial>S1</Serial></Device><Device><Serial>S2</Serial>"
      "<RealSerial>S1R</RealSerial></Device><Device><Serial>S1</Serial></Device>");
  writeFile(data / "log.xml", "x");

  EXPECT_FALSE(library.removeDevice(""));
  EXPECT_FALSE(library.removeDevice("S1R"));  // not matched by the real serial, but saved
  EXPECT_EQ(library.getDevices(), (std::vector<std::string>{"S1", "S2", "S1"}));
  EXPECT_TRUE(library.removeDevice("S1"));
  EXPECT_EQ(library.getDevices(), (std::vector<std::string>{"S2"}));
  // A second library reads the index from disk. No save() is called here, so removeDevice must
  // have written the change itself.
  TestLibrary reread;
  reread.load(data);
  EXPECT_EQ(reread.getDevices(), (std::vector<std::string>{"S2"}));
  EXPECT_TRUE(fs::exists(data / "log.xml"));  // log files stay

  TestLibrary empty;
  TempDir other;
  empty.load(other.path());
  empty.removeDevice("S1");  // no devices: no save
  EXPECT_FALSE(fs::exists(other / "library.xml"));
}

// A device known as serial "S1" and real serial "R1", with one log. Which
// operations find it by the real serial.
TEST_F(LogLibraryEntriesTest, RealSerialMatrix) {
  // One row for an operation: how to tell that it found the device, and whether the real serial is
  // enough for it. The lookups do not agree on this, and a caller holding a real serial depends on
  // the difference.
  struct Case {
    const char* operation;
    std::function<bool(LogLibrary&, const std::string&)> finds;
    bool byRealSerial;
  };
  const std::vector<Case> cases = {
      {"hasDevice", [](LogLibrary& l, const std::string& s) { return l.hasDevice(s); }, true},
      {"findDeviceNode",
       [](LogLibrary& l, const std::string& s) { return l.findDeviceNode(s) != nullptr; }, true},
      {"getDeviceInfo",
       [](LogLibrary& l, const std::string& s) { return !l.getDeviceInfo(s).empty(); }, true},
      {"getDeviceLogs",
       [](LogLibrary& l, const std::string& s) { return !l.getDeviceLogs(s).empty(); }, true},
      {"getDeviceLog",
       [](LogLibrary& l, const std::string& s) { return !l.getDeviceLog(s, "T1").empty(); }, true},
      {"hasLog", [](LogLibrary& l, const std::string& s) { return l.hasLog(s, "T1"); }, true},
      {"updateDeviceLogInfo",
       [](LogLibrary& l, const std::string& s) {
         pt::ptree update;
         update.put("Note", "x");
         return l.updateDeviceLogInfo(s, "T1", update, pt::ptree(), false);
       },
       true},
      {"removeDeviceLog",
       [](LogLibrary& l, const std::string& s) {
         // Success is judged by the effect and not by the return value. The log is looked for
         // under "S1" whichever serial was passed, so a removal that missed the device leaves it
         // there and counts as not found.
         l.removeDeviceLog(s, "T1");
         return !l.hasLog("S1", "T1");
       },
       true},
      {"findLogNode",
       [](LogLibrary& l, const std::string& s) { return l.findLogNode(s, "T1") != nullptr; },
       false},
      {"getDeviceInfoForLog",
       [](LogLibrary& l, const std::string& s) { return !l.getDeviceInfoForLog(s, "T1").empty(); },
       false},
      {"removeDevice",
       [](LogLibrary& l, const std::string& s) {
         // As with the log removal, the device is looked for under its own serial afterwards, so a
         // call with "R1" that removes nothing gives false.
         l.removeDevice(s);
         return !l.hasDevice("S1");
       },
       false},
  };
  for (const auto& c : cases) {
    for (const std::string serial : {"S1", "R1"}) {
      // Some operations remove what they find, so each of the 22 combinations gets its own library
      // and directory.
      TestLibrary fresh;
      TempDir other;
      fresh.load(other.path());
      fresh.addDeviceLog(deviceInfo("S1", "1.0.0", "R1"), logEntry("T1", "a.xml"));
      // The plain serial must work for all operations, and "R1" only where the row says so. For
      // example, findLogNode with "R1" is expected to find nothing.
      const bool expected = serial == "S1" || c.byRealSerial;
      EXPECT_EQ(c.finds(fresh, serial), expected) << c.operation << " with " << serial;
    }
  }
}

TEST_F(LogLibraryEntriesTest, SerialMatchWinsOverAnEarlierRealSerial) {
  // "B" is the real serial of the first node and the serial of the second. The lookup has to try
  // the serials of all nodes before any real serial; one pass testing both fields node by node
  // would return "first".
  loadIndex(
      "<Device><Serial>A</Serial><RealSerial>B</RealSerial><Model>first</Model></Device>"
      "<Device><Serial>B</Serial><Model>second</Model></Device>");
  EXPECT_EQ(library.findDeviceNode("B")->get<std::string>("Model"), "second");
  EXPECT_EQ(library.findDeviceNode("A")->get<std::string>("Model"), "first");
  EXPECT_EQ(library.findDeviceNode(""), nullptr);
  EXPECT_EQ(library.findDeviceNode("b"), nullptr);  // exact comparison
}

// --- Recording logs ---------------------------------------------------------------

TEST_F(LogLibraryEntriesTest, AddDeviceLogAppendsAndStampsTheFirmware) {
  library.addDeviceLog(deviceInfo("S1", "3.1.4"), logEntry("T1", "a.log"));
  EXPECT_TRUE(library.hasDevice("S1"));  // added on the way
  // The index as it stands once the device has been added. The second entry must leave it byte for
  // byte the same, so callers that want entries on disk have to call save().
  const std::string saved = readFile(index());

  pt::ptree entry = logEntry("T1", "b.log");  // same time: not detected here
  // The caller's firmware text is replaced by the one from the device information, not kept beside
  // it. That is why the count of "SwVersion" below must be 1.
  entry.put("SwVersion", "caller's");
  library.addDeviceLog(deviceInfo("S1", "3.1.5"), entry);
  EXPECT_EQ(readFile(index()), saved);  // addDeviceLog does not save

  const pt::ptree logs = library.getDeviceLogs("S1");
  ASSERT_EQ(logs.size(), 2u);
  auto it = logs.begin();
  EXPECT_EQ(it->first, "Log");
  EXPECT_EQ(it->second.get<std::string>("SwVersion"), "3.1.4");
  ++it;
  EXPECT_EQ(it->second.get<std::string>("SwVersion"), "3.1.5");
  EXPECT_EQ(it->second.count("SwVersion"), 1u);
  // The first entry of the time is the one found.
  EXPECT_EQ(library.getDeviceLog("S1", "T1").get<std::string>("Filename"), "a.log");
}

TEST_F(LogLibraryEntriesTest, AddDeviceLogNeedsSerialAndFirmware) {
  for (const char* missing : {"serial", "version.software"}) {
    pt::ptree info = deviceInfo("S1");
    // erase takes a direct child's key and not a path, so "version.software" can only be removed
    // here by dropping the whole "version" subtree.
    info.erase(missing == std::string("serial") ? "serial" : "version");
    EXPECT_THROW(library.addDeviceLog(info, logEntry("T1", "a.xml")), pt::ptree_bad_path)
        << missing;
  }
  // Both calls threw before touching the tree, so no half-made device is left behind.
  EXPECT_TRUE(library.getDevicesTree().empty());

  // A serial that is present but empty does not throw: the device cannot be added, which is
  // logged, and the entry is dropped.
  library.addDeviceLog(deviceInfo(""), logEntry("T1", "a.xml"));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary::addDeviceLog: failed to add device node"));
  EXPECT_TRUE(library.getDevicesTree().empty());
}

TEST_F(LogLibraryEntriesTest, AddDeviceLogRefusesWhatCannotBeStoredSafely) {
  // The value is a std::string because the last case holds a NUL byte, where a plain C string
  // would end after "a". The backslash case is refused even though a backslash does not separate
  // directories on POSIX systems.
  const struct {
    const char* key;
    std::string value;
  } unsafeNames[] = {
      {"Filename", "../outside.xml"},
      {"Filename", "/etc/passwd"},
      {"Filename", ""},
      {"Filename", "."},
      {"Filename", ".."},
      {"ZmlFilename", "a/b-0.zml"},
      {"JsonFilename", "..\\m.json"},
      {"Filename", std::string("a\0b", 3)},
  };
  for (const auto& c : unsafeNames) {
    pt::ptree entry = logEntry("T1", "ok.xml");
    // put replaces the good "Filename" from logEntry, while for the ZML and JSON keys it adds one.
    // The entry is therefore refused for a companion name even when its main name is fine.
    entry.put(c.key, c.value);
    EXPECT_FALSE(library.addDeviceLog(deviceInfo("S1"), entry)) << c.key << "=" << c.value;
    EXPECT_FALSE(library.hasLog("S1", "T1")) << c.key << "=" << c.value;
  }
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "refusing log with unsafe Filename '../outside.xml'"));

  // Keys the index file could not hold, and texts with a NUL byte.
  std::vector<pt::ptree> unstorable(5, logEntry("T1", "ok.xml"));
  unstorable[0].put("bad key", "x");
  // The property tree writes this key as an XML comment. The text would end that comment early and
  // put another "Devices" element into the index.
  unstorable[1].put("<xmlcomment>", "--><Devices/><!--");
  unstorable[2].put("Note", std::string("a\0b", 3));
  // An XML element name cannot begin with a digit.
  unstorable[3].put("1st", "x");
  // The dot is a path separator here, so the bad key "a/b" sits one level down, below "Outer". The
  // check has to walk the whole entry and not just its top level.
  unstorable[4].put_child("Outer.a/b", pt::ptree("x"));
  for (const auto& entry : unstorable) EXPECT_FALSE(library.addDeviceLog(deviceInfo("S1"), entry));
  EXPECT_FALSE(library.hasLog("S1", "T1"));
  // The firmware is copied from the device information into the entry, so it needs the same check
  // as the caller's own texts.
  EXPECT_FALSE(
      library.addDeviceLog(deviceInfo("S1", std::string("1\0", 2)), logEntry("T1", "ok.xml")));
  EXPECT_FALSE(library.hasLog("S1", "T1"));

  // Attributes, nested trees and names with dots, digits and non-ASCII
  // letters are fine.
  pt::ptree entry = logEntry("T1", "log-0001.v2.xml");
  entry.put("device.serial", "S1");
  // "<xmlattr>" is the property tree's own key for attributes. It would fail as an element name,
  // so the key check must let it through, and the reread below shows that it survives the trip to
  // disk.
  entry.put("Extra.<xmlattr>.unit", "m");
  entry.put("Tauchg\xc3\xa4nge", "2");
  EXPECT_TRUE(library.addDeviceLog(deviceInfo("S1"), entry));
  ASSERT_TRUE(library.hasLog("S1", "T1"));
  // Needed before the reread, as addDeviceLog leaves the index on disk alone.
  library.save();
  TestLibrary reread;
  reread.load(data);
  EXPECT_EQ(reread.getDeviceLog("S1", "T1").get<std::string>("Extra.<xmlattr>.unit"), "m");

  // A device whose texts cannot be stored is refused, and its logs with it.
  EXPECT_FALSE(library.addDevice(deviceInfo(std::string("S\0", 2))));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary::addDevice: refusing a device"));
  // Only S1 was ever accepted: the refused device left no node.
  EXPECT_EQ(library.getDevices().size(), 1u);
}

TEST_F(LogLibraryEntriesTest, HasLogForms) {
  namespace bpt = boost::posix_time;
  library.addDeviceLog(deviceInfo("S1"), logEntry("2015-06-01T12:00:00", "a.xml"));
  library.addDeviceLog(deviceInfo("S1"), logEntry("2015-06-01T12:30:00.250", "b.xml"));
  const bpt::ptime whole(boost::gregorian::date(2015, 6, 1), bpt::hours(12));
  const bpt::ptime fraction = whole + bpt::minutes(30) + bpt::milliseconds(250);

  // The ptime form must find stored times in both shapes: "12:00:00" without a fraction and
  // "12:30:00.250" with three digits. One millisecond past the whole second is already another
  // log.
  EXPECT_TRUE(library.hasLog(deviceInfo("S1"), whole));
  EXPECT_TRUE(library.hasLog(deviceInfo("S1"), fraction));
  EXPECT_FALSE(library.hasLog(deviceInfo("S1"), whole + bpt::milliseconds(1)));
  EXPECT_TRUE(library.hasLog(deviceInfo("S1"), std::string("2015-06-01T12:00:00")));
  EXPECT_FALSE(library.hasLog(deviceInfo("S2"), std::string("2015-06-01T12:00:00")));
  // Device information without a serial just gives false here, where addDeviceLog would throw.
  EXPECT_FALSE(library.hasLog(pt::ptree(), std::string("2015-06-01T12:00:00")));
  EXPECT_TRUE(library.hasLog("S1", "2015-06-01T12:30:00.250"));
  // Text is compared exactly, so leaving off ".250" misses the entry and no rounding to the second
  // takes place.
  EXPECT_FALSE(library.hasLog("S1", "2015-06-01T12:30:00"));
  EXPECT_FALSE(library.hasLog("S1", ""));
}

TEST_F(LogLibraryEntriesTest, EntriesWithoutLogTimeAreSkipped) {
  loadIndex(
      "<Device><Serial>S1</Serial><Logs><Log><Filename>x</Filename></Log>"
      "<Other><LogTime>T1</LogTime><Filename>y</Filename></Other></Logs></Device>");
  // The search passes over the first entry, which has no time, and goes on to the next. That one
  // is found although its key is "Other", so the lookup goes by the time and not by the key.
  EXPECT_EQ(library.getDeviceLog("S1", "T1").get<std::string>("Filename"), "y");
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "LogLibrary: no logtime in log"));
  EXPECT_FALSE(library.hasLog("S1", ""));
  // The node lookup reads a missing time as empty.
  ASSERT_NE(library.findLogNode("S1", ""), nullptr);
  EXPECT_EQ(library.findLogNode("S1", "")->get<std::string>("Filename"), "x");
}

TEST_F(LogLibraryEntriesTest, FindLogNodeTriesEveryDeviceOfTheSerial) {
  // T2 exists only under the second S1 node, so findLogNode must keep looking after a device whose
  // serial matches but whose logs do not.
  loadIndex(
      "<Device><Serial>S1</Serial><Logs><Log><LogTime>T1</LogTime></Log></Logs></Device>"
      "<Device><Serial>S1</Serial><Logs><Log><LogTime>T2</LogTime><N>2</N></Log></Logs></Device>");
  ASSERT_NE(library.findLogNode("S1", "T2"), nullptr);
  EXPECT_EQ(library.findLogNode("S1", "T2")->get<std::string>("N"), "2");
  EXPECT_FALSE(library.hasLog("S1", "T2"));  // the copy path looks at the first device only
}

TEST_F(LogLibraryEntriesTest, FindNodeForFile) {
  // The first device has no "Logs" at all, and the last has an entry without a "Filename". The
  // search has to get past both kinds of gap to reach the names behind them.
  loadIndex(
      "<Device><Serial>S0</Serial></Device>"
      "<Device><Serial>S1</Serial><Logs><Log><LogTime>T1</LogTime><Filename>a.xml</Filename>"
      "<ZmlFilename>a-0.zml</ZmlFilename></Log></Logs></Device>"
      "<Device><Serial>S2</Serial><Logs><Log><LogTime>T2</LogTime>"
      "<ZmlFilename>b-0.zml</ZmlFilename></Log></Logs></Device>");
  using LL = LogLibrary;
  // The second argument chooses what is returned for the same match: the log entry itself, or the
  // device node that holds it.
  EXPECT_EQ(library.findNodeForFile("a.xml", LL::LogNode)->get<std::string>("LogTime"), "T1");
  EXPECT_EQ(library.findNodeForFile("a-0.zml", LL::DeviceNode)->get<std::string>("Serial"), "S1");
  EXPECT_EQ(library.findNodeForFile("b-0.zml", LL::DeviceNode)->get<std::string>("Serial"), "S2");
  EXPECT_EQ(library.findNodeForFile("c.xml", LL::LogNode), nullptr);
  // An empty name matches the first entry that lacks one of the keys.
  EXPECT_EQ(library.findNodeForFile("", LL::LogNode)->get<std::string>("LogTime"), "T2");
}

// --- Updates ---------------------------------------------------------------------

TEST_F(LogLibraryEntriesTest, UpdateAfterUploadMarksTheLogValid) {
  pt::ptree entry = logEntry("T1", "a.xml");
  entry.put("ContentStatus", "suspicious");
  entry.put("Marked", "1");
  // put and then add give two children with the same key. The removal below names it once and must
  // take out both.
  entry.add("Marked", "2");
  library.addDeviceLog(deviceInfo("S1"), entry);

  pt::ptree update;
  // The time identifies the entry, so "LogTime" is left alone both as a new value here and as a
  // key to remove further down.
  update.put("LogTime", "changed");
  update.put("KVSyncTime", "2015-06-03T10:00:00");
  update.push_back({"Upload.Id", pt::ptree("42")});  // a dotted key makes nested nodes
  pt::ptree removal;
  removal.put("Marked", "");
  removal.put("LogTime", "");
  ASSERT_TRUE(library.updateDeviceLogInfo("S1", "T1", update, removal, true));

  const pt::ptree stored = library.getDeviceLog("S1", "T1");
  EXPECT_EQ(stored.get<std::string>("LogTime"), "T1");
  EXPECT_EQ(stored.get<std::string>("KVSyncTime"), "2015-06-03T10:00:00");
  // The status was "suspicious" and the update does not mention it: a "KVSyncTime" with text is
  // what turns it to "valid".
  EXPECT_EQ(stored.get<std::string>("ContentStatus"), "valid");
  EXPECT_EQ(stored.get<std::string>("Upload.Id"), "42");
  EXPECT_EQ(stored.count("Marked"), 0u);
  TestLibrary reread;  // saved
  reread.load(data);
  EXPECT_EQ(reread.getDeviceLog("S1", "T1").get<std::string>("Upload.Id"), "42");

  // An unknown time or an unknown serial gives false, and no entry is created for it.
  EXPECT_FALSE(library.updateDeviceLogInfo("S1", "T9", update, removal, false));
  EXPECT_FALSE(library.updateDeviceLogInfo("S9", "T1", update, removal, false));
}

TEST_F(LogLibraryEntriesTest, UpdateCopiesOnlyTextAndKeepsStatusRules) {
  library.addDeviceLog(deviceInfo("S1"), logEntry("T1", "a.log"));
  pt::ptree with = logEntry("T2", "b.log");
  with.put("ContentStatus", "invalid");
  library.addDeviceLog(deviceInfo("S1"), with);

  pt::ptree update;
  update.put("KVSyncTime", "");  // empty: synced, but not marked valid
  update.put("Nested", "top");
  update.put("Nested.Child", "not copied");
  ASSERT_TRUE(library.updateDeviceLogInfo("S1", "T2", update, pt::ptree(), false));
  const pt::ptree stored = library.getDeviceLog("S1", "T2");
  EXPECT_EQ(stored.get<std::string>("ContentStatus"), "invalid");
  EXPECT_EQ(stored.get<std::string>("Nested"), "top");
  EXPECT_FALSE(stored.get_child("Nested").count("Child"));
  // An entry counts as synced because the "KVSyncTime" key is there, even with empty text and
  // although the status still says "invalid".
  EXPECT_EQ(library.getNumberOfLogsByStatus(LogLibrary::LogStatusSynced), 1);

  // An absent status stays absent (it already reads "valid").
  update.put("KVSyncTime", "2015");
  ASSERT_TRUE(library.updateDeviceLogInfo("S1", "T1", update, pt::ptree(), false));
  EXPECT_EQ(library.getDeviceLog("S1", "T1").count("ContentStatus"), 0u);

  // The info form takes the time from the update.
  pt::ptree noTime;
  noTime.put("KVSyncTime", "x");
  // This form has no separate argument for the time, so an update without "LogTime" names no entry
  // and is refused.
  EXPECT_FALSE(library.updateDeviceLogInfo(deviceInfo("S1"), noTime, false));
  pt::ptree timed = noTime;
  timed.put("LogTime", "T2");
  EXPECT_TRUE(library.updateDeviceLogInfo(deviceInfo("S1"), timed, false));
  // The same entry stayed "invalid" with the empty sync time above; the text "x" is enough to
  // change it.
  EXPECT_EQ(library.getDeviceLog("S1", "T2").get<std::string>("ContentStatus"), "valid");
}

TEST_F(LogLibraryEntriesTest, UpdateRefusesFileNamesAndUnstorableKeys) {
  library.addDeviceLog(deviceInfo("S1"), logEntry("T1", "a.xml"));
  const pt::ptree before = library.getDeviceLog("S1", "T1");

  // push_back keeps a key such as "a..b" in one piece, where put would split it at the dots. The
  // harmless "KVSyncTime" follows the bad key, so an update that merely skipped the bad one and
  // carried on would show up as a change.
  const auto put = [](const std::string& key, const std::string& value) {
    pt::ptree tree;
    tree.push_back({key, pt::ptree(value)});
    tree.push_back({"KVSyncTime", pt::ptree("2015")});
    return tree;
  };
  // The file name keys are refused whatever their value, even a harmless "x-0.zml", and so is a
  // dotted key that starts with one. "a..b" and "a." are refused because splitting them at the
  // dots leaves an empty part.
  const std::vector<pt::ptree> updates = {
      put("Filename", "../../etc/passwd"),
      put("ZmlFilename", "x-0.zml"),
      put("JsonFilename", "m.json"),
      put("Filename.x", "y"),
      put("a..b", "x"),
      put("a.", "x"),
      put("", "x"),
      put("bad key", "x"),
      put("Note", std::string("a\0b", 3)),
  };
  for (const auto& update : updates) {
    EXPECT_FALSE(library.updateDeviceLogInfo("S1", "T1", update, pt::ptree(), true))
        << update.front().first;
  }
  // Removing a file name is refused just like setting one.
  EXPECT_FALSE(library.updateDeviceLogInfo("S1", "T1", pt::ptree(), put("Filename", ""), true));
  EXPECT_EQ(library.getDeviceLog("S1", "T1"), before);  // nothing changed, not even KVSyncTime
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary::updateDeviceLogInfo: file name key Filename"));
}

// --- Status classes ------------------------------------------------------------------

TEST_F(LogLibraryEntriesTest, StatusMasks) {
  // Device A: one entry of each class and one in none; device B: synced
  // only; device C: no logs; "Other" key: counted, not listed.
  loadIndex(
      "<Device><Serial>A</Serial><Model>MA</Model><Logs>"
      "<Log><LogTime>p1</LogTime></Log>"
      "<Log><LogTime>p2</LogTime><ContentStatus></ContentStatus></Log>"
      "<Log><LogTime>p3</LogTime><ContentStatus>valid</ContentStatus></Log>"
      "<Log><LogTime>s1</LogTime><KVSyncTime>2015</KVSyncTime>"
      "<ContentStatus>invalid</ContentStatus></Log>"
      "<Log><LogTime>u1</LogTime><ContentStatus>suspicious</ContentStatus></Log>"
      "<Log><LogTime>i1</LogTime><ContentStatus>invalid</ContentStatus></Log>"
      "<Log><LogTime>n1</LogTime><ContentStatus>strange</ContentStatus></Log>"
      "<NotLog><LogTime>x</LogTime></NotLog>"
      "</Logs></Device>"
      "<Device><Serial>B</Serial><Logs><Log><LogTime>s2</LogTime><KVSyncTime/></Log></Logs>"
      "</Device>"
      "<Device><Serial>C</Serial></Device>"
      "<Other><Serial>D</Serial><Logs><Log><LogTime>p4</LogTime></Log></Logs></Other>");

  // Mask 1 gives p1, p2, p3 and p4, as a missing, an empty and a "valid" status are all pending.
  // Mask 2 gives s1 and s2: s1 has a sync time, which goes before its "invalid" status. Bits add
  // up, so 3 gives 4 + 2 = 6 and 15 gives 8. The "strange" status and the "NotLog" entry are in no
  // class, and 16 is no class at all.
  const struct {
    int mask;
    int count;
  } counts[] = {{0, 0}, {1, 4}, {2, 2}, {4, 1}, {8, 1}, {3, 6}, {12, 2}, {15, 8}, {16, 0}};
  for (const auto& c : counts)
    EXPECT_EQ(library.getNumberOfLogsByStatus(c.mask), c.count) << c.mask;
  EXPECT_EQ(library.getNumberOfPendingLogs(), 4);

  // Lists: grouped by "Device" node; a device that contributed nothing
  // still appears with empty "Logs"; devices without "Logs" do not.
  const pt::ptree suspicious = library.getDeviceLogsByStatus(LogLibrary::LogStatusSuspicious);
  // A and B are listed. C has no "Logs", and D stands under a key other than "Device".
  ASSERT_EQ(suspicious.size(), 2u);
  const pt::ptree& a = suspicious.front().second;
  EXPECT_EQ(a.get<std::string>("Serial"), "A");
  EXPECT_EQ(a.get<std::string>("Model"), "MA");
  ASSERT_EQ(a.get_child("Logs").size(), 1u);
  EXPECT_EQ(a.get<std::string>("Logs.Log.LogTime"), "u1");
  const pt::ptree& b = suspicious.back().second;
  EXPECT_EQ(b.get<std::string>("Serial"), "B");
  // The list copies the device as it is: a missing "Model" stays missing, where getDeviceInfo
  // would give an empty text.
  EXPECT_EQ(b.count("Model"), 0u);
  EXPECT_TRUE(b.get_child("Logs").empty());

  const pt::ptree all = library.getDeviceLogsByStatus(15);
  std::vector<std::string> times;
  for (const auto& device : all)
    for (const auto& entry : device.second.get_child("Logs"))
      times.push_back(entry.second.get<std::string>("LogTime"));
  // Seven entries against the eight counted for the same mask: p4 belongs to the "Other" node,
  // which is counted but not listed. The order is that of the index.
  EXPECT_EQ(times, (std::vector<std::string>{"p1", "p2", "p3", "s1", "u1", "i1", "s2"}));

  // A mask without a known class gives no device groups either, unlike a valid mask that happens
  // to match nothing, which still lists the devices with empty "Logs".
  EXPECT_TRUE(library.getDeviceLogsByStatus(0).empty());
  EXPECT_TRUE(library.getDeviceLogsByStatus(16).empty());
  TestLibrary empty;
  EXPECT_TRUE(empty.getDeviceLogsByStatus(15).empty());
  EXPECT_EQ(empty.getNumberOfLogsByStatus(15), 0);
}

TEST_F(LogLibraryEntriesTest, PendingListGoesThroughTheOverridableList) {
  // Records the masks passed to the virtual list method. The pending list must be built through
  // it, with exactly one call, so that a subclass replacing the method also changes what counts as
  // pending.
  class Counting : public TestLibrary {
   public:
    pt::ptree getDeviceLogsByStatus(int mask) override {
      masks.push_back(mask);
      return TestLibrary::getDeviceLogsByStatus(mask);
    }
    std::vector<int> masks;
  } counting;
  counting.load(data);
  counting.addDeviceLog(deviceInfo("S1"), logEntry("T1", "a.log"));
  EXPECT_EQ(counting.getPendingDeviceLogs().get<std::string>("Device.Logs.Log.LogTime"), "T1");
  EXPECT_EQ(counting.masks, std::vector<int>{LogLibrary::LogStatusPending});
}

// --- Deleting log files -----------------------------------------------------------------

class LogLibraryDeleteTest : public LogLibraryEntriesTest {
 protected:
  // A saved log with all three of its files. The raw and ZML files lie directly in the data
  // directory, the JSON export in "moves" below a folder named after the serial. The base SetUp
  // has to run first, as it creates the directory and loads the library.
  void SetUp() override {
    LogLibraryEntriesTest::SetUp();
    fs::create_directories(data / "S1" / "moves");
    writeFile(data / "a.xml", "raw");
    writeFile(data / "a-0.zml", "zml");
    writeFile(data / "S1" / "moves" / "a.json", "json");
    pt::ptree entry = logEntry("T1", "a.xml");
    entry.put("ZmlFilename", "a-0.zml");
    entry.put("JsonFilename", "a.json");
    library.addDeviceLog(deviceInfo("S1"), entry);
    // Puts the entry on disk, so the rereads in the tests compare against an index that did hold
    // the log and its companion names.
    library.save();
  }
};

TEST_F(LogLibraryDeleteTest, DeleteLogRemovesTheFileAndItsCompanions) {
  EXPECT_TRUE(library.deleteLog("a.xml", "S1"));
  EXPECT_FALSE(fs::exists(data / "a.xml"));
  EXPECT_FALSE(fs::exists(data / "a-0.zml"));
  EXPECT_FALSE(fs::exists(data / "S1" / "moves" / "a.json"));
  // The companion names go with their files, but the entry and its main name remain, so the
  // library still knows that this log was held.
  const pt::ptree entry = library.getDeviceLog("S1", "T1");
  EXPECT_EQ(entry.get<std::string>("Filename"), "a.xml");  // name and entry stay
  EXPECT_EQ(entry.count("ZmlFilename"), 0u);
  EXPECT_EQ(entry.count("JsonFilename"), 0u);
  TestLibrary reread;
  reread.load(data);
  // deleteLog saved the index itself, so the dropped names do not come back at the next load.
  EXPECT_EQ(reread.getDeviceLog("S1", "T1").count("ZmlFilename"), 0u);

  EXPECT_FALSE(library.deleteLog("a.xml", "S1"));  // gone already
}

TEST_F(LogLibraryDeleteTest, DeleteLogWithoutSerialKeepsTheJsonExport) {
  // The folder of the JSON export is named after the serial, so without one the file cannot be
  // located. Its name stays in the entry too, which keeps the index and the disk in agreement.
  EXPECT_TRUE(library.deleteLog("a.xml", ""));
  EXPECT_FALSE(fs::exists(data / "a-0.zml"));
  EXPECT_TRUE(fs::exists(data / "S1" / "moves" / "a.json"));
  EXPECT_EQ(library.getDeviceLog("S1", "T1").get<std::string>("JsonFilename"), "a.json");
}

TEST_F(LogLibraryDeleteTest, RemoveDeviceLogOfAConvertedLog) {
  fs::remove(data / "a.xml");  // converted: only the ZML file is left
  // The missing raw file does not make this fail: the ZML file is deleted in its place and the
  // entry is taken out. The JSON export stays on disk, unlike with deleteLog when it is given the
  // serial.
  EXPECT_TRUE(library.removeDeviceLog("S1", "T1"));
  EXPECT_FALSE(fs::exists(data / "a-0.zml"));
  EXPECT_TRUE(fs::exists(data / "S1" / "moves" / "a.json"));
  EXPECT_FALSE(library.hasLog("S1", "T1"));
  TestLibrary reread;
  reread.load(data);
  // Removing its last log does not remove the device.
  EXPECT_TRUE(reread.hasDevice("S1"));
  EXPECT_FALSE(reread.hasLog("S1", "T1"));

  EXPECT_FALSE(library.removeDeviceLog("S1", "T1"));  // nothing left: nothing happens
  EXPECT_FALSE(library.removeDeviceLog("S9", "T1"));
}

TEST_F(LogLibraryDeleteTest, FileSystemErrorsAreLoggedAndGiveFalse) {
  auto files = std::make_shared<StorageTest::FaultyFiles>();
  files->failRemove = true;
  library.setFiles(files);
  // The failure reaches the caller as false and a line in the log, not as an exception.
  EXPECT_FALSE(library.deleteLog("a.xml", "S1"));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary::deleteLog: Exception "));
  EXPECT_TRUE(fs::exists(data / "a.xml"));
}

// Names that try to leave the data directory, from callers and from an
// index edited by hand: nothing outside is read or deleted.
TEST_F(LogLibraryDeleteTest, NamesOutsideTheDataDirectoryAreNeverDeleted) {
  // This file lies beside the data directory, exactly where "../victim.txt" leads from inside it,
  // so a name used unchecked would really delete it.
  const fs::path victim = dir / "victim.txt";
  writeFile(victim, "keep");
  fs::create_directories(dir / "evil" / "moves");
  // The place a JSON path would lead to if the serial "../evil" were joined to the data directory
  // unchanged.
  writeFile(dir / "evil" / "moves" / "a.json", "keep");

  // A relative and an absolute way out, then names that stand for a directory and not for a file.
  // An empty name or "." would mean the data directory itself, hence the check below that it is
  // still there.
  for (const std::string& name :
       std::vector<std::string>{"../victim.txt", victim.string(), "", ".", ".."})
    EXPECT_FALSE(library.deleteLog(name, "S1")) << name;
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary::deleteLog: unsafe file name '../victim.txt'"));
  EXPECT_TRUE(fs::is_directory(data));

  // A serial that climbs out of the data directory names a folder inside it.
  EXPECT_TRUE(library.deleteLog("a.xml", "../evil"));
  // The raw file is deleted, but the export outside is not touched. Both dots and the slash of the
  // serial become underscores, so "../evil" turns into the folder "___evil" inside the data
  // directory.
  EXPECT_EQ(readFile(dir / "evil" / "moves" / "a.json"), "keep");
  EXPECT_EQ(library.buildJsonFilename("../evil", "a.json"), data / "___evil" / "moves" / "a.json");

  loadIndex(
      "<Device><Serial>S2</Serial><Logs><Log><LogTime>T1</LogTime>"
      "<Filename>b.xml</Filename><ZmlFilename>../victim.txt</ZmlFilename>"
      "<JsonFilename>../../victim.txt</JsonFilename></Log>"
      "<Log><LogTime>T2</LogTime><Filename>../victim.txt</Filename></Log></Logs></Device>");
  writeFile(data / "b.xml", "raw");
  library.removeDeviceLog("S2", "T1");  // its ZML name is unsafe: nothing deleted
  library.removeDeviceLog("S2", "T2");
  // An unsafe name keeps files from being deleted but does not keep the entry alive; otherwise a
  // bad entry could not be got rid of.
  EXPECT_TRUE(library.getDeviceLogs("S2").empty());  // the entries go
  // The entry is written again because the removal above dropped it. The file b.xml is still
  // there, as that removal deleted nothing, and the next call needs it.
  writeFile(index(),
            "<Devices><Device><Serial>S2</Serial><Logs><Log><LogTime>T1</LogTime>"
            "<Filename>b.xml</Filename><ZmlFilename>../victim.txt</ZmlFilename>"
            "<JsonFilename>../../victim.txt</JsonFilename></Log></Logs></Device></Devices>");
  library.load(data);
  // Here the main name is good, so the raw file is deleted and the call succeeds. The two unsafe
  // companion names are skipped one by one, each with its own line in the log.
  EXPECT_TRUE(library.deleteLog("b.xml", "S2"));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "unsafe ZML file name '../victim.txt' left alone"));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "unsafe JSON file name '../../victim.txt' left alone"));
  // Checked last, so it covers all the attempts above: the direct calls, the removals and the
  // companion names from the index.
  EXPECT_EQ(readFile(victim), "keep");
}

}  // namespace
