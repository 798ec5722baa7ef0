// The tree adapter's road straight to JSON (convertToJson) against the
// road through a tree (convert, then the JSON adapter's convert by the same
// rules): a table of rule sets of every rule kind, each run over a table
// of source trees with and without nulls, must give the same JSON text or
// the same failure.
#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>
#include <sstream>
#include <string>
#include <typeinfo>

#include "support/XmlText.h"
#include "sync/JSONAdapter.h"
#include "sync/TreeAdapter.h"

namespace {

namespace pt = boost::property_tree;
using Ombrel::JSONAdapter;
using Tree = pt::ptree;

Tree xml(const std::string& text) { return TestSupport::xmlTree(text); }

// The JSON text of a road, or the failure's type and text.
template <typename Road>
std::string outcome(Road&& road) {
  // The conversion and the serialization both run inside the try, so a road that fails only when
  // its JSON is written out still yields a comparable text.
  try {
    return JSONAdapter::serialize(road());
  } catch (const std::exception& e) {
    // The dynamic type is part of the text, so both roads have to throw the same class with the
    // same message. Changing the wording of an exception on one road alone breaks the comparison.
    return std::string("failure ") + typeid(e).name() + ": " + e.what();
  }
}

// One set of rules for both roads. The name appears only in the trace of a failing comparison; the
// nodes are wrapped in a tree element before they reach the adapter.
struct RuleSet {
  const char* name;
  const char* format;
  const char* nodes;
};

// The plain sets go straight to JSON; the others through the tree.
const RuleSet kRuleSets[] = {
    {"plain", "2",
     R"(<node key="Time" target="LocalTime" type="string"/>
        <node key="HR" target="HeartRate" type="uint8" unit="bpm"/>
        <node key="Alt" target="Altitude" type="int16"/>
        <node key="Speed" target="Speed" type="double" unit="km/h" decimals="2"/>
        <node key="Temp" target="Temperature" type="double" unit="celsius" decimals="1"/>
        <node key="Dist" target="Distance" type="uint32"/>
        <node key="Ratio" target="Ratio" type="float"/>
        <node key="Big" target="Big" type="int32"/>
        <node key="Small" target="Small" type="int8"/>
        <node key="Word" target="Word" type="uint16"/>
        <node key="Flag" target="Flag" type="bool"/>)"},
    {"bounds, defaults and converters", "2",
     R"(<node key="HR" target="HeartRate" type="uint32" min="40" max="200" default="60"/>
        <node key="Alt" target="Altitude" type="double" default="5" unit="km/h" converter="complement"/>
        <node key="Flag" target="Flag" type="bool" converter="invert" default="0"/>
        <node key="Dist" target="Distance" type="int32" decimals="-1" converter="unknown"/>
        <node key="Speed" target="Speed" type="double" decimals="0" min="-1.5" max="2.5"/>
        <node key="Time" target="LocalTime" type="string" default="none yet"/>
        <node key="Word" target="Word" type="uint8" unit="rpm" max="100"/>
        <node key="Temp" target="Temperature" type="double" unit="none"/>)"},
    {"dotted targets", "2",
     R"(<node key="HR" target="Heart.Rate" type="uint8"/>
        <node key="Deep.Value" target="Heart.Zone" type="double"/>
        <node key="Time" target="Times.Local.Text" type="string"/>)"},
    {"unit pair without conversion", "2",
     R"(<node key="HR" target="HeartRate" type="uint8"/>
        <node key="Speed" target="Speed" type="double" unit="celsius" decimals="1"/>)"},
    {"bad default", "2",
     R"(<node key="HR" target="HeartRate" type="uint8" default="many"/>)"},
    {"bad bound", "2",
     R"(<node key="Speed" target="Speed" type="double" max="fast"/>)"},
    {"mapped values", "2",
     R"(<node key="Mode" target="Mode" type="uint8">
          <value source="Run" target="1" type="string"/><value source="Walk" target="2" type="string"/>
        </node>
        <node key="HR" target="HeartRate" type="uint8"/>)"},
    {"list item", "2",
     R"(<node key="Laps.Lap[].Time" target="FirstLap" type="double" index="0"/>
        <node key="HR" target="HeartRate" type="uint8"/>)"},
    {"dates and activities", "2",
     R"(<node key="Date" target="Year" type="uint16" converter="dateYear"/>
        <node key="Date" target="Day" type="string" converter="dateOnly"/>
        <node key="Sport" target="ActivityID" type="uint16" converter="activityMap"/>)"},
    {"array", "2",
     R"(<node key="List" target="List" type="array"><listItem key="Item" target="List"/></node>)"},
    {"repeated target", "2",
     R"(<node key="HR" target="HeartRate" type="uint8"/>
        <node key="Word" target="HeartRate" type="uint16"/>)"},
    {"target inside another", "2",
     R"(<node key="HR" target="Heart" type="uint8"/>
        <node key="Word" target="Heart.Rate" type="uint16"/>)"},
    {"odd paths", "2",
     R"(<node key="HR" target="Heart..Rate" type="uint8"/>
        <node key="Word" target="Word." type="uint16"/>)"},
    {"no type", "2",
     R"(<node key="HR" target="HeartRate"/>
        <node key="Word" target="Word" type="uint16"/>)"},
    {"no key, with a default", "2",
     R"(<node target="Constant" type="uint8" default="7"/>
        <node key="Word" target="Word" type="uint16"/>)"},
    {"unknown type", "2", R"(<node key="HR" target="HeartRate" type="colour"/>)"},
    {"plain-value rules", "",
     R"(<node key="HR" target="HeartRate" type="uint8" unit="bpm"/>
        <node key="Time" target="LocalTime" type="string"/>)"},
};

// Besides an empty source and one with ordinary values, the entries probe the limits of the rule
// types. For example 255.5 becomes 256 when rounded, one more than a uint8 holds, 65536 is one
// more than a uint16 holds, and 9007199254740993 is 2 to the power 53 plus one, which a double
// cannot represent exactly. Others use blanks, signs, leading zeros, exponents or plain words. The
// copy test takes the entry at index 1, so that one must stay in its place.
const char* const kSources[] = {
    "<s/>",
    "<s><Time>2014-05-01T10:00:00.250</Time><HR>2.5</HR><Alt>-12</Alt><Speed>3.14159</Speed>"
    "<Temp>295.15</Temp><Dist>123456</Dist><Ratio>0.1</Ratio><Big>2147483647</Big>"
    "<Small>-128</Small><Word>65535</Word><Flag>1</Flag><Mode>Walk</Mode>"
    "<Deep><Value>4.5</Value></Deep><Date>2014-05-01</Date><Sport>Running</Sport>"
    "<Laps><Lap><Time>61.5</Time></Lap></Laps><List><Item>1</Item><Item>2</Item></List></s>",
    "<s><HR>300</HR><Alt>40000</Alt><Speed>1e308</Speed><Dist>-5</Dist><Ratio>1e40</Ratio>"
    "<Big>3000000000</Big><Small>200</Small><Word>-1</Word><Flag>7</Flag></s>",
    "<s><HR> 12 </HR><Alt>+7</Alt><Speed>nan</Speed><Dist>1.5e3</Dist><Ratio>abc</Ratio>"
    "<Big>-2147483648</Big><Small>007</Small><Word>0x10</Word><Flag>yes</Flag><Time></Time></s>",
    "<s><HR>-0</HR><Alt>-0.5</Alt><Speed>-0</Speed><Dist>18446744073709551615</Dist>"
    "<Ratio>-3.4e38</Ratio><Big>99999999999999999999</Big><Word>2.5</Word><Flag>0</Flag></s>",
    "<s><HR>255.5</HR><Alt>32767.5</Alt><Speed>4.9e-324</Speed><Dist>1e17</Dist>"
    "<Ratio>1e-46</Ratio><Big>-2147483648.5</Big><Small>-128.5</Small><Word>65536</Word>"
    "<Temp>-1e-310</Temp><Flag>256</Flag></s>",
    "<s><Dist>9007199254740993</Dist><Speed>-1e308</Speed><Temp>1e309</Temp><Alt>-32768</Alt>"
    "<Big>2147483647.4</Big><HR>-1</HR><Word>0</Word><Small>127</Small></s>",
};

// The road through a tree is the reference and no JSON text is written down here. With 17 rule
// sets, 7 sources and both settings for nulls this makes 238 comparisons. A new rule kind needs a
// row in the rule table, and it is then run against every source.
TEST(TreeAdapterJson, StraightRoadMatchesTheRoadThroughATree) {
  for (const RuleSet& set : kRuleSets) {
    // The parsed document has an outer root, and get_child takes the tree element out of it, as
    // the adapter expects. The adapter is const and is reused for all sources of the set, so one
    // conversion must not influence the next.
    const TreeAdapter rules("t", xml(std::string("<tree>") + set.nodes + "</tree>").get_child("tree"),
                            set.format);
    for (const char* sourceText : kSources) {
      const Tree source = xml(sourceText).get_child("s");
      for (const bool includeNulls : {false, true}) {
        SCOPED_TRACE(std::string(set.name) + " / " + sourceText +
                     (includeNulls ? " / with nulls" : ""));
        // Both steps of this road sit in one lambda, so an exception from the conversion and one
        // from the JSON step count alike as the outcome. The target is a fresh tree for each run,
        // which keeps nodes of an earlier source out of the result.
        const std::string throughTree = outcome([&] {
          Tree converted;
          // The flag false selects the forward direction, from key to target. The other road takes
          // no such flag.
          rules.convert(converted, source, false, "test");
          // The JSON step reads the same rule tree that produced the converted tree. On this road
          // the setting for nulls matters only here, whereas convertToJson gets it in its single
          // call.
          return JSONAdapter::convert(converted, rules.getRuleTree(), nullptr, includeNulls);
        });
        const std::string straight =
            outcome([&] { return rules.convertToJson(source, includeNulls, "test"); });
        EXPECT_EQ(straight, throughTree);
      }
    }
  }
}

// A copy of an adapter converts as the original (the prepared rules are
// shared, the rule tree is copied).
TEST(TreeAdapterJson, CopiesConvertAsTheOriginal) {
  const Tree source = xml(kSources[1]).get_child("s");
  std::string expected;
  // The original lives only inside the lambda, so the result must not depend on it after the
  // return. As it is const it cannot be moved from: a return that is not elided runs the copy
  // constructor. The expected text is made inside, while the original still exists.
  TreeAdapter copy = [&] {
    // The plain rule set at index 0 goes straight to JSON, so the copy has to bring along the
    // prepared rules as well as the rule tree.
    const TreeAdapter original(
        "t", xml(std::string("<tree>") + kRuleSets[0].nodes + "</tree>").get_child("tree"), "2");
    expected = JSONAdapter::serialize(original.convertToJson(source, false, "test"));
    return original;
  }();
  EXPECT_EQ(JSONAdapter::serialize(copy.convertToJson(source, false, "test")), expected);
  // Without this check two equally empty results would pass. The source has an HR value, so its
  // target name must appear in the text.
  EXPECT_NE(expected.find("\"HeartRate\""), std::string::npos);
}

}  // namespace
