// Structure maps against blocks built byte by byte: number widths and
// signs, rounding and clamping, units, text fields, overlapping rows,
// nested paths, missing and unusable input, and the JSON forms.
#include "device/StructMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

using namespace Tessarine::Serialization;
using Bytes = std::vector<std::uint8_t>;
using TestSupport::LogCapture;
namespace pt = boost::property_tree;
using nlohmann::json;

constexpr StructMap kEnd = {nullptr, 0, TYPE_END, 0, Unit::None};

TEST(StructMap, EmptyMapGivesNothingAndTouchesNothing) {
  const StructMap map[] = {kEnd};
  Bytes block(8, 0xAB);
  EXPECT_TRUE(StructToTree(map, block.data()).empty());
  EXPECT_TRUE(StructToJson(map, block.data()).empty());
  pt::ptree tree;
  tree.put("x", 1);
  EXPECT_TRUE(TreeToStruct(map, block.data(), tree));
  EXPECT_TRUE(JsonToStruct(map, block.data(), json{{"x", 1}}));
  EXPECT_EQ(block, Bytes(8, 0xAB));
  EXPECT_EQ(StructSize(map), 0u);
}

TEST(StructMap, ReadsEveryNumberTypeLittleEndianAtAnyOffset) {
  const StructMap map[] = {{"u8", 0, TYPE_UINT8, 1, Unit::None},
                           {"i8", 0, TYPE_INT8, 1, Unit::None},
                           {"u16", 1, TYPE_UINT16, 2, Unit::None},
                           {"i16", 1, TYPE_INT16, 2, Unit::None},
                           {"u32", 3, TYPE_UINT32, 4, Unit::None},
                           {"i32", 3, TYPE_INT32, 4, Unit::None},
                           {"f", 7, TYPE_FLOAT, 4, Unit::None},
                           {"odd", 31, TYPE_UINT16, 2, Unit::None},
                           kEnd};
  Bytes block(33, 0);
  block[0] = 0xC8;
  block[1] = 0x18;  // 0xFC18: 64536 / -1000
  block[2] = 0xFC;
  const std::uint32_t big = 0xFFFFFFFE;
  std::memcpy(&block[3], &big, 4);
  const float f = -1.5f;
  std::memcpy(&block[7], &f, 4);
  block[31] = 0x34;
  block[32] = 0x12;
  const pt::ptree tree = StructToTree(map, block.data());
  EXPECT_EQ(tree.get<std::string>("u8"), "200");
  EXPECT_EQ(tree.get<std::string>("i8"), "-56");
  EXPECT_EQ(tree.get<double>("u16"), 64536);
  EXPECT_EQ(tree.get<double>("i16"), -1000);
  EXPECT_EQ(tree.get<double>("u32"), 4294967294.0);
  EXPECT_EQ(tree.get<double>("i32"), -2);
  EXPECT_EQ(tree.get<double>("f"), -1.5);
  EXPECT_EQ(tree.get<double>("odd"), 0x1234);
  EXPECT_EQ(StructSize(map), 33u);

  const json object = StructToJson(map, block.data());
  EXPECT_EQ(object["u8"].get<double>(), 200);
  EXPECT_EQ(object["i8"].get<double>(), -56);
  EXPECT_TRUE(object["u32"].is_number_float());
  EXPECT_EQ(object["f"].get<double>(), -1.5);
}

TEST(StructMap, TreeTextIsThePropertyTreesFormOfADouble) {
  const StructMap map[] = {{"plain", 0, TYPE_UINT8, 1, Unit::None},
                           {"length", 1, TYPE_UINT8, 1, Unit::Centimeter},
                           kEnd};
  const Bytes block{25, 10};
  const pt::ptree tree = StructToTree(map, block.data());
  EXPECT_EQ(tree.get<std::string>("plain"), "25");
  EXPECT_EQ(tree.get<std::string>("length"), "0.10000000000000001");
}

// Writes value (in the internal unit) through TreeToStruct into a field
// of the given type and unit, and returns the field's bytes.
Bytes written(std::uint32_t type, std::uint32_t size, Unit::UnitType unit,
              const std::string& value) {
  const StructMap map[] = {{"v", 0, type, size, unit}, kEnd};
  Bytes block(size, 0);
  pt::ptree tree;
  tree.put("v", value);
  EXPECT_TRUE(TreeToStruct(map, block.data(), tree));
  return block;
}

