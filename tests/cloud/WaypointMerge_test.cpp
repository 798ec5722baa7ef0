// The point-of-interest merge, the record bodies and the route functions
// as functions on trees, and the steps around them on a context data of
// their own (no service): matching, device actions, write-back, generated
// points, route names, route points and their compressed form.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "WaypointTrees.h"
#include "cloud/RouteContexts.h"
#include "cloud/Rules.h"
#include "cloud/WaypointContexts.h"
#include "common/Codecs.h"
#include "support/LogCapture.h"
#include "sync/JSONAdapter.h"
#include "sync/ServiceAdapterFactory.h"
#include "web/KSContextData.h"

namespace {

namespace pt = boost::property_tree;
using json = nlohmann::json;
using CloudTest::childValues;
using CloudTest::markupPoint;

// Function-local statics, so the file is read once and the factory lives until the program ends.
// Rule objects and context data keep its address. A failed load is reported again by each test
// that asks for the rules.
const ServiceAdapterFactory& rules() {
  static ServiceAdapterFactory factory;
  static const bool loaded = factory.initFromFile(HOLVINE_WAYPOINT_RULES);
  EXPECT_TRUE(loaded);
  return factory;
}

// The factory's rules of the merge.
struct Rules {
  // The names tell the direction: toService fits points to the upload record and toMarkup gives
  // the device's markup form. Device rules are kept apart from poi() because poiRecordBody takes
  // them as an argument of their own.
  Ombrel::KestrovaRules waypoints{&rules(), "waypoints"};
  Ombrel::KestrovaRules toService{&rules(), "waypoint_zml2rest"};
  Ombrel::KestrovaRules toMarkup{&rules(), "waypoints_zml2rest"};
  Ombrel::KestrovaRules device{&rules(), "device"};
  Ombrel::PoiRules poi() const { return {*waypoints, *toService, *toMarkup}; }
};

// Goes through JSON text and the adapter's own parser, so the tree has the shape of a parsed
// service answer and is not put together by hand.
pt::ptree record(const json& value) {
  return Ombrel::JSONAdapter::deserializeToPtree(value.dump(), false);
}

// The default position is the same as in working(), so two points made with defaults differ in
// name and time only and the position never decides by accident.
json servicePoint(const std::string& name, const std::string& time, double lat = 1.0,
                  double lon = 2.0) {
  return {{"Name", name}, {"CreationDate", time}, {"Latitude", lat}, {"Longitude", lon}};
}

pt::ptree working(const std::string& name, const std::string& time, double lat = 1.0,
                  double lon = 2.0, const std::string& action = "") {
  pt::ptree point;
  point.put("name", name);
  // An empty time or action leaves the key out altogether instead of storing an empty text. The
  // tests of a missing time stamp and of unchanged points depend on this.
  if (!time.empty()) point.put("timestamp", time);
  point.put("latitude", lat);
  point.put("longitude", lon);
  if (!action.empty()) point.put("action", action);
  return point;
}

// The least a device tree needs here. The serial turns up as "SerialNumber" in the upload bodies.
pt::ptree deviceHead() {
  pt::ptree tree;
  tree.put("device.serial", "S1");
  tree.put("device.model", "M");
  tree.put("device.version.software", "1.0.0");
  return tree;
}

TEST(PoiMatchTest, TimeNameAndPositionDecide) {
  // Points match when the first 15 bytes of the names agree, the times lie on one day less than 60
  // seconds apart in either direction, and each coordinate differs by no more than a bound between
  // 4.7e-6 and 4.8e-6 degrees. So 10:00:59 and 10:01:00 match, but 23:59:50 and 00:00:10 do not,
  // although only 20 seconds lie between them.
  const struct {
    const char* what;
    pt::ptree service;
    pt::ptree device;
    bool matches;
  } cases[] = {
      {"names equal in 15 bytes", working("ABCDEFGHIJKLMNOxyz", "2026-03-01T10:00:00"),
       working("ABCDEFGHIJKLMNOpq", "2026-03-01T10:00:00"), true},
      {"names differ in byte 15", working("ABCDEFGHIJKLMNx", "2026-03-01T10:00:00"),
       working("ABCDEFGHIJKLMNy", "2026-03-01T10:00:00"), false},
      {"05 and 59 s", working("P", "2026-03-01T10:00:05"), working("P", "2026-03-01T10:00:59"),
       true},
      {"one second over the minute", working("P", "2026-03-01T10:00:59"),
       working("P", "2026-03-01T10:01:00"), true},
      {"a whole minute", working("P", "2026-03-01T10:00:00"), working("P", "2026-03-01T10:01:00"),
       false},
      {"a whole minute back", working("P", "2026-03-01T10:01:00"),
       working("P", "2026-03-01T10:00:00"), false},
      {"over midnight", working("P", "2026-03-01T23:59:50"), working("P", "2026-03-02T00:00:10"),
       false},
      {"4.7e-6 latitude", working("P", "2026-03-01T10:00:00", 0.0),
       working("P", "2026-03-01T10:00:00", 4.7e-6), true},
      {"4.8e-6 latitude", working("P", "2026-03-01T10:00:00", 0.0),
       working("P", "2026-03-01T10:00:00", 4.8e-6), false},
      {"4.8e-6 longitude", working("P", "2026-03-01T10:00:00", 1.0, 0.0),
       working("P", "2026-03-01T10:00:00", 1.0, -4.8e-6), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Ombrel::poiMatches(c.service, c.device, Ombrel::kWorkingPoiKeys), c.matches)
        << c.what;

  // Two nameless points never match; a missing time stamp fails even when
  // the names differ.
  pt::ptree nameless = working("", "2026-03-01T10:00:00");
  // working() stores an empty name, so the key has to be removed to get a point that really has
  // none. The point is then compared with itself, which would match if two absent names counted as
  // equal.
  nameless.erase("name");
  EXPECT_FALSE(Ombrel::poiMatches(nameless, nameless, Ombrel::kWorkingPoiKeys));
  // The names "A" and "B" already differ, yet the call throws. Time stamps are therefore read in
  // any case, and callers must be ready for an exception from a point that could not match anyway.
  EXPECT_ANY_THROW(Ombrel::poiMatches(working("A", "2026-03-01T10:00:00"), working("B", ""),
                                      Ombrel::kWorkingPoiKeys));
  EXPECT_ANY_THROW(Ombrel::poiMatches(working("A", "yesterday"), working("A", "2026-03-01T10:00:00"),
                                      Ombrel::kWorkingPoiKeys));
}

TEST(PoiMergeTest, DeviceActionsOnTheServiceList) {
  const Rules r;
  const pt::ptree service = record(
      {{"Waypoints", json::array({servicePoint("Hut", "2026-03-01T10:00:00"),
                                  servicePoint("Hut", "2026-03-01T10:00:30"),
                                  servicePoint("Lake", "2026-03-01T11:00:00")})}});

  // Two deletes of one point remove two matches; an unchanged point and an
  // unknown action leave the list; a new point keeps its action.
  pt::ptree tree = deviceHead();
  // The time 10:00:10 is 10 seconds from the first "Hut" and 20 from the second, so it matches
  // both. Each delete takes away one of them, which is why two are needed to empty the list of
  // huts.
  tree.add_child("waypoints.waypoint", working("Hut", "2026-03-01T10:00:10", 1, 2, "delete"));
  tree.add_child("waypoints.waypoint", working("Hut", "2026-03-01T10:00:10", 1, 2, "delete"));
  // "Lake" has no action, so the service's copy stays and the device's is dropped. Taking both
  // would double the point.
  tree.add_child("waypoints.waypoint", working("Lake", "2026-03-01T11:00:00"));
  tree.add_child("waypoints.waypoint", working("Gone", "2026-03-01T11:00:00", 1, 2, "autogen"));
  tree.add_child("waypoints.waypoint", working("Cave", "2026-03-01T12:00:00", 1, 2, "new"));
  EXPECT_EQ(Ombrel::mergeDevicePOIs(r.poi(), service, tree, "t"), 200);
  EXPECT_EQ(childValues(tree, "waypoints", "name"), (std::vector<std::string>{"Lake", "Cave"}));
  // The service's point comes first and carries no action, which shows as "?". The new one is
  // added behind it with its action kept.
  EXPECT_EQ(childValues(tree, "waypoints", "action"), (std::vector<std::string>{"?", "new"}));
  // The "autogen" point came from the working list, where the action has no meaning. Only markup
  // points are set apart as generated, as the next test shows.
  EXPECT_FALSE(tree.get_child_optional("zml.AutogenPOIs"));

  // A delete that matches nothing is dropped.
  pt::ptree other = deviceHead();
  // The service list still has its three points, two huts and the lake. A delete without a match
  // is neither an error nor added as a point.
  other.add_child("waypoints.waypoint", working("Nowhere", "2026-03-01T10:00:00", 1, 2, "delete"));
  EXPECT_EQ(Ombrel::mergeDevicePOIs(r.poi(), service, other, "t"), 200);
  EXPECT_EQ(childValues(other, "waypoints", "name").size(), 3u);
}

TEST(PoiMergeTest, ListsTheTreeHoldsDecideTheForms) {
  const Rules r;
  const pt::ptree service =
      record({{"Waypoints", json::array({servicePoint("Hut", "2026-03-01T10:00:00", 61.5, 24.25)})}});

  // No device list: the service's points under "waypoints".
  pt::ptree bare = deviceHead();
  // The names change on the way: "Name" becomes "name" and "CreationDate" becomes "timestamp". The
  // tree has no list of its own, so the working form is the one chosen.
  EXPECT_EQ(Ombrel::mergeDevicePOIs(r.poi(), service, bare, "t"), 200);
  EXPECT_EQ(childValues(bare, "waypoints", "name"), std::vector<std::string>{"Hut"});
  EXPECT_EQ(bare.get<double>("waypoints.waypoint.latitude"), 61.5);
  EXPECT_EQ(bare.get<std::string>("waypoints.waypoint.timestamp"), "2026-03-01T10:00:00");

  // Markup points: new ones join, generated ones go apart with 202, the
  // deleted one goes.
  pt::ptree zml = deviceHead();
  // The position repeats that of the service's point. With the default 1 and 2 the delete would
  // not match, and "Hut" would stay in the merged list.
  zml.add_child("zml.WayPoints.WayPoint", markupPoint("Hut", "2026-03-01T10:00:00", "delete", 61.5, 24.25));
  zml.add_child("zml.WayPoints.WayPoint", markupPoint("Cave", "2026-03-01T12:00:00", "new"));
  zml.add_child("zml.WayPoints.WayPoint", markupPoint("Auto", "2026-03-01T13:00:00", "autogen"));
  // 202 in place of 200 tells the caller that generated points were put under "zml.AutogenPOIs"
  // and still need their own upload.
  EXPECT_EQ(Ombrel::mergeDevicePOIs(r.poi(), service, zml, "t"), 202);
  EXPECT_EQ(childValues(zml, "zml.WayPoints", "Name"), std::vector<std::string>{"Cave"});
  EXPECT_EQ(childValues(zml, "zml.AutogenPOIs", "Name"), std::vector<std::string>{"Auto"});
  EXPECT_EQ(zml.get<std::string>("zml.AutogenPOIs.WayPoint.Timestamp"), "2026-03-01T13:00:00");
  // The working list is not created as a by-product. A tree that came with markup points only
  // keeps that one form.
  EXPECT_FALSE(zml.get_child_optional("waypoints"));

  // Both lists: merged from "waypoints", written to "zml.WayPoints".
  pt::ptree both = deviceHead();
  both.add_child("waypoints.waypoint", working("Cave", "2026-03-01T12:00:00", 1, 2, "new"));
  both.add_child("zml.WayPoints.WayPoint", markupPoint("Auto", "2026-03-01T13:00:00", "autogen"));
  // The working list wins as the source, so the generated markup point is not looked at: it
  // disappears with the overwritten list, and the result is 200 and not 202.
  EXPECT_EQ(Ombrel::mergeDevicePOIs(r.poi(), service, both, "t"), 200);
  EXPECT_EQ(childValues(both, "zml.WayPoints", "Name"), (std::vector<std::string>{"Hut", "Cave"}));
  // The working list itself is only read here. It still holds "Cave" alone, without the "Hut" that
  // joined the markup list.
  EXPECT_EQ(childValues(both, "waypoints", "name"), std::vector<std::string>{"Cave"});
  EXPECT_FALSE(both.get_child_optional("zml.AutogenPOIs"));

  // An empty service list and unchanged device points: an empty list.
  pt::ptree unchanged = deviceHead();
  // The device's point has no action and the service does not know it, so it is taken as removed
  // on the service side. The list node must still exist, though empty, so that the device sees an
  // empty list and not a missing one.
  unchanged.add_child("zml.WayPoints.WayPoint", markupPoint("Hut", "2026-03-01T10:00:00"));
  EXPECT_EQ(Ombrel::mergeDevicePOIs(r.poi(), record(json::object()), unchanged, "t"), 200);
  ASSERT_TRUE(unchanged.get_child_optional("zml.WayPoints"));
  EXPECT_TRUE(unchanged.get_child("zml.WayPoints").empty());
}

// A context data of its own with the test rules (or a factory given).
std::shared_ptr<Ombrel::KSContextData> ownData(pt::ptree* tree,
                                              const ServiceAdapterFactory* adapters = &rules()) {
  // The data borrows the tree and the rules by plain pointer, so both must outlive it. No
  // connection is set up, which limits these tests to steps that end before a request or are
  // handed their answer.
  auto data = std::make_shared<Ombrel::KSContextData>();
  data->mAdapters = adapters;
  data->mTree = tree;
  data->mUser = "tester";
  data->mSerial = "S1";
  return data;
}

TEST(PoiMergeTest, AFailedSearchLeavesTheTreeAsItWas) {
  pt::ptree tree = deviceHead();
  tree.add_child("zml.WayPoints.WayPoint", markupPoint("Cave", "2026-03-01T12:00:00", "new"));
  pt::ptree deleted = markupPoint("Hut", "2026-03-01T10:00:00", "delete");
  // A delete without a time stamp makes the search for its match throw. The "new" point in front
  // of it shows that changes made earlier in the merge do not reach the tree either.
  deleted.erase("Timestamp");
  tree.add_child("zml.WayPoints.WayPoint", deleted);
  const pt::ptree before = tree;
  auto data = ownData(&tree);
  // One service point is enough to make the search compare something. Its other name does not
  // help, since the time stamp is read regardless of the names.
  data->mResponseTree =
      record({{"Waypoints", json::array({servicePoint("Other", "2026-03-01T10:00:00")})}});
  Ombrel::ConvertAndMergeDevicePOIs merge;
  // Three results are kept apart: run and getHttpCode say 500, while mStatus, the outcome for the
  // caller, says 417.
  EXPECT_EQ(merge.run(data), 500);
  EXPECT_EQ(data->mStatus, 417);
  EXPECT_EQ(data->getHttpCode().value(), 500);
  EXPECT_EQ(tree, before);
}

TEST(PoiMergeTest, MissingRulesAreNamed) {
  ServiceAdapterFactory partial;
  // These rules know "waypoints" and "device" but neither of the two conversions between markup
  // and service form, so rules that load well can still be too few for the steps.
  ASSERT_TRUE(partial.init(std::string(
      "<adapters><service name=\"Kestrova\"><tree name=\"waypoints\" format=\"2\">"
      "<node key=\"name\" target=\"Name\" type=\"string\"/></tree>"
      "<tree name=\"device\" format=\"2\"><node key=\"device.serial\" target=\"SerialNumber\" "
      "type=\"string\"/></tree></service></adapters>")));
  pt::ptree tree = deviceHead();
  // A generated point has to be there. Without one, AutogenPOIsUpdate would end with 200 before it
  // looks for its rules, as the test of the empty upload shows.
  tree.add_child("zml.AutogenPOIs.WayPoint", markupPoint("Auto", "2026-03-01T13:00:00"));
  const pt::ptree before = tree;
  const struct {
    std::shared_ptr<StateMachine::Operation> step;
  } cases[] = {{std::make_shared<Ombrel::ConvertAndMergeDevicePOIs>()},
               {std::make_shared<Ombrel::UpdatePOIs>()},
               {std::make_shared<Ombrel::AutogenPOIsUpdate>()}};
  for (const auto& c : cases) {
    TestSupport::LogCapture log;
    auto data = ownData(&tree, &partial);
    EXPECT_EQ(c.step->run(data), 500) << c.step->getID();
    EXPECT_EQ(data->mStatus, 417) << c.step->getID();
    EXPECT_EQ(data->getHttpCode().value(), 500) << c.step->getID();
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "waypoint")) << c.step->getID();
    // The same tree serves the three steps in turn, so this check also guarantees each following
    // step an unchanged start.
    EXPECT_EQ(tree, before);
  }
}

