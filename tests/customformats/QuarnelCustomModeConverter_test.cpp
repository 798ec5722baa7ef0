// Tests of the custom-mode converter, host to watch: the mode walk and
// index map, rules, the settings record, the display layouts and field
// map, the fixed displays and their selection, and the image size limit.
// Expected bytes are written by hand from the record and display tables.
#include "customformats/QuarnelCustomModeConverter.h"

#include <gtest/gtest.h>

#include <boost/property_tree/exceptions.hpp>
#include <functional>

#include "CustomModeFixtures.h"
#include "support/LogCapture.h"

namespace {

using namespace CustomModeFixtures;
using Tessarine::Quarnel::BXmlConverter;
using Tessarine::Quarnel::BXmlIdMapping;
using Tessarine::Quarnel::BXmlTagMapping;
using Tessarine::Quarnel::FieldMapping;
using Tessarine::Quarnel::QuarnelCustomModeConverter;
using TestSupport::LogCapture;

// The bytes of a device-tree element's content as the codec writes them.
Bytes encodeContent(const ptree& element, bool utf8) {
  // The codec works from default-constructed tag and id mappings. It writes the children of the
  // element passed in, not a header for the element itself. Tests that want a display's own
  // element bytes therefore hang the display under a wrapper tree first.
  const BXmlTagMapping tags;
  const BXmlIdMapping ids;
  const BXmlConverter codec(tags, ids);
  // The buffer is allocated at the same 4096 bytes that are passed as the limit, then cut to the
  // length the codec returns. Comparing two Bytes values therefore checks the length as well as
  // the content. Raise both numbers together if a test needs a longer element.
  Bytes out(4096);
  out.resize(codec.convertTreeToBinary(element, out.data(), 4096, utf8));
  return out;
}

// Names come back in tree order, so comparing the result with a list also pins the order of the
// record. Each child must carry a NAME; the typed get throws ptree_bad_path for one that does not.
std::vector<std::string> dataNames(const ptree& record) {
  std::vector<std::string> names;
  for (const auto& [key, data] : record) names.push_back(data.get<std::string>("NAME"));
  return names;
}

// (TEMPLATE, TYPE) of every display of a displays node.
std::vector<std::pair<unsigned, unsigned>> displayKinds(const ptree& displays) {
  // Template and type are taken by position: the first two children of the setting element,
  // whatever their NAME says. Further children are skipped, which also keeps the index inside the
  // two-element array. A setting without children, as in the legacy text form, yields {0, 0},
  // while a display with no setting element at all throws.
  std::vector<std::pair<unsigned, unsigned>> kinds;
  for (const auto& [key, display] : displays) {
    const ptree& setting = display.get_child("EXERCISE_MODES_DISP_SETTING");
    unsigned values[2] = {0, 0};
    int i = 0;
    for (const auto& [dataKey, data] : setting)
      if (i < 2) values[i++] = data.get<unsigned>("VALUE");
    kinds.push_back({values[0], values[1]});
  }
  return kinds;
}
// Reduces expected rows to the same pair shape that displayKinds returns, dropping the fields.
// Rows used only through this helper can leave their field list empty.
std::vector<std::pair<unsigned, unsigned>> kindsOf(std::initializer_list<DisplayRow> rows) {
  std::vector<std::pair<unsigned, unsigned>> kinds;
  for (const DisplayRow& row : rows) kinds.push_back({row.templateId, row.displayType});
  return kinds;
}

class CustomModeForwardTest : public testing::Test {
 protected:
  // Two watches at opposite ends: one with no options and one with kAllOptions. Converters are
  // given the raw pointer, so the fixture keeps ownership and the watches outlive the converters
  // created inside a test body. GoogleTest builds a new fixture for each test, so nothing carries
  // over between tests.
  std::unique_ptr<TestWatch> plain = watch("Plenn", {1, 0, 0}, "");
  std::unique_ptr<TestWatch> full = watch("Gorvi", {2, 0, 0}, kAllOptions);
};

// --- Mode walk and index map ----------------------------------------------------

TEST_F(CustomModeForwardTest, IndexMapFollowsModePositions) {
  // The second constructor argument is the label that appears in square brackets at the start of
  // log messages; the error checked at the end of this test begins with [t].
  QuarnelCustomModeConverter converter(plain.get(), "t");
  // The sport mode refers to its modes out of order (9, then 5) and once to an id that no mode has
  // (8). This separates a lookup by id from a plain copy of the order, and shows what happens to a
  // dangling reference.
  const ptree host = fromXml(
      "<custom_modes><custom_mode><settings><custommodeid>5</custommodeid></settings></custom_mode>"
      "<custom_mode><settings><custommodeid>7</custommodeid></settings></custom_mode>"
      "<custom_mode><settings><custommodeid>9</custommodeid></settings></custom_mode>"
      "</custom_modes><sport_modes><sport_mode><exercise>9</exercise><exercise>5</exercise>"
      "<exercise>8</exercise></sport_mode></sport_modes>");
  LogCapture log;
  ASSERT_TRUE(converter.convertTreeToDevice(host));
  // The map goes from the host's id to the zero-based position of the mode in the list, so 5, 7
  // and 9 become 0, 1 and 2.
  EXPECT_EQ(converter.indexMap(), (std::map<std::uint32_t, std::uint16_t>{{5, 0}, {7, 1}, {9, 2}}));
  std::vector<std::string> values;
  for (const auto& [key, exercise] :
       converter.deviceTree().get_child("DEVICE_CUSTOM.SPORT_MODES.SPORT_MODE")) {
    EXPECT_EQ(key, "SPORT_MODE_EXERCISE");
    values.push_back(exercise.get<std::string>("DATA.VALUE"));
  }
  // References are written as positions in the order the host lists them: 9 becomes 2 and 5
  // becomes 0. The unknown 8 leaves no placeholder behind. It is dropped with an error in the log,
  // and the conversion as a whole still returns true.
  EXPECT_EQ(values, (std::vector<std::string>{"2", "0"}));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "[t] convertSubTreeSportMode: CustomModeId 8 not found"));
}

TEST_F(CustomModeForwardTest, RepeatedAndMissingIds) {
  // A repeated id keeps the later position: the two modes with id 5 sit at 0 and 1, and the map
  // holds 1. The mode with id 7 still gets 2, because positions count modes rather than distinct
  // ids. A settings block whose id is missing or unreadable is entered under id 0 instead of
  // failing the conversion.
  struct Case {
    const char* modes;
    std::map<std::uint32_t, std::uint16_t> expected;
  } cases[] = {
      {"<custom_mode><settings><custommodeid>5</custommodeid></settings></custom_mode>"
       "<custom_mode><settings><custommodeid>5</custommodeid></settings></custom_mode>"
       "<custom_mode><settings><custommodeid>7</custommodeid></settings></custom_mode>",
       {{5, 1}, {7, 2}}},
      {"<custom_mode/><custom_mode><settings/></custom_mode>", {{0, 1}}},
      {"<custom_mode><settings><custommodeid>x</custommodeid></settings></custom_mode>", {{0, 0}}},
  };
  // A new converter for each case keeps index map entries of one case from influencing the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modes);
    QuarnelCustomModeConverter converter(plain.get(), "");
    ASSERT_TRUE(converter.convertTreeToDevice(
        fromXml(std::string("<custom_modes>") + c.modes + "</custom_modes>")));
    EXPECT_EQ(converter.indexMap(), c.expected);
  }
}

