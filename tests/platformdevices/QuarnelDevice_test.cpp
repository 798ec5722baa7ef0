// The watch base and the first GPS watch against the emulated watch:
// validity and sizes by hardware letter, the memory windows, the external
// flash image, the application status, ages and the synchronised mark, the
// settings set both ways (declination, pairing ids, units, the markup
// settings option), the waypoint list, and the log download into a log
// library of a scratch directory.
#include "platformdevices/sorvel/QuarnelDevice.h"

#include <gtest/gtest.h>

#include <set>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>

#include "WatchTestSupport.h"
#include "core/Exceptions.h"
#include "devlogs/ExerciseFixture.h"
#include "platformdevices/sorvel/QuarnelWaypoints.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "tasks/NspAppTasks.h"

namespace {

namespace pt = boost::property_tree;
using NspEmu::Bytes;
using NspEmu::EmulatedConnection;
using NspEmu::Framing;
using WatchTest::appRequests;
using WatchTest::watchModel;
namespace Q = Tessarine::Quarnel;

// Device trees carry angles in radians, while the watch's records carry positions in 1e-7 degree,
// so 60.0 * kDegree is written as 600000000.
constexpr double kDegree = std::numbers::pi / 180.0;

using Library = ::WatchTest::Library;

// Fixture with one emulated watch and a log library loaded from a scratch directory. The devices
// watch() makes talk to that same emulator, so a test sets up the model with emulator().update(),
// calls the device, and then looks at what the emulator recorded. Requests and journal entries add
// up over a test unless they are cleared.
class QuarnelWatch : public ::testing::Test {
 protected:
  explicit QuarnelWatch(NspEmu::DeviceModel model = watchModel()) : connection(Framing::None, model) {
    library.load(dir.path());
  }
  std::shared_ptr<QuarnelDevice> watch(const pt::ptree& extraOptions = {}) {
    auto device = std::make_shared<QuarnelDevice>(connection.sharedHost(), false);
    pt::ptree options = extraOptions;
    options.put_child("log", ExerciseFixture::builtinLogOptions("2.0"));
    device->setOptions(options);
    device->setLogLibrary(&library);
    return device;
  }
  NspEmu::NspEmulator& emulator() { return connection.emulator(); }
  std::size_t files(const std::string& prefix = "log-") const {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path().filename().string().rfind(prefix, 0) == 0) ++n;
    return n;
  }

  TestSupport::TempDir dir;
  Library library;
  EmulatedConnection connection;
};

// Picks the requests with one protocol id, repeats included, as copies. The memory reads below
// carry id 5 for RAM and 4 for flash, the same numbers that key the emulated memories.
std::vector<NspEmu::WireMessage> requestsOf(NspEmu::NspEmulator& emulator, std::uint8_t id) {
  std::vector<NspEmu::WireMessage> found;
  for (const auto& request : emulator.requests())
    if (request.id == id) found.push_back(request);
  return found;
}

// Makes an option that counts by being present: its value is empty. A dotted path makes nested
// nodes, so glonass.download becomes download under glonass.
pt::ptree option(const std::string& path) {
  pt::ptree tree;
  tree.put(path, "");
  return tree;
}

// --- Identity, sizes, windows ---------------------------------------------

TEST(QuarnelIdentity, HardwareLetterDecidesValiditySizes) {
  struct Case {
    char letter;
    bool valid;
    std::uint32_t ram, flash;
  };
  // G, S and H give 64 KiB of RAM and 512 KiB of flash; F, B and A give 16 KiB and 256 KiB. H and
  // A show that the sizes are answered from the letter even when it is not valid for this class.
  const Case cases[] = {{'G', true, 65536, 0x80000}, {'F', true, 16384, 0x40000},
                        {'B', true, 16384, 0x40000}, {'S', true, 65536, 0x80000},
                        {'H', false, 65536, 0x80000}, {'A', false, 16384, 0x40000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.letter);
    NspEmu::DeviceModel model = watchModel(0);
    model.identity.hardware = {static_cast<std::uint8_t>(k.letter), 1, 0};
    EmulatedConnection c(Framing::None, model);
    QuarnelDevice device(c.sharedHost(), false);
    EXPECT_EQ(device.isValid(), k.valid);
    EXPECT_EQ(device.getRamSize(), k.ram);
    EXPECT_EQ(device.getFlashSize(), k.flash);
    EXPECT_EQ(device.getExtFlashSize(), 0x400000u);
    EXPECT_EQ(device.getClassName(), "QuarnelDevice");
    EXPECT_EQ(device.getDeviceFamily(), "Sorvel");
  }
}

TEST(QuarnelIdentity, SilentWatchIsNotValid) {
  NspEmu::Behaviour silent;
  silent.silent = true;
  EmulatedConnection c(Framing::None, watchModel(0));
  ::WatchTest::ShortWaits waits(c.host());
  // The watch falls silent before the device exists, so no earlier reply can have told it the
  // hardware letter. isValid then has to answer false with a log line and not throw.
  c.emulator().setBehaviour(silent);
  TestSupport::LogCapture log;
  QuarnelDevice device(c.sharedHost(), false);
  EXPECT_FALSE(device.isValid());
  EXPECT_TRUE(log.contains("QuarnelDevice::isValid: device is not valid and query failed."));
}

TEST_F(QuarnelWatch, RamAndFlashWindowsAreOffset) {
  // RAM reads are moved up by 0x1C00 and flash reads by 0xFC00, so address 0 goes out as 0x1C00
  // and 0x100 as 0xFD00. The memories are made large enough to hold 16 bytes at those places.
  emulator().update([](NspEmu::DeviceModel& m) {
    m.memories[5] = Bytes(0x2000, 0x11);
    m.memories[4] = Bytes(0x10000, 0x22);
  });
  auto device = watch();
  std::uint8_t buffer[16];
  ASSERT_EQ(device->readRam(0, buffer, 16), DeviceResult::OK);
  ASSERT_EQ(device->readFlash(0x100, buffer, 16), DeviceResult::OK);
  const auto ram = requestsOf(emulator(), 5);
  const auto flash = requestsOf(emulator(), 4);
  ASSERT_EQ(ram.size(), 1u);
  ASSERT_EQ(flash.size(), 1u);
  EXPECT_EQ(NspEmu::le32(ram[0].data.data()), 0x1C00u);
  EXPECT_EQ(NspEmu::le32(flash[0].data.data()), 0xFD00u);
}

TEST_F(QuarnelWatch, ExtFlashImageTakesTheLogAreaAtMost) {
  auto device = watch();
  // Setting the image is local work. Earlier requests are dropped here so that the empty list at
  // the end speaks for setExtFlash alone.
  emulator().clearRequests();
  struct Case {
    std::size_t length;
    std::size_t copied;
  };
  // The data lands at 0x40000 of a 4 MiB image whose checked neighbours stay 0xFF. Of
  // kLogAreaLength + 500 bytes the last 500 are dropped, and the call still answers OK.
  for (const Case& k : {Case{100, 100}, Case{QuarnelDevice::kLogAreaLength + 500,
                                              QuarnelDevice::kLogAreaLength}}) {
    SCOPED_TRACE(k.length);
    const Bytes data(k.length, 0x5A);
    ASSERT_EQ(device->setExtFlash(data.data(), static_cast<std::uint32_t>(data.size())),
              DeviceResult::OK);
    const Bytes& image = device->extFlashImage();
    ASSERT_EQ(image.size(), 0x400000u);
    EXPECT_EQ(image[0x3FFFF], 0xFF);
    EXPECT_EQ(image[0x40000], 0x5A);
    EXPECT_EQ(image[0x40000 + k.copied - 1], 0x5A);
    // A full log area may reach the very end of the image, and then there is no byte behind it to
    // look at.
    if (0x40000 + k.copied < image.size()) {
      EXPECT_EQ(image[0x40000 + k.copied], 0xFF);
    }
    EXPECT_TRUE(device->extFlashImageCurrent());
  }
  EXPECT_TRUE(emulator().requests().empty());
}

