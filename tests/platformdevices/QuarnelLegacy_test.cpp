// The first GPS watch on older firmware against the emulated watch: the
// software range each class accepts, the size lines of construction, the
// three settings layouts both ways (contrast rules, declination, pairing
// ids, the vertical speed unit), the 1.5 route stubs and the 1.0 waypoint
// record.
#include "platformdevices/sorvel/QuarnelLegacyDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <cstring>

#include "core/Exceptions.h"
#include "tasks/NspAppTasks.h"

#include "WatchTestSupport.h"
#include "tessarine/LittleEndian.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace pt = boost::property_tree;
namespace Q = Tessarine::Quarnel;
using NspEmu::Bytes;
using NspEmu::EmulatedConnection;
using NspEmu::Framing;
using WatchTest::appRequests;

constexpr double kDegree = std::numbers::pi / 180.0;

NspEmu::DeviceModel legacyModel(NspEmu::Version software, std::size_t setSize) {
  NspEmu::DeviceModel model = WatchTest::watchModel(0);
  model.identity.software = software;
  model.watch.settings = Bytes(setSize, 0);
  model.watch.waypoints.clear();
  return model;
}

using Maker = std::function<std::shared_ptr<QuarnelDevice_Legacy_2_0>(
    std::shared_ptr<Tessarine::ProtocolHost>)>;

template <class T>
Maker maker() {
  return [](std::shared_ptr<Tessarine::ProtocolHost> host) {
    return std::make_shared<T>(std::move(host), false);
  };
}

struct Layout {
  const char* name;
  Maker make;
  NspEmu::Version software;
  const Q::LegacyLayout& layout;
};

const Layout kLayouts[] = {
    {"2.0", maker<QuarnelDevice_Legacy_2_0>(), {2, 3, 0}, Q::kLegacy_2_0_Layout},
    {"1.8", maker<QuarnelDevice_Legacy_1_8>(), {1, 7, 0}, Q::kLegacy_1_8_Layout},
    {"1.5", maker<QuarnelDevice_Legacy_1_5>(), {1, 4, 0}, Q::kLegacy_1_5_Layout},
    {"1.0", maker<QuarnelDevice_Legacy_1_0>(), {1, 0, 3}, Q::kLegacy_1_5_Layout},
};

struct Watch {
  Watch(const Layout& l, std::size_t setSize = 0)
      : connection(Framing::None, legacyModel(l.software, setSize ? setSize : l.layout.size)) {
    library.load(dir.path());
    device = l.make(connection.sharedHost());
    device->setLogLibrary(&library);
  }
  NspEmu::NspEmulator& emulator() { return connection.emulator(); }

  TestSupport::TempDir dir;
  WatchTest::Library library;
  EmulatedConnection connection;
  std::shared_ptr<QuarnelDevice_Legacy_2_0> device;
};

TEST(QuarnelLegacy, SoftwareRangesOfTheClasses) {
  struct Case {
    NspEmu::Version software;
    bool v20, v18, v15, v10;
  };
  const Case cases[] = {
      {{1, 0, 3}, false, false, false, true},  {{1, 0, 0}, false, false, false, true},
      {{1, 1, 0}, false, false, true, false},  {{1, 5, 9}, false, false, true, false},
      {{1, 6, 0}, false, true, false, false},  {{1, 8, 7}, false, true, false, false},
      {{1, 9, 2}, false, false, false, false}, {{2, 0, 0}, true, false, false, false},
      {{2, 5, 9}, true, false, false, false},  {{2, 6, 0}, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.software.major) << '.' << int(c.software.minor) << '.'
                                    << int(c.software.patch));
    const bool expected[] = {c.v20, c.v18, c.v15, c.v10};
    for (std::size_t i = 0; i < 4; ++i) {
      Layout l = kLayouts[i];
      l.software = c.software;
      Watch watch(l);
      EXPECT_EQ(watch.device->isValid(), expected[i]) << kLayouts[i].name;
    }
  }
}