TEST_F(CustomModeForwardTest, EmptyModesAndNoSportModes) {
  // An empty custom_modes node is valid input: the result still has the exercise block with its
  // type element, but no SPORT_MODES node, since the host tree has none.
  QuarnelCustomModeConverter converter(plain.get(), "");
  ASSERT_TRUE(converter.convertTreeToDevice(fromXml("<custom_modes/>")));
  const ptree& root = converter.deviceTree().get_child("DEVICE_CUSTOM");
  EXPECT_EQ(root.size(), 1u);
  EXPECT_FALSE(root.get_child_optional("SPORT_MODES"));
  EXPECT_EQ(root.get_child("EXERCISE_MODES").size(), 1u);
  EXPECT_EQ(root.get<std::string>("EXERCISE_MODES.EXERCISE_MODES_TYPE"), "MT_EXERCISE");
  // DEVICE_CUSTOM, EXERCISE_MODES, the type element: 14 bytes.
  EXPECT_EQ(converter.imageLength(), 14u);
  // Each element costs a four-byte header and the innermost one adds a two-byte value, so three
  // nested elements make 3 * 4 + 2 = 14 bytes. The type text MT_EXERCISE goes out as the number 2.
  EXPECT_EQ(Bytes(converter.image(), converter.image() + 14), el(3, {el(256, {value(267, 2)})}));

  // Two inputs are errors for the caller to catch rather than a false return: a host tree without
  // custom_modes, and a sport mode whose activity id is not a number. The second differs from an
  // unreadable custommodeid, which quietly becomes 0.
  EXPECT_THROW(converter.convertTreeToDevice(fromXml("<sport_modes/>")),
               boost::property_tree::ptree_bad_path);
  EXPECT_THROW(converter.convertTreeToDevice(
                   fromXml("<custom_modes/><sport_modes><sport_mode><activityid>x</activityid>"
                           "</sport_mode></sport_modes>")),
               boost::property_tree::ptree_bad_data);
}

TEST_F(CustomModeForwardTest, SportModeNameFollowsTheHostTreesTextForm) {
  // The watch given to the converter is the same in both rounds; the device block in the host tree
  // alone makes the difference. With it, the name goes into the 64-byte element as string64,
  // without it into the shorter one as string24.
  for (const bool utf8 : {false, true}) {
    QuarnelCustomModeConverter converter(plain.get(), "");
    const std::string device = utf8 ? "<device><model>Zerra</model><version><software>1.0.0"
                                      "</software></version></device>"
                                    : "";
    ASSERT_TRUE(converter.convertTreeToDevice(
        fromXml(device + "<custom_modes/><sport_modes><sport_mode><name>Trail</name><activityid>3"
                         "</activityid></sport_mode></sport_modes>")));
    const ptree& sport = converter.deviceTree().get_child("DEVICE_CUSTOM.SPORT_MODES.SPORT_MODE");
    const char* element = utf8 ? "SPORT_MODE_SETTING_NAME_LEN64" : "SPORT_MODE_SETTING_NAME";
    EXPECT_EQ(sport.get<std::string>(std::string(element) + ".DATA.TYPE"),
              utf8 ? "string64" : "string24");
    EXPECT_EQ(sport.get<std::string>(std::string(element) + ".DATA.VALUE"), "Trail");
    // utf8() reports the form chosen by the last conversion. Converters keep this state
    // afterwards, which the settings tests rely on to get UTF-8 records.
    EXPECT_EQ(converter.utf8(), utf8);
  }
}

// --- Rules -------------------------------------------------------------------------

