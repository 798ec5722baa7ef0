// The move document writer over hand-built log trees (written as XML here)
// and a log decoded from a stored slice of the format tables: sample
// times, compressed blocks (inflated with zlib itself), the track, apps,
// R-R data, marks and the move file.
#include "devlogs/JSONHelper.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <boost/property_tree/xml_parser.hpp>
#include <sstream>

#include "common/Codecs.h"
#include "devlogs/ExerciseFixture.h"
#include "devlogs/LogContainer.h"
#include "devlogs/PMemExerciseParser.h"
#include "support/LogCapture.h"
#include "support/ProgramWide.h"
#include "support/TempDir.h"
#include "sync/ServiceAdapterFactory.h"

namespace {

namespace pt = boost::property_tree;
namespace fs = std::filesystem;
using Logging::JSONHelper;
using TestSupport::LogCapture;
using Util::Json::Value;

// Reads a log written as XML text. The texts used here often have several elements at the top
// level, and the reader takes them as siblings, so no wrapping root is needed. The trim flag drops
// blanks around element text; a test that needs a value of blanks has to put it into the tree
// itself.
pt::ptree xmlTree(const std::string& xml) {
  std::istringstream in(xml);
  pt::ptree tree;
  pt::read_xml(in, tree, pt::xml_parser::trim_whitespace);
  return tree;
}

// The bytes of a gzip stream, inflated by zlib.
std::string gunzip(const std::string& bytes) {
  // The braces zero the struct, and zlib needs that: its allocator fields and input fields must be
  // set before the init call, and null allocators select zlib's own.
  z_stream z{};
  // Adding 16 to the window bits makes zlib accept a gzip header and trailer and nothing else, so
  // a block written as a bare zlib stream fails the test.
  EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[4096];
  int rc = Z_OK;
  // Each round offers a fresh 4096-byte buffer and appends what was filled. A truncated stream
  // cannot loop forever: with no input left and no progress possible, inflate gives Z_BUF_ERROR,
  // which ends the loop.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  // Z_STREAM_END comes after the gzip trailer has been checked, so this also covers the checksum
  // and the stored length.
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

// The compact JSON text of a compressed block.
std::string blockText(const Value& move, const char* member, const char* inner) {
  // An absent member gives the text "(none)", which lets a table row expect absence as plain text.
  // A member that is there must be an object holding the inner name, since that lookup is not
  // checked.
  const auto& object = move.get_obj();
  const auto found = object.find(member);
  if (found == object.end()) return "(none)";
  const std::string& coded = found->second.get_obj().find(inner)->second.get_str();
  // The coded text has to be a single line, without the line breaks that some Base64 writers
  // insert.
  EXPECT_EQ(coded.find('\n'), std::string::npos);
  const auto bytes = Util::Base64::decode(coded);
  EXPECT_TRUE(bytes);
  // A failed decode has already been recorded by the expectation above, so the empty text just
  // lets the calling test go on to its own comparison.
  return bytes ? gunzip(*bytes) : std::string();
}

// Text that does not parse is recorded as a failure and printed, but the test continues with
// whatever the value then holds.
Value parsed(const std::string& text) {
  Value value;
  EXPECT_TRUE(Util::Json::read(text, value)) << text;
  return value;
}

// A member holding JSON null comes back as "null" and a missing one as "(none)", so the two can be
// told apart in an expectation.
std::string member(const Value& move, const char* name) {
  const auto& object = move.get_obj();
  const auto found = object.find(name);
  return found == object.end() ? "(none)" : Util::Json::write(found->second);
}

// Gives each test a helper over the program-wide rule factory. The helper keeps a pointer to that
// factory, so rules loaded or replaced after its construction are the ones its next call uses.
class JSONHelperTest : public ::testing::Test {
 protected:
  // The factory outlives a single test, and two tests here replace its rules with an incomplete
  // set. Loading the rule file before each test keeps the outcome independent of the order in
  // which they run.
  void SetUp() override {
    TestSupport::programWide<ServiceAdapterFactory>().initFromFile(
        (TestSupport::sourceDir() / "tests/devlogs/config/MoveRules.xml").string());
  }

  // The move of an older-layout log whose header starts at 2014-05-01T10:20:30.
  Value moveOf(const std::string& body, const std::string& tag = "t") {
    // The body goes after the header as a sibling. The last argument of serializeMove is false for
    // this lower-case header layout; the decoded log further down passes true. The file name that
    // the call hands back is dropped here.
    pt::ptree log = xmlTree("<header><DateTime>2014-05-01T10:20:30</DateTime>"
                            "<Duration>12.5</Duration></header>" + body);
    std::string name;
    return parsed(helper.serializeMove(log, name, "Model A", "S1", tag, false, false));
  }

  // Built without a data directory, which is enough for serializeMove because it returns its text.
  // The tests that write files make their own writer with a directory.
  JSONHelper helper{&TestSupport::programWide<ServiceAdapterFactory>()};
};

// The header rules write nulls for what the header lacks.
TEST_F(JSONHelperTest, HeaderOnlyLogGivesTheRuleMembersAndTheDevice) {
  // The names and serial come from the arguments and Duration from the header. Distance is missing
  // there and is still written, as null, so a reader of the document finds the member in any case.
  const Value move = moveOf("");
  EXPECT_EQ(Util::Json::write(move),
            R"({"DeviceName":"Model A","DeviceSerialNumber":"S1","Distance":null,"Duration":12.5})");
}

// Sample times are seconds after the header's 10:20:30 and come out in steps of 10 ms. The first,
// 1.004, gives 10:20:31 and 1.009 gives 10:20:31.010. The third, 0.5, lies before its predecessor,
// so it is placed 10 ms after it, at 10:20:31.020, instead of going back. The fourth has a time
// but no data and gives no entry.
TEST_F(JSONHelperTest, SampleTimesNeverGoBackwards) {
  const Value move = moveOf(
      "<Samples><Sample><Time>1.004</Time><HR>100</HR></Sample>"
      "<Sample><Time>1.009</Time><HR>101</HR></Sample>"
      "<Sample><Time>0.5</Time><HR>102</HR></Sample>"
      "<Sample><Time>2.0</Time></Sample></Samples>");
  EXPECT_EQ(blockText(move, "Samples", "CompressedSampleSets"),
            R"([{"HeartRate":100,"LocalTime":"2014-05-01T10:20:31"},)"
            R"({"HeartRate":101,"LocalTime":"2014-05-01T10:20:31.010"},)"
            R"({"HeartRate":102,"LocalTime":"2014-05-01T10:20:31.020"}])");
}

// Beat intervals come from IBI when it is there, even if R-R data is present too; R-R is read when
// IBI is absent. Blanks, commas and semicolons separate the numbers. In the third case the minus
// also does not survive as a sign: "7;-8" gives 7 and 8. With neither element the whole IBIData
// member is left out.
TEST_F(JSONHelperTest, RRTextBecomesACompressedIntegerArray) {
  struct Case {
    const char* body;
    const char* expected;
  } cases[] = {
      {"<IBI>812 820,790</IBI>", "[812,820,790]"},
      {"<IBI>1 2</IBI><R-R><Data>7 8</Data></R-R>", "[1,2]"},
      {"<R-R><Data>7;-8</Data></R-R>", "[7,8]"},
      {"", "(none)"},
  };
  for (const Case& c : cases) {
    const Value move = moveOf(c.body);
    EXPECT_EQ(blockText(move, "IBIData", "CompressedValues"), c.expected) << c.body;
  }
  // An IBI element of blanks differs from no element: the member is written with an empty array.
  // The blanks are put in after parsing because xmlTree would trim them away.
  pt::ptree blank = xmlTree("<header><DateTime>2014-05-01T10:20:30</DateTime></header>");
  blank.put("IBI", "   ");
  std::string name;
  EXPECT_EQ(blockText(parsed(helper.serializeMove(blank, name, "M", "S", "t", false, false)),
                      "IBIData", "CompressedValues"),
            "[]");
  // A letter inside the list fails the whole move; the readable 12 before it is not written as a
  // partial result.
  pt::ptree log = xmlTree("<header><DateTime>2014-05-01T10:20:30</DateTime></header>"
                          "<IBI>12 x3</IBI>");
  EXPECT_THROW(helper.serializeMove(log, name, "M", "S", "t", false, false), std::exception);
}

// The first two samples share one UTC and collapse into one track point. The last two have no UTC
// and are both kept, so points without a time are not merged with each other.
TEST_F(JSONHelperTest, GpsSamplesBecomeTrackPointsOncePerTime) {
  LogCapture log;
  const Value move = moveOf(
      "<Samples>"
      "<Sample><Time>10</Time><Latitude>1</Latitude><Longitude>0.5</Longitude>"
      "<GPSAltitude>12</GPSAltitude><UTC>2014-05-01T08:20:40Z</UTC></Sample>"
      "<Sample><Time>11</Time><Latitude>1</Latitude><Longitude>0.5</Longitude>"
      "<UTC>2014-05-01T08:20:40Z</UTC></Sample>"
      "<Sample><Time>12</Time><Latitude>0</Latitude><Longitude>0</Longitude></Sample>"
      "<Sample><Time>13</Time><Latitude>0</Latitude><Longitude>0</Longitude></Sample>"
      "</Samples>");
  // The start in UTC is worked back from the first fix: 08:20:40 less the sample's 10 seconds is
  // 08:20:30. The header's 10:20:30 is local time and is not used for it.
  EXPECT_EQ(member(move, "UTCStartTime"), "\"2014-05-01T08:20:30\"");
  const Value track = parsed(blockText(move, "Track", "CompressedTrackPoints"));
  ASSERT_EQ(track.get_array().size(), 3u);  // two without a time, one for the shared UTC
  // Points without a time come before the timed ones, although their samples come later in the
  // log, so the timed point is at index 2.
  const auto& timed = track.get_array()[2].get_obj();
  EXPECT_EQ(timed.find("LocalTime")->second.get_str(), "2014-05-01T10:20:40");
  // Latitude is stored in radians and written in degrees: 1 rad is 180 / pi, about 57.2958.
  EXPECT_NEAR(timed.find("Latitude")->second.get_real(), 57.29577951308232, 1e-9);
  // The altitude is the 12 of the sample at 10 seconds; the sample at 11 seconds with the same UTC
  // has none and does not replace it.
  EXPECT_DOUBLE_EQ(timed.find("Altitude")->second.get_real(), 12.0);
  // No sample gives an error estimate, and the point then carries 0 instead of leaving the member
  // out.
  EXPECT_DOUBLE_EQ(timed.find("EHPE")->second.get_real(), 0.0);
  // One line for each of the two samples without UTC. They are reported, yet they neither fail the
  // move nor lose their point.
  EXPECT_EQ(log.count("formatTrackPoints UTC element not found"), 2u);
  // Position fields go to the track alone, so these samples leave nothing for the sample sets and
  // the member is missing altogether.
  EXPECT_EQ(member(move, "Samples"), "(none)");
}

// An app number is a position counted from 1 in the Apps list, and that count includes apps that
// get no output slot. Slots belong to the logged apps with an id, here 7 and 11. Number 2 is id 7,
// so 3.5 lands in slot 0. Number 3 is id 9, which is not logged, so its 8 is dropped, and number 0
// names no app. Id 11 has no value in this sample, so its slot holds null.
TEST_F(JSONHelperTest, AppsGiveRuleIdsAndOutputsByPosition) {
  LogCapture log;
  const Value move = moveOf(
      "<Apps><App><Logged>True</Logged></App>"
      "<App><AppId>7</AppId><Logged>True</Logged><Displayed>True</Displayed></App>"
      "<App><AppId>9</AppId><Logged>False</Logged><Displayed>True</Displayed></App>"
      "<App><AppId>11</AppId><Logged>True</Logged></App></Apps>"
      "<Samples><Sample><Time>1</Time><AppsData>"
      "<App><AppNumber>2</AppNumber><Value>3.5</Value></App>"
      "<App><AppNumber>3</AppNumber><Value>8</Value></App>"
      "<App><AppNumber>0</AppNumber><Value>1</Value></App>"
      "</AppsData></Sample></Samples>");
  EXPECT_EQ(member(move, "LoggedRuleIDs"), "[7,11]");
  EXPECT_EQ(member(move, "DisplayedRuleIDs"), "[7,9]");
  EXPECT_EQ(blockText(move, "Samples", "CompressedSampleSets"),
            R"([{"LocalTime":"2014-05-01T10:20:31","RuleOutputs":[3.5,null]}])");
  // The app without an id is reported by its position, 1, and the rest of the list is still used.
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "[t] handleAppsHeader missing_AppId element in Apps header (1)"));
}


