// Stored logs in a real data directory: the log options of the device
// catalogue by model and firmware version, binary images built from the
// format tables, the conversion of recorded logs into ZML files, loading
// them back in both layouts, the marks of logs that fail to load, and the
// move JSON export.
#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>
#include <filesystem>
#include <string>

#include "LogLibraryTestSupport.h"
#include "devlogs/ExerciseFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "sync/ServiceAdapterFactory.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using Holvine::LogLibrary;
using StorageTest::FaultyFiles;
using StorageTest::TestLibrary;
using TestSupport::LogCapture;
using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;

// Most tests share a fixture that loads a library on an empty data directory. A typical test
// writes raw logs, and sometimes a library.xml of its own, into that directory, calls the library,
// then checks the returned trees, the files on disk and the captured log lines. Decoding a binary
// log also needs a catalogue, so such tests call writeCatalogue first, or point the library at a
// missing file to see the failure. A handwritten index takes effect only through another load(),
// and what was saved is checked by a second library on the same directory.
const fs::path kFixtureCatalogue = TestSupport::sourceDir() / "tests/storage/data/Devices.xml";

// The model and version.software fields pick the catalogue row when a log is converted, so they
// must agree with what writeCatalogue wrote. The serial is the key under which the index files the
// log.
pt::ptree info(const std::string& serial, const std::string& model, const std::string& software) {
  pt::ptree tree;
  tree.put("serial", serial);
  tree.put("name", "Watch");
  tree.put("model", model);
  tree.put("version.software", software);
  tree.put("version.hardware", "1.0.0");
  return tree;
}

// The smallest entry the tests record: LogTime is the key for later lookups, and Filename is
// relative to the data directory.
pt::ptree entry(const std::string& logTime, const std::string& fileName) {
  pt::ptree e;
  e.put("LogTime", logTime);
  e.put("Filename", fileName);
  return e;
}

std::string text(const ExerciseFixture::Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A tagged binary image: "PMEM", 8 bytes, the stored slice.
std::string taggedImage(const ExerciseFixture::Bytes& slice) {
  // The 12 bytes in front of the slice matter to the size checks: a slice of 100 bytes gives an
  // image of 112, and the tests expect a binarySize of 104 and a parsedSize of 100.
  return std::string("PMEM") + std::string(8, '\0') + text(slice);
}

// Counts direct children only. A property tree may hold many children under one key, and get_child
// would show just the first.
std::size_t childCount(const pt::ptree& node, const std::string& key) {
  std::size_t n = 0;
  for (const auto& child : node)
    if (child.first == key) ++n;
  return n;
}

class LogLibraryLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = dir / "data";
    fs::create_directories(data);
    library.load(data);
  }

  // A catalogue with one row for the model: the built-in periodic
  // definitions as its log options.
  void writeCatalogue(const std::string& model) {
    // The row carries no firmware condition, so the tests can use it with 1.0.0 as well as 1.3.0.
    // The file goes beside the data directory, not into it, and can be written in mid-test to
    // bring a missing catalogue back.
    pt::ptree catalogue;
    pt::ptree& row = catalogue.add_child("devices.device", pt::ptree());
    row.put("<xmlattr>.model", model);
    row.put("host.match.device", model);
    row.put_child("options.log", ExerciseFixture::builtinLogOptions("2.0"));
    const fs::path file = dir / "Devices.xml";
    pt::write_xml(file.string(), catalogue);
    library.setDevicesFile(file);
  }

  // A fresh library knows nothing but what is on disk, so this shows whether a change was really
  // saved and not just held in memory. It looks at serial W1 only.
  pt::ptree reread() {
    TestLibrary other;
    other.load(data);
    return other.getDeviceLogs("W1");
  }

  // Members are destroyed in reverse order, so the library goes first, while the log capture and
  // the directory still exist. Keep dir ahead of the others.
  TempDir dir;
  fs::path data;
  LogCapture log;
  TestLibrary library;
};

// --- Log options ------------------------------------------------------------------

struct OptionsCase {
  const char* model;
  const char* version;
  const char* row;  // "" when no row fits
  // Expected version attribute of the chosen options; the test reads a missing attribute as "1.0",
  // so that value also covers a row without one.
  const char* formatVersion;
};