TEST(QuarnelLegacy, ClassNamesAndSizeLines) {
  TestSupport::LogCapture log;
  Watch watch(kLayouts[3]);
  EXPECT_EQ(watch.device->getClassName(), "QuarnelDevice_Legacy_1_0");
  // 1.0 logs its bases' lines, in construction order, and none of its own.
  std::vector<std::string> sizes;
  for (const auto& line : log.linesAt(LOG_LEVEL_DEBUG))
    if (line.find("settings struct size") != std::string::npos) sizes.push_back(line);
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_NE(sizes[0].find("QuarnelDevice_Legacy_2_0: settings struct size 132 (newest one 188)"),
            std::string::npos);
  EXPECT_NE(sizes[1].find("QuarnelDevice_Legacy_1_8: settings struct size 70 (newest one 188)"),
            std::string::npos);
  EXPECT_NE(sizes[2].find("QuarnelDevice_Legacy_1_5: settings struct size 69 (newest one 188)"),
            std::string::npos);
  EXPECT_EQ(Watch(kLayouts[0]).device->getClassName(), "QuarnelDevice_Legacy_2_0");
  EXPECT_EQ(Watch(kLayouts[1]).device->getClassName(), "QuarnelDevice_Legacy_1_8");
  EXPECT_EQ(Watch(kLayouts[2]).device->getClassName(), "QuarnelDevice_Legacy_1_5");
}

TEST(QuarnelLegacy, ContrastOnLoad) {
  struct Case {
    std::uint8_t contrast;
    bool kept;
  };
  const Case cases[] = {{25, false}, {29, false}, {30, true}, {73, true}, {110, true}, {111, false}};
  for (const auto& l : kLayouts) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << l.name << " contrast " << int(c.contrast));
      Watch watch(l);
      watch.emulator().update([&](NspEmu::DeviceModel& m) { m.watch.settings[l.layout.contrast] = c.contrast; });
      TestSupport::LogCapture log;
      pt::ptree tree;
      ASSERT_EQ(watch.device->loadSettings(tree), DeviceResult::OK);
      const auto contrast = tree.get_optional<int>("settings.device.display.contrast");
      EXPECT_EQ(contrast.has_value(), c.kept);
      if (c.kept) {
        EXPECT_EQ(*contrast, c.contrast);
      }
      EXPECT_EQ(log.contains("Got invalid contrast"), !c.kept);
      EXPECT_TRUE(tree.get_child_optional("waypoints"));
    }
  }
}

pt::ptree settingsTree(int contrast, double declinationDegrees) {
  pt::ptree tree;
  tree.put("settings.device.display.contrast", contrast);
  tree.put("settings.device.declination", declinationDegrees * kDegree);
  tree.put("settings.device.units.altitude", 1);
  tree.put("settings.device.formats.language", 4);
  return tree;
}

TEST(QuarnelLegacy, SaveWritesTheLayoutsSet) {
  struct Case {
    int contrast;
    std::uint8_t written;
  };
  const Case contrasts[] = {{29, 73}, {30, 30}, {110, 110}, {111, 73}};
  for (const auto& l : kLayouts) {
    for (const auto& c : contrasts) {
      SCOPED_TRACE(testing::Message() << l.name << " contrast " << c.contrast);
      Watch watch(l);
      ASSERT_EQ(watch.device->saveSettings(settingsTree(c.contrast, 0.0)), DeviceResult::OK);
      const auto writes = watch.emulator().state().watch.settingsWrites;
      ASSERT_EQ(writes.size(), 1u);
      const Bytes& set = writes[0];
      ASSERT_EQ(set.size(), l.layout.size);
      EXPECT_EQ(set[l.layout.contrast], c.written);
      EXPECT_EQ(set[l.layout.altitudeUnit], 1);
      EXPECT_EQ(set[l.layout.verticalSpeedUnit], 1);  // copied from the altitude unit
    }
  }
}

TEST(QuarnelLegacy, DeclinationBytes) {
  struct Case {
    double degrees;
    std::uint8_t direction, angle;
  };
  const Case cases[] = {{0.0, 0, 0}, {0.5, 2, 1}, {0.2, 0, 0}, {-0.5, 1, 1}, {12.5, 2, 25},
                        {-3.0, 1, 6}};
  for (const auto& l : kLayouts) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << l.name << " " << c.degrees);
      Watch watch(l);
      ASSERT_EQ(watch.device->saveSettings(settingsTree(50, c.degrees)), DeviceResult::OK);
      const Bytes set = watch.emulator().state().watch.settingsWrites.at(0);
      EXPECT_EQ(set[l.layout.declinationDirection], c.direction);
      EXPECT_EQ(set[l.layout.declinationAngle], c.angle);
      // And back: the watch answers what was written.
      pt::ptree tree;
      ASSERT_EQ(watch.device->loadSettings(tree), DeviceResult::OK);
      const double expected = c.direction == 0 ? 0.0 : (c.direction == 1 ? -1 : 1) * c.angle * 0.5;
      EXPECT_NEAR(tree.get<double>("settings.device.declination"), expected * kDegree, 1e-9);
    }
  }
}

