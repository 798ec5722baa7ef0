// Tests of the training-program image, with the host tree's device part
// taken from watches built from catalogue rows.
#include "customformats/QuarnelTrainingProgram.h"

#include <gtest/gtest.h>

#include <boost/property_tree/exceptions.hpp>

#include "WatchFixtures.h"
#include "support/LogCapture.h"

namespace {

using namespace WatchFixtures;

struct Item {
  std::string date;
  const char* activityId = nullptr;
  const char* id = nullptr;
  const char* distance = nullptr;
  const char* duration = nullptr;
  const char* intensity = "Easy";
  const char* localizedName = nullptr;
};

ptree itemTree(const Item& item) {
  ptree tree;
  if (!item.date.empty()) tree.put("Date", item.date);
  if (item.activityId) tree.put("Activity.ID", item.activityId);
  if (item.localizedName) tree.put("Activity.LocalizedName", item.localizedName);
  if (item.id) tree.put("ID", item.id);
  if (item.distance) tree.put("Distance", item.distance);
  if (item.duration) tree.put("Duration", item.duration);
  if (item.intensity) tree.put("Intensity", item.intensity);
  return tree;
}

// A host tree with the watch's device information, the zones and the plan.
ptree hostTree(const EndDevice* watch, const std::vector<Item>& items, bool withZones = true) {
  ptree tree;
  if (watch) tree.put_child("device", const_cast<EndDevice*>(watch)->getDeviceInfoTree());
  if (withZones) {
    tree.put("zml.DeviceSettings.Personal.HeartRateZones.Moderate", "0.6");
    tree.put("zml.DeviceSettings.Personal.HeartRateZones.Hard", "0.7");
    tree.put("zml.DeviceSettings.Personal.HeartRateZones.VeryHard", "0.8");
    tree.put("zml.DeviceSettings.Personal.HeartRateZones.Maximal", "0.9");
  }
  ptree& plans = tree.put_child("zml.Plans", ptree());
  for (const Item& item : items) plans.push_back({"Plan", itemTree(item)});
  return tree;
}

Bytes slice(const QuarnelTrainingProgram& program, std::size_t offset, std::size_t length) {
  return Bytes(program.image() + offset, program.image() + offset + length);
}

// A record's name field: the text, then zeros to 24 bytes.
Bytes nameField(const Bytes& text) {
  Bytes out = text;
  out.resize(24, 0);
  return out;
}
Bytes nameField(const std::string& text) { return nameField(Bytes(text.begin(), text.end())); }

class QuarnelTrainingProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    utf8Watch = watchFromCatalogue("Varkel Corvex3 Vela", NspVersion{2, 0, 14});
    isoWatch = watchFromCatalogue("Varkel Corvex2 R", NspVersion{1, 8, 2});
    ASSERT_TRUE(utf8Watch && isoWatch);
  }
  std::unique_ptr<TestWatch> utf8Watch;
  std::unique_ptr<TestWatch> isoWatch;
};

TEST_F(QuarnelTrainingProgramTest, WorkedExample) {
  const QuarnelTrainingProgram program(
      hostTree(utf8Watch.get(),
               {{.date = "2014-03-03",
                 .activityId = "3",
                 .id = "1001",
                 .distance = "5000",
                 .duration = "1800",
                 .intensity = "Hard"},
                {.date = "2014-03-05", .intensity = "Maximal", .localizedName = "Hill repeats"}}));
  ASSERT_TRUE(program.isValid());
  EXPECT_FALSE(program.isEmpty());
  EXPECT_EQ(program.location(), 4096u);
  EXPECT_EQ(program.imageSize(), 3072u);
  EXPECT_EQ(QuarnelTrainingProgram::headerSize(), 12u);

  EXPECT_EQ(slice(program, 0, 12),
            (Bytes{0xDE, 0x07, 0x03, 0x03, 0x3C, 0x46, 0x50, 0x5A, 0x02, 0x00, 0xFF, 0xFF}));
  EXPECT_EQ(slice(program, 12, 40), cat({Bytes{0x00, 0x00, 0x03, 0x00, 0xE9, 0x03, 0x00, 0x00, 0x88,
                                               0x13, 0x00, 0x00, 0x1E, 0x00, 0x02, 0xFF},
                                         nameField("Activity 3")}));
  // The second item has no values of its own: they are 0, not the first's.
  EXPECT_EQ(slice(program, 52, 40), cat({Bytes{0x02, 0x00}, Bytes(12, 0x00), Bytes{0x04, 0xFF},
                                         nameField("Hill repeats")}));
  EXPECT_EQ(slice(program, 92, 3072 - 92), Bytes(3072 - 92, 0xFF));
}

