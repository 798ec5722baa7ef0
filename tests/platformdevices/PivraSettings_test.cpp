// The third-generation watch's settings against the emulated watch: the
// load of settings, log book, points of interest and area list by mask,
// points brought into the host's vocabulary and completed for the watch,
// the erase only after a good encoding, and the save of settings, points
// and area images with their verification.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <boost/property_tree/ptree.hpp>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "EmulatedConnection.h"
#include "PivraFixtures.h"
#include "PivraTestWatch.h"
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

// Sub-ids of requests with id 11, as countApp() looks them up.
constexpr std::uint8_t kErase = 4;
constexpr std::uint8_t kPoisLoad = 36;
constexpr std::uint8_t kPoisSave = 37;

NspEmu::DeviceModel pivraModel(const std::vector<PoiFixture>& points,
                               const std::vector<AreaFixture>& areas = NspEmu::pivraAreas(),
                               NspEmu::Version software = {2, 0, 0}) {
  NspEmu::DeviceModel model = PivraTest::pivraWatch();
  model.identity.software = software;
  // The memory reaches past the highest area used here: thirty areas of 0x1000 bytes from 0x100000
  // end at 0x11E000.
  model.watch.pmem.assign(0x120000, 0xFF);
  NspEmu::addPivraSettings(model, points, areas);
  return model;
}

// Passing nullopt makes a point without a timestamp, which the watch's decoder refuses; a text
// that is no time is a different case and costs that one point.
PoiFixture poiAt(const std::string& name, std::optional<std::string> timestamp) {
  PoiFixture point;
  point.name = name;
  point.timestamp = std::move(timestamp);
  return point;
}
PoiFixture named(const std::string& name) { return poiAt(name, "2014-05-06T10:11:12"); }

// Counts what the emulator has recorded since it was opened or since its requests were last
// cleared, loads made for preparation included.
std::size_t countApp(EmulatedConnection& c, std::uint8_t subId) {
  std::size_t n = 0;
  for (const auto& r : c.emulator().requests())
    if (r.id == 11 && r.subId == subId) ++n;
  return n;
}

// The points of a markup block as our decoder reads them (name, field).
pt::ptree decodedPoints(PivraDevice& watch, const Bytes& block) {
  // The block is decoded with the descriptors of the watch under test. A block without a "zml"
  // node gives an empty tree, so the caller's size check fails instead of an exception ending the
  // test.
  BZML::ZmlParser parser(watch.getDescriptors());
  return parser.decode(block.data(), block.size()).get_child("zml", pt::ptree());
}

