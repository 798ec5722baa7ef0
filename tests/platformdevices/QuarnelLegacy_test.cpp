// The first GPS watch on older firmware against the emulated watch: the
// software range each class accepts, the size lines of construction, the
// three settings layouts both ways (contrast rules, declination, pairing
// ids, the vertical speed unit), and the 1.5 route stubs.
#include "platformdevices/sorvel/QuarnelLegacyDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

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
    bool v20, v18, v15;
  };
  const Case cases[] = {
      {{1, 0, 3}, false, false, false}, {{1, 1, 0}, false, false, true},
      {{1, 5, 9}, false, false, true},  {{1, 6, 0}, false, true, false},
      {{1, 8, 7}, false, true, false},  {{1, 9, 2}, false, false, false},
      {{2, 0, 0}, true, false, false},  {{2, 5, 9}, true, false, false},
      {{2, 6, 0}, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.software.major) << '.' << int(c.software.minor) << '.'
                                    << int(c.software.patch));
    const bool expected[] = {c.v20, c.v18, c.v15};
    for (std::size_t i = 0; i < 3; ++i) {
      Layout l = kLayouts[i];
      l.software = c.software;
      Watch watch(l);
      EXPECT_EQ(watch.device->isValid(), expected[i]) << kLayouts[i].name;
    }
  }
}

TEST(QuarnelLegacy, ClassNamesAndSizeLines) {
  TestSupport::LogCapture log;
  Watch watch(kLayouts[2]);
  EXPECT_EQ(watch.device->getClassName(), "QuarnelDevice_Legacy_1_5");
  EXPECT_TRUE(log.contains("QuarnelDevice_Legacy_2_0: settings struct size 132 (newest one 188)"));
  EXPECT_TRUE(log.contains("QuarnelDevice_Legacy_1_8: settings struct size 70 (newest one 188)"));
  EXPECT_TRUE(log.contains("QuarnelDevice_Legacy_1_5: settings struct size 69 (newest one 188)"));
  EXPECT_EQ(Watch(kLayouts[0]).device->getClassName(), "QuarnelDevice_Legacy_2_0");
  EXPECT_EQ(Watch(kLayouts[1]).device->getClassName(), "QuarnelDevice_Legacy_1_8");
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

}  // namespace