// Positions past one byte stay distinct: every logged app keeps its own
// output slot, and a sample's app number names the app at that position.
TEST_F(JSONHelperTest, AnyNumberOfAppsKeepsOneSlotEach) {
  // The counts lie just below, at and above 256, plus one far beyond it, where a position cut down
  // to one byte would start to repeat.
  for (const int apps : {255, 256, 257, 600}) {
    std::string body = "<Apps>";
    for (int i = 1; i <= apps; ++i)
      body += "<App><AppId>" + std::to_string(1000 + i) + "</AppId><Logged>True</Logged></App>";
    body += "</Apps><Samples><Sample><Time>1</Time><AppsData>";
    // Values are sent for the first app, the last one, the number just past the end, and 256.
    // Numbers beyond the list must be ignored: with 255 apps, both the third and the fourth number
    // are 256 and name nothing.
    for (const int n : {1, apps, apps + 1, 256})
      body += "<App><AppNumber>" + std::to_string(n) + "</AppNumber><Value>" +
              std::to_string(n) + ".5</Value></App>";
    body += "</AppsData></Sample></Samples>";
    const Value move = moveOf(body);
    EXPECT_EQ(parsed(member(move, "LoggedRuleIDs")).get_array().size(),
              static_cast<std::size_t>(apps));
    const Value sets = parsed(blockText(move, "Samples", "CompressedSampleSets"));
    const auto& outputs = sets.get_array().at(0).get_obj().find("RuleOutputs")->second.get_array();
    // The size check must stop the test on failure, as the lines below read the first, last and
    // fixed slots directly.
    ASSERT_EQ(outputs.size(), static_cast<std::size_t>(apps)) << apps;
    // With 256 apps the number past the end is 257, which in one byte is 1; it would overwrite
    // this slot with 257.5.
    EXPECT_DOUBLE_EQ(outputs.front().get_real(), 1.5) << apps;
    EXPECT_DOUBLE_EQ(outputs.back().get_real(), apps + 0.5) << apps;
    // Slot 255 exists from 256 apps on. It belongs to number 256, which a single byte would turn
    // into 0.
    if (apps >= 256) {
      EXPECT_DOUBLE_EQ(outputs[255].get_real(), 256.5) << apps;
    }
    // No value is sent for the second app, so its slot stays null. With 257 apps the number past
    // the end is 258, which in one byte is 2 and would fill exactly this slot.
    if (apps > 256) {
      EXPECT_TRUE(outputs[1].is_null()) << apps;
    }
  }
}
// Marks of the events of samples at the given times.
struct MarksCase {
  // Becomes part of the test's name, so it must be unique in the table and made of characters
  // GoogleTest allows there.
  const char* name;
  const char* samples;
  const char* marks;
  // The exact number of error lines expected while the move is made; 0 means that the row must run
  // without an error.
  std::size_t errors;
  // Expected text of the decompressed sample sets, or "(none)" when the samples hold events but no
  // data.
  const char* sets;
};