class LogOptions : public LogLibraryLoadingTest,
                   public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(LogOptions, FirmwareConditionsPickTheRow) {
  const OptionsCase& c = GetParam();
  library.setDevicesFile(kFixtureCatalogue);
  pt::ptree options;
  const bool found = library.readLogOptions(c.model, c.version, options);
  // An empty row name in the table means that the lookup must fail; the options are then not
  // looked at.
  EXPECT_EQ(found, *c.row != '\0');
  if (!found) return;
  EXPECT_EQ(options.get<std::string>("row"), c.row);
  EXPECT_EQ(options.get<std::string>("<xmlattr>.version", "1.0"), c.formatVersion);
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, LogOptions,
    ::testing::Values(OptionsCase{"Gorvi", "1.7.0", "first", "2.0.1"},
                      OptionsCase{"Gorvi", "1.6.10", "first", "2.0.1"},
                      OptionsCase{"Gorvi", "1.6.9", "second", "2.0.1"},
                      OptionsCase{"Gorvi", "1.6.7", "third", "1.0"},
                      OptionsCase{"Gorvi", "1.5.0", "fourth", "2.0.1"},
                      OptionsCase{"Gorvi", "1.3.0", "fourth", "2.0"},  // before UTF-8
                      OptionsCase{"Gorvi", "1.1.1", "", ""},
                      OptionsCase{"Gorvi", "", "first", "2.0"},  // no version, no test
                      OptionsCase{"Gorvi", "one", "", ""},
                      OptionsCase{"Odd", "1.0.0", "", ""},
                      OptionsCase{"Bare", "1.0.0", "", ""},
                      OptionsCase{"Nobody", "1.0.0", "", ""}));

TEST_F(LogLibraryLoadingTest, TheCatalogueIsReadOncePerModelAndVersionUntilLoad) {
  const fs::path file = dir / "Devices.xml";
  fs::copy_file(kFixtureCatalogue, file);
  library.setDevicesFile(file);
  pt::ptree options;
  ASSERT_TRUE(library.readLogOptions("Gorvi", "1.5.0", options));
  // From here on any real read of the file must throw, so the success of the next call proves that
  // its answer came from memory.
  writeFile(file, "<devices><broken");
  pt::ptree again;
  ASSERT_TRUE(library.readLogOptions("Gorvi", "1.5.0", again));
  EXPECT_EQ(again, options);
  // Same model but a version not asked before: the remembered answer must not be used for it, so
  // the broken file is read and throws.
  EXPECT_ANY_THROW(library.readLogOptions("Gorvi", "1.3.0", again));  // another version
  // Loading drops the remembered options, so the very query that succeeded above now reaches the
  // broken file.
  library.load(data);
  EXPECT_ANY_THROW(library.readLogOptions("Gorvi", "1.5.0", again));
}

