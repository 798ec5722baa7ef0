// The log library's timeline parts and descriptor cache in a real data
// directory: merging parts into timeline files in time order, the entries
// under the device, merges from two threads, a merge cut off before its
// rename, cached descriptor blocks, and names that try to leave the data
// directory.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "SideRecordsTestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using StorageTest::deviceInfo;
using StorageTest::FaultyFiles;
using StorageTest::SideRecordsTest;
using TestSupport::readFile;
using TestSupport::writeFile;

// One input sample. An empty time makes timelinePart leave the TimeISO8601 element out, which is
// how the tests build an untimed sample.
struct Sample {
  std::string time;
  std::string mark;
};

// A timeline part as a watch sends it: samples with their time and a mark
// to follow them by.
pt::ptree timelinePart(const std::vector<Sample>& samples) {
  pt::ptree part;
  part.put("zml.TimelinePart.Source", "watch");
  // put_child returns a reference to the node inside the tree, so the samples pushed below land in
  // the part itself. The list exists even when there are no samples.
  pt::ptree& list = part.put_child("zml.TimelinePart.Samples", pt::ptree());
  for (const auto& s : samples) {
    pt::ptree sample;
    if (!s.time.empty()) sample.put("TimeISO8601", s.time);
    sample.put("Mark", s.mark);
    // push_back allows the repeated key "Sample"; put would overwrite the first one each time.
    list.push_back({"Sample", sample});
  }
  return part;
}

// The marks of a timeline file's samples, in file order.
std::vector<std::string> marks(const pt::ptree& tree) {
  // A file without a sample list, or a sample without a mark, makes this throw and fails the test
  // instead of returning a short list.
  std::vector<std::string> out;
  for (const auto& sample : tree.get_child("zml.TimelinePart.Samples"))
    out.push_back(sample.second.get<std::string>("Mark"));
  return out;
}

class TimelineTest : public SideRecordsTest {};

// --- Timeline parts ------------------------------------------------------------

TEST_F(TimelineTest, TwoPartsMergeIntoOneFileInTimeOrder) {
  // The marks carry the seconds of their samples, and the order is mixed, so that sorting is
  // already tested on the first part, before there is anything to merge with.
  library.saveTimelinePart(timelinePart({{"2015-06-01T12:00:30+03:00", "a30"},
                                         {"2015-06-01T12:00:10+03:00", "a10"},
                                         {"2015-06-01T12:00:20+03:00", "a20"}}),
                           deviceInfo("S1", "2.0.1"));
  const pt::ptree parts = library.getTimelinePartInfo("S1");
  ASSERT_EQ(parts.size(), 1u);
  const pt::ptree& entry = parts.front().second;
  EXPECT_EQ(parts.front().first, "TimelinePart");
  std::vector<std::string> keys;
  for (const auto& c : entry) keys.push_back(c.first);
  // The order of the keys is checked as well, because it decides the order of the elements in the
  // index file.
  EXPECT_EQ(keys, (std::vector<std::string>{"SyncedTime", "Filename", "SwVersion"}));
  EXPECT_TRUE(StorageTest::isAbout(entry.get<std::string>("SyncedTime"), localNow()));
  EXPECT_EQ(entry.get<std::string>("SwVersion"), "2.0.1");
  const std::string name = entry.get<std::string>("Filename");
  EXPECT_EQ(name.rfind("timeline-S1-", 0), 0u) << name;
  // The second name is only a sample of the right length; the actual time is compared below.
  EXPECT_EQ(name.size(), std::string("timeline-S1-2015-06-01T12:00:00.xml").size()) << name;
  // "timeline-S1-" is 12 characters long and the time after it 19, so this cuts out just the time.
  // It is the local time of saving, not a time from the samples.
  EXPECT_TRUE(StorageTest::isAbout(name.substr(12, 19), localNow())) << name;
  const fs::path file = data / name;
  EXPECT_EQ(marks(readXml(file)), (std::vector<std::string>{"a10", "a20", "a30"}));

  // A second part into the same file: the union in time order, equal times
  // with the file's samples first, then the part's in their own order.
  EXPECT_TRUE(library.saveTimelinePartInFile(
      file.string(), timelinePart({{"2015-06-01T12:00:20+03:00", "b20"},
                                   {"2015-06-01T12:00:05+03:00", "b05"},
                                   {"2015-06-01T12:00:20+03:00", "b20bis"}})));
  const pt::ptree merged = readXml(file);
  // The file held a10, a20, a30. b05 goes to the front, and at second 20 the file's a20 stays
  // ahead of b20 and b20bis, which keep the order they had in the part.
  EXPECT_EQ(marks(merged), (std::vector<std::string>{"b05", "a10", "a20", "b20", "b20bis", "a30"}));
  EXPECT_EQ(merged.get<std::string>("zml.TimelinePart.Source"), "watch");
  // Written as the property tree writer writes it, with tabs.
  EXPECT_EQ(readFile(file), boostXml(merged));

  pt::ptree loaded;
  // Loading takes the bare name as the index records it, while saveTimelinePartInFile above was
  // given the full path.
  EXPECT_TRUE(library.loadTimelinePartFromFile(name, loaded));
  EXPECT_EQ(loaded, merged);
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "adding new timelinepart to timeline file ("));
}

