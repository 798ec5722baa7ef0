// The log library's index file in real temporary data directories: first
// use, the saved layout, loading in a fresh process, malformed and
// unreadable files, read-only directories, interrupted saves and saves from
// several threads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/property_tree/xml_parser.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LogLibraryTestSupport.h"
#include "common/FaultyDurableFiles.h"
#include "common/StringUtil.h"
#include "core/XmlFile.h"
#include "support/HostileFiles.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using StorageTest::deviceInfo;
using StorageTest::FaultyFiles;
using StorageTest::logEntry;
using StorageTest::TestLibrary;
using TestSupport::LogCapture;
using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;

// The files of a directory whose names start with the prefix.
std::vector<fs::path> filesStartingWith(const fs::path& dir, const std::string& prefix) {
  // Searching backwards from position 0 can match only at the start of the name, which makes this
  // a test for a prefix. The directory is walked in no fixed order, so callers sort the result or
  // expect a single file.
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path());
  return found;
}

// Trimming is needed because the saved index is indented: the line breaks and tabs would otherwise
// become data in the tree, and comparing it with a tree built by hand would fail. Throws when the
// file can't be parsed.
pt::ptree readIndex(const fs::path& file) {
  pt::ptree tree;
  pt::read_xml(file.string(), tree, pt::xml_parser::trim_whitespace);
  return tree;
}

// Each test gets its own directory and log. The library is left to the test, because many of them
// need a second one on the same directory to see what really reached the disk.
class LogLibraryIndexTest : public ::testing::Test {
 protected:
  fs::path index() const { return dir / "library.xml"; }

  TempDir dir;
  LogCapture log;
};

TEST_F(LogLibraryIndexTest, FirstUseCreatesTheFileAtTheFirstChange) {
  TestLibrary library;
  library.load(dir.path());
  // A missing index is the normal first start, so it is logged at debug level and not as an error,
  // and loading by itself creates no file.
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "LogLibrary: existing data not found."));
  EXPECT_TRUE(library.getDevices().empty());
  EXPECT_TRUE(library.getDevicesTree().empty());
  EXPECT_EQ(library.getDataDirectory(), dir.path());
  EXPECT_FALSE(fs::exists(index()));

  // addDevice() writes the index itself, without a call to save(). addDeviceLog() changes only
  // memory, which is why other tests call save() after it.
  library.addDevice(deviceInfo("S1"));
  ASSERT_TRUE(fs::exists(index()));
  const std::string text = readFile(index());
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Devices>\n\t<Device>\n"
                       "\t\t<Name>Name S1</Name>\n\t\t<Serial>S1</Serial>\n",
                       0),
            0u)
      << text;
  // Only what was added: no RealSerial for an empty one, no firmware.
  pt::ptree expected;
  // Trees are equal only if their children come in the same order, so these puts follow the order
  // in which the library writes the keys.
  pt::ptree& node = expected.add_child("Devices.Device", pt::ptree());
  node.put("Name", "Name S1");
  node.put("Serial", "S1");
  node.put("Model", "ModelS1");
  node.put("HwVersion", "4.5.6");
  EXPECT_EQ(readIndex(index()), expected);
  EXPECT_TRUE(filesStartingWith(dir.path(), "library.xml.").empty());  // no temporary left
}

// The index is written by the library's own streaming writer; the
// property-tree XML writer it replaced is the reference for its bytes.
TEST_F(LogLibraryIndexTest, SavedIndexHasTheBytesOfThePropertyTreeWriter) {
  const fs::path fixture = TestSupport::sourceDir() / "tests/storage/data/library-fixture.xml";
  pt::ptree tree;
  // The whitespace of the fixture has to go, or the indenting writer would add its own on top and
  // the reference would not be a clean layout.
  pt::read_xml(fixture.string(), tree, pt::xml_parser::trim_whitespace);
  std::ostringstream reference;
  pt::write_xml(reference, tree, pt::xml_writer_make_settings<std::string>('\t', 1, "utf-8"));

  fs::copy_file(fixture, index());
  TestLibrary library;
  library.load(dir.path());
  library.save();
  EXPECT_EQ(readFile(index()), reference.str());

  // And after the changes a download makes.
  for (int n = 0; n < 20; ++n)
    library.addDeviceLog(deviceInfo("S" + std::to_string(n % 3)),
                         logEntry("T" + std::to_string(n), "log-" + std::to_string(n) + ".xml"));
  library.save();
  // Only Devices is taken from the library. Whatever else the fixture holds stays as it was read,
  // so the library must carry it through a save unchanged.
  tree.get_child("Devices") = library.getDevicesTree();
  reference.str("");
  pt::write_xml(reference, tree, pt::xml_writer_make_settings<std::string>('\t', 1, "utf-8"));
  EXPECT_EQ(readFile(index()), reference.str());
}

