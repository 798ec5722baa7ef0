// The log library's sync status and device data: sync groups by mask and
// by name, merging data into a device node past its protected keys, adding
// a device from data, and deleting the files of logs uploaded long ago,
// also past entries whose upload time does not read.
#include <limits>

#include "SideRecordsTestSupport.h"
#include "common/DateTime.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using Holvine::LogLibrary;
using StorageTest::deviceInfo;
using StorageTest::SideRecordsTest;
using TestSupport::readFile;
using TestSupport::writeFile;

class SyncStatusTest : public SideRecordsTest {
 protected:
  // The start value shows whether the getter wrote to its output: a result of "" means it was
  // cleared, and the start value coming back means it was left alone.
  std::string status(const std::string& serial, int group, bool successful,
                     const std::string& start = "") {
    std::string time = start;
    library.getLastSyncStatus(serial, group, successful, time);
    return time;
  }
};

TEST_F(SyncStatusTest, MaskWritesOneTimeAtEveryGroupOfIt) {
  library.addDevice(deviceInfo("S1"));
  // Mask 5 is 1 + 4, the Move and Sgee groups. The empty time stands for the current UTC time.
  library.setLastSyncStatus("S1", 5, true, "");
  const pt::ptree device = savedIndex().get_child("Devices.Device");
  const std::string move = device.get<std::string>("KvSync.Move.LastSuccessfulTime");
  // The two strings must be equal, so the clock is read once for the whole call and not once for
  // each group.
  EXPECT_EQ(device.get<std::string>("KvSync.Sgee.LastSuccessfulTime"), move);
  EXPECT_TRUE(StorageTest::isAbout(move, utcNow())) << move;
  EXPECT_EQ(move.size(), 19u);  // whole seconds
  // Settings is bit 2, which mask 5 does not contain, so no node may be created for it.
  EXPECT_FALSE(device.get_child_optional("KvSync.Settings"));
  EXPECT_FALSE(device.get_child_optional("KvSync.Move.LastFailedTime"));

  library.setLastSyncStatus("S1", 5, false, "2015-06-01T10:00:00");
  EXPECT_EQ(status("S1", 1, false), "2015-06-01T10:00:00");
  EXPECT_EQ(status("S1", 4, false), "2015-06-01T10:00:00");
  // Failed and successful times are separate values of a group; recording a failure must not wipe
  // the last success.
  EXPECT_EQ(status("S1", 1, true), move);

  // Mask 16 writes under Timeline; bits outside the five are ignored.
  library.setLastSyncStatus("S1", 16 | 32 | 64, true, "2015-06-02T00:00:00");
  EXPECT_EQ(savedIndex().get<std::string>("Devices.Device.KvSync.Timeline.LastSuccessfulTime"),
            "2015-06-02T00:00:00");
  // "t" is no time at all, yet it is stored and returned as given: the setter keeps the text
  // without parsing it.
  library.setLastSyncStatus("S1", 8 | 2, false, "t");
  EXPECT_EQ(status("S1", 8, false), "t");
  EXPECT_EQ(status("S1", 2, false), "t");
}

