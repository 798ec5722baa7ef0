// The records, trees and dive download the CSP wrist dive computers
// share.
#include "dive/DiveComputerTrees.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "common/XmlNamespaces.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "core/Version.h"
#include "storage/LogLibrary.h"

namespace DiveComputerTrees {
namespace {

// Largest values a one-byte and a two-byte device field can hold; field() takes them as its upper
// bound, so the narrowing casts that build the plan records lose nothing.
constexpr std::uint32_t kByte = 0xFF;
constexpr std::uint32_t kWord = 0xFFFF;
constexpr std::size_t kEntrySize = 6;
// Twenty data bytes and then the check byte, which is why the check below runs over kFreeDiveSize
// - 1.
constexpr std::uint32_t kFreeDiveSize = 21;
// Values the library wrote as fractions (0.29) come back a hair below the
// whole number (28.999999999999996) when scaled; this much is forgiven
// before truncating.
constexpr double kTolerance = 1e-6;

// A key that is missing or whose value does not fit its device field.
struct InvalidPlan {
  // The key that failed, kept only for the log line. mixturesOf and savePlans catch this type and
  // turn it into an empty result or NOT_VALID_DATA, so it does not leave this file.
  std::string key;
};

// value times factor plus offset, truncated toward zero after the
// tolerance; throws InvalidPlan when it does not fit 0..max (NaN and
// infinities neither).
std::uint32_t field(const ptree& tree, const char* key, double factor, std::uint32_t max,
                    std::int32_t offset = 0) {
  // get_optional is empty both for a missing key and for text that does not parse as a number, so
  // the two cases end in the same refusal.
  const auto value = tree.get_optional<double>(key);
  if (!value) throw InvalidPlan{key};
  const double scaled = *value * factor;
  // Tested before the cast, because converting NaN or an infinity to an integer is undefined.
  if (!std::isfinite(scaled)) throw InvalidPlan{key};
  // The tolerance moves away from zero on either side, so negative values are treated like
  // positive ones. The offset comes after truncation and before the range check: a Conservatism of
  // -2 with offset 2 gives 0 and passes, while -3 gives -1 and is refused.
  const double whole = std::trunc(scaled + (scaled < 0 ? -kTolerance : kTolerance)) + offset;
  if (whole < 0 || whole > max) throw InvalidPlan{key};
  return static_cast<std::uint32_t>(whole);
}

// Unlike a plain get with a default, a missing or unreadable switch refuses the plan instead of
// quietly counting as off.
bool flag(const ptree& tree, const char* key) {
  const auto value = tree.get_optional<bool>(key);
  if (!value) throw InvalidPlan{key};
  return *value;
}

// The key may be a dotted path. The result refers into the given tree, so that tree must outlive
// it.
const ptree& child(const ptree& tree, const char* key) {
  const auto node = tree.get_child_optional(key);
  if (!node) throw InvalidPlan{key};
  return *node;
}

// The position in kModes is the device code. The search starts at 1 because "Air" and any unknown
// or empty name share code 0; without closedCircuit it stops before "CCR", which then also gives
// 0.
std::uint8_t diveModeCode(const std::string& mode, bool closedCircuit) {
  static const char* const kModes[] = {"Air", "EAN", "Gauge", "Free", "Mixed", "CCR"};
  const std::uint8_t last = closedCircuit ? 6 : 5;
  for (std::uint8_t code = 1; code < last; ++code)
    if (mode == kModes[code]) return code;
  return 0;
}

// Low byte first: 0xE8 0x03 gives 1000. The result is unsigned and 32 bits wide, so a caller can
// shift it left by 16 without touching a sign bit.
std::uint32_t le16(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8));
}

// The value goes high byte first, the opposite of the set point and history records: 40 m is 4000
// cm, 0x0FA0, sent as 0x0F 0xA0. Only the low 16 bits are sent, so callers must keep the value
// within kWord.
std::array<std::uint8_t, 4> alarmRecord(DiveAbs& device, std::uint32_t id, bool enabled,
                                        std::uint32_t value) {
  return {static_cast<std::uint8_t>(device.toDeviceAlarm(id)),
          static_cast<std::uint8_t>(enabled ? 1 : 0), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value & 0xFF)};
}

