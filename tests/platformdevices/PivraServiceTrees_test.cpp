// The third-generation watch's service-tree handlers, called directly with
// a host tree and a work tree listing the watch's areas and a real data
// directory: which area each subtree fills, the images kept as files only
// when they differ from the watch's, and images that cannot be built
// skipped without a file.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EmulatedConnection.h"
#include "PivraTestWatch.h"
#include "ZmlFixtures.h"
#include "common/FileUtil.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace pt = boost::property_tree;
using NspEmu::EmulatedConnection;
using NspEmu::Framing;

// Areas start out with this text as their checksum, so a record that still carries it shows that
// no handler replaced it.
const std::string kOldChecksum(64, '0');

NspEmu::DeviceModel pivraModel() {
  NspEmu::DeviceModel model = PivraTest::pivraWatch();
  NspEmu::addZmlSettings(model);
  return model;
}

// The areas lie back to back from 0x100000. With the default 8192 bytes the second one starts at
// 0x102000, the third at 0x104000.
pt::ptree areaList(const std::vector<std::string>& names, std::uint32_t size = 8192) {
  pt::ptree areas;
  std::uint32_t address = 0x100000;
  for (const std::string& name : names) {
    pt::ptree area;
    area.put("Name", name);
    area.put("Address", address);
    area.put("Size", size);
    area.put("Checksum", kOldChecksum);
    areas.push_back({"BinaryDataArea", area});
    address += size;
  }
  pt::ptree tree;
  tree.put_child(PivraDevice::kBinaryAreasKey, areas);
  return tree;
}

// A rule of the given compiled bytes.
pt::ptree rule(std::initializer_list<int> bytes) {
  // The values come in as int rather than as bytes so that a test can pass one that does not fit a
  // byte, such as 256.
  pt::ptree node;
  // put_child returns a reference to the stored node, so the bytes pushed into data land in the
  // returned rule.
  pt::ptree& data = node.put_child("binarydata", pt::ptree{});
  for (const int b : bytes) data.push_back({"byte", pt::ptree(std::to_string(b))});
  return node;
}