TEST_F(SyncStatusTest, NamesAndUnknownGroupsAndDevices) {
  library.addDevice(deviceInfo("S1"));
  // Pairs each accepted name with the group number the getter needs, since reading is done by
  // number only.
  const struct {
    const char* name;
    int group;
  } names[] = {{"Move", 1}, {"Settings", 2}, {"Sgee", 4}};
  for (const auto& n : names) {
    // The text differs for each name, so a name mapped to the wrong group would show up in the
    // read.
    library.setLastSyncStatus("S1", n.name, true, std::string("at-") + n.name);
    EXPECT_EQ(status("S1", n.group, true), std::string("at-") + n.name);
  }

  // Another name changes nothing and saves nothing.
  fs::remove(index());
  // Timeline has a bit in the mask form, yet it is not accepted as a name, and "move" shows that
  // case counts. The index was deleted above, so a save by any of these calls would bring it back.
  for (const char* name : {"Timeline", "Glonass", "move", ""})
    library.setLastSyncStatus("S1", name, true, "x");
  EXPECT_FALSE(fs::exists(index()));
  EXPECT_EQ(status("S1", 16, true, "start"), "");  // never recorded

  // The mask form saves also for an unknown device, changing nothing.
  library.setLastSyncStatus("S9", 1, true, "x");
  EXPECT_TRUE(fs::exists(index()));
  // An unknown device keeps the caller's text, unlike the known device without a record above,
  // which gives "".
  EXPECT_EQ(status("S9", 1, true, "start"), "start");
  // Saving a status must not create the device it names.
  EXPECT_EQ(library.getDevices(), (std::vector<std::string>{"S1"}));

  // Group 3 is no group: logged, the output kept.
  EXPECT_EQ(status("S1", 3, true, "start"), "start");
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary::getLastSyncStatus: unknown syncGroup (3)"));

  // A time the index cannot hold is refused.
  library.setLastSyncStatus("S1", 1, true, std::string("a\0b", 3));
  EXPECT_EQ(status("S1", 1, true), "at-Move");
}

TEST_F(SyncStatusTest, UpdateDeviceDataKeepsProtectedKeys) {
  loadIndex(
      "<Devices><Device><Name>N1</Name><Serial>S1</Serial><Model>M1</Model>"
      "<SwVersion>1</SwVersion><HwVersion>H1</HwVersion>"
      "<Logs><Log><LogTime>T1</LogTime></Log></Logs>"
      "<KvSync><Move><LastSuccessfulTime>m</LastSuccessfulTime></Move>"
      "<Settings><LastSuccessfulTime>s</LastSuccessfulTime><Extra>e</Extra></Settings></KvSync>"
      "<Nested><A>1</A><B>2</B></Nested><Plain>old</Plain>"
      "</Device></Devices>");
  // Taken before the update, so the protected keys can be compared as whole subtrees, log entries
  // included.
  const pt::ptree before = library.getDeviceData("S1");
  pt::ptree data;
  // SerialNumber, SerialInternal and DescriptorsFilename are absent from the loaded device. For
  // them protection means that they are not added, for the others that the old value stays.
  for (const char* key : {"Serial", "SerialNumber", "SerialInternal", "Name", "Model", "SwVersion",
                          "HwVersion", "DescriptorsFilename"})
    data.put(key, "intruder");
  data.put("Logs.Log.LogTime", "intruder");
  data.put("KvSync.Settings.LastFailedTime", "f");
  data.put("Nested.C", "3");
  data.put("Plain", "new");
  data.put("Added", "yes");
  EXPECT_TRUE(library.updateDeviceData("S1", data));

  const pt::ptree device = savedIndex().get_child("Devices.Device");
  for (const char* key : {"Serial", "Name", "Model", "SwVersion", "HwVersion", "Logs"})
    EXPECT_EQ(device.get_child(key), before.get_child(key)) << key;
  for (const char* key : {"SerialNumber", "SerialInternal", "DescriptorsFilename"})
    EXPECT_FALSE(device.get_child_optional(key)) << key;
  // Only the Settings group is replaced, whole.
  EXPECT_EQ(device.get<std::string>("KvSync.Move.LastSuccessfulTime"), "m");
  // The stored group held LastSuccessfulTime and Extra. Both are gone afterwards and only
  // LastFailedTime remains, so a caller has to pass the complete Settings group.
  EXPECT_EQ(device.get_child("KvSync.Settings"), data.get_child("KvSync.Settings"));
  // Ordinary nested keys follow the same rule: A and B disappear and only C is left, with no
  // merging below the top level.
  EXPECT_EQ(device.get_child("Nested"), data.get_child("Nested"));
  EXPECT_EQ(device.get<std::string>("Plain"), "new");
  EXPECT_EQ(device.get<std::string>("Added"), "yes");
  // The copy in memory and the one on disk must agree after an update.
  EXPECT_EQ(library.getDeviceData("S1"), device);

  EXPECT_FALSE(library.updateDeviceData("S9", data));
  EXPECT_TRUE(library.getDeviceData("S9").empty());

  // Data the index cannot hold changes nothing.
  pt::ptree bad;
  // The valid key comes first on purpose: if data were applied key by key before being checked,
  // "Good" would remain in the device.
  bad.put("Good", "1");
  bad.push_back({"bad key", pt::ptree("x")});
  EXPECT_FALSE(library.updateDeviceData("S1", bad));
  EXPECT_FALSE(library.getDeviceData("S1").get_child_optional("Good"));
}

