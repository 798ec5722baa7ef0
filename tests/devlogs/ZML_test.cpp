// ZML log files written into scratch directories and read back as text and
// through the property tree XML reader: root attributes, the Device and
// Personal blocks, the order of the DeviceLog children, file names and
// numbering, and writes that fail half way.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/property_tree/xml_parser.hpp>
#include <filesystem>
#include <fstream>
#include <set>

#include "common/FaultyDurableFiles.h"
#include "common/XmlNamespaces.h"
#include "core/Version.h"
#include "devlogs/ExerciseFixture.h"
#include "devlogs/PMemExerciseParser.h"
#include "devlogs/ZML.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using Logging::ZML;
using TestSupport::LogCapture;
using TestSupport::TempDir;

// Holds a value for each field that the Device block tests look up. The software version differs
// from the one in deviceLog(), so a test can tell which source won.
pt::ptree deviceInfo() {
  pt::ptree d;
  d.put("serial", "SER123");
  d.put("name", "Watch");
  d.put("version.software", "1.2.3");
  d.put("version.hardware", "HW7");
  d.put("version.bsl", "B1");
  return d;
}

pt::ptree wrapperTree() {
  pt::ptree w;
  w.put_child("device", deviceInfo());
  return w;
}

// Indents are trimmed, as they would otherwise become data of the parent nodes and break
// comparisons of whole trees. A file that cannot be opened makes read_xml throw, which fails the
// test.
pt::ptree readZml(const fs::path& file) {
  pt::ptree tree;
  std::ifstream in(file);
  pt::read_xml(in, tree, pt::xml_parser::trim_whitespace);
  return tree;
}

// Keeps document order and repeats, so two Sample children give {"Sample", "Sample"}. Attributes
// are left out because the reader stores them as a child too.
std::vector<std::string> keys(const pt::ptree& node) {
  std::vector<std::string> out;
  for (const auto& child : node)
    if (child.first != "<xmlattr>") out.push_back(child.first);
  return out;
}

// A set, since directory_iterator gives no fixed order. Comparing the whole set also catches
// leftovers such as temporary files.
std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir))
    out.insert(entry.path().filename().string());
  return out;
}

pt::ptree sample(double time, double hr) {
  pt::ptree s;
  s.put("Time", time);
  s.put("HR", hr);
  return s;
}

// A device log tree as the exercise parser leaves it, children out of order.
pt::ptree deviceLog() {
  pt::ptree log;
  // put_child returns a reference to the stored node, so what is added through dl and samples ends
  // up in log.
  pt::ptree& dl = log.put_child("zml.DeviceLog", pt::ptree());
  pt::ptree& samples = dl.put_child("Samples", pt::ptree());
  // add_child appends, where put_child would replace the earlier Sample. The steps of 1.5 and 0.25
  // are exact in binary, so their text form loses nothing.
  for (int i = 0; i < 3; ++i) samples.add_child("Sample", sample(i * 1.5, 100 + i * 0.25));
  dl.put("Laps.Lap.Time", "60");
  dl.put("Header.DateTime", "2024-03-05T10:20:30");
  dl.put("R-R.Data", "812 790 805");
  dl.put("Device.Info.SW", "9.9.9");
  dl.put("Device.Info.SWBuildDateTime", "2024-01-01T00:00:00");
  return log;
}

// An older log-library log.
pt::ptree olderLog(const std::string& dateTime) {
  // The layout differs from deviceLog(): a lower-case header at the top, no zml.DeviceLog, and
  // samples under keys of their own, which come out of the writer as Sample.
  pt::ptree g;
  g.put("header.DateTime", dateTime);
  g.put("header.Duration", "3600");
  g.add_child("Samples.s1", sample(0, 90));
  g.add_child("Samples.s2", sample(1, 91));
  return g;
}