// Adds the table parameter to the ordinary fixture, so the rules are loaded again for each row as
// well.
class MoveMarks : public JSONHelperTest, public ::testing::WithParamInterface<MarksCase> {};

TEST_P(MoveMarks, EventsBecomeMarks) {
  const MarksCase& c = GetParam();
  // The capture has to exist before the move is made, or the error lines counted below would be
  // missed.
  LogCapture log;
  const Value move = moveOf(std::string("<Samples>") + c.samples + "</Samples>");
  EXPECT_EQ(member(move, "Marks"), c.marks);
  EXPECT_EQ(log.linesAt(LOG_LEVEL_ERROR).size(), c.errors);
  EXPECT_EQ(blockText(move, "Samples", "CompressedSampleSets"), c.sets);
}

// Lap at 100 s after a pause at 60 s: a mark of Type 1 is put in at the same time, ahead of the
// lap's Type 0. An unknown lap type logs one error and keeps its mark without a Type. Strokes go
// into the sample set instead of the marks, and a second one in the same sample is an error. An
// interval field that is no number, such as "n/a", is left out while its neighbours stay. An event
// sample repeating the time 4.5 keeps 34.500 and is not moved on by 10 ms.
INSTANTIATE_TEST_SUITE_P(
    Table, MoveMarks,
    ::testing::Values(
        MarksCase{"ResumeBeforeLapAfterPause",
                  "<Sample><Time>60</Time><Events><Pause><State>True</State></Pause></Events></Sample>"
                  "<Sample><Time>100</Time><Events><Lap><Type>Manual</Type></Lap></Events></Sample>",
                  R"([{"LocalTime":"2014-05-01T10:21:30","Type":2},)"
                  R"({"LocalTime":"2014-05-01T10:22:10","Type":1},)"
                  R"({"LocalTime":"2014-05-01T10:22:10","Type":0}])",
                  0, "(none)"},
        MarksCase{"LapTypesIgnoreCase",
                  "<Sample><Time>5</Time><Events><Lap><Type>MANUAL</Type></Lap>"
                  "<Lap><Type>High Interval</Type></Lap><Lap><Type>distance</Type></Lap>"
                  "<Lap><Type>odd</Type></Lap></Events></Sample>",
                  R"([{"LocalTime":"2014-05-01T10:20:35","Type":0},)"
                  R"({"LocalTime":"2014-05-01T10:20:35","Type":3},)"
                  R"({"LocalTime":"2014-05-01T10:20:35","Type":5},)"
                  R"({"LocalTime":"2014-05-01T10:20:35"}])",
                  1, "(none)"},
        MarksCase{"TwoStrokesOneStrokeType",
                  "<Sample><Time>3</Time><HR>90</HR><Events><Swimming><Type>Stroke</Type></Swimming>"
                  "<Swimming><Type>Stroke</Type></Swimming></Events></Sample>",
                  "(none)", 1,
                  R"([{"HeartRate":90,"LocalTime":"2014-05-01T10:20:33","SwimmingStrokeType":0}])"},
        MarksCase{"EmptyIntervalAndOthers",
                  "<Sample><Time>7</Time><Events><Interval/><StormAlarm/><Distance/>"
                  "<Activity><Type>no such sport</Type></Activity>"
                  "<Shot/><Catch><Type>x</Type><Count>2</Count></Catch>"
                  "<Swimming><Type>Turn</Type></Swimming></Events></Sample>",
                  R"([{"Attributes":[],"LocalTime":"2014-05-01T10:20:37","Type":10},)"
                  R"({"Attributes":[{"Name":"type","Value":"stormalarm"}],"LocalTime":"2014-05-01T10:20:37","Type":6},)"
                  R"({"LocalTime":"2014-05-01T10:20:37","NextActivityID":1,"Type":8},)"
                  R"({"Attributes":[],"LocalTime":"2014-05-01T10:20:37","Type":11},)"
                  R"({"Attributes":[{"Name":"count","Value":2}],"LocalTime":"2014-05-01T10:20:37","Type":12},)"
                  R"({"Attributes":[{"Name":"type","Value":"swimmingturn"}],"LocalTime":"2014-05-01T10:20:37","Type":5}])",
                  0, "(none)"},
        MarksCase{"IntervalFields",
                  "<Sample><Time>8</Time><Events><Interval><Type>HeartRate</Type>"
                  "<Target>Zone</Target><MinValue>1.5</MinValue><MaxValue>n/a</MaxValue>"
                  "<TextValue>Go</TextValue></Interval></Events></Sample>",
                  R"([{"Attributes":[{"Name":"guidancetype","Value":"heartrate"},)"
                  R"({"Name":"guidancetargettype","Value":"zone"},{"Name":"minvalue","Value":1.5},)"
                  R"({"Name":"textvalue","Value":"Go"}],"LocalTime":"2014-05-01T10:20:38","Type":10}])",
                  0, "(none)"},
        MarksCase{"EventOnlySampleTakesTheDataSampleTime",
                  "<Sample><Time>4.5</Time><HR>80</HR></Sample>"
                  "<Sample><Time>4.5</Time><Events><Lap><Type>Manual</Type></Lap></Events></Sample>",
                  R"([{"LocalTime":"2014-05-01T10:20:34.500","Type":0}])", 0,
                  R"([{"HeartRate":80,"LocalTime":"2014-05-01T10:20:34.500"}])"}),
    [](const auto& info) { return std::string(info.param.name); });