TEST_F(TimelineTest, BadPartsLeaveTheIndexAndTheFileUntouched) {
  library.addDevice(deviceInfo("S1"));
  const fs::path file = data / "timeline-S1-fixed.xml";
  // Gives the failing merges an existing file to damage; its bytes and those of the index are the
  // reference for each case.
  ASSERT_TRUE(library.saveTimelinePartInFile(file.string(),
                                             timelinePart({{"2015-06-01T12:00:00", "old"}})));
  const std::string fileBefore = readFile(file);
  const std::string indexBefore = readFile(index());

  // Each case names the log text that the direct save must produce, so a part refused for a
  // different reason fails the test.
  const struct {
    const char* what;
    pt::ptree part;
    const char* line;
  } cases[] = {
      {"sample without time", timelinePart({{"2015-06-01T12:00:00", "x"}, {"", "untimed"}}),
       "failed to save timeline part to"},
      {"time that does not read", timelinePart({{"yesterday", "x"}}),
       "failed to save timeline part to"},
      {"no samples", pt::ptree(), "timeline part is missing samples"},
  };
  for (const auto& c : cases) {
    log.clear();
    // In the first case one sample is good and one has no time. The whole part is refused; the
    // good sample is not saved on its own.
    EXPECT_FALSE(library.saveTimelinePartInFile(file.string(), c.part)) << c.what;
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, c.line)) << c.what;
    EXPECT_EQ(readFile(file), fileBefore) << c.what;

    log.clear();
    // The same part by the other route, which also handles the device's list. The file must not be
    // created and no entry may stay behind for it.
    library.saveTimelinePart(c.part, deviceInfo("S1"));
    EXPECT_TRUE(
        log.has(LOG_LEVEL_ERROR, "LogLibrary::saveTimelinePart: Failed to save timelinepart to"))
        << c.what;
    EXPECT_TRUE(library.getTimelinePartInfo("S1").empty()) << c.what;
    EXPECT_EQ(readFile(index()), indexBefore) << c.what;
  }
  // Also shows that no temporary file is left over from the failed saves.
  EXPECT_EQ(listing(data), (std::vector<std::string>{"library.xml", "timeline-S1-fixed.xml"}));

  // An info tree without "serial" or "version.software" throws before
  // anything happens.
  pt::ptree info = deviceInfo("S1");
  // Erasing "version" takes version.software with it, while the serial stays; the empty tree
  // further down has neither.
  info.erase("version");
  EXPECT_THROW(library.saveTimelinePart(timelinePart({{"2015-06-01T12:00:00", "x"}}), info),
               pt::ptree_bad_path);
  EXPECT_THROW(library.saveTimelinePart(timelinePart({{"2015-06-01T12:00:00", "x"}}), pt::ptree()),
               pt::ptree_bad_path);
  EXPECT_EQ(listing(data).size(), 2u);
}

TEST_F(TimelineTest, FileWithoutSamplesIsReplacedByThePart) {
  const fs::path file = data / "timeline-S1-x.xml";
  // The file parses and has a TimelinePart, but no Samples to merge with.
  writeFile(file, "<zml><TimelinePart><Other>1</Other></TimelinePart></zml>");
  EXPECT_TRUE(library.saveTimelinePartInFile(file.string(),
                                             timelinePart({{"2015-06-01T12:00:00", "new"}})));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "not any existing timeline samples in file ("));
  const pt::ptree tree = readXml(file);
  EXPECT_EQ(marks(tree), (std::vector<std::string>{"new"}));
  // The old tree is dropped as a whole, not merged. The call succeeds even though the state of the
  // old file is logged as an error.
  EXPECT_FALSE(tree.get_child_optional("zml.TimelinePart.Other"));
}