TEST(ZmlSaveLog, WritesAttributesAndSectionsInOrder) {
  TempDir dir;
  pt::ptree log = deviceLog();
  ASSERT_TRUE(ZML().saveLog("log.zml", wrapperTree(), log, dir.path()));
  const fs::path file = dir.path() / "log.zml";
  const pt::ptree back = readZml(file);
  // deviceLog() adds Samples, Laps, Header, R-R and Device in that order, so this list shows that
  // the writer sorted them.
  EXPECT_EQ(keys(back.get_child("zml.DeviceLog")),
            (std::vector<std::string>{"Header", "Device", "Samples", "R-R", "Laps"}));
  // A vector of pairs rather than a map, because the order of the attributes is checked as well as
  // their values.
  std::vector<std::pair<std::string, std::string>> attrs;
  for (const auto& [k, v] : back.get_child("zml.<xmlattr>")) attrs.emplace_back(k, v.data());
  EXPECT_EQ(attrs, (std::vector<std::pair<std::string, std::string>>{
                       {"SdkVersion", Holvine::getVersionString()},
                       {"Modified", "2012-09-22T10:39:51"},
                       {"xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"},
                       {"xmlns:xsd", "http://www.w3.org/2001/XMLSchema"},
                       {"xmlns", Util::kZmlNamespaceUri}}));
  // The flag is not in deviceLog(). The writer adds it when the log has both Laps and a Header.
  EXPECT_EQ(back.get<std::string>("zml.DeviceLog.Header.ManualLaps"), "Yes");
  // The tree was completed in place, the same way.
  EXPECT_EQ(keys(log.get_child("zml.DeviceLog")),
            (std::vector<std::string>{"Header", "Device", "Samples", "R-R", "Laps"}));
  // The text form: declaration and tab indents.
  const std::string text = TestSupport::readFile(file);
  // rfind with position 0 can match at the very start of the text alone, so this is a prefix
  // check.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
  EXPECT_NE(text.find("\n\t<DeviceLog>"), std::string::npos);
}

TEST(ZmlSaveLog, SamplesReadBackTheSame) {
  TempDir dir;
  pt::ptree log = deviceLog();
  // A copy, taken before saveLog, which reorders and completes the tree it is given. A reference
  // would compare the output with the changed tree.
  const pt::ptree samples = log.get_child("zml.DeviceLog.Samples");
  ZML().saveLog("s.zml", wrapperTree(), log, dir.path());
  const pt::ptree back = readZml(dir.path() / "s.zml");
  EXPECT_EQ(back.get_child("zml.DeviceLog.Samples"), samples);
  // The path takes the first of the three Sample nodes, whose HR is 100 + 0 * 0.25.
  EXPECT_EQ(back.get<double>("zml.DeviceLog.Samples.Sample.HR"), 100.0);
}

TEST(ZmlSaveLog, DeviceBlockTakesTheLogsSoftwareVersion) {
  TempDir dir;
  pt::ptree log = deviceLog();
  ZML().saveLog("d.zml", wrapperTree(), log, dir.path());
  const pt::ptree device = readZml(dir.path() / "d.zml").get_child("zml.DeviceLog.Device");
  EXPECT_EQ(device.get<std::string>("Name"), "Watch");
  EXPECT_EQ(device.get<std::string>("SerialNumber"), "SER123");
  // Both sources have a software version: 1.2.3 in the device information and 9.9.9 in the log.
  // The log's wins, while HW and BSL, which the log lacks, come from the device information.
  EXPECT_EQ(device.get<std::string>("Info.SW"), "9.9.9");
  EXPECT_EQ(device.get<std::string>("Info.HW"), "HW7");
  EXPECT_EQ(device.get<std::string>("Info.BSL"), "B1");
  EXPECT_EQ(device.get<std::string>("Info.SWBuildDateTime"), "2024-01-01T00:00:00");
}

