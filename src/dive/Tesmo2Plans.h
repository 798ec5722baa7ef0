// Tesmo2Plans: the device records, settings and plans trees of the dive
// computers whose plans have the Tesmo2 shape (Tesmo2Device and Tralox):
// open-circuit mixtures only (no diluents, no set point), conservatism and
// altitude, and the two plan alarms (maximum depth, dive time). The model
// classes keep their own memory maps and call these with their addresses
// and their number of mixtures.
//
// Writes are all-or-nothing as far as the host's tree goes: savePlans,
// saveSettings and mixturesOf read and check every value first (a missing
// key or a value outside its device field gives NOT_VALID_DATA with
// nothing sent), then send, stopping at and answering the first failing
// command. loadPlans answers ERROR when any record cannot be read, so
// zeros are never reported as the device's plans. Host values are scaled
// and truncated after forgiving 1e-6 (0.29 times 100 is 29, not 28).
//
// Threads: as DiveAbs, one thread at a time under the wrapper's device
// lock.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "dive/DiveAbs.h"
#include "dive/DiveValues.h"

namespace Tesmo2Plans {

using ptree = boost::property_tree::ptree;
using Varkel::DiveComputer;
using Varkel::DiveProfile::MixtureSet;

constexpr const char* kAlgorithm = "Varkel Technical RGBM";
constexpr std::uint32_t kAlarmDiveTime = 8;
constexpr std::uint32_t kAlarmMaxDepth = 9;

// What tells the models apart in their plans.
struct PlanShape {
  const char* family;    // "Device.Name" of every tree
  std::size_t mixtures;  // mixtures the device keeps (3 or 8)
  bool writesDiveMode;   // savePlans sends the dive mode first
};

// --- Device records -----------------------------------------------------------

// The dive history record (maximum depth cm, total minutes, dives, check
// byte of the six) among the first readSize bytes at address; false when
// unread, all zero when the check byte does not match.
bool readDiveHistory(DiveAbs& device, std::uint32_t address, std::uint32_t readSize,
                     DiveComputer::DiveHistory& history);
bool readPersonalInfo(DiveAbs& device, std::uint32_t address, DiveComputer::PersonalInfo& info);
DeviceResult writePersonalInfo(DiveAbs& device, std::uint32_t address,
                               const DiveComputer::PersonalInfo& info);
// Conservatism 0 and altitude class 0 when unread.
bool readTissueSetting(DiveAbs& device, DiveComputer::TissueCalcSetting& setting);
DeviceResult writeTissueSetting(DiveAbs& device, const DiveComputer::TissueCalcSetting& setting);
bool readAlarm(DiveAbs& device, std::uint32_t id, DiveComputer::AlarmData& alarm);
DeviceResult writeAlarm(DiveAbs& device, std::uint32_t id, const DiveComputer::AlarmData& alarm);
// The first count mixtures of the set from the device's count entries; the
// other mixtures all zero, the diluents untouched. False when unread (the
// set is then left as it was).
bool readMixtures(DiveAbs& device, std::size_t count, MixtureSet& set);
// The first count mixtures as the device's record.
DeviceResult writeMixtures(DiveAbs& device, std::size_t count, const MixtureSet& set);

// --- Trees ----------------------------------------------------------------------

// "Name", "SerialNumber", "Info.SW".
ptree deviceNode(DiveAbs& device, const char* family);
// "Device" and a first "Histories.History" of type "Scuba".
ptree historyNode(DiveAbs& device, const char* family, const DiveComputer::DiveHistory& history);
// The settings tree: identity and personal text under "zml.DeviceSettings",
// the history node as "zml.DeviceHistory", the "zml" attributes.
void putSettings(ptree& settings, DiveAbs& device, const char* family,
                 const DiveComputer::PersonalInfo& info, const ptree& history);
// Writes "PersonalInfo" of "zml.DeviceSettings" (or of the whole tree) at
// address; NOT_VALID_DATA unsent without it.
DeviceResult saveSettings(DiveAbs& device, std::uint32_t address, const ptree& settings);

// The first count mixtures as "Gas" children, then one empty "Gas".
void putGases(ptree& gases, const MixtureSet& set, std::size_t count);
// The mixtures of a gases tree: "Primary" and "Secondary" children fill
// the count mixtures in order (more are ignored); children of any other
// state or without one are passed over. None (logged) for a used child
// whose values are missing or outside the device's fields.
std::optional<MixtureSet> mixturesOf(const ptree& gases, std::size_t count);

// The model's count mixtures as putGases lists them; ERROR when unread.
DeviceResult loadGases(DiveAbs& device, std::size_t count, ptree& gases);
// mixturesOf, then the mixtures record; NOT_VALID_DATA unsent for a bad
// gas.
DeviceResult saveGases(DiveAbs& device, std::size_t count, const ptree& gases);

// The plans tree over the gases that loadMixtures (the model's) gives;
// ERROR when a record is unread.
DeviceResult loadPlans(DiveAbs& device, const PlanShape& shape,
                       const std::function<DeviceResult(ptree&)>& loadMixtures, ptree& plans);
// Checks the whole plan, then sends the dive mode (when the shape says),
// the mixtures, the tissue setting and the two alarms. NOT_VALID_DATA
// unsent for another model's plan or a bad value.
DeviceResult savePlans(DiveAbs& device, const PlanShape& shape, const ptree& plans);

// --- Download -------------------------------------------------------------------

// loadImage (the model's memory image), the ring walk and the storing of
// new dives in the application's log library. A DeviceException on the way
// is logged ("loadExerciseLogs: failed with exception: ...") and answered
// with ERROR; nothing stored before it is lost.
DeviceResult downloadDives(DiveAbs& device, const std::function<void()>& loadImage);

}  // namespace Tesmo2Plans