TEST(VersionMatch, OperatorsCompareTheLeftVersionWithTheRight) {
  // 10 against 2 in the middle part tells numeric order from text order, where "10" would come
  // before "2".
  const NspVersion low{1, 2, 3}, high{1, 10, 0};
  // Each row holds the expected answers for (low, high), (high, low) and (low, low). An operator
  // that is unknown, empty or in capitals is false for all three, even for equal versions.
  struct Case {
    const char* op;
    bool lowHigh, highLow, same;
  } cases[] = {{"lte", true, false, true}, {"gte", false, true, true}, {"eq", false, false, true},
               {"lt", true, false, false}, {"gt", false, true, false}, {"ne", true, true, false},
               {"EQ", false, false, false}, {"", false, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(Holvine::versionMatch(c.op, low, high), c.lowHigh) << c.op;
    EXPECT_EQ(Holvine::versionMatch(c.op, high, low), c.highLow) << c.op;
    EXPECT_EQ(Holvine::versionMatch(c.op, low, low), c.same) << c.op;
  }
}

// --- Binary images ------------------------------------------------------------------

TEST_F(LogLibraryLoadingTest, ABinaryLogBecomesAZmlFileThatLoadsInBothLayouts) {
  writeCatalogue("Quarnel");
  const auto slice = ExerciseFixture::storedSlice(ExerciseFixture::syntheticExercise(20));
  const std::string image = taggedImage(slice);
  writeFile(data / "binlog_2024-06-15T08:30:05.bin", image);
  const pt::ptree device = info("W1", "Quarnel", "1.3.0");
  ASSERT_TRUE(library.addDeviceLog(device, entry("2024-06-15T08:30:05",
                                                 "binlog_2024-06-15T08:30:05.bin")));

  // Once the ZML file is stored, the raw image is removed and the entry loses its Filename, so the
  // ZML file is the only copy left.
  EXPECT_FALSE(fs::exists(data / "binlog_2024-06-15T08:30:05.bin"));
  ASSERT_TRUE(fs::exists(data / "2024-06-15T08:30:05-0.zml"));
  // The same checks run on the library's own index and on one read back from disk. No save() is
  // called here, so addDeviceLog must have written the index itself.
  for (const pt::ptree& logs : {library.getDeviceLogs("W1"), reread()}) {
    const pt::ptree& stored = logs.get_child("Log");
    EXPECT_EQ(stored.get<std::string>("ZmlFilename"), "2024-06-15T08:30:05-0.zml");
    // Leaves out the 8 bytes after the tag but still counts the 4 tag bytes, so it is 4 more than
    // parsedSize.
    EXPECT_EQ(stored.get<std::size_t>("binarySize"), image.size() - 8);
    EXPECT_EQ(stored.get<std::size_t>("parsedSize"), slice.size());
    EXPECT_EQ(stored.count("Filename"), 0u);
  }

  pt::ptree zml;
  // Lookup by device and time gives the nested layout, with everything below "zml".
  ASSERT_TRUE(library.loadLog(device, "2024-06-15T08:30:05", zml));
  const pt::ptree& samples = zml.get_child("zml.DeviceLog.Samples");
  EXPECT_GT(childCount(samples, "Sample"), 0u);
  EXPECT_TRUE(zml.get_child_optional("zml.DeviceLog.Header.DateTime"));

  pt::ptree flat;
  // Loading by file name gives the flat layout instead: a lower-case "header" and "Samples" at the
  // root and no "zml" node. The samples must be the same in both.
  ASSERT_TRUE(library.loadLog("2024-06-15T08:30:05-0.zml", flat));
  EXPECT_TRUE(flat.get_child_optional("header.DateTime"));
  EXPECT_FALSE(flat.get_child_optional("zml"));
  EXPECT_EQ(flat.get_child("Samples"), samples);

  pt::ptree bySerial;
  ASSERT_TRUE(library.loadLog(std::string("W1"), "2024-06-15T08:30:05", bySerial));
  EXPECT_EQ(bySerial, zml);
}

// A binary log recorded while the catalogue cannot be read is kept raw and
// unmarked; once the catalogue is back it converts like any other.
TEST_F(LogLibraryLoadingTest, ALogRecordedWithoutAReadableCatalogueStaysRawAndUnmarked) {
  library.setDevicesFile(dir / "missing.xml");
  const auto slice = ExerciseFixture::storedSlice(ExerciseFixture::syntheticExercise(5));
  writeFile(data / "binlog_2024-06-15T08:30:05.bin", taggedImage(slice));
  const pt::ptree device = info("W1", "Quarnel", "1.3.0");
  // Recording succeeds even though the conversion fails, so the log is not lost; the failure shows
  // only in the log line and in the missing ZmlFilename.
  ASSERT_TRUE(library.addDeviceLog(device, entry("2024-06-15T08:30:05",
                                                 "binlog_2024-06-15T08:30:05.bin")));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary::storeZmlLog: the log stays raw"));
  EXPECT_TRUE(fs::exists(data / "binlog_2024-06-15T08:30:05.bin"));
  const pt::ptree stored = library.getDeviceLogs("W1").get_child("Log");
  EXPECT_EQ(stored.get<std::string>("Filename"), "binlog_2024-06-15T08:30:05.bin");
  // An unreadable catalogue says nothing about the log itself, so no status is set, unlike for a
  // log that fails to parse.
  EXPECT_EQ(stored.count("ContentStatus"), 0u);
  EXPECT_EQ(stored.count("ZmlFilename"), 0u);
  writeCatalogue("Quarnel");
  pt::ptree loaded;
  EXPECT_TRUE(library.loadLog(device, "2024-06-15T08:30:05", loaded));
}

TEST_F(LogLibraryLoadingTest, TheBinaryImageLoadsWhenItsZmlFileIsNotAsked) {
  writeCatalogue("Quarnel");
  const auto slice = ExerciseFixture::storedSlice(ExerciseFixture::syntheticExercise(5));
  writeFile(data / "w.bin", taggedImage(slice));
  // The time "x" could not come from decoding the image, so finding it later proves that the ZML
  // file was read.
  writeFile(data / "w-0.zml", "<zml><DeviceLog><Header><DateTime>x</DateTime></Header></DeviceLog></zml>");
  writeFile(library.buildLogFilename("library.xml"),
            "<Devices><Device><Serial>W1</Serial><Model>Quarnel</Model><Logs><Log>"
            "<LogTime>T</LogTime><Filename>w.bin</Filename><ZmlFilename>w-0.zml</ZmlFilename>"
            "<SwVersion>1.0.0</SwVersion></Log></Logs></Device></Devices>");
  library.load(data);
  library.setDevicesFile(dir / "missing.xml");  // the ZML file needs no catalogue
  pt::ptree stored;
  // The last argument chooses the source: true takes the ZML file named in the index, false
  // decodes the image and so needs the catalogue.
  ASSERT_TRUE(library.loadBinLog(data / "w.bin", stored, true));
  EXPECT_EQ(stored.get<std::string>("zml.DeviceLog.Header.DateTime"), "x");
  // A catalogue that cannot be read is the caller's to hear, and it marks
  // no good log: by index the entry stays as it was, however often.
  pt::ptree decoded;
  EXPECT_ANY_THROW(library.loadBinLog(data / "w.bin", decoded, false));
  // This index has no ZmlFilename, so loading by time has to go through the image and the missing
  // catalogue.
  writeFile(library.buildLogFilename("library.xml"),
            "<Devices><Device><Serial>W1</Serial><Model>Quarnel</Model><Logs><Log>"
            "<LogTime>T</LogTime><Filename>w.bin</Filename>"
            "<SwVersion>1.0.0</SwVersion></Log></Logs></Device></Devices>");
  library.load(data);
  library.setDevicesFile(dir / "missing.xml");
  const std::string before = readFile(library.buildLogFilename("library.xml"));
  // Two rounds, because a broken log is marked suspicious on its first failure and invalid on the
  // next; the index must stay the same byte for byte through both.
  for (int i = 0; i < 2; ++i) {
    pt::ptree byIndex;
    EXPECT_ANY_THROW(library.loadLog(std::string("W1"), "T", byIndex));
  }
  EXPECT_EQ(readFile(library.buildLogFilename("library.xml")), before);
  writeCatalogue("Quarnel");
  ASSERT_TRUE(library.loadBinLog(data / "w.bin", decoded, false));
  EXPECT_EQ(decoded.get<std::string>("zml.DeviceLog.parsingResume.parsedSize"),
            std::to_string(slice.size()));
  EXPECT_TRUE(decoded.get_child_optional("header.DateTime"));
}

TEST_F(LogLibraryLoadingTest, BinaryImagesThatEndEarlyOrHoldNothing) {
  const pt::ptree options = ExerciseFixture::builtinLogOptions("2.0");
  // The false leaves the end mark off the slice, so decoding cannot finish properly.
  const auto slice = ExerciseFixture::storedSlice(ExerciseFixture::syntheticExercise(3), false);
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    // Expected binarySize, or 0 to skip the check. For a slice of 100 bytes the tagged file has
    // 112 and the untagged one 104, yet both report 104, since the 8 bytes after the tag are not
    // counted.
    std::size_t window;
  } cases[] = {
      // Without the end mark the tagged window runs 4 bytes past the file.
      {"tagged.bin", taggedImage(slice), false, slice.size() + 4},
      {"short.bin", "PMEM\1\2", false, 0},
      {"untagged.bin", std::string(4, 'x') + text(slice), false, slice.size() + 4},
  };
  for (const Case& c : cases) {
    writeFile(data / c.name, c.bytes);
    pt::ptree tree;
    EXPECT_EQ(library.readBinaryLogFile(options, data / c.name, tree, true), c.ok) << c.name;
    if (c.window) {
      // The sizes are filled in even though the call returned false, so a caller can still see how
      // much data there was.
      EXPECT_EQ(tree.get<std::size_t>("zml.DeviceLog.parsingResume.binarySize"), c.window)
          << c.name;
    }
  }
  // An empty file counts as one that could not be read, with its own log line, and an absent one
  // returns false without throwing.
  writeFile(data / "empty.bin", "");
  pt::ptree tree;
  EXPECT_FALSE(library.readBinaryLogFile(options, data / "empty.bin", tree, true));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary::readBinaryLogFile: failed to read file: " +
                                           (data / "empty.bin").string()));
  EXPECT_FALSE(library.readBinaryLogFile(options, data / "absent.bin", tree, true));
}