TEST(ZmlSaveLog, LapsWithoutHeaderGetNoManualLapsFlag) {
  TempDir dir;
  // There is no Header and no Device here. The writer must add the Device block from the wrapper
  // tree, but must not create a Header merely to hold the ManualLaps flag.
  pt::ptree log;
  log.put("zml.DeviceLog.Laps.Lap.Time", "1");
  ZML().saveLog("l.zml", wrapperTree(), log, dir.path());
  const pt::ptree back = readZml(dir.path() / "l.zml");
  EXPECT_FALSE(back.get_child_optional("zml.DeviceLog.Header"));
  EXPECT_EQ(keys(back.get_child("zml.DeviceLog")), (std::vector<std::string>{"Device", "Laps"}));
}

TEST(ZmlSaveLog, WithoutDeviceNothingIsWritten) {
  TempDir dir;
  pt::ptree log = deviceLog();
  // The result is true although no file appears, so a caller cannot take true as proof that a file
  // was written.
  EXPECT_TRUE(ZML().saveLog("n.zml", pt::ptree(), log, dir.path()));
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(ZmlSaveLog, RefusesAFileNameThatLeavesTheDirectory) {
  TempDir dir;
  // "a/b.zml" would stay below the directory and is refused all the same: the name has to be a
  // single path component.
  for (const char* name : {"../x.zml", "a/b.zml", "..", ""}) {
    SCOPED_TRACE(name);
    // Built anew for each name, since saveLog may change the tree it is given.
    pt::ptree log = deviceLog();
    EXPECT_THROW(ZML().saveLog(name, wrapperTree(), log, dir.path()), std::invalid_argument);
  }
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(ZmlSaveLog, OlderLogGoesThroughSaveLogs) {
  TempDir dir;
  pt::ptree log = olderLog("2024-03-05T10:20:30");
  EXPECT_TRUE(ZML().saveLog("unused.zml", wrapperTree(), log, dir.path()));
  // The name passed in is not used for a log of this layout. The file is named from serial, time
  // and number, with the colons of 10:20:30 turned into underscores and 0 for the first log.
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"SER123-2024-03-05T10_20_30-0.zml"}));
}

TEST(ZmlSaveLog, InterruptedSaveLeavesTheOldFileWhole) {
  using Step = CommonTest::FaultyDurableFiles::Step;
  // The two steps fail on either side of a complete new file: while its content is being written,
  // and when it is to take the place of the old one.
  for (const Step step : {Step::TornWrite, Step::Rename}) {
    TempDir dir;
    const fs::path file = dir.path() / "keep.zml";
    TestSupport::writeFile(file, "old");
    auto files = std::make_shared<CommonTest::FaultyDurableFiles>();
    files->fail = step;
    pt::ptree log = deviceLog();
    // The namespace is spelled out only because the file operations are the second constructor
    // argument.
    EXPECT_ANY_THROW(
        ZML(Util::kZmlNamespaceUri, files).saveLog("keep.zml", wrapperTree(), log, dir.path()));
    EXPECT_EQ(TestSupport::readFile(file), "old");
    // No partly written file may stay behind beside the old one.
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"keep.zml"}));
  }
}

TEST(ZmlSaveLog, NamespaceIsASetting) {
  TempDir dir;
  pt::ptree log = deviceLog();
  ZML("urn:example:other").saveLog("ns.zml", wrapperTree(), log, dir.path());
  EXPECT_EQ(readZml(dir.path() / "ns.zml").get<std::string>("zml.<xmlattr>.xmlns"),
            "urn:example:other");
}