// A style change carries the stroke count of the previous pool length and copies the
// classification vector as its calibration. Where the event has neither, the second half expects
// the move to fail; no reduced mark is written.
TEST_F(JSONHelperTest, StyleChangeNeedsItsCalibration) {
  const Value move = moveOf(
      "<Samples><Sample><Time>2</Time><Events><Swimming><Type>StyleChange</Type>"
      "<PrevPoolLengthStrokes>14</PrevPoolLengthStrokes>"
      "<ClassificationVector><V>1</V><V>2</V></ClassificationVector>"
      "</Swimming></Events></Sample></Samples>");
  EXPECT_EQ(member(move, "Marks"),
            R"([{"LocalTime":"2014-05-01T10:20:32","SwimmingStrokeCount":14,)"
            R"("SwimmingStyle":1,"SwimmingStyleCalibration":[1,2],"Type":7}])");
  pt::ptree log = xmlTree(
      "<header><DateTime>2014-05-01T10:20:30</DateTime></header><Samples><Sample><Time>2</Time>"
      "<Events><Swimming><Type>StyleChange</Type></Swimming></Events></Sample></Samples>");
  std::string name;
  EXPECT_THROW(helper.serializeMove(log, name, "M", "S", "t", false, false), std::exception);
}

// Two of the texts are numbers too large in size for a date and time, two are not finite, and one
// is no number. Each must raise an error; none may be wrapped or clamped into some valid time.
TEST_F(JSONHelperTest, SampleTimesOutOfRangeFailTheMove) {
  for (const char* time : {"1e308", "-1e12", "nan", "inf", "x"}) {
    // The log is built again for each text because serializeMove changes the tree it is given. The
    // HR value makes the sample one that needs its time in the output.
    pt::ptree log = xmlTree("<header><DateTime>2014-05-01T10:20:30</DateTime></header>"
                            "<Samples><Sample><HR>1</HR></Sample></Samples>");
    log.put("Samples.Sample.Time", time);
    std::string name;
    EXPECT_THROW(helper.serializeMove(log, name, "M", "S", "t", false, false), std::exception)
        << time;
  }
}