TEST_F(SyncStatusTest, UpdateOrAddDeviceAddsTheDataWhole) {
  pt::ptree data;
  // Serial decides between adding and updating. The other keys here are ones an update would
  // ignore, which makes the difference between the two paths visible.
  data.put("Serial", "NEW");
  data.put("Name", "kept on add");
  data.put("Logs.Log.LogTime", "T1");
  data.put("DescriptorsFilename", "x");
  EXPECT_TRUE(library.updateOrAddDevice(data));
  const pt::ptree devices = savedIndex().get_child("Devices");
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices.front().first, "Device");
  // On adding, the protected keys do not apply: the node equals the data passed in, with its name,
  // logs and descriptor file name.
  EXPECT_EQ(devices.front().second, data);

  pt::ptree update;
  update.put("Serial", "NEW");
  update.put("Name", "not on update");
  update.put("Color", "red");
  EXPECT_TRUE(library.updateOrAddDevice(update));
  // The second call finds the serial and takes the update path, so the protected Name stays while
  // Color is added.
  EXPECT_EQ(library.getDeviceData("NEW").get<std::string>("Name"), "kept on add");
  EXPECT_EQ(library.getDeviceData("NEW").get<std::string>("Color"), "red");
  EXPECT_EQ(library.getDevices().size(), 1u);

  // Without a serial there is nothing to find or add the device by; a missing and an empty one are
  // both refused.
  EXPECT_FALSE(library.updateOrAddDevice(pt::ptree()));
  pt::ptree noSerial;
  noSerial.put("Serial", "");
  EXPECT_FALSE(library.updateOrAddDevice(noSerial));
  EXPECT_EQ(library.getDevices().size(), 1u);
}

// --- Deleting the files of uploaded logs ---------------------------------------

std::string hoursAgo(int hours) {
  // The times are in local time, so the age has to be measured against the local clock. The 23 and
  // 25 hour entries leave one hour on each side of the limit, less than the offset of most time
  // zones from UTC.
  return Util::TimeToString(
      boost::posix_time::second_clock::local_time() - boost::posix_time::hours(hours), false);
}