TEST(ZmlSaveLog, ExerciseFromAnImageReadsBackWithItsSamples) {
  // The road of a download: a log area image, the exercise parser, the file.
  const unsigned seconds = 5;
  const std::vector<PMemFixture::Bytes> blocks = ExerciseFixture::syntheticExercise(seconds);
  // The area is 32 bytes larger than the slices need, so the ring does not fill it.
  const std::uint32_t dataSize = PMemFixture::sliceBytes(blocks) + 32;
  PMemFixture::ImageBuilder builder(18 + dataSize, 0, dataSize);
  builder.putRing(builder.dataStart(), {{blocks}});
  const auto size = static_cast<unsigned>(builder.image().size());
  pt::ptree logs;
  ASSERT_TRUE(Logging::PMemExerciseParser::parseDump(logs, builder.image().data(), 0, size, size,
                                                     ExerciseFixture::builtinLogOptions(), "t"));
  ASSERT_EQ(logs.size(), 1u);
  // A reference into logs, so saveLog works on the parsed tree itself, which is compared with the
  // file further down.
  pt::ptree& log = logs.front().second;
  ASSERT_EQ(log.get_child("Samples").size(), seconds);

  TempDir dir;
  ASSERT_TRUE(ZML().saveLog("unused.zml", wrapperTree(), log, dir.path()));
  std::string fileName = "SER123-" + log.get<std::string>("header.DateTime") + "-0.zml";
  // This builds the expected name, and it matches as long as the time has no fraction: saveLogs
  // turns a dot into an underscore too, but doing that here would also hit the one before zml.
  std::replace(fileName.begin(), fileName.end(), ':', '_');
  const pt::ptree back = readZml(dir.path() / fileName);
  const pt::ptree& samples = back.get_child("zml.DeviceLog.Samples");
  ASSERT_EQ(samples.size(), seconds);
  // Both sides were asserted to hold the same number of samples, so stepping this iterator along
  // with the loop cannot run past its end.
  auto original = log.get_child("Samples").begin();
  for (const auto& [key, sample] : samples) {
    EXPECT_EQ(key, "Sample");
    EXPECT_EQ(sample, (original++)->second);
  }
}

TEST(ZmlSaveLogs, SkipsHeaderlessLogsWithoutCountingThem) {
  TempDir dir;
  pt::ptree tree = wrapperTree();
  tree.add_child("logs.log", olderLog("2024-03-05T10:20:30"));
  // It has samples but no header, so there is no time to name a file after.
  pt::ptree headerless;
  headerless.put("Samples.s.Time", "0");
  tree.add_child("logs.log", headerless);
  tree.add_child("logs.log", olderLog("2024-03-06T11:00:00"));
  LogCapture log;
  EXPECT_TRUE(ZML().saveLogs(tree, dir.path()));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "saveLogs: found invalid log without header, skipping"));
  // The log after the skipped one gets number 1, not 2: numbers count the logs written, not their
  // places in the tree.
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"SER123-2024-03-05T10_20_30-0.zml",
                                                        "SER123-2024-03-06T11_00_00-1.zml"}));
  const pt::ptree first = readZml(dir.path() / "SER123-2024-03-05T10_20_30-0.zml");
  const pt::ptree& dl = first.get_child("zml.DeviceLog");
  EXPECT_EQ(keys(dl), (std::vector<std::string>{"Header", "Device", "Samples"}));
  // The source keys were s1 and s2.
  EXPECT_EQ(keys(dl.get_child("Samples")), (std::vector<std::string>{"Sample", "Sample"}));
  EXPECT_EQ(dl.get<int>("Samples.Sample.HR"), 90);
  EXPECT_EQ(dl.get<std::string>("Header.Duration"), "3600");
  EXPECT_EQ(first.get<std::string>("zml.<xmlattr>.Modified"), "2012-09-22T10:39:51");
}

TEST(ZmlSaveLogs, RebuildsAppsRrAndLaps) {
  TempDir dir;
  pt::ptree g = olderLog("2024-03-05T10:20:30");
  g.put("Apps.App.Name", "A");
  // Beat intervals arrive under IBI in this layout and must leave as R-R.Data with their text
  // unchanged.
  g.put("IBI", "812 790 805");
  g.put("Laps.Lap.Time", "60");
  pt::ptree tree = wrapperTree();
  tree.add_child("logs.log", g);
  ZML().saveLogs(tree, dir.path());
  const pt::ptree dl =
      readZml(dir.path() / "SER123-2024-03-05T10_20_30-0.zml").get_child("zml.DeviceLog");
  EXPECT_EQ(keys(dl),
            (std::vector<std::string>{"Header", "Device", "Apps", "Samples", "R-R", "Laps"}));
  EXPECT_EQ(dl.get<std::string>("R-R.Data"), "812 790 805");
  EXPECT_EQ(dl.get<std::string>("Header.ManualLaps"), "Yes");
  EXPECT_EQ(dl.get<std::string>("Apps.App.Name"), "A");
}

