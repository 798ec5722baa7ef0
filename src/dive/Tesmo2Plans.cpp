// The records, settings and plans of the models with the Tesmo2 plan
// shape.
#include "dive/Tesmo2Plans.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "core/Exceptions.h"
#include "core/Log.h"
#include "dive/VantorDevice.h"
#include "storage/LogLibrary.h"

namespace Tesmo2Plans {
namespace {

using Varkel::DiveProfile::MixtureEntry;

// Translates between a dive computer's byte records and the property trees the host works with,
// for models whose plans share one shape. Records are read and written through the DiveAbs passed
// in, and no state is kept here between calls. Loading reads the records first and then builds a
// tree from them. Saving goes the other way: field, flag and child pull values out of the tree and
// throw InvalidPlan for a missing or unfitting one. mixturesOf and savePlans catch that exception
// before any command is sent, so a rejected tree leaves the device as it was.
constexpr std::uint32_t kByte = 0xFF;
constexpr std::uint32_t kWord = 0xFFFF;
// Counted in device units, after scaling: 28.9999995 becomes 29, while 28.99 still truncates to
// 28.
constexpr double kTolerance = 1e-6;
// Bytes of one mixture on the device: state, oxygen, helium, PO2 limit, then a 16-bit spare with
// its low byte first. readMixtures and writeMixtures both step by this size, so their layouts must
// change together.
constexpr std::size_t kEntrySize = 6;

// A key that is missing or whose value does not fit its device field.
struct InvalidPlan {
  std::string key;
};

// value times factor plus offset, truncated toward zero after the
// tolerance; throws InvalidPlan when it does not fit 0..max.
std::uint32_t field(const ptree& tree, const char* key, double factor, std::uint32_t max,
                    std::int32_t offset = 0) {
  // Text that does not parse as a number gives none here too, so it is reported in the same way as
  // a missing key.
  const auto value = tree.get_optional<double>(key);
  if (!value) throw InvalidPlan{key};
  const double scaled = *value * factor;
  // NaN compares false with everything, so it would pass the range test below, and converting it
  // to an integer is undefined. This check has to come before both.
  if (!std::isfinite(scaled)) throw InvalidPlan{key};
  // The tolerance follows the sign and the offset is added after truncation. Conservatism -2 with
  // offset 2 goes to -2.000001, then -2, then 0. Without an offset, -0.5 truncates to zero and is
  // accepted.
  const double whole = std::trunc(scaled + (scaled < 0 ? -kTolerance : kTolerance)) + offset;
  if (whole < 0 || whole > max) throw InvalidPlan{key};
  return static_cast<std::uint32_t>(whole);
}

// There is no default: an alarm without a readable Enabled key rejects the whole plan instead of
// being sent as switched off.
bool flag(const ptree& tree, const char* key) {
  const auto value = tree.get_optional<bool>(key);
  if (!value) throw InvalidPlan{key};
  return *value;
}

// The key may be a dotted path. The reference points into the caller's tree, so that tree must
// outlive it and keep the node.
const ptree& child(const ptree& tree, const char* key) {
  const auto node = tree.get_child_optional(key);
  if (!node) throw InvalidPlan{key};
  return *node;
}

std::uint8_t diveModeCode(const std::string& mode) {
  static const char* const kModes[] = {"Air", "EAN", "Gauge", "Free", "Mixed"};
  // Code 0 is both "Air" and the answer for any text not in the table, so the loop can start at 1.
  // An unknown or absent mode therefore does not reject a plan; it is sent as 0.
  for (std::uint8_t code = 1; code < 5; ++code)
    if (mode == kModes[code]) return code;
  return 0;
}

std::array<std::uint8_t, 4> alarmRecord(DiveAbs& device, std::uint32_t id, bool enabled,
                                        std::uint32_t value) {
  // Alarm values go high byte first, the reverse of the history and mixture records. A depth of
  // 4000 cm is 0x0FA0 and is stored as 0x0F, 0xA0. The value must fit 16 bits, since higher bits
  // are dropped by the casts.
  return {static_cast<std::uint8_t>(device.toDeviceAlarm(id)),
          static_cast<std::uint8_t>(enabled ? 1 : 0), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value & 0xFF)};
}

}  // namespace

// --- Device records -----------------------------------------------------------