// --- Raw logs and their status ------------------------------------------------------

TEST_F(LogLibraryLoadingTest, ABrokenLogIsSuspiciousThenInvalidAndSavedEachTime) {
  writeFile(data / "b.xml", "<header><DateTime>");
  const pt::ptree device = info("W1", "Quarnel", "1.0.0");
  ASSERT_TRUE(library.addDeviceLog(device, entry("T1", "b.xml")));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary: exception catched when reading xml"));
  // The first failure, during recording, marks the log only as suspicious; the failed load below
  // makes it invalid. Both marks are read from disk, so each was saved when it was set.
  EXPECT_EQ(reread().get<std::string>("Log.ContentStatus"), "suspicious");
  EXPECT_EQ(reread().get<std::string>("Log.Filename"), "b.xml");
  pt::ptree tree;
  EXPECT_FALSE(library.loadLog(device, "T1", tree));
  EXPECT_EQ(reread().get<std::string>("Log.ContentStatus"), "invalid");
  EXPECT_FALSE(library.loadLog(device, "T9", tree));  // unknown: nothing marked
  // A log that never parsed must not leave a ZML file behind under a made-up time.
  EXPECT_FALSE(fs::exists(data / "W1-unknown-0.zml"));
}

TEST_F(LogLibraryLoadingTest, ARawXmlLogIsConvertedUnderItsSerialAndTime) {
  writeFile(data / "r.xml",
            "<header><DateTime>2015-06-01T12:00:00</DateTime></header>"
            "<Samples><Sample><Time>1</Time><HR>90</HR></Sample></Samples>");
  const pt::ptree device = info("../x", "Quarnel", "1.0.0");
  ASSERT_TRUE(library.addDeviceLog(device, entry("T1", "r.xml")));
  const pt::ptree stored = library.getDeviceLog("../x", "T1");
  // The name is serial, time and "-0". The time comes from the header, not from the entry's T1.
  // Dots and slashes in the serial and colons in the time become underscores, so "../x" turns into
  // "___x" and the file stays inside the data directory.
  EXPECT_EQ(stored.get<std::string>("ZmlFilename"), "___x-2015-06-01T12_00_00-0.zml");
  // An XML log has no binary image to measure; both sizes hold the largest 32-bit unsigned value,
  // which would not fit a signed int of that width.
  EXPECT_EQ(stored.get<std::uint32_t>("binarySize"), 4294967295u);
  EXPECT_EQ(stored.get<std::uint32_t>("parsedSize"), 4294967295u);
  EXPECT_TRUE(fs::exists(data / "___x-2015-06-01T12_00_00-0.zml"));
  EXPECT_FALSE(fs::exists(data / "r.xml"));
}