TEST(ZmlSaveLogs, FileNamesAreSafeAndKeepFractions) {
  TempDir dir;
  pt::ptree tree;
  // Each dot and slash becomes an underscore, so the six characters of "../../" give the six
  // underscores expected below and the file stays in the directory.
  tree.put("device.serial", "../../evil/x");
  tree.add_child("logs.log", olderLog("2024-03-05T10:20:30.250"));
  tree.add_child("logs.log", olderLog("2024-03-05T10:20:30.750"));
  ZML().saveLogs(tree, dir.path());
  // Two separate saves of logs a fraction apart, as the log library makes them.
  for (const char* time : {"2024-03-05T10:20:30.250", "2024-03-05T10:20:30.750"}) {
    pt::ptree one;
    one.put("device.serial", "S");
    one.add_child("logs.log", olderLog(time));
    // Numbering starts again at 0 with each call, so without the fraction both saves would produce
    // S-2024-03-05T10_20_30-0.zml and the second would replace the first.
    ZML().saveLogs(one, dir.path());
  }
  EXPECT_EQ(filesIn(dir.path()),
            (std::set<std::string>{"______evil_x-2024-03-05T10_20_30_250-0.zml",
                                   "______evil_x-2024-03-05T10_20_30_750-1.zml",
                                   "S-2024-03-05T10_20_30_250-0.zml",
                                   "S-2024-03-05T10_20_30_750-0.zml"}));
}

TEST(ZmlSaveLogs, PersonalBlockFromSettings) {
  struct Case {
    const char* gender;
    const char* expected;
  };
  // "2" is there to show that a value other than "0" and "1" is written as Male as well.
  for (const Case& c : {Case{"0", "Female"}, Case{"1", "Male"}, Case{"2", "Male"}}) {
    SCOPED_TRACE(c.gender);
    TempDir dir;
    pt::ptree tree = wrapperTree();
    tree.put("settings.personal.birthyear", "1980");
    tree.put("settings.personal.gender", c.gender);
    tree.put("settings.personal.height", "180");
    tree.put("settings.personal.weight", "75.5");
    tree.put("settings.personal.heartrate.rest", "50");
    tree.put("settings.personal.heartrate.max", "190");
    tree.put("settings.personal.activitylevel", "7");
    tree.add_child("logs.log", olderLog("2024-03-05T10:20:30"));
    ZML().saveLogs(tree, dir.path());
    const pt::ptree personal = readZml(dir.path() / "SER123-2024-03-05T10_20_30-0.zml")
                                   .get_child("zml.DeviceLog.Header.Personal");
    EXPECT_EQ(keys(personal), (std::vector<std::string>{"BirthDay", "Gender", "Length", "Weight",
                                                        "RestHR", "MaxHR", "ActivityLevel"}));
    // The settings hold just a year, which is written as the first of January.
    EXPECT_EQ(personal.get<std::string>("BirthDay"), "1980-01-01");
    EXPECT_EQ(personal.get<std::string>("Gender"), c.expected);
    // Read back as numbers, so the test does not depend on how the writer formats them. 75.5 and
    // 190 are exact as floats.
    EXPECT_EQ(personal.get<float>("Weight"), 75.5f);
    EXPECT_EQ(personal.get<float>("MaxHR"), 190.0f);
  }
}