// Turns boost's optional into the standard one, so that a missing value can be compared with the
// std::optional in a case table.
std::optional<std::string> text(const pt::ptree& tree, const std::string& key) {
  const auto value = tree.get_optional<std::string>(key);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

// The watch with its data tree in reach, as the host fills it before a
// device save.
class ViewedPivra : public PivraDevice {
 public:
  using PivraDevice::PivraDevice;
  // A reference to the watch's own tree: what a test assigns here is what saveDevice() and
  // printBinaryAreas() work from.
  pt::ptree& deviceTree() { return mDeviceTree; }
};

class PivraSettings : public ::testing::Test {
 protected:
  // May be called several times in a test. Each call gives a new emulator, watch and library,
  // while the data directory and the files in it stay.
  void open(NspEmu::DeviceModel model) {
    connection = std::make_unique<EmulatedConnection>(Framing::None, std::move(model));
    watch = std::make_unique<ViewedPivra>(connection->sharedHost(), false);
    DeviceContext context;
    context.dataDirectory = dataDir;
    watch->setContext(context);
    // A library of its own for each watch.
    const std::filesystem::path libraryDir = dir.path() / ("library" + std::to_string(++opened));
    std::filesystem::create_directories(libraryDir);
    // The previous watch has been replaced by now, so none is left that points to the library
    // destroyed here.
    libraryHolder = std::make_unique<Holvine::LogLibrary>();
    libraryHolder->load(libraryDir);
    // The watch gets a plain pointer; the fixture owns the library and has to keep it for as long
    // as the watch lives.
    watch->setLogLibrary(libraryHolder.get());
  }
  void SetUp() override { std::filesystem::create_directories(dataDir); }
  Holvine::LogLibrary& library() { return *libraryHolder; }
  // Returns a copy taken at this moment. A test has to call it again after a save to see the
  // change.
  NspEmu::DeviceModel state() { return connection->emulator().state(); }

  // The order of the members matters: dataDir is made from dir, and on destruction the watch goes
  // first, then the connection, then the library it points to.
  TestSupport::TempDir dir;
  std::filesystem::path dataDir = dir.path() / "data";
  int opened = 0;
  std::unique_ptr<Holvine::LogLibrary> libraryHolder;
  std::unique_ptr<EmulatedConnection> connection;
  std::unique_ptr<ViewedPivra> watch;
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
  // The mask's bits are 1 for settings, 2 for points, 4 for the log book and 8 for the areas, so
  // 10 asks for points and areas.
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
    // Points alone that cannot be read give NOT_VALID_DATA. With mask 10 the areas are loaded
    // after them and the result is OK, so a caller learns of the lost points only from the missing
    // node.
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
  // The node is present but empty, which says that the watch has no points. Points that could not
  // be read leave no node at all.
  const auto node = tree.get_child_optional(PivraDevice::kWayPointsKey);
  ASSERT_TRUE(node);
  EXPECT_TRUE(node->empty());
  // No points means there is nothing to fetch, so the load request is saved.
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
  // The watch's type and subtype become one host number: 7/2 is 8, 5/0 is 23, 2/0 is 4 and 2/1 is
  // 5. An altitude of 30000 means none and is left out, while 1200 and -12 pass. The last value
  // becomes the action: 4 autogen, 1 new, 2 delete; 9 is unknown and gives no action.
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
    // The default "none" tells a missing name from an empty one. An empty name stays empty, but
    // "Bad{name}" is replaced by its timestamp in short form, 140506T10:11:12.
    EXPECT_EQ(point.get<std::string>("Name", "none"), c.name);
    EXPECT_EQ(text(point, "Altitude"), c.altitude);
    EXPECT_EQ(text(point, "action"), c.action);
    EXPECT_EQ(point.get<std::string>("Flags", ""), "0");
    EXPECT_EQ(point.get<int>("Type", -1), c.hostType);
  }
}

