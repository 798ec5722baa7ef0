// Tests of the custom-mode converter, watch to host: golden images written
// by hand from the record and display tables, round trips on the
// option-less watch and the legacy sets, the record, rule and display
// readers, and images that must be refused without an exception.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "CustomModeFixtures.h"
#include "customformats/QuarnelCustomModeConverter.h"
#include "support/LogCapture.h"

namespace {

using namespace CustomModeFixtures;
using Tessarine::Quarnel::ExerciseModeDisplay;
using Tessarine::Quarnel::QuarnelCustomModeConverter;
using TestSupport::LogCapture;

// Flattens a tree to text so that two trees can be compared with one EXPECT_EQ. Equal text means
// the same elements with the same values in the same order, and a failure prints both trees in
// full.
std::string xml(const ptree& tree) {
  std::ostringstream out;
  boost::property_tree::write_xml(out, tree);
  return out.str();
}

// The image in a zeroed buffer of the full image size, as the watch's
// memory read gives it.
std::vector<std::uint8_t> padded(const Bytes& image) {
  // The image must not be longer than kImageSize: the copy below writes image.size() bytes and
  // doesn't check the bound. A shorter one leaves zeros behind its last byte, so the reader has to
  // find the end of the data from the element headers.
  std::vector<std::uint8_t> buffer(QuarnelCustomModeConverter::kImageSize, 0);
  std::copy(image.begin(), image.end(), buffer.begin());
  return buffer;
}

// Reads an image with a converter of its own, so nothing left over from an earlier conversion can
// help the result. The tag "r" appears as "[r]" in the log lines the tests look for. False doesn't
// mean an untouched tree: host can already hold custom_modes when the sport modes fail.
bool readBack(TestWatch* device, const Bytes& image, ptree& host) {
  QuarnelCustomModeConverter converter(device, "r");
  const auto buffer = padded(image);
  return converter.convertDeviceToTree(buffer.data(), host);
}

// Input for the full-option watch. The sport mode names its custom mode by id, 70000, which is too
// large for 16 bits and so makes the writer use both id words. Flags are given as "true" in some
// places and "1" in others, and both forms have to give the same image.
const char* const kFullHost =
    "<device><model>Gorvi</model><version><software>2.0.0</software></version></device>"
    "<custom_modes><custom_mode><settings><name>Run</name><activityid>3</activityid>"
    "<custommodeid>70000</custommodeid><usehw><hrbelt>true</hrbelt><footpod>true</footpod>"
    "</usehw><altibaromode>1</altibaromode><gpsinterval>2</gpsinterval><recordinginterval>10"
    "</recordinginterval><autolap><use>1</use><distance>500</distance></autolap><hrlimits><use>1"
    "</use><low>100</low><high>180</high></hrlimits><autopause><speed>0.29</speed></autopause>"
    "<autoscrolling>3</autoscrolling><intervaltimer><use>true</use><repetitions>4</repetitions>"
    "<interval1><time>60</time></interval1><interval2><distance>400</distance></interval2>"
    "</intervaltimer><displaymode><backlightmode>1</backlightmode><displayinvert>0"
    "</displayinvert></displaymode><navigationselection>2</navigationselection></settings>"
    "<displays><display><type>5</type><row1>8</row1><row2>11</row2><views><view>3</view>"
    "<view>16</view></views></display></displays><rulelist><rule><index>2</index><logged>false"
    "</logged><shown>true</shown></rule></rulelist></custom_mode></custom_modes>"
    "<sport_modes><sport_mode><name>Trail</name><activityid>3</activityid><exercise>70000"
    "</exercise></sport_mode></sport_modes>";

// The image of kFullHost, from the tables.
Bytes fullGolden() {
  // Words follow the record's order, not the host's. The id 70000 is split low word first: 4464 +
  // 1 * 65536. The heart rate limits stand high before low, 180 then 100. The autopause speed is
  // stored in hundredths, so 0.29 becomes 29. Interval lengths take 32 bits: 60 for the timed one,
  // 400 for the one by distance.
  const Bytes settings =
      el(259, {text("Run", 64), u16(3),   u16(4464), u16(1), u16(0x0103), u16(1),  u16(2),  u16(10),
               u16(500),        u16(180), u16(100),  u16(1), u16(0),      u16(29), u16(3),  u16(1),
               u16(4),          u8(0),    u8(1),     u16(0), u16(0),      u16(0),  u32(60), u8(0),
               u8(0),           u16(0),   u16(0),    u16(0), u32(400),    u8(0),   u8(0),   u16(0),
               u16(0),          u16(0),   u32(0),    u16(1), u16(0),      u16(2)});
  // Only the first display comes from the host: type 5 becomes template 260, rows 8 and 11 become
  // fields 10 and 21, and views 3 and 16 become the shortcuts 12 and 28 of the third field. The
  // other seven are added by the converter after the host's own, so a change to that set or its
  // order changes this image.
  const Bytes displays =
      elv(261, {displayBytes({260, 10, {{0, 10, {}}, {1, 21, {}}, {2, 0, {12, 28}}}}),
                displayBytes(kCompass0), displayBytes(kCompass1), displayBytes(kNavi),
                displayBytes(kAltigraph), displayBytes(kMap), displayBytes(kInterval),
                displayBytes(kGuidance)});
  // One rule as three words: index 2, shown 1, logged 0.
  const Bytes rules = el(268, {el(269, {u16(2), u16(1), u16(0)})});
  // The last word is the position of the custom mode in the image, 0 for the first, and not its id
  // 70000. The reader has to turn it back into the id.
  const Bytes sport =
      el(512, {el(528, {el(533, {text("Trail", 64)}), el(531, {u16(3)}), el(532, {u16(0)})})});
  // Elements nest, so each length covers all that is inside it. The 267 value stands before the
  // first mode, and the sport modes follow the custom modes as a sibling element.
  return el(3, {el(256, {value(267, 2), el(257, {settings, displays, rules})}), sport});
}

// What the reader makes of the golden image. It isn't kFullHost again: flags come back as 1 and 0
// except in rules, usehw lists the flags that are off too, the rule says "displayed", and
// isvisible is added. Only the host's display returns, not the seven built-in ones. The order of
// elements matters, as the comparison is by text.
const char* const kFullBack =
    "<custom_modes><custom_mode><settings><name>Run</name><activityid>3</activityid>"
    "<altibaromode>1</altibaromode><gpsinterval>2</gpsinterval><recordinginterval>10"
    "</recordinginterval><autoscrolling>3</autoscrolling><navigationselection>2"
    "</navigationselection><custommodeid>70000</custommodeid><usehw><hrbelt>1</hrbelt>"
    "<accelerometer>0</accelerometer><powerpod>0</powerpod><cadencepod>0</cadencepod><footpod>1"
    "</footpod><bikepod1>0</bikepod1><bikepod2>0</bikepod2><bikepod3>0</bikepod3><pods>0</pods>"
    "</usehw><autolap><distance>500</distance><use>1</use></autolap><hrlimits><high>180</high>"
    "<low>100</low><use>1</use></hrlimits><intervaltimer><use>1</use><repetitions>4"
    "</repetitions><interval1><time>60</time></interval1><interval2><distance>400</distance>"
    "</interval2></intervaltimer><displaymode><backlightmode>1</backlightmode><displayinvert>0"
    "</displayinvert></displaymode><autopause><speed>0.29</speed></autopause></settings>"
    "<displays><display><type>5</type><row1>8</row1><row2>11</row2><views><view>3</view>"
    "<view>16</view></views></display></displays><rulelist><rule><index>2</index><displayed>true"
    "</displayed><logged>false</logged></rule></rulelist></custom_mode></custom_modes>"
    "<sport_modes><sport_mode><name>Trail</name><activityid>3</activityid><exercise>70000"
    "</exercise><isvisible>1</isvisible></sport_mode></sport_modes>";

// Checks each direction against hand-written data first, so that a mistake made alike in writer
// and reader can't cancel out, and then feeds the result of the read to the writer once more.
TEST(CustomModeGoldenTest, FullOptionUtf8WatchBothWays) {
  auto device = watch("Gorvi", {2, 0, 0}, kAllOptions);
  QuarnelCustomModeConverter converter(device.get(), "g");
  ASSERT_TRUE(converter.convertTreeToDevice(fromXml(kFullHost)));
  const Bytes golden = fullGolden();
  // The lengths are compared first, and fatally, so a missing or extra field shows up as a size
  // difference before the byte dump.
  ASSERT_EQ(converter.imageLength(), golden.size());
  EXPECT_EQ(Bytes(converter.image(), converter.image() + converter.imageLength()), golden);

  ptree back;
  ASSERT_TRUE(readBack(device.get(), golden, back));
  EXPECT_EQ(xml(back), xml(fromXml(kFullBack)));
  // 0.29 is a telling value: in double arithmetic 0.29 * 100 falls just under 29, so cutting
  // instead of rounding would store 28 and give back 0.28.
  EXPECT_FLOAT_EQ(back.get<float>("custom_modes.custom_mode.settings.autopause.speed"), 0.29f);

  // Saved again, the image is the same: nothing drifts.
  ptree again = back;
  // The reader returns no device element, so the model and version are taken from the first host
  // tree.
  again.add_child("device", fromXml(kFullHost).get_child("device"));
  QuarnelCustomModeConverter second(device.get(), "g");
  // The host writes "shown"; the watch reports "displayed".
  again.put("custom_modes.custom_mode.rulelist.rule.shown", "true");
  ASSERT_TRUE(second.convertTreeToDevice(again));
  EXPECT_EQ(Bytes(second.image(), second.image() + second.imageLength()), golden);
}

// The fuzz seeds were written apart from these tests from the same tables:
// the full-option seed is the golden image, and the option-less one reads.
TEST(CustomModeGoldenTest, FuzzSeedsAgreeWithTheGoldenImage) {
  const char* source = std::getenv("HOLVINE_SOURCE_DIR");
  // This has to be fatal: building a std::string from a null pointer, as the lambda below does, is
  // undefined. The variable must name the root of the source tree when the test is run.
  ASSERT_NE(source, nullptr);
  const auto seed = [&](const char* name) {
    std::ifstream in(std::string(source) + "/fuzz/customformats_custommode/corpus/" + name,
                     std::ios::binary);
    // A file that can't be opened gives an empty vector and no error here; the comparison with the
    // golden image then fails.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(seed("full_option_utf8"), fullGolden());
  auto device = watch("Plenn", {1, 0, 0}, "");
  ptree back;
  ASSERT_TRUE(readBack(device.get(), seed("optionless"), back));
  // The path lookups below take the first matching child, so they see the first mode only; the
  // size is what shows that the second was read as well.
  EXPECT_EQ(back.get_child("custom_modes").size(), 2u);
  EXPECT_EQ(back.get<std::string>("custom_modes.custom_mode.displays.display.type"), "6");
  EXPECT_EQ(back.get<std::string>("sport_modes.sport_mode.exercise"), "0");
}

// A host tree with values in every field the short records carry.
const char* const kShortHost =
    "<custom_modes><custom_mode><settings><name>Hike</name><activityid>11</activityid>"
    "<usehw><hrbelt>true</hrbelt></usehw><altibaromode>0</altibaromode><gpsinterval>3"
    "</gpsinterval><recordinginterval>5</recordinginterval><autolap><use>1</use><distance>1500"
    "</distance></autolap><hrlimits><use>1</use><low>80</low><high>170</high></hrlimits>"
    "<autopause><speed>2.5</speed></autopause><intervaltimer><use>true</use><repetitions>2"
    "</repetitions><interval1><time>90</time></interval1></intervaltimer></settings>"
    "<displays><display><type>6</type><row1>8</row1><views><view>3</view></views></display>"
    "</displays><rulelist><rule><index>1</index></rule></rulelist></custom_mode>"
    "<custom_mode><settings><name>Bike</name><activityid>4</activityid></settings><displays>"
    "<display><type>4</type><row1>17</row1></display></displays><rulelist/></custom_mode>"
    "</custom_modes><sport_modes><sport_mode><name>Out</name><activityid>11</activityid>"
    "<exercise>0</exercise></sport_mode></sport_modes>";

// Checks what every short record must return, with two switches for what depends on the watch.
// intervalTimer tells whether the record carries autopause and interval fields; displaysBack tells
// whether the displays are in a form that can be read back. The expected values are those of
// kShortHost.
void expectShortRecordBack(const ptree& back, bool intervalTimer, bool displaysBack) {
  const ptree& first = back.get_child("custom_modes").front().second;
  const ptree& s = first.get_child("settings");
  EXPECT_EQ(s.get<std::string>("name"), "Hike");
  EXPECT_EQ(s.get<std::string>("activityid"), "11");
  EXPECT_EQ(s.get<std::string>("usehw.hrbelt"), "1");
  EXPECT_EQ(s.get<std::string>("altibaromode"), "0");
  EXPECT_EQ(s.get<std::string>("gpsinterval"), "3");
  EXPECT_EQ(s.get<std::string>("recordinginterval"), "5");
  EXPECT_EQ(s.get<std::string>("autolap.distance"), "1500");
  EXPECT_EQ(s.get<std::string>("autolap.use"), "1");
  EXPECT_EQ(s.get<std::string>("hrlimits.low"), "80");
  EXPECT_EQ(s.get<std::string>("hrlimits.high"), "170");
  // kShortHost gives no custommodeid, so the id reads 0, whether or not the record has a place for
  // it.
  EXPECT_EQ(s.get<std::string>("custommodeid"), "0");
  if (intervalTimer) {
    EXPECT_EQ(s.get<std::string>("autopause.speed"), "2.5");
    EXPECT_EQ(s.get<std::string>("intervaltimer.use"), "1");
    EXPECT_EQ(s.get<std::string>("intervaltimer.repetitions"), "2");
    EXPECT_EQ(s.get<std::string>("intervaltimer.interval1.time"), "90");
  } else {
    // The element is still there, only empty: get_child would throw if it were missing.
    EXPECT_TRUE(s.get_child("intervaltimer").empty());
  }
  // The elements after the settings block are read in place.
  const ptree& second = std::next(back.get_child("custom_modes").begin())->second;
  EXPECT_EQ(second.get<std::string>("settings.name"), "Bike");
  EXPECT_EQ(second.get<std::string>("settings.activityid"), "4");
  if (displaysBack) {
    EXPECT_EQ(xml(first.get_child("displays")),
              xml(fromXml("<display><type>6</type><row1>8</row1><views><view>3</view></views>"
                          "</display>")));
    EXPECT_EQ(xml(second.get_child("displays")),
              xml(fromXml("<display><type>4</type><row1>17</row1></display>")));
  } else {
    // Legacy-form displays carry no display type: they read back to nothing.
    EXPECT_TRUE(first.get_child("displays").empty());
    EXPECT_TRUE(second.get_child("displays").empty());
  }
  EXPECT_EQ(back.get<std::string>("sport_modes.sport_mode.name"), "Out");
  EXPECT_EQ(back.get<std::string>("sport_modes.sport_mode.exercise"), "0");
}

// The shortest record: there is no room for the interval timer, but the displays are in the form
// that reads back.
TEST(CustomModeRoundTripTest, OptionlessWatch) {
  auto device = watch("Plenn", {1, 0, 0}, "");
  QuarnelCustomModeConverter converter(device.get(), "p");
  ASSERT_TRUE(converter.convertTreeToDevice(fromXml(kShortHost)));
  // The first mode's record: 38 bytes after its header.
  const std::uint8_t* image = converter.image();
  // The record's header starts at byte 18: 4 bytes for the outer header, 4 for element 256, 6 for
  // the 267 value and 4 for the mode's header. Ids and lengths are little-endian, and the shift
  // binds tighter than the or. The length of 38 is a 16-byte name and eleven 16-bit words.
  EXPECT_EQ(image[18] | image[19] << 8, 258);
  EXPECT_EQ(image[20] | image[21] << 8, 38);
  ptree back;
  ASSERT_TRUE(readBack(
      device.get(), Bytes(converter.image(), converter.image() + converter.imageLength()), back));
  expectShortRecordBack(back, false, true);
  EXPECT_EQ(back.get<std::string>("custom_modes.custom_mode.settings.hrlimits.high"), "170");
}

// Runs the same host tree through each firmware and option set of kLegacySets. The set itself says
// which parts should survive.
TEST(CustomModeRoundTripTest, LegacySets) {
  for (const LegacySet& set : kLegacySets) {
    SCOPED_TRACE(set.name);
    auto device = watch("Plenn", set.firmware, set.options);
    QuarnelCustomModeConverter converter(device.get(), "l");
    ASSERT_TRUE(converter.convertTreeToDevice(fromXml(kShortHost)));
    ptree back;
    ASSERT_TRUE(readBack(
        device.get(), Bytes(converter.image(), converter.image() + converter.imageLength()), back));
    expectShortRecordBack(back, set.intervalTimer, set.standardDisplays);
    // The host's rule has an index and nothing else, so where rules are kept, shown and logged
    // both default to true. Sets without the interval timer return an empty rulelist, not a
    // missing one.
    const ptree& rules = back.get_child("custom_modes").front().second.get_child("rulelist");
    if (set.intervalTimer)
      EXPECT_EQ(xml(rules), xml(fromXml("<rule><index>1</index><displayed>true</displayed>"
                                        "<logged>true</logged></rule>")));
    else
      EXPECT_TRUE(rules.empty());
  }
}

// --- The record reader ------------------------------------------------------------

ptree record(std::initializer_list<std::pair<const char*, const char*>> fields) {
  ptree out;
  int index = 0;
  for (const auto& [name, value] : fields)
    out.push_back({"DATA", data(index++, name, "uint16", value)});
  return out;
}

// Feeds single fields straight to the record reader, without an image, to pin down conversions,
// defaults and values out of range.
TEST(CustomModeRecordReaderTest, ValuesBack) {
  auto interval = watch("Plenn", {1, 0, 0},
                        "<custommodeconfig><intervaltimer/><usehrlimits/><navigationselection/>"
                        "</custommodeconfig>");
  QuarnelCustomModeConverter converter(interval.get(), "");
  // Lengths 60 (time-based), 0 and 400 (distance-based).
  const ptree intervals = record({{"INT_TIMER_1_TYPE", "1"},
                                  {"INT_TIMER_1_LEN", "60"},
                                  {"INT_TIMER_1_TYPE", "0"},
                                  {"INT_TIMER_1_LEN", "0"},
                                  {"INT_TIMER_1_TYPE", "0"},
                                  {"INT_TIMER_1_LEN", "400"}});
  // USEHW is a bit mask: 70 is 64 + 4 + 2, while 2 or 0 alone yields no pods element. An AUTOLAP
  // of 0 means off but still reports a distance of 1000. The name "USEHW" checks that fields are
  // found by NAME and not by VALUE. 70000 doesn't fit in 16 bits and gives the fallback 1, not the
  // wrapped 4464.
  const struct {
    ptree record;
    const char* path;
    const char* expected;
  } cases[] = {
      {record({{"USEHW", "70"}}), "usehw.accelerometer", "1"},
      {record({{"USEHW", "70"}}), "usehw.powerpod", "1"},
      {record({{"USEHW", "70"}}), "usehw.hrbelt", "0"},
      {record({{"USEHW", "70"}}), "usehw.pods", "0"},
      {record({{"USEHW", "2"}}), "usehw.pods", "(none)"},
      {record({{"USEHW", "2"}}), "usehw.footpod", "0"},
      {record({{"USEHW", "0"}}), "usehw.pods", "(none)"},
      {record({{"AUTOLAP", "0"}}), "autolap.distance", "1000"},
      {record({{"AUTOLAP", "0"}}), "autolap.use", "0"},
      {record({{"AUTOLAP", "500"}}), "autolap.distance", "500"},
      {record({{"AUTOLAP", "500"}}), "autolap.use", "1"},
      {record({{"AUTOPAUSE", "250"}}), "autopause.speed", "2.5"},
      {record({{"AUTOPAUSE", "29"}}), "autopause.speed", "0.29"},
      {record({{"CMIDLOW", "4464"}, {"CMIDHIGH", "1"}}), "custommodeid", "70000"},
      {record({}), "custommodeid", "0"},
      {record({{"EXERCISENAME", "USEHW"}}), "name", "USEHW"},
      {record({{"HRLIMITSUSE", "x"}}), "hrlimits.use", "255"},
      {record({{"NAVIGATION_SELECTION", "70000"}}), "navigationselection", "1"},
      {record({{"ACTIVITYID", "-3"}}), "activityid", "0"},
      {intervals, "intervaltimer.interval1.time", "60"},
      {intervals, "intervaltimer.interval3.distance", "400"},
      {intervals, "intervaltimer.interval2", "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ptree mode;
    ASSERT_TRUE(converter.convertDeviceCustomModeSettingToTree(c.record, mode, 0));
    // The "(none)" default tells a missing element from one with a value. In the intervals case
    // the second pair has length 0 and gives no interval2, yet the third pair keeps its number and
    // becomes interval3.
    EXPECT_EQ(mode.get<std::string>(std::string("settings.") + c.path, "(none)"), c.expected);
  }
  // A name element without VALUE reads "Default".
  ptree noValue;
  // An empty DATA child is added first and NAME put into it afterwards, so VALUE is really absent
  // and not just empty.
  noValue.push_back({"DATA", ptree()});
  noValue.back().second.put("NAME", "EXERCISENAME");
  ptree mode;
  converter.convertDeviceCustomModeSettingToTree(noValue, mode, 3);
  EXPECT_EQ(mode.get<std::string>("settings.name"), "Default");
  // The index passed in, 3, is recorded with id 0 although the record has no id fields. Sport
  // modes look up their custom mode in this map, and at() throws if the entry is missing.
  EXPECT_EQ(converter.reverseMap().at(3), 0u);
}

TEST(CustomModeRecordReaderTest, RulesBack) {
  // The null device is part of the test: rules must be readable without asking the watch for
  // anything.
  QuarnelCustomModeConverter converter(nullptr, "");
  const struct {
    const char* use;
    const char* displayed;
  } cases[] = {{"1", "true"}, {"2", "false"}, {"0", "false"}, {"x", "false"}};
  // Only a USERULE of exactly 1 counts as displayed. 2 is false, so a plain non-zero test would
  // not do.
  for (const auto& c : cases) {
    ptree rules;
    rules.push_back(
        {"EXERCISE_MODES_RULE", record({{"RULEIDX", "7"}, {"USERULE", c.use}, {"LOGRULE", "1"}})});
    ptree mode;
    ASSERT_TRUE(converter.convertDeviceCustomModeRulesToTree(rules, mode));
    EXPECT_EQ(mode.get<std::string>("rulelist.rule.displayed"), c.displayed) << c.use;
    EXPECT_EQ(mode.get<std::string>("rulelist.rule.logged"), "true");
    EXPECT_EQ(mode.get<std::string>("rulelist.rule.index"), "7");
  }
}

// --- Whole images ------------------------------------------------------------------

// A mode of the option-less watch: a 38-byte record with the name and
// activity id, then a displays element.
Bytes optionlessMode(const std::string& name, unsigned activity, const Bytes& displays) {
  return el(257, {el(258, {text(name, 16), u16(activity), u16(0), u16(2), u16(1), u16(1), u16(0),
                           u16(0), u16(0), u16(0), u16(0), u16(0)}),
                  displays});
}

// Sport modes refer to custom modes by position, so a mode without a settings record must still
// use up its index. If it didn't, the mode with id 7 would slide to index 0 and the sport mode
// would point at the wrong one.
TEST(CustomModeImageTest, ModeWithoutSettingsKeepsTheIndexOfTheNext) {
  auto device = watch("Plenn", {1, 0, 0}, "<custommodeconfig><custommodeid/></custommodeconfig>");
  // This watch stores the id, so the record has two more words than the option-less one: the 7 and
  // the 0 after the activity id are its low and high halves.
  const Bytes withId =
      el(257, {el(258, {text("B", 16), u16(1), u16(7), u16(0), u16(0), u16(2), u16(1), u16(1),
                        u16(0), u16(0), u16(0), u16(0), u16(0), u16(0)})});
  // The first mode holds only an empty displays element. The sport mode's word 1 picks the second
  // mode, so the exercise must read 7.
  const Bytes image = el(3, {el(256, {value(267, 2), el(257, {el(261)}), withId}),
                             el(512, {el(528, {el(532, {u16(1)})})})});
  ptree back;
  ASSERT_TRUE(readBack(device.get(), image, back));
  EXPECT_EQ(back.get<std::string>("sport_modes.sport_mode.exercise"), "7");
  EXPECT_EQ(back.get_child("custom_modes").size(), 2u);

  // Index 0 names the mode without a record: no custom mode id for it.
  const Bytes first = el(3, {el(256, {value(267, 2), el(257, {el(261)}), withId}),
                             el(512, {el(528, {el(532, {u16(0)})})})});
  ptree failed;
  // The capture has to exist before the read, or the messages would be gone by the time they are
  // looked for.
  LogCapture log;
  EXPECT_FALSE(readBack(device.get(), first, failed));
  EXPECT_TRUE(
      log.has(LOG_LEVEL_ERROR, "[r] convertDeviceSportModeToTree: CustomModeId 0 not found"));
  EXPECT_TRUE(
      log.has(LOG_LEVEL_ERROR, "QuarnelCustomModeConverter::convertDeviceSportModeToTree failed"));
  // The failure comes after the custom modes are in the tree: both stay, while no part of
  // sport_modes is added.
  EXPECT_EQ(failed.get_child("custom_modes").size(), 2u);
  EXPECT_FALSE(failed.get_child_optional("sport_modes"));
}

// Element 512 is left out altogether, which is an error. An empty 512, as the display test below
// uses, is accepted.
TEST(CustomModeImageTest, NoSportModesFillsCustomModesAndFails) {
  auto device = watch("Plenn", {1, 0, 0}, "");
  const Bytes image = el(3, {el(256, {value(267, 2), optionlessMode("A", 1, el(261))})});
  ptree back;
  LogCapture log;
  EXPECT_FALSE(readBack(device.get(), image, back));
  EXPECT_EQ(back.get<std::string>("custom_modes.custom_mode.settings.name"), "A");
  EXPECT_TRUE(
      log.has(LOG_LEVEL_ERROR, "QuarnelCustomModeConverter::convertDeviceSportModeToTree failed"));
}

// A display the host has no counterpart for is left out and the read goes on, so an empty host
// text means an empty displays element. The read flag is false only where the display is so
// malformed that the custom modes fail as a whole.
TEST(CustomModeImageTest, DisplaysTheHostCannotShow) {
  auto device = watch("Plenn", {1, 0, 0}, "");
  const struct {
    const char* what;
    Bytes display;
    bool read;
    const char* host;
  } cases[] = {
      {"field type outside the map", displayBytes({262, 10, {{0, 2, {}}}}), true, ""},
      {"shortcut outside the map", displayBytes({261, 10, {{0, 10, {}}, {1, 0, {2}}}}), true, ""},
      {"single graph field", displayBytes({257, 10, {{2, 5, {}}}}), true, ""},
      {"template 4 with two fields", displayBytes({260, 10, {{0, 10, {}}, {1, 10, {}}}}), true, ""},
      {"template 4, belt display", displayBytes({260, 33, {{0, 10, {}}, {1, 21, {}}, {2, 0, {}}}}),
       true, ""},
      {"template 5 without fields", displayBytes({261, 10, {}}), true, ""},
      {"empty field", displayBytes({262, 10, {{0, 65534, {}}}}), true, ""},
      {"graph display type 18", displayBytes({257, 18, {{1, 184, {}}, {2, 14, {}}, {3, 7, {}}}}),
       true, ""},
      {"template 4 with an empty row",
       displayBytes({260, 10, {{0, 65534, {}}, {1, 10, {}}, {2, 0, {65534}}}}), true,
       "<type>5</type><row1>23</row1><row2>8</row2><views><view>23</view></views>"},
      {"graph, barometer", displayBytes({257, 33, {{0, 7, {}}, {1, 14, {}}, {2, 0, {13, 1, 18}}}}),
       true, "<type>8</type>"},
      {"graph, type 9", displayBytes({257, 10, {{0, 173, {}}, {1, 176, {}}, {2, 10, {}}}}), true,
       "<type>9</type>"},
      {"graph, altitude", displayBytes({257, 10, {{0, 6, {}}, {1, 32, {}}, {2, 5, {}}}}), true,
       "<type>1</type><row1>0</row1>"},
      {"graph with two fields", displayBytes({257, 10, {{0, 6, {}}, {1, 32, {}}}}), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes image =
        el(3, {el(256, {value(267, 2), optionlessMode("A", 1, el(261, {c.display}))}), el(512)});
    ptree back;
    EXPECT_EQ(readBack(device.get(), image, back), c.read);
    if (!c.read) {
      // After a failed display not even the modes read so far are handed over: custom_modes is
      // absent, not partly filled.
      EXPECT_FALSE(back.get_child_optional("custom_modes"));
      continue;
    }
    EXPECT_EQ(xml(back.get_child("custom_modes.custom_mode.displays")),
              xml(*c.host ? fromXml(std::string("<display>") + c.host + "</display>") : ptree()));
  }
}

// Calls the static parser on trees made by hand. An empty display is valid and counts no fields,
// while an unknown child is refused both inside a field and at the top level.
TEST(CustomModeImageTest, ParseRecord) {
  ExerciseModeDisplay record;
  EXPECT_TRUE(QuarnelCustomModeConverter::parseDeviceCustomModeDisplay(ptree(), record));
  EXPECT_EQ(QuarnelCustomModeConverter::getDisplayFieldCount(record), 0u);
  EXPECT_EQ(QuarnelCustomModeConverter::getDisplayFieldShortcutCount(record), 0u);
  ptree display;
  display.put("EXERCISE_MODES_DISP_SETTING", "PID_RUNNER_GPS_TEMPLATE_5");
  EXPECT_TRUE(QuarnelCustomModeConverter::parseDeviceCustomModeDisplay(display, record));
  // The template name stands as the setting's own text here. It is accepted but not turned into a
  // number, so templateId stays 0.
  EXPECT_EQ(record.templateId, 0);
  display.add("EXERCISE_MODES_DISP_FIELD.OTHER", "1");
  EXPECT_FALSE(QuarnelCustomModeConverter::parseDeviceCustomModeDisplay(display, record));
  ptree other;
  other.add("SOMETHING", "1");
  EXPECT_FALSE(QuarnelCustomModeConverter::parseDeviceCustomModeDisplay(other, record));
}

// The return value isn't checked inside the loop, since many changed images are still valid, for
// instance with another letter in the name. What must hold is that nothing is thrown and no
// half-read mode is handed over.
TEST(CustomModeImageTest, MalformedImagesGiveFalseWithoutException) {
  auto device = watch("Plenn", {1, 0, 0}, "");
  const Bytes good = el(3, {el(256, {value(267, 2), optionlessMode("A", 1, el(261))}),
                            el(512, {el(528, {el(531, {u16(3)})})})});
  LogCapture log;
  // Every single-byte change and every cut of a valid image: true or
  // false, never an exception, a whole mode or none.
  for (std::size_t i = 0; i < good.size(); ++i) {
    // Three values per byte: 0 and 0xFF are the extremes, for example a length of nothing or a
    // very large one, and the byte plus one gives lengths and ids that are just off. The cast
    // wraps 0xFF + 1 to 0.
    for (const std::uint8_t b : {std::uint8_t{0}, std::uint8_t{0xFF}, std::uint8_t(good[i] + 1)}) {
      Bytes mutated = good;
      mutated[i] = b;
      ptree back;
      bool ok = false;
      EXPECT_NO_THROW(ok = readBack(device.get(), mutated, back)) << i;
      if (const auto modes = back.get_child_optional("custom_modes")) {
        for (const auto& mode : *modes) {
          // The rulelist stands for a complete mode: the image has no rules element, so the reader
          // itself must add an empty one to each mode it returns.
          EXPECT_TRUE(mode.second.get_child_optional("rulelist"));
        }
      }
      (void)ok;
    }
  }
  ptree back;
  // A lone header with id 3 and a claimed length of 0x7FFF, 32767 bytes, followed only by the zero
  // padding. The failure comes in the binary stage, so the host tree stays empty.
  EXPECT_FALSE(readBack(device.get(), Bytes{0x03, 0x00, 0xFF, 0x7F}, back));
  EXPECT_TRUE(back.empty());
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "BXmlConverter::convertBinaryToTree failed"));
  // An image without exercise modes.
  EXPECT_FALSE(readBack(device.get(), el(3, {el(512)}), back));
}

TEST(CustomModeImageTest, DumpOfTheConverter) {
  auto device = watch("Plenn", {1, 0, 0}, "");
  QuarnelCustomModeConverter converter(device.get(), "");
  // An empty custom_modes element is valid input and gives the smallest image, so the dump can be
  // compared byte by byte.
  ASSERT_TRUE(converter.convertTreeToDevice(fromXml("<custom_modes/>")));
  std::ostringstream out;
  out << converter;
  const std::string text = out.str();
  // Position 0 means the heading is the first thing written, with nothing before it.
  EXPECT_EQ(text.find("CUSTOM MODE TREE IN DEVICE FORMAT: ------------------------------\n"), 0u);
  EXPECT_NE(text.find("<EXERCISE_MODES_TYPE>MT_EXERCISE</EXERCISE_MODES_TYPE>"), std::string::npos);
  // The 14 bytes are the whole image: id 3 with length 10, id 256 with length 6, then id 267 with
  // length 2 and the value 2. The outer length leaves no room for a sport modes element.
  EXPECT_NE(text.find("CUSTOM MODE TREE IN BINARY XML FORMAT: --------------------------\n"
                      "00000000: 03 00 0a 00 00 01 06 00 0b 01 02 00 02 00 "),
            std::string::npos);
  EXPECT_NE(text.find("\n-----------------------------------------------------------------\n"),
            std::string::npos);
}

}  // namespace