TEST_F(QuarnelWatch, FeatureTestsTakeModelVersionAndOption) {
  struct Case {
    const char* model;
    NspVersion version;
    bool utf8, altiGraph;
  };
  auto device = watch();
  // Model and version are set on the device itself, so one connection serves all the cases. None
  // of them has the custom modes, and Quarnel, refused the altitude graph points here, gains them
  // through the option tested after the loop.
  for (const Case& k : {Case{"Quarnel", {2, 5, 0}, false, false}, Case{"Plenn", {1, 6, 0}, false, false},
                        Case{"Gorvi", {1, 3, 9}, false, false}, Case{"Pivra", {2, 2, 20}, true, true},
                        Case{"Zerra", {0, 0, 1}, true, true}}) {
    SCOPED_TRACE(k.model);
    device->setModel(k.model);
    device->setFirmwareVersion(k.version);
    EXPECT_EQ(device->supportsUtf8Encoding(), k.utf8);
    EXPECT_EQ(device->supportAltiGraphRoutePoints(), k.altiGraph);
    EXPECT_FALSE(device->supportsZmlCustomModes());
  }
  auto withOption = watch(option("supportAltiGraphRoutePoints"));
  withOption->setModel("Quarnel");
  EXPECT_TRUE(withOption->supportAltiGraphRoutePoints());
}

// --- Application requests ---------------------------------------------------

TEST_F(QuarnelWatch, AppStatusGivesValueAndFlag) {
  struct Case {
    std::uint32_t words[2];
    std::uint32_t value;
    bool flag;
  };
  auto device = watch();
  // The first word is the value, the second gives the flag inverted: 0 is true and 1 is false.
  // 0x100 is true as well, so a set bit above the low byte does not clear the flag.
  for (const Case& k : {Case{{0x12345678, 0}, 0x12345678, true}, Case{{7, 1}, 7, false},
                        Case{{0, 0x100}, 0, true}}) {
    emulator().update([&](NspEmu::DeviceModel& m) {
      m.appStatus[0] = k.words[0];
      m.appStatus[1] = k.words[1];
    });
    // Starting from the opposite value exposes a call that leaves the flag alone.
    bool flag = !k.flag;
    std::uint32_t value = 0;
    ASSERT_EQ(device->appStatus(flag, value), DeviceResult::OK);
    EXPECT_EQ(value, k.value);
    EXPECT_EQ(flag, k.flag);
  }
}

TEST_F(QuarnelWatch, GlonassAgeNeedsItsOption) {
  emulator().update([](NspEmu::DeviceModel& m) {
    m.watch.sgeeAge = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    m.watch.glonassAge = {2, 2, 2, 2, 2, 2, 2, 2, 2};
  });
  auto plain = watch();
  // Without glonass.download the call has to be refused before anything is sent, so the requests
  // are cleared first.
  emulator().clearRequests();
  sirfSgeeAge age{};
  EXPECT_EQ(plain->getGlonassAge(&age), DeviceResult::NOT_IMPLEMENTED);
  EXPECT_TRUE(emulator().requests().empty());
  ASSERT_EQ(plain->getSgeeAge(&age), DeviceResult::OK);
  EXPECT_EQ(age.bytes[8], 9);
  auto glonass = watch(option("glonass.download"));
  ASSERT_EQ(glonass->getGlonassAge(&age), DeviceResult::OK);
  // The structure still held the SGEE age, whose first byte is 1; the 2 proves it was overwritten.
  EXPECT_EQ(age.bytes[0], 2);
  EXPECT_EQ(appRequests(emulator(), Task::NSP::kAppGlonassAge).size(), 1u);
}

TEST_F(QuarnelWatch, MarkLogsSyncedAnswersTheRequestsResult) {
  auto device = watch();
  EXPECT_EQ(device->markLogsSynced(), DeviceResult::OK);
  // faults.silent lists, by sub id, the application requests the emulated watch leaves unanswered;
  // 27 is the one markLogsSynced sends. The timeout must reach the caller as the result.
  emulator().update([](NspEmu::DeviceModel& m) { m.watch.faults.silent = {27}; });
  ::WatchTest::ShortWaits waits(connection.host());
  TestSupport::LogCapture log;
  EXPECT_EQ(device->markLogsSynced(), DeviceResult::ERROR_TIMEOUT);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "SorvelDevice::markLogsSynced TASK_RESULT_ERROR_TIMEOUT"));
}

// --- Settings -----------------------------------------------------------------

TEST(QuarnelSettings, DeclinationIsReadFromDirectionAndAngle) {
  struct Case {
    std::uint8_t direction, angle;
    double degrees;
  };
  // The angle counts half degrees and the direction gives the sign: 1 is negative, 2 positive, 0
  // none. So 25 with direction 1 is -12.5 degrees, and with direction 0 the angle is ignored.
  for (const Case& k : {Case{1, 25, -12.5}, Case{2, 25, 12.5}, Case{0, 25, 0.0},
                        Case{2, 1, 0.5}}) {
    Q::SettingsSet set{};
    set.bytes[4] = k.direction;
    set.bytes[5] = k.angle;
    const pt::ptree tree = QuarnelDevice::settingsTree(set);
    EXPECT_NEAR(tree.get<double>("device.declination"), k.degrees * kDegree, 1e-9)
        << int(k.direction) << "/" << int(k.angle);
  }
}