// With the paused flag set, the first lap is treated as if a pause event had come before it: a
// mark of Type 1, then the lap's Type 0, both at 9 seconds.
TEST_F(JSONHelperTest, StartPausedCopiesTheCallersFlag) {
  pt::ptree log = xmlTree(
      "<header><DateTime>2014-05-01T10:20:30</DateTime></header><Samples><Sample><Time>9</Time>"
      "<Events><Lap><Type>Manual</Type></Lap></Events></Sample></Samples>");
  std::string name;
  const bool paused = true;
  const Value move = parsed(helper.serializeMove(log, name, "M", "S", "t", paused, false));
  EXPECT_EQ(member(move, "Marks"),
            R"([{"LocalTime":"2014-05-01T10:20:39","Type":1},{"LocalTime":"2014-05-01T10:20:39","Type":0}])");
  // serializeMove empties the Samples of the caller's tree, so a caller that still needs them, or
  // wants to write the same log twice, must pass a copy.
  EXPECT_TRUE(log.get_child("Samples").empty());
  // In this layout the name is "log-" and the header time, with the colons turned into underscores
  // so that it can serve as a file name.
  EXPECT_EQ(name, "log-2014-05-01T10_20_30");
}

TEST_F(JSONHelperTest, MissingRulesOrHeaderFailTheMove) {
  pt::ptree log = xmlTree("<header><DateTime>2014-05-01T10:20:30</DateTime></header>");
  std::string name;
  // The last argument now asks for the other layout, whose header this lower-case element does not
  // satisfy.
  EXPECT_THROW(helper.serializeMove(log, name, "M", "S", "t", false, true), std::exception);
  // These rules parse but the move tree in them is empty. The log and arguments are ones that
  // otherwise work, so the failure comes from the rules.
  TestSupport::programWide<ServiceAdapterFactory>().init(std::string(
      "<adapters><a name=\"Kestrova\"><tree name=\"move\"/></a></adapters>"));
  EXPECT_THROW(helper.serializeMove(log, name, "M", "S", "t", false, false), std::exception);
}