class PivraServiceTrees : public ::testing::Test {
 protected:
  // The rule store options are in place before every test; a test that checks which options a
  // handler adds has to clear them first.
  void SetUp() override {
    watch = std::make_unique<PivraDevice>(connection.sharedHost(), false);
    DeviceContext context;
    context.dataDirectory = dir.path();
    watch->setContext(context);
    pt::ptree options;
    options.put("custommodeconfig.rulestoresize", 4096);
    options.put("custommodeconfig.rulestorelocation", 0x2000);
    watch->setOptions(options);
  }
  // The host tree and its work tree copy for the areas.
  void areas(const std::vector<std::string>& names, std::uint32_t size = 8192) {
    // Both trees are replaced whole, so a subtree that an earlier loop round put into host is
    // gone. Files in the data directory are not touched and have to be removed by the test.
    host = areaList(names, size);
    work = areaList(names, size);
  }
  // This hands out a copy. To change a record in place, the tests go through findBinaryArea, which
  // gives a reference into the tree.
  pt::ptree area(const std::string& name) { return PivraDevice::getBinaryArea(work, name); }
  std::filesystem::path file(const std::string& name) { return dir.path() / (name + ".bin"); }
  // The area's kept image, checked against its record in the work tree.
  std::string kept(const std::string& name) {
    // An empty result means the record names no file, so callers must check for it before they
    // read bytes. The checks inside are EXPECT because gtest's ASSERT macros need a function that
    // returns void.
    const pt::ptree a = area(name);
    const std::string path = a.get<std::string>("PathToFile", "");
    if (path.empty()) return {};
    EXPECT_EQ(path, file(name).string());
    const std::string bytes = TestSupport::readFile(path);
    // The server checksum belongs to the new image and is recalculated here from the file's bytes,
    // while the device checksum keeps the value the area list came with.
    EXPECT_EQ(a.get<std::string>("ChecksumServer", ""),
              Util::calcChecksum(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(a.get<std::string>("ChecksumDevice", ""), kOldChecksum);
    return bytes;
  }
  // All three signs are needed: a handler could leave a file behind without recording it, or
  // change the record without writing a file.
  bool untouched(const std::string& name) {
    return !std::filesystem::exists(file(name)) && !area(name).count("PathToFile") &&
           area(name).get<std::string>("Checksum", "") == kOldChecksum;
  }
  // Reads a little-endian 16-bit number: bytes 02 00 give 2. Without the casts a byte from 0x80 up
  // could be sign-extended and spoil the result. The image must not be empty.
  static unsigned count16(const std::string& image) {
    return static_cast<unsigned char>(image[0]) | static_cast<unsigned char>(image[1]) << 8;
  }

  TestSupport::TempDir dir;
  // Declared before the watch, and so destroyed after it, because the watch is built on this
  // connection's host.
  EmulatedConnection connection{Framing::None, pivraModel()};
  std::unique_ptr<PivraDevice> watch;
  pt::ptree host, work;
};

TEST_F(PivraServiceTrees, RulesFillTheRuleStoreAndLeaveApps) {
  areas({"Rules", "Apps"});
  host.put_child("rules", pt::ptree{}).push_back({"rule", rule({1, 2, 3})});
  host.get_child("rules").push_back({"rule", rule({4})});
  // With a Rules area in the list this user rule must not be counted: two host rules and one user
  // rule still give 2.
  host.put_child("userdevicerules", pt::ptree{}).push_back({"x", rule({9})});
  EXPECT_TRUE(watch->handleKVServiceRules(host, work));
  const std::string image = kept("Rules");
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(count16(image), 2u);  // the rule store holds the host's rules only
  EXPECT_TRUE(untouched("Apps"));
}

TEST_F(PivraServiceTrees, RulesAndUserRulesFillAppsWithoutARuleStore) {
  struct Case {
    const char* what;
    bool rules, userRules;
    unsigned count;
  };
  for (const Case& c : {Case{"both", true, true, 3}, Case{"user rules only", false, true, 2},
                        Case{"rules only", true, false, 1}}) {
    SCOPED_TRACE(c.what);
    // The data directory outlives the loop round, so the file of the previous case would otherwise
    // pass for this one's.
    std::filesystem::remove(file("Apps"));
    areas({"Apps", "CustomModes"});
    if (c.rules) host.put_child("rules", pt::ptree{}).push_back({"rule", rule({7, 7})});
    if (c.userRules) {
      pt::ptree& user = host.put_child("userdevicerules", pt::ptree{});
      // The two children have different keys and both count, so one host rule plus these two makes
      // 3.
      user.push_back({"userdevicerule", rule({1})});
      user.push_back({"other", rule({2})});
    }
    EXPECT_TRUE(watch->handleKVServiceRules(host, work));
    const std::string image = kept("Apps");
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(count16(image), c.count);
    EXPECT_TRUE(untouched("CustomModes"));
    EXPECT_FALSE(std::filesystem::exists(file("Rules")));
  }
}

TEST_F(PivraServiceTrees, RulesWithoutTheirAreaChangeNothing) {
  // Neither Rules nor Apps is listed. Rules with nowhere to go are no failure: the handler returns
  // true and writes nothing.
  areas({"CustomModes"});
  host.put_child("rules", pt::ptree{}).push_back({"rule", rule({1})});
  EXPECT_TRUE(watch->handleKVServiceRules(host, work));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(PivraServiceTrees, EmptyPlanStoresTheHeaderOnly) {
  areas({"TrainingProgram"});
  // The Plans node is there but empty, which is a valid plan. A tree without the node is refused,
  // as the "no plan" case further down shows.
  host.put_child("zml.Plans", pt::ptree{});
  EXPECT_TRUE(watch->handleKVServiceTrainingProgram(host, work));
  EXPECT_EQ(kept("TrainingProgram").size(), 12u);
}

TEST_F(PivraServiceTrees, WaypointsGetTheWholeImageAlways) {
  areas({"Waypoints", "Routes"});
  // The host tree has neither waypoints nor routes, yet both images are written at full length.
  // Both are longer than the 8192 bytes the areas are listed with, so this handler does not hold
  // them to the area's size.
  EXPECT_TRUE(watch->handleKVServiceRoutes(host, work));
  const std::string image = kept("Waypoints");
  ASSERT_EQ(image.size(), 16384u);
  // Skipping two bytes makes count16 read the second 16-bit number of the image, which is 0
  // without waypoints.
  EXPECT_EQ(count16(image.substr(2)), 0u);
  EXPECT_EQ(image.substr(4, 2), "\xFF\xFF");
  EXPECT_EQ(kept("Routes").size(), 130000u);
}

TEST_F(PivraServiceTrees, WaypointsPastTheImageWriteNoShortenedList) {
  areas({"Waypoints", "Routes"});
  pt::ptree& waypoints = host.put_child("waypoints", pt::ptree());
  for (int i = 0; i < 400; ++i) {
    pt::ptree point;
    point.put("name", "P" + std::to_string(i));
    waypoints.push_back({"waypoint", point});
  }
  TestSupport::LogCapture log;
  EXPECT_FALSE(watch->handleKVServiceRoutes(host, work));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "400 waypoints do not fit the waypoint image"));
  EXPECT_FALSE(std::filesystem::exists(file("Waypoints")));
  // The refused waypoint list takes the routes with it, so a route image is not left without its
  // waypoints.
  EXPECT_FALSE(std::filesystem::exists(file("Routes")));
}

TEST_F(PivraServiceTrees, OnlyChangedAreasGetFiles) {
  // The watch already holds the empty waypoint image and the empty plan.
  areas({"Waypoints", "Routes", "TrainingProgram"});
  std::unique_ptr<std::uint8_t[]> image;
  std::uint32_t other = 0, size = 0;
  // The same empty tree, model and firmware version that the handler works with are used here, so
  // that the checksum matches the image it will build.
  PivraDevice::waypointsTreeToBinArray(pt::ptree{}, image, other, size, watch->getModel(),
                                       watch->firmwareVersion().toString());
  const std::string same = Util::calcChecksum(image.get(), size);
  // Both trees get the checksum, so the image counts as unchanged whichever of them the handler
  // compares with.
  for (pt::ptree* tree : {&host, &work}) {
    bool found = false;
    PivraDevice::findBinaryArea(found, *tree, "Waypoints").put("Checksum", same);
    ASSERT_TRUE(found);
  }
  EXPECT_TRUE(watch->handleKVServiceRoutes(host, work));
  EXPECT_FALSE(std::filesystem::exists(file("Waypoints")));
  EXPECT_EQ(area("Waypoints").get<std::string>("Checksum", ""), same);
  EXPECT_FALSE(area("Waypoints").count("PathToFile"));
  // Routes still has the old checksum, so it gets a file although its neighbour from the same call
  // does not.
  EXPECT_FALSE(kept("Routes").empty());
  EXPECT_TRUE(untouched("TrainingProgram"));
}

TEST_F(PivraServiceTrees, ImagesThatCannotBeBuiltAreSkipped) {
  struct Case {
    // fill changes the host tree alone; the work tree keeps the plain area list, so untouched()
    // can judge it afterwards.
    const char* what;
    std::string area;
    std::function<void(pt::ptree&)> fill;
    std::function<bool(PivraDevice&, const pt::ptree&, pt::ptree&)> handle;
  };
  const auto rules = [](PivraDevice& w, const pt::ptree& h, pt::ptree& t) {
    return w.handleKVServiceRules(h, t);
  };
  const Case cases[] = {
      {"a rule without bytes", "Rules",
       [](pt::ptree& h) { h.put_child("rules", pt::ptree{}).push_back({"rule", pt::ptree{}}); },
       rules},
      {"an application byte out of range", "Apps",
       [](pt::ptree& h) { h.put_child("userdevicerules", pt::ptree{}).push_back({"r", rule({256})}); },
       rules},
      {"a plan item without a date", "TrainingProgram",
       [](pt::ptree& h) { h.put("zml.Plans.Plan.Intensity", "Easy"); },
       [](PivraDevice& w, const pt::ptree& h, pt::ptree& t) {
         return w.handleKVServiceTrainingProgram(h, t);
       }},
      {"no plan", "TrainingProgram", [](pt::ptree&) {},
       [](PivraDevice& w, const pt::ptree& h, pt::ptree& t) {
         return w.handleKVServiceTrainingProgram(h, t);
       }},
      {"more routes than the store holds", "Routes",
       [](pt::ptree& h) {
         pt::ptree& routes = h.put_child("routes", pt::ptree{});
         for (int i = 0; i < 51; ++i) routes.push_back({"route", pt::ptree{}});
         routes.back().second.put("name", "R");
       },
       [](PivraDevice& w, const pt::ptree& h, pt::ptree& t) { return w.handleKVServiceRoutes(h, t); }},
      {"custom modes into an area of no size", "CustomModes",
       [](pt::ptree& h) {
         // The size becomes 0 in the host tree only, while the work tree still lists 8192.
         bool found = false;
         PivraDevice::findBinaryArea(found, h, "CustomModes").put("Size", 0);
       },
       [](PivraDevice& w, const pt::ptree& h, pt::ptree& t) {
         return w.handleKVServiceCustomModes(h, t);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The Apps case must not list a Rules area, since user rules go to Apps when there is no rule
    // store.
    areas(c.area == "Rules" ? std::vector<std::string>{"Rules", "Apps"}
                            : std::vector<std::string>{c.area});
    c.fill(host);
    TestSupport::LogCapture log(LOG_LEVEL_ERROR);
    EXPECT_FALSE(c.handle(*watch, host, work));
    EXPECT_TRUE(untouched(c.area));
    // A skipped image has to leave at least one error line besides the false result.
    EXPECT_FALSE(log.linesAt(LOG_LEVEL_ERROR).empty());
  }
}

TEST_F(PivraServiceTrees, GuidanceOptionWithAnAppsArea) {
  for (const bool apps : {false, true}) {
    SCOPED_TRACE(apps);
    // An empty tree replaces the options from SetUp, so a custommodeconfig node found afterwards
    // was made by the handler.
    watch->setOptions(pt::ptree{});
    areas(apps ? std::vector<std::string>{"CustomModes", "Apps"}
               : std::vector<std::string>{"CustomModes"});
    watch->handleKVServiceCustomModes(host, work);
    // The second call shows that the option is set and not appended: the count stays at 1.
    watch->handleKVServiceCustomModes(host, work);
    EXPECT_EQ(watch->getOptions().count("custommodeconfig"), apps ? 1u : 0u);
    EXPECT_EQ(watch->hasOption("custommodeconfig.guidance"), apps);
  }
  // No custom-mode area: nothing to do.
  watch->setOptions(pt::ptree{});
  areas({"Apps"});
  EXPECT_TRUE(watch->handleKVServiceCustomModes(host, work));
  EXPECT_FALSE(watch->hasOption("custommodeconfig.guidance"));
}

}  // namespace
