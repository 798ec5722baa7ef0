// DiveComputerTrees: the device records and the settings, history and
// plans trees that the CSP wrist dive computers share:
// the upgraded series over NerioUpgradeDevice and the Tralox over DiveAbs.
// A model describes what it differs in with a Shape (its record
// addresses, gas-state names, algorithm name, whether its plans carry a
// set point or a dive mode, whether it keeps a free-dive history, how
// many gases a gases tree fills) and hands in its own mixture commands.
//
// Writes are all-or-nothing as far as the host's tree goes: every value is
// read and checked first (a missing key or a value outside its device
// field gives NOT_VALID_DATA with nothing sent), then the commands go out,
// stopping at and answering the first failing one. loadPlans answers ERROR
// when any record cannot be read, so zeros are never reported as plans.
// Host values are scaled and truncated after forgiving 1e-6 (0.29 times
// 100 is 29, not 28).
//
// Threads: as DiveAbs, one thread at a time under the wrapper's device
// lock.
#pragma once

#include <array>
#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "common/XmlNamespaces.h"
#include "dive/DiveAbs.h"
#include "dive/DiveValues.h"

namespace DiveComputerTrees {

using ptree = boost::property_tree::ptree;
using Varkel::DiveComputer;
using Varkel::DiveProfile::MixtureEntry;
using Varkel::DiveProfile::MixtureSet;

// Alarm ids of the plans.
constexpr std::uint32_t kAlarmDiveTime = 8;
constexpr std::uint32_t kAlarmMaxDepth = 9;
// Gas-state names by the mixture entries' state byte.
constexpr std::array<const char*, 5> kMixtureStates = {"Off", "Primary", "Secondary", "Diluent",
                                                       "Air"};
// The state name written for a state byte beyond a model's table.
constexpr const char* kUnknownState = "Unknown";
// The schema namespace written as "<xmlattr>.xmlns".
constexpr const char* kZmlNamespace = Util::kZmlNamespaceUri;

// How a gases tree maps to a mixture set, and back.
struct GasRules {
  const char* const* states;  // gas-state names by state byte
  std::size_t stateCount;
  std::size_t mixtures;  // mixtures and diluents a gases tree fills
  std::size_t diluents;
  bool stateRequired;  // a "Gas" without "State" is refused (else passed over)
};

// What a model's records and trees differ in.
struct Shape {
  std::uint32_t historyAddress;   // dive history record
  std::uint32_t historyReadSize;  // bytes read there (7 or 8; the check byte is the 7th)
  std::uint32_t personalAddress;  // the 40-byte personal text
  std::uint32_t freeDiveAddress;  // 0: no free-dive history
  const char* algorithm;          // "Algorithm" of the plans
  GasRules gases;
  bool setPoint;        // the plans carry the set point record
  bool closedCircuit;   // "CCR" is dive mode 5 (else 0)
  bool writesDiveMode;  // savePlans sends the dive mode first
  // The model's gases as "Gas" children; ERROR when unread.
  std::function<DeviceResult(ptree&)> loadMixtures;
  // Sends what the model's device keeps of a mixture set.
  std::function<DeviceResult(const MixtureSet&)> writeMixtureSet;
};

// --- Memory image -------------------------------------------------------------

// Keeps a handed-in memory image of size bytes in held: at most length
// bytes of image (never more than size) over a 0xFF fill; a null image
// gives an all-0xFF one.
void holdImage(std::unique_ptr<std::vector<std::uint8_t>>& held, const std::uint8_t* image,
               std::uint32_t length, std::uint32_t size);

// --- Device records -----------------------------------------------------------

// false when the device does not answer (the record is then zero, the text
// empty). A dive history whose check byte is wrong reads as zero.
bool readDiveHistory(DiveAbs& device, std::uint32_t address, std::uint32_t readSize,
                     DiveComputer::DiveHistory& history);
// The 21-byte free-dive record: false when the device does not answer (the
// record untouched); a wrong check byte reads as all zero.
bool readFreeDiveHistory(DiveAbs& device, std::uint32_t address,
                         DiveComputer::FreeDiveHistory& history);
bool readPersonalInfo(DiveAbs& device, std::uint32_t address, DiveComputer::PersonalInfo& info);
DeviceResult writePersonalInfo(DiveAbs& device, std::uint32_t address,
                               const DiveComputer::PersonalInfo& info);
// Conservatism 0 and altitude class 0 when unread.
bool readTissueSetting(DiveAbs& device, DiveComputer::TissueCalcSetting& setting);
DeviceResult writeTissueSetting(DiveAbs& device, const DiveComputer::TissueCalcSetting& setting);
bool readAlarm(DiveAbs& device, std::uint32_t id, DiveComputer::AlarmData& alarm);
DeviceResult writeAlarm(DiveAbs& device, std::uint32_t id, const DiveComputer::AlarmData& alarm);
// The set point record (8 bytes); false when the device does not answer.
bool readSetPoint(DiveAbs& device, DiveComputer::SetPoint& setPoint);
DeviceResult writeSetPoint(DiveAbs& device, const DiveComputer::SetPoint& setPoint);

// --- Gases --------------------------------------------------------------------

// The 6-byte device form of a mixture entry, and back.
void putMixtureEntry(std::uint8_t* bytes, const MixtureEntry& entry);
MixtureEntry mixtureEntryOf(const std::uint8_t* bytes);
// The first count mixtures of the set from the device's count entries; the
// other mixtures all zero, the diluents untouched. False when unread (the
// set is then left as it was).
bool readMixtures(DiveAbs& device, std::size_t count, MixtureSet& set);
// The first count mixtures as the device's record.
DeviceResult writeMixtures(DiveAbs& device, std::size_t count, const MixtureSet& set);
// Appends a "Gas" child for the entry (state name, fractions, pascal).
void addMixtureGas(ptree& gases, const MixtureEntry& entry, const GasRules& rules);
// The mixture set of a gases tree under the rules, starting from entries
// of state 0, air, 1.4 bar; none (logged) for a bad value.
std::optional<MixtureSet> mixturesOf(const ptree& gases, const GasRules& rules);
// The rules' mixtures read from the device as "Gas" children, then one
// empty "Gas"; ERROR when unread.
DeviceResult loadGases(DiveAbs& device, const GasRules& rules, ptree& gases);
// mixturesOf, then the rules' mixtures sent; NOT_VALID_DATA unsent for a
// bad gas.
DeviceResult saveGases(DiveAbs& device, const GasRules& rules, const ptree& gases);

// --- Trees ----------------------------------------------------------------------

// The "zml" attributes of the settings and plans trees.
void putZmlAttributes(ptree& zml);
// "Name" (the device's family), "SerialNumber", "Info.SW".
ptree deviceNode(DiveAbs& device);
// "Device", a "Histories.History" of type "Scuba" and, when the shape has
// one, a second of type "Free". answered (when given) tells whether the
// device answered every record read; an unanswered record reads as zero.
ptree historyNode(DiveAbs& device, const Shape& shape, bool* answered = nullptr);
// ERROR (with the tree filled as far as read, the rest zero) when the
// device leaves a record read unanswered: zeros are not the device's data.
DeviceResult loadHistory(DiveAbs& device, const Shape& shape, ptree& history);
// Identity and personal text under "zml.DeviceSettings", the history node
// as "zml.DeviceHistory", the "zml" attributes; ERROR as loadHistory.
DeviceResult loadSettings(DiveAbs& device, const Shape& shape, ptree& settings);
// Writes "PersonalInfo" of "zml.DeviceSettings" (or of the whole tree);
// NOT_VALID_DATA unsent without it.
DeviceResult saveSettings(DiveAbs& device, const Shape& shape, const ptree& settings);
DeviceResult loadPlans(DiveAbs& device, const Shape& shape, ptree& plans);
// Checks the whole plan, then sends the dive mode (when the shape says),
// the mixtures, the set point (when the shape has one), the tissue setting
// and the two alarms. NOT_VALID_DATA unsent for another model's plan or a
// bad value.
DeviceResult savePlans(DiveAbs& device, const Shape& shape, const ptree& plans);

// --- Log headers ----------------------------------------------------------------

// The start time text of a log header as the dive trees hold it (device
// times are whole seconds: ".000" is added). With checked, a date outside
// 1980..2100 or with an impossible month or day becomes 1980-01-01 and an
// impossible time 01:00:00; without, the values are taken as stored.
std::string startTimeText(::Date date, TimeHMS time, bool checked);

}  // namespace DiveComputerTrees