std::int64_t asSigned(const Bytes& b) {
  std::int64_t v = 0;
  for (std::size_t i = 0; i < b.size(); ++i) v |= static_cast<std::int64_t>(b[i]) << (8 * i);
  const int bits = static_cast<int>(8 * b.size());
  if (bits < 64 && (v >> (bits - 1)) & 1) v -= std::int64_t{1} << bits;
  return v;
}

std::uint64_t asUnsigned(const Bytes& b) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < b.size(); ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
  return v;
}

TEST(StructMap, IntegerFieldsRoundHalfAwayFromZero) {
  struct Case {
    const char* value;
    std::int64_t stored;
  };
  const Case cases[] = {{"2.5", 3}, {"-2.5", -3}, {"2.4999", 2}, {"-0.4", 0},  {"-0.6", -1},
                        {"0.5", 1}, {"-0.5", -1}, {"7", 7},      {"1e2", 100}, {" 3 ", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(asSigned(written(TYPE_INT16, 2, Unit::None, c.value)), c.stored);
  }
}

TEST(StructMap, OutOfRangeValuesAreClampedToTheField) {
  struct Case {
    std::uint32_t type;
    std::uint32_t size;
    const char* value;
    std::int64_t stored;
  };
  const Case cases[] = {
      {TYPE_UINT8, 1, "300", 255},        {TYPE_UINT8, 1, "-1", 0},
      {TYPE_INT8, 1, "-200", -128},       {TYPE_INT8, 1, "128", 127},
      {TYPE_UINT16, 2, "70000", 65535},   {TYPE_INT16, 2, "-40000", -32768},
      {TYPE_UINT32, 4, "-1", 0},          {TYPE_UINT32, 4, "5e9", 4294967295},
      {TYPE_INT32, 4, "3e9", 2147483647}, {TYPE_INT32, 4, "-1e12", -2147483648LL},
      {TYPE_UINT8, 1, "255.4", 255},      {TYPE_UINT8, 1, "255.5", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Bytes b = written(c.type, c.size, Unit::None, c.value);
    const bool isSigned = c.type == TYPE_INT8 || c.type == TYPE_INT16 || c.type == TYPE_INT32;
    if (isSigned)
      EXPECT_EQ(asSigned(b), c.stored);
    else
      EXPECT_EQ(static_cast<std::int64_t>(asUnsigned(b)), c.stored);
  }
  // Floats keep their value without rounding, within single precision.
  Bytes f = written(TYPE_FLOAT, 4, Unit::None, "2.75");
  float back;
  std::memcpy(&back, f.data(), 4);
  EXPECT_EQ(back, 2.75f);
  f = written(TYPE_FLOAT, 4, Unit::None, "1e300");
  std::memcpy(&back, f.data(), 4);
  EXPECT_EQ(back, std::numeric_limits<float>::max());
}

TEST(StructMap, UnitsCrossInTheirInternalUnit) {
  struct Case {
    Unit::UnitType unit;
    std::uint32_t type;
    double device;    // as stored
    double internal;  // as the tree shows it
  };
  const Case cases[] = {
      {Unit::Centimeter, TYPE_UINT16, 1234, 12.34},
      {Unit::Celsius, TYPE_INT16, 25, 298.15},
      {Unit::CelsiusTenths, TYPE_INT16, 215, 294.65},
      {Unit::Bpm, TYPE_UINT8, 120, 2.0},
      {Unit::Percent, TYPE_UINT8, 50, 0.5},
      {Unit::Millisecond, TYPE_UINT32, 1500, 1.5},
      {Unit::Minute, TYPE_UINT16, 3, 180},
      {Unit::Hpa, TYPE_UINT16, 1013, 101300},
      {Unit::None, TYPE_INT32, -5, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Unit::StringFromType(c.unit));
    const std::uint32_t size = c.type == TYPE_UINT8                            ? 1
                               : c.type == TYPE_UINT32 || c.type == TYPE_INT32 ? 4
                                                                               : 2;
    const StructMap map[] = {{"v", 0, c.type, size, c.unit}, kEnd};
    Bytes block(size, 0);
    const std::int64_t raw = static_cast<std::int64_t>(c.device);
    for (std::uint32_t i = 0; i < size; ++i) block[i] = static_cast<std::uint8_t>(raw >> (8 * i));
    const pt::ptree tree = StructToTree(map, block.data());
    EXPECT_NEAR(tree.get<double>("v"), c.internal, 1e-9);
    EXPECT_NEAR(StructToJson(map, block.data())["v"].get<double>(), c.internal, 1e-9);
    // And back.
    Bytes again(size, 0);
    TreeToStruct(map, again.data(), tree);
    EXPECT_EQ(again, block);
    Bytes fromJson(size, 0);
    JsonToStruct(map, fromJson.data(), StructToJson(map, block.data()));
    EXPECT_EQ(fromJson, block);
  }
  // 12.345 m is 1234.5 cm, which rounds away from zero.
  EXPECT_EQ(asUnsigned(written(TYPE_UINT16, 2, Unit::Centimeter, "12.345")), 1235u);
}

TEST(StructMap, MissingOrUnusableInputLeavesTheFieldAsItWas) {
  const StructMap map[] = {{"plain", 0, TYPE_UINT8, 1, Unit::None},
                           {"temperature", 1, TYPE_INT16, 2, Unit::Celsius},
                           {"text", 3, TYPE_STRING, 4, Unit::None},
                           {"present", 7, TYPE_UINT8, 1, Unit::None},
                           kEnd};
  const Bytes original{0xAB, 0x14, 0x00, 'K', 'E', 'E', 'P', 0};
  Bytes block = original;
  pt::ptree tree;
  tree.put("present", 9);
  EXPECT_TRUE(TreeToStruct(map, block.data(), tree));
  Bytes expected = original;
  expected[7] = 9;
  EXPECT_EQ(block, expected);

  LogCapture log(LOG_LEVEL_ERROR);
  tree.put("plain", "lots");
  tree.put("temperature", "");
  EXPECT_TRUE(TreeToStruct(map, block.data(), tree));
  EXPECT_EQ(block, expected);
  EXPECT_TRUE(log.contains("value 'lots' of plain is not a number"));

  block = original;
  EXPECT_TRUE(JsonToStruct(map, block.data(), json{{"present", 9}}));
  EXPECT_EQ(block, expected);
  EXPECT_TRUE(JsonToStruct(map, block.data(),
                           json{{"plain", "lots"}, {"text", 12}, {"temperature", nullptr}}));
  EXPECT_EQ(block, expected);
  EXPECT_TRUE(log.contains("Setting struct failed for node with name plain."));
  EXPECT_TRUE(log.contains("Setting struct failed for node with name text."));
  EXPECT_TRUE(log.contains("Setting struct failed for node with name temperature."));
}

TEST(StructMap, TextFields) {
  const StructMap map[] = {{"name", 0, TYPE_STRING, 16, Unit::None}, kEnd};
  Bytes block(16, 0);
  std::memcpy(block.data(), "ABC", 3);
  EXPECT_EQ(StructToTree(map, block.data()).get<std::string>("name"), "ABC");
  EXPECT_EQ(StructToJson(map, block.data())["name"], "ABC");
  std::memcpy(block.data(), "ABCDEFGHIJKLMNOP", 16);
  EXPECT_EQ(StructToTree(map, block.data()).get<std::string>("name"), "ABCDEFGHIJKLMNOP");

  const auto fill = [&](const std::string& text) {
    Bytes b(16, 0xEE);
    pt::ptree tree;
    tree.put("name", text);
    TreeToStruct(map, b.data(), tree);
    Bytes j(16, 0xEE);
    JsonToStruct(map, j.data(), json{{"name", text}});
    EXPECT_EQ(j, b);
    return b;
  };
  EXPECT_EQ(fill("ABCDEFGHIJKLMNOPQRST"),
            Bytes(std::begin("ABCDEFGHIJKLMNOP"), std::begin("ABCDEFGHIJKLMNOP") + 16));
  EXPECT_EQ(fill(""), Bytes(16, 0));
  Bytes shortText(16, 0);
  std::memcpy(shortText.data(), "Hi", 2);
  EXPECT_EQ(fill("Hi"), shortText);
}

TEST(StructMap, OverlappingRowsReadBothAndTheLaterWinsWhenFilled) {
  const StructMap map[] = {{"DateTime", 0, TYPE_UINT16, 2, Unit::None},
                           {"time.start.year", 0, TYPE_UINT16, 2, Unit::None},
                           {"word", 2, TYPE_UINT16, 2, Unit::None},
                           {"high", 3, TYPE_UINT8, 1, Unit::None},
                           kEnd};
  Bytes block{0xE0, 0x07, 0x34, 0x12};
  const pt::ptree tree = StructToTree(map, block.data());
  EXPECT_EQ(tree.get<int>("DateTime"), 2016);
  EXPECT_EQ(tree.get<int>("time.start.year"), 2016);
  EXPECT_EQ(tree.get<int>("word"), 0x1234);
  EXPECT_EQ(tree.get<int>("high"), 0x12);

  pt::ptree in;
  in.put("DateTime", 1999);
  in.put("time.start.year", 2024);
  in.put("word", 0xAAAA);
  in.put("high", 0x55);
  TreeToStruct(map, block.data(), in);
  EXPECT_EQ(block, (Bytes{0xE8, 0x07, 0xAA, 0x55}));
  block = {0, 0, 0, 0};
  JsonToStruct(map, block.data(),
               json{{"DateTime", 1999},
                    {"time", {{"start", {{"year", 2024}}}}},
                    {"word", 0xAAAA},
                    {"high", 0x55}});
  EXPECT_EQ(block, (Bytes{0xE8, 0x07, 0xAA, 0x55}));
}

TEST(StructMap, NestedNamesAndTheirJsonFailures) {
  const StructMap map[] = {{"device", 0, TYPE_UINT8, 1, Unit::None},
                           {"device.audio.tones", 1, TYPE_UINT8, 1, Unit::None},
                           {"other.level", 2, TYPE_UINT8, 1, Unit::None},
                           {"other.level", 3, TYPE_UINT8, 1, Unit::None},
                           kEnd};
  const Bytes block{1, 2, 3, 4};
  const pt::ptree tree = StructToTree(map, block.data());
  EXPECT_EQ(tree.get<int>("device.audio.tones"), 2);
  EXPECT_EQ(tree.get<int>("other.level"), 4);  // the later row replaces

  LogCapture log(LOG_LEVEL_ERROR);
  const json object = StructToJson(map, block.data());
  EXPECT_TRUE(log.contains("Setting value failed for node with name device.audio.tones."));
  EXPECT_EQ(object["device"].get<int>(), 1);
  EXPECT_EQ(object["other"]["level"].get<int>(), 3);  // the first row stays
}

TEST(StructMap, JsonFillSkipsMissingPathsQuietlyAndRejectsNonObjects) {
  const StructMap map[] = {{"a.b", 0, TYPE_UINT8, 1, Unit::None},
                           {"c", 1, TYPE_INT8, 1, Unit::None},
                           {"d", 2, TYPE_UINT8, 1, Unit::None},
                           kEnd};
  Bytes block{7, 7, 7};
  {
    LogCapture log(LOG_LEVEL_ERROR);
    EXPECT_TRUE(JsonToStruct(map, block.data(), json{{"c", -3}}));
    EXPECT_TRUE(log.lines().empty());
  }
  EXPECT_EQ(block, (Bytes{7, 0xFD, 7}));
  LogCapture log(LOG_LEVEL_ERROR);
  EXPECT_TRUE(JsonToStruct(map, block.data(), json::array({1, 2})));
  EXPECT_TRUE(log.contains("Unhandled exception while parsing json."));
  EXPECT_TRUE(JsonToStruct(map, block.data(),
                           json{{"a", 5}, {"d", std::numeric_limits<double>::quiet_NaN()}}));
  EXPECT_TRUE(log.contains("Setting struct failed for node with name a.b."));
  EXPECT_TRUE(log.contains("Setting struct failed for node with name d."));
  EXPECT_EQ(block, (Bytes{7, 0xFD, 7}));
  EXPECT_TRUE(JsonToStruct(map, block.data(), json{{"a", {{"b", true}}}}));
  EXPECT_EQ(block[0], 7);  // a boolean is not a number
}

TEST(StructMap, MapEndsAtTheFirstEndRowAndSkipsUnknownTypes) {
  const StructMap map[] = {
      {"a", 0, TYPE_UINT8, 1, Unit::None},     {"strange", 1, 9, 1, Unit::None},
      {"b", 2, TYPE_UINT8, 1, Unit::None},     {"after", 3, TYPE_END, 1, Unit::None},
      {"never", 3, TYPE_UINT8, 1, Unit::None}, kEnd};
  const Bytes block{1, 2, 3, 4};
  const pt::ptree tree = StructToTree(map, block.data());
  EXPECT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree.get<int>("b"), 3);
  EXPECT_FALSE(tree.get_child_optional("strange"));
  EXPECT_EQ(StructToJson(map, block.data()).size(), 2u);
  EXPECT_EQ(StructSize(map), 3u);
}

}  // namespace
