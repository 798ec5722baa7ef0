// Tests of the BXml tag and value-id tables.
#include "customformats/BXmlMapping.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Tessarine::Quarnel::BXmlIdMapping;
using Tessarine::Quarnel::BXmlMapping;
using Tessarine::Quarnel::BXmlTagMapping;

struct Lookup {
  const char* name;
  int id;
};

// Every pair answers both ways.
void expectPairs(const BXmlMapping& map, std::initializer_list<Lookup> pairs) {
  for (const Lookup& pair : pairs) {
    SCOPED_TRACE(pair.name);
    int id = -1;
    std::string name;
    EXPECT_TRUE(map.findId(pair.name, id));
    EXPECT_EQ(id, pair.id);
    EXPECT_TRUE(map.findName(pair.id, name));
    EXPECT_EQ(name, pair.name);
    EXPECT_EQ(map.idOf(pair.name), pair.id);
    EXPECT_EQ(map.nameOf(pair.id), pair.name);
  }
}

void expectUnknownNames(const BXmlMapping& map, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    SCOPED_TRACE(name);
    int id = 12345;
    EXPECT_FALSE(map.findId(name, id));
    EXPECT_EQ(id, 12345);
    EXPECT_FALSE(map.hasName(name));
    EXPECT_THROW(map.idOf(name), std::out_of_range);
  }
}

void expectUnknownIds(const BXmlMapping& map, std::initializer_list<int> ids) {
  for (int id : ids) {
    SCOPED_TRACE(id);
    std::string name = "untouched";
    EXPECT_FALSE(map.findName(id, name));
    EXPECT_EQ(name, "untouched");
    EXPECT_FALSE(map.hasId(id));
    EXPECT_THROW(map.nameOf(id), std::out_of_range);
  }
}

TEST(BXmlTagMappingTest, TagsBothWays) {
  const BXmlTagMapping tags;
  EXPECT_EQ(tags.size(), 26u);
  expectPairs(tags, {{"DEVICE_DETAIL", 2},
                     {"DEVICE_CUSTOM", 3},
                     {"HW_DETAILS_DEVICE", 34},
                     {"EXERCISE_MODES", 256},
                     {"EXERCISE_MODES_SETTING", 258},
                     {"EXERCISE_MODES_SETTING_NAME_LEN64", 259},
                     {"EXERCISE_MODES_DISPLAYS", 261},
                     {"EXERCISE_MODES_DISP_FIELD", 264},
                     {"EXERCISE_MODES_RULE", 269},
                     {"SPORT_MODES", 512},
                     {"SPORT_MODE", 528},
                     {"SPORT_MODE_SETTING_NAME", 530},
                     {"SPORT_MODE_EXERCISE", 532},
                     {"SPORT_MODE_SETTING_NAME_LEN64", 533}});
  expectUnknownIds(tags, {260, 529, 0, 1, 270, 65535});
  expectUnknownNames(tags, {"exercise_modes_disp_field", "Device_Custom", "DATA", "",
                            "INTERVALTIMER1", "EXERCISE_MODES "});
}

TEST(BXmlIdMappingTest, FirstPairOfAnIdWins) {
  const BXmlIdMapping ids;
  EXPECT_EQ(ids.size(), 95u);
  expectPairs(ids, {{"MT_MAIN", 1},
                    {"MT_EXERCISE", 2},
                    {"MT_NONE", 65534},
                    {"FT_SHORTCUT", 0},
                    {"FT_DATE", 3},
                    {"FT_EXERCISE_ALTI_GRAPH", 32},
                    {"FT_RULE_ENGINE_0", 51},
                    {"FT_SWIM_STYLE_TITLE", 64},
                    {"FT_DRILL_TITLE", 66},
                    {"FT_SWIM_REST_TIME", 106},
                    {"PID_RUNNER_GPS_TEMPLATE_1", 256},
                    {"PID_RUNNER_GPS_TEMPLATE_8_LOCATION", 264},
                    {"PID_RUNNER_GPS_TEMPLATE_11_MILS_COMPASS_NAVIGATE", 291},
                    {"PID_RUNNER_GPS_TEMPLATE_50_MAP_DRAW", 336},
                    {"PID_RUNNER_GPS_TEMPLATE_100_DEBUG", 512}});
  // The rows that repeat an id held already are not entered.
  expectUnknownNames(ids, {"FT_TIME", "FT_TIME_SEC", "PID_RUNNER_GPS_TEMPLATE_NONE",
                           "PID_RUNNER_GPS_TEMPLATE_23_DRILL", "mt_exercise", ""});
  expectUnknownIds(ids, {33, 50, 65, 67, 105, 107, 266, 65535, -1});
}

TEST(BXmlIdMappingTest, UnassignedFieldTypeIds) {
  const BXmlIdMapping ids;
  // 0 to 32 consecutive, 33 to 50 free, 51 to 64 consecutive, above 64
  // only even ids up to 106.
  for (int id = 0; id <= 110; ++id) {
    SCOPED_TRACE(id);
    const bool assigned =
        id <= 32 || (id >= 51 && id <= 64) || (id > 64 && id <= 106 && id % 2 == 0);
    EXPECT_EQ(ids.hasId(id), assigned);
  }
}

}  // namespace
