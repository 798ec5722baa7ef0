// The binary area converters: the area size from the settings, the "Apps"
// image (worked example, empty image, limits, names, refused bytes) and the
// "CustomModes" image against its area's size.
#include "customformats/BinaryAreaConverter.h"

#include <gtest/gtest.h>

#include <vector>

#include "CustomModeFixtures.h"
#include "support/LogCapture.h"

namespace {

using boost::property_tree::ptree;
using Bytes = std::vector<std::uint8_t>;
using namespace CustomModeFixtures;

ptree app(const std::string& type, const std::string& activity, const std::string& name,
          const std::vector<std::string>& data) {
  ptree node;
  if (!type.empty()) node.put("type", type);
  if (!activity.empty()) node.put("activityid", activity);
  node.put("name", name);
  for (const std::string& b : data) node.add("binarydata.byte", b);
  return node;
}

ptree appsOf(std::initializer_list<ptree> apps) {
  ptree tree;
  for (const ptree& a : apps) tree.push_back({"app", a});
  return tree;
}

struct Result {
  bool ok;
  std::uint32_t length;
  Bytes image;
};

Result convertApps(const ptree& tree, std::uint32_t size, bool utf8 = false) {
  Tessarine::BinaryAreaAppsConverter converter(size, "watch");
  converter.setUtf8Names(utf8);
  Result r{false, 0, Bytes(size ? size : 1, 0xEE)};
  r.ok = converter.convert(tree, r.image.data(), r.length);
  return r;
}

TEST(BinaryAreaApps, WorkedExample) {
  const Result r = convertApps(appsOf({app("guidance", "3", "Run", {"1", "2", "3"})}), 100);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.length, 47u);
  Bytes expected = {0x01, 0x00, 0x03, 0x00, 12, 0, 0, 0, 47, 0, 0, 0, 0x01, 0x03, 0x03, 'R', 'u', 'n'};
  expected.resize(12 + 32, 0);
  expected.insert(expected.end(), {1, 2, 3});
  expected.resize(100, 0);
  EXPECT_EQ(r.image, expected);
}

TEST(BinaryAreaApps, EmptyImageAndChecksum) {
  const Result r = convertApps(ptree{}, 16);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.length, 8u);
  EXPECT_EQ(Bytes(r.image.begin(), r.image.begin() + 8), (Bytes{0, 0, 2, 0, 8, 0, 0, 0}));
  const std::uint8_t four[] = {0x10, 0x20, 0x30, 0x40};
  Tessarine::BinaryAreaAppsConverter converter(16, "watch");
  EXPECT_EQ(converter.lrcChkSize32Sum(four, 4), 0x44);
  EXPECT_EQ(converter.lrcChkSize32Sum(four, 0), 0);
}

TEST(BinaryAreaApps, EntryFields) {
  struct Case {
    const char* what;
    ptree entry;
    std::uint8_t type, activity;
  };
  const Case cases[] = {{"defaults", app("", "", "A", {}), 0, 1},
                        {"unknown type", app("racing", "255", "A", {}), 0, 255},
                        {"activity out of range", app("guidance", "256", "A", {}), 1, 1},
                        {"activity not a number", app("generic", "x", "A", {}), 0, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Result r = convertApps(appsOf({k.entry}), 100);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.image[12], k.type);
    EXPECT_EQ(r.image[13], k.activity);
    EXPECT_EQ(r.image[14], 0);  // no data bytes
    EXPECT_EQ(r.length, 44u);
  }
}

