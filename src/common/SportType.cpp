// The activity and swimming style tables and their lookups.
#include "common/SportType.h"

#include <utility>

namespace Sports {

namespace {

struct NamedId {
  int id;
  const char* name;
};

constexpr NamedId kActivities[] = {
    {1, "Not Specified Sport"},
    {2, "Multisport"},
    {3, "Run"},
    {4, "Cycling"},
    {5, "Mountain Biking"},
    {6, "Swimming"},
    {8, "Skating"},
    {9, "Aerobics"},
    {10, "Yoga Pilates"},
    {11, "Trekking"},
    {12, "Walking"},
    {13, "Sailing"},
    {14, "Kayaking"},
    {15, "Rowing"},
    {16, "Climbing"},
    {17, "Indoor Cycling"},
    {18, "Circuit Training"},
    {19, "Triathlon"},
    {20, "Alpine Skiing"},
    {21, "Snowboarding"},
    {22, "Crosscountry Skiing"},
    {23, "Weight Training"},
    {24, "Basketball"},
    {25, "Soccer"},
    {26, "Ice Hockey"},
    {27, "Volleyball"},
    {28, "Football"},
    {29, "Softball"},
    {30, "Cheerleading"},
    {31, "Baseball"},
    {33, "Tennis"},
    {34, "Badminton"},
    {35, "Table Tennis"},
    {36, "Racquet Ball"},
    {37, "Squash"},
    {38, "Combat Sport"},
    {39, "Boxing"},
    {40, "Floorball"},
    {51, "Scuba Diving"},
    {52, "Free Diving"},
    {61, "Adventure Racing"},
    {62, "Bowling"},
    {63, "Cricket"},
    {64, "Crosstrainer"},
    {65, "Dancing"},
    {66, "Golf"},
    {67, "Gymnastics"},
    {68, "Handball"},
    {69, "Horseback Riding"},
    {70, "Ice Skating"},
    {71, "Indoor Rowing"},
    {72, "Canoeing"},
    {73, "Motorsports"},
    {74, "Mountaineering"},
    {75, "Orienteering"},
    {76, "Rugby"},
    {78, "Ski Touring"},
    {79, "Stretching"},
    {80, "Telemark Skiing"},
    {81, "Track And Field"},
    {82, "Trail Running"},
    {83, "Openwater Swimming"},
    {96, "Hiking"},
    {97, "Fishing"},
    {98, "Hunting"},
};

// Ranges of ids that only have a placeholder name ("UNDEFINED<id>");
// 96 to 98 have both.
constexpr std::pair<int, int> kPlaceholderRanges[] = {
    {7, 7}, {32, 32}, {41, 50}, {53, 60}, {77, 77}, {84, 99},
};

constexpr NamedId kSwimmingStyles[] = {
    {0, "Other"},        {1, "Butterfly"}, {2, "Backstroke"},
    {3, "Breaststroke"}, {4, "Freestyle"}, {5, "Drill"},
};

constexpr int kUnknownName = 1;

int idByName(const std::map<std::string, int>& map, const std::string& name) {
  const auto it = map.find(name);
  return it != map.end() ? it->second : kUnknownName;
}

const std::string& nameById(const std::map<std::string, int>& map, int id) {
  for (const auto& [name, entryId] : map)
    if (entryId == id) return name;
  return map.begin()->first;
}

}  // namespace

SportType::SportType() {
  for (const NamedId& a : kActivities) mActivities.emplace(a.name, a.id);
  for (const auto& [first, last] : kPlaceholderRanges)
    for (int id = first; id <= last; ++id)
      mActivities.emplace("UNDEFINED" + std::to_string(id), id);
  for (const NamedId& s : kSwimmingStyles) mSwimmingStyles.emplace(s.name, s.id);
}

int SportType::getActivityIdByStr(const std::string& name) const {
  return idByName(mActivities, name);
}

const std::string& SportType::getActivityStrById(int id) const { return nameById(mActivities, id); }

int SportType::getSwimmingIdByStr(const std::string& name) const {
  return idByName(mSwimmingStyles, name);
}

const std::string& SportType::getSwimmingStrById(int id) const {
  return nameById(mSwimmingStyles, id);
}

}  // namespace Sports
