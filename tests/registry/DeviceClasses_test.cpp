// The registry: the device-class table keeps the order of the factory's
// class list, and tessarineInitialize registers the communication layer
// with the table's rows first in the device factory, once.
#include "registry/DeviceClasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "device/DeviceFactory.h"
#include "discovery/DeviceManager.h"
#include "discovery/DiscoveryParts.h"
#include "ports/UsbDriverFactory.h"
#include "registry/TessarineInitialize.h"
#include "support/LogCapture.h"
#include "tessarine/CspHost.h"
#include "tessarine/ProtocolFactory.h"

namespace {

std::vector<Discovery::DeviceClassRow> wholeTable() {
  std::vector<Discovery::DeviceClassRow> table = Registry::beltDeviceClasses();
  for (const auto& row : Registry::deviceClasses()) table.push_back(row);
  return table;
}

TEST(DeviceClasses, TableNamesKnownClassesInTheFactoryOrder) {
  // The class names the catalogue may name, in registration order.
  const std::vector<std::string> order{"Ornboot",
                                       "Ornbelt",
                                       "VantorDevice",
                                       "Kalder2Device",
                                       "Tesmo2Device",
                                       "Lumar2Device",
                                       "NerioProd",
                                       "TulloZenkRental",
                                       "TulloZenk",
                                       "LumarFDevice",
                                       "BriscaZenk",
                                       "Lumar",
                                       "Tesmo",
                                       "Kalder",
                                       "Tralox",
                                       "Ravik3",
                                       "ACWDevice",
                                       "Pivra",
                                       "Wendle",
                                       "Quarnel",
                                       "QuarnelDevice_Legacy_2_0",
                                       "QuarnelDevice_Legacy_1_0",
                                       "QuarnelDevice_Legacy_1_5",
                                       "QuarnelDevice_Legacy_1_8",
                                       "Navpuck",
                                       "DummyBridge",
                                       "Selka",
                                       "FAP"};
  // The belt's two rows, and nothing else, come first.
  for (const auto& row : Registry::beltDeviceClasses()) {
    const std::string name = row.className;
    EXPECT_TRUE(name == "Ornboot" || name == "Ornbelt") << name;
  }
  // Every row of the table is a known class, with a creation function,
  // and the table keeps the order.
  std::size_t next = 0;
  for (const auto& row : wholeTable()) {
    SCOPED_TRACE(row.className);
    EXPECT_NE(row.create, nullptr);
    const auto at = std::find(order.begin() + static_cast<std::ptrdiff_t>(next), order.end(),
                              std::string(row.className));
    ASSERT_NE(at, order.end()) << "unknown or out of order";
    next = static_cast<std::size_t>(at - order.begin()) + 1;
  }
}

// The dive computer rows make their classes; a silent device is left
// unidentified.
TEST(DeviceClasses, DiveComputerRowsCreateTheirClasses) {
  for (const auto& row : wholeTable()) {
    if (std::string(row.className) != "VantorDevice") continue;
    DeviceInfoCache cache;
    NspExtendedDeviceInfo info;
    std::snprintf(info.name, sizeof info.name, "Vantra");
    cache.mInfo = std::make_shared<NspExtendedDeviceInfo>(info);
    cache.mValid = true;
    const auto device = row.create(std::make_shared<Tessarine::CspHost>(), cache);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->getClassName(), "VantorDevice");
    EXPECT_EQ(device->getDeviceFamily(), "Vantra");
    return;
  }
  FAIL() << "no VantorDevice row";
}

// The exported registration fills the registries of the process's device
// manager (the one a start-up makes), once.
TEST(DeviceClasses, TessarineInitializeRegistersTheTableAndTheLayersOnce) {
  DeviceManager manager;
  DeviceManager::setAppInstance(&manager);
  DiscoveryParts& parts = *manager.parts();
  tessarineInitialize();
  const auto table = wholeTable();
  const auto& classes = parts.devices.getDeviceClasses();
  ASSERT_EQ(classes.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(classes[i].className, table[i].className);
    EXPECT_EQ(classes[i].createFunction, table[i].create);
  }
  EXPECT_EQ(parts.protocols.getProtocols().size(), 8u);
  const auto& drivers = parts.usbDrivers.getDrivers();
  ASSERT_EQ(drivers.size(), 2u);
  EXPECT_EQ(drivers[0].mName, "QuarnelDriver");

  tessarineInitialize();
  EXPECT_EQ(parts.devices.getDeviceClasses().size(), table.size());
  EXPECT_EQ(parts.protocols.getProtocols().size(), 8u);
  EXPECT_EQ(parts.usbDrivers.getDrivers().size(), 2u);
}

// Without a started library there is nowhere to register: one ERROR line.
TEST(DeviceClasses, TessarineInitializeWithoutADeviceManagerOnlyLogs) {
  DeviceManager::setAppInstance(nullptr);
  TestSupport::LogCapture log;
  tessarineInitialize();
  EXPECT_TRUE(log.contains("tessarineInitialize: The device manager is not started"));
}

// The 32 KiB dive computers' rows create their classes; each reports its
// family whatever name the query gave.
TEST(DeviceClasses, CompactDiveComputerRowsCreateTheirClasses) {
  const std::vector<std::string> names{"Lumar", "Tesmo", "Kalder", "Ravik3"};
  std::size_t created = 0;
  for (const auto& row : wholeTable()) {
    const std::string name = row.className;
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    DeviceInfoCache cache;
    NspExtendedDeviceInfo info;
    std::snprintf(info.name, sizeof info.name, "%s", name.c_str());
    cache.mInfo = std::make_shared<NspExtendedDeviceInfo>(info);
    cache.mValid = true;
    const auto device = row.create(std::make_shared<Tessarine::CspHost>(), cache);
    ASSERT_TRUE(device) << name;
    EXPECT_EQ(device->getClassName(), name);
    EXPECT_EQ(device->getDeviceFamily(), name);
    EXPECT_EQ(device->getEepromSize(), 32768u);
    ++created;
  }
  EXPECT_EQ(created, names.size());
}

}  // namespace