TEST_F(QuarnelTrainingProgramTest, NotBuilt) {
  ptree noPlans;
  noPlans.put("zml.DeviceSettings.Personal.HeartRateZones.Hard", "0.7");
  const QuarnelTrainingProgram withoutPlans(noPlans);
  EXPECT_FALSE(withoutPlans.isValid());
  EXPECT_EQ(withoutPlans.image(), nullptr);

  const QuarnelTrainingProgram tooSmall(
      hostTree(isoWatch.get(), {{.date = "2014-03-03", .activityId = "1"}}), 4096, 11);
  EXPECT_FALSE(tooSmall.isValid());
  EXPECT_EQ(tooSmall.image(), nullptr);
}

TEST_F(QuarnelTrainingProgramTest, EmptyPlan) {
  const QuarnelTrainingProgram program(hostTree(isoWatch.get(), {}));
  EXPECT_TRUE(program.isValid());
  EXPECT_TRUE(program.isEmpty());
  EXPECT_EQ(slice(program, 0, 3072), Bytes(3072, 0xFF));
}

TEST_F(QuarnelTrainingProgramTest, RecordFieldsByTable) {
  struct Case {
    const char* what;
    const EndDevice* watch;
    Item item;
    std::size_t offset;
    Bytes expected;
  };
  const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
  const Case cases[] = {
      {"intensity in lower case counts as Easy",
       isoWatch.get(),
       {.date = "2014-01-01", .activityId = "1", .intensity = "hard"},
       14,
       {0x00}},
      {"unknown intensity",
       isoWatch.get(),
       {.date = "2014-01-01", .activityId = "1", .intensity = "Brutal"},
       14,
       {0x00}},
      {"VeryHard",
       isoWatch.get(),
       {.date = "2014-01-01", .activityId = "1", .intensity = "VeryHard"},
       14,
       {0x03}},
      {"30-character name keeps 23 bytes",
       utf8Watch.get(),
       {.date = "2014-01-01", .localizedName = thirty.c_str()},
       16,
       nameField(thirty.substr(0, 23))},
      {"e acute without UTF-8",
       isoWatch.get(),
       {.date = "2014-01-01", .localizedName = "Caf\xC3\xA9"},
       16,
       nameField(Bytes{'C', 'a', 'f', 0xE9})},
      {"e acute with UTF-8",
       utf8Watch.get(),
       {.date = "2014-01-01", .localizedName = "Caf\xC3\xA9"},
       16,
       nameField(Bytes{'C', 'a', 'f', 0xC3, 0xA9})},
      {"UTF-8 name cut on a character boundary",
       utf8Watch.get(),
       {.date = "2014-01-01", .localizedName = "abcdefghijklmnopqrstuv\xC3\xA9z"},
       16,
       nameField("abcdefghijklmnopqrstuv")},
      {"name from the activity id",
       isoWatch.get(),
       {.date = "2014-01-01", .activityId = "65535"},
       16,
       nameField("Activity 65535")},
      {"duration rounded to minutes",
       isoWatch.get(),
       {.date = "2014-01-01", .activityId = "1", .duration = "89"},
       12,
       u16(1)},
      {"distance without conversion",
       isoWatch.get(),
       {.date = "2014-01-01", .activityId = "1", .distance = "42195"},
       8,
       u32(42195)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QuarnelTrainingProgram program(hostTree(c.watch, {c.item}));
    ASSERT_TRUE(program.isValid());
    EXPECT_EQ(slice(program, 12 + c.offset, c.expected.size()), c.expected);
  }
}

TEST_F(QuarnelTrainingProgramTest, NameEncodingFollowsTheHostTreesDevice) {
  // Without device information the watch counts as one without UTF-8.
  const QuarnelTrainingProgram program(
      hostTree(nullptr, {{.date = "2014-01-01", .localizedName = "\xC3\xA9"}}));
  ASSERT_TRUE(program.isValid());
  EXPECT_EQ(slice(program, 28, 2), (Bytes{0xE9, 0x00}));
}

TEST_F(QuarnelTrainingProgramTest, ItemsOnDatesTheWatchCannotHoldAreSkipped) {
  TestSupport::LogCapture log(LOG_LEVEL_ERROR);
  const QuarnelTrainingProgram program(
      hostTree(isoWatch.get(), {{.date = "2014-01-01", .activityId = "1"},
                                {.date = "2014-10-28", .activityId = "2"},  // 300 days on
                                {.date = "2014-09-13", .activityId = "3"},  // 255 days on
                                {.date = "2013-12-31", .activityId = "4"},  // the day before
                                {.date = "2014-01-02", .activityId = "5"}}));
  ASSERT_TRUE(program.isValid());
  EXPECT_EQ(slice(program, 8, 2), u16(3));
  EXPECT_EQ(slice(program, 12, 4), (Bytes{0, 0, 1, 0}));
  EXPECT_EQ(slice(program, 52, 4), (Bytes{255, 0, 3, 0}));
  EXPECT_EQ(slice(program, 92, 4), (Bytes{1, 0, 5, 0}));
  EXPECT_EQ(program.image()[132], 0xFF);
  const auto lines = log.linesAt(LOG_LEVEL_ERROR);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("plan item 2 dated 2014-10-28 is 300 days from the first item"),
            std::string::npos);
  EXPECT_NE(lines[1].find("plan item 4 dated 2013-12-31 is -1 days"), std::string::npos);
}