// Depths go low byte first, and readSetPoint decodes the same layout; change the two together. The
// pressures are in tenths of a bar and the depths in centimetres, as planRecordsOrThrow scales
// them.
std::array<std::uint8_t, 8> setPointRecord(const DiveComputer::SetPoint& sp) {
  return {static_cast<std::uint8_t>(sp.low),
          static_cast<std::uint8_t>(sp.high),
          static_cast<std::uint8_t>(sp.switchLowEnabled ? 1 : 0),
          static_cast<std::uint8_t>(sp.switchHighEnabled ? 1 : 0),
          static_cast<std::uint8_t>(sp.lowSwitchDepth & 0xFF),
          static_cast<std::uint8_t>(sp.lowSwitchDepth >> 8),
          static_cast<std::uint8_t>(sp.highSwitchDepth & 0xFF),
          static_cast<std::uint8_t>(sp.highSwitchDepth >> 8)};
}

// Fills the slots in tree order and leaves no gaps: a gas that is passed over takes no slot, so
// "Off" followed by "Primary" puts the primary gas in slot 0. Mixtures and diluents are counted
// separately.
MixtureSet mixturesOrThrow(const ptree& gases, const GasRules& rules) {
  MixtureSet set;
  // Slots the tree does not fill must read as state 0, so every state is cleared first; the other
  // fields keep what MixtureSet's construction gave them.
  for (MixtureEntry& e : set.mixtures) e.state = 0;
  for (MixtureEntry& e : set.diluents) e.state = 0;
  std::size_t mixtures = 0, diluents = 0;
  for (const auto& [key, gas] : gases) {
    // property_tree keeps XML attributes under this key, beside the real children; it is not a
    // gas.
    if (key == "<xmlattr>") continue;
    const auto state = gas.get_optional<std::string>("State");
    if (!state) {
      if (rules.stateRequired) throw InvalidPlan{"State"};
      continue;  // an empty entry, as the model's own gases list ends
    }
    MixtureEntry entry;
    // On a model without diluents a "Diluent" falls through to the last branch and is passed over,
    // not refused.
    if (*state == "Diluent" && rules.diluents > 0) {
      entry.state = 3;
    } else if (*state == "Primary" || *state == "Secondary") {
      entry.state = *state == "Primary" ? 1 : 2;
    } else {
      continue;
    }
    // Fractions become whole percent. Oxygen and helium are required for every gas that has a used
    // state, even one that finds no free slot below.
    entry.oxygen = field(gas, "Oxygen", 100.0, kByte);
    entry.helium = field(gas, "Helium", 100.0, kByte);
    // Pascal to tenths of a bar: 140000 becomes 14. A gas without "PO2" gets 0, but one whose
    // "PO2" is present and unreadable or too large is still refused.
    entry.po2Limit = gas.get_child_optional("PO2") ? field(gas, "PO2", 1.0 / 10000.0, kByte) : 0;
    entry.spare = 0;
    if (entry.state == 3) {
      // Gases beyond the model's number, or beyond the array, have been checked but are dropped
      // without an error.
      if (diluents < rules.diluents && diluents < MixtureSet::kDiluents)
        set.diluents[diluents++] = entry;
    } else if (mixtures < rules.mixtures && mixtures < MixtureSet::kMixtures) {
      set.mixtures[mixtures++] = entry;
    }
  }
  return set;
}

// Everything savePlans sends, read and checked before the first command.
struct PlanRecords {
  std::uint8_t diveMode = 0;
  MixtureSet mixtures;
  std::array<std::uint8_t, 8> setPoint{};
  std::array<std::uint8_t, 3> tissue{};
  std::array<std::uint8_t, 4> maxDepthAlarm{};
  std::array<std::uint8_t, 4> diveTimeAlarm{};
};