TEST_F(QuarnelWatch, SettingsReadGivesTheFieldsAndTheWaypoints) {
  WatchFixtures::Waypoint first;
  first.name = "Camp12";
  first.route = "Loop";
  first.routeIndex = 3;
  first.latitude = 600000000;
  // Type 17 maps to the host's 26 and flags 3 to the action delete. The second point's type 12
  // with subtype 1 maps to 17, and its flags 1 to new.
  first.type = 17;
  first.flags = 3;
  WatchFixtures::Waypoint second;
  second.name = "Spring";
  second.month = 2;
  second.day = 30;  // not a date
  second.type = 12;
  second.subtype = 1;
  second.flags = 1;
  emulator().update([&](NspEmu::DeviceModel& m) {
    m.watch.waypoints = {WatchFixtures::waypointRecord(first), WatchFixtures::waypointRecord(second)};
  });
  auto device = watch();
  pt::ptree tree;
  ASSERT_EQ(device->loadSettings(tree), DeviceResult::OK);
  const pt::ptree& s = tree.get_child("settings");
  EXPECT_DOUBLE_EQ(s.get<double>("personal.weight"), 75.0);
  EXPECT_DOUBLE_EQ(s.get<double>("personal.birthyear"), 1980);
  EXPECT_DOUBLE_EQ(s.get<double>("device.time.timezone"), -3);
  EXPECT_DOUBLE_EQ(s.get<double>("device.display.contrast"), 7);
  EXPECT_DOUBLE_EQ(s.get<double>("pairing.device01.id"), 0x02041234);
  EXPECT_NEAR(s.get<double>("device.declination"), -12.5 * kDegree, 1e-9);
  // Heart rates are held per second in the tree, so 190 beats per minute becomes 190 / 60.
  EXPECT_NEAR(s.get<double>("personal.heartrate.max"), 190.0 / 60.0, 1e-9);

  const pt::ptree& w = tree.get_child("waypoints");
  ASSERT_EQ(w.size(), 2u);
  auto it = w.begin();
  EXPECT_EQ(it->first, "waypoint");
  EXPECT_EQ(it->second.get<std::string>("name"), "Camp12");
  EXPECT_EQ(it->second.get<std::string>("routename"), "Loop");
  EXPECT_EQ(it->second.get<int>("routeindex"), 3);
  EXPECT_EQ(it->second.get<std::string>("timestamp"), "2024-05-01T12:30:00");
  EXPECT_EQ(it->second.get<int>("type"), 26);
  EXPECT_EQ(it->second.get<std::string>("action"), "delete");
  EXPECT_NEAR(it->second.get<double>("latitude"), 60.0 * kDegree, 1e-9);
  ++it;
  EXPECT_FALSE(it->second.get_child_optional("routename"));
  // 30 February cannot be converted, so the reader falls back to the first day of 1980 and keeps
  // the point.
  EXPECT_EQ(it->second.get<std::string>("timestamp"), "1980-01-01T00:00:00");
  EXPECT_EQ(it->second.get<int>("type"), 17);
  EXPECT_EQ(it->second.get<std::string>("action"), "new");
}

TEST_F(QuarnelWatch, MarkupSettingsOptionReadsTheSettingsBlock) {
  emulator().update([](NspEmu::DeviceModel& m) {
    m.blocks.settings = WatchFixtures::settingsSet();
    m.blocks.settings.resize(300, 0x77);  // longer than the set: cut to 188 bytes
    // The application's copy of the settings is emptied, so the weight can only come from the
    // block.
    m.watch.settings.clear();
  });
  auto device = watch(option("zmlsettings"));
  pt::ptree tree;
  ASSERT_EQ(device->loadSettings(tree), DeviceResult::OK);
  EXPECT_DOUBLE_EQ(tree.get<double>("settings.personal.weight"), 75.0);
  EXPECT_DOUBLE_EQ(tree.get<double>("settings.sports.plans.source"), 0);
  EXPECT_TRUE(appRequests(emulator(), Task::NSP::kAppReadSettings).empty());
}

TEST_F(QuarnelWatch, NoWaypointsSendNoRecordRequest) {
  auto device = watch();
  pt::ptree tree;
  ASSERT_EQ(device->loadSettings(tree), DeviceResult::OK);
  // get_child throws when the key is missing, so this also asserts that an empty waypoints node is
  // there.
  EXPECT_TRUE(tree.get_child("waypoints").empty());
  EXPECT_TRUE(appRequests(emulator(), Task::NSP::kAppGetWaypoint).empty());
}

TEST_F(QuarnelWatch, FailedWaypointCountFailsTheSettingsReadButKeepsTheSettings) {
  // A cut reply to request 2, the waypoint count. The settings are already in the tree by then, so
  // the caller gets them along with the error.
  emulator().update([](NspEmu::DeviceModel& m) { m.watch.faults.shortReply = {2}; });
  auto device = watch();
  TestSupport::LogCapture log;
  pt::ptree tree;
  EXPECT_EQ(device->loadSettings(tree), DeviceResult::ERROR);
  EXPECT_TRUE(tree.get_child_optional("settings"));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Quarnel: loadwaypoints exception: Failed to get waypoint amount"));
}

// A watch that reports many waypoints and then falls silent is not waited
// for point after point: three unanswered reads in a row (or the number
// set) end the load, which fails and keeps the points read.
TEST_F(QuarnelWatch, AWatchSilentAfterSomeWaypointsEndsTheLoad) {
  struct Case {
    unsigned answered;
    unsigned limit;  // 0: the default
  };
  for (const Case& c : {Case{5, 0}, Case{0, 0}, Case{2, 1}}) {
    SCOPED_TRACE(c.answered);
    emulator().update([&](NspEmu::DeviceModel& m) {
      m.watch.waypoints.clear();
      for (int i = 0; i < 1000; ++i) {
        WatchFixtures::Waypoint point;
        point.name = "P" + std::to_string(i);
        m.watch.waypoints.push_back(WatchFixtures::waypointRecord(point));
      }
      m.watch.faults.waypointRepliesLeft = c.answered;
    });
    emulator().clearRequests();
    auto device = watch();
    if (c.limit) device->setUnansweredWaypointReads(c.limit);
    ::WatchTest::ShortWaits waits(connection.host());
    TestSupport::LogCapture log;
    pt::ptree tree;
    EXPECT_EQ(device->loadSettings(tree), DeviceResult::ERROR);
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "the watch stopped answering"));
    EXPECT_EQ(tree.get_child("waypoints").size(), c.answered);
    const unsigned limit = c.limit ? c.limit : QuarnelDevice::kDefaultUnansweredWaypointReads;
    // Reads of that many points in all (each read may be sent again).
    std::set<std::uint32_t> asked;
    // Distinct point numbers are collected because an unanswered read may be repeated. With 5
    // answered and the default limit of 3, points 0 to 7 are asked: 8 in the set, 7 the largest.
    for (const auto& request : appRequests(emulator(), Task::NSP::kAppGetWaypoint))
      if (request.data.size() >= 4)
        asked.insert(request.data[0] | request.data[1] << 8 | request.data[2] << 16 |
                     static_cast<std::uint32_t>(request.data[3]) << 24);
    EXPECT_EQ(asked.size(), c.answered + limit);
    EXPECT_EQ(*asked.rbegin(), c.answered + limit - 1);
  }
}

TEST_F(QuarnelWatch, SettingsSaveWritesDeclinationPairingAndUnits) {
  struct Case {
    double degrees;
    std::uint8_t direction, angle;
  };
  auto device = watch();
  // Declination is rounded to the nearest half degree: 12.3 gives 24.6 and so 25, 0.7 gives 1.4
  // and so 1. When the angle rounds to 0, as for -0.2, the direction becomes 0 as well and not 1.
  for (const Case& k : {Case{12.3, 2, 25}, Case{-0.2, 0, 0}, Case{0.7, 2, 1}, Case{-12.5, 1, 25},
                        Case{0.0, 0, 0}}) {
    SCOPED_TRACE(k.degrees);
    pt::ptree tree;
    tree.put("settings.device.declination", k.degrees * kDegree);
    // Both slots get the same type and id, but device01 comes out with an added upper half,
    // 0x02041234, while device04 keeps 0x1234. Their places at 68 and 92 are three steps of 8
    // bytes apart.
    tree.put("settings.pairing.device01.type", 2);
    tree.put("settings.pairing.device01.id", 0x1234);
    tree.put("settings.pairing.device04.type", 2);
    tree.put("settings.pairing.device04.id", 0x1234);
    // The two units disagree here. Bytes 10 and 14 both end up as the altitude's 1, so the
    // vertical speed unit in the tree has no effect.
    tree.put("settings.device.units.altitude", 1);
    tree.put("settings.device.units.verticalspeed", 0);
    ASSERT_EQ(device->saveSettings(tree), DeviceResult::OK);
    const Bytes set = emulator().state().watch.settingsWrites.back();
    ASSERT_EQ(set.size(), 188u);
    EXPECT_EQ(set[4], k.direction);
    EXPECT_EQ(set[5], k.angle);
    EXPECT_EQ(NspEmu::le32(set.data() + 68), 0x02041234u);
    EXPECT_EQ(NspEmu::le32(set.data() + 92), 0x1234u);
    EXPECT_EQ(set[10], 1);
    EXPECT_EQ(set[14], 1);
  }
}

