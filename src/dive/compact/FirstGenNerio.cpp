// The first-generation series: its alarm table and header, and the three
// models' configurations; the Lumar's free-dive history.
#include "dive/compact/FirstGenNerio.h"

#include "core/Log.h"

namespace {

using ptree = boost::property_tree::ptree;

// Configurations: name, memory size, 35, log area start, log area size,
// 120, 333 (the unnamed values are carried, not read).
const DiveAbs::Config kLumarConfig{"Lumar", 32768, 35, 400, 32366, 120, 333};
const DiveAbs::Config kTesmoConfig{"Tesmo", 32768, 35, 400, 32366, 120, 333};
const DiveAbs::Config kKalderConfig{"Kalder", 32768, 35, 400, 32366, 120, 333};

}  // namespace

// Flags, event group (DIVEEVENTTYPES), event name (DIVEEVENTNAME).
const std::array<DiveTables::AlarmConversion, 19> FirstGenNerio::kAlarms = {{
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
    {7, 2, 16},  // 13 Air Time
    {1, 1, 17},  // 14 RGBM Dive
    {1, 1, 12},  // 15 Dive Time
    {7, 2, 13},  // 16 Max.Depth
    {1, 1, 23},  // 17 Depth
    {1, 1, 24},  // 18 Surface Time
}};

FirstGenNerio::~FirstGenNerio() = default;

std::uint32_t FirstGenNerio::ParseLogHeader(std::uint32_t position, std::uint32_t size,
                                            ptree& tree) {
  return parseHeader(position, size, tree, kFirstGenHeader);
}

std::uint32_t FirstGenNerio::ParseAlarm(std::uint32_t position, std::uint32_t size, ptree& tree) {
  return parseAlarm(position, size, tree, kAlarms.data(), kAlarms.size());
}

// --- Lumar --------------------------------------------------------------------------

Lumar::~Lumar() = default;

const DiveAbs::Config& Lumar::GetDeviceConfig() const { return kLumarConfig; }

std::uint32_t Lumar::ParseLogHeader(std::uint32_t position, std::uint32_t size, ptree& tree) {
  return parseHeader(position, size, tree, kLumarHeader);
}

bool Lumar::getFreeDiveHistory(Varkel::DiveComputer::FreeDiveHistory& history) {
  history = Varkel::DiveComputer::FreeDiveHistory();
  std::uint8_t b[kFreeHistorySize];
  if (readEeprom(kFreeHistoryAddress, b, kFreeHistorySize) != DeviceResult::OK) return false;
  const auto le16 = [&b](int at) { return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8)); };
  const auto seconds = [&b](int at) {
    return static_cast<std::uint32_t>(b[at] * 3600 + b[at + 1] * 60 + b[at + 2]);
  };
  history.deepestDepth = le16(0) / 100.0;
  history.deepestTime = seconds(2);
  history.longestDepth = le16(5) / 100.0;
  history.longestTime = seconds(7);
  history.totalTime = le16(10) | (le16(12) << 16);
  history.numberOfDives = le16(14);
  return true;
}

bool Lumar::addFreeHistory(ptree& histories, bool) {
  Varkel::DiveComputer::FreeDiveHistory free;
  const bool read = getFreeDiveHistory(free);
  ptree& entry = histories.add_child("History", ptree());
  entry.put("Type", "Free");
  entry.put("TotalTime", free.totalTime);
  entry.put("Logs", free.numberOfDives);
  entry.put("LongestDive.Time", free.longestTime);
  entry.put("LongestDive.Depth", free.longestDepth);
  entry.put("DeepestDive.Time", free.deepestTime);
  entry.put("DeepestDive.Depth", free.deepestDepth);
  return read;
}

// --- Tesmo, Kalder ------------------------------------------------------------------

Tesmo::~Tesmo() = default;

const DiveAbs::Config& Tesmo::GetDeviceConfig() const { return kTesmoConfig; }

Kalder::~Kalder() = default;

const DiveAbs::Config& Kalder::GetDeviceConfig() const { return kKalderConfig; }