TEST(PoiUploadTest, TheBodyTakesTheFirstFilledList) {
  const Rules r;
  const struct {
    const char* what;
    bool emptyList;
    bool listPoint;
    bool markupPoint;
    std::vector<std::string> expected;
  } cases[] = {
      {"working list", false, true, true, {"FromList"}},
      {"empty working list, markup points", true, false, true, {"FromMarkup"}},
      {"markup points alone", false, false, true, {"FromMarkup"}},
      {"neither", false, false, false, {}},
      {"an empty working list alone", true, false, false, {}},
  };
  for (const auto& c : cases) {
    pt::ptree tree = deviceHead();
    // An existing but empty node, which is a different case from no node at all.
    if (c.emptyList) tree.put_child("waypoints", pt::ptree());
    if (c.listPoint) tree.add_child("waypoints.waypoint", working("FromList", "2026-03-01T10:00:00"));
    if (c.markupPoint)
      tree.add_child("zml.WayPoints.WayPoint", markupPoint("FromMarkup", "2026-03-01T10:00:00"));
    const json body = json::parse(Ombrel::poiRecordBody(*r.device, r.poi(), tree, "t"));
    EXPECT_EQ(body["SerialNumber"], "S1") << c.what;
    // "Waypoints" must be an array even without points. A property tree cannot tell an empty list
    // from an empty text, so this form is easily lost in the conversion.
    ASSERT_TRUE(body["Waypoints"].is_array()) << c.what;
    std::vector<std::string> got;
    for (const auto& point : body["Waypoints"]) got.push_back(point.value("Name", "?"));
    EXPECT_EQ(got, c.expected) << c.what;
  }

  // The upload of generated points carries the merged ones first.
  pt::ptree tree = deviceHead();
  // Both lists are needed in the body: with the generated points alone, the upload would not
  // contain the points just merged.
  tree.add_child("zml.WayPoints.WayPoint", markupPoint("Kept", "2026-03-01T10:00:00"));
  tree.add_child("zml.AutogenPOIs.WayPoint", markupPoint("Auto", "2026-03-01T11:00:00", "", 61.5, 24.5));
  const json body = json::parse(Ombrel::autogenRecordBody(*r.device, *r.toService, tree, "t"));
  ASSERT_EQ(body["Waypoints"].size(), 2u);
  EXPECT_EQ(body["Waypoints"][0]["Name"], "Kept");
  EXPECT_EQ(body["Waypoints"][1]["Name"], "Auto");
  // Compared as a number. The tree holds texts, so the rules must turn the latitude back into a
  // JSON number and not send "61.5" in quotes.
  EXPECT_EQ(body["Waypoints"][1]["Latitude"], 61.5);
  EXPECT_EQ(body["Waypoints"][1]["CreationDate"], "2026-03-01T11:00:00");
}

