// The third-generation watch's settings against the emulated watch: the
// load of settings, log book, points of interest and area list by mask,
// points brought into the host's vocabulary and completed for the watch,
// the erase only after a good encoding, and the save of settings, points
// and area images with their verification.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "EmulatedConnection.h"
#include "PivraFixtures.h"
#include "common/FileUtil.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "storage/LogLibrary.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "vexa/ZmlParser.h"

namespace {

namespace pt = boost::property_tree;
using NspEmu::AreaFixture;
using NspEmu::Bytes;
using NspEmu::EmulatedConnection;
using NspEmu::Framing;
using NspEmu::PoiFixture;

constexpr std::uint8_t kErase = 4;
constexpr std::uint8_t kPoisLoad = 36;
constexpr std::uint8_t kPoisSave = 37;

NspEmu::DeviceModel pivraModel(const std::vector<PoiFixture>& points,
                               const std::vector<AreaFixture>& areas = NspEmu::pivraAreas(),
                               NspEmu::Version software = {2, 0, 0}) {
  NspEmu::DeviceModel model;
  model.identity.name = "Pivra";
  model.identity.serial = "PW0001";
  model.identity.hardware = {'B', 1, 0};
  model.identity.software = software;
  model.watch.realSerial = "PV0000000042";
  model.watch.pmem.assign(0x120000, 0xFF);
  NspEmu::addPivraSettings(model, points, areas);
  return model;
}

PoiFixture poiAt(const std::string& name, std::optional<std::string> timestamp) {
  PoiFixture point;
  point.name = name;
  point.timestamp = std::move(timestamp);
  return point;
}
PoiFixture named(const std::string& name) { return poiAt(name, "2014-05-06T10:11:12"); }

std::size_t countApp(EmulatedConnection& c, std::uint8_t subId) {
  std::size_t n = 0;
  for (const auto& r : c.emulator().requests())
    if (r.id == 11 && r.subId == subId) ++n;
  return n;
}

// The points of a markup block as our decoder reads them (name, field).
pt::ptree decodedPoints(PivraDevice& watch, const Bytes& block) {
  BZML::ZmlParser parser(watch.getDescriptors());
  return parser.decode(block.data(), block.size()).get_child("zml", pt::ptree());
}

std::optional<std::string> text(const pt::ptree& tree, const std::string& key) {
  const auto value = tree.get_optional<std::string>(key);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

class PivraSettings : public ::testing::Test {
 protected:
  void open(NspEmu::DeviceModel model) {
    connection = std::make_unique<EmulatedConnection>(Framing::None, std::move(model));
    watch = std::make_unique<PivraDevice>(connection->sharedHost(), false);
    DeviceContext context;
    context.dataDirectory = dataDir;
    watch->setContext(context);
    watch->setLogLibrary(&library);
  }
  void SetUp() override {
    std::filesystem::create_directories(dir.path() / "library");
    library.load(dir.path() / "library");
    std::filesystem::create_directories(dataDir);
  }
  NspEmu::DeviceModel state() { return connection->emulator().state(); }

  TestSupport::TempDir dir;
  std::filesystem::path dataDir = dir.path() / "data";
  Holvine::LogLibrary library;
  std::unique_ptr<EmulatedConnection> connection;
  std::unique_ptr<PivraDevice> watch;
};

// --- Loading ------------------------------------------------------------------

TEST_F(PivraSettings, LoadWithAllPartsGivesSettingsLogBookPointsAndAreas) {
  open(pivraModel({named("Hut")}));
  pt::ptree tree;
  ASSERT_EQ(watch->loadSettings(tree), DeviceResult::OK);  // the hook: all four parts
  EXPECT_EQ(tree.get<int>("zml.DeviceSettings.Units.System", -1), 1);
  EXPECT_EQ(tree.get<int>("zml.DeviceLogBook.Summary.UnsyncedKvLogCount", -1), 1);
  EXPECT_EQ(tree.get_child("zml.DeviceLogBook.Summary.Entries").size(), 2u);
  EXPECT_EQ(tree.get<std::string>("zml.WayPoints.WayPoint.Name", ""), "Hut");
  const auto& areas = tree.get_child(PivraDevice::kBinaryAreasKey);
  ASSERT_EQ(areas.size(), 3u);
  EXPECT_EQ(areas.front().second.get<std::string>("Name"), "Rules");
  EXPECT_EQ(areas.front().second.get<std::uint32_t>("Address"), 0x100000u);
  EXPECT_EQ(areas.front().second.get<std::uint32_t>("Size"), 4096u);
  EXPECT_EQ(areas.front().second.get<std::string>("Checksum"), "RULES-CHECKSUM");
}

TEST_F(PivraSettings, MaskSelectsTheParts) {
  struct Case {
    std::uint32_t mask;
    bool settings, logBook, points, areas;
  };
  for (const Case& c : {Case{1, true, false, false, false}, Case{2, false, false, true, false},
                        Case{4, false, true, false, false}, Case{8, false, false, false, true},
                        Case{10, false, false, true, true}}) {
    SCOPED_TRACE(c.mask);
    open(pivraModel({named("Hut")}));
    pt::ptree tree;
    ASSERT_EQ(watch->loadSettings(tree, c.mask), DeviceResult::OK);
    EXPECT_EQ(tree.get_child_optional(PivraDevice::kDeviceSettingsKey).has_value(), c.settings);
    EXPECT_EQ(tree.get_child_optional(PivraDevice::kLogBookKey).has_value(), c.logBook);
    EXPECT_EQ(tree.get_child_optional(PivraDevice::kWayPointsKey).has_value(), c.points);
    EXPECT_EQ(tree.get_child_optional(PivraDevice::kBinaryAreasKey).has_value(), c.areas);
  }
}

TEST_F(PivraSettings, UndecodablePointsAreLeftOutAndReportedUnlessTheAreasFollow) {
  struct Case {
    const char* what;
    Bytes block;
  };
  const Case cases[] = {
      {"no timestamp", NspEmu::pivraPoiBlock({poiAt("Hut", std::nullopt)})},
      {"no message", Bytes{'n', 'o', 'p', 'e'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [mask, expected] : {std::pair{2u, DeviceResult::NOT_VALID_DATA},
                                         std::pair{10u, DeviceResult::OK}}) {
      NspEmu::DeviceModel model = pivraModel({named("Hut")});
      model.blocks.pois = c.block;
      open(model);
      pt::ptree tree;
      EXPECT_EQ(watch->loadSettings(tree, mask), expected) << mask;
      EXPECT_FALSE(tree.get_child_optional(PivraDevice::kWayPointsKey)) << mask;
      EXPECT_EQ(tree.get_child_optional(PivraDevice::kBinaryAreasKey).has_value(), mask == 10);
    }
  }
}

TEST_F(PivraSettings, WatchWithoutPointsGetsTheEmptyNodeWithoutALoad) {
  open(pivraModel({}));
  pt::ptree tree;
  ASSERT_EQ(watch->loadPois(tree), DeviceResult::OK);
  const auto node = tree.get_child_optional(PivraDevice::kWayPointsKey);
  ASSERT_TRUE(node);
  EXPECT_TRUE(node->empty());
  EXPECT_EQ(countApp(*connection, kPoisLoad), 0u);
}

TEST_F(PivraSettings, LoadedPointsInTheHostsVocabulary) {
  struct Case {
    PoiFixture sent;
    std::string name;
    std::optional<std::string> altitude;
    std::optional<std::string> action;
    int hostType;
  };
  const Case cases[] = {
      {{"Hut", "2014-05-06T10:11:12", 7, 2, 30000, 4}, "Hut", std::nullopt, "autogen", 8},
      {{"Cave", "2014-05-06T10:11:12", 5, 0, 1200, 1}, "Cave", "1200", "new", 23},
      {{"Old", "2014-05-06T10:11:12", 2, 0, -12, 2}, "Old", "-12", "delete", 4},
      {{"Odd", "2014-05-06T10:11:12", 2, 1, std::nullopt, 9}, "Odd", std::nullopt, std::nullopt,
       5},
      {poiAt("Bad{name}", "2014-05-06T10:11:12"), "140506T10:11:12", std::nullopt, std::nullopt, 0},
      {poiAt("", "2014-05-06T10:11:12"), "", std::nullopt, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.name);
    open(pivraModel({c.sent}));
    pt::ptree tree;
    ASSERT_EQ(watch->loadPois(tree), DeviceResult::OK);
    const auto& points = tree.get_child(PivraDevice::kWayPointsKey);
    ASSERT_EQ(points.size(), 1u);
    const pt::ptree& point = points.front().second;
    EXPECT_EQ(points.front().first, "WayPoint");
    EXPECT_EQ(point.get<std::string>("Name", "none"), c.name);
    EXPECT_EQ(text(point, "Altitude"), c.altitude);
    EXPECT_EQ(text(point, "action"), c.action);
    EXPECT_EQ(point.get<std::string>("Flags", ""), "0");
    EXPECT_EQ(point.get<int>("Type", -1), c.hostType);
  }
}

TEST_F(PivraSettings, PointWithAnUnreadableTimestampIsDropped) {
  open(pivraModel({poiAt("Bad", "yesterday"), named("Good")}));
  TestSupport::LogCapture log;
  pt::ptree tree;
  ASSERT_EQ(watch->loadPois(tree), DeviceResult::OK);
  const auto& points = tree.get_child(PivraDevice::kWayPointsKey);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points.front().second.get<std::string>("Name"), "Good");
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Invalid timestamp in waypoint (yesterday)"));
}

// --- Points towards the watch ---------------------------------------------------

pt::ptree hostPoint(const std::string& name, const std::string& timestamp = "2026-03-01T10:00:00",
                    const std::string& type = "8") {
  pt::ptree point;
  point.put("Name", name);
  point.put("Timestamp", timestamp);
  point.put("Type", type);
  point.put("SubType", "0");
  point.put("Flags", "0");
  return point;
}

pt::ptree hostPoints(std::initializer_list<pt::ptree> points) {
  pt::ptree tree;
  tree.put_child(PivraDevice::kWayPointsKey, pt::ptree());
  for (const pt::ptree& p : points) tree.add_child("zml.WayPoints.WayPoint", p);
  return tree;
}

TEST_F(PivraSettings, NamesAreCutToFifteenBytesOnACharacterBoundary) {
  struct Case {
    NspEmu::Version software;  // 2.0: UTF-8, 1.2: ISO 8859-1
    std::string name;
    std::string sent;          // as the watch stores it
  };
  const std::string a = "\xC3\xA4";  // ä
  const Case cases[] = {
      {{2, 0, 0}, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO"},
      {{2, 0, 0}, "ABCDEFGHIJKLMN" + a, "ABCDEFGHIJKLMN"},
      {{2, 0, 0}, "ABCDEFGHIJKLM" + a + "Z", "ABCDEFGHIJKLM" + a},
      {{2, 0, 0}, "Short", "Short"},
      {{1, 2, 0}, "ABCDEFGHIJKLMN" + a + "XYZ", "ABCDEFGHIJKLMN\xE4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(pivraModel({named("Old")}, NspEmu::pivraAreas(), c.software));
    ASSERT_EQ(watch->savePois(hostPoints({hostPoint(c.name)})), DeviceResult::OK);
    const pt::ptree points = decodedPoints(*watch, state().blocks.pois);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points.front().second.get<std::string>("Name"), c.sent);
  }
}

TEST_F(PivraSettings, SavedPointsCarryEveryFieldOfTheWatch) {
  open(pivraModel({}));
  pt::ptree withAltitude = hostPoint("Hut 12", "2026-03-01T10:00:00.250");
  withAltitude.put("Altitude", "850");
  ASSERT_EQ(watch->savePois(hostPoints({hostPoint("Lake", "2026-03-01T10:00:00", "23"),
                                        withAltitude})),
            DeviceResult::OK);
  const pt::ptree points = decodedPoints(*watch, state().blocks.pois);
  ASSERT_EQ(points.size(), 2u);
  const pt::ptree& lake = points.front().second;
  EXPECT_EQ(lake.get<std::string>("Name"), "Lake");
  EXPECT_EQ(lake.get<std::string>("Timestamp"), "2026-03-01T10:00:00");
  EXPECT_EQ(lake.get<int>("Type"), 5);  // host 23 is the watch's 5/0
  EXPECT_EQ(lake.get<int>("SubType"), 0);
  EXPECT_EQ(lake.get<int>("Altitude"), 30000);
  EXPECT_EQ(lake.get<int>("Flags"), 0);
  EXPECT_EQ(lake.get<int>("TypeIndex"), 0);
  const pt::ptree& hut = points.back().second;
  EXPECT_EQ(hut.get<std::string>("Timestamp"), "2026-03-01T10:00:00");  // no fraction
  EXPECT_EQ(hut.get<int>("Type"), 7);  // host 8 is the watch's 7/2
  EXPECT_EQ(hut.get<int>("SubType"), 2);
  EXPECT_EQ(hut.get<int>("Altitude"), 850);
  EXPECT_EQ(hut.get<int>("TypeIndex"), 12);
}

TEST_F(PivraSettings, ErasedOnlyAfterAGoodEncoding) {
  struct Case {
    const char* what;
    pt::ptree tree;
    DeviceResult result;
    bool sent;
  };
  const Case cases[] = {
      {"points", hostPoints({hostPoint("Lake")}), DeviceResult::OK, true},
      {"empty list", hostPoints({}), DeviceResult::OK, true},
      {"no list", pt::ptree(), DeviceResult::OK, false},
      {"bad timestamp", hostPoints({hostPoint("Lake", "soon")}), DeviceResult::ERROR, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(pivraModel({named("Old")}));
    const Bytes before = state().blocks.pois;
    EXPECT_EQ(watch->savePois(c.tree), c.result);
    EXPECT_EQ(countApp(*connection, kErase), c.sent ? 1u : 0u);
    EXPECT_EQ(countApp(*connection, kPoisSave) > 0, c.sent);
    const auto journal = state().watch.journal;
    if (c.sent) {
      ASSERT_EQ(journal.size(), 1u);
      EXPECT_EQ(journal[0].subId, kErase);
      EXPECT_NE(state().blocks.pois, before);
    } else {
      EXPECT_TRUE(journal.empty());
      EXPECT_EQ(state().blocks.pois, before);
    }
  }
}

}  // namespace