// Sends no record itself; it builds them all, so a bad value throws while the device still holds
// its old plan. The set point keys are looked at only when the shape has a set point, so other
// models' plans may lack them.
PlanRecords planRecordsOrThrow(DiveAbs& device, const Shape& shape, const ptree& plans,
                               const ptree& diving) {
  PlanRecords records;
  if (shape.writesDiveMode)
    records.diveMode = diveModeCode(diving.get<std::string>("DiveMode", ""), shape.closedCircuit);
  records.mixtures = mixturesOrThrow(child(diving, "Gases"), shape.gases);
  if (shape.setPoint) {
    DiveComputer::SetPoint sp;
    // Pascal to tenths of a bar: 130000 becomes 13. loadPlans does the reverse.
    sp.low = field(diving, "LowSetPoint", 10.0 / 100000.0, kByte);
    sp.high = field(diving, "HighSetPoint", 10.0 / 100000.0, kByte);
    sp.lowSwitchDepth = field(diving, "SwitchLowSetPoint.Depth", 100.0, kWord);
    sp.highSwitchDepth = field(diving, "SwitchHighSetPoint.Depth", 100.0, kWord);
    sp.switchLowEnabled = flag(diving, "SwitchLowSetPoint.Enabled");
    sp.switchHighEnabled = flag(diving, "SwitchHighSetPoint.Enabled");
    records.setPoint = setPointRecord(sp);
  }
  // Same three bytes as writeTissueSetting: zero, altitude class, conservatism plus 2. The shift
  // lets -2 be stored as 0 in an unsigned byte.
  records.tissue = {0, static_cast<std::uint8_t>(field(diving, "Altitude", 1.0, kByte)),
                    static_cast<std::uint8_t>(field(diving, "Conservatism", 1.0, kByte, 2))};
  const ptree& alarms = child(plans, "zml.Plans.Plan.Alarms");
  const std::uint32_t depth = field(alarms, "MaxDepth.Depth", 100.0, kWord);
  // Seconds to whole minutes, so 90 becomes 1. 1/60 has no exact binary form, and the tolerance in
  // field() keeps full minutes from dropping by one.
  const std::uint32_t time = field(alarms, "DiveTime.Time", 1.0 / 60.0, kWord);
  records.maxDepthAlarm =
      alarmRecord(device, kAlarmMaxDepth, flag(alarms, "MaxDepth.Enabled"), depth);
  records.diveTimeAlarm =
      alarmRecord(device, kAlarmDiveTime, flag(alarms, "DiveTime.Enabled"), time);
  return records;
}

}  // namespace

// --- Memory image -------------------------------------------------------------

void holdImage(std::unique_ptr<std::vector<std::uint8_t>>& held, const std::uint8_t* image,
               std::uint32_t length, std::uint32_t size) {
  // The buffer is replaced only when the size changes; otherwise the same vector is refilled in
  // place.
  if (!held || held->size() != size) held = std::make_unique<std::vector<std::uint8_t>>(size);
  // The fill has to come before the copy: it also clears what an earlier image left behind the end
  // of a shorter new one.
  std::fill(held->begin(), held->end(), std::uint8_t{0xFF});
  if (image) std::memcpy(held->data(), image, std::min(length, size));
}

// --- Device records -----------------------------------------------------------

bool readDiveHistory(DiveAbs& device, std::uint32_t address, std::uint32_t readSize,
                     DiveComputer::DiveHistory& history) {
  history = DiveComputer::DiveHistory();
  std::array<std::uint8_t, 16> bytes{};
  // At least 7 bytes are needed to include the check byte after the six data bytes, and more than
  // 16 would overrun the buffer. Other sizes fail without asking the device.
  if (readSize < 7 || readSize > bytes.size()) return false;
  if (device.readEeprom(address, bytes.data(), readSize) != DeviceResult::OK) return false;
  if (!device.IsCrcOk(bytes.data(), 6)) {
    HLOG_ERROR("Dive history check byte does not match; reported as empty");
    // True, because the device did answer. The record stays zero from the reset above, and
    // loadHistory then reports OK with an empty history.
    return true;
  }
  // Depth is in centimetres and time in minutes; historyNode turns them into metres and seconds.
  history.maxDepth = bytes[0] | (bytes[1] << 8);
  history.totalDiveTime = static_cast<std::uint32_t>(bytes[2] | (bytes[3] << 8));
  history.numberOfDives = static_cast<std::uint32_t>(bytes[4] | (bytes[5] << 8));
  return true;
}