bool readDiveHistory(DiveAbs& device, std::uint32_t address, std::uint32_t readSize,
                     DiveComputer::DiveHistory& history) {
  // Cleared before anything can fail, so a false answer does not leave the figures of an earlier
  // read in place.
  history = DiveComputer::DiveHistory();
  std::array<std::uint8_t, 16> bytes{};
  // Six data bytes and their check byte need at least 7; the upper bound keeps the read inside the
  // 16-byte buffer.
  if (readSize < 7 || readSize > bytes.size()) return false;
  if (device.readEeprom(address, bytes.data(), readSize) != DeviceResult::OK) return false;
  // A bad check byte counts as an answered read with an empty history, so the caller gets true and
  // zeros. Only a refused size or a failed read gives false.
  if (!device.IsCrcOk(bytes.data(), 6)) {
    HLOG_ERROR("Dive history check byte does not match; reported as empty");
    return true;
  }
  // Low byte first: 0xB8, 0x0B is 0x0BB8, or 3000 cm, which historyNode shows as 30 m.
  history.maxDepth = bytes[0] | (bytes[1] << 8);
  history.totalDiveTime = static_cast<std::uint32_t>(bytes[2] | (bytes[3] << 8));
  history.numberOfDives = static_cast<std::uint32_t>(bytes[4] | (bytes[5] << 8));
  return true;
}

bool readPersonalInfo(DiveAbs& device, std::uint32_t address, DiveComputer::PersonalInfo& info) {
  info = DiveComputer::PersonalInfo();
  std::uint8_t bytes[DiveComputer::PersonalInfo::kSize];
  if (device.readEeprom(address, bytes, sizeof bytes) != DeviceResult::OK) return false;
  info = DiveComputer::PersonalInfo::fromDevice(bytes);
  return true;
}

DeviceResult writePersonalInfo(DiveAbs& device, std::uint32_t address,
                               const DiveComputer::PersonalInfo& info) {
  std::uint8_t bytes[DiveComputer::PersonalInfo::kSize];
  // The whole fixed-size field is copied and written, so a shorter new text also replaces the tail
  // of the old one.
  std::memcpy(bytes, info.text, sizeof bytes);
  return device.writeEeprom(address, bytes, sizeof bytes);
}

bool readTissueSetting(DiveAbs& device, DiveComputer::TissueCalcSetting& t) {
  // The preset 2 in the last byte stands for conservatism 0, so a failed read that leaves the
  // buffer alone gives 0 and not -2.
  std::uint8_t b[3] = {0, 0, 2};
  const bool read = device.readTissueCalcSetting(0, b, 3) == DeviceResult::OK;
  // The device stores conservatism shifted up by 2 to keep it unsigned: byte 0 is -2, byte 2 is 0
  // and byte 3 is 1. writeTissueSetting applies the opposite shift.
  t.personal = static_cast<std::int32_t>(b[2]) - 2;
  t.altitude = b[1];
  return read;
}

DeviceResult writeTissueSetting(DiveAbs& device, const DiveComputer::TissueCalcSetting& t) {
  // No range check is made here, so callers must keep the altitude within 0..255 and the
  // conservatism at -2 or above. savePlans gets those limits from field instead.
  const std::uint8_t b[3] = {0, static_cast<std::uint8_t>(t.altitude),
                             static_cast<std::uint8_t>(t.personal + 2)};
  return device.writeTissueCalcSetting(0, b, 3);
}

bool readAlarm(DiveAbs& device, std::uint32_t id, DiveComputer::AlarmData& alarm) {
  alarm = DiveComputer::AlarmData();
  // The first byte carries the device's own number for the alarm before the read, while the call
  // itself takes the host's id. writeAlarm keeps the same split.
  std::uint8_t b[4] = {static_cast<std::uint8_t>(device.toDeviceAlarm(id)), 0, 0, 0};
  if (device.readAlarms(static_cast<std::uint8_t>(id), b, 4) != DeviceResult::OK) return false;
  alarm.enabled = b[1] != 0;
  alarm.value = static_cast<std::uint32_t>((b[2] << 8) | b[3]);
  return true;
}

DeviceResult writeAlarm(DiveAbs& device, std::uint32_t id, const DiveComputer::AlarmData& alarm) {
  const auto b = alarmRecord(device, id, alarm.enabled, alarm.value);
  return device.writeAlarms(static_cast<std::uint8_t>(id), b.data(), 4);
}