// A save writes again only the devices that changed since the last one and
// reuses the text of the others: after every kind of change, the file must
// still be the whole index written afresh.
TEST_F(LogLibraryIndexTest, SaveAfterEveryKindOfChangeIsTheIndexWrittenAfresh) {
  const fs::path fixture = TestSupport::sourceDir() / "tests/storage/data/library-fixture.xml";
  fs::copy_file(fixture, index());
  pt::ptree root;
  pt::read_xml(fixture.string(), root, pt::xml_parser::trim_whitespace);
  const std::string firstLog = "2015-06-01T12:00:00.000";
  writeFile(dir / "log-Z.xml", "<log/>");
  writeFile(dir / "log-Z.zml", "zml");
  writeFile(dir / "log-T1.xml", "<log/>");  // removing its entry deletes it and saves first

  TestLibrary library;
  // The index as a fresh walk of the whole tree writes it.
  const auto afresh = [&] {
    // Builds the expected text from the library's current tree with no memory of earlier saves, so
    // text that a save reused wrongly shows up as a difference. The rest of root stays as read
    // from the fixture.
    root.get_child("Devices") = library.getDevicesTree();
    return Util::toXmlString(root);
  };
  const auto addLog = [](const std::string& serial, const std::string& time) {
    // The captures must be copies: the returned function runs long after addLog() has ended, when
    // references to its parameters would no longer be valid. The same holds for update() below.
    return [=](TestLibrary& l) {
      EXPECT_TRUE(l.addDeviceLog(deviceInfo(serial), logEntry(time, "log-" + time + ".xml")));
    };
  };
  const auto update = [](const std::string& key, const std::string& value) {
    return [=](TestLibrary& l) {
      pt::ptree changes;
      changes.put(key, value);
      EXPECT_TRUE(
          l.updateDeviceLogInfo("S1", "2015-06-01T12:00:00.000", changes, pt::ptree(), false));
    };
  };
  // The steps run in this order on one library and build on each other. S9 and its log-T2.xml are
  // added early, changed through node pointers later and then removed; T1 and log-Z.xml are
  // likewise added before they are taken away. Loading has to stay first, since it brings in S1
  // and its first log.
  const struct {
    const char* name;
    std::function<void(TestLibrary&)> change;
  } steps[] = {
      {"load", [&](TestLibrary& l) { l.load(dir.path()); }},
      {"save unchanged", [](TestLibrary&) {}},
      {"log of a known device", addLog("S1", "T1")},
      {"log of a new device", addLog("S9", "T2")},
      {"second log of the new device", addLog("S9", "T3")},
      {"new device", [](TestLibrary& l) { EXPECT_TRUE(l.addDevice(deviceInfo("S10"))); }},
      {"log with a ZML file",
       [](TestLibrary& l) {
         pt::ptree entry = logEntry("TZ", "log-Z.xml");
         entry.put("ZmlFilename", "log-Z.zml");
         EXPECT_TRUE(l.addDeviceLog(deviceInfo("S10"), entry));
       }},
      {"update", update("KVSyncTime", "2015-07-01T00:00:00")},
      {"update of a dotted path", update("Extra.Deep", "1")},
      {"removal of a key",
       [&](TestLibrary& l) {
         // The removal tree names the key to drop, and its value is left empty. Note is the same
         // key that the next step sets again through a node pointer.
         pt::ptree removal;
         removal.put("Note", "");
         EXPECT_TRUE(l.updateDeviceLogInfo("S1", firstLog, pt::ptree(), removal, false));
       }},
      {"change through findLogNode",
       [&](TestLibrary& l) { l.findLogNode("S1", firstLog)->put("Note", "set by a caller"); }},
      {"change through findDeviceNode",
       [](TestLibrary& l) { l.findDeviceNode("S9")->put("Model", "changed"); }},
      {"change through findNodeForFile",
       [](TestLibrary& l) {
         l.findNodeForFile("log-T2.xml", Holvine::LogLibrary::DeviceNode)->put("Name", "other");
       }},
      {"deleted log file", [](TestLibrary& l) { EXPECT_TRUE(l.deleteLog("log-Z.xml", "")); }},
      {"removed log", [](TestLibrary& l) { EXPECT_TRUE(l.removeDeviceLog("S1", "T1")); }},
      {"removed device", [](TestLibrary& l) { EXPECT_TRUE(l.removeDevice("S9")); }},
      {"log after the removal", addLog("S10", "T4")},
      {"reload of a file changed on disk",
       [&](TestLibrary& l) {
         // Every device is edited on disk while the library still has the text of its last save.
         // Loading must drop that text, or the next save would bring back the old models.
         pt::ptree changed = root;
         changed.get_child("Devices") = l.getDevicesTree();
         for (auto& device : changed.get_child("Devices")) device.second.put("Model", "edited");
         writeFile(index(), Util::toXmlString(changed));
         l.load(dir.path());
         EXPECT_EQ(l.getDeviceInfo("S1").get<std::string>("model"), "edited");
       }},
      {"log after the reload", addLog("S1", "T5")},
      {"reload of an empty directory",
       [&](TestLibrary& l) {
         fs::remove(index());
         l.load(dir.path());
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(library);
    ASSERT_TRUE(library.save());
    // The file is read after each single step, so a stale piece of text is pinned to the change
    // that caused it.
    const std::string saved = readFile(index());
    // This is the name of the last step, so change both together. afresh() can't serve here
    // because root keeps its Devices element, while a library that loaded nothing saves only the
    // XML declaration.
    if (std::string(step.name) == "reload of an empty directory") {
      EXPECT_EQ(saved, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
      continue;
    }
    EXPECT_EQ(saved, afresh());
  }
}

TEST_F(LogLibraryIndexTest, StoredLogReappearsInAFreshProcess) {
  {
    // The library is gone before the other process starts, so the answers below can come only from
    // the file.
    TestLibrary library;
    library.load(dir.path());
    pt::ptree entry = logEntry("2015-06-01T12:00:00.250", "log-1.log");
    entry.put("LogType", "dive");
    library.addDeviceLog(deviceInfo("S1", "2.0.1"), entry);
    library.save();
  }
  // Only show and count give an answer, so three are expected here; add and save in the later
  // calls print none.
  const auto answers = StorageTest::runProbe(
      dir.path(), {"show", "S1", "2015-06-01T12:00:00.250", "show", "S1", "other", "count"});
  ASSERT_EQ(answers.size(), 3u);
  // SwVersion was not part of the entry. The library took 2.0.1 from the device information and
  // added it after the entry's own keys.
  EXPECT_EQ(answers[0],
            "{\"LogTime\":\"2015-06-01T12:00:00.250\",\"SyncedTime\":\"2015-06-02T08:00:00\","
            "\"Filename\":\"log-1.log\",\"LogType\":\"dive\",\"SwVersion\":\"2.0.1\"}");
  EXPECT_EQ(answers[1], "none");
  EXPECT_EQ(answers[2], "1");

  // And the other way round: what another process saved is loaded here.
  StorageTest::runProbe(dir.path(), {"add", "S2", "2016-01-01T00:00:00", "b.bin", "save"});
  TestLibrary library;
  library.load(dir.path());
  EXPECT_TRUE(library.hasLog("S1", "2015-06-01T12:00:00.250"));
  EXPECT_TRUE(library.hasLog("S2", "2016-01-01T00:00:00"));
  EXPECT_EQ(library.getDevices(), (std::vector<std::string>{"S1", "S2"}));
}

TEST_F(LogLibraryIndexTest, MalformedIndexIsKeptAsideAndReplacedAtTheFirstChange) {
  // The text breaks off after a complete Serial, so a loader that kept what it had read before the
  // error would show the device OLD.
  const std::string bad = "<Devices><Device><Serial>OLD</Serial>";
  writeFile(index(), bad);
  TestLibrary library;
  library.load(dir.path());
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary: exception catched when reading xml: "));
  EXPECT_TRUE(library.getDevicesTree().empty());
  EXPECT_EQ(readFile(index()), bad);  // untouched until something is written

  library.addDevice(deviceInfo("NEW"));
  const auto aside = filesStartingWith(dir.path(), "library.xml.unreadable-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(readFile(aside[0]), bad);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "unreadable index kept as " + aside[0].string()));
  // The path finds the first device, so this also shows that nothing of the bad index was carried
  // into the new one.
  EXPECT_EQ(readIndex(index()).get<std::string>("Devices.Device.Serial"), "NEW");

  // Later saves write over the new index only.
  library.save();
  EXPECT_EQ(filesStartingWith(dir.path(), "library.xml.unreadable-").size(), 1u);
}

// An index nested too deep for the parser, or something that is not a
// plain file in its place, is an unreadable index: the library starts
// empty without hanging or crashing, and keeps the thing aside.
TEST_F(LogLibraryIndexTest, HostileIndexIsAnUnreadableIndex) {
  const struct {
    TestSupport::Hostile kind;
    const char* reason;
  } cases[] = {
      {TestSupport::Hostile::DeepNesting, "document nested deeper than"},
      {TestSupport::Hostile::Fifo, "not a regular file"},
      {TestSupport::Hostile::Oversize, "larger than the limit"},
      {TestSupport::Hostile::Directory, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(TestSupport::hostileName(c.kind));
    TempDir data;
    const fs::path file = data / "library.xml";
    // The size is one byte above the limit, the smallest that has to be refused. For the FIFO the
    // kind of file must be checked before reading, because opening one for reading normally blocks
    // until a writer appears.
    TestSupport::makeHostile(c.kind, file, Holvine::kMaxXmlFileSize + 1, "Devices");
    TestSupport::FifoReleaser releaser(file);
    // Cleared for each case, or the message of the one before would satisfy the checks.
    log.clear();
    TestLibrary library;
    library.load(data.path());
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary: exception catched when reading xml: "));
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, c.reason));
    EXPECT_TRUE(library.getDevicesTree().empty());

    // The first change must move the thing aside whatever its kind, even a directory, because a
    // plain file has to take its place.
    library.addDevice(deviceInfo("NEW"));
    EXPECT_EQ(filesStartingWith(data.path(), "library.xml.unreadable-").size(), 1u);
    EXPECT_EQ(readIndex(file).get<std::string>("Devices.Device.Serial"), "NEW");
  }
}

TEST_F(LogLibraryIndexTest, SecondUnreadableIndexGetsItsOwnName) {
  // The second round writes over the good index that the first one saved. Both are set aside in
  // quick succession, so the name chosen must differ even then, or the first copy would be lost.
  for (const std::string bad : {"<a>", "<b>"}) {
    writeFile(index(), bad);
    TestLibrary library;
    library.load(dir.path());
    library.save();
  }
  const auto aside = filesStartingWith(dir.path(), "library.xml.unreadable-");
  ASSERT_EQ(aside.size(), 2u);
  std::vector<std::string> contents{readFile(aside[0]), readFile(aside[1])};
  // Neither the order of the directory nor the names say which copy came first, so only the
  // contents are compared.
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"<a>", "<b>"}));
}

