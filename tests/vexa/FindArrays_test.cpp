// The array containers that the '+' marks of a descriptor set describe,
// with aliases, the old-version exception and aliases that lead back into
// each other.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "CodecFixture.h"
#include "support/LogCapture.h"

namespace {

using namespace BZML;
using VexaTest::define;
using Arrays = std::map<std::string, std::string>;

Arrays arraysOf(const std::shared_ptr<ZmlDescriptor>& set) {
  Arrays arrays{{"stale", "entry"}};
  ZmlParser::findArrays(set, arrays);
  return arrays;
}

TEST(FindArrays, OnlyChildOrRepeatedNode) {
  auto set = std::make_shared<ZmlDescriptor>();
  ASSERT_TRUE(define(*set, 1, {"<PTH>Moves+Move.Duration", "<FRM>uint32"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>Moves+Move.Distance", "<FRM>uint32"}));
  EXPECT_EQ(arraysOf(set), (Arrays{{"Moves", "Move"}}));
  ASSERT_TRUE(define(*set, 3, {"<PTH>Moves.Count", "<FRM>uint8"}));
  EXPECT_EQ(arraysOf(set), (Arrays{{"Moves.Move", ""}}));
}

TEST(FindArrays, MarksAtTheStart) {
  auto set = std::make_shared<ZmlDescriptor>();
  ASSERT_TRUE(define(*set, 1, {"<PTH>+Sample.Time", "<FRM>uint32"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>+Lap", "<FRM>uint32"}));
  EXPECT_EQ(arraysOf(set), (Arrays{{"Sample", ""}, {"", ""}}));
}

TEST(FindArrays, MoveTagsAreLeftOutOfOldSets) {
  for (std::uint32_t version : {kVersion0102, kVersion0112}) {
    auto set = std::make_shared<ZmlDescriptor>();
    set->setVersion(version);
    ASSERT_TRUE(define(*set, 1, {"<PTH>Settings.CustomModes.CustomMode+MoveTags", "<FRM>uint8"}));
    const Arrays arrays = arraysOf(set);
    if (version == kVersion0102)
      EXPECT_TRUE(arrays.empty());
    else
      EXPECT_EQ(arrays, (Arrays{{"Settings.CustomModes.CustomMode", "MoveTags"}}));
  }
}

TEST(FindArrays, AliasesGiveTheRealContainers) {
  auto set = std::make_shared<ZmlDescriptor>();
  ASSERT_TRUE(define(*set, 1, {"<PTH>Log.Samples{S"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>S+Sample.Time", "<FRM>uint32"}));
  ASSERT_TRUE(define(*set, 3, {"<PTH>L+Lap.Time", "<FRM>uint32"}));
  ASSERT_TRUE(define(*set, 4, {"<PTH>L.Count", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 5, {"<PTH>Log.Laps{L"}));
  EXPECT_EQ(
      arraysOf(set),
      (Arrays{{"S", "Sample"}, {"Log.Samples", "Sample"}, {"L.Lap", ""}, {"Log.Laps.Lap", ""}}));
}

TEST(FindArrays, AliasesThatLeadIntoEachOtherEnd) {
  TestSupport::LogCapture log;
  auto set = std::make_shared<ZmlDescriptor>();
  ASSERT_TRUE(define(*set, 1, {"<PTH>X{Y"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>Y{X"}));
  ASSERT_TRUE(define(*set, 3, {"<PTH>Y.A{Y"}));
  ASSERT_TRUE(define(*set, 4, {"<PTH>X+Item.V", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 5, {"<PTH>Y+Item.V", "<FRM>uint8"}));
  const Arrays arrays = arraysOf(set);
  EXPECT_EQ(arrays.at("X"), "Item");
  EXPECT_EQ(arrays.at("Y"), "Item");
  EXPECT_EQ(arrays.at("Y.A"), "Item");

  // Many aliases of one name that each lead into the others: every chain
  // of them is a new path, so the pass is budgeted.
  auto many = std::make_shared<ZmlDescriptor>();
  for (std::uint16_t id = 1; id <= 40; ++id) ASSERT_TRUE(define(*many, id, {"<PTH>Q.Q{Q"}));
  ASSERT_TRUE(define(*many, 100, {"<PTH>Q+Item.V", "<FRM>uint8"}));
  const Arrays found = arraysOf(many);
  EXPECT_EQ(found.at("Q"), "Item");
  EXPECT_EQ(found.at("Q.Q.Q"), "Item");
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "ZmlParser::findArrays: too many alias paths"));
}

TEST(FindArrays, ASetThatHasGoneGivesNoArrays) {
  Arrays arrays{{"a", "b"}};
  ZmlParser::findArrays(std::weak_ptr<ZmlDescriptor>(), arrays);
  EXPECT_TRUE(arrays.empty());
}

}  // namespace