TEST_F(QuarnelWatch, SettingsReadBackAfterSave) {
  auto device = watch();
  pt::ptree tree;
  // The tree goes straight back, so the conversions must reverse exactly. The declination survives
  // the way through radians because the save rounds to the nearest half degree.
  ASSERT_EQ(device->loadSettings(tree), DeviceResult::OK);
  ASSERT_EQ(device->saveSettings(tree), DeviceResult::OK);
  // Everything comes back but the vertical speed unit, which follows the
  // altitude unit.
  Bytes expected = WatchFixtures::settingsSet();
  expected[14] = expected[10];
  EXPECT_EQ(emulator().state().watch.settingsWrites.back(), expected);
}

TEST_F(QuarnelWatch, MarkupSettingsOptionSendsNoSettings) {
  auto device = watch(option("zmlsettings"));
  emulator().clearRequests();
  pt::ptree tree;
  tree.put("settings.personal.weight", 70.0);
  EXPECT_EQ(device->saveSettings(tree), DeviceResult::NOT_SUPPORTED);
  EXPECT_TRUE(emulator().requests().empty());
  Q::SettingsSet set{};
  // Converting still works where sending is refused: the set is filled without asking the watch.
  // Weight is kept in hundredths, so 70.0 becomes 7000, with its low byte at 48.
  ASSERT_EQ(device->saveBinSettings(tree, set), DeviceResult::OK);
  EXPECT_EQ(set.bytes[48] | set.bytes[49] << 8, 7000);
  EXPECT_TRUE(emulator().requests().empty());
}

// --- Waypoint saving --------------------------------------------------------------

pt::ptree waypointNode(const std::string& name, int type, const std::string& route = "",
                       int index = 0) {
  // A good host waypoint: 60 degrees north and 25 west, in radians. The 45 seconds of the
  // timestamp have no place in the 51-byte record, and the route keys exist only when a route is
  // named.
  pt::ptree node;
  node.put("name", name);
  node.put("latitude", 60.0 * kDegree);
  node.put("longitude", -25.0 * kDegree);
  node.put("type", type);
  node.put("timestamp", "2024-05-01T12:30:45");
  if (!route.empty()) {
    node.put("routename", route);
    node.put("routeindex", index);
  }
  return node;
}

TEST_F(QuarnelWatch, WaypointsAreWrittenInTheWatchsOrder) {
  // One old record is in the watch beforehand; the four found later show that the save replaces
  // the list and does not add to it.
  emulator().update([](NspEmu::DeviceModel& m) { m.watch.waypoints = {Bytes(51, 9)}; });
  auto device = watch();
  pt::ptree list;
  // A goes in before B, yet with equal route and index the higher name comes first, so B is
  // written before A.
  list.add_child("waypoint", waypointNode("A", 26, "Loop", 1));
  list.add_child("waypoint", waypointNode("B", 26, "Loop", 1));
  list.add_child("waypoint", waypointNode("Summit of the long ridge 12", 36));
  pt::ptree flagged = waypointNode("Lake7", 8);
  flagged.put("sync_to_kestrova", "");
  list.add_child("waypoint", flagged);
  ASSERT_EQ(device->saveWaypoints(list), DeviceResult::OK);
  const auto records = emulator().state().watch.waypoints;
  ASSERT_EQ(records.size(), 4u);
  const auto name = [](const Bytes& r) { return std::string(reinterpret_cast<const char*>(r.data())); };
  // No route first (name descending), then the route with B before A.
  EXPECT_EQ(name(records[0]), "Summit of the l");  // 15 bytes survive
  EXPECT_EQ(name(records[1]), "Lake7");
  EXPECT_EQ(name(records[2]), "B");
  EXPECT_EQ(name(records[3]), "A");
  EXPECT_EQ(records[0][47], 255);  // a host type not in the table
  EXPECT_EQ(records[0][48], 255);
  // Bytes 47 to 50 of a record are type, subtype, type index and flags. Host type 8 becomes 7 with
  // subtype 2, and the index 7 comes from the digit in Lake7.
  EXPECT_EQ(records[1][47], 7);
  EXPECT_EQ(records[1][48], 2);
  EXPECT_EQ(records[1][49], 7);  // the type index from the name
  EXPECT_EQ(records[1][50], 1);  // new for the web service
  EXPECT_EQ(records[2][47], 17);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[2].data() + 16)), "Loop");
  EXPECT_EQ(records[2][32], 1);
  // A point without a route has the 16 bytes of the route name and the route index at 32 all zero;
  // the empty name is what sorts it first.
  EXPECT_EQ(Bytes(records[1].begin() + 16, records[1].begin() + 33), Bytes(17, 0));
  EXPECT_EQ(records[1][34], 12);  // hour; seconds are dropped
  EXPECT_EQ(records[1][33], 30);
  EXPECT_EQ(NspEmu::le16(records[1].data() + 37), 2024);
  EXPECT_EQ(static_cast<std::int32_t>(NspEmu::le32(records[1].data() + 39)), 600000000);
  EXPECT_EQ(static_cast<std::int32_t>(NspEmu::le32(records[1].data() + 43)), -250000000);

  // What was written reads back.
  const pt::ptree back = device->loadWaypoints();
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(std::next(back.begin(), 2)->second.get<int>("type"), 26);
  EXPECT_EQ(std::next(back.begin(), 1)->second.get<std::string>("action"), "new");
  // Types the table lacks do not survive the trip: 36 was written as 255 and is read as 0.
  EXPECT_EQ(back.begin()->second.get<int>("type"), 0);
}

TEST_F(QuarnelWatch, EmptyWaypointListStillErases) {
  emulator().update([](NspEmu::DeviceModel& m) { m.watch.waypoints = {Bytes(51, 9)}; });
  auto device = watch();
  EXPECT_EQ(device->saveWaypoints({}), DeviceResult::OK);
  EXPECT_TRUE(emulator().state().watch.waypoints.empty());
  // The erase has to go out even with nothing to write, or the old points would stay.
  EXPECT_EQ(appRequests(emulator(), Task::NSP::kAppEraseWaypoints).size(), 1u);
}