TEST(QuarnelLegacy, PairingIdsPrefixedOnlyIn132ByteSet) {
  pt::ptree tree = settingsTree(50, 0.0);
  tree.put("settings.pairing.device01.type", 2);
  tree.put("settings.pairing.device01.id", 0x1234);
  tree.put("settings.pairing.device02.type", 1);
  tree.put("settings.pairing.device02.id", 0x10);
  tree.put("settings.pairing.device03.type", 1);  // not the slot's type
  tree.put("settings.pairing.device03.id", 0x20);
  {
    Watch watch(kLayouts[0]);
    ASSERT_EQ(watch.device->saveSettings(tree), DeviceResult::OK);
    const Bytes set = watch.emulator().state().watch.settingsWrites.at(0);
    EXPECT_EQ(Tessarine::readLe32(set.data() + 68), 0x02041234u);
    EXPECT_EQ(Tessarine::readLe32(set.data() + 76), 0x02030010u);
    EXPECT_EQ(Tessarine::readLe32(set.data() + 84), 0x20u);
  }
  struct Small {
    const Layout& layout;
    std::size_t id1, id2;
  };
  const Small smalls[] = {{kLayouts[1], 45, 48}, {kLayouts[2], 44, 47}};
  for (const auto& s : smalls) {
    SCOPED_TRACE(s.layout.name);
    Watch watch(s.layout);
    ASSERT_EQ(watch.device->saveSettings(tree), DeviceResult::OK);
    const Bytes set = watch.emulator().state().watch.settingsWrites.at(0);
    EXPECT_EQ(Tessarine::readLe16(set.data() + s.id1), 0x1234u);
    EXPECT_EQ(Tessarine::readLe16(set.data() + s.id2), 0x10u);
  }
}

TEST(QuarnelLegacy, FieldTablesOfTheLayouts) {
  struct Case {
    const Tessarine::Serialization::StructMap* map;
    std::size_t rows, size;
  };
  const Case cases[] = {{Q::Legacy_2_0_quarnelSettings, 57, 132},
                        {Q::Legacy_1_8_quarnelSettings, 56, 70},
                        {Q::Legacy_1_5_quarnelSettings, 55, 69}};
  for (const auto& c : cases) {
    std::size_t rows = 0;
    for (const auto* row = c.map; row->name != nullptr; ++row, ++rows)
      EXPECT_LE(row->offset + row->size, c.size) << row->name;
    EXPECT_EQ(rows, c.rows);
  }
  // The 132-byte set keeps the current set's offsets, but for the foot
  // pod coefficient, which follows the bike pod's.
  for (const auto* row = Q::Legacy_2_0_quarnelSettings; row->name != nullptr; ++row) {
    if (std::string(row->name) == "exercise.footpodcalibcoeff") {
      EXPECT_EQ(row->offset, 130u);
      continue;
    }
    bool found = false;
    for (const auto* current = Q::quarnelSettings; current->name != nullptr; ++current)
      if (std::string(current->name) == row->name) {
        found = true;
        EXPECT_EQ(current->offset, row->offset) << row->name;
      }
    EXPECT_TRUE(found) << row->name;
  }
}

TEST(QuarnelLegacy, RoutesOf15SendNothing) {
  Watch watch(kLayouts[2]);
  watch.emulator().clearRequests();
  EXPECT_EQ(watch.device->clearRoutes(), DeviceResult::OK);
  EXPECT_TRUE(watch.emulator().requests().empty());
  pt::ptree tree = settingsTree(50, 0.0);
  tree.put_child("routes.route", pt::ptree());
  ASSERT_EQ(watch.device->saveSettings(tree), DeviceResult::OK);
  // Only the settings write went out.
  EXPECT_EQ(appRequests(watch.emulator(), -1).size(), 1u);
}