// Adds a temporary directory of its own to each test, so that one test's files cannot satisfy
// another's checks.
class MoveFileTest : public JSONHelperTest {
 protected:
  TestSupport::TempDir dir;
};

TEST_F(MoveFileTest, SaveAsJsonWritesTheMoveUnderTheSerial) {
  JSONHelper writer(&TestSupport::programWide<ServiceAdapterFactory>(), dir.path());
  const pt::ptree info = xmlTree("<serial>S1</serial><model>Model A</model>");
  // Here the log is wrapped in zml and DeviceLog, while the next test passes a bare lower-case
  // header. saveAsJson takes both forms and finds the layout itself.
  pt::ptree log = xmlTree("<zml><DeviceLog><Header><DateTime>2014-05-01T10:20:30</DateTime>"
                          "</Header></DeviceLog></zml>");
  std::string name;
  ASSERT_TRUE(writer.saveAsJson(name, info, pt::ptree(), log));
  // The name handed back is the file name with its extension, without the directories; the path
  // below adds the serial and "moves".
  EXPECT_EQ(name, "2014-05-01T10_20_30.json");
  const std::string content = TestSupport::readFile(dir.path() / "S1" / "moves" / name);
  ASSERT_FALSE(content.empty());
  // The file holds the compact document followed by one newline.
  EXPECT_EQ(content,
            R"({"DeviceName":"Model A","DeviceSerialNumber":"S1","Distance":null,"Duration":null})"
            "\n");
}