bool readFreeDiveHistory(DiveAbs& device, std::uint32_t address,
                         DiveComputer::FreeDiveHistory& history) {
  std::uint8_t bytes[kFreeDiveSize];
  if (device.readEeprom(address, bytes, kFreeDiveSize) != DeviceResult::OK) return false;
  if (!device.IsCrcOk(bytes, kFreeDiveSize - 1)) {
    HLOG_ERROR("Free-dive history check byte does not match; reported as empty");
    // Zeroing the data lets the decoding below run as usual and produce an all-zero record, with
    // no separate path for a bad check byte.
    std::memset(bytes, 0, kFreeDiveSize - 1);
  }
  history.deepestDepth = le16(bytes) / 100.0;
  // Hours, minutes and seconds to seconds: 0, 2, 5 gives 125.
  history.deepestTime = bytes[2] * 3600u + bytes[3] * 60u + bytes[4];
  history.longestDepth = le16(bytes + 6) / 100.0;
  history.longestTime = bytes[8] * 3600u + bytes[9] * 60u + bytes[10];
  // A 32-bit count sent as two 16-bit halves, low half first.
  history.totalTime = le16(bytes + 12) | (le16(bytes + 14) << 16);
  history.numberOfDives = le16(bytes + 16);
  return true;
}

bool readPersonalInfo(DiveAbs& device, std::uint32_t address, DiveComputer::PersonalInfo& info) {
  info = DiveComputer::PersonalInfo();
  std::uint8_t bytes[DiveComputer::PersonalInfo::kSize];
  if (device.readEeprom(address, bytes, sizeof bytes) != DeviceResult::OK) return false;
  info = DiveComputer::PersonalInfo::fromDevice(bytes);
  return true;
}

// Copies the full fixed size whatever the length of the text, so all kSize bytes of info.text go
// to the device, including those after the end of a short text.
DeviceResult writePersonalInfo(DiveAbs& device, std::uint32_t address,
                               const DiveComputer::PersonalInfo& info) {
  std::uint8_t bytes[DiveComputer::PersonalInfo::kSize];
  std::memcpy(bytes, info.text, sizeof bytes);
  return device.writeEeprom(address, bytes, sizeof bytes);
}

bool readTissueSetting(DiveAbs& device, DiveComputer::TissueCalcSetting& t) {
  // Byte 2 starts at 2, the stored form of conservatism 0, so a failed read that leaves the buffer
  // alone decodes to 0 and not to -2. The setting is therefore filled in on failure too.
  std::uint8_t b[3] = {0, 0, 2};
  const bool read = device.readTissueCalcSetting(0, b, 3) == DeviceResult::OK;
  t.personal = static_cast<std::int32_t>(b[2]) - 2;
  t.altitude = b[1];
  return read;
}

// Does no range check: personal must be at least -2 and altitude must fit a byte, or the casts
// wrap.
DeviceResult writeTissueSetting(DiveAbs& device, const DiveComputer::TissueCalcSetting& t) {
  const std::uint8_t b[3] = {0, static_cast<std::uint8_t>(t.altitude),
                             static_cast<std::uint8_t>(t.personal + 2)};
  return device.writeTissueCalcSetting(0, b, 3);
}

bool readAlarm(DiveAbs& device, std::uint32_t id, DiveComputer::AlarmData& alarm) {
  alarm = DiveComputer::AlarmData();
  // Two numberings meet here: the buffer starts with the device's own number for the alarm, while
  // the call takes the id of the plans. alarmRecord and writeAlarm pair them the same way.
  std::uint8_t b[4] = {static_cast<std::uint8_t>(device.toDeviceAlarm(id)), 0, 0, 0};
  if (device.readAlarms(static_cast<std::uint8_t>(id), b, 4) != DeviceResult::OK) return false;
  alarm.enabled = b[1] != 0;
  // High byte first, matching alarmRecord.
  alarm.value = static_cast<std::uint32_t>((b[2] << 8) | b[3]);
  return true;
}