TEST_F(QuarnelWatch, FailedWaypointRequestsEndTheSave) {
  auto device = watch();
  ::WatchTest::ShortWaits waits(connection.host());
  pt::ptree list;
  list.add_child("waypoint", waypointNode("A", 1));
  // With the erase (4) unanswered no record may follow it. With the record write (5) unanswered,
  // further down, the erase has already been answered and the timeout is still returned.
  emulator().update([](NspEmu::DeviceModel& m) { m.watch.faults.silent = {4}; });
  EXPECT_EQ(device->saveWaypoints(list), DeviceResult::ERROR_TIMEOUT);
  EXPECT_TRUE(appRequests(emulator(), Task::NSP::kAppSetWaypoint).empty());
  emulator().update([](NspEmu::DeviceModel& m) { m.watch.faults.silent = {5}; });
  EXPECT_EQ(device->saveWaypoints(list), DeviceResult::ERROR_TIMEOUT);
  pt::ptree nameless;
  nameless.add_child("waypoint", pt::ptree{});
  emulator().update([](NspEmu::DeviceModel& m) { m.watch.faults.silent.clear(); });
  EXPECT_THROW(device->saveWaypoints(nameless), pt::ptree_bad_path);
}

TEST_F(QuarnelWatch, SettingsSaveWritesTheWaypointsToo) {
  auto device = watch();
  pt::ptree tree;
  tree.put("settings.personal.weight", 70.0);
  tree.add_child("waypoints.waypoint", waypointNode("Home", 0));
  ASSERT_EQ(device->saveSettings(tree), DeviceResult::OK);
  EXPECT_EQ(emulator().state().watch.waypoints.size(), 1u);
}

TEST_F(QuarnelWatch, WaypointSaveErasesClearsTheRoutesThenWritesTheRecords) {
  emulator().update([](NspEmu::DeviceModel& m) { m.watch.waypoints = {Bytes(51, 9)}; });
  auto device = watch();
  pt::ptree list;
  list.add_child("waypoint", waypointNode("A", 1));
  list.add_child("waypoint", waypointNode("B", 1));
  ASSERT_EQ(device->saveWaypoints(list), DeviceResult::OK);
  const auto& journal = emulator().state().watch.journal;
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[0].subId, Task::NSP::kAppEraseWaypoints);
  EXPECT_EQ(journal[1].subId, Task::NSP::kAppWritePmemRaw);
  EXPECT_EQ(journal[1].address, QuarnelDevice::kRouteStoreAddress);
  // Saving waypoints also writes an empty header at the start of the route store, between the
  // erase and the first record. Its 32 bytes are 08 30 00 01 and then zeros.
  Bytes emptyHeader(32, 0);
  emptyHeader[0] = 0x08;
  emptyHeader[1] = 0x30;
  emptyHeader[3] = 0x01;
  EXPECT_EQ(journal[1].bytes, emptyHeader);
  EXPECT_EQ(journal[2].subId, Task::NSP::kAppSetWaypoint);
  EXPECT_EQ(journal[2].bytes[0], 'B');
  EXPECT_EQ(journal[3].bytes[0], 'A');
  EXPECT_EQ(journal[3].bytes, emulator().state().watch.waypoints[1]);
  // The route store is only cleared: no finalize follows.
  EXPECT_TRUE(emulator().state().watch.finalizes.empty());
}

TEST_F(QuarnelWatch, BadWaypointNodeLeavesTheWatchAsItWas) {
  struct Case {
    const char* what;
    const char* drop;       // key removed from an otherwise good node
    const char* timestamp;  // or the timestamp given
    bool badPath;
  };
  const Case cases[] = {{"no name", "name", nullptr, true},
                        {"no timestamp", "timestamp", nullptr, true},
                        {"timestamp not parsed", nullptr, "yesterday noon", false},
                        {"date text only", nullptr, "2024-13-45T99:99:00", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EmulatedConnection c(Framing::None, watchModel());
    c.emulator().update([](NspEmu::DeviceModel& m) { m.watch.waypoints = {Bytes(51, 9)}; });
    QuarnelDevice device(c.sharedHost(), false);
    // The bad node stands behind a good one. A save that converted and sent point by point would
    // have erased the watch before finding it, so the whole list must be converted before the
    // first request.
    pt::ptree bad = waypointNode("Bad", 1);
    if (k.drop) bad.erase(k.drop);
    // The last timestamp has the right shape but no such month, day or hour; it must fail like
    // free text and not be wrapped into some other date.
    if (k.timestamp) bad.put("timestamp", k.timestamp);
    pt::ptree list;
    list.add_child("waypoint", waypointNode("Good", 1));
    list.add_child("waypoint", bad);
    if (k.badPath)
      EXPECT_THROW(device.saveWaypoints(list), pt::ptree_bad_path);
    else
      EXPECT_THROW(device.saveWaypoints(list), DeviceException);
    EXPECT_EQ(c.emulator().state().watch.waypoints, std::vector<Bytes>{Bytes(51, 9)});
    EXPECT_TRUE(c.emulator().state().watch.journal.empty());
    EXPECT_TRUE(appRequests(c.emulator(), Task::NSP::kAppEraseWaypoints).empty());
  }
}

TEST_F(QuarnelWatch, FailedRouteClearStillWritesTheWaypoints) {
  auto device = watch();
  ::WatchTest::ShortWaits waits(connection.host());
  // 22 is the raw memory write that empties the route store. Its failure is logged only: the
  // waypoints are still written and the save answers OK.
  emulator().update([](NspEmu::DeviceModel& m) { m.watch.faults.silent = {22}; });
  TestSupport::LogCapture log;
  pt::ptree list;
  list.add_child("waypoint", waypointNode("A", 1));
  EXPECT_EQ(device->saveWaypoints(list), DeviceResult::OK);
  EXPECT_EQ(emulator().state().watch.waypoints.size(), 1u);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "clearRoutes: Error in write: "));
}

TEST_F(QuarnelWatch, UnreadWaypointIsLoggedAndSkipped) {
  auto device = watch();
  ::WatchTest::ShortWaits waits(connection.host());
  emulator().update([](NspEmu::DeviceModel& m) {
    m.watch.waypoints = {Bytes(51, 0)};
    // One unanswered read is below the default limit of three, so the point is left out with a log
    // line and the load returns what it has, here an empty list.
    m.watch.faults.silent = {3};
  });
  TestSupport::LogCapture log;
  EXPECT_TRUE(device->loadWaypoints().empty());
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "QuarnelDevice::loadWaypoints: waypoint 0 not read"));
}