bool readMixtures(DiveAbs& device, std::size_t count, MixtureSet& set) {
  std::array<std::uint8_t, MixtureSet::kMixtures * kEntrySize> bytes{};
  // Must come before the byte count is computed, because the buffer holds kMixtures entries and no
  // more. With a count of 3 the device is asked for 18 bytes.
  if (count > MixtureSet::kMixtures) count = MixtureSet::kMixtures;
  if (device.readMixtures(bytes.data(), static_cast<std::uint32_t>(count * kEntrySize)) !=
      DeviceResult::OK)
    return false;
  for (std::size_t i = 0; i < MixtureSet::kMixtures; ++i) {
    MixtureEntry entry{0, 0, 0, 0, 0};
    // Entries past the device's count are overwritten with zeros, so a set reused from another
    // model does not keep its extra mixtures.
    if (i < count) {
      const std::uint8_t* e = bytes.data() + kEntrySize * i;
      entry = MixtureEntry{e[0], e[1], e[2], e[3], static_cast<std::uint32_t>(e[4] | (e[5] << 8))};
    }
    set.mixtures[i] = entry;
  }
  return true;
}

DeviceResult writeMixtures(DiveAbs& device, std::size_t count, const MixtureSet& set) {
  std::array<std::uint8_t, MixtureSet::kMixtures * kEntrySize> bytes{};
  if (count > MixtureSet::kMixtures) count = MixtureSet::kMixtures;
  // Just the first count entries are encoded and sent; later ones in the set are dropped without
  // an error. Each field is narrowed to a byte, so values must already fit, as those from
  // mixturesOrThrow do.
  for (std::size_t i = 0; i < count; ++i) {
    const MixtureEntry& m = set.mixtures[i];
    std::uint8_t* e = bytes.data() + kEntrySize * i;
    e[0] = static_cast<std::uint8_t>(m.state);
    e[1] = static_cast<std::uint8_t>(m.oxygen);
    e[2] = static_cast<std::uint8_t>(m.helium);
    e[3] = static_cast<std::uint8_t>(m.po2Limit);
    e[4] = static_cast<std::uint8_t>(m.spare & 0xFF);
    e[5] = static_cast<std::uint8_t>((m.spare >> 8) & 0xFF);
  }
  return device.writeMixtures(bytes.data(), static_cast<std::uint32_t>(count * kEntrySize));
}

// --- Trees ----------------------------------------------------------------------

ptree deviceNode(DiveAbs& device, const char* family) {
  ptree node;
  node.put("Name", family);
  node.put("SerialNumber", device.getSerialNumber());
  node.put("Info.SW", device.getDeviceInfo().swVersion.toString());
  return node;
}

ptree historyNode(DiveAbs& device, const char* family, const DiveComputer::DiveHistory& history) {
  ptree node;
  node.add_child("Device", deviceNode(device, family));
  ptree& entry = node.add_child("Histories.History", ptree());
  entry.put("Type", "Scuba");
  // The device counts minutes and the tree holds seconds: 90 becomes 5400.
  entry.put("TotalTime", history.totalDiveTime * 60);
  entry.put("Logs", history.numberOfDives);
  entry.put("MaxDepth", history.maxDepth / 100.0);
  return node;
}

void putSettings(ptree& settings, DiveAbs& device, const char* family,
                 const DiveComputer::PersonalInfo& info, const ptree& history) {
  // Expects a tree without a "zml" child. add_child appends even when one exists, and the
  // get_child at the end would then fill the older one.
  settings.add_child("zml", ptree());
  ptree zml;
  zml.add_child("DeviceSettings.Device", deviceNode(device, family));
  zml.put("DeviceSettings.PersonalInfo", info.str());
  zml.add_child("DeviceHistory", history);
  VantorDevice::putZmlAttributes(zml);
  settings.get_child("zml") = zml;
}

DeviceResult saveSettings(DiveAbs& device, std::uint32_t address, const ptree& settings) {
  const auto inner = settings.get_child_optional("zml.DeviceSettings");
  // Accepts the full tree that putSettings builds as well as a bare node with PersonalInfo
  // directly under it.
  const ptree& node = inner ? *inner : settings;
  const auto text = node.get_optional<std::string>("PersonalInfo");
  if (!text) {
    HLOG_ERROR("saveSettings: no PersonalInfo; nothing written");
    return DeviceResult::NOT_VALID_DATA;
  }
  return writePersonalInfo(device, address, DiveComputer::PersonalInfo(text->c_str()));
}