DeviceResult writeAlarm(DiveAbs& device, std::uint32_t id, const DiveComputer::AlarmData& alarm) {
  const auto b = alarmRecord(device, id, alarm.enabled, alarm.value);
  return device.writeAlarms(static_cast<std::uint8_t>(id), b.data(), 4);
}

bool readSetPoint(DiveAbs& device, DiveComputer::SetPoint& sp) {
  sp = DiveComputer::SetPoint();
  std::uint8_t b[8];
  if (device.readSetPoint(b, 8) != DeviceResult::OK) return false;
  sp.low = b[0];
  sp.high = b[1];
  sp.switchLowEnabled = b[2] != 0;
  sp.switchHighEnabled = b[3] != 0;
  sp.lowSwitchDepth = le16(b + 4);
  sp.highSwitchDepth = le16(b + 6);
  return true;
}

DeviceResult writeSetPoint(DiveAbs& device, const DiveComputer::SetPoint& sp) {
  const auto b = setPointRecord(sp);
  return device.writeSetPoint(b.data(), 8);
}

// --- Gases --------------------------------------------------------------------

void putMixtureEntry(std::uint8_t* bytes, const MixtureEntry& entry) {
  bytes[0] = static_cast<std::uint8_t>(entry.state);
  bytes[1] = static_cast<std::uint8_t>(entry.oxygen);
  bytes[2] = static_cast<std::uint8_t>(entry.helium);
  bytes[3] = static_cast<std::uint8_t>(entry.po2Limit);
  bytes[4] = static_cast<std::uint8_t>(entry.spare & 0xFF);
  bytes[5] = static_cast<std::uint8_t>((entry.spare >> 8) & 0xFF);
}

MixtureEntry mixtureEntryOf(const std::uint8_t* bytes) {
  MixtureEntry entry;
  entry.state = bytes[0];
  entry.oxygen = bytes[1];
  entry.helium = bytes[2];
  entry.po2Limit = bytes[3];
  entry.spare = le16(bytes + 4);
  return entry;
}

bool readMixtures(DiveAbs& device, std::size_t count, MixtureSet& set) {
  std::array<std::uint8_t, MixtureSet::kMixtures * kEntrySize> bytes{};
  // The buffer holds kMixtures entries, so a larger count is cut down before it sets the read
  // length.
  if (count > MixtureSet::kMixtures) count = MixtureSet::kMixtures;
  if (device.readMixtures(bytes.data(), static_cast<std::uint32_t>(count * kEntrySize)) !=
      DeviceResult::OK)
    return false;
  // The set is touched only after a successful read, which is what leaves it unchanged on failure.
  for (std::size_t i = 0; i < MixtureSet::kMixtures; ++i)
    set.mixtures[i] =
        i < count ? mixtureEntryOf(bytes.data() + kEntrySize * i) : MixtureEntry{0, 0, 0, 0, 0};
  return true;
}

// Diluents of the set are not sent here; a model that keeps them has to send them by its own
// writeMixtureSet.
DeviceResult writeMixtures(DiveAbs& device, std::size_t count, const MixtureSet& set) {
  std::array<std::uint8_t, MixtureSet::kMixtures * kEntrySize> bytes{};
  if (count > MixtureSet::kMixtures) count = MixtureSet::kMixtures;
  for (std::size_t i = 0; i < count; ++i)
    putMixtureEntry(bytes.data() + kEntrySize * i, set.mixtures[i]);
  return device.writeMixtures(bytes.data(), static_cast<std::uint32_t>(count * kEntrySize));
}

void addMixtureGas(ptree& gases, const MixtureEntry& entry, const GasRules& rules) {
  ptree& gas = gases.add_child("Gas", ptree());
  // The state byte comes from the device and may lie beyond the model's table, so it is compared
  // with stateCount before it is used as an index.
  gas.put("State", entry.state < rules.stateCount ? rules.states[entry.state] : kUnknownState);
  gas.put("Oxygen", entry.oxygen / 100.0);
  gas.put("Helium", entry.helium / 100.0);
  // Tenths of a bar to pascal, 14 to 140000, the reverse of the scaling in mixturesOrThrow.
  gas.put("PO2", entry.po2Limit * 10000u);
}