TEST(PoiUploadTest, NoGeneratedPointsNoRequest) {
  pt::ptree tree = deviceHead();
  auto data = ownData(&tree);  // no connection: a request would fail
  Ombrel::AutogenPOIsUpdate upload;
  EXPECT_EQ(upload.run(data), 200);
  EXPECT_EQ(data->mStatus, 200);
  // The code is returned as it came, and only mStatus is translated: 200, 0 and 503 pass through,
  // 401 and 500 become 417. The same data is used for the five answers, so each one must overwrite
  // the status of the one before.
  const struct {
    int code;
    int status;
  } answers[] = {{200, 200}, {0, 0}, {503, 503}, {401, 417}, {500, 417}};
  for (const auto& a : answers) {
    EXPECT_EQ(upload.response(data, a.code, "", ""), a.code);
    EXPECT_EQ(data->mStatus, a.status) << a.code;
  }
}

// ---- Route names ----

pt::ptree usedNames(const std::vector<std::string>& names) {
  // With no names the loop never runs and the tree has no "waypoints" node at all, which covers a
  // device without points as well.
  pt::ptree tree;
  for (const auto& name : names) {
    pt::ptree waypoint;
    waypoint.put("routename", name);
    tree.add_child("waypoints.waypoint", waypoint);
  }
  return tree;
}

