// The test adapter document tests/sync/config/ServiceAdapter.xml and the
// shipped config/ServiceAdapter.xml: every tree adapter the synchronisation
// and the move JSON writer name is there and converts device trees into
// service JSON and service answers back into device trees.
#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>
#include <sstream>
#include <string>

#include "support/TempDir.h"
#include "support/XmlText.h"
#include "sync/JSONAdapter.h"
#include "sync/ServiceAdapterFactory.h"

namespace {

namespace pt = boost::property_tree;
using Ombrel::JSONAdapter;
using Tree = pt::ptree;

// Adds nothing but a public default constructor, with which load can make a factory of its own.
class TestFactory : public ServiceAdapterFactory {
 public:
  TestFactory() = default;
};

// Both documents are checked against this one list, so a name added here has to be present in each
// of them.
const char* const kTreeAdapters[] = {
    "device",   "settings",         "settings_zml2rest", "hardware",          "firmware",
    "sport_mode", "custom_mode",    "custom_mode_display", "Plan",            "member_zml2rest",
    "rule",     "waypoints",        "waypoint_zml2rest", "waypoints_zml2rest", "routepoints",
    "timeline", "move",             "Sample"};

std::shared_ptr<ServiceAdapter> load(const char* file) {
  // One factory serves all calls and is filled again from the given file each time. The returned
  // shared pointer keeps its set alive for the test that holds it.
  static TestFactory factory;
  factory.initFromFile((TestSupport::sourceDir() / file).string());
  return factory.getAdapter("Kestrova");
}

Tree xml(const std::string& text) { return TestSupport::xmlTree(text); }

// The parameter is the document's path below the source tree.
class Documents : public ::testing::TestWithParam<const char*> {};

TEST_P(Documents, HoldEveryTreeAdapterAndConvertEmptyTrees) {
  const auto set = load(GetParam());
  ASSERT_TRUE(set);
  for (const char* name : kTreeAdapters) {
    const TreeAdapter* adapter = set->getAdapter(name);
    ASSERT_NE(adapter, nullptr) << name;
    // An adapter that is there but has no rules would pass the conversions below without doing
    // anything, so at least one rule is required.
    EXPECT_NE(adapter->getRuleTree().count("node"), 0u) << name;
    // Nothing to read: no exception, and the JSON holds the defaults only;
    // except that a "dateOnly" rule requires its date.
    bool dateOnly = false;
    for (const auto& [nodeName, node] : adapter->getRuleTree())
      if (node.get<std::string>("<xmlattr>.converter", "") == "dateOnly") dateOnly = true;
    Tree forward, reverse;
    if (dateOnly)
      EXPECT_THROW(adapter->convert(forward, Tree(), false, "tag"), pt::ptree_bad_path) << name;
    else
      EXPECT_NO_THROW(adapter->convert(forward, Tree(), false, "tag")) << name;
    EXPECT_NO_THROW(adapter->convert(reverse, Tree(), true, "tag")) << name;
    // Defaults belong to the forward direction only: an empty answer must not write anything into
    // the device tree.
    EXPECT_TRUE(reverse.empty()) << name;
    // Runs for the dateOnly adapters too, with whatever the failed conversion left in the tree.
    EXPECT_NO_THROW(JSONAdapter::convert(forward, adapter->getRuleTree(), nullptr, false)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Kestrova, Documents,
                         ::testing::Values("tests/sync/config/ServiceAdapter.xml",
                                           "config/ServiceAdapter.xml"));

// Forward: device tree -> service tree -> JSON by the same rules.
std::string toJson(const TreeAdapter& adapter, const Tree& device) {
  Tree service;
  adapter.convert(service, device, false, "user@example.com");
  // The service tree holds texts only; this second pass over the rules gives them their types, so
  // that "185" leaves as the number 185.
  return JSONAdapter::serialize(JSONAdapter::convert(service, adapter.getRuleTree(), nullptr, false));
}

// Reverse: JSON answer -> tree -> device tree.
Tree fromJson(const TreeAdapter& adapter, const std::string& json) {
  Tree device;
  // Nulls are left out, so a null member of an answer counts as one that was not sent.
  adapter.convert(device, JSONAdapter::deserializeToPtree(json, false), true, "user@example.com");
  return device;
}

TEST(KestrovaRulesTest, DeviceTreesBecomeServiceJson) {
  const auto set = load("tests/sync/config/ServiceAdapter.xml");
  ASSERT_TRUE(set);
  // The rows cover unit changes, bounds and defaults. A weight of 72.34 becomes 72340.0, an HR of
  // 2.5 times 60 becomes 150, a speed of 2.5 times 3.6 becomes 9.0, 293.15 less 273.15 becomes
  // 20.0, and an angle of 1 radian becomes 57.29 degrees. A backlight of 130 is held to 100, a
  // limit of 300 to 240 and the birth year 1880 to 1900. SchemaVersion, Language and Notes appear
  // although the device tree lacks them.
  const struct {
    const char* adapter;
    // Several rows have more than one top-level element; each becomes a child of the root, where
    // the rules look for it.
    const char* device;
    // Compared as a whole text, so the members stand in key order and the number form counts: 9.0
    // is a real, 120 an integer.
    const char* json;
  } cases[] = {
      {"device",
       "<device><serial>1234</serial><model>Quarnel</model><version><software>1.2.3</software>"
       "<hardware>B</hardware></version></device>",
       "{\"HardwareVersion\":\"B\",\"Model\":\"Quarnel\",\"SchemaVersion\":2,"
       "\"SerialNumber\":\"1234\",\"SoftwareVersion\":\"1.2.3\"}"},
      {"settings",
       "<settings><Personal><BirthDate>1980-05-01</BirthDate><Weight>72.34</Weight>"
       "<Gender>1</Gender></Personal><General><Units>0</Units><Backlight>130</Backlight>"
       "</General><HeartRate><Limits><Limit><Value>185</Value></Limit><Limit><Value>60</Value>"
       "</Limit></Limits></HeartRate></settings>",
       "{\"Settings\":{\"Backlight\":100,\"BirthYear\":1980,\"Gender\":\"Female\",\"HrMax\":185,"
       "\"MetricUnits\":1,\"Weight\":72340.0}}"},
      {"settings_zml2rest",
       "<zml><DeviceSettings><Personal><BirthDate>1880-01-01</BirthDate></Personal>"
       "<HrZones><Zone><Limits><Limit>100</Limit><Limit>120</Limit></Limits></Zone>"
       "<Zone><Limits><Limit>140</Limit><Limit>300</Limit></Limits></Zone></HrZones>"
       "</DeviceSettings></zml>",
       "{\"Settings\":{\"BirthYear\":1900,\"HrZones\":[[100,120],[140,240]],\"Language\":\"en\"}}"},
      {"sport_mode", "<name>Run</name><activity>Multisport</activity><visible>1</visible>",
       "{\"ActivityID\":2,\"IsVisible\":1,\"Name\":\"Run\"}"},
      {"Plan",
       "<zml><Plans><Plan><Name>10k</Name><StartDate>2015-03-12T10:00:00</StartDate>"
       "<Duration>8</Duration></Plan></Plans></zml>",
       "{\"DurationWeeks\":8,\"Name\":\"10k\",\"StartDate\":\"2015-03-12\"}"},
      {"rule", "<Name>Laps</Name><ID>7</ID><Activities><Activity>3</Activity><Activity>4</Activity></Activities>",
       "{\"Activities\":[3,4],\"Name\":\"Laps\",\"RuleID\":7}"},
      {"waypoint_zml2rest",
       "<Name>Hut</Name><Location><Latitude>1</Latitude><Longitude>-0.5</Longitude></Location>",
       "{\"latitude\":57.295779513082323,\"longitude\":-28.647889756541161,\"name\":\"Hut\"}"},
      {"timeline", "<Sleep><Duration>28800</Duration><Quality>130</Quality></Sleep>",
       "{\"Sleep\":{\"Duration\":28800,\"Quality\":100}}"},
      {"move",
       "<Header><Activity>Multisport</Activity><Duration>3600.12345</Duration>"
       "<Distance>10000.4</Distance><HR><Avg>2.5</Avg></HR></Header>"
       "<DeviceName>Quarnel</DeviceName><DeviceSerialNumber>1234</DeviceSerialNumber>",
       "{\"ActivityID\":2,\"DeviceName\":\"Quarnel\",\"DeviceSerialNumber\":\"1234\","
       "\"Distance\":10000,\"Duration\":3600.123,\"HrAvg\":150,\"Notes\":\"\"}"},
      {"Sample", "<Time>2015-03-12T10:00:01</Time><HR>2</HR><Speed>2.5</Speed><Temperature>293.15</Temperature>",
       "{\"HeartRate\":120,\"LocalTime\":\"2015-03-12T10:00:01\",\"Speed\":9.0,\"Temperature\":20.0}"},
  };
  for (const auto& c : cases) {
    const TreeAdapter* adapter = set->getAdapter(c.adapter);
    ASSERT_NE(adapter, nullptr) << c.adapter;
    EXPECT_EQ(toJson(*adapter, xml(c.device)), c.json) << c.adapter;
  }
}

TEST(KestrovaRulesTest, ServiceAnswersBecomeDeviceTrees) {
  const auto set = load("tests/sync/config/ServiceAdapter.xml");
  ASSERT_TRUE(set);
  // Each row checks a single path of the result, so one answer can appear in several rows. The
  // units run backwards here: a height of 180 becomes 1.8, and a latitude of 90 degrees becomes
  // half of pi. Where a name repeats, as with Activity for [3,4], the path finds the first, hence
  // "3".
  const struct {
    const char* adapter;
    const char* json;
    const char* path;
    const char* text;
  } cases[] = {
      {"firmware", "{\"Version\":\"2.0.1\",\"BinaryUri\":\"http://firmware.invalid/f.bin\"}",
       "firmware.binaryUri", "http://firmware.invalid/f.bin"},
      {"hardware", "{\"Model\":\"Quarnel\",\"LatestVersion\":\"2.0.1\"}",
       "firmware.hardware.maxFirmware", "2.0.1"},
      {"settings", "{\"Settings\":{\"Gender\":\"Male\",\"BirthYear\":1975}}",
       "settings.Personal.Gender", "0"},
      {"settings", "{\"Settings\":{\"Gender\":\"Male\",\"BirthYear\":1975}}",
       "settings.Personal.BirthDate", "1975-01-01"},
      {"settings", "{\"Settings\":{\"HrMax\":190}}", "settings.HeartRate.Limits.Limit.Value", "190"},
      {"member_zml2rest", "{\"MaxHR\":250,\"Height\":180}", "zml.DeviceSettings.Personal.Height",
       "1.8"},
      {"member_zml2rest", "{\"MaxHR\":250,\"Height\":180}", "zml.DeviceSettings.Personal.MaxHR",
       "240"},  // the bounds of the service value also hold in reverse
      {"custom_mode", "{\"Name\":\"Bike\",\"ActivityID\":2}", "activity", "Multisport"},
      {"waypoints_zml2rest", "{\"name\":\"Hut\",\"latitude\":90}",
       "zml.WayPoints.WayPoint.Location.Latitude", "1.5707963267948966"},
      {"routepoints", "{\"Latitude\":1.5,\"Altitude\":-3}", "Altitude", "-3"},
      {"rule", "{\"Name\":\"Laps\",\"Activities\":[3,4]}", "Activities.Activity", "3"},
  };
  for (const auto& c : cases) {
    const TreeAdapter* adapter = set->getAdapter(c.adapter);
    ASSERT_NE(adapter, nullptr) << c.adapter;
    const Tree device = fromJson(*adapter, c.json);
    // The default turns an absent node into a readable mismatch, so the remaining rows still run
    // instead of ending with an exception.
    EXPECT_EQ(device.get<std::string>(c.path, "<missing>"), c.text) << c.adapter << " " << c.path;
  }
}

}  // namespace