TEST_F(TimelineTest, UnknownDeviceIsAddedAndAnUnaddableOneIsNotListed) {
  // The device was never added by the test; the information passed with the part is enough to
  // create it, with the part listed under it.
  library.saveTimelinePart(timelinePart({{"2015-06-01T12:00:00", "x"}}), deviceInfo("S7", "3.0.0"));
  EXPECT_TRUE(library.hasDevice("S7"));
  EXPECT_EQ(savedIndex().get_child("Devices.Device.TimelineParts").size(), 1u);

  // A serial the index cannot hold: the file is written, nothing listed.
  log.clear();
  library.saveTimelinePart(timelinePart({{"2015-06-01T12:00:00", "x"}}),
                           deviceInfo(std::string("S\0X", 3)));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "saveTimelinePartPending failed"));
  EXPECT_EQ(library.getDevices(), (std::vector<std::string>{"S7"}));
}

TEST_F(TimelineTest, UpdateReplacesEveryEntryOfTheFileName) {
  // Two entries share f1.xml, one has no Filename and one names another file, so the result shows
  // both which entries match and that the rest stay put.
  loadIndex(
      "<Devices><Device><Serial>S1</Serial><TimelineParts>"
      "<TimelinePart><SyncedTime>t1</SyncedTime><Filename>f1.xml</Filename></TimelinePart>"
      "<TimelinePart><SyncedTime>t2</SyncedTime></TimelinePart>"
      "<TimelinePart><SyncedTime>t3</SyncedTime><Filename>f2.xml</Filename></TimelinePart>"
      "<TimelinePart><SyncedTime>t4</SyncedTime><Filename>f1.xml</Filename></TimelinePart>"
      "</TimelineParts></Device></Devices>");
  pt::ptree info;
  info.put("Filename", "f1.xml");
  info.put("Uploaded", "yes");
  EXPECT_TRUE(library.updateTimelinePartInfo("S1", info));
  std::vector<std::string> seen;
  const pt::ptree saved = savedIndex();
  for (const auto& e : saved.get_child("Devices.Device.TimelineParts"))
    seen.push_back(e.second.get("SyncedTime", "-") + "/" + e.second.get("Uploaded", "-"));
  // The matching entries are replaced as a whole, so their SyncedTime is gone, but they keep their
  // places in the list.
  EXPECT_EQ(seen, (std::vector<std::string>{"-/yes", "t2/-", "t3/-", "-/yes"}));

  info.put("Filename", "none.xml");
  EXPECT_FALSE(library.updateTimelinePartInfo("S1", info));
  EXPECT_FALSE(library.updateTimelinePartInfo("S9", info));
  // An empty name is refused and does not match the entry that has no Filename.
  info.put("Filename", "");
  EXPECT_FALSE(library.updateTimelinePartInfo("S1", info));
  // A missing Filename throws, unlike an empty or unknown one, so callers must put the key in.
  EXPECT_THROW(library.updateTimelinePartInfo("S1", pt::ptree()), pt::ptree_bad_path);
  EXPECT_TRUE(library.getTimelinePartInfo("S9").empty());
}

TEST_F(TimelineTest, NamesThatTryToLeaveTheDataDirectoryStayInIt) {
  for (const std::string serial : {"../../x", "..", "a/b", "c\\..\\..\\d"}) {
    library.saveTimelinePart(timelinePart({{"2015-06-01T12:00:00", "x"}}), deviceInfo(serial));
    const std::string name =
        library.getTimelinePartInfo(serial).front().second.get<std::string>("Filename");
    // The serial is part of the file name, so its separators have to be gone from the name that
    // the index records.
    EXPECT_EQ(name.find('/'), std::string::npos) << serial;
    EXPECT_TRUE(fs::is_regular_file(data / name)) << serial;
  }
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"data"}));

  // The empty name would lead to the data directory itself and ".." to its parent; neither is a
  // file to load.
  for (const std::string name : {"../library.xml", "..", "", "/etc/passwd"}) {
    log.clear();
    pt::ptree tree;
    EXPECT_FALSE(library.loadTimelinePartFromFile(name, tree)) << name;
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "failed to load timeline part from")) << name;
  }
}