// The lead byte gives the length of a letter: 110xxxxx means 2 bytes, 1110xxxx 3 and 11110xxx 4. A
// continuation byte in the lead place gives 0 and fails, as happens when a name is cut in the
// middle of a letter and text follows.
bool validUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The length is checked before the loop reads the following bytes. For E2 82 at the end of a
    // text, 3 bytes are wanted and 2 are left, so the answer is false.
    if (n == 0 || i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST(RouteNameTest, UsedNamesAreCountedUp) {
  const struct {
    const char* what;
    std::vector<std::string> used;
    std::string name;
    std::string expected;
  } cases[] = {
      {"free", {"Other"}, "Hill", "Hill"},
      {"no waypoints at all", {}, "Hill", "Hill"},
      {"used without digits", {"Hill"}, "Hill", "Hill 1"},
      {"Route 0 used", {"Route 0"}, "Route 0", "Route 1"},
      {"a number counted up", {"Name 1"}, "Name 1", "Name 2"},
      {"twice", {"Name 1", "Name 2"}, "Name 1", "Name 3"},
      {"16 characters ending in 9", {"ABCDEFGHIJKLMN 9"}, "ABCDEFGHIJKLMN 9", "ABCDEFGHIJKL 10"},
      {"equal in 15 bytes", {"ABCDEFGHIJKLMNOPQRST"}, "ABCDEFGHIJKLMNOxxxxx", "ABCDEFGHIJKLM 1"},
      {"digits only", {"2024"}, "2024", "2024 1"},
      {"empty", {}, "", "Route 0"},
      {"three-byte lead", {}, "\xE2\x82\xAC route", "Route 0"},
      {"three-byte lead, Route 0 used", {"Route 0"}, "\xE2\x82\xAC", "Route 1"},
      {"two-byte lead stays", {}, "\xC3\xA4ti", "\xC3\xA4ti"},
      {"a number too big", {"Top 99999999999"}, "Top 99999999999", "Top 1"},
      {"cut before a two-byte letter", {"ABCDEFGHIJKL\xC3\xA4X"}, "ABCDEFGHIJKL\xC3\xA4X",
       "ABCDEFGHIJKL 1"},
      {"cut after a two-byte letter", {"ABCDEFGHIJK\xC3\xA4XY"}, "ABCDEFGHIJK\xC3\xA4XY",
       "ABCDEFGHIJK\xC3\xA4 1"},
      {"cut before a three-byte letter", {"ABCDEFGHIJK\xE2\x82\xAC"}, "ABCDEFGHIJK\xE2\x82\xAC",
       "ABCDEFGHIJK 1"},
  };
  for (const auto& c : cases) {
    const pt::ptree tree = usedNames(c.used);
    std::string name = c.name;
    Ombrel::makeRouteNameUnique(tree, name, "t");
    EXPECT_EQ(name, c.expected) << c.what;
    EXPECT_TRUE(validUtf8(name)) << c.what;
    // The length is checked for changed names only, because a free name is handed back as it is
    // and is not shortened.
    if (c.expected != c.name) {
      EXPECT_LE(name.size(), 15u) << c.what;
    }
  }
}

TEST(RouteNameTest, ManyUsedNamesStayWithinFifteenValidBytes) {
  std::vector<std::string> used;
  // Seven two-byte letters make an odd cut fall inside a letter. A number of one digit leaves 13
  // bytes and one of three digits leaves 11, so the text must shrink to 12 and 10 bytes.
  std::string name = "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4";  // 14 bytes
  // 120 names from one start need more than the numbers 1 to 99, so the run also passes the points
  // where the number grows by a digit and the text gets shorter.
  for (int i = 0; i < 120; ++i) {
    pt::ptree tree = usedNames(used);
    std::string next = name;
    Ombrel::makeRouteNameUnique(tree, next, "t");
    ASSERT_TRUE(validUtf8(next)) << i;
    ASSERT_LE(next.size(), 15u) << i;
    // Tested against the tree as it was before the name is added, with the same check that the
    // renaming has to satisfy. A result that differs only after byte 15 would be found here.
    ASSERT_FALSE(Ombrel::isRouteNameAlreadyUsed(tree, next, "t")) << i;
    used.push_back(next);
  }
}

// ---- Route points ----

pt::ptree routePoints(const json& points) {
  // Wraps the array under "RoutePoints", the place where the conversion looks for uncompressed
  // points.
  return Ombrel::JSONAdapter::deserializeToPtree(json{{"RoutePoints", points}}.dump(), false);
}

// Has neither name nor type, so the conversion treats it as a mere point of the line and not as a
// waypoint.
json plainPoint(double lat, double lon) {
  return {{"Latitude", lat}, {"Longitude", lon}, {"Altitude", 10}};
}

TEST(RoutePointsTest, PointsBecomeRoutesAndWaypoints) {
  const struct {
    const char* what;
    json points;
    std::size_t count;
    std::vector<std::string> waypoints;  // name:type:index
  } cases[] = {
      {"three unnamed points",
       json::array({plainPoint(1, 2), plainPoint(3, 4), plainPoint(5, 6)}),
       3,
       {"A:23:0", "B:24:1"}},
      {"two named points",
       json::array({{{"Latitude", 1}, {"Longitude", 2}, {"Type", 5}, {"Name", "Bridge"}},
                    plainPoint(3, 4),
                    {{"Latitude", 5}, {"Longitude", 6}, {"Type", 7}, {"Name", "Summit"}}}),
       3,
       {"Bridge:5:0", "Summit:7:1"}},
      {"a name without type is a route point",
       json::array({{{"Latitude", 1}, {"Longitude", 2}, {"Name", "Only"}}, plainPoint(3, 4)}),
       2,
       {"A:23:0", "B:24:1"}},
      {"a type beyond a byte", json::array({{{"Latitude", 1}, {"Type", 300}, {"Name", "Far"}}}), 1,
       {"A:23:0", "B:24:1"}},
  };
  // In the last case a single point serves as both start and end, so one route point still gives
  // two waypoints while "pointcount" stays 1.
  for (const auto& c : cases) {
    pt::ptree tree;
    Ombrel::convertRoutePointsToWaypoints(&rules(), routePoints(c.points), "Loop",
                                          "2026-03-01T08:00:00", 1234, 13, 65535, tree, "t");
    ASSERT_EQ(tree.get_child("routes").count("route"), 1u) << c.what;
    const pt::ptree& route = tree.get_child("routes.route");
    EXPECT_EQ(route.get<std::string>("name"), "Loop") << c.what;
    EXPECT_EQ(route.get<std::size_t>("pointcount"), c.count) << c.what;
    EXPECT_EQ(route.get_child("routepoints").count("routepoint"), c.count) << c.what;
    EXPECT_EQ(route.get<std::string>("distance"), "1234");
    EXPECT_EQ(route.get<std::string>("ascent"), "13");
    // 65535 is the top of the 16-bit range and must be written as it is, neither left out nor
    // turned negative.
    EXPECT_EQ(route.get<std::string>("descent"), "65535");
    std::vector<std::string> got;
    for (const auto& [key, w] : tree.get_child("waypoints")) {
      got.push_back(w.get<std::string>("name") + ":" + w.get<std::string>("type") + ":" +
                    w.get<std::string>("routeindex"));
      EXPECT_EQ(w.get<std::string>("routename"), "Loop");
      EXPECT_EQ(w.get<std::string>("timestamp"), "2026-03-01T08:00:00");
    }
    EXPECT_EQ(got, c.waypoints) << c.what;
  }

  // The forced end points come from the first and the last point.
  pt::ptree tree;
  Ombrel::convertRoutePointsToWaypoints(
      &rules(), routePoints(json::array({plainPoint(1, 2), plainPoint(3, 4), plainPoint(5, 6)})),
      "Loop", "x", 0, 0, 0, tree, "t");
  // Start and end are read by their order in the list. The latitudes 1 and 5 show that the middle
  // point, 3, was passed over.
  const pt::ptree& start = tree.get_child("waypoints").begin()->second;
  const pt::ptree& end = std::next(tree.get_child("waypoints").begin())->second;
  EXPECT_EQ(start.get<double>("latitude"), 1);
  EXPECT_EQ(end.get<double>("latitude"), 5);

  // No points: nothing.
  pt::ptree none;
  Ombrel::convertRoutePointsToWaypoints(&rules(), pt::ptree(), "Loop", "x", 0, 0, 0, none, "t");
  // Not even empty "routes" or "waypoints" nodes are made here; processRouteUriToDeviceTree takes
  // care of those.
  EXPECT_TRUE(none.empty());
}

// Packs in the order that unpacking reverses: gzip first, then Base64, since the packed bytes have
// to travel as text inside JSON.
std::string compressed(const std::string& text) {
  return Util::Base64::encode(Util::Gzip::compress(text));
}

TEST(RoutePointsTest, CompressedPointsAreUnpackedWithinBounds) {
  // The second point has no longitude and a null name. Unpacking must keep it as a point, so that
  // the count stays 2.
  const json points = json::array({plainPoint(1, 2), {{"Latitude", 3}, {"Name", nullptr}}});
  pt::ptree tree;
  tree.put("CompressedRoutePoints", compressed(points.dump()));
  Ombrel::uncompressRoutePoints(tree, "t");
  // The packed text is replaced by the list and not kept beside it, so a second call finds plain
  // points and changes nothing.
  EXPECT_FALSE(tree.get_child_optional("CompressedRoutePoints"));
  ASSERT_EQ(tree.get_child("RoutePoints").size(), 2u);
  EXPECT_EQ(tree.get_child("RoutePoints").begin()->second.get<double>("Latitude"), 1);

  // Plain points stay as they are.
  pt::ptree plain = routePoints(points);
  const pt::ptree before = plain;
  Ombrel::uncompressRoutePoints(plain, "t");
  EXPECT_EQ(plain, before);

  // Valid JSON, an empty list with blanks inside, and two bytes longer than the bound because of
  // the brackets. Only the size can make it fail. Blanks pack very well, so a limit on the packed
  // text would not notice it.
  const std::string huge = "[" + std::string(Ombrel::kMaxRoutePointsText, ' ') + "]";
  const struct {
    const char* what;
    std::string text;
  } bad[] = {
      {"no Base64", "this is not base64!"},
      {"no gzip", Util::Base64::encode("plain text, not gzip")},
      {"no JSON", compressed("[{\"Latitude\": ")},
      {"beyond the bound", compressed(huge)},
  };
  for (const auto& b : bad) {
    pt::ptree route;
    route.put("CompressedRoutePoints", b.text);
    EXPECT_ANY_THROW(Ombrel::uncompressRoutePoints(route, "t")) << b.what;
  }
}

// Ascent and descent keep their defaults, because these tests look at names and points only. The
// points may be packed or plain; both forms are used below.
Ombrel::RouteMap::value_type savedRoute(const std::string& key, const std::string& name,
                                        const pt::ptree& points) {
  StateMachine::ActivityContextData::RouteInfo info;
  info.mUri = "/routes/" + key;
  info.mName = name;
  info.mLastModified = "2026-03-01T08:00:00";
  info.mPoints = points;
  info.mDistance = 100;
  return {key, info};
}

TEST(RoutePointsTest, RoutesGetNamesOfTheirOwnAndAllOrNone) {
  pt::ptree compressedPoints;
  compressedPoints.put("CompressedRoutePoints",
                       compressed(json::array({plainPoint(1, 2), plainPoint(3, 4)}).dump()));
  const Ombrel::RouteMap routes = {
      savedRoute("a", "Loop", compressedPoints),
      savedRoute("b", "Loop", routePoints(json::array({plainPoint(5, 6)}))),
      savedRoute("c", "Empty", pt::ptree()),
  };
  // "Loop" is already taken on the device, so the first route becomes "Loop 1". The second must
  // also avoid the name given a moment before, which works only if the waypoints of the first
  // route are counted as used.
  pt::ptree tree = usedNames({"Loop"});
  EXPECT_EQ(Ombrel::processRouteUriToDeviceTree(&rules(), routes, tree, "t"), 200);
  // "Empty" has no points and adds nothing, yet the result is 200 and the other two routes are
  // there.
  EXPECT_EQ(childValues(tree, "routes", "name"), (std::vector<std::string>{"Loop 1", "Loop 2"}));
  // The device's own waypoint stays in front. Each new route follows with two entries, its start
  // and its end, which carry the changed name so that they still belong to their route.
  EXPECT_EQ(childValues(tree, "waypoints", "routename"),
            (std::vector<std::string>{"Loop", "Loop 1", "Loop 1", "Loop 2", "Loop 2"}));

  // Nothing to add: both lists exist all the same.
  pt::ptree empty;
  EXPECT_EQ(Ombrel::processRouteUriToDeviceTree(&rules(), {}, empty, "t"), 200);
  EXPECT_TRUE(empty.get_child_optional("waypoints"));
  EXPECT_TRUE(empty.get_child_optional("routes"));

  // A route that fails writes no route at all.
  pt::ptree broken;
  broken.put("CompressedRoutePoints", "!!");
  Ombrel::RouteMap failing = routes;
  // The failing route joins two that convert well. The tree must equal the copy afterwards, so
  // changes may reach it only once the whole map has been converted.
  failing.insert(savedRoute("d", "Broken", broken));
  pt::ptree untouched = usedNames({"Loop"});
  const pt::ptree before = untouched;
  EXPECT_ANY_THROW(Ombrel::processRouteUriToDeviceTree(&rules(), failing, untouched, "t"));
  EXPECT_EQ(untouched, before);

  // Without route rules the conversion fails.
  ServiceAdapterFactory none;
  EXPECT_ANY_THROW(Ombrel::processRouteUriToDeviceTree(&none, routes, untouched, "t"));
  EXPECT_EQ(untouched, before);
}

TEST(RouteAnswerTest, RouteFiguresAndMissingPointAddresses) {
  auto data = std::make_shared<Ombrel::KSContextData>();
  data->mUser = "tester";
  const struct {
    const char* uri;
    json answer;
    std::int32_t distance;
    std::uint16_t ascent;
    std::uint16_t descent;
  } cases[] = {
      {"/routes/1",
       {{"Name", "A"}, {"RoutePointsURI", "/p/1"}, {"AscentAltitude", 12.5},
        {"DescentAltitude", -1}, {"Distance", 5000}},
       5000, 13, 65535},
      {"/routes/2", {{"Name", "B"}, {"RoutePointsURI", "/p/2"}, {"AscentAltitude", 70000}}, 0,
       65535, 65535},
      {"/routes/3",
       {{"Name", "C"}, {"RoutePointsURI", "/p/3"}, {"AscentAltitude", 0.4},
        {"DescentAltitude", 65534.4}, {"Distance", "far"}},
       0, 0, 65534},
  };
  Ombrel::GetRoutes step;
  for (const auto& c : cases) {
    // The counter goes up by one before each answer is handed in, standing for the request that
    // would have been sent.
    data->routeCounterUp(1);
    EXPECT_EQ(step.response(data, 200, c.uri, c.answer.dump()), 200) << c.uri;
  }
  // A route without points address is skipped; the others stay.
  TestSupport::LogCapture log;
  data->routeCounterUp(1);
  // One route that names no points must not spoil the stage: the result is still 200, and the log
  // is the only trace of it.
  EXPECT_EQ(step.response(data, 200, "/routes/4", json{{"Name", "D"}}.dump()), 200);
  EXPECT_TRUE(log.contains("names no points"));

  const auto& saved = data->getSavedRouteResponses();
  ASSERT_EQ(saved.size(), 3u);
  for (const auto& c : cases) {
    // Answers are stored under the address of their points and not that of the route, which is
    // kept in mUri. The answer with the points can then be matched to its route.
    const auto& info = saved.at(c.answer["RoutePointsURI"].get<std::string>());
    EXPECT_EQ(info.mUri, c.uri);
    EXPECT_EQ(info.mDistance, c.distance) << c.uri;
    EXPECT_EQ(info.mAscent, c.ascent) << c.uri;
    EXPECT_EQ(info.mDescent, c.descent) << c.uri;
    // The answers give no time of change, and the text "none" stands in its place, not an empty
    // one.
    EXPECT_EQ(info.mLastModified, "none");
  }

  // A failed request, then an answer that is no JSON: the stage keeps the
  // first failure.
  data->routeCounterUp(1);
  EXPECT_EQ(step.response(data, 404, "/routes/5", ""), 404);
  EXPECT_EQ(data->mStatus, 417);
  // New data is needed because the first one already holds the 404 as its failure, which would
  // hide what the unreadable answer does by itself.
  auto bad = std::make_shared<Ombrel::KSContextData>();
  bad->routeCounterUp(1);
  // The HTTP code was 200 but the text cannot be read, so the step returns 500 and the caller's
  // status is 417. No half-read route may be stored.
  EXPECT_EQ(step.response(bad, 200, "/routes/6", "no json"), 500);
  EXPECT_EQ(bad->mStatus, 417);
  EXPECT_TRUE(bad->getSavedRouteResponses().empty());
}

}  // namespace