TEST_F(LogLibraryLoadingTest, ZmlEntriesAreNamedAndConvertedOnlyOnce) {
  const pt::ptree device = info("W1", "Quarnel", "1.0.0");
  // No z.zml exists on disk: a name that already ends in .zml is simply copied to ZmlFilename, and
  // Filename is kept.
  ASSERT_TRUE(library.addDeviceLog(device, entry("T1", "z.zml")));
  EXPECT_EQ(library.getDeviceLog("W1", "T1").get<std::string>("ZmlFilename"), "z.zml");
  EXPECT_EQ(library.getDeviceLog("W1", "T1").get<std::string>("Filename"), "z.zml");

  writeFile(data / "again.xml", "<header><DateTime>2015</DateTime></header>");
  pt::ptree converted = entry("T2", "again.xml");
  converted.put("ZmlFilename", "earlier-0.zml");
  ASSERT_TRUE(library.addDeviceLog(device, converted));
  // The entry came with a ZmlFilename, so it counts as converted: the raw file is neither read
  // into a new ZML file nor removed, and no sizes are added.
  EXPECT_TRUE(fs::exists(data / "again.xml"));
  EXPECT_EQ(library.getDeviceLog("W1", "T2").count("binarySize"), 0u);
}

TEST_F(LogLibraryLoadingTest, AFailingZmlWriterLeavesTheRawFileAndItsEntry) {
  writeFile(data / "r.xml", "<header><DateTime>2015-06-01T12:00:00</DateTime></header>");
  auto files = std::make_shared<FaultyFiles>();
  // Only the write fails, so the XML parses and the error comes at the last step. The raw file may
  // go only after its ZML file is stored, or the log would be lost here.
  files->failWrite = true;
  library.setFiles(files);
  const pt::ptree device = info("W1", "Quarnel", "1.0.0");
  EXPECT_TRUE(library.addDeviceLog(device, entry("T1", "r.xml")));
  library.setFiles(nullptr);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary::saveAsZml"));
  EXPECT_TRUE(fs::exists(data / "r.xml"));
  const pt::ptree stored = library.getDeviceLog("W1", "T1");
  EXPECT_EQ(stored.get<std::string>("Filename"), "r.xml");
  EXPECT_EQ(stored.count("ZmlFilename"), 0u);
}