TEST_F(SyncStatusTest, DeleteSyncedLogFilesDeletesOnlyWhatIsOldEnough) {
  for (const char* name :
       {"old.bin", "recent.bin", "never.bin", "bad.bin", "after.bin", "old.zml", "other.bin"})
    writeFile(data / name, "x");
  writeFile(dir / "outside.bin", "x");
  // An empty synced argument leaves the KVSyncTime element out altogether, which stands for a log
  // that was never uploaded.
  auto entry = [](const std::string& time, const std::string& file, const std::string& synced,
                  const std::string& extra = "") {
    return "<Log><LogTime>" + time + "</LogTime><Filename>" + file + "</Filename>" +
           (synced.empty() ? "" : "<KVSyncTime>" + synced + "</KVSyncTime>") + extra + "</Log>";
  };
  // T1 and T7 are past the limit and can be deleted. T7 stands after the entry with the unreadable
  // time and under a second device node, so it shows that the pass carries on. The "Other" node
  // inside Logs is old enough too, but it is no Log entry and must be ignored.
  loadIndex("<Devices><Device><Serial>S1</Serial><Logs>" +
            entry("T1", "old.bin", hoursAgo(25), "<ZmlFilename>old.zml</ZmlFilename>") +
            entry("T2", "recent.bin", hoursAgo(23)) + entry("T3", "never.bin", "") +
            entry("T4", "bad.bin", "yesterday") + entry("T5", "../outside.bin", hoursAgo(48)) +
            entry("T6", "gone.bin", hoursAgo(48)) +
            "<Other><Filename>other.bin</Filename><KVSyncTime>" + hoursAgo(48) +
            "</KVSyncTime></Other>" + "</Logs></Device><Other><Serial>S2</Serial><Logs>" +
            entry("T7", "after.bin", hoursAgo(30)) + "</Logs></Other></Devices>");

  library.deleteSyncedLogFiles(24);

  // Gone are old.bin, its converted old.zml, and after.bin.
  EXPECT_EQ(listing(data), (std::vector<std::string>{"bad.bin", "library.xml", "never.bin",
                                                     "other.bin", "recent.bin"}));
  EXPECT_TRUE(fs::exists(dir / "outside.bin"));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "KVSyncTime 'yesterday'"));
  // Saved, with the Filename gone where the file was deleted.
  const pt::ptree saved = savedIndex();
  std::vector<std::string> files;
  // Visits children of any name, so the ignored "Other" entry and the second device node are
  // listed too, with "-" for a missing value.
  for (const auto& device : saved.get_child("Devices"))
    for (const auto& entry : device.second.get_child("Logs"))
      files.push_back(entry.second.get("LogTime", "-") + ":" + entry.second.get("Filename", "-"));
  // Only T1 and T7 lose their Filename. T5 was refused for its path and T6 had no file left to
  // delete, so both keep theirs.
  EXPECT_EQ(files,
            (std::vector<std::string>{"T1:-", "T2:recent.bin", "T3:never.bin", "T4:bad.bin",
                                      "T5:../outside.bin", "T6:gone.bin", "-:other.bin", "T7:-"}));
  EXPECT_EQ(saved.get<std::string>("Devices.Device.Logs.Log.LogTime"), "T1");
  EXPECT_FALSE(saved.get_child("Devices.Device.Logs.Log").get_child_optional("ZmlFilename"));
  EXPECT_EQ(saved.get_child("Devices.Device.Logs.Log").get<std::string>("KVSyncTime").size(),
            19u);  // the rest of the entry stays
}

TEST_F(SyncStatusTest, DeleteSyncedLogFilesAtExtremeAgesDeletesAtTheRightEnd) {
  writeFile(data / "a.bin", "x");
  loadIndex(
      "<Devices><Device><Serial>S1</Serial><Logs><Log><LogTime>T1</LogTime>"
      "<Filename>a.bin</Filename><KVSyncTime>2015-06-01T12:00:00</KVSyncTime></Log>"
      "</Logs></Device></Devices>");
  // About 2.1 billion hours is some 245,000 years, so the limit lies before any date the calendar
  // can express. It has to count as "nothing is old enough" and not wrap round or throw.
  library.deleteSyncedLogFiles(std::numeric_limits<int>::max());  // far beyond the calendar
  EXPECT_TRUE(fs::exists(data / "a.bin"));
  EXPECT_TRUE(fs::exists(index()));
  // A negative age puts the limit far in the future, so an upload time that reads is old enough.
  library.deleteSyncedLogFiles(std::numeric_limits<int>::min());
  EXPECT_FALSE(fs::exists(data / "a.bin"));
}

TEST_F(SyncStatusTest, DeleteSyncedLogFilesWithoutDevicesSavesNothing) {
  // With no device there is nothing to change, and the index file must not be created just by
  // asking.
  library.deleteSyncedLogFiles(24);
  EXPECT_FALSE(fs::exists(index()));
}

}  // namespace