std::optional<MixtureSet> mixturesOf(const ptree& gases, const GasRules& rules) {
  try {
    return mixturesOrThrow(gases, rules);
  } catch (const InvalidPlan& bad) {
    HLOG_ERROR("Gases: \"%s\" missing or outside the device's range; nothing written",
               bad.key.c_str());
    return std::nullopt;
  }
}

DeviceResult loadGases(DiveAbs& device, const GasRules& rules, ptree& gases) {
  MixtureSet set;
  if (!readMixtures(device, rules.mixtures, set)) return DeviceResult::ERROR;
  for (std::size_t i = 0; i < rules.mixtures && i < MixtureSet::kMixtures; ++i)
    addMixtureGas(gases, set.mixtures[i], rules);
  // This closing entry has no "State", so mixturesOrThrow passes over it when the rules do not
  // require one.
  gases.add_child("Gas", ptree());
  return DeviceResult::OK;
}

DeviceResult saveGases(DiveAbs& device, const GasRules& rules, const ptree& gases) {
  const auto set = mixturesOf(gases, rules);
  if (!set) return DeviceResult::NOT_VALID_DATA;
  return writeMixtures(device, rules.mixtures, *set);
}

// --- Trees ----------------------------------------------------------------------

void putZmlAttributes(ptree& zml) {
  zml.put("<xmlattr>.Version", Holvine::getVersionString());
  // A fixed text, not the time at which the tree is built.
  zml.put("<xmlattr>.Modified", "2013-11-26T10:39:51");
  zml.put("<xmlattr>.xmlns:xsi", Util::kXsiNamespaceUri);
  zml.put("<xmlattr>.xmlns:xsd", Util::kXsdNamespaceUri);
  zml.put("<xmlattr>.xmlns", kZmlNamespace);
}

ptree deviceNode(DiveAbs& device) {
  ptree node;
  node.put("Name", device.getDeviceFamily());
  node.put("SerialNumber", device.getSerialNumber());
  node.put("Info.SW", device.getDeviceInfo().swVersion.toString());
  return node;
}

ptree historyNode(DiveAbs& device, const Shape& shape, bool* answered) {
  DiveComputer::DiveHistory history;
  bool read = readDiveHistory(device, shape.historyAddress, shape.historyReadSize, history);
  ptree node;
  node.add_child("Device", deviceNode(device));
  ptree& entry = node.add_child("Histories.History", ptree());
  entry.put("Type", "Scuba");
  // The scuba total is kept in minutes and the tree holds seconds, so 90 becomes 5400. The
  // free-dive total below goes in unscaled.
  entry.put("TotalTime", history.totalDiveTime * 60);
  entry.put("Logs", history.numberOfDives);
  entry.put("MaxDepth", history.maxDepth / 100.0);
  if (shape.freeDiveAddress != 0) {
    DiveComputer::FreeDiveHistory free;
    // The call stands left of && so that the free-dive record is still read when the scuba read
    // has failed; swapped, it would be skipped.
    read = readFreeDiveHistory(device, shape.freeDiveAddress, free) && read;
    // add_child appends a second "History" beside the scuba one; put would find and change the
    // first.
    ptree& freeEntry = node.get_child("Histories").add_child("History", ptree());
    freeEntry.put("Type", "Free");
    freeEntry.put("TotalTime", free.totalTime);
    freeEntry.put("Logs", free.numberOfDives);
    freeEntry.put("LongestDive.Time", free.longestTime);
    freeEntry.put("LongestDive.Depth", free.longestDepth);
    freeEntry.put("DeepestDive.Time", free.deepestTime);
    freeEntry.put("DeepestDive.Depth", free.deepestDepth);
  }
  if (answered) *answered = read;
  return node;
}