TEST(QuarnelWaypoints, RecordOrderByRouteIndexNameDescendingThenDate) {
  // Builds a record from fields the order looks at. The other bytes are zero, which also ends the
  // two strings, and the year goes in low byte first.
  const auto record = [](const char* route, int index, const char* name, int year, int minute) {
    Q::WaypointData w{};
    std::memcpy(w.bytes + Q::WaypointRecord::kRouteName, route, std::strlen(route));
    w.bytes[Q::WaypointRecord::kRouteIndex] = static_cast<std::uint8_t>(index);
    std::memcpy(w.bytes + Q::WaypointRecord::kName, name, std::strlen(name));
    w.bytes[Q::WaypointRecord::kYear] = static_cast<std::uint8_t>(year);
    w.bytes[Q::WaypointRecord::kYear + 1] = static_cast<std::uint8_t>(year >> 8);
    w.bytes[Q::WaypointRecord::kMinute] = static_cast<std::uint8_t>(minute);
    return w;
  };
  struct Case {
    const char* what;
    Q::WaypointData first, second;
  };
  // In each case but the last the later fields speak for the opposite order, so the field named
  // must decide. In the route index case the second record has the name that sorts first, Z, and
  // the earlier year, and still comes second.
  const Case cases[] = {
      {"no route first", record("", 9, "A", 2024, 0), record("R", 0, "Z", 2020, 0)},
      {"route prefix first", record("Lo", 0, "A", 2024, 0), record("Loop", 0, "Z", 2020, 0)},
      {"route index", record("R", 1, "A", 2024, 0), record("R", 2, "Z", 2020, 0)},
      {"name descending", record("R", 1, "B", 2024, 0), record("R", 1, "A", 2020, 0)},
      {"year", record("R", 1, "A", 2020, 59), record("R", 1, "A", 2024, 0)},
      {"minute", record("R", 1, "A", 2024, 1), record("R", 1, "A", 2024, 2)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_TRUE(Q::waypointBefore(k.first, k.second));
    EXPECT_FALSE(Q::waypointBefore(k.second, k.first));
  }
}

TEST_F(QuarnelWatch, FlagsThreeReadAsDelete) {
  Bytes record(51, 0);
  record[0] = 'X';
  record[50] = 3;
  emulator().update([&](NspEmu::DeviceModel& m) { m.watch.waypoints = {record}; });
  auto device = watch();
  const pt::ptree back = device->loadWaypoints();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back.begin()->second.get<std::string>("action"), "delete");
}

// --- Routes ---------------------------------------------------------------------

pt::ptree routeNode(const std::string& name, int points) {
  pt::ptree node;
  node.put("name", name);
  node.put("distance", 1200);
  node.put("ascent", 5);
  node.put("descent", 6);
  pt::ptree& list = node.put_child("routepoints", pt::ptree{});
  for (int i = 0; i < points; ++i) {
    pt::ptree point;
    point.put("latitude", (60.0 + 0.001 * i) * kDegree);
    point.put("longitude", 25.0 * kDegree);
    list.push_back({"routepoint", point});
  }
  return node;
}

TEST_F(QuarnelWatch, RouteStoreIsWrittenInItsUsedPartsThenFinalized) {
  struct Case {
    bool graph;
    std::uint32_t pointArea, pointSize, routeSize;
  };
  // The point area starts behind the header and room for 50 routes: 270000 + 32 + 50 * 48 =
  // 272432, and with 52-byte routes 272632. Points take 8 or 12 bytes.
  for (const Case& k : {Case{false, 272432, 8, 48}, Case{true, 272632, 12, 52}}) {
    SCOPED_TRACE(k.graph);
    EmulatedConnection c(Framing::None, watchModel());
    QuarnelDevice device(c.sharedHost(), false);
    pt::ptree routes;
    routes.add_child("route", routeNode("Alpha", 3));
    routes.add_child("route", routeNode("Beta", 2));
    std::vector<std::uint8_t> image(device.getRouteStoreSize());
    // An odd starting value shows that a save which sends leaves the size alone; saveBinRoutes,
    // tested below, sets it to 130000.
    std::uint32_t size = 7;
    const DeviceResult result =
        k.graph ? device.saveRoutesWithAltiGraphRoutePoints(routes, image.data(), size, true)
                : device.saveRoutes(routes, image.data(), size, true);
    ASSERT_EQ(result, DeviceResult::OK);
    EXPECT_EQ(size, 7u);
    const auto& journal = c.emulator().state().watch.journal;
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].address, 270000u);
    // Only the used bytes travel, not the whole image: the header with two routes, then 3 + 2 = 5
    // points from their own area, then the finalize. In the plain form these writes are 128 and 40
    // bytes long.
    EXPECT_EQ(journal[0].bytes, Bytes(image.begin(), image.begin() + 32 + 2 * k.routeSize));
    EXPECT_EQ(journal[1].address, k.pointArea);
    const std::size_t area = k.pointArea - 270000;
    EXPECT_EQ(journal[1].bytes, Bytes(image.begin() + area, image.begin() + area + 5 * k.pointSize));
    EXPECT_EQ(journal[2].subId, Task::NSP::kAppPmemRawFinalize);
    EXPECT_EQ(journal[2].address, 270000u);
  }
}

TEST_F(QuarnelWatch, EmptyRouteTreeSendsOnlyTheHeader) {
  auto device = watch();
  ASSERT_EQ(device->saveRoutes(pt::ptree{}), DeviceResult::OK);
  const auto& journal = emulator().state().watch.journal;
  ASSERT_EQ(journal.size(), 2u);
  // No routes means no write of points, just the 32-byte header and the finalize. The clearing
  // done by saveWaypoints differs here, as it sends no finalize.
  EXPECT_EQ(journal[0].bytes.size(), 32u);
  EXPECT_EQ(Bytes(journal[0].bytes.begin(), journal[0].bytes.begin() + 4),
            (Bytes{0x08, 0x30, 0x00, 0x01}));
  EXPECT_EQ(journal[1].subId, Task::NSP::kAppPmemRawFinalize);
}

TEST_F(QuarnelWatch, RouteStoreOverItsLimitsOrNotWrittenSendsNothing) {
  auto device = watch();
  pt::ptree tooMany;
  for (int i = 0; i < 51; ++i) tooMany.add_child("route", routeNode("R" + std::to_string(i), 1));
  // 51 routes exceed the 50 the store has room for. Both refusals must come before the first
  // write, or the watch would be left with a partly replaced store.
  EXPECT_EQ(device->saveRoutes(tooMany), DeviceResult::NOT_VALID_DATA);
  pt::ptree tooLong;
  tooLong.add_child("route", routeNode("Long", 1001));
  EXPECT_EQ(device->saveRoutes(tooLong), DeviceResult::NOT_VALID_DATA);
  std::vector<std::uint8_t> image(device->getRouteStoreSize());
  std::uint32_t size = 0;
  pt::ptree one;
  one.add_child("route", routeNode("One", 2));
  // saveBinRoutes fills the image and its size without sending it. Byte 4 is 1 with this one route
  // and 0 in the empty header.
  EXPECT_EQ(device->saveBinRoutes(one, image.data(), size), DeviceResult::OK);
  EXPECT_EQ(size, 130000u);
  EXPECT_EQ(image[4], 1);
  EXPECT_TRUE(emulator().state().watch.journal.empty());
}

TEST_F(QuarnelWatch, FailedRouteWritesReturnTheirResult) {
  auto device = watch();
  ::WatchTest::ShortWaits waits(connection.host());
  pt::ptree routes;
  routes.add_child("route", routeNode("A", 2));
  struct Case {
    std::uint8_t silent;
    const char* line;
  };
  for (const Case& k : {Case{22, "saveRoutes: Error in write 1: "}, Case{24, "saveRoutes:Error: "}}) {
    // The list is replaced, not extended: in the second case the writes get through and only the
    // finalize (24) goes unanswered.
    emulator().update([&](NspEmu::DeviceModel& m) { m.watch.faults.silent = {k.silent}; });
    TestSupport::LogCapture log;
    EXPECT_EQ(device->saveRoutes(routes), DeviceResult::ERROR_TIMEOUT);
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, k.line));
  }
}

