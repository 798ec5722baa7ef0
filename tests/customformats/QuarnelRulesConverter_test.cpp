// Tests of the rule store image, with watches carrying the options of the
// device catalogue's rows.
#include "customformats/QuarnelRulesConverter.h"

#include <gtest/gtest.h>

#include <vector>

#include "WatchFixtures.h"
#include "support/LogCapture.h"

namespace {

using namespace WatchFixtures;
using Tessarine::Quarnel::QuarnelRulesConverter;

// A rule tree: one child per rule, its bytes as the texts of the children
// of "binarydata".
ptree rulesOf(std::initializer_list<std::vector<std::string>> rules) {
  ptree tree;
  for (const auto& bytes : rules) {
    ptree rule;
    ptree& data = rule.add_child("binarydata", ptree());
    for (const std::string& byte : bytes) data.push_back({"", ptree(byte)});
    tree.push_back({"rule", rule});
  }
  return tree;
}

class QuarnelRulesConverterTest : public testing::Test {
 protected:
  void SetUp() override {
    watch = watchFromCatalogue("Varkel Corvex2 R", NspVersion{1, 8, 2});
    ASSERT_TRUE(watch);
  }
  void setStoreSize(const std::string& size) {
    ptree options = watch->getOptions();
    options.put("custommodeconfig.rulestoresize", size);
    watch->setOptions(options);
  }
  // Builds the image into a buffer of exactly the store's size.
  bool build(const ptree& rules, Bytes& image, std::uint32_t& length) {
    QuarnelRulesConverter converter(watch.get());
    auto buffer = std::make_unique<std::uint8_t[]>(converter.getRuleStoreSize());
    const bool ok = converter.saveRuleTreeToDevice(rules, buffer.get(), length, false);
    image.assign(buffer.get(), buffer.get() + converter.getRuleStoreSize());
    return ok;
  }