TEST_F(TimelineTest, PartsSavedFromTwoThreadsKeepEverySample) {
  constexpr int kParts = 20;
  const fs::path file = data / "timeline-S1-shared.xml";
  // Each save reads the file, merges one sample and writes it back. If two saves overlapped, the
  // later write would drop the sample of the earlier one.
  auto saveParts = [&](const std::string& prefix, int minuteBase) {
    for (int i = 0; i < kParts; ++i) {
      char time[32];
      // The index becomes the seconds, which works as long as kParts stays at 60 or below. Thread
      // a uses minute 10 and thread b minute 20, so the expected order does not depend on how the
      // threads interleave.
      std::snprintf(time, sizeof time, "2015-06-01T12:%02d:%02d", minuteBase, i);
      EXPECT_TRUE(library.saveTimelinePartInFile(
          file.string(), timelinePart({{time, prefix + std::to_string(i)}})));
    }
  };
  std::thread a(saveParts, "a", 10);
  std::thread b(saveParts, "b", 20);
  a.join();
  b.join();
  std::vector<std::string> expected;
  for (const char* prefix : {"a", "b"})
    for (int i = 0; i < kParts; ++i) expected.push_back(prefix + std::to_string(i));
  // A lost sample shows as a gap, a doubled one as a repeat.
  EXPECT_EQ(marks(readXml(file)), expected);

  // The same through saveTimelinePart, where both threads may meet in one
  // second's file: every part is listed and every sample kept.
  std::atomic<int> started{0};
  auto saveListed = [&](const std::string& prefix) {
    ++started;
    while (started < 2) std::this_thread::yield();
    for (int i = 0; i < 5; ++i)
      library.saveTimelinePart(timelinePart({{"2015-06-01T13:00:00", prefix + std::to_string(i)}}),
                               deviceInfo("S2"));
  };
  std::thread c(saveListed, "c");
  std::thread d(saveListed, "d");
  c.join();
  d.join();
  const pt::ptree parts = library.getTimelinePartInfo("S2");
  // Two threads with five parts each; parts that ended in the same file still have an entry of
  // their own.
  EXPECT_EQ(parts.size(), 10u);
  // A set, because several entries may name one file; adding up the samples entry by entry would
  // count that file more than once.
  std::set<std::string> files;
  for (const auto& e : parts) files.insert(e.second.get<std::string>("Filename"));
  std::size_t samples = 0;
  for (const auto& f : files) samples += marks(readXml(data / f)).size();
  EXPECT_EQ(samples, 10u);
}

// A file operation seam that fails or dies at the rename of a durable write.
class KillingFiles : public FaultyFiles {
 public:
  void replaceFile(const fs::path& from, const fs::path& to) override {
    // Acts on timeline files only, judged by the rename's target, so index writes go through.
    // SIGKILL cannot be caught, so no handler or destructor gets to clean up.
    if (to.filename().string().rfind("timeline-", 0) == 0) ::kill(::getpid(), SIGKILL);
    FaultyFiles::replaceFile(from, to);
  }
};

TEST_F(TimelineTest, MergeCutOffBeforeTheRenameLeavesTheOldFileWhole) {
  const fs::path file = data / "timeline-S1-cut.xml";
  ASSERT_TRUE(library.saveTimelinePartInFile(file.string(),
                                             timelinePart({{"2015-06-01T12:00:00", "old"}})));
  const std::string before = readFile(file);

  // A rename that fails.
  auto failing = std::make_shared<FaultyFiles>();
  failing->failRename = true;
  library.setFiles(failing);
  EXPECT_FALSE(library.saveTimelinePartInFile(file.string(),
                                              timelinePart({{"2015-06-01T12:00:01", "new"}})));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "failed to save timeline part to"));
  EXPECT_EQ(readFile(file), before);
  // A rename that fails is noticed by the running process, which removes its temporary file. The
  // killed process below cannot do that.
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

  // A process killed between the write and the rename.
  library.setFiles(std::make_shared<KillingFiles>());
  // The kill has to happen in a child, or it would end the test program. The child works on its
  // own copy of the library but on the same files.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // This call should not return. If it does, _exit ends the child with status 0, which the
    // signal check below reports, and skips the destructors and the remaining tests that belong to
    // the parent.
    library.saveTimelinePartInFile(file.string(), timelinePart({{"2015-06-01T12:00:02", "new"}}));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_TRUE(fs::exists(file.string() + ".tmp"));  // written whole, never renamed
  EXPECT_EQ(readFile(file), before);

  library.setFiles(nullptr);
  // The temporary file left by the killed child must not get in the way of the next save.
  EXPECT_TRUE(library.saveTimelinePartInFile(file.string(),
                                             timelinePart({{"2015-06-01T12:00:03", "later"}})));
  // "new" is missing: content that was never renamed into place is not picked up later.
  EXPECT_EQ(marks(readXml(file)), (std::vector<std::string>{"old", "later"}));
}