TEST_F(LogLibraryIndexTest, UnreadableIndexThatCannotBeMovedIsNotOverwritten) {
  writeFile(index(), "<broken");
  auto files = std::make_shared<FaultyFiles>();
  // Moving the bad index aside is itself a rename. When that fails the save has to stop there, as
  // going on would destroy the only copy of the old data.
  files->failRename = true;
  TestLibrary library;
  library.setFiles(files);
  library.load(dir.path());
  library.addDevice(deviceInfo("S1"));
  EXPECT_EQ(readFile(index()), "<broken");
  EXPECT_TRUE(library.hasDevice("S1"));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary: failed to save"));

  // The test and the library share this object, so the fault can be switched off while the library
  // is using it.
  files->failRename = false;  // the next save moves it and writes
  library.save();
  EXPECT_EQ(filesStartingWith(dir.path(), "library.xml.unreadable-").size(), 1u);
  EXPECT_EQ(readIndex(index()).get<std::string>("Devices.Device.Serial"), "S1");
}

TEST_F(LogLibraryIndexTest, MalformedIndexKeepsWhatWasLoadedBefore) {
  TestLibrary library;
  library.load(dir.path());
  library.addDevice(deviceInfo("S1"));
  writeFile(index(), "not xml at all");
  // A failed load replaces nothing: S1 stays in memory. A library that had loaded nothing before
  // stays empty instead.
  library.load(dir.path());
  EXPECT_TRUE(library.hasDevice("S1"));
}