void putGases(ptree& gases, const MixtureSet& set, std::size_t count) {
  const auto& names = VantorDevice::kMixtureStates;
  for (std::size_t i = 0; i < count && i < MixtureSet::kMixtures; ++i) {
    const MixtureEntry& entry = set.mixtures[i];
    ptree& gas = gases.add_child("Gas", ptree());
    // The state is a raw device byte used as an index, so it is checked against the table first; a
    // byte beyond it gets the unknown name.
    gas.put("State", entry.state < names.size() ? names[entry.state] : VantorDevice::kUnknownState);
    gas.put("Oxygen", entry.oxygen / 100.0);
    gas.put("Helium", entry.helium / 100.0);
    // mixturesOrThrow divides by the same 10000, so a limit byte of 16 is shown as 160000 and
    // comes back as 16.
    gas.put("PO2", entry.po2Limit * 10000u);
  }
  gases.add_child("Gas", ptree());
}

namespace {

MixtureSet mixturesOrThrow(const ptree& gases, std::size_t count) {
  MixtureSet set;
  // Entries that no gas fills must go out with state 0, so the states are set here and do not
  // depend on the type's defaults.
  for (MixtureEntry& e : set.mixtures) e.state = 0;
  for (MixtureEntry& e : set.diluents) e.state = 0;
  std::size_t used = 0;
  for (const auto& [key, gas] : gases) {
    const auto state = gas.get_optional<std::string>("State");
    // Gases in other states are skipped before their values are read, which also lets the empty
    // "Gas" that putGases appends pass. The used ones are packed together: Primary, an unused one,
    // then Secondary fill entries 0 and 1.
    if (!state || (*state != "Primary" && *state != "Secondary")) continue;
    MixtureEntry entry;
    entry.state = *state == "Primary" ? 1 : 2;
    entry.oxygen = field(gas, "Oxygen", 100.0, kByte);
    entry.helium = field(gas, "Helium", 100.0, kByte);
    // PO2 may be absent and then counts as 0, but a PO2 that is present has to fit a byte after
    // the division.
    entry.po2Limit = gas.get_child_optional("PO2") ? field(gas, "PO2", 1.0 / 10000.0, kByte) : 0;
    entry.spare = 0;
    // Reached after the values are checked, so a surplus gas is left out of the set but still
    // rejects the tree when one of its values is bad.
    if (used < count && used < MixtureSet::kMixtures) set.mixtures[used++] = entry;
  }
  return set;
}

}  // namespace

std::optional<MixtureSet> mixturesOf(const ptree& gases, std::size_t count) {
  try {
    // savePlans calls mixturesOrThrow directly, so that a bad gas ends in its own handler and is
    // logged once, as a plan error.
    return mixturesOrThrow(gases, count);
  } catch (const InvalidPlan& bad) {
    HLOG_ERROR("Gases: \"%s\" missing or outside the device's range; nothing written",
               bad.key.c_str());
    return std::nullopt;
  }
}

DeviceResult loadGases(DiveAbs& device, std::size_t count, ptree& gases) {
  MixtureSet set;
  if (!readMixtures(device, count, set)) return DeviceResult::ERROR;
  putGases(gases, set, count);
  return DeviceResult::OK;
}

DeviceResult saveGases(DiveAbs& device, std::size_t count, const ptree& gases) {
  const auto set = mixturesOf(gases, count);
  if (!set) return DeviceResult::NOT_VALID_DATA;
  // The same count limits both the filling and the sending, so the whole record is replaced and
  // unused entries are sent with state 0.
  return writeMixtures(device, count, *set);
}

DeviceResult loadPlans(DiveAbs& device, const PlanShape& shape,
                       const std::function<DeviceResult(ptree&)>& loadMixtures, ptree& plans) {
  // Added before the device is asked, so after an ERROR the caller's tree holds an empty "zml".
  plans.add_child("zml", ptree());
  ptree gases;
  DiveComputer::TissueCalcSetting tissue;
  DiveComputer::AlarmData maxDepth, diveTime;
  // Evaluation stops at the first record that fails, and the later ones are not requested.
  if (loadMixtures(gases) != DeviceResult::OK || !readTissueSetting(device, tissue) ||
      !readAlarm(device, kAlarmMaxDepth, maxDepth) ||
      !readAlarm(device, kAlarmDiveTime, diveTime)) {
    HLOG_ERROR("loadPlans: the device did not answer every record");
    return DeviceResult::ERROR;
  }
  ptree diving;
  diving.add_child("Gases", gases);
  diving.put("Algorithm", kAlgorithm);
  diving.put("DiveMode", "Air");
  diving.put("Altitude", tissue.altitude);
  diving.put("Conservatism", tissue.personal);

  ptree zml;
  zml.add_child("Plans.Plan.Diving", diving);
  // get_child throws for a missing path, so this has to follow the add_child that creates
  // Plans.Plan.
  ptree& plan = zml.get_child("Plans.Plan");
  plan.add_child("Device", deviceNode(device, shape.family));
  plan.put("Alarms.MaxDepth.Enabled", maxDepth.enabled);
  plan.put("Alarms.MaxDepth.Depth", maxDepth.value / 100);
  plan.put("Alarms.DiveTime.Enabled", diveTime.enabled);
  plan.put("Alarms.DiveTime.Time", diveTime.value * 60);
  VantorDevice::putZmlAttributes(zml);
  plans.get_child("zml") = zml;
  return DeviceResult::OK;
}