TEST(ZmlSaveLogs, IncompleteSettingsLeaveThePersonalBlockOut) {
  TempDir dir;
  pt::ptree tree = wrapperTree();
  tree.put("settings.personal.birthyear", "1980");
  tree.put("settings.personal.gender", "0");
  // Not a number, and weight, heart rates and activity level are missing altogether. Either way
  // the block is dropped as a whole, and the log is still saved.
  tree.put("settings.personal.height", "tall");
  tree.add_child("logs.log", olderLog("2024-03-05T10:20:30"));
  LogCapture log;
  ZML().saveLogs(tree, dir.path());
  EXPECT_TRUE(
      log.contains("ZML::saveLogs: skipping personal info because not available on the "
                   "device"));
  const pt::ptree back = readZml(dir.path() / "SER123-2024-03-05T10_20_30-0.zml");
  EXPECT_FALSE(back.get_child_optional("zml.DeviceLog.Header.Personal"));
}

TEST(ZmlSaveLogs, FailuresAreExceptionsAndEarlierFilesStay) {
  TempDir dir;
  pt::ptree noDevice;
  noDevice.add_child("logs.log", olderLog("2024-03-05T10:20:30"));
  EXPECT_ANY_THROW(ZML().saveLogs(noDevice, dir.path()));

  pt::ptree tree = wrapperTree();
  tree.add_child("logs.log", olderLog("2024-03-05T10:20:30"));
  // It has a header, so it is not skipped like a headerless log, but there is no DateTime for the
  // file name.
  pt::ptree noTime;
  noTime.put("header.Duration", "1");
  tree.add_child("logs.log", noTime);
  // Logs are written one by one: the first file is already in place when the second log throws,
  // and it is not taken back.
  EXPECT_ANY_THROW(ZML().saveLogs(tree, dir.path()));
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"SER123-2024-03-05T10_20_30-0.zml"}));

  EXPECT_TRUE(ZML().saveLogs(wrapperTree(), dir.path()));  // no "logs"
}

TEST(ZmlDeviceInfo, MergesPresentValuesOnly) {
  pt::ptree info;
  info.put("serial", "X");
  const pt::ptree device = ZML::compileLogDeviceInfo(info, pt::ptree());
  // Name and the versions are absent from the input, and no empty nodes may appear for them.
  EXPECT_EQ(keys(device), (std::vector<std::string>{"SerialNumber"}));

  pt::ptree dst;
  pt::ptree src;
  src.put("a.b", "1");
  ZML::mergeValueNode(dst, src, "a.b", "");
  // The last two arguments are the path in the target and the path in the source: the value at a.b
  // is copied to c.
  ZML::mergeValueNode(dst, src, "c", "a.b");
  // A missing source value leaves the target without the node rather than with an empty one.
  ZML::mergeValueNode(dst, src, "d", "missing");
  EXPECT_EQ(dst.get<std::string>("a.b"), "1");
  EXPECT_EQ(dst.get<std::string>("c"), "1");
  EXPECT_FALSE(dst.get_child_optional("d"));
}

TEST(ZmlNodeOrder, ListedKeysFirstOthersEqual) {
  // The order looks at keys, so the nodes carry empty trees.
  const auto node = [](const char* k) { return pt::ptree::value_type(k, pt::ptree()); };
  EXPECT_TRUE(Logging::LogNodeOrder(node("Header"), node("Device")));
  EXPECT_TRUE(Logging::LogNodeOrder(node("R-R"), node("Laps")));
  EXPECT_FALSE(Logging::LogNodeOrder(node("Laps"), node("Header")));
  // Neither Laps nor Events comes before the other, here and in the next check, so they count as
  // equal. Only a stable sort keeps such nodes in the order they had.
  EXPECT_FALSE(Logging::LogNodeOrder(node("Laps"), node("Events")));
  EXPECT_FALSE(Logging::LogNodeOrder(node("Events"), node("Laps")));
  // A key must not come before itself, or the function could not be used as a sort order.
  EXPECT_FALSE(Logging::LogNodeOrder(node("Apps"), node("Apps")));
}

}  // namespace