// Whichever public route entry is called on 1.5 and 1.0, it answers OK
// and sends nothing: the firmware keeps no routes.
TEST(QuarnelLegacy, EveryRouteEntryOf15And10SendsNothing) {
  for (const Layout& layout : {kLayouts[2], kLayouts[3]}) {
    SCOPED_TRACE(layout.name);
    Watch watch(layout);
    pt::ptree routes;
    pt::ptree& route = routes.add_child("route", pt::ptree());
    route.put("name", "Loop");
    route.put("distance", 100);
    route.add_child("routepoints.routepoint", pt::ptree()).put("Latitude", 1.0);
    watch.emulator().clearRequests();
    std::vector<std::uint8_t> buffer(watch.device->getRouteStoreSize());
    std::uint32_t size = 0;
    EXPECT_EQ(watch.device->saveRoutes(routes), DeviceResult::OK);
    EXPECT_EQ(watch.device->saveRoutes(routes, buffer.data(), size, true), DeviceResult::OK);
    EXPECT_EQ(watch.device->saveRoutesWithAltiGraphRoutePoints(routes, buffer.data(), size, true),
              DeviceResult::OK);
    EXPECT_TRUE(watch.emulator().requests().empty());
  }
}

TEST(QuarnelLegacy, FailedReadLeavesTheTreeUnchanged) {
  Watch watch(kLayouts[1]);
  watch.emulator().update([](NspEmu::DeviceModel& m) { m.watch.enabled = false; });
  WatchTest::ShortWaits waits(watch.connection.host());
  pt::ptree tree;
  tree.put("kept", 1);
  EXPECT_NE(watch.device->loadSettings(tree), DeviceResult::OK);
  EXPECT_FALSE(tree.get_child_optional("settings"));
  EXPECT_EQ(tree.get<int>("kept"), 1);
}

std::vector<int> appSubIds(NspEmu::NspEmulator& emulator) {
  std::vector<int> ids;
  for (const auto& request : appRequests(emulator, -1)) ids.push_back(request.subId);
  return ids;
}

TEST(QuarnelLegacy18, SportModesAreErasedWrittenAndValidated) {
  struct Case {
    const char* name;
    int silent;  // application sub-id left unanswered; 0: none
    DeviceResult result;
    std::vector<int> sent;
  };
  const Case cases[] = {
      {"all answered", 0, DeviceResult::OK, {15, 16, 17}},
      {"validation refused", 17, DeviceResult::NOT_VALID_DATA, {15, 16, 17}},
      {"erase unanswered", 15, DeviceResult::ERROR_TIMEOUT, {15}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Watch watch(kLayouts[1]);
    WatchTest::ShortWaits waits(watch.connection.host());
    if (c.silent)
      watch.emulator().update([&](NspEmu::DeviceModel& m) {
        m.watch.faults.silent = {static_cast<std::uint8_t>(c.silent)};
      });
    watch.emulator().clearRequests();
    pt::ptree tree;
    tree.put_child("custom_modes", pt::ptree{});
    const DeviceResult result = watch.device->saveCustomModes(tree);
    if (c.result == DeviceResult::ERROR_TIMEOUT) {
      EXPECT_NE(result, DeviceResult::OK);  // the erase's own mapped result
      EXPECT_NE(result, DeviceResult::NOT_VALID_DATA);
    } else {
      EXPECT_EQ(result, c.result);
    }
    std::vector<int> sent = appSubIds(watch.emulator());
    sent.erase(std::unique(sent.begin(), sent.end()), sent.end());  // multi-packet writes
    EXPECT_EQ(sent, c.sent);
  }
}

TEST(QuarnelLegacy18, RulesAreNotSentAndSucceed) {
  for (const auto& l : {kLayouts[1], kLayouts[2]}) {
    SCOPED_TRACE(l.name);
    Watch watch(l);
    watch.emulator().clearRequests();
    pt::ptree rules;
    rules.add_child("rule", pt::ptree{});
    TestSupport::LogCapture log;
    EXPECT_EQ(watch.device->saveRules(rules), DeviceResult::OK);
    EXPECT_TRUE(watch.emulator().requests().empty());
    EXPECT_TRUE(log.contains("saveRules: not saving rules because they are not supported"));
  }
}

TEST(QuarnelLegacy18, SatelliteDataIsWrittenThenActivated) {
  const Bytes data(3000, 0x5A);
  {
    Watch watch(kLayouts[1]);
    watch.emulator().clearRequests();
    EXPECT_EQ(watch.device->updateSgee(data.data(), static_cast<std::uint32_t>(data.size())),
              DeviceResult::OK);
    std::vector<int> sent = appSubIds(watch.emulator());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), 18);
    EXPECT_EQ(sent.back(), 20);
  }
  {
    Watch watch(kLayouts[1]);
    WatchTest::ShortWaits waits(watch.connection.host());
    watch.emulator().update([](NspEmu::DeviceModel& m) { m.watch.faults.silent = {20}; });
    watch.emulator().clearRequests();
    EXPECT_EQ(watch.device->updateSgee(data.data(), static_cast<std::uint32_t>(data.size())),
              DeviceResult::ERROR);
    const std::vector<int> sent = appSubIds(watch.emulator());
    EXPECT_NE(std::find(sent.begin(), sent.end(), 18), sent.end());  // written before
  }
}

