// Tests of the activity and swimming style tables.
#include "common/SportType.h"

#include <gtest/gtest.h>

namespace {

// Pins the lookups of Sports::SportType in both directions, for activities and for swimming
// styles. Unknown input gives a fallback and no error: an unknown activity name gives id 1, and an
// activity id outside 1 to 99 gives "Adventure Racing".
TEST(SportTypeTest, ActivitiesByName) {
  const Sports::SportType sports;
  EXPECT_EQ(sports.getActivityIdByStr("Run"), 3);
  EXPECT_EQ(sports.getActivityIdByStr("Hiking"), 96);
  // Id 96 is listed as "Hiking", yet this placeholder text still leads to it. "UNDEFINED8" below
  // falls back to 1, so the number is not simply parsed from the text.
  EXPECT_EQ(sports.getActivityIdByStr("UNDEFINED96"), 96);
  EXPECT_EQ(sports.getActivityIdByStr("UNDEFINED7"), 7);
  EXPECT_EQ(sports.getActivityIdByStr("Openwater Swimming"), 83);
  EXPECT_EQ(sports.getActivityIdByStr("run"), 1);
  EXPECT_EQ(sports.getActivityIdByStr(""), 1);
  EXPECT_EQ(sports.getActivityIdByStr("UNDEFINED8"), 1);
}

TEST(SportTypeTest, ActivitiesById) {
  const Sports::SportType sports;
  EXPECT_EQ(sports.getActivityStrById(6), "Swimming");
  EXPECT_EQ(sports.getActivityStrById(7), "UNDEFINED7");
  EXPECT_EQ(sports.getActivityStrById(96), "Hiking");
  EXPECT_EQ(sports.getActivityStrById(97), "Fishing");
  EXPECT_EQ(sports.getActivityStrById(98), "Hunting");
  EXPECT_EQ(sports.getActivityStrById(99), "UNDEFINED99");
  EXPECT_EQ(sports.getActivityStrById(0), "Adventure Racing");
  EXPECT_EQ(sports.getActivityStrById(100), "Adventure Racing");
  EXPECT_EQ(sports.getActivityStrById(-5), "Adventure Racing");
}

// Two ids with the same name could not both come back as themselves, so the round trip also proves
// the 99 names distinct.
TEST(SportTypeTest, EveryIdFromOneTo99HasANameThatLeadsBack) {
  const Sports::SportType sports;
  for (int id = 1; id <= 99; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(sports.getActivityIdByStr(sports.getActivityStrById(id)), id);
  }
}

TEST(SportTypeTest, SwimmingStyles) {
  const Sports::SportType sports;
  EXPECT_EQ(sports.getSwimmingIdByStr("Drill"), 5);
  EXPECT_EQ(sports.getSwimmingIdByStr("Other"), 0);
  EXPECT_EQ(sports.getSwimmingIdByStr("Crawl"), 1);
  EXPECT_EQ(sports.getSwimmingStrById(4), "Freestyle");
  EXPECT_EQ(sports.getSwimmingStrById(0), "Other");
  EXPECT_EQ(sports.getSwimmingStrById(9), "Backstroke");
}

}  // namespace