TEST_F(CustomModeForwardTest, RuleTriples) {
  // Values stand in the order RULEIDX, USERULE, LOGRULE, where shown feeds USERULE and logged
  // feeds LOGRULE. Both flags count as true when missing. For index 4 with logged 0 and shown
  // "maybe", the unreadable flag falls back to true and the result is 4, 1, 0. A negative index
  // clears the whole triple, including the flags that would otherwise default to 1.
  struct Case {
    const char* rule;
    std::vector<std::string> values;
  } cases[] = {
      {"<logged>false</logged><shown>false</shown>", {"0", "0", "0"}},
      {"<index>3</index>", {"3", "1", "1"}},
      {"<index>3</index><shown>false</shown>", {"3", "0", "1"}},
      {"<index>4</index><logged>0</logged><shown>maybe</shown>", {"4", "1", "0"}},
      {"<index>-2</index>", {"0", "0", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    QuarnelCustomModeConverter converter(full.get(), "");
    // The extra element beside the rule checks that other children of the rule list are skipped:
    // the size check below expects exactly one rule.
    ASSERT_TRUE(converter.convertTreeToDevice(
        fromXml(std::string("<custom_modes><custom_mode><rulelist><rule>") + c.rule +
                "</rule><other/></rulelist></custom_mode></custom_modes>")));
    const ptree& rules = converter.deviceTree().get_child(
        "DEVICE_CUSTOM.EXERCISE_MODES.EXERCISE_MODES_MODE.EXERCISE_MODES_RULES");
    ASSERT_EQ(rules.size(), 1u);
    const ptree& rule = rules.get_child("EXERCISE_MODES_RULE");
    EXPECT_EQ(dataNames(rule), (std::vector<std::string>{"RULEIDX", "USERULE", "LOGRULE"}));
    std::vector<std::string> values;
    for (const auto& [key, data] : rule) values.push_back(data.get<std::string>("VALUE"));
    EXPECT_EQ(values, c.values);
  }
}

// The rule option decides whether the rule list is looked at. Without it, a mode may carry a list,
// which is ignored, or have none at all. With it, the list becomes mandatory and a mode lacking
// one makes the conversion throw ptree_bad_path.
TEST_F(CustomModeForwardTest, RulesOnlyWithTheRuleOption) {
  const ptree host = fromXml(
      "<custom_modes><custom_mode><rulelist><rule><index>1</index></rule></rulelist>"
      "</custom_mode></custom_modes>");
  QuarnelCustomModeConverter plainConverter(plain.get(), "");
  ASSERT_TRUE(plainConverter.convertTreeToDevice(host));
  EXPECT_FALSE(plainConverter.deviceTree().get_child_optional(
      "DEVICE_CUSTOM.EXERCISE_MODES.EXERCISE_MODES_MODE.EXERCISE_MODES_RULES"));
  ASSERT_TRUE(
      plainConverter.convertTreeToDevice(fromXml("<custom_modes><custom_mode/></custom_modes>")));

  QuarnelCustomModeConverter fullConverter(full.get(), "");
  EXPECT_THROW(
      fullConverter.convertTreeToDevice(fromXml("<custom_modes><custom_mode/></custom_modes>")),
      boost::property_tree::ptree_bad_path);
  // An empty rule list writes no rules element.
  ASSERT_TRUE(fullConverter.convertTreeToDevice(
      fromXml("<custom_modes><custom_mode><rulelist/></custom_mode></custom_modes>")));
  EXPECT_FALSE(fullConverter.deviceTree().get_child_optional(
      "DEVICE_CUSTOM.EXERCISE_MODES.EXERCISE_MODES_MODE.EXERCISE_MODES_RULES"));
}

// --- Settings record -------------------------------------------------------------------

class SettingsRecordTest : public CustomModeForwardTest {
 protected:
  // The record's DATA elements for the settings on the watch.
  ptree record(TestWatch* device, const std::string& settings, bool utf8 = false) {
    // A new converter starts without the UTF-8 form. When it is wanted, a small conversion has to
    // run first on the same object, because convertSubTreeCustomModeSettings sees just the
    // settings node and has no device block to derive the form from.
    QuarnelCustomModeConverter converter(device, "s");
    // The text form comes from a conversion's host tree.
    if (utf8)
      converter.convertTreeToDevice(fromXml(
          "<device><model>Zerra</model><version><software>1.0.0</software></version></device>"
          "<custom_modes/>"));
    ptree out;
    EXPECT_TRUE(converter.convertSubTreeCustomModeSettings(fromXml(settings), out));
    return out;
  }
  // Returns the first DATA element with the given name, so it cannot tell apart the interval
  // groups, which repeat their names. The text "(none)" marks an element that was not written, as
  // distinct from one written with the value 0.
  std::string valueOf(const ptree& out, const std::string& name) {
    for (const auto& [key, data] : out)
      if (data.get<std::string>("NAME") == name) return data.get<std::string>("VALUE");
    return "(none)";
  }
};

TEST_F(SettingsRecordTest, FullUtf8LayoutIs138Bytes) {
  // Sets a value for nearly each setting so that a swapped or dropped field shows up in the bytes.
  // The custom mode id is above 65535 on purpose, to exercise the split into two 16-bit halves.
  const ptree out = record(full.get(),
                           "<name>Run</name><activityid>3</activityid><custommodeid>70000"
                           "</custommodeid><usehw><hrbelt>true</hrbelt><footpod>true</footpod>"
                           "</usehw><altibaromode>1</altibaromode><gpsinterval>2</gpsinterval>"
                           "<recordinginterval>10</recordinginterval><autolap><use>1</use>"
                           "<distance>500</distance></autolap><hrlimits><use>1</use><low>100"
                           "</low><high>180</high></hrlimits><autopause><speed>0.29</speed>"
                           "</autopause><autoscrolling>3</autoscrolling><intervaltimer><use>true"
                           "</use><repetitions>4</repetitions><interval1><time>60</time>"
                           "</interval1><interval2><distance>400</distance></interval2>"
                           "</intervaltimer><displaymode><backlightmode>1</backlightmode>"
                           "<displayinvert>0</displayinvert></displaymode><navigationselection>2"
                           "</navigationselection>",
                           true);
  // 70000 is 65536 + 4464, hence low half 4464 and high half 1. The belt (0x0003) and foot pod
  // (0x0102) combine to 0x0103, and a pause speed of 0.29 becomes 29. The size adds up as 64 bytes
  // of name, 16 two-byte values (32), three interval groups of 12 bytes (36) and three closing
  // two-byte values (6), which makes 138.
  const Bytes expected = cat(
      {text("Run", 64), u16(3),   u16(4464), u16(1), u16(0x0103), u16(1),   u16(2),  u16(10),
       u16(500),        u16(180), u16(100),  u16(1), u16(0),      u16(29),  u16(3),  u16(1),
       u16(4),          u8(0),    u8(1),     u16(0), u16(0),      u16(0),   u32(60),  // time-based
       u8(0),           u8(0),    u16(0),    u16(0), u16(0),      u32(400),  // distance-based
       u8(0),           u8(0),    u16(0),    u16(0), u16(0),      u32(0),    // absent
       u16(1),          u16(0),   u16(2)});
  ASSERT_EQ(expected.size(), 138u);
  EXPECT_EQ(encodeContent(out, true), expected);
  // INDEX counts the elements written.
  int index = 0;
  for (const auto& [key, data] : out) EXPECT_EQ(data.get<int>("INDEX"), index++);
  // One name, 16 values, three groups of six elements and three closing values give 38 elements.
  EXPECT_EQ(index, 38);
}

TEST_F(SettingsRecordTest, OptionlessLayoutIs38Bytes) {
  // Empty settings on a watch without options show both the shortest record and the defaults: the
  // name "Default", altibaro mode 2, GPS power mode 1, recording interval 1, and 0 for the rest.
  // The three interval timers shrink to one value each.
  const ptree out = record(plain.get(), "");
  EXPECT_EQ(dataNames(out), (std::vector<std::string>{
                                "EXERCISENAME", "ACTIVITYID", "USEHW", "ALTIBAROMODE",
                                "GPSPOWERMODE", "RECORDINGINTERVAL", "AUTOLAP", "HRHIGH", "HRLOW",
                                "INTERVALTIMER1", "INTERVALTIMER2", "INTERVALTIMER3"}));
  const Bytes expected = cat({text("Default", 16), u16(0), u16(0), u16(2), u16(1), u16(1), u16(0),
                              u16(0), u16(0), u16(0), u16(0), u16(0)});
  // A 16-byte name and eleven two-byte values: 16 + 22 = 38.
  ASSERT_EQ(expected.size(), 38u);
  EXPECT_EQ(encodeContent(out, false), expected);
}

TEST_F(SettingsRecordTest, IndexOfUsehwShiftsWithTheIdOption) {
  // With the id option, CMIDLOW and CMIDHIGH are written between ACTIVITYID and USEHW. USEHW then
  // moves from index 2 to index 4, since INDEX counts the elements actually written and is not a
  // fixed number per name.
  auto withId = watch("Plenn", {1, 0, 0}, "<custommodeconfig><custommodeid/></custommodeconfig>");
  const auto indexOf = [](const ptree& out, const std::string& name) {
    for (const auto& [key, data] : out)
      if (data.get<std::string>("NAME") == name) return data.get<int>("INDEX");
    // No element has a negative INDEX, so -1 stands for a missing one and fails the comparison.
    return -1;
  };
  EXPECT_EQ(indexOf(record(withId.get(), ""), "USEHW"), 4);
  EXPECT_EQ(indexOf(record(plain.get(), ""), "USEHW"), 2);
  const ptree out = record(withId.get(), "<custommodeid>70000</custommodeid>");
  EXPECT_EQ(valueOf(out, "CMIDLOW"), "4464");
  EXPECT_EQ(valueOf(out, "CMIDHIGH"), "1");
}

TEST_F(SettingsRecordTest, HardwareMasks) {
  // Each selected device contributes its own bits and the results are combined with a bitwise OR,
  // so shared bits do not add up: belt, foot pod and the pods flag all contain 0x0002. Both "true"
  // and "1" select a device, while "yes" does not. The values are read back as decimal text, for
  // example 0x0046 as 70.
  const struct {
    const char* usehw;
    const char* mask;
  } cases[] = {
      {"<footpod>true</footpod>", "258"},  // 0x0102
      {"<pods>true</pods>", "2"},          // 0x0002
      {"<hrbelt>1</hrbelt>", "3"},         // 0x0003
      {"<hrbelt>yes</hrbelt>", "0"},
      {"<powerpod>true</powerpod><accelerometer>true</accelerometer>", "70"},  // 0x0046
      {"<bikepod1>true</bikepod1><bikepod2>true</bikepod2><bikepod3>true</bikepod3>"
       "<cadencepod>true</cadencepod>",
       "14466"},  // 0x3882
      {"", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.usehw);
    EXPECT_EQ(valueOf(record(plain.get(), std::string("<usehw>") + c.usehw + "</usehw>"), "USEHW"),
              c.mask);
  }
}

TEST_F(SettingsRecordTest, AutolapAndHeartRate) {
  // The lap distance is written when autolap is switched on and a distance is given. If the switch
  // is 0 or missing, or the distance is missing, the value is 0, which is how the record expresses
  // no autolap.
  const struct {
    const char* settings;
    const char* autolap;
  } laps[] = {
      {"<autolap><use>0</use><distance>500</distance></autolap>", "0"},
      {"<autolap><use>1</use></autolap>", "0"},
      {"<autolap><use>1</use><distance>500</distance></autolap>", "500"},
      {"<autolap><distance>500</distance></autolap>", "0"},
  };
  for (const auto& c : laps)
    EXPECT_EQ(valueOf(record(plain.get(), c.settings), "AUTOLAP"), c.autolap);

  // With the heart rate option, limits the host does not give are written as 255, not 0, and the
  // extra HRLIMITSUSE element appears with 0.
  auto hrOption = watch("Plenn", {1, 0, 0}, "<custommodeconfig><usehrlimits/></custommodeconfig>");
  LogCapture log(LOG_LEVEL_DEBUG);
  const ptree withOption = record(hrOption.get(), "");
  EXPECT_EQ(valueOf(withOption, "HRHIGH"), "255");
  EXPECT_EQ(valueOf(withOption, "HRLOW"), "255");
  EXPECT_EQ(valueOf(withOption, "HRLIMITSUSE"), "0");
  EXPECT_TRUE(
      log.contains("[s] convertSubTreeCustomModeSettings: Adding custommodeconfig.usehrlimits"));
  // Without the option, a host that switches the limits on still gets them written: the given low
  // limit of 90 is kept and the missing high one becomes 255. HRLIMITSUSE stays out, because that
  // element depends on the option of the watch.
  const ptree withUse = record(plain.get(), "<hrlimits><use>1</use><low>90</low></hrlimits>");
  EXPECT_EQ(valueOf(withUse, "HRLOW"), "90");
  EXPECT_EQ(valueOf(withUse, "HRHIGH"), "255");
  EXPECT_EQ(valueOf(withUse, "HRLIMITSUSE"), "(none)");
  // With neither the option nor the switch, the given limit is ignored and 0 is written.
  const ptree without = record(plain.get(), "<hrlimits><low>90</low></hrlimits>");
  EXPECT_EQ(valueOf(without, "HRLOW"), "0");
}

TEST_F(SettingsRecordTest, AutopauseInBothBlocks) {
  // The same element AUTOPAUSE carries two different quantities. A watch with the interval timer
  // option gets the speed in hundredths, and AUTOSTART stays 0 even if the host asks for it. A
  // watch with the separate autostart and autopause options gets minutes, and the autostart switch
  // is honoured.
  auto interval =
      watch("Plenn", {1, 0, 0}, "<custommodeconfig><intervaltimer/></custommodeconfig>");
  auto older =
      watch("Plenn", {1, 0, 0}, "<custommodeconfig><autostart/><autopause/></custommodeconfig>");
  // For speeds, 2.5 becomes 250 and 0.016 becomes 1.6, rounded to 2. In binary floating point 0.29
  // * 100 falls just below 29, so cutting off the fraction would give 28. Unreadable text gives 0.
  // For minutes, 12 passes through, while 300 is written as 0, neither clamped nor wrapped.
  const struct {
    TestWatch* device;
    const char* settings;
    const char* autopause;
    const char* autostart;
  } cases[] = {
      {interval.get(), "<autopause><speed>2.5</speed></autopause>", "250", "0"},
      // Rounded to the nearest hundredth: the value does not drift on saves.
      {interval.get(), "<autopause><speed>0.29</speed></autopause>", "29", "0"},
      {interval.get(),
       "<autopause><speed>0.016</speed></autopause><autostart><use>true</use>"
       "</autostart>",
       "2", "0"},
      {interval.get(), "<autopause><speed>fast</speed></autopause>", "0", "0"},
      {older.get(), "<autopause><minutes>300</minutes></autopause>", "0", "0"},
      {older.get(),
       "<autopause><minutes>12</minutes></autopause><autostart><use>true</use>"
       "</autostart>",
       "12", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    const ptree out = record(c.device, c.settings);
    EXPECT_EQ(valueOf(out, "AUTOPAUSE"), c.autopause);
    EXPECT_EQ(valueOf(out, "AUTOSTART"), c.autostart);
  }
}

TEST_F(SettingsRecordTest, IntervalGroups) {
  // The first interval has both a time and a distance, the second is missing and the third has a
  // distance alone. This covers the choice between the two measures and the filling of a gap in
  // the middle.
  auto interval =
      watch("Plenn", {1, 0, 0}, "<custommodeconfig><intervaltimer/></custommodeconfig>");
  LogCapture log;
  const ptree out = record(interval.get(),
                           "<intervaltimer><interval1><time>60</time><distance>400</distance>"
                           "</interval1><interval3><distance>400</distance></interval3>"
                           "</intervaltimer>");
  // The three groups use identical element names, INT_TIMER_1_TYPE and INT_TIMER_1_LEN, so the
  // values are collected in order of appearance instead of being looked up by name.
  std::vector<std::string> types;
  std::vector<std::string> lengths;
  for (const auto& [key, data] : out) {
    if (data.get<std::string>("NAME") == "INT_TIMER_1_TYPE")
      types.push_back(data.get<std::string>("VALUE"));
    if (data.get<std::string>("NAME") == "INT_TIMER_1_LEN")
      lengths.push_back(data.get<std::string>("VALUE"));
  }
  // Time wins when both are given: interval one has type 1 and length 60, and its 400 m are not
  // used. Type 0 means distance, but a missing interval also has type 0, so the length of 0 is
  // what sets it apart.
  EXPECT_EQ(types, (std::vector<std::string>{"1", "0", "0"}));
  EXPECT_EQ(lengths, (std::vector<std::string>{"60", "0", "400"}));
  EXPECT_TRUE(
      log.contains("[s] convertSubTreeCustomModeSettings: found interval 0 (60 s, 400 m, type 1)"));
  EXPECT_TRUE(log.contains("found interval 2 (0 s, 400 m, type 0)"));
  // Log messages count intervals from 0, so "interval 1" here is the missing interval2 of the host
  // tree.
  EXPECT_FALSE(log.contains("found interval 1"));
}

// --- Display layouts and field map ----------------------------------------------------------

TEST(FieldMappingTest, PairsAndLookups) {
  // The two directions treat unknown input differently. From host to device, an id without a
  // counterpart, even a negative one, gives 65534. From device to host, an unknown value throws
  // std::out_of_range. Since 65534 maps back to 23, the trip is not reversible for such ids: 18
  // goes out as 65534 and returns as 23.
  const FieldMapping map;
  EXPECT_EQ(map.size(), 64u);
  EXPECT_EQ(map.getDeviceType(31), 48);
  EXPECT_EQ(map.getDeviceType(23), 65534);
  EXPECT_EQ(map.getDeviceType(18), 65534);
  EXPECT_EQ(map.getDeviceType(-1), 65534);
  EXPECT_EQ(map.getDeviceType(105), 65534);
  EXPECT_EQ(map.getDeviceType(71), 173);
  EXPECT_EQ(map.getHostId(65534), 23);
  EXPECT_EQ(map.getHostId(48), 31);
  EXPECT_THROW(map.getHostId(2), std::out_of_range);
  for (int id : {18, 24, 26, 27, 28, 29, 30, 43, 44, 45, 46, 47, 55, 72, 99})
    EXPECT_EQ(map.getDeviceType(id), 65534) << id;
}

// One display as the host describes it and the row expected for it. The host text holds just the
// children of a display element, because the method under test is handed that node directly.
struct LayoutCase {
  const char* what;
  const char* host;
  DisplayRow expected;
};

TEST_F(CustomModeForwardTest, DisplayLayouts) {
  // A row is template, display type and fields, each field being slot, value and view list. In
  // "two rows", host rows 8 and 3 map to 10 and 12, and views 8, 20 and 99 map to 10, 1 and 65534,
  // as 99 has no counterpart; the names of the view children play no part. The barometer layout
  // does not use the host's row or view. A missing, unlisted or unreadable type falls back to
  // template 262 with the single value 65534.
  const LayoutCase cases[] = {
      {"empty", "", {262, 10, {{0, 65534, {}}}}},
      {"graph, no row", "<type>1</type>", {257, 10, {{0, 6, {}}, {1, 32, {}}, {2, 5, {}}}}},
      {"graph, heart rate",
       "<type>1</type><row1>11</row1>",
       {257, 10, {{0, 21, {}}, {1, 22, {}}, {2, 5, {}}}}},
      {"graph, rule 2",
       "<type>1</type><row1>102</row1>",
       {257, 10, {{0, 53, {}}, {1, 111, {}}, {2, 5, {}}}}},
      {"graph without companion", "<type>1</type><row1>2</row1>", {257, 10, {{2, 5, {}}}}},
      {"single", "<type>4</type><row1>8</row1><row2>3</row2>", {262, 10, {{0, 10, {}}}}},
      {"two rows",
       "<type>5</type><row1>8</row1><row2>3</row2><views><a>8</a><b>20</b><c>99</c></views>",
       {260, 10, {{0, 10, {}}, {1, 12, {}}, {2, 0, {10, 1, 65534}}}}},
      {"one row without views",
       "<type>6</type><row1>16</row1>",
       {261, 10, {{0, 28, {}}, {1, 0, {}}}}},
      {"barometer",
       "<type>8</type><row1>16</row1><views><v>3</v></views>",
       {257, 10, {{0, 7, {}}, {1, 14, {}}, {2, 0, {13, 1, 18}}}}},
      {"type 9", "<type>9</type>", {257, 10, {{0, 173, {}}, {1, 176, {}}, {2, 10, {}}}}},
      {"unlisted type", "<type>7</type><row1>8</row1>", {262, 10, {{0, 65534, {}}}}},
      {"type text", "<type>five</type>", {262, 10, {{0, 65534, {}}}}},
      {"heart-rate belt without the Vesmora set",
       "<requiresHRBelt>true</requiresHRBelt>",
       {262, 10, {{0, 65534, {}}}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    QuarnelCustomModeConverter converter(plain.get(), "");
    ptree out;
    EXPECT_TRUE(converter.convertSubTreeCustomModeDisplaysDisplay(fromXml(c.host), out));
    // The wrapper gives the display an element header of its own, so the encoded bytes line up
    // with displayBytes, which describes a complete display.
    ptree wrapped;
    wrapped.push_back({"EXERCISE_MODES_DISPLAY", out});
    EXPECT_EQ(encodeContent(wrapped, false), displayBytes(c.expected));
  }
}

TEST_F(CustomModeForwardTest, DisplayTypeAndLegacyForm) {
  // With the vesmoraDisplays option, a required heart rate belt changes the display type from 10
  // to 33 and leaves the template at 261. The layout table above shows that the same flag has no
  // effect without the option.
  auto vesmora =
      watch("Plenn", {1, 0, 0}, "<custommodeconfig><vesmoraDisplays/></custommodeconfig>");
  const struct {
    const char* flag;
    unsigned type;
  } belts[] = {{"true", 33}, {"1", 33}, {"false", 10}, {"maybe", 10}};
  for (const auto& c : belts) {
    QuarnelCustomModeConverter converter(vesmora.get(), "");
    ptree out;
    converter.convertSubTreeCustomModeDisplaysDisplay(
        fromXml(std::string("<type>6</type><requiresHRBelt>") + c.flag + "</requiresHRBelt>"), out);
    EXPECT_EQ(out.get<unsigned>("EXERCISE_MODES_DISP_SETTING.DATA.VALUE"), 261u);
    ptree wrapped;
    // Any key will do here, since displayKinds looks at the display nodes and not at their names.
    wrapped.push_back({"x", out});
    EXPECT_EQ(displayKinds(wrapped), (std::vector<std::pair<unsigned, unsigned>>{{261, c.type}}))
        << c.flag;
  }

  // The presence of the legacy option counts, not its text: the element says "false" and the
  // legacy form is used all the same.
  auto legacy =
      watch("Plenn", {1, 0, 0},
            "<legacy><no_exercise_display_type>false</no_exercise_display_type></legacy>");
  QuarnelCustomModeConverter converter(legacy.get(), "");
  ptree out;
  converter.convertSubTreeCustomModeDisplaysDisplay(fromXml("<type>6</type><row1>8</row1>"), out);
  // In the legacy form the setting element holds a template name as its own text and has no DATA
  // children. The display type is therefore not written at all, and the codec turns the name into
  // the number 261.
  EXPECT_EQ(out.get<std::string>("EXERCISE_MODES_DISP_SETTING"), "PID_RUNNER_GPS_TEMPLATE_5");
  EXPECT_TRUE(out.get_child("EXERCISE_MODES_DISP_SETTING").empty());
  ptree wrapped;
  wrapped.push_back({"EXERCISE_MODES_DISPLAY", out});
  EXPECT_EQ(encodeContent(wrapped, false),
            el(262, {value(263, 261), fieldBytes({0, 10, {}}), fieldBytes({1, 0, {}})}));

  EXPECT_THROW(converter.convertSubTreeCustomModeDisplaysDisplay(
                   fromXml("<type>5</type><views><v>x</v></views>"), out),
               boost::property_tree::ptree_bad_data);
}

// --- Fixed displays -------------------------------------------------------------------------

TEST_F(CustomModeForwardTest, IntervalDisplayWorkedExample) {
  // The interval display is checked twice, as bytes and as a tree, because the bytes alone do not
  // show the element names.
  QuarnelCustomModeConverter converter(plain.get(), "");
  ptree display;
  ASSERT_TRUE(converter.createCustomModeIntervalDisplay(display));
  ptree wrapped;
  wrapped.push_back({"EXERCISE_MODES_DISPLAY", display});
  EXPECT_EQ(encodeContent(wrapped, false), displayBytes(kInterval));
  // The setting comes before its fields. The codec writes children in tree order, so a builder
  // that appended the setting last would change the bytes too.
  std::vector<std::string> keys;
  for (const auto& [key, child] : display) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"EXERCISE_MODES_DISP_SETTING", "EXERCISE_MODES_DISP_FIELD",
                                      "EXERCISE_MODES_DISP_FIELD", "EXERCISE_MODES_DISP_FIELD"}));
  EXPECT_EQ(display.get<std::string>("EXERCISE_MODES_DISP_SETTING.DATA.NAME"), "TEMPLATE");

  // Here the legacy option is an empty element, which again is enough to select the legacy form.
  // The fields stay the same as in the ordinary display; the setting alone differs, with the
  // template name standing for 260.
  auto legacy = watch("Plenn", {1, 0, 0}, "<legacy><no_exercise_display_type/></legacy>");
  QuarnelCustomModeConverter legacyConverter(legacy.get(), "");
  ptree legacyDisplay;
  legacyConverter.createCustomModeIntervalDisplay(legacyDisplay);
  EXPECT_EQ(legacyDisplay.get<std::string>("EXERCISE_MODES_DISP_SETTING"),
            "PID_RUNNER_GPS_TEMPLATE_4");
  ptree legacyWrapped;
  legacyWrapped.push_back({"EXERCISE_MODES_DISPLAY", legacyDisplay});
  std::vector<Bytes> parts{value(263, 260)};
  for (const FieldRow& field : kInterval.fields) parts.push_back(fieldBytes(field));
  EXPECT_EQ(encodeContent(legacyWrapped, false), elv(262, parts));
  // A legacy name without a value id goes out as an empty setting.
  ptree drill;
  legacyConverter.createCustomModeSwimmingDrillDisplay(drill);
  ptree drillWrapped;
  drillWrapped.push_back({"EXERCISE_MODES_DISPLAY", drill});
  std::vector<Bytes> drillParts{el(263)};
  for (const FieldRow& field : kDrill.fields) drillParts.push_back(fieldBytes(field));
  EXPECT_EQ(encodeContent(drillWrapped, false), elv(262, drillParts));
}

TEST_F(CustomModeForwardTest, TemplatesOfTheBuilders) {
  // The builders in the table below capture this converter by reference, so it has to be declared
  // before the table and live as long as the loop runs.
  QuarnelCustomModeConverter c(plain.get(), "");
  using Build = std::function<void(ptree&)>;
  // Pairs each builder with the row it must produce. The lambdas return nothing, so the loop
  // judges the builders by their bytes and not by their return values. Note the slot numbers:
  // several displays start at slot 1 and others at slot 0, and a slot with value 0 may carry a
  // view list, as in the clock row with its eight entries.
  const std::pair<Build, DisplayRow> cases[] = {
      {[&](ptree& d) { c.createCustomModeCompassDisplay(d, Tessarine::Quarnel::COMPASS_NAVIGATE); },
       kCompass0},
      {[&](ptree& d) {
         c.createCustomModeCompassDisplay(d, Tessarine::Quarnel::COMPASS_MILS_NAVIGATE);
       },
       kCompass1},
      {[&](ptree& d) { c.createCustomModeCompassDisplay(d, Tessarine::Quarnel::COMPASS_MILS); },
       kCompass2},
      {[&](ptree& d) { c.createCustomModeCompassDisplay(d, Tessarine::Quarnel::COMPASS_CARDINAL); },
       kCompass3},
      {[&](ptree& d) { c.createCustomModeNaviDisplay(d, true); }, kNavi},
      {[&](ptree& d) { c.createCustomModeMapDisplay(d); }, kMap},
      {[&](ptree& d) { c.createCustomModeDeveloperDisplay(d); }, kDeveloper},
      {[&](ptree& d) { c.createCustomModeGuidanceDisplay(d); }, kGuidance},
      {[&](ptree& d) { c.createCustomModesClockOBDisplay(d); },
       {305, 19, {{1, 189, {}}, {2, 1, {}}, {3, 0, {132, 2, 6, 133, 167, 68, 27, 156}}}}},
      {[&](ptree& d) { c.createCustomModesBaroOBDisplay(d); },
       {260, 32, {{1, 184, {}}, {2, 7, {}}, {3, 0, {13, 132, 18}}}}},
      {[&](ptree& d) { c.createCustomModeBaroGraphOBDisplay(d); },
       {257, 18, {{1, 184, {}}, {2, 14, {}}, {3, 7, {}}}}},
      {[&](ptree& d) { c.createCustomModesAltiOBDisplay(d); },
       {260, 31, {{1, 183, {}}, {2, 6, {}}, {3, 0, {13, 132, 134}}}}},
      {[&](ptree& d) { c.createCustomModeAltiGraphOBDisplay(d); },
       {257, 17, {{1, 183, {}}, {2, 15, {}}, {3, 6, {}}}}},
      {[&](ptree& d) { c.createCustomModesNaviInfoDisplay(d); },
       {306, 25, {{1, 50, {}}, {2, 25, {}}, {3, 193, {}}}}},
      {[&](ptree& d) { c.createCustomModeHuntDisplay(d); },
       {260, 46, {{1, 222, {}}, {2, 218, {}}, {3, 221, {}}}}},
      {[&](ptree& d) { c.createCustomModeCatchDisplay(d); },
       {260, 47, {{1, 219, {}}, {2, 220, {}}, {3, 221, {}}}}},
      {[&](ptree& d) { c.createCustomModeMoonPhaseDisplay(d); },
       {307, 39, {{1, 214, {}}, {2, 215, {}}, {3, 132, {}}}}},
      {[&](ptree& d) { c.createCustomModeMoonShapeDisplay(d); },
       {308, 45, {{1, 214, {}}, {2, 216, {}}, {3, 217, {}}}}},
      {[&](ptree& d) { c.createCustomModeSwimmingStyleDisplay(d); },
       {272, 60, {{0, 64, {}}, {1, 65, {}}, {2, 82, {}}}}},
      {[&](ptree& d) { c.createCustomModeDevEngineDisplay1(d); },
       {260, 10, {{0, 82, {}}, {1, 95, {}}, {2, 0, {84, 1, 5, 10, 11}}}}},
  };
  for (const auto& [build, row] : cases) {
    // Each builder gets an empty tree, as fields of an earlier display would otherwise stay in it.
    ptree display;
    build(display);
    ptree wrapped;
    wrapped.push_back({"EXERCISE_MODES_DISPLAY", display});
    EXPECT_EQ(encodeContent(wrapped, false), displayBytes(row))
        << row.templateId << "/" << row.displayType;
  }
  // The value 4 lies outside the four compass kinds used above. The method then returns true and
  // leaves the tree empty, so a caller cannot detect this from the return value.
  ptree none;
  EXPECT_TRUE(c.createCustomModeCompassDisplay(
      none, static_cast<Tessarine::Quarnel::CompassDisplayType>(4)));
  EXPECT_TRUE(none.empty());
  // An existing setting is replaced, fields are appended.
  ptree again;
  // Running two builders on one tree leaves the setting of the second (512) and the fields of
  // both. Callers that want a proper display must therefore start from an empty node.
  c.createCustomModeMapDisplay(again);
  c.createCustomModeDeveloperDisplay(again);
  EXPECT_EQ(again.count("EXERCISE_MODES_DISP_SETTING"), 1u);
  EXPECT_EQ(again.get<std::string>("EXERCISE_MODES_DISP_SETTING.DATA.VALUE"), "512");
  EXPECT_EQ(again.count("EXERCISE_MODES_DISP_FIELD"), 2u);
}

TEST_F(CustomModeForwardTest, FixedDisplayOrders) {
  // The order matters as much as the selection. The altigraph of the Hollin sits between
  // navigation and map, and guidance comes last. A swimming mode has the drill display in place of
  // compass, navigation and map, yet still gets guidance. On a watch with no_swimming, the same
  // activity is treated like any other.
  const struct {
    const char* what;
    const char* model;
    const char* options;
    bool swimming;
    std::vector<std::pair<unsigned, unsigned>> kinds;
    // A part of the trace message that explains why a display was left out; an empty text means
    // the case checks no message.
    const char* traceLine;
  } cases[] = {
      {"Plenn", "Plenn", "", false, kindsOf({kCompass0, kCompass1, kNavi, kMap}),
       "did not add interval display for legacy support (NspEndDevice)"},
      {"Hollin", "Hollin", "", false, kindsOf({kCompass0, kCompass1, kNavi, kAltigraph, kMap}), ""},
      {"no compass, no map, interval", "Hollin",
       "<legacy><no_exercise_compass/><no_exercise_map/></legacy><custommodeconfig><intervaltimer/>"
       "</custommodeconfig>",
       false, kindsOf({kInterval}), "did not add exercise map for legacy support (NspEndDevice)"},
      {"guidance", "Plenn", "<custommodeconfig><guidance/></custommodeconfig>", false,
       kindsOf({kCompass0, kCompass1, kNavi, kMap, kGuidance}), ""},
      {"swimming with guidance", "Plenn", "<custommodeconfig><guidance/></custommodeconfig>", true,
       kindsOf({kDrill, kGuidance}), "did not add interval display for legacy support"},
      {"swimming on a watch without swimming", "Plenn", "<legacy><no_swimming/></legacy>", true,
       kindsOf({kCompass0, kCompass1, kNavi, kMap}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto device = watch(c.model, {1, 0, 0}, c.options);
    QuarnelCustomModeConverter converter(device.get(), "");
    LogCapture log;
    // Activity 6 is the one that selects the swimming displays here; 3 stands for an ordinary
    // activity.
    const std::string activity = c.swimming ? "6" : "3";
    // The displays element of the host is empty, so all displays found afterwards come from the
    // fixed set.
    ASSERT_TRUE(converter.convertTreeToDevice(
        fromXml("<custom_modes><custom_mode><settings><activityid>" + activity +
                "</activityid></settings><displays/></custom_mode></custom_modes>")));
    EXPECT_EQ(displayKinds(converter.deviceTree().get_child(
                  "DEVICE_CUSTOM.EXERCISE_MODES.EXERCISE_MODES_MODE.EXERCISE_MODES_DISPLAYS")),
              c.kinds);
    if (*c.traceLine) {
      EXPECT_TRUE(log.has(LOG_LEVEL_TRACE, c.traceLine));
    }
  }
  // A displays block of a mode without settings gets the ordinary ones.
  auto device = watch("Plenn", {1, 0, 0}, "");
  // With no settings there is no activity id to examine, and the mode is handled as one that is
  // not swimming.
  QuarnelCustomModeConverter converter(device.get(), "");
  ASSERT_TRUE(converter.convertTreeToDevice(
      fromXml("<custom_modes><custom_mode><displays/></custom_mode></custom_modes>")));
  EXPECT_EQ(displayKinds(converter.deviceTree().get_child(
                "DEVICE_CUSTOM.EXERCISE_MODES.EXERCISE_MODES_MODE.EXERCISE_MODES_DISPLAYS")),
            kindsOf({kCompass0, kCompass1, kNavi, kMap}));
}

// These rows go through kindsOf, so their fields are left empty. Several share a template and
// differ in the type alone, such as 260 with 31, 32, 46 and 47, which is why the tests compare
// pairs. Mind the spelling: kAltiGraph here and kAltigraph are different rows, and the full
// selection below contains both.
const DisplayRow kClock{305, 19, {}};
const DisplayRow kBaro{260, 32, {}};
const DisplayRow kBaroGraph{257, 18, {}};
const DisplayRow kAlti{260, 31, {}};
const DisplayRow kAltiGraph{257, 17, {}};
const DisplayRow kHunt{260, 46, {}};
const DisplayRow kCatch{260, 47, {}};
const DisplayRow kMoonPhase{307, 39, {}};
const DisplayRow kMoonShape{308, 45, {}};

// Calls the selection directly on an empty tree, without a host conversion around it, so the
// result depends on the options of the watch alone.
std::vector<std::pair<unsigned, unsigned>> fixedKinds(TestWatch* device) {
  QuarnelCustomModeConverter converter(device, "");
  ptree displays;
  converter.addCustomModeFixedDisplays(displays);
  return displayKinds(displays);
}

TEST_F(CustomModeForwardTest, VesmoraSelection) {
  // The options for no map, interval timer and guidance are set to show that they have no
  // influence on this set: the map is still there, and neither an interval nor a guidance display
  // appears. The second compass is the mils one, not the mils navigation one of the ordinary set.
  auto bare = watch("Plenn", {1, 0, 0},
                    "<legacy><no_exercise_map/></legacy><custommodeconfig><vesmoraDisplays/>"
                    "<intervaltimer/><guidance/></custommodeconfig>");
  EXPECT_EQ(fixedKinds(bare.get()), kindsOf({kMap, kCompass0, kCompass2, kClock, kBaro, kBaroGraph,
                                             kAlti, kAltiGraph, kNavi}));
  // The four sub-options add six displays to the nine above, each at its own place: hunting and
  // catch at the front, the cardinal compass after the other compasses, the altigraph after
  // navigation and the two moon displays at the end.
  auto all = watch("Plenn", {1, 0, 0},
                   "<custommodeconfig><vesmoraDisplays><huntingFishing/><cardinalCompass/>"
                   "<altiGraph/><moonCalendar/></vesmoraDisplays></custommodeconfig>");
  EXPECT_EQ(fixedKinds(all.get()),
            kindsOf({kHunt, kCatch, kMap, kCompass0, kCompass2, kCompass3, kClock, kBaro,
                     kBaroGraph, kAlti, kAltiGraph, kNavi, kAltigraph, kMoonPhase, kMoonShape}));
}

TEST_F(CustomModeForwardTest, MatchRules) {
  // All rules of a match block have to hold, so gte 1.2.0 with lt 2.0.0 forms a range that
  // includes 1.2.0 and excludes 2.0.0. A rule without op asks for equality. Operators are
  // case-sensitive: "GTE" is unknown, gets logged as an error and does not reject the watch. An
  // hwVersion rule is not judged by the firmware, as 2.0.0 fails gte 1.0.0 there. An empty block
  // matches.
  const struct {
    const char* match;
    NspVersion firmware;
    bool accepted;
  } cases[] = {
      {"<swVersion op=\"gte\">1.5.0</swVersion>", {1, 4, 9}, false},
      {"<swVersion op=\"gte\">1.5.0</swVersion>", {1, 5, 0}, true},
      {"<swVersion op=\"gte\">1.5.0</swVersion>", {2, 0, 0}, true},
      {"<swVersion op=\"gte\">1.2.0</swVersion><swVersion op=\"lt\">2.0.0</swVersion>",
       {1, 1, 9},
       false},
      {"<swVersion op=\"gte\">1.2.0</swVersion><swVersion op=\"lt\">2.0.0</swVersion>",
       {1, 2, 0},
       true},
      {"<swVersion op=\"gte\">1.2.0</swVersion><swVersion op=\"lt\">2.0.0</swVersion>",
       {1, 9, 99},
       true},
      {"<swVersion op=\"gte\">1.2.0</swVersion><swVersion op=\"lt\">2.0.0</swVersion>",
       {2, 0, 0},
       false},
      {"<swVersion>1.5.0</swVersion>", {1, 5, 0}, true},
      {"<swVersion>1.5.0</swVersion>", {1, 5, 1}, false},
      {"<swVersion op=\"GTE\">9.0.0</swVersion>", {1, 0, 0}, true},
      {"<hwVersion op=\"gte\">1.0.0</hwVersion>", {2, 0, 0}, false},
      {"", {1, 0, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.match) + " for " + c.firmware.toString());
    auto device =
        watch("Plenn", c.firmware,
              std::string("<custommodeconfig><vesmoraDisplays><huntingFishing><match>") + c.match +
                  "</match></huntingFishing></vesmoraDisplays></custommodeconfig>");
    QuarnelCustomModeConverter converter(device.get(), "");
    LogCapture log;
    EXPECT_EQ(converter.matchCustomModeConfig("custommodeconfig.vesmoraDisplays.huntingFishing"),
              c.accepted);
    if (std::string(c.match).find("GTE") != std::string::npos) {
      EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "MatchPort::doesntMatch: unknown operand 'GTE'"));
    }
    // Hunting and catch come first when the option matches.
    const auto kinds = fixedKinds(device.get());
    // front() needs a non-empty list. That holds in either case, because the vesmoraDisplays
    // option brings its basic displays even when hunting is rejected.
    EXPECT_EQ(kinds.front() == std::make_pair(260u, 46u), c.accepted);
    // An option that is missing from the configuration does not match, in contrast to one that is
    // present with an empty match block.
    EXPECT_FALSE(converter.matchCustomModeConfig("custommodeconfig.vesmoraDisplays.moonCalendar"));
  }
  // A version that cannot be parsed raises an exception instead of counting as no match. The test
  // leaves the type of the exception open.
  auto broken = watch("Plenn", {1, 0, 0},
                      "<custommodeconfig><vesmoraDisplays><altiGraph><match><swVersion>1.x"
                      "</swVersion></match></altiGraph></vesmoraDisplays></custommodeconfig>");
  QuarnelCustomModeConverter converter(broken.get(), "");
  EXPECT_ANY_THROW(converter.matchCustomModeConfig("custommodeconfig.vesmoraDisplays.altiGraph"));
}

// --- Image size -------------------------------------------------------------------------------

TEST_F(CustomModeForwardTest, ImageOfExactly10240BytesFails) {
  // Sport modes of activity ids (10 bytes each) and exercises (6 bytes each)
  // fill the image to the byte.
  const auto hostWith = [](int exercises, int activityModes) {
    // The single custom mode has id 1 so that each exercise reference finds it. References to an
    // unknown id would be dropped and add no bytes, which would upset the calculation below.
    std::string xml =
        "<custom_modes><custom_mode><settings><custommodeid>1</custommodeid>"
        "</settings></custom_mode></custom_modes><sport_modes><sport_mode>";
    for (int i = 0; i < exercises; ++i) xml += "<exercise>1</exercise>";
    xml += "</sport_mode>";
    for (int i = 0; i < activityModes; ++i)
      xml += "<sport_mode><activityid>1</activityid></sport_mode>";
    return fromXml(xml + "</sport_modes>");
  };
  QuarnelCustomModeConverter converter(plain.get(), "");
  // The size without any filler is measured rather than written down, so the test keeps working if
  // the settings record changes length, provided that the length stays even.
  ASSERT_TRUE(converter.convertTreeToDevice(hostWith(0, 0)));
  const std::uint32_t base = converter.imageLength();
  // The limit is exclusive: an image of 10240 bytes is refused and one of 10238 is accepted. Since
  // the filler pieces have even sizes, 10238 is the nearest smaller size they can reach.
  for (const std::uint32_t target : {10240u, 10238u}) {
    const std::uint32_t missing = target - base;
    // Looks for the fewest ten-byte pieces that leave a remainder divisible by six. Ten leaves 4
    // when divided by 6, so an even gap needs at most two: a remainder of 4 takes one piece and a
    // remainder of 2 takes two, as 20 also leaves 2. An odd gap would have no solution and the
    // loop would not end.
    int activityModes = 0;
    while ((missing - 10 * activityModes) % 6 != 0) ++activityModes;
    const int exercises = static_cast<int>((missing - 10 * activityModes) / 6);
    const bool fits = converter.convertTreeToDevice(hostWith(exercises, activityModes));
    // The length is reported for the refused image as well, which proves that the failure happens
    // at exactly 10240 bytes and not because the filler missed its target.
    EXPECT_EQ(converter.imageLength(), target);
    EXPECT_EQ(fits, target < 10240u) << target;
  }
}

}  // namespace