TEST_F(PivraSettings, PointWithAnUnreadableTimestampIsDropped) {
  // The bad point comes first, which shows that the loop goes on after it and that the load as a
  // whole still succeeds.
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
  // The host tells the kind of a point by Type alone. SubType is "0" here, and yet type 8 reaches
  // the watch as 7/2.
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
  // The list node is created even for no points, because savePois() treats an empty list and a
  // missing one differently.
  tree.put_child(PivraDevice::kWayPointsKey, pt::ptree());
  // add_child appends another WayPoint each time; put_child would replace the one before and leave
  // a single point.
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
  // Fourteen letters and the two bytes of ä make 16, so the whole character goes and 14 bytes are
  // left. Thirteen letters and ä make exactly 15 and stay. In ISO 8859-1 ä is one byte, so
  // fourteen letters and ä fit: the cut has to come after the conversion.
  const Case cases[] = {
      {{2, 0, 0}, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO"},
      {{2, 0, 0}, "ABCDEFGHIJKLMN" + a, "ABCDEFGHIJKLMN"},
      {{2, 0, 0}, "ABCDEFGHIJKLM" + a + "Z", "ABCDEFGHIJKLM" + a},
      {{2, 0, 0}, "Short", "Short"},
      {{1, 2, 0}, "ABCDEFGHIJKLMN" + a + "XYZ", "ABCDEFGHIJKLMN\xE4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new watch for each case, because the software version decides the character encoding.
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
  // The reverse of the load: the host gave no altitude, so the watch's value for "none" is
  // written.
  EXPECT_EQ(lake.get<int>("Altitude"), 30000);
  EXPECT_EQ(lake.get<int>("Flags"), 0);
  EXPECT_EQ(lake.get<int>("TypeIndex"), 0);
  const pt::ptree& hut = points.back().second;
  EXPECT_EQ(hut.get<std::string>("Timestamp"), "2026-03-01T10:00:00");  // no fraction
  EXPECT_EQ(hut.get<int>("Type"), 7);  // host 8 is the watch's 7/2
  EXPECT_EQ(hut.get<int>("SubType"), 2);
  EXPECT_EQ(hut.get<int>("Altitude"), 850);
  // The index is taken from the number in the name, 12 for "Hut 12" and 0 for "Lake".
  EXPECT_EQ(hut.get<int>("TypeIndex"), 12);
}

TEST_F(PivraSettings, ErasedOnlyAfterAGoodEncoding) {
  struct Case {
    const char* what;
    pt::ptree tree;
    DeviceResult result;
    bool sent;
  };
  // An empty list is an order to clear the watch's points, so it erases and saves. Without a list
  // the points are not meant at all: the result is OK and nothing is sent.
  const Case cases[] = {
      {"points", hostPoints({hostPoint("Lake")}), DeviceResult::OK, true},
      {"empty list", hostPoints({}), DeviceResult::OK, true},
      {"no list", pt::ptree(), DeviceResult::OK, false},
      {"bad timestamp", hostPoints({hostPoint("Lake", "soon")}), DeviceResult::ERROR, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(pivraModel({named("Old")}));
    // Taken before the save, to show that a refused list leaves the watch's block as it was.
    const Bytes before = state().blocks.pois;
    EXPECT_EQ(watch->savePois(c.tree), c.result);
    EXPECT_EQ(countApp(*connection, kErase), c.sent ? 1u : 0u);
    // The block may take more than one request, so the count is compared with 0 and not with 1.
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

// What the caller's progress function heard, in order.
struct ProgressHeard {
  std::vector<float> values;
  // Static because the watch takes a plain function; the object to record into travels through the
  // context pointer.
  static void sink(void* context, Task::DeviceTask*, float value) {
    static_cast<ProgressHeard*>(context)->values.push_back(value);
  }
  // Equal neighbours pass, so this means the values never fall, not that each one is higher.
  bool rises() const { return std::is_sorted(values.begin(), values.end()); }
};

// Each operation starts at 0 and ends at 100, the second as the first; a
// failed one ends at -1 and never says 100.
TEST_F(PivraSettings, EveryOperationReportsFromZeroToItsEnd) {
  open(pivraModel({named("Hut")}));
  ProgressHeard heard;
  watch->setProgressCB(&ProgressHeard::sink, &heard);
  // The second run shows that the progress starts over and does not go on from the first run's
  // end.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    heard.values.clear();
    pt::ptree tree;
    ASSERT_EQ(watch->loadSettings(tree), DeviceResult::OK);
    // At least one value has to come between the 0 and the 100.
    ASSERT_GE(heard.values.size(), 3u);
    EXPECT_EQ(heard.values.front(), 0.0f);
    EXPECT_EQ(heard.values.back(), 100.0f);
    EXPECT_TRUE(heard.rises());
    EXPECT_EQ(std::count(heard.values.begin(), heard.values.end(), 100.0f), 1);
  }
  heard.values.clear();
  ASSERT_EQ(watch->savePois(hostPoints({hostPoint("Lake")})), DeviceResult::OK);
  ASSERT_FALSE(heard.values.empty());
  EXPECT_EQ(heard.values.front(), 0.0f);
  EXPECT_EQ(heard.values.back(), 100.0f);

  NspEmu::Behaviour failing;
  // From here on request 17/0 is answered with an error, which makes a load of all parts fail.
  failing.errorReplies[{17, 0}] = NspEmu::Wire::kErrorFailed;
  connection->emulator().setBehaviour(failing);
  heard.values.clear();
  pt::ptree tree;
  EXPECT_NE(watch->loadSettings(tree), DeviceResult::OK);
  ASSERT_FALSE(heard.values.empty());
  EXPECT_EQ(heard.values.front(), 0.0f);
  // A failed operation ends at -1, so its values do not rise and rises() must not be asked here.
  EXPECT_EQ(heard.values.back(), -1.0f);
  EXPECT_EQ(std::count(heard.values.begin(), heard.values.end(), 100.0f), 0);
}

// --- Saving --------------------------------------------------------------------

// The weighted totals the save's progress was reported against.
struct TotalsSeen {
  PivraDevice* watch = nullptr;
  // A set, so one element at the end proves that the total stayed the same through the whole save.
  std::set<std::uint32_t> totals;
  static void sink(void* context, Task::DeviceTask*, float value) {
    // The operation's own first and last values come before and after
    // its weighted phases.
    if (value <= 0.0f || value >= 100.0f) return;
    auto* self = static_cast<TotalsSeen*>(context);
    // Reads the total while the save is running, so watch has to be set before the callback is
    // registered.
    self->totals.insert(self->watch->progressHandler().total);
  }
};

std::size_t countSettingsSaves(EmulatedConnection& c) {
  std::size_t n = 0;
  for (const auto& r : c.emulator().requests())
    if (r.id == 17 && r.subId == 1) ++n;
  return n;
}

class PivraSave : public PivraSettings {
 protected:
  // The host tree: the settings, no points, the watch's areas.
  pt::ptree hostTree(bool withAreas = true) {
    pt::ptree tree;
    // Mask 9 is settings and areas, mask 1 settings alone. Points are never loaded here, so a test
    // that wants them saved has to add the node itself.
    EXPECT_EQ(watch->loadSettings(tree, withAreas ? 9u : 1u), DeviceResult::OK);
    return tree;
  }
  // An image file the caller names for the area.
  std::filesystem::path imageFile(pt::ptree& tree, const std::string& area, std::size_t size,
                                  std::uint8_t fill = 0x5A) {
    // The file lies beside the data directory and not in it, as a caller's own file would.
    const std::filesystem::path path = dir.path() / ("host-" + area + ".img");
    // The unnamed stream closes at the end of this statement, so the file is complete before its
    // path goes into the tree.
    std::ofstream(path, std::ios::binary) << std::string(size, static_cast<char>(fill));
    EXPECT_EQ(PivraDevice::setBinaryAreaFile(tree, area, path.string()), DeviceResult::OK);
    return path;
  }
  // Sub-id 22 carries the area images, so 0 means that no area was written to.
  std::size_t writes() { return countApp(*connection, 22); }
};

TEST_F(PivraSave, WithoutAreasOnlySettingsAndPointsGoOut) {
  open(pivraModel({named("Old")}));
  pt::ptree tree = hostTree(false);
  tree.put("zml.DeviceSettings.Units.System", 0);
  tree.put_child("zml.DeviceSettings.Rules", pt::ptree());
  // The empty list makes the save clear the watch's points, which accounts for the one erase
  // counted below.
  tree.put_child(PivraDevice::kWayPointsKey, pt::ptree());
  TotalsSeen seen;
    seen.watch = watch.get();
  watch->setProgressCB(&TotalsSeen::sink, &seen);
  ASSERT_EQ(watch->saveSettings(tree), DeviceResult::OK);
  // Without images the total is the fixed 600 for settings and points; with images their bytes are
  // added to it.
  EXPECT_EQ(seen.totals, (std::set<std::uint32_t>{600}));
  EXPECT_EQ(countSettingsSaves(*connection), 1u);
  EXPECT_EQ(countApp(*connection, kErase), 1u);
  EXPECT_EQ(writes(), 0u);
  EXPECT_EQ(countApp(*connection, 39), 0u);
  // The settings as the watch keeps them now: an empty rule set is sent
  // as the rules of id 0.
  BZML::ZmlParser parser(watch->getDescriptors());
  const Bytes saved = state().blocks.settings;
  const pt::ptree settings = parser.decode(saved.data(), saved.size());
  EXPECT_EQ(settings.get<int>("zml.DeviceSettings.Units.System", -1), 0);
  EXPECT_EQ(settings.get<int>("zml.DeviceSettings.Rules.Id", -1), 0);
  // The test did not touch this value: what was loaded with the settings has to go back with them,
  // or the save would lose it.
  EXPECT_EQ(settings.get<std::string>(PivraDevice::kKvUserKeyKey, ""), "k3y-0f-the-d1ver");
}

TEST_F(PivraSave, ImagesAreCheckedAgainstTheirAreaBeforeAnythingIsSent) {
  struct Case {
    const char* what;
    std::size_t rulesSize;   // the caller's image of "Rules" (4096 bytes)
    bool rulesFile;          // false: the named file does not exist
    DeviceResult result;
  };
  // The area holds 4096 bytes, so the limit itself is allowed and 4097 is the first size refused.
  const Case cases[] = {
      {"fits exactly", 4096, true, DeviceResult::OK},
      {"one byte too many", 4097, true, DeviceResult::ERROR},
      {"no such file", 10, false, DeviceResult::ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(pivraModel({}));
    pt::ptree tree = hostTree();
    imageFile(tree, "Waypoints", 1000, 0x11);  // an earlier area in order is fine either way
    const auto rules = imageFile(tree, "Rules", c.rulesSize);
    if (!c.rulesFile) std::filesystem::remove(rules);
    // The load in hostTree() made requests of its own; from here on only those of the save are
    // counted.
    connection->emulator().clearRequests();
    TotalsSeen seen;
    seen.watch = watch.get();
    watch->setProgressCB(&TotalsSeen::sink, &seen);
    ASSERT_EQ(watch->saveSettings(tree), c.result);
    const auto images = state().watch.areaImages;
    if (c.result == DeviceResult::OK) {
      // 4096 + 1000 + 600 = 5696: a byte of image weighs one, on top of the fixed 600.
      EXPECT_EQ(seen.totals, (std::set<std::uint32_t>{4096 + 1000 + 600}));
      ASSERT_EQ(images.count(0x100000), 1u);
      EXPECT_EQ(images.at(0x100000), Bytes(4096, 0x5A));
      EXPECT_EQ(images.at(0x101000), Bytes(1000, 0x11));
      ASSERT_EQ(state().watch.finalizeArrays.size(), 1u);
      // Both areas are verified in a single request with one entry each.
      EXPECT_EQ(state().watch.finalizeArrays[0].size(), 2u);
      EXPECT_EQ(countSettingsSaves(*connection), 1u);
    } else {
      // The images are all read and measured before the first request, so one bad file leaves
      // settings, points and areas on the watch unchanged.
      EXPECT_EQ(countSettingsSaves(*connection), 0u);
      EXPECT_EQ(writes(), 0u);
      EXPECT_EQ(countApp(*connection, kErase), 0u);
      EXPECT_EQ(countApp(*connection, kPoisSave), 0u);
      EXPECT_TRUE(images.empty());
    }
    // Files the caller named stay where they are.
    EXPECT_EQ(std::filesystem::exists(rules), c.rulesFile);
  }
}

// More waypoints than the watch's image holds: the save fails before
// anything goes out, so no shortened list replaces the watch's own.
TEST_F(PivraSave, WaypointsPastTheImageFailTheSaveWithNothingWritten) {
  open(pivraModel({named("Old")}));
  pt::ptree tree = hostTree();
  pt::ptree& waypoints = tree.put_child("waypoints", pt::ptree());
  for (int i = 0; i < 315; ++i) {
    pt::ptree point;
    point.put("name", "P" + std::to_string(i));
    point.put("latitude", 1.0);
    point.put("longitude", 2.0);
    waypoints.push_back({"waypoint", point});
  }
  tree.put_child("routes", pt::ptree());
  // Counted after hostTree() has loaded, so the comparison below proves that the save sent no
  // request of any kind.
  const std::size_t before = connection->emulator().requests().size();
  TestSupport::LogCapture log;
  EXPECT_EQ(watch->saveSettings(tree), DeviceResult::ERROR);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "315 waypoints do not fit the waypoint image"));
  EXPECT_EQ(connection->emulator().requests().size(), before);
  EXPECT_EQ(countSettingsSaves(*connection), 0u);
  EXPECT_EQ(writes(), 0u);
}

// The device save writes the settings of the data tree the host filled.
TEST_F(PivraSave, SaveDeviceWritesTheSettingsOfTheDataTree) {
  open(pivraModel({named("Old")}));
  pt::ptree tree = hostTree(false);
  tree.put("zml.DeviceSettings.Units.System", 0);
  // saveDevice() takes no tree; its input is whatever lies here when it is called.
  watch->deviceTree() = tree;
  ASSERT_EQ(watch->saveDevice(), DeviceResult::OK);
  EXPECT_EQ(countSettingsSaves(*connection), 1u);
  BZML::ZmlParser parser(watch->getDescriptors());
  const Bytes saved = state().blocks.settings;
  EXPECT_EQ(parser.decode(saved.data(), saved.size()).get<int>("zml.DeviceSettings.Units.System", -1),
            0);
  // The data tree is the host's: the save worked on a copy.
  EXPECT_EQ(watch->deviceTree(), tree);
}

// The area list on standard output, line by line; without one, the ERROR
// line alone.
TEST_F(PivraSave, PrintBinaryAreasListsTheAreas) {
  open(pivraModel({}));
  pt::ptree areas;
  ASSERT_EQ(watch->getBinaryAreaTree(areas), DeviceResult::OK);
  watch->deviceTree() = areas;
  // Output is held back until GetCapturedStdout(), so nothing that can leave the test may come
  // between the two.
  testing::internal::CaptureStdout();
  watch->printBinaryAreas();
  const std::string printed = testing::internal::GetCapturedStdout();
  std::vector<std::string> lines;
  std::istringstream in(printed);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const auto& list = areas.get_child("zml.BinaryDataAreas");
  // An empty line and the heading, then one line for each area.
  ASSERT_EQ(lines.size(), 2 + list.size()) << printed;
  EXPECT_EQ(lines[0], "");
  // Five characters and 19 spaces make 24, and the next two headings are 11 wide each, so they
  // stand over the columns of the format below.
  EXPECT_EQ(lines[1], std::string("Name:") + std::string(19, ' ') + "Address:   Size:      Checksum:");
  std::size_t i = 2;
  for (const auto& [key, area] : list) {
    char expected[256];
    // The widths add up to 24 + 11 + 11 + 64 = 110, well inside the buffer as long as no field is
    // longer than its column.
    std::snprintf(expected, sizeof expected, "%-24s%-11s%-11s%-64s",
                  area.get<std::string>("Name").c_str(), area.get<std::string>("Address").c_str(),
                  area.get<std::string>("Size").c_str(),
                  area.get<std::string>("ChecksumDevice").c_str());
    EXPECT_EQ(lines[i++], expected);
  }
  EXPECT_EQ(lines[2].substr(0, 24).find_last_not_of(' ') + 1, list.begin()->second.get<std::string>("Name").size());

  watch->deviceTree().clear();
  TestSupport::LogCapture log;
  testing::internal::CaptureStdout();
  watch->printBinaryAreas();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "printBinaryAreas: No BinaryDataAreas found."));
}

TEST_F(PivraSave, FinalizeRepliesDecideTheResult) {
  struct Case {
    const char* what;
    bool arraySupported;
    std::set<std::uint32_t> unverified;
    // The emulator can claim more unverified areas than it lists, so the result must rest on the
    // count as well as on the list.
    std::uint32_t claimed;  // a count the reply gives instead of its own; 0: none
    DeviceResult result;
    bool gpsRecorded;
  };
  const Case cases[] = {
      {"all verified", true, {}, 0, DeviceResult::OK, true},
      {"one not verified", true, {0x105000}, 0, DeviceResult::ERROR, false},
      {"array unknown", false, {}, 0, DeviceResult::OK, false},
      // Three unverified areas counted, none listed: never a verified save.
      {"a count past the items listed", true, {}, 3, DeviceResult::ERROR, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NspEmu::DeviceModel model = pivraModel({});
    model.watch.finalizeArraySupported = c.arraySupported;
    model.watch.unverified = c.unverified;
    model.watch.claimedUnverifiedCount = c.claimed;
    open(model);
    pt::ptree tree = hostTree();
    // Two images, at 0x100000 and 0x105000. The second is the area reported as unverified, and its
    // successful save is what the library records.
    imageFile(tree, "Rules", 100);
    imageFile(tree, "GpsSGEE", 300);
    TestSupport::LogCapture log;
    EXPECT_EQ(watch->saveSettings(tree), c.result);
    // The message gives the address in decimal: 0x105000 is 1069056.
    EXPECT_EQ(log.has(LOG_LEVEL_ERROR, "saveBinarySettings: failed to finalize binary area: 1069056"),
              !c.unverified.empty());
    EXPECT_EQ(log.has(LOG_LEVEL_ERROR, "the watch counts 3 unverified areas but lists 0"),
              c.claimed == 3);
    const auto checksums = state().watch.checksumFinalizes;
    // A watch that knows the array request gets no single finalizes. One that does not gets one
    // per area, and the save is then OK but no sync time is recorded.
    if (c.arraySupported) {
      EXPECT_TRUE(checksums.empty());
    } else {
      // One finalize per area, with the checksum text.
      const std::string unknown(64, 'F');
      EXPECT_EQ(checksums, (std::vector<std::pair<std::uint32_t, std::string>>{
                               {0x100000, unknown}, {0x105000, unknown}}));
    }
    std::string time;
    library().getLastSyncStatus("PW0001", Holvine::LogLibrary::SyncGroupSgee, true, time);
    // A time is found only where the areas were verified, so the library does not claim data that
    // the watch may not hold.
    EXPECT_EQ(!time.empty(), c.gpsRecorded);
  }
}

TEST_F(PivraSave, ThirtyAreasAreVerifiedInTwoRequests) {
  std::vector<AreaFixture> areas;
  for (std::uint32_t i = 0; i < 30; ++i)
    areas.push_back({"Area" + std::to_string(i), 0x100000 + i * 0x1000, 0x1000, "C"});
  open(pivraModel({}, areas));
  pt::ptree tree = hostTree();
  // Every area gets a small image, so all thirty need verifying.
  for (const AreaFixture& area : areas) imageFile(tree, area.name, 16);
  ASSERT_EQ(watch->saveSettings(tree), DeviceResult::OK);
  const auto arrays = state().watch.finalizeArrays;
  ASSERT_EQ(arrays.size(), 2u);
  // A request takes 28 entries, so thirty areas split into 28 and 2.
  EXPECT_EQ(arrays[0].size(), 28u);
  ASSERT_EQ(arrays[1].size(), 2u);
  // The last entry is area 29 at 0x11D000, which shows that the split neither drops nor repeats an
  // area.
  EXPECT_EQ(arrays[1][1].first, 0x100000u + 29 * 0x1000);
  EXPECT_EQ(state().watch.areaImages.size(), 30u);
}

TEST_F(PivraSave, OnlyImagesTheLibraryMadeAreConsumed) {
  open(pivraModel({}));
  pt::ptree tree = hostTree();
  const Bytes same(64, 0x33), fresh(64, 0x44);
  // The watch holds "same" in Rules already.
  bool found = false;
  // Changed before the list is copied into the work tree, so both trees say that the watch already
  // holds this image.
  PivraDevice::findBinaryArea(found, tree, "Rules")
      .put("Checksum", Util::calcChecksum(same.data(), same.size()));
  ASSERT_TRUE(found);
  const auto callers = imageFile(tree, "Waypoints", 32);
  pt::ptree workTree;
  // The work tree starts as a copy of the area list, the caller's Waypoints path included. Paths
  // that handleBinArea() adds stay in the work tree, and this difference tells the library's files
  // from the caller's.
  workTree.put_child(PivraDevice::kBinaryAreasKey, tree.get_child(PivraDevice::kBinaryAreasKey));
  watch->handleBinArea(workTree, "Rules", same.data(), static_cast<std::uint32_t>(same.size()));
  EXPECT_FALSE(std::filesystem::exists(dataDir / "Rules.bin"));  // an equal image: no file
  watch->handleBinArea(workTree, "GpsSGEE", fresh.data(), static_cast<std::uint32_t>(fresh.size()));
  ASSERT_TRUE(std::filesystem::exists(dataDir / "GpsSGEE.bin"));

  std::vector<PivraDevice::BinaryAreaImage> images;
  // Images come in the order of the area list. Rules has none, because its image was equal.
  ASSERT_EQ(watch->readBinaryAreaImages(tree, workTree, images), DeviceResult::OK);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].name, "Waypoints");
  EXPECT_EQ(images[1].name, "GpsSGEE");
  // The bytes are held in memory, so the save no longer needs the file that was consumed.
  EXPECT_EQ(images[1].bytes, fresh);
  EXPECT_EQ(images[1].checksum, Util::calcChecksum(fresh.data(), fresh.size()));
  EXPECT_FALSE(std::filesystem::exists(dataDir / "GpsSGEE.bin"));
  EXPECT_TRUE(std::filesystem::exists(callers));

  // A caller's tree naming a file in the data directory keeps it too.
  const std::filesystem::path named = dataDir / "Rules.bin";
  std::ofstream(named, std::ios::binary) << "abc";
  ASSERT_EQ(PivraDevice::setBinaryAreaFile(tree, "Rules", named.string()), DeviceResult::OK);
  // The list is copied again so that the work tree and the caller's tree name the same file. It
  // has to stay: what counts is who named the file, not the directory it lies in.
  workTree.put_child(PivraDevice::kBinaryAreasKey, tree.get_child(PivraDevice::kBinaryAreasKey));
  ASSERT_EQ(watch->readBinaryAreaImages(tree, workTree, images), DeviceResult::OK);
  EXPECT_TRUE(std::filesystem::exists(named));
}

TEST_F(PivraSave, AreaWithoutUsableNumbersStopsTheSave) {
  for (const char* key : {"Size", "Address"}) {
    SCOPED_TRACE(key);
    open(pivraModel({}));
    pt::ptree tree = hostTree();
    imageFile(tree, "Rules", 10);
    bool found = false;
    // A plain stream read of "-1" into an unsigned number can wrap to 4294967295 instead of
    // failing, which would pass for a huge size or address.
    PivraDevice::findBinaryArea(found, tree, "Rules").put(key, "-1");
    EXPECT_EQ(watch->saveSettings(tree), DeviceResult::ERROR);
    // The area list is checked before the settings go out, so a bad number changes nothing on the
    // watch.
    EXPECT_EQ(countSettingsSaves(*connection), 0u);
    EXPECT_EQ(writes(), 0u);
  }
}

TEST_F(PivraSave, HandlerImagesAreWrittenVerifiedAndConsumed) {
  // An image that cannot be built (sport modes into an area of no size, a
  // rule without bytes) is left out and makes the result ERROR once
  // everything else went out.
  enum class Fails { nothing, sportModes, rules };
  for (const Fails fails : {Fails::nothing, Fails::sportModes, Fails::rules}) {
    SCOPED_TRACE(static_cast<int>(fails));
    open(pivraModel({}, {{"CustomModes", 0x100000, 0, "OLD-MODES"},
                         {"TrainingProgram", 0x101000, 4096, "OLD-PLAN"},
                         {"Rules", 0x102000, 4096, "OLD-RULES"}}));
    pt::ptree tree = hostTree();
    // An empty plan is still an image, so there is one area that must succeed beside the ones that
    // fail.
    tree.put_child("zml.Plans", pt::ptree());
    if (fails == Fails::sportModes) {
      tree.put_child("sport_modes", pt::ptree());
      tree.put_child("custom_modes", pt::ptree());
    }
    // The rule has no compiled bytes, which makes the rule image impossible to build.
    if (fails == Fails::rules) tree.put_child("rules", pt::ptree{}).push_back({"rule", pt::ptree{}});
    EXPECT_EQ(watch->saveSettings(tree),
              fails == Fails::nothing ? DeviceResult::OK : DeviceResult::ERROR);
    // The settings go out in the failing cases too: an image that cannot be built does not stop
    // the save, unlike a caller's file that is missing or too large.
    EXPECT_EQ(countSettingsSaves(*connection), 1u);
    const auto images = state().watch.areaImages;
    ASSERT_EQ(images.count(0x101000), 1u);
    // This refers into the local copy above; a reference into a temporary state() would be left
    // dangling.
    const Bytes& plan = images.at(0x101000);
    EXPECT_FALSE(plan.empty());
    EXPECT_EQ(images.count(0x100000), 0u);
    EXPECT_EQ(images.count(0x102000), 0u);
    // Verified by the image's own digest; the file the save made is gone.
    const auto arrays = state().watch.finalizeArrays;
    ASSERT_EQ(arrays.size(), 1u);
    // One entry only: an area that was left out must not be verified against an image that was
    // never sent.
    ASSERT_EQ(arrays[0].size(), 1u);
    EXPECT_EQ(arrays[0][0].first, 0x101000u);
    std::string digest;
    // The request carries the digest as raw bytes, while calcChecksum() gives upper-case hex, so
    // each byte becomes two digits: 0x5A becomes "5A".
    for (const std::uint8_t b : arrays[0][0].second) {
      static const char* kHex = "0123456789ABCDEF";
      digest += kHex[b >> 4];
      digest += kHex[b & 15];
    }
    EXPECT_EQ(digest, Util::calcChecksum(plan.data(), plan.size()));
    // The save made this file itself, so it has to remove it in the failing cases as well.
    EXPECT_FALSE(std::filesystem::exists(dataDir / "TrainingProgram.bin"));
  }
}

}  // namespace
