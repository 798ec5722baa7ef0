// The BXml tag and value-id tables.
#include "customformats/BXmlMapping.h"

#include <stdexcept>

namespace Tessarine::Quarnel {

namespace {

constexpr BXmlMapping::Row kTagRows[] = {
    {"DEVICE_DETAIL", 2},
    {"FIRMWARE", 16},
    {"FIRMWARE_DEVICE_INFO", 17},
    {"HW_DETAILS", 32},
    {"HW_DETAILS_SUPPORTED_DEVICES", 33},
    {"HW_DETAILS_DEVICE", 34},
    {"DEVICE_CUSTOM", 3},
    {"EXERCISE_MODES", 256},
    {"EXERCISE_MODES_MODE", 257},
    {"EXERCISE_MODES_SETTING", 258},
    {"EXERCISE_MODES_SETTING_NAME_LEN64", 259},
    {"EXERCISE_MODES_DISPLAYS", 261},
    {"EXERCISE_MODES_DISPLAY", 262},
    {"EXERCISE_MODES_DISP_SETTING", 263},
    {"EXERCISE_MODES_DISP_FIELD", 264},
    {"EXERCISE_MODES_DISP_FIELD_SETTING", 265},
    {"EXERCISE_MODES_DISP_FIELD_SHORTCUT", 266},
    {"EXERCISE_MODES_TYPE", 267},
    {"EXERCISE_MODES_RULES", 268},
    {"EXERCISE_MODES_RULE", 269},
    {"SPORT_MODES", 512},
    {"SPORT_MODE", 528},
    {"SPORT_MODE_SETTING_NAME", 530},
    {"SPORT_MODE_SETTING_NAME_LEN64", 533},
    {"SPORT_MODE_ACTIVITY_ID", 531},
    {"SPORT_MODE_EXERCISE", 532},
};

constexpr BXmlMapping::Row kIdRows[] = {
    // Mode types.
    {"MT_MAIN", 1},
    {"MT_EXERCISE", 2},
    {"MT_NONE", 65534},
    // Field types: what a display field shows.
    {"FT_SHORTCUT", 0},
    {"FT_TIME", 1},
    {"FT_TIME_SEC", 2},
    {"FT_DATE", 3},
    {"FT_WEEKDAY", 4},
    {"FT_TIMER", 5},
    {"FT_ALTI", 6},
    {"FT_BARO", 7},
    {"FT_COMPASS", 8},
    {"FT_HEART_RATE_AVG", 9},
    {"FT_DISTANCE", 10},
    {"FT_VELOCITY", 11},
    {"FT_AVGSPEED", 12},
    {"FT_TEMPERATURE", 13},
    {"FT_BARO_GRAPH", 14},
    {"FT_ALTI_GRAPH", 15},
    {"FT_COMPASSCARDINAL", 16},
    {"FT_TOTAL_CALORIES", 17},
    {"FT_REF_ALTI", 18},
    {"FT_ENERGY_SYMBOL", 19},
    {"FT_HEART_RATE_PEAK", 20},
    {"FT_HEART_RATE_CURR", 21},
    {"FT_HEART_RATE_GRAPH", 22},
    {"FT_CADENCE", 23},
    {"FT_NAVI_ARROW", 24},
    {"FT_NAVI_DISTANCE", 25},
    {"FT_NAVI_DIRECTION", 26},
    {"FT_DUAL_TIME", 27},
    {"FT_PACE", 28},
    {"FT_AVG_PACE", 29},
    {"FT_RECOVERY_TIME", 30},
    {"FT_TE", 31},
    {"FT_EXERCISE_ALTI_GRAPH", 32},
    {"FT_RULE_ENGINE_0", 51},
    {"FT_RULE_ENGINE_1", 52},
    {"FT_RULE_ENGINE_2", 53},
    {"FT_STOPWATCH_ABC", 54},
    {"FT_SW_ABC_LAP_TIME", 55},
    {"FT_SW_ABC_LAP", 56},
    {"FT_SW_TIME", 57},
    {"FT_DEVELOPER_TITLE", 58},
    {"FT_TEXT_ADJUST", 59},
    {"FT_CALIBRATED_DISTANCE", 60},
    {"FT_INTERVAL_VALUE", 61},
    {"FT_INTERVAL_TITLE", 62},
    {"FT_SPLIT_LAP_DISTANCE", 63},
    {"FT_SWIM_STYLE_TITLE", 64},
    {"FT_DRILL_TITLE", 66},
    {"FT_BATTERY_CHARGE", 68},
    {"FT_SPORT_LAP_STOPWATCH", 70},
    {"FT_SPORT_LAP_AVGSPEED", 72},
    {"FT_BIKE_POWER_AVG", 74},
    {"FT_BIKE_POWER_10S", 76},
    {"FT_BIKE_POWER_LAP", 78},
    {"FT_BIKE_POWER_LAP_MAX", 80},
    {"FT_SWIM_STYLE", 82},
    {"FT_SWIM_STROKES", 84},
    {"FT_SWIM_PACE", 86},
    {"FT_SWIM_AVG_PACE", 88},
    {"FT_SWIM_LAP_DISTANCE", 90},
    {"FT_SWIM_LAP_RATE", 92},
    {"FT_SWIM_LAP_SWOLF", 94},
    {"FT_SWIM_POOL_STROKES", 96},
    {"FT_SWIM_POOL_PACE", 98},
    {"FT_SWIM_INT_TIME", 100},
    {"FT_SWIM_INT_STROKES", 102},
    {"FT_SWIM_INT_PACE", 104},
    {"FT_SWIM_REST_TIME", 106},
    // Display templates: the screen layout of a display.
    {"PID_RUNNER_GPS_TEMPLATE_1", 256},
    {"PID_RUNNER_GPS_TEMPLATE_1G_GRAPH", 257},
    {"PID_RUNNER_GPS_TEMPLATE_2", 258},
    {"PID_RUNNER_GPS_TEMPLATE_3", 259},
    {"PID_RUNNER_GPS_TEMPLATE_4", 260},
    {"PID_RUNNER_GPS_TEMPLATE_5", 261},
    {"PID_RUNNER_GPS_TEMPLATE_6", 262},
    {"PID_RUNNER_GPS_TEMPLATE_7_WAYPOINT", 263},
    {"PID_RUNNER_GPS_TEMPLATE_8_LOCATION", 264},
    {"PID_RUNNER_GPS_TEMPLATE_9_WAYPOINT_NAME", 265},
    {"PID_RUNNER_GPS_TEMPLATE_10_INPUT", 272},
    {"PID_RUNNER_GPS_TEMPLATE_11_COMPASS_NAVIGATE", 273},
    {"PID_RUNNER_GPS_TEMPLATE_12_SETTINGS", 274},
    {"PID_RUNNER_GPS_TEMPLATE_13_TWOWAY_CHOICE", 275},
    {"PID_RUNNER_GPS_TEMPLATE_14_ONEWAY_CHOICE", 276},
    {"PID_RUNNER_GPS_TEMPLATE_15_ADJUST", 277},
    {"PID_RUNNER_GPS_TEMPLATE_16_LOADING", 278},
    {"PID_RUNNER_GPS_TEMPLATE_17_POPUP", 279},
    {"PID_RUNNER_GPS_TEMPLATE_18_MEMORY", 280},
    {"PID_RUNNER_GPS_TEMPLATE_19_MODE_TITLE", 281},
    {"PID_RUNNER_GPS_TEMPLATE_20_CALIBRATION", 288},
    {"PID_RUNNER_GPS_TEMPLATE_21_UTMMGRS_LOCATION", 289},
    {"PID_RUNNER_GPS_TEMPLATE_22_NAVIGATION", 290},
    {"PID_RUNNER_GPS_TEMPLATE_11_MILS_COMPASS_NAVIGATE", 291},
    {"PID_RUNNER_GPS_TEMPLATE_50_MAP_DRAW", 336},
    {"PID_RUNNER_GPS_TEMPLATE_100_DEBUG", 512},
    {"PID_RUNNER_GPS_TEMPLATE_NONE", 65534},
};

}  // namespace

BXmlMapping::BXmlMapping(std::span<const Row> rows) {
  mByName.reserve(rows.size());
  mById.reserve(rows.size());
  for (const Row& row : rows) {
    if (mByName.count(row.name) != 0 || mById.count(row.id) != 0) continue;
    mByName.emplace(row.name, row.id);
    mById.emplace(row.id, row.name);
  }
}

bool BXmlMapping::findId(const std::string& name, int& id) const {
  const auto it = mByName.find(name);
  if (it == mByName.end()) return false;
  id = it->second;
  return true;
}

bool BXmlMapping::findName(int id, std::string& name) const {
  const auto it = mById.find(id);
  if (it == mById.end()) return false;
  name = it->second;
  return true;
}

int BXmlMapping::idOf(const std::string& name) const { return mByName.at(name); }

const std::string& BXmlMapping::nameOf(int id) const { return mById.at(id); }

BXmlTagMapping::BXmlTagMapping() : BXmlMapping(kTagRows) {}

BXmlIdMapping::BXmlIdMapping() : BXmlMapping(kIdRows) {}

}  // namespace Tessarine::Quarnel