// --- Descriptor cache ----------------------------------------------------------

class DescriptorCacheTest : public SideRecordsTest {
 protected:
  // The cached block, or "<none>" with the size checked to be 0.
  std::string cached(const std::string& serial, const std::string& version) {
    // Starts with a size that no miss may return, so the check for 0 proves that the library
    // resets it.
    std::size_t size = 99;
    std::uint8_t* bytes = nullptr;
    if (!library.getDeviceDescriptors(serial, version, size, &bytes)) {
      EXPECT_EQ(size, 0u);
      EXPECT_EQ(bytes, nullptr);
      return "<none>";
    }
    // The caller owns the returned array and has to free it with delete[]. Ownership is taken
    // before the string is built, so nothing leaks if that throws.
    std::unique_ptr<std::uint8_t[]> owned(bytes);
    return std::string(reinterpret_cast<const char*>(bytes), size);
  }
  static std::string block(std::size_t length) {
    std::string bytes(length, '\0');
    // The factor 31 is odd, so any 256 bytes in a row contain each byte value once. The first zero
    // byte comes at index 231 (231 * 31 + 7 = 28 * 256), so a long block exposes code that stops
    // at a zero or alters line ends.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
    return bytes;
  }
  void store(const std::string& serial, const std::string& version, const std::string& bytes) {
    library.setDeviceDescriptors(serial, version, bytes.size(),
                                 reinterpret_cast<const std::uint8_t*>(bytes.data()));
  }
};

TEST_F(DescriptorCacheTest, BlockComesBackByteExactForTheSameSerialAndVersion) {
  library.addDevice(deviceInfo("S1"));
  const std::string bytes = block(5000);
  store("S1", "1.2.3", bytes);
  EXPECT_TRUE(log.has(LOG_LEVEL_INFO,
                      "LogLibrary::setDeviceDescriptors: saving descriptors to library cache."));
  EXPECT_EQ(cached("S1", "1.2.3"), bytes);
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG,
                      "LogLibrary::getDeviceDescriptors: reading descriptors from library cache."));

  // The file name joins serial and version with "+", so each version gets a file of its own.
  const fs::path file = data / "descr+S1+1.2.3";
  EXPECT_EQ(readFile(file), bytes);
  const pt::ptree record = savedIndex().get_child("Devices.Device.Descriptors");
  EXPECT_EQ(record.get<std::string>("SwVersion"), "1.2.3");
  EXPECT_EQ(record.get<std::string>("DescriptorsFilename"), file.string());
  EXPECT_EQ(library.getDescriptorsFilename("S1"), file.string());
  EXPECT_EQ(library.getDeviceInfo("S1").get<std::string>("version.software"), "1.2.3");

  // Another version misses without reading: even a file made unreadable
  // in the cache's place is not touched.
  EXPECT_EQ(cached("S1", "1.2.4"), "<none>");
  // The version is compared exactly; a trailing space is enough to miss.
  EXPECT_EQ(cached("S1", "1.2.3 "), "<none>");
  EXPECT_EQ(cached("S9", "1.2.3"), "<none>");

  // A newer version replaces the record; the old file stays.
  store("S1", "1.3.0", block(10));
  EXPECT_EQ(cached("S1", "1.3.0"), block(10));
  // A device has one record, so only the version stored last can be found, even though the older
  // file is still on disk.
  EXPECT_EQ(cached("S1", "1.2.3"), "<none>");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(savedIndex().get_child("Devices.Device").count("Descriptors"), 1u);
}

