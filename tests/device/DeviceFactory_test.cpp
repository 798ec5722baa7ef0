// The device factory: creation by exact class name, the first of two
// registrations, catalogue rows and the driver list.
#include "device/DeviceFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tessarine/ProtocolHost.h"

namespace {

class NamedDevice : public EndDevice {
 public:
  NamedDevice(std::shared_ptr<Tessarine::ProtocolHost> host, std::string tag)
      : EndDevice(std::move(host)), mTag(std::move(tag)) {}
  bool doQueryDevice() override { return true; }
  std::string getName() override { return mTag; }
  std::string getSerialNumber() override { return ""; }
  std::string getClassName() override { return mTag; }
  std::string getDeviceFamily() override { return ""; }

 private:
  std::string mTag;
};

std::shared_ptr<EndDevice> createFirst(const std::shared_ptr<Tessarine::ProtocolHost>& host,
                                       DeviceInfoCache& cache) {
  cache.mClassName = "seen by first";
  return std::make_shared<NamedDevice>(host, "first");
}

std::shared_ptr<EndDevice> createSecond(const std::shared_ptr<Tessarine::ProtocolHost>& host,
                                        DeviceInfoCache&) {
  return std::make_shared<NamedDevice>(host, "second");
}

TEST(DeviceFactory, CreatesByExactNameWithTheFirstRegistration) {
  DeviceFactory factory;
  factory.addDeviceClass("Lumar2Device", &createFirst);
  factory.addDeviceClass("Lumar2Device", &createSecond);
  auto host = std::make_shared<Tessarine::ProtocolHost>();
  DeviceInfoCache cache;
  const auto device = factory.create("Lumar2Device", host, cache);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->getName(), "first");
  EXPECT_EQ(device->getProtocolHost(), host);
  EXPECT_EQ(cache.mClassName, "seen by first");

  for (const char* name : {"", "lumar2device", "Lumar2Device ", "Lumar2"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(factory.create(name, host, cache), nullptr);
  }
  // The host stays with the caller when nothing was made.
  EXPECT_EQ(host.use_count(), 2);
}

TEST(DeviceFactory, ListsCatalogueRowsByClassInOrder) {
  DeviceFactory factory;
  factory.addDeviceClass("Ornboot", &createFirst);
  factory.addDeviceClass("Lumar2Device", &createFirst);
  factory.addDeviceClass("Pivra", &createSecond);
  factory.addDeviceMatch("Pivra", "Watch P", nullptr);
  factory.addDeviceMatch("Ornboot", "Pod", nullptr);
  factory.addDeviceMatch("Lumar2Device", "Lumar Two", nullptr);
  factory.addDeviceMatch("Lumar2Device", "Lumar Two Pro", nullptr);
  const std::vector<std::string> before = factory.listDrivers();
  factory.addDeviceMatch("Unregistered", "Ghost", nullptr);
  EXPECT_EQ(factory.listDrivers(), before);
  EXPECT_EQ(before, (std::vector<std::string>{
                        "Pod (class Ornboot)", "Lumar Two (class Lumar2Device)",
                        "Lumar Two Pro (class Lumar2Device)", "Watch P (class Pivra)"}));
}

TEST(DeviceFactory, RowsGoToTheFirstRecordOfAName) {
  DeviceFactory factory;
  factory.addDeviceClass("Twice", &createFirst);
  factory.addDeviceClass("Twice", &createSecond);
  factory.addDeviceMatch("Twice", "Row", nullptr);
  ASSERT_EQ(factory.getDeviceClasses().size(), 2u);
  EXPECT_EQ(factory.getDeviceClasses()[0].devices.size(), 1u);
  EXPECT_TRUE(factory.getDeviceClasses()[1].devices.empty());
}

}  // namespace