TEST_F(QuarnelWatch, SettingsSaveWritesWaypointsThenRoutes) {
  auto device = watch();
  pt::ptree tree;
  tree.put("settings.personal.weight", 70.0);
  tree.add_child("waypoints.waypoint", waypointNode("Home", 0));
  tree.add_child("routes.route", routeNode("Loop", 2));
  ASSERT_EQ(device->saveSettings(tree), DeviceResult::OK);
  std::vector<std::uint8_t> subIds;
  std::vector<std::uint32_t> addresses;
  for (const auto& entry : emulator().state().watch.journal) {
    subIds.push_back(entry.subId);
    addresses.push_back(entry.address);
  }
  // Settings (1), erase (4), empty route header (22), record (5), then the routes. Waypoints must
  // come before routes, because their save writes an empty header over the route store and would
  // undo routes already written. Steps without a memory address are recorded with 0.
  EXPECT_EQ(subIds, (std::vector<std::uint8_t>{1, 4, 22, 5, 22, 22, 24}));
  EXPECT_EQ(addresses, (std::vector<std::uint32_t>{0, 0, 270000, 0, 270000, 272432, 270000}));
}

// --- The device save -------------------------------------------------------------

// The watch with the device tree the host fills before a save.
struct TreeWatch : QuarnelDevice {
  using QuarnelDevice::QuarnelDevice;
  // saveDevice takes no tree; it works from mDeviceTree, which this derived class can reach and
  // fill.
  void give(const pt::ptree& tree) { mDeviceTree = tree; }
};

constexpr std::uint32_t kRuleStore = 600000;

pt::ptree saveOptions(bool training) {
  pt::ptree options;
  // The place and size of the rule store come from the options, so finding writes at kRuleStore
  // also shows that the option is used. The training program option counts by being present.
  options.put("custommodeconfig.rulestoresize", 64);
  options.put("custommodeconfig.rulestorelocation", kRuleStore);
  if (training) options.put("trainingprogram", "");
  return options;
}

pt::ptree rulesTree(const std::vector<std::vector<std::string>>& rules) {
  pt::ptree tree;
  for (const auto& bytes : rules) {
    pt::ptree rule;
    // add keeps one child per byte where put would overwrite the last one. The bytes stay text,
    // which lets a test give 256.
    for (const std::string& b : bytes) rule.add("binarydata.byte", b);
    tree.push_back({"rule", rule});
  }
  return tree;
}

std::vector<std::pair<int, std::uint32_t>> journalOf(NspEmu::NspEmulator& emulator) {
  std::vector<std::pair<int, std::uint32_t>> steps;
  for (const auto& entry : emulator.state().watch.journal) steps.emplace_back(entry.subId, entry.address);
  return steps;
}

class QuarnelSave : public QuarnelWatch {
 protected:
  std::shared_ptr<TreeWatch> saver(bool training = true) {
    auto device = std::make_shared<TreeWatch>(connection.sharedHost(), false);
    device->setOptions(saveOptions(training));
    return device;
  }
};

TEST_F(QuarnelSave, FullSaveWritesEveryPartInItsOrder) {
  emulator().update([](NspEmu::DeviceModel& m) { m.watch.waypoints = {Bytes(51, 9)}; });
  auto device = saver();
  pt::ptree tree;
  tree.put("settings.personal.weight", 70.0);
  tree.add_child("waypoints.waypoint", waypointNode("Home", 0));
  tree.add_child("routes.route", routeNode("Loop", 2));
  // An empty node is enough to have a part written, as here and for the plans; a part whose node
  // is missing is skipped.
  tree.put_child("custom_modes", pt::ptree{});
  tree.put_child("rules", rulesTree({{"1", "2", "3"}, {"10"}}));
  tree.put_child("zml.Plans", pt::ptree{});
  device->give(tree);
  ASSERT_EQ(device->saveDevice(), DeviceResult::OK);
  using Step = std::pair<int, std::uint32_t>;
  EXPECT_EQ(journalOf(emulator()),
            (std::vector<Step>{{1, 0},
                               {4, 0},
                               {22, 270000},
                               {5, 0},
                               {22, 270000},
                               {22, 272432},
                               {24, 270000},
                               {22, 0x2000},
                               {24, 0x2000},
                               {22, kRuleStore},
                               {24, kRuleStore},
                               {22, 4096},
                               {24, 4096}}));
  const auto& journal = emulator().state().watch.journal;
  EXPECT_EQ(journal[2].bytes.size(), 32u);
  // The rule image begins with 3 bytes and three offsets of 4 bytes, so the first rule starts at
  // 15. It takes its 3 bytes and one more, up to 19; the second takes 1 and one more, up to 21,
  // the end given by the last offset.
  EXPECT_EQ(journal[9].bytes, (Bytes{0x02, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x13, 0x00, 0x00,
                                     0x00, 0x15, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x03, 0x0A,
                                     0x0B}));
  EXPECT_EQ(journal[11].bytes, Bytes(12, 0xFF));
  EXPECT_EQ(emulator().state().watch.waypoints.size(), 1u);
}

TEST_F(QuarnelSave, OnlyRulesTouchNoWaypoint) {
  emulator().update([](NspEmu::DeviceModel& m) { m.watch.waypoints = {Bytes(51, 9)}; });
  auto device = saver();
  pt::ptree tree;
  tree.put_child("rules", rulesTree({{"1"}}));
  device->give(tree);
  TestSupport::LogCapture log;
  ASSERT_EQ(device->saveDevice(), DeviceResult::OK);
  using Step = std::pair<int, std::uint32_t>;
  EXPECT_EQ(journalOf(emulator()), (std::vector<Step>{{22, kRuleStore}, {24, kRuleStore}}));
  // Erasing is tied to the waypoints being in the tree, so a save of rules alone keeps the points
  // of the watch.
  EXPECT_EQ(emulator().state().watch.waypoints, std::vector<Bytes>{Bytes(51, 9)});
  EXPECT_TRUE(log.contains("Not saving settings to device because they are not available."));
  EXPECT_TRUE(log.has(LOG_LEVEL_INFO, "Not saving custom modes to device"));
}