DeviceResult loadHistory(DiveAbs& device, const Shape& shape, ptree& history) {
  bool answered = false;
  // The tree is attached before the outcome is tested, so the caller has it even with ERROR.
  history.add_child("zml", historyNode(device, shape, &answered));
  if (answered) return DeviceResult::OK;
  HLOG_ERROR("loadHistory: the device did not answer the history read");
  return DeviceResult::ERROR;
}

DeviceResult loadSettings(DiveAbs& device, const Shape& shape, ptree& settings) {
  // add_child appends while get_child finds the first match, so settings should come in without a
  // "zml" child.
  settings.add_child("zml", ptree());
  DiveComputer::PersonalInfo info;
  const bool personal = readPersonalInfo(device, shape.personalAddress, info);
  ptree zml;
  zml.add_child("DeviceSettings.Device", deviceNode(device));
  zml.put("DeviceSettings.PersonalInfo", info.str());
  bool history = false;
  zml.add_child("DeviceHistory", historyNode(device, shape, &history));
  putZmlAttributes(zml);
  settings.get_child("zml") = zml;
  // Both reads have been made by now, and one failing does not stop the other; the tree is already
  // in place for either result.
  if (personal && history) return DeviceResult::OK;
  HLOG_ERROR("loadSettings: the device did not answer every record read");
  return DeviceResult::ERROR;
}

DeviceResult saveSettings(DiveAbs& device, const Shape& shape, const ptree& settings) {
  const auto inner = settings.get_child_optional("zml.DeviceSettings");
  // Accepts the full tree loadSettings builds as well as a bare node that holds "PersonalInfo"
  // directly. An empty text counts as present and is written; only a missing key is refused.
  const ptree& node = inner ? *inner : settings;
  const auto text = node.get_optional<std::string>("PersonalInfo");
  if (!text) {
    HLOG_ERROR("saveSettings: no PersonalInfo; nothing written");
    return DeviceResult::NOT_VALID_DATA;
  }
  return writePersonalInfo(device, shape.personalAddress,
                           DiveComputer::PersonalInfo(text->c_str()));
}

DeviceResult loadPlans(DiveAbs& device, const Shape& shape, ptree& plans) {
  plans.add_child("zml", ptree());
  ptree gases;
  DiveComputer::SetPoint sp;
  DiveComputer::TissueCalcSetting tissue;
  DiveComputer::AlarmData maxDepth, diveTime;
  // The chain stops at the first record that fails, and plans then holds just the empty "zml"
  // added above. The set point is asked for only on models that have one.
  if (shape.loadMixtures(gases) != DeviceResult::OK ||
      (shape.setPoint && !readSetPoint(device, sp)) || !readTissueSetting(device, tissue) ||
      !readAlarm(device, kAlarmMaxDepth, maxDepth) ||
      !readAlarm(device, kAlarmDiveTime, diveTime)) {
    HLOG_ERROR("loadPlans: the device did not answer every record");
    return DeviceResult::ERROR;
  }
  ptree diving;
  diving.add_child("Gases", gases);
  diving.put("Algorithm", shape.algorithm);
  // The mode is not read from the device. diveModeCode turns this name into 0 if the tree is saved
  // again.
  diving.put("DiveMode", "Air");
  if (shape.setPoint) {
    // Tenths of a bar to pascal: 13 gives 130000, which planRecordsOrThrow scales back to 13.
    diving.put("LowSetPoint", sp.low / 10.0 * 100000.0);
    diving.put("HighSetPoint", sp.high / 10.0 * 100000.0);
    diving.put("SwitchLowSetPoint.Enabled", sp.switchLowEnabled);
    diving.put("SwitchLowSetPoint.Depth", sp.lowSwitchDepth / 100.0);
    diving.put("SwitchHighSetPoint.Enabled", sp.switchHighEnabled);
    diving.put("SwitchHighSetPoint.Depth", sp.highSwitchDepth / 100.0);
  }
  diving.put("Altitude", tissue.altitude);
  diving.put("Conservatism", tissue.personal);

  ptree zml;
  zml.add_child("Plans.Plan.Diving", diving);
  ptree& plan = zml.get_child("Plans.Plan");
  plan.add_child("Device", deviceNode(device));
  plan.put("Alarms.MaxDepth.Enabled", maxDepth.enabled);
  plan.put("Alarms.MaxDepth.Depth", maxDepth.value / 100);
  plan.put("Alarms.DiveTime.Enabled", diveTime.enabled);
  // Minutes to seconds, undoing the 1/60 used when saving.
  plan.put("Alarms.DiveTime.Time", diveTime.value * 60);
  putZmlAttributes(zml);
  plans.get_child("zml") = zml;
  return DeviceResult::OK;
}