TEST_F(QuarnelTrainingProgramTest, SurplusItemsAreDroppedWithALine) {
  std::vector<Item> items;
  for (int i = 0; i < 80; ++i) items.push_back({.date = "2014-01-01", .activityId = "1"});
  TestSupport::LogCapture log(LOG_LEVEL_ERROR);
  const QuarnelTrainingProgram program(hostTree(isoWatch.get(), items));
  ASSERT_TRUE(program.isValid());
  EXPECT_EQ(slice(program, 8, 2), u16(76));
  EXPECT_EQ(slice(program, 12 + 75 * 40, 4), (Bytes{0, 0, 1, 0}));
  EXPECT_EQ(slice(program, 3052, 20), Bytes(20, 0xFF));
  EXPECT_EQ(log.count("dropped: the image holds 76 records"), 4u);
  EXPECT_TRUE(log.contains("plan item 77 dropped"));
  EXPECT_TRUE(log.contains("plan item 80 dropped"));
}

TEST_F(QuarnelTrainingProgramTest, RecordThatFitsExactlyIsStored) {
  const ptree tree = hostTree(isoWatch.get(), {{.date = "2014-01-01", .activityId = "7"},
                                               {.date = "2014-01-02", .activityId = "8"}});
  const QuarnelTrainingProgram exact(tree, 8192, 52);
  ASSERT_TRUE(exact.isValid());
  EXPECT_EQ(exact.location(), 8192u);
  EXPECT_EQ(slice(exact, 8, 2), u16(1));
  EXPECT_EQ(slice(exact, 12, 4), (Bytes{0, 0, 7, 0}));

  const QuarnelTrainingProgram headerOnly(tree, 8192, 51);
  ASSERT_TRUE(headerOnly.isValid());
  EXPECT_FALSE(headerOnly.isEmpty());
  EXPECT_EQ(slice(headerOnly, 0, 51), Bytes(51, 0xFF));
}

TEST_F(QuarnelTrainingProgramTest, MissingZonesStoreZero) {
  ptree tree = hostTree(isoWatch.get(), {{.date = "2015-12-31", .activityId = "1"}}, false);
  tree.put("zml.DeviceSettings.Personal.HeartRateZones.Hard", "0.75");
  const QuarnelTrainingProgram program(tree);
  ASSERT_TRUE(program.isValid());
  EXPECT_EQ(slice(program, 0, 12),
            (Bytes{0xDF, 0x07, 12, 31, 0, 75, 0, 0, 0x01, 0x00, 0xFF, 0xFF}));
}

TEST_F(QuarnelTrainingProgramTest, BadItemsThrow) {
  namespace pt = boost::property_tree;
  const auto build = [this](const Item& item) {
    QuarnelTrainingProgram program(
        hostTree(isoWatch.get(), {{.date = "2014-01-01", .activityId = "1"}, item}));
  };
  EXPECT_THROW(build({.date = "", .activityId = "1"}), pt::ptree_bad_path);
  EXPECT_THROW(build({.date = "2014-01-02", .activityId = "1", .intensity = nullptr}),
               pt::ptree_bad_path);
  EXPECT_THROW(build({.date = "2014-01-02"}), pt::ptree_bad_path);
  for (const char* id : {"70000", "-1", "abc", "1.5"}) {
    SCOPED_TRACE(id);
    EXPECT_THROW(build({.date = "2014-01-02", .activityId = id}), pt::ptree_bad_data);
  }
  EXPECT_THROW(build({.date = "2014-02-30", .activityId = "1"}), std::exception);
  EXPECT_THROW(build({.date = "yesterday", .activityId = "1"}), std::exception);
}

}  // namespace