TEST_F(LogLibraryIndexTest, LoadReplacesTheIndexAndEmptyPathKeepsTheDirectory) {
  TestLibrary library;
  library.load(dir.path());
  library.addDevice(deviceInfo("S1"));

  const fs::path other = dir / "other";
  fs::create_directories(other);
  // Loading another directory drops the devices in memory. S1 isn't lost, since addDevice() has
  // already written it to the first directory, where the last load finds it again.
  library.load(other);  // nothing there: empty index
  EXPECT_FALSE(library.hasDevice("S1"));
  library.addDevice(deviceInfo("S2"));
  EXPECT_TRUE(fs::exists(other / "library.xml"));

  library.load("");  // same directory, read again
  EXPECT_EQ(library.getDataDirectory(), other);
  EXPECT_TRUE(library.hasDevice("S2"));
  library.load(dir.path());
  EXPECT_TRUE(library.hasDevice("S1"));
  EXPECT_FALSE(library.hasDevice("S2"));
}

TEST_F(LogLibraryIndexTest, FailedRenameLeavesTheOldIndexWhole) {
  TestLibrary library;
  library.load(dir.path());
  library.addDeviceLog(deviceInfo("S1"), logEntry("T1", "a.log"));
  library.save();
  const std::string before = readFile(index());

  auto files = std::make_shared<FaultyFiles>();
  files->failRename = true;
  library.setFiles(files);
  library.addDeviceLog(deviceInfo("S1"), logEntry("T2", "b.log"));
  EXPECT_FALSE(library.save());
  EXPECT_EQ(readFile(index()), before);
  // One rename for the two calls above: adding the log wrote nothing, and only save() tried. The
  // attempt is listed although it failed.
  ASSERT_EQ(files->renamed.size(), 1u);
  EXPECT_EQ(files->renamed[0], index());
  EXPECT_FALSE(fs::exists(dir / "library.xml.tmp"));  // the half-done save is cleaned up
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary: failed to save " + index().string()));
  EXPECT_TRUE(library.hasLog("S1", "T2"));  // kept in memory

  files->failRename = false;
  library.save();
  // A new library reads only the file, so this shows that the log kept in memory through the
  // failed save was written by the next one.
  TestLibrary reread;
  reread.load(dir.path());
  EXPECT_TRUE(reread.hasLog("S1", "T1"));
  EXPECT_TRUE(reread.hasLog("S1", "T2"));
}