TEST_F(LogLibraryLoadingTest, IndexNamesThatLeaveTheDirectoryAreNeverRead) {
  // The file exists and is well formed, so the loads below can fail only because of its name.
  writeFile(dir / "outside.xml", "<header><DateTime>2015</DateTime></header>");
  writeFile(library.buildLogFilename("library.xml"),
            "<Devices><Device><Serial>W1</Serial><Logs><Log><LogTime>T1</LogTime>"
            "<Filename>../outside.xml</Filename></Log></Logs></Device></Devices>");
  library.load(data);
  pt::ptree tree;
  EXPECT_FALSE(library.loadLog(info("W1", "M", "1.0.0"), "T1", tree));
  // The name is checked on the direct path too, not just when it comes from the index, and the
  // output tree stays untouched.
  EXPECT_FALSE(library.loadLog("../outside.xml", tree));
  EXPECT_TRUE(tree.empty());
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "refusing unsafe file name '../outside.xml'"));
}

// --- Move JSON export -------------------------------------------------------------

TEST_F(LogLibraryLoadingTest, StoreJsonLogWritesTheMoveOfABinaryLog) {
  ServiceAdapterFactory rules;
  rules.initFromFile((TestSupport::sourceDir() / "tests/devlogs/config/MoveRules.xml").string());
  library.setServiceAdapters(&rules);
  writeCatalogue("Quarnel");
  const auto slice = ExerciseFixture::storedSlice(ExerciseFixture::syntheticExercise(5));
  writeFile(data / "w.bin", taggedImage(slice));
  writeFile(data / "w.xml", "<header/>");
  writeFile(library.buildLogFilename("library.xml"),
            "<Devices><Device><Serial>W1</Serial><Model>Quarnel</Model><Logs>"
            "<Log><LogTime>T1</LogTime><Filename>w.bin</Filename><SwVersion>1.0.0</SwVersion></Log>"
            "<Log><LogTime>T2</LogTime><Filename>w.xml</Filename></Log>"
            "</Logs></Device></Devices>");
  library.load(data);
  const pt::ptree device = info("W1", "Quarnel", "1.0.0");

  pt::ptree xmlEntry = library.getDeviceLog("W1", "T2");
  // T2 is an XML log; the export takes its move from a binary image, so it returns false.
  EXPECT_FALSE(library.storeJsonLog(device, xmlEntry, false));

  pt::ptree binEntry = library.getDeviceLog("W1", "T1");
  ASSERT_TRUE(library.storeJsonLog(device, binEntry, true));
  // Unlike conversion to ZML, the export keeps the image and its Filename; it only adds
  // JsonFilename to the entry.
  EXPECT_TRUE(fs::exists(data / "w.bin"));
  const pt::ptree stored = library.getDeviceLog("W1", "T1");
  // Named after the time recorded in the exercise, not the entry's T1, with colons as underscores.
  // The index holds the bare name, and buildJsonFilename adds the serial and "moves" folders.
  EXPECT_EQ(stored.get<std::string>("JsonFilename"), "2024-06-15T08_30_05.json");
  EXPECT_EQ(stored.get<std::string>("Filename"), "w.bin");
  const std::string move = readFile(data / "W1" / "moves" / "2024-06-15T08_30_05.json");
  EXPECT_NE(move.find("\"DeviceSerialNumber\":\"W1\""), std::string::npos);
  EXPECT_EQ(move.back(), '\n');
  EXPECT_EQ(library.buildJsonFilename("W1", "2024-06-15T08_30_05.json"),
            data / "W1" / "moves" / "2024-06-15T08_30_05.json");

  // Fetched anew so that the entry carries the JsonFilename just stored, which is what makes this
  // call refuse.
  pt::ptree again = library.getDeviceLog("W1", "T1");
  EXPECT_FALSE(library.storeJsonLog(device, again, false));  // already exported
}

}  // namespace