DeviceResult savePlans(DiveAbs& device, const PlanShape& shape, const ptree& plans) {
  std::uint8_t diveMode = 0;
  MixtureSet mixtures;
  std::array<std::uint8_t, 3> tissue{};
  std::array<std::uint8_t, 4> maxDepthAlarm{}, diveTimeAlarm{};
  try {
    const ptree& diving = child(plans, "zml.Plans.Plan.Diving");
    const ptree& deviceTree = child(plans, "zml.Plans.Plan.Device");
    // Checked before any value is converted, so a plan for another model is refused as such and
    // not for a key it lacks.
    if (deviceTree.get<std::string>("Name", "") != shape.family) {
      HLOG_ERROR("savePlans: the plans are not for a %s; nothing written", shape.family);
      return DeviceResult::NOT_VALID_DATA;
    }
    if (shape.writesDiveMode) diveMode = diveModeCode(diving.get<std::string>("DiveMode", ""));
    mixtures = mixturesOrThrow(child(diving, "Gases"), shape.mixtures);
    // Conservatism travels with offset 2, so the accepted host range is -2..253; -3 would give -1
    // and is refused.
    tissue = {0, static_cast<std::uint8_t>(field(diving, "Altitude", 1.0, kByte)),
              static_cast<std::uint8_t>(field(diving, "Conservatism", 1.0, kByte, 2))};
    const ptree& alarms = child(plans, "zml.Plans.Plan.Alarms");
    const std::uint32_t depth = field(alarms, "MaxDepth.Depth", 100.0, kWord);
    // Seconds become whole minutes: 3600 gives 60, and 90 gives 1.
    const std::uint32_t time = field(alarms, "DiveTime.Time", 1.0 / 60.0, kWord);
    maxDepthAlarm = alarmRecord(device, kAlarmMaxDepth, flag(alarms, "MaxDepth.Enabled"), depth);
    diveTimeAlarm = alarmRecord(device, kAlarmDiveTime, flag(alarms, "DiveTime.Enabled"), time);
  } catch (const InvalidPlan& bad) {
    HLOG_ERROR("savePlans: \"%s\" missing or outside the device's range; nothing written",
               bad.key.c_str());
    return DeviceResult::NOT_VALID_DATA;
  }

  // From here on the device changes. Each write runs only if the one before it succeeded, and
  // nothing is undone, so records sent before a failure stay on the device.
  DeviceResult result = shape.writesDiveMode ? device.writeDiveMode(diveMode) : DeviceResult::OK;
  if (result == DeviceResult::OK) result = writeMixtures(device, shape.mixtures, mixtures);
  if (result == DeviceResult::OK) result = device.writeTissueCalcSetting(0, tissue.data(), 3);
  if (result == DeviceResult::OK)
    result = device.writeAlarms(kAlarmMaxDepth, maxDepthAlarm.data(), 4);
  if (result == DeviceResult::OK)
    result = device.writeAlarms(kAlarmDiveTime, diveTimeAlarm.data(), 4);
  if (result != DeviceResult::OK)
    HLOG_ERROR("savePlans: the device refused a write: %s",
               EndDevice::getResultStr(result).c_str());
  return result;
}

// --- Download -------------------------------------------------------------------

DeviceResult downloadDives(DiveAbs& device, const std::function<void()>& loadImage) {
  // loadImage has to fill the memory before ParseLogs walks it. Only DeviceException is turned
  // into ERROR; other exceptions pass to the caller.
  try {
    loadImage();
    ptree logs;
    device.ParseLogs(logs);
    device.StoreDiveLogs(logs, Holvine::LogLibrary::appInstance());
  } catch (const DeviceException& e) {
    HLOG_ERROR("loadExerciseLogs: failed with exception: %s", e.what());
    return DeviceResult::ERROR;
  }
  return DeviceResult::OK;
}

}  // namespace Tesmo2Plans