TEST_F(LogLibraryIndexTest, SaveIsADurableWriteAndReportsAFailureAtEachStep) {
  using Step = CommonTest::FaultyDurableFiles::Step;
  // The steps follow the order of a save: create and write the temporary, rename it over the
  // index, sync the directory. Each round gets new data and a new library, so a fault leaves
  // nothing behind for the next.
  for (const Step step :
       {Step::None, Step::Create, Step::TornWrite, Step::Rename, Step::SyncDirectory}) {
    SCOPED_TRACE(static_cast<int>(step));
    TempDir data;
    TestLibrary library;
    library.load(data.path());
    library.addDevice(deviceInfo("S1"));
    const std::string before = readFile(data / "library.xml");

    auto files = std::make_shared<CommonTest::FaultyDurableFiles>();
    files->fail = step;
    library.setFiles(files);
    log.clear();
    library.addDevice(deviceInfo("S2"));
    EXPECT_EQ(files->steps.at(0), "write library.xml.tmp");
    EXPECT_FALSE(fs::exists(data / "library.xml.tmp"));
    const std::size_t devices = readIndex(data / "library.xml").get_child("Devices").size();
    // A failed sync comes after the rename, so the new index with both devices is already in place
    // although the save counts as failed. A fault at an earlier step must leave the old bytes
    // untouched.
    if (step == Step::None || step == Step::SyncDirectory) {
      EXPECT_EQ(files->steps.at(1), "rename library.xml");
      EXPECT_EQ(files->steps.at(2), "sync");
      EXPECT_EQ(devices, 2u);  // renamed: the new index, whole
    } else {
      EXPECT_EQ(readFile(data / "library.xml"), before);
    }
    EXPECT_EQ(log.has(LOG_LEVEL_ERROR, "LogLibrary: failed to save"), step != Step::None);
    // The fault is still set, so this second save fails in the same way. A failed sync returns
    // false too, even though the file is complete.
    EXPECT_EQ(library.save(), step == Step::None);  // the outcome, also as the result
  }
}