// Each character of "../" becomes an underscore, so the serial "../x" gives the single directory
// "___x". The data directory is one level down in the temporary one: a serial used as it stands
// would create "x" beside it, where the test can see it.
TEST_F(MoveFileTest, AnUnsafeSerialStaysInsideTheDataDirectory) {
  const fs::path data = dir.path() / "data";
  fs::create_directories(data);
  JSONHelper writer(&TestSupport::programWide<ServiceAdapterFactory>(), data);
  const pt::ptree info = xmlTree("<serial>../x</serial>");
  pt::ptree log = xmlTree("<header><DateTime>2014-05-01T10:20:30</DateTime></header>");
  std::string name;
  ASSERT_TRUE(writer.saveAsJson(name, info, pt::ptree(), log));
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
  EXPECT_TRUE(fs::exists(data / "___x" / "moves" / name));
}

// Where serializeMove throws, saveAsJson logs the failure and returns false. The missing serial
// directory shows that nothing is created on disk before the move text has been made.
TEST_F(MoveFileTest, NoRulesNoFile) {
  TestSupport::programWide<ServiceAdapterFactory>().init(
      std::string("<adapters><a name=\"Kestrova\"><tree name=\"move\"/></a></adapters>"));
  JSONHelper writer(&TestSupport::programWide<ServiceAdapterFactory>(), dir.path());
  pt::ptree log = xmlTree("<header><DateTime>2014-05-01T10:20:30</DateTime></header>");
  std::string name;
  LogCapture capture;
  EXPECT_FALSE(writer.saveAsJson(name, xmlTree("<serial>S1</serial>"), pt::ptree(), log));
  EXPECT_FALSE(fs::exists(dir.path() / "S1"));
  EXPECT_TRUE(capture.contains("\"Sample\""));
}

// Runs the whole path from stored bytes through the parser and the property tree container to the
// move document.
TEST_F(JSONHelperTest, ADecodedLogBecomesAMove) {
  using namespace ExerciseFixture;
  const Bytes slice = storedSlice(syntheticExercise(30));
  auto root = Holvine::LogContainerFactory::create(Holvine::LogContainer::CONTAINER_PTREE);
  ASSERT_TRUE(Logging::PMemExerciseParser::parseSlice(root, slice.data(), slice.size(),
                                                      builtinLogOptions(), "f", true));
  // The tree is copied out, so the changes serializeMove makes do not reach the container. The
  // cast is to a reference and would throw if the factory had given another kind.
  pt::ptree tree = dynamic_cast<Holvine::LogContainerPtreeImpl&>(*root).tree();
  std::string name;
  const Value move = parsed(
      helper.serializeMove(tree.get_child("zml.DeviceLog"), name, "M", "S", "", false, true));
  // The layout chosen by the last argument gives the plain time as the name, without the "log-" in
  // front.
  EXPECT_EQ(name, "2024-06-15T08_30_05");
  const Value track = parsed(blockText(move, "Track", "CompressedTrackPoints"));
  // One track point for each of the 30 asked of the exercise builder, so none is lost or merged on
  // the way.
  EXPECT_EQ(track.get_array().size(), 30u);
}

}  // namespace