TEST(BinaryAreaApps, RefusalsBeforeAnythingOverflows) {
  struct Case {
    const char* what;
    ptree tree;
    std::uint32_t size;
    const char* line;
  };
  std::vector<std::string> thirteen(13, "7");
  std::vector<std::string> fourteen(14, "7");
  const Case cases[] = {
      {"no size", appsOf({app("", "", "A", {})}), 0, "Store size unknown/invalid"},
      {"offset table", appsOf({app("", "", "A", {}), app("", "", "B", {})}), 15,
       "Out of Apps FLASH area"},
      {"entry header", appsOf({app("", "", "A", {})}), 44, "Out of Apps FLASH area"},
      {"data to S - 1", appsOf({app("", "", "A", fourteen)}), 59, "Out of Apps FLASH area"},
      {"byte over 255", appsOf({app("", "", "A", {"1", "256"})}), 100, "is not a number"},
      {"negative byte", appsOf({app("", "", "A", {"-1"})}), 100, "is not a number"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TestSupport::LogCapture log(LOG_LEVEL_ERROR);
    EXPECT_FALSE(convertApps(k.tree, k.size).ok);
    EXPECT_TRUE(log.contains(k.line));
  }
  // Data up to S - 2 fits.
  const Result fits = convertApps(appsOf({app("", "", "A", thirteen)}), 59);
  EXPECT_TRUE(fits.ok);
  EXPECT_EQ(fits.length, 57u);
}

TEST(BinaryAreaApps, WorkedExampleLimitOfOneHundred) {
  // 12 + 32 + 55 data bytes would end at 99 = S - 1.
  std::vector<std::string> data(55, "1");
  TestSupport::LogCapture log(LOG_LEVEL_ERROR);
  EXPECT_FALSE(convertApps(appsOf({app("", "", "A", data)}), 100).ok);
  EXPECT_TRUE(log.contains("[watch] BinaryAreaAppsConverter::convert: Out of Apps FLASH area"));
}

TEST(BinaryAreaApps, NamesKeepTwentyNineBytes) {
  // 28 ASCII bytes, then a two-byte character across the 29th byte.
  const std::string name = std::string(28, 'n') + "\xC3\xA9" + "x";
  struct Case {
    bool utf8;
    std::size_t kept;
  };
  for (const Case& k : {Case{false, 29}, Case{true, 28}}) {
    const Result r = convertApps(appsOf({app("", "", name, {})}), 100, k.utf8);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.image.data() + 15)),
              name.substr(0, k.kept));
  }
}

TEST(BinaryAreaSize, FoundByNameInTheSettings) {
  ptree settings;
  ptree apps, modes, again;
  apps.put("Name", "Apps");
  apps.put("Size", "2048");
  modes.put("Name", "CustomModes");
  modes.put("Size", "4096");
  again.put("Name", "Apps");
  again.put("Size", "1024");
  ptree& areas = settings.put_child("zml.BinaryDataAreas", ptree{});
  areas.push_back({"BinaryDataArea", apps});
  areas.push_back({"BinaryDataArea", modes});
  areas.push_back({"BinaryDataArea", again});
  struct AppsFromSettings : Tessarine::BinaryAreaConverter {
    using BinaryAreaConverter::BinaryAreaConverter;
    bool convert(const ptree&, std::uint8_t*, std::uint32_t&) override { return false; }
    std::string getAreaName() const override { return area; }
    std::string area;
  };
  AppsFromSettings last(settings, "w");
  last.area = "Apps";
  EXPECT_EQ(last.getAreaStoreSize(), 1024u);  // the last match wins
  AppsFromSettings other(settings, "w");
  other.area = "CustomModes";
  EXPECT_EQ(other.getAreaStoreSize(), 4096u);
  AppsFromSettings none(ptree{}, "w");
  none.area = "Apps";
  EXPECT_EQ(none.getAreaStoreSize(), 0u);
}

TEST(BinaryAreaCustomModes, ImageOfTheAreaSizeFitsOneMoreDoesNot) {
  auto device = watch("Plenn", {1, 0, 0}, "");
  const ptree host = fromXml("<custom_modes/>");
  // The empty sport mode image is 14 bytes.
  struct Case {
    std::uint32_t size;
    bool ok;
  };
  for (const Case& k : {Case{14, true}, Case{13, false}}) {
    SCOPED_TRACE(k.size);
    Tessarine::BinaryAreaCustomModesConverter converter(k.size, "w", device.get());
    EXPECT_EQ(converter.getAreaName(), "CustomModes");
    Bytes buffer(k.size, 0xEE);
    std::uint32_t length = 0;
    TestSupport::LogCapture log(LOG_LEVEL_ERROR);
    EXPECT_EQ(converter.convert(host, buffer.data(), length), k.ok);
    EXPECT_EQ(length, 14u);
    EXPECT_EQ(log.contains("CustomModes size larger than FLASH area"), !k.ok);
  }
  Tessarine::BinaryAreaCustomModesConverter deviceless(64, "w", nullptr);
  Bytes buffer(64);
  std::uint32_t length = 0;
  TestSupport::LogCapture log(LOG_LEVEL_ERROR);
  EXPECT_FALSE(deviceless.convert(host, buffer.data(), length));
  EXPECT_TRUE(log.contains("[w] BinaryAreaCustomModesConverter::convert: No NspEndDevice"));
}

}  // namespace