// A 1.8 watch whose device tree the test sets (the host fills it before
// a device save).
struct TreeWatch18 : QuarnelDevice_Legacy_1_8 {
  using QuarnelDevice_Legacy_1_8::QuarnelDevice_Legacy_1_8;
  void give(const pt::ptree& tree) { mDeviceTree = tree; }
};

TEST(QuarnelLegacy18, DeviceSaveWritesSettingsAndModesAndSkipsRules) {
  EmulatedConnection connection(Framing::None, legacyModel({1, 7, 0}, 70));
  TestSupport::TempDir dir;
  WatchTest::Library library;
  library.load(dir.path());
  auto device = std::make_shared<TreeWatch18>(connection.sharedHost(), false);
  device->setLogLibrary(&library);
  pt::ptree tree = settingsTree(50, 0.0);
  tree.put_child("custom_modes", pt::ptree{});
  pt::ptree rules;
  rules.add("rule.binarydata.byte", "1");
  tree.put_child("rules", rules);  // no rule store options: would not build
  device->give(tree);
  connection.emulator().clearRequests();
  TestSupport::LogCapture log;
  ASSERT_EQ(device->saveDevice(), DeviceResult::OK);
  std::vector<int> sent = appSubIds(connection.emulator());
  sent.erase(std::unique(sent.begin(), sent.end()), sent.end());
  EXPECT_EQ(sent, (std::vector<int>{1, 15, 16, 17}));
  EXPECT_EQ(connection.emulator().state().watch.settingsWrites.at(0).size(), 70u);
  EXPECT_TRUE(log.contains("saveRules: not saving rules because they are not supported"));
}

// --- 1.0 waypoints --------------------------------------------------------------

namespace L = Q::LegacyWaypointRecord;

Bytes legacyRecord(const char* name, int year, int month, int day, int hour, int minute,
                   std::uint8_t type, std::uint8_t subtype, std::uint8_t flags) {
  Bytes r(L::kSize, 0);
  r[L::kMinute] = static_cast<std::uint8_t>(minute);
  r[L::kHour] = static_cast<std::uint8_t>(hour);
  r[L::kDay] = static_cast<std::uint8_t>(day);
  r[L::kMonth] = static_cast<std::uint8_t>(month);
  r[L::kYear] = static_cast<std::uint8_t>(year);
  r[L::kYear + 1] = static_cast<std::uint8_t>(year >> 8);
  std::memcpy(r.data() + L::kName, name, std::min<std::size_t>(std::strlen(name), 16));
  const std::int32_t latitude = 603000000, longitude = -249000000;
  std::memcpy(r.data() + L::kLatitude, &latitude, 4);
  std::memcpy(r.data() + L::kLongitude, &longitude, 4);
  r[L::kType] = type;
  r[L::kSubtype] = subtype;
  r[L::kFlags] = flags;
  return r;
}

pt::ptree hostWaypoint(const std::string& name, const char* timestamp, int type = 4) {
  pt::ptree node;
  node.put("name", name);
  node.put("timestamp", timestamp);
  node.put("latitude", 60.3 * kDegree);
  node.put("longitude", -24.9 * kDegree);
  node.put("type", type);
  return node;
}