  std::unique_ptr<TestWatch> watch;
};

TEST_F(QuarnelRulesConverterTest, StoreSizeAndPlaceComeFromTheOptions) {
  QuarnelRulesConverter converter(watch.get());
  EXPECT_EQ(converter.getRuleStoreSize(), 200000u);
  EXPECT_EQ(converter.getRuleStoreLocation(), 600000u);

  for (const char* text : {"", "abc", "-1", "4294967296", " 64"}) {
    SCOPED_TRACE(text);
    setStoreSize(text);
    EXPECT_EQ(converter.getRuleStoreSize(), 0u);
  }
  const auto other = watchFromCatalogue("Varkel Navpuck Track", NspVersion{1, 6, 18});
  QuarnelRulesConverter without(other.get());
  EXPECT_EQ(without.getRuleStoreSize(), 0u);
  EXPECT_EQ(without.getRuleStoreLocation(), 0u);
}

TEST_F(QuarnelRulesConverterTest, Checksum) {
  QuarnelRulesConverter converter(watch.get());
  const std::uint8_t bytes[] = {1, 2, 3, 10, 0, 0};
  EXPECT_EQ(converter.lrcChkSize32Sum(bytes, 0), 0);
  EXPECT_EQ(converter.lrcChkSize32Sum(bytes, 3), 3);       // 3 ^ 1 ^ 2 ^ 3
  EXPECT_EQ(converter.lrcChkSize32Sum(bytes + 3, 1), 11);  // 1 ^ 10
  EXPECT_EQ(converter.lrcChkSize32Sum(bytes + 4, 2), 2);   // 2 ^ 0 ^ 0
  std::vector<std::uint8_t> many(256, 0);
  EXPECT_EQ(converter.lrcChkSize32Sum(many.data(), 256), 0);  // the count's low 8 bits
}

TEST_F(QuarnelRulesConverterTest, WorkedExample) {
  setStoreSize("64");
  Bytes image;
  std::uint32_t length = 0;
  ASSERT_TRUE(build(rulesOf({{"1", "2", "3"}, {"10"}}), image, length));
  EXPECT_EQ(length, 21u);
  Bytes expected = {0x02, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00,
                    0x15, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x03, 0x0A, 0x0B};
  expected.resize(64, 0xFF);
  EXPECT_EQ(image, expected);
}

TEST_F(QuarnelRulesConverterTest, ImagesByTable) {
  struct Case {
    const char* what;
    const char* storeSize;
    ptree rules;
    Bytes prefix;  // the image; the rest of the store stays FF
  };
  const Case cases[] = {
      {"no rules", "64", ptree(), {0x00, 0x00, 0x02, 0x07, 0x00, 0x00, 0x00}},
      {"no rules, store of 7 bytes", "7", ptree(), {0x00, 0x00, 0x02, 0x07, 0x00, 0x00, 0x00}},
      {"a rule without bytes", "64", rulesOf({{}, {"5"}}),
       cat({u16(2), u8(0), u32(15), u32(16), u32(18), u8(0), u8(5), u8(1 ^ 5)})},
      {"S = 20, seven bytes fit", "20", rulesOf({{"1", "2", "3", "4", "5", "6", "7"}}),
       cat({u16(1), u8(2 ^ 1), u32(11), u32(19), Bytes{1, 2, 3, 4, 5, 6, 7},
            u8(7 ^ 1 ^ 2 ^ 3 ^ 4 ^ 5 ^ 6 ^ 7)})},
      {"checksum of an empty rule on the last byte", "12", rulesOf({{}}),
       cat({u16(1), u8(3), u32(11), u32(12), u8(0)})},
      {"bytes 0 and 255", "16", rulesOf({{"0", "255"}}),
       cat({u16(1), u8(3), u32(11), u32(14), u8(0), u8(255), u8(2 ^ 255)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setStoreSize(c.storeSize);
    Bytes image;
    std::uint32_t length = 0;
    ASSERT_TRUE(build(c.rules, image, length));
    EXPECT_EQ(length, c.prefix.size());
    Bytes expected = c.prefix;
    expected.resize(image.size(), 0xFF);
    EXPECT_EQ(image, expected);
  }
}

TEST_F(QuarnelRulesConverterTest, RefusalsByTable) {
  ptree withoutData;
  withoutData.add_child("rule.name", ptree("no bytes"));
  ptree tooMany;
  for (int i = 0; i < 65536; ++i) tooMany.push_back({"", ptree()});
  struct Case {
    const char* what;
    const char* storeSize;
    ptree rules;
    const char* line;
  };
  const Case cases[] = {
      {"S = 20, eight bytes", "20", rulesOf({{"1", "2", "3", "4", "5", "6", "7", "8"}}),
       "saveRules: Out of rule FLASH area"},
      {"header larger than the store", "10", rulesOf({{"1"}}), "saveRules: Out of rule FLASH area"},
      {"checksum past the store", "11", rulesOf({{}}), "saveRules: Out of rule FLASH area"},
      {"more than 65,535 rules", "200000", tooMany, "the store takes at most 65535"},
      {"byte 300", "64", rulesOf({{"1", "300"}}), "is not a number from 0 to 255: 300"},
      {"byte -1", "64", rulesOf({{"-1"}}), "is not a number from 0 to 255: -1"},
      {"byte abc", "64", rulesOf({{"abc"}}), "is not a number from 0 to 255: abc"},
      {"empty byte", "64", rulesOf({{""}}), "is not a number from 0 to 255: "},
      {"rule without binarydata", "64", withoutData, "rule 0 has no binarydata"},
      {"no store size", "", rulesOf({{"1"}}), "saveRuleTreeToDevice: rule store size unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setStoreSize(c.storeSize);
    QuarnelRulesConverter converter(watch.get());
    std::vector<std::uint8_t> buffer(std::max<std::uint32_t>(converter.getRuleStoreSize(), 1));
    std::uint32_t length = 12345;
    TestSupport::LogCapture log(LOG_LEVEL_ERROR);
    EXPECT_FALSE(converter.saveRuleTreeToDevice(c.rules, buffer.data(), length, false));
    EXPECT_EQ(length, 12345u);
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, c.line));
  }
}

TEST_F(QuarnelRulesConverterTest, NoLocationRefused) {
  ptree options = watch->getOptions();
  options.get_child("custommodeconfig").erase("rulestorelocation");
  watch->setOptions(options);
  QuarnelRulesConverter converter(watch.get());
  std::vector<std::uint8_t> buffer(converter.getRuleStoreSize());
  std::uint32_t length = 0;
  TestSupport::LogCapture log(LOG_LEVEL_ERROR);
  EXPECT_FALSE(converter.saveRuleTreeToDevice(rulesOf({{"1"}}), buffer.data(), length, false));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "saveRuleTreeToDevice: rule store location unknown"));
}

// A converter whose write path records what it was handed.
class RecordingConverter : public QuarnelRulesConverter {
 public:
  using QuarnelRulesConverter::QuarnelRulesConverter;
  bool answer = true;
  std::uint32_t address = 0;
  Bytes written;
  int writes = 0;

 protected:
  bool writeImage(std::uint32_t at, const std::uint8_t* image, std::uint32_t length) override {
    ++writes;
    address = at;
    written.assign(image, image + length);
    return answer;
  }
};

TEST_F(QuarnelRulesConverterTest, WriteHandsTheImageToTheWatch) {
  setStoreSize("64");
  RecordingConverter converter(watch.get());
  EXPECT_TRUE(converter.saveRuleTreeToDevice(rulesOf({{"1", "2", "3"}, {"10"}})));
  EXPECT_EQ(converter.address, 600000u);
  EXPECT_EQ(converter.written,
            (Bytes{0x02, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00,
                   0x15, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x03, 0x0A, 0x0B}));

  converter.answer = false;
  std::vector<std::uint8_t> buffer(64);
  std::uint32_t length = 777;
  EXPECT_FALSE(converter.saveRuleTreeToDevice(rulesOf({{"1"}}), buffer.data(), length, true));
  EXPECT_EQ(length, 777u);
  EXPECT_EQ(converter.writes, 2);

  // A refused list is never written.
  EXPECT_FALSE(converter.saveRuleTreeToDevice(rulesOf({{"256"}})));
  EXPECT_EQ(converter.writes, 2);
}

TEST_F(QuarnelRulesConverterTest, WithoutAWritePathTheWriteFails) {
  setStoreSize("64");
  QuarnelRulesConverter converter(watch.get());
  TestSupport::LogCapture log(LOG_LEVEL_ERROR);
  EXPECT_FALSE(converter.saveRuleTreeToDevice(rulesOf({{"1"}})));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "saveRules: Error in write: TASK_RESULT_NOT_IMPLEMENTED"));
}

}  // namespace