TEST_F(LogLibraryIndexTest, TornWriteLeavesTheOldIndexWhole) {
  TestLibrary library;
  library.load(dir.path());
  library.addDevice(deviceInfo("S1"));
  const std::string before = readFile(index());

  auto files = std::make_shared<FaultyFiles>();
  files->failWrite = true;
  files->failRemove = true;  // not even the temporary can be cleaned up
  library.setFiles(files);
  library.addDevice(deviceInfo("S2"));
  EXPECT_EQ(readFile(index()), before);
  // No rename may follow a failed write, because it would put the half-written temporary in the
  // place of the good index.
  EXPECT_TRUE(files->renamed.empty());
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "No space left on device"));

  // The temporary of the failed save may still be there, as removing it was made to fail. The next
  // save must cope with it and leave none behind.
  library.setFiles(nullptr);  // the real file system again
  library.save();
  EXPECT_EQ(readIndex(index()).get_child("Devices").size(), 2u);
  EXPECT_FALSE(fs::exists(dir / "library.xml.tmp"));
}

TEST_F(LogLibraryIndexTest, ReadOnlyDataDirectoryKeepsChangesInMemory) {
  // A directory below the temporary one, so that write access can be taken from the data alone.
  const fs::path data = dir / "data";
  fs::create_directories(data);
  {
    TestLibrary library;
    library.load(data);
    library.addDeviceLog(deviceInfo("S1"), logEntry("T1", "a.xml"));
    library.save();
  }
  const std::string before = readFile(data / "library.xml");
  fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  // Other users need to read and pass through the parent, or the probe under another user could
  // not even reach the data directory.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);

  // Root writes anywhere: the probe then runs as an unprivileged user.
  const std::string user = ::geteuid() == 0 ? "65534" : "";
  if (!user.empty() && !StorageTest::probeRunsAs(user, data))
    GTEST_SKIP() << "cannot run the probe as user " << user;
  const auto answers = StorageTest::runProbe(
      data, {"add", "S1", "T2", "b.xml", "save", "show", "S1", "T2", "count"}, user);
  // Four commands but two answers, since add and save print nothing. The count of 2 is T1 read
  // from the file plus T2 held only in memory.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_NE(answers[0], "none");  // the change stays in memory
  EXPECT_EQ(answers[1], "2");
  EXPECT_EQ(readFile(data / "library.xml"), before);
  EXPECT_FALSE(fs::exists(data / "library.xml.tmp"));
  // Write access is given back so that the files in the directory can be deleted when the test's
  // temporary directory is cleaned up.
  fs::permissions(data, fs::perms::owner_all);
}

TEST_F(LogLibraryIndexTest, SavesFromSeveralThreadsNeverMix) {
  TestLibrary library;
  library.load(dir.path());
  constexpr int kThreads = 4;
  constexpr int kLogs = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The number is captured by value because the loop goes on changing t while the threads run;
    // the library is shared by reference on purpose. Each thread adds logs to a device of its own,
    // but all of them save the one index file.
    threads.emplace_back([&library, t] {
      const std::string serial = "S" + std::to_string(t);
      for (int i = 0; i < kLogs; ++i) {
        library.addDeviceLog(deviceInfo(serial),
                             logEntry("T" + std::to_string(i), serial + "-" + std::to_string(i)));
        library.save();
      }
    });
  }
  for (auto& t : threads) t.join();

  TestLibrary reread;
  reread.load(dir.path());
  // Four threads with 25 logs each make 100. Each thread saves after its last log, so the file
  // written last must hold them all; a save that overwrote a newer index with an older one would
  // lower the count.
  EXPECT_EQ(reread.getNumberOfLogsByStatus(15), kThreads * kLogs);
  EXPECT_EQ(reread.getDevices().size(), static_cast<std::size_t>(kThreads));
}

}  // namespace
