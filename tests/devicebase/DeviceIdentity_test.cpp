// The identity keys of a device's match description.
#include "devicebase/DeviceIdentity.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(DeviceIdentity, PutsTheFiveKeysWithVersionsAsText) {
  NspExtendedDeviceInfo info;
  info.swVersion = {1, 6, 10};
  info.hwVersion = {12, 0, 0};
  info.bslVersion = {0, 0, 65535};
  boost::property_tree::ptree tree;
  tree.put("serial", "old");
  DeviceIdentity::putMatchTree(tree, "Kalder2", "1234567", info);
  EXPECT_EQ(tree.get<std::string>("device"), "Kalder2");
  EXPECT_EQ(tree.get<std::string>("serial"), "1234567");
  EXPECT_EQ(tree.get<std::string>("swVersion"), "1.6.10");
  EXPECT_EQ(tree.get<std::string>("hwVersion"), "12.0.0");
  EXPECT_EQ(tree.get<std::string>("bslVersion"), "0.0.65535");
  EXPECT_EQ(tree.size(), 5u);
}