TEST(QuarnelLegacy10, WaypointsLoadFromThe34ByteRecord) {
  Watch watch(kLayouts[3]);
  watch.emulator().update([](NspEmu::DeviceModel& m) {
    m.watch.waypoints = {legacyRecord("Kota", 2013, 5, 1, 12, 30, 2, 1, 0),
                         legacyRecord("Sixteen chars!!!", 2014, 6, 2, 8, 5, 17, 0, 1),
                         legacyRecord("Gone", 2015, 7, 3, 9, 6, 0, 0, 3)};
  });
  const pt::ptree list = watch.device->loadWaypoints();
  ASSERT_EQ(list.size(), 3u);
  struct Expected {
    const char* name;
    const char* timestamp;
    unsigned type;
    const char* action;
  };
  const Expected expected[] = {{"Kota", "2013-05-01T12:30:00", 5, nullptr},
                               {"Sixteen chars!!!", "2014-06-02T08:05:00", 26, "new"},
                               {"Gone", "2015-07-03T09:06:00", 0, "delete"}};
  std::size_t i = 0;
  for (const auto& [key, node] : list) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(key, "waypoint");
    EXPECT_EQ(node.get<std::string>("name"), expected[i].name);
    EXPECT_EQ(node.get<std::string>("timestamp"), expected[i].timestamp);
    EXPECT_EQ(node.get<unsigned>("type"), expected[i].type);
    EXPECT_EQ(node.get_optional<std::string>("action").value_or(""),
              expected[i].action ? expected[i].action : "");
    EXPECT_NEAR(node.get<double>("latitude"), 60.3 * kDegree, 1e-9);
    EXPECT_NEAR(node.get<double>("longitude"), -24.9 * kDegree, 1e-9);
    EXPECT_FALSE(node.get_child_optional("routename"));
    EXPECT_FALSE(node.get_child_optional("routeindex"));
    ++i;
  }
}

TEST(QuarnelLegacy10, WaypointsAreWrittenByTimeThenNameWithoutRoutes) {
  Watch watch(kLayouts[3]);
  watch.emulator().update([](NspEmu::DeviceModel& m) { m.watch.waypoints = {Bytes(L::kSize, 9)}; });
  pt::ptree list;
  list.add_child("waypoint", hostWaypoint("Later", "2014-01-01T10:00:00"));
  list.add_child("waypoint", hostWaypoint("Beta", "2013-12-31T23:59:00"));
  list.add_child("waypoint", hostWaypoint("Alpha", "2013-12-31T23:59:00"));
  pt::ptree sixteen = hostWaypoint("Exactly16Bytes!!", "2015-02-03T04:05:00", 31);
  sixteen.put("routename", "Ignored");
  sixteen.put("sync_to_kestrova", "");
  list.add_child("waypoint", sixteen);
  list.add_child("waypoint", hostWaypoint("LongerThanSixteen", "2016-01-01T00:00:00"));
  watch.emulator().clearRequests();
  TestSupport::LogCapture log;
  ASSERT_EQ(watch.device->saveWaypoints(list), DeviceResult::OK);

  const auto& journal = watch.emulator().state().watch.journal;
  ASSERT_EQ(journal.size(), 6u);
  EXPECT_EQ(journal[0].subId, Task::NSP::kAppEraseWaypoints);
  // No route store clear between the erase and the records.
  EXPECT_TRUE(appRequests(watch.emulator(), Task::NSP::kAppWritePmemRaw).empty());
  const char* order[] = {"Alpha", "Beta", "Later", "Exactly16Bytes!!", "LongerThanSixtee"};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(order[i]);
    const Bytes& record = journal[i + 1].bytes;
    EXPECT_EQ(journal[i + 1].subId, Task::NSP::kAppSetWaypoint);
    ASSERT_EQ(record.size(), L::kSize);  // a 38-byte payload: the word and the record
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + L::kName),
                          strnlen(reinterpret_cast<const char*>(record.data() + L::kName), 16)),
              order[i]);
  }
  const Bytes& sixteenRecord = journal[4].bytes;
  EXPECT_EQ(Tessarine::readLe16(sixteenRecord.data() + L::kYear), 2015);
  EXPECT_EQ(sixteenRecord[L::kMonth], 2);
  EXPECT_EQ(sixteenRecord[L::kDay], 3);
  EXPECT_EQ(sixteenRecord[L::kHour], 4);
  EXPECT_EQ(sixteenRecord[L::kMinute], 5);
  EXPECT_EQ(sixteenRecord[L::kType], 1);  // host type 31
  EXPECT_EQ(sixteenRecord[L::kSubtype], 0);
  EXPECT_EQ(sixteenRecord[L::kFlags], Q::WaypointRecord::kFlagNew);
  EXPECT_EQ(sixteenRecord[L::kName + 15], '!');  // no terminator
  EXPECT_EQ(static_cast<std::int32_t>(Tessarine::readLe32(sixteenRecord.data() + L::kLatitude)),
            603000000);
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "Waypoint name: Exactly16Bytes!!"));
  EXPECT_FALSE(log.contains("Waypoint route name"));
  // Read back: the same names, never a route.
  const pt::ptree loaded = watch.device->loadWaypoints();
  ASSERT_EQ(loaded.size(), 5u);
  for (const auto& [key, node] : loaded) EXPECT_FALSE(node.get_child_optional("routename"));
}

