// The console series: its alarm table and header, and the Ravik3 model's
// naming and configuration.
#include "dive/compact/SecondGenBig.h"

namespace {

using ptree = boost::property_tree::ptree;

const DiveAbs::Config kRavik3Config{"Ravik3", 32768, 35, 400, 32366, 120, 333};

}  // namespace

// Flags, event group (DIVEEVENTTYPES), event name (DIVEEVENTNAME).
const std::array<DiveTables::AlarmConversion, 16> SecondGenBig::kAlarms = {{
    {7, 1, 5},   // 0 Safety Stop
    {7, 2, 6},   // 1 Mandatory Safety Stop
    {7, 1, 7},   // 2 Deep Stop
    {7, 1, 8},   // 3 Deco
    {7, 3, 9},   // 4 Ascent Speed
    {7, 3, 10},  // 5 Ceiling Broken
    {7, 3, 22},  // 6 Mandatory Safety Stop Broken
    {7, 1, 11},  // 7 Below Floor
    {1, 1, 12},  // 8 Dive Time
    {7, 2, 13},  // 9 Max.Depth
    {1, 2, 14},  // 10 OLF80%
    {1, 2, 15},  // 11 OLF100%
    {7, 3, 27},  // 12 PO2 High
    {7, 2, 36},  // 13 Tank Pressure
    {7, 2, 13},  // 14 Max.Depth
    {1, 1, 23},  // 15 Depth
}};

SecondGenBig::~SecondGenBig() = default;

std::uint32_t SecondGenBig::ParseLogHeader(std::uint32_t position, std::uint32_t size,
                                           ptree& tree) {
  return parseHeader(position, size, tree, kConsoleHeader);
}

std::uint32_t SecondGenBig::ParseAlarm(std::uint32_t position, std::uint32_t size, ptree& tree) {
  return parseAlarm(position, size, tree, kAlarms.data(), kAlarms.size());
}

// --- Ravik3 -------------------------------------------------------------------------

const std::array<Ravik3::ModelName, 3> Ravik3::kModels = {{
    {16, "Brisca2", "Varkel Brisca 2"},
    {17, "Ravik2", "Varkel Ravik 2"},
    {19, "Brisca Lite", "Varkel Brisca Lite"},
}};

Ravik3::~Ravik3() = default;

const DiveAbs::Config& Ravik3::GetDeviceConfig() const { return kRavik3Config; }

void Ravik3::start() {
  const std::uint8_t code = mInfo.hwVersion.major;
  for (const ModelName& model : kModels)
    if (model.code == code) {
      setName(model.name);
      setFriendlyName(model.friendlyName);
    }
  mInfo.hwVersion.major = 0;
}

bool Ravik3::addFreeHistory(ptree& histories, bool forSettings) {
  if (!forSettings) return true;
  ptree& entry = histories.add_child("History", ptree());
  entry.put("Type", "Free");
  for (const char* key : {"TotalTime", "Logs", "LongestDive.Time", "LongestDive.Depth",
                          "DeepestDive.Time", "DeepestDive.Depth"})
    entry.put(key, 0);
  return true;
}