TEST_F(QuarnelSave, TreeThatCannotBeWrittenSendsNothing) {
  struct Case {
    const char* what;
    pt::ptree rules;
    bool badWaypoint;
  };
  pt::ptree goodRules = rulesTree({{"1"}});
  // Rules are written late in the save, after settings and waypoints. A value that does not fit a
  // byte, 256, must still stop it before the first request, so the rules have to be converted
  // ahead of the sending.
  const Case cases[] = {{"rule byte over 255", rulesTree({{"256"}}), false},
                        {"waypoint without a name", goodRules, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EmulatedConnection c(Framing::None, watchModel());
    c.emulator().update([](NspEmu::DeviceModel& m) { m.watch.waypoints = {Bytes(51, 9)}; });
    TreeWatch device(c.sharedHost(), false);
    device.setOptions(saveOptions(true));
    pt::ptree tree;
    pt::ptree waypoint = waypointNode("W", 1);
    if (k.badWaypoint) waypoint.erase("name");
    tree.add_child("waypoints.waypoint", waypoint);
    tree.put_child("rules", k.rules);
    if (k.badWaypoint) {
      // The settings come first; their waypoints are checked before the set is sent.
      tree.put("settings.personal.weight", 70.0);
      device.give(tree);
      // The two failures reach the caller differently: the missing name as an exception, the bad
      // rule byte as NOT_VALID_DATA. In both the old record stays.
      EXPECT_THROW(device.saveDevice(), pt::ptree_bad_path);
      EXPECT_EQ(c.emulator().state().watch.journal.size(), 0u);
    } else {
      tree.put("settings.personal.weight", 70.0);
      device.give(tree);
      EXPECT_EQ(device.saveDevice(), DeviceResult::NOT_VALID_DATA);
      EXPECT_TRUE(c.emulator().state().watch.journal.empty());
    }
    EXPECT_EQ(c.emulator().state().watch.waypoints, std::vector<Bytes>{Bytes(51, 9)});
  }
}

TEST_F(QuarnelWatch, SettingsSaveWithRoutesOverTheLimitSendsNothing) {
  emulator().update([](NspEmu::DeviceModel& m) { m.watch.waypoints = {Bytes(51, 9)}; });
  auto device = watch();
  pt::ptree tree;
  tree.put("settings.personal.weight", 70.0);
  tree.add_child("waypoints.waypoint", waypointNode("Home", 0));
  // Settings and waypoints are good and would go out before the routes, so the route of 1001
  // points has to be refused before either of them is sent.
  tree.add_child("routes.route", routeNode("Long", 1001));
  EXPECT_EQ(device->saveSettings(tree), DeviceResult::NOT_VALID_DATA);
  EXPECT_TRUE(emulator().state().watch.journal.empty());
  EXPECT_EQ(emulator().state().watch.waypoints, std::vector<Bytes>{Bytes(51, 9)});
}

TEST_F(QuarnelSave, TrainingProgramOnlyWithItsOption) {
  auto device = saver(false);
  pt::ptree tree;
  tree.put_child("zml.Plans", pt::ptree{});
  device->give(tree);
  ASSERT_EQ(device->saveDevice(), DeviceResult::OK);
  EXPECT_TRUE(emulator().state().watch.journal.empty());
}

TEST_F(QuarnelSave, SatelliteDataOverTheAreaIsRefused) {
  auto device = saver();
  struct Case {
    std::uint32_t length;
    DeviceResult result;
    bool written;
  };
  // The area holds 160000 bytes: exactly that many are written, while one more is refused whole
  // and not cut.
  for (const Case& k : {Case{200000, DeviceResult::NOT_VALID_DATA, false},
                        Case{160001, DeviceResult::NOT_VALID_DATA, false},
                        Case{160000, DeviceResult::OK, true}}) {
    SCOPED_TRACE(k.length);
    emulator().update([](NspEmu::DeviceModel& m) { m.watch.journal.clear(); });
    Bytes data(k.length);
    // 7 and 256 share no factor, so the pattern runs through 256 different values before it
    // repeats, and a lost or doubled byte shows in the comparison.
    for (std::uint32_t i = 0; i < k.length; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(device->updateSgee(data.data(), k.length), k.result);
    const auto& journal = emulator().state().watch.journal;
    if (!k.written) {
      EXPECT_TRUE(journal.empty());
      continue;
    }
    // The raw write in chunks, one after the other, then the finalize.
    ASSERT_GE(journal.size(), 2u);
    Bytes sent;
    // The last entry is the finalize and is left out. Each chunk must start where those before it
    // ended, so its address is checked against the bytes gathered so far.
    for (std::size_t i = 0; i + 1 < journal.size(); ++i) {
      EXPECT_EQ(journal[i].subId, Task::NSP::kAppWritePmemRaw);
      EXPECT_EQ(journal[i].address, 460000u + sent.size());
      sent.insert(sent.end(), journal[i].bytes.begin(), journal[i].bytes.end());
    }
    EXPECT_EQ(sent, data);
    EXPECT_EQ(journal.back().subId, Task::NSP::kAppPmemRawFinalize);
    EXPECT_EQ(journal.back().address, 460000u);
  }
}

TEST_F(QuarnelSave, FailedAreaWritesReturnTheirResult) {
  auto device = saver();
  ::WatchTest::ShortWaits waits(connection.host());
  struct Case {
    std::uint8_t silent;
    const char* line;
  };
  // Saving an area is a raw write (22) and then a finalize (24). Each is left unanswered in turn
  // and must be told apart by its own log line, with the same timeout returned.
  for (const Case& k : {Case{22, "QuarnelDevice::saveCustomModes: write failed: "},
                        Case{24, "QuarnelDevice::saveCustomModes: finalize failed: "}}) {
    emulator().update([&](NspEmu::DeviceModel& m) { m.watch.faults.silent = {k.silent}; });
    TestSupport::LogCapture log;
    pt::ptree tree;
    tree.put_child("custom_modes", pt::ptree{});
    EXPECT_EQ(device->saveCustomModes(tree), DeviceResult::ERROR_TIMEOUT);
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, k.line));
  }
  emulator().update([](NspEmu::DeviceModel& m) { m.watch.faults.silent = {24}; });
  TestSupport::LogCapture log;
  // saveRules answers NOT_VALID_DATA to the unanswered finalize, where saveCustomModes passes on
  // the timeout, so the log line is what tells this apart from a bad rule.
  EXPECT_EQ(device->saveRules(rulesTree({{"1"}})), DeviceResult::NOT_VALID_DATA);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "saveRules:Error: "));
}

// --- Waypoint mapping -----------------------------------------------------------

TEST(QuarnelWaypoints, TypeTableBothWays) {
  struct Case {
    std::uint8_t host, type, subtype, back;
  };
  // Several host types share one watch type: 26, 32 and 35 all become 17 with subtype 0, and the
  // way back can give only 26. 36 is not in the table, becomes 255 and 255, and returns as 0.
  for (const Case& k : {Case{26, 17, 0, 26}, Case{32, 17, 0, 26}, Case{35, 17, 0, 26},
                        Case{23, 5, 0, 23}, Case{0, 0, 0, 0}, Case{36, 255, 255, 0},
                        Case{8, 7, 2, 8}}) {
    std::uint8_t type = 0, subtype = 0, host = 99;
    Q::WaypointMapping::mapWaypointTypeToQuarnel(k.host, type, subtype);
    EXPECT_EQ(type, k.type) << int(k.host);
    EXPECT_EQ(subtype, k.subtype) << int(k.host);
    Q::WaypointMapping::mapWaypointTypeFromQuarnel(type, subtype, host);
    EXPECT_EQ(host, k.back) << int(k.host);
  }
}

TEST(QuarnelWaypoints, TypeIndexFromTheEndOfTheName) {
  struct Case {
    const char* name;
    std::uint8_t maximum, index;
  };
  // The digits at the end of the name form the number, leading zeros dropped: Camp007 gives 7. A
  // number over the maximum gives 0 and is not cut down to it, so Camp101 is 0, while Pt250 with a
  // maximum of 250 is 250. The long run of digits must not overflow into some small index.
  for (const Case& k :
       {Case{"Camp12", 100, 12}, Case{"Camp", 100, 0}, Case{"Camp007", 100, 7},
        Case{"Camp101", 100, 0}, Case{"12", 100, 12}, Case{"0", 100, 0},
        Case{"123456789012345678901234567890", 100, 0}, Case{"Pt250", 250, 250},
        Case{"", 100, 0}})
    EXPECT_EQ(Q::WaypointMapping::guessWaypointTypeIndex(k.name, k.maximum), k.index) << k.name;
}

}  // namespace