TEST(QuarnelLegacy10, BadWaypointNodeIsRefusedBeforeTheErase) {
  struct Case {
    const char* what;
    const char* drop;
    const char* timestamp;
    bool badPath;
  };
  const Case cases[] = {{"no name", "name", nullptr, true},
                        {"no timestamp", "timestamp", nullptr, true},
                        {"timestamp not parsed", nullptr, "yesterday noon", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Watch watch(kLayouts[3]);
    const std::vector<Bytes> before{legacyRecord("Kept", 2013, 1, 1, 0, 0, 0, 0, 0)};
    watch.emulator().update([&](NspEmu::DeviceModel& m) { m.watch.waypoints = before; });
    pt::ptree bad = hostWaypoint("Bad", "2014-01-01T10:00:00");
    if (c.drop) bad.erase(c.drop);
    if (c.timestamp) bad.put("timestamp", c.timestamp);
    pt::ptree tree = settingsTree(50, 0.0);
    tree.add_child("waypoints.waypoint", hostWaypoint("Good", "2014-01-01T10:00:00"));
    tree.add_child("waypoints.waypoint", bad);
    watch.emulator().clearRequests();
    // Through the waypoint save and through a settings save alike.
    if (c.badPath) {
      EXPECT_THROW(watch.device->saveWaypoints(tree.get_child("waypoints")), pt::ptree_bad_path);
      EXPECT_THROW(watch.device->saveSettings(tree), pt::ptree_bad_path);
    } else {
      EXPECT_THROW(watch.device->saveWaypoints(tree.get_child("waypoints")), DeviceException);
      EXPECT_THROW(watch.device->saveSettings(tree), DeviceException);
    }
    EXPECT_EQ(watch.emulator().state().watch.waypoints, before);
    EXPECT_TRUE(watch.emulator().state().watch.journal.empty());
    EXPECT_TRUE(appRequests(watch.emulator(), -1).empty());
  }
}

TEST(QuarnelLegacy10, LegacyOrderIsTimeThenNameAscending) {
  const auto record = [](const char* name, int year, int month, int minute) {
    Q::LegacyWaypointData w{};
    const Bytes b = legacyRecord(name, year, month, 1, 0, minute, 0, 0, 0);
    std::memcpy(w.bytes, b.data(), sizeof w.bytes);
    return w;
  };
  const std::pair<Q::LegacyWaypointData, Q::LegacyWaypointData> ordered[] = {
      {record("Z", 2013, 12, 59), record("A", 2014, 1, 0)},
      {record("Z", 2014, 1, 0), record("A", 2014, 2, 0)},
      {record("Z", 2014, 1, 1), record("A", 2014, 1, 2)},
      {record("A", 2014, 1, 1), record("B", 2014, 1, 1)},
  };
  for (const auto& [a, b] : ordered) {
    EXPECT_TRUE(Q::legacyWaypointBefore(a, b));
    EXPECT_FALSE(Q::legacyWaypointBefore(b, a));
  }
}

}  // namespace