DeviceResult savePlans(DiveAbs& device, const Shape& shape, const ptree& plans) {
  const std::string name = device.getDeviceFamily();
  PlanRecords records;
  try {
    const ptree& diving = child(plans, "zml.Plans.Plan.Diving");
    const ptree& deviceTree = child(plans, "zml.Plans.Plan.Device");
    // A plan without a "Name" reads as empty here and is refused like one for another model.
    if (deviceTree.get<std::string>("Name", "") != name) {
      HLOG_ERROR("savePlans: the plans are not for a %s; nothing written", name.c_str());
      return DeviceResult::NOT_VALID_DATA;
    }
    // Everything that can refuse the plan happens up to this point; the commands below work from
    // finished records and no longer look at the tree.
    records = planRecordsOrThrow(device, shape, plans, diving);
  } catch (const InvalidPlan& bad) {
    HLOG_ERROR("savePlans: \"%s\" missing or outside the device's range; nothing written",
               bad.key.c_str());
    return DeviceResult::NOT_VALID_DATA;
  }

  // Each step runs only while result is OK, so the first failure is the one returned. Commands
  // sent before it are not taken back: if the tissue setting fails, the new mixtures and set point
  // are already on the device.
  DeviceResult result =
      shape.writesDiveMode ? device.writeDiveMode(records.diveMode) : DeviceResult::OK;
  if (result == DeviceResult::OK) result = shape.writeMixtureSet(records.mixtures);
  if (result == DeviceResult::OK && shape.setPoint)
    result = device.writeSetPoint(records.setPoint.data(), 8);
  if (result == DeviceResult::OK)
    result = device.writeTissueCalcSetting(0, records.tissue.data(), 3);
  if (result == DeviceResult::OK)
    result = device.writeAlarms(kAlarmMaxDepth, records.maxDepthAlarm.data(), 4);
  if (result == DeviceResult::OK)
    result = device.writeAlarms(kAlarmDiveTime, records.diveTimeAlarm.data(), 4);
  if (result != DeviceResult::OK)
    HLOG_ERROR("savePlans: the device refused a write: %s",
               EndDevice::getResultStr(result).c_str());
  return result;
}

// --- Log headers ----------------------------------------------------------------

std::string startTimeText(::Date date, TimeHMS time, bool checked) {
  if (checked) {
    // Date and time are judged separately: a good date with hour 25 keeps the date and only its
    // time becomes 01:00:00.
    if (date.year < 1980 || date.year > 2100 || date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > 31)
      date = ::Date{1980, 1, 1};
    if (time.hour > 23 || time.minute > 59 || time.second > 59) time = TimeHMS{1, 0, 0};
  }
  std::string start;
  Util::DateTimeToString(start, date, time);
  // Added only when the text has no fraction yet, so it can never be doubled.
  if (start.find('.') == std::string::npos) start += ".000";  // device times are whole seconds
  return start;
}

// --- Download -------------------------------------------------------------------

DeviceResult downloadDives(DiveAbs& device, const std::function<void()>& loadImage) {
  try {
    loadImage();
    ptree logs;
    device.ParseLogs(logs);
    Holvine::LogLibrary* library = device.getContext().logLibrary;
    // Thrown so that a missing library takes the same logged ERROR path as a device failure. The
    // test comes after parsing, so the image has been loaded by then.
    if (!library) throw DeviceException("no log library to store the dives in");
    device.StoreDiveLogs(logs, *library);
  } catch (const DeviceException& e) {
    HLOG_ERROR("loadExerciseLogs: failed with exception: %s", e.what());
    return DeviceResult::ERROR;
  }
  return DeviceResult::OK;
}

}  // namespace DiveComputerTrees