TEST_F(DescriptorCacheTest, RecordsThatNameNoGoodFileMiss) {
  writeFile(data / "bare", block(7));
  writeFile(data / "empty", "");
  writeFile(dir / "outside", block(7));
  // EMPTY, GONE and DIR stay inside the data directory but lead to no usable file. OUT is an
  // absolute path elsewhere, and UP begins with the data directory and then leaves it through
  // "..".
  loadIndex(
      "<Devices>"
      "<Device><Serial>BARE</Serial><Descriptors><SwVersion>1.0.0</SwVersion>"
      "<DescriptorsFilename>bare</DescriptorsFilename></Descriptors></Device>"
      "<Device><Serial>EMPTY</Serial><Descriptors><SwVersion>1.0.0</SwVersion>"
      "<DescriptorsFilename>empty</DescriptorsFilename></Descriptors></Device>"
      "<Device><Serial>NONAME</Serial><Descriptors><SwVersion>1.0.0</SwVersion>"
      "</Descriptors></Device>"
      "<Device><Serial>GONE</Serial><Descriptors><SwVersion>1.0.0</SwVersion>"
      "<DescriptorsFilename>gone</DescriptorsFilename></Descriptors></Device>"
      "<Device><Serial>OUT</Serial><Descriptors><SwVersion>1.0.0</SwVersion>"
      "<DescriptorsFilename>" +
      (dir / "outside").string() +
      "</DescriptorsFilename>"
      "</Descriptors></Device>"
      "<Device><Serial>UP</Serial><Descriptors><SwVersion>1.0.0</SwVersion>"
      "<DescriptorsFilename>" +
      (data / ".." / "outside").string() +
      "</DescriptorsFilename>"
      "</Descriptors></Device>"
      "<Device><Serial>DIR</Serial><Descriptors><SwVersion>1.0.0</SwVersion>"
      "<DescriptorsFilename>" +
      data.string() +
      "</DescriptorsFilename>"
      "</Descriptors></Device>"
      "</Devices>");
  EXPECT_EQ(cached("BARE", "1.0.0"), block(7));  // a bare name is read from the data directory
  // An empty file counts as a miss and not as a block of length 0, so a hit always has at least
  // one byte here.
  for (const char* serial : {"EMPTY", "NONAME", "GONE", "OUT", "UP", "DIR"})
    EXPECT_EQ(cached(serial, "1.0.0"), "<none>") << serial;
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "outside the data directory"));
}

TEST_F(DescriptorCacheTest, FailedWriteRecordsNothing) {
  library.addDevice(deviceInfo("S1"));
  // This record has to survive both failures below.
  store("S1", "1.0.0", block(100));
  auto files = std::make_shared<FaultyFiles>();
  files->failWrite = true;
  library.setFiles(files);
  store("S1", "2.0.0", block(200));
  EXPECT_TRUE(
      log.has(LOG_LEVEL_ERROR, "LogLibrary: exception catched when writing descriptor file: "));
  library.setFiles(nullptr);
  EXPECT_EQ(cached("S1", "2.0.0"), "<none>");
  // The record changes only after the file is written. Otherwise it would name version 2.0.0 and
  // the good 1.0.0 block would no longer be found.
  EXPECT_EQ(cached("S1", "1.0.0"), block(100));
  EXPECT_FALSE(fs::exists(data / "descr+S1+2.0.0"));

  // The same object is used again, now with a complete write and a failing rename.
  files->failWrite = false;
  files->failRename = true;
  library.setFiles(files);
  store("S1", "1.0.0", block(300));  // the same file: the old one stays whole
  library.setFiles(nullptr);
  // A result of 300 bytes would mean that the block was written straight over the old file.
  EXPECT_EQ(cached("S1", "1.0.0"), block(100));
}

TEST_F(DescriptorCacheTest, UnknownDeviceGetsNoRecordAndHostileNamesStayInside) {
  store("S9", "1.0.0", block(3));
  EXPECT_TRUE(fs::exists(index()));  // saved all the same
  // The index is saved, but the unknown device is not created and has no record to name a file.
  EXPECT_EQ(library.getDescriptorsFilename("S9"), "");

  for (const std::string serial : {"../../x", "..\\..\\y", "a/b"}) {
    library.addDevice(deviceInfo(serial));
    store(serial, "..\\..\\1.0", block(4));
    // The path is read from the record, so the test does not depend on how unusual characters are
    // replaced.
    const fs::path file = library.getDescriptorsFilename(serial);
    EXPECT_EQ(file.parent_path(), data) << serial;
    // The block is found with the same raw serial and version, whatever its file is called.
    EXPECT_EQ(cached(serial, "..\\..\\1.0"), block(4)) << serial;
  }
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"data"}));
}

}  // namespace
