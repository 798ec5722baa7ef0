// The upgraded series' shared operations: the device records at the
// family's common addresses, the settings, history and plans trees with
// their checked writes, the gases of a gases tree, the dive download and
// the pieces every log header parser of the family shares.
#include <cmath>
#include <cstring>

#include "common/DateTime.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "core/Version.h"
#include "dive/NerioUpgradeDevice.h"
#include "storage/LogLibrary.h"

namespace {

using ptree = boost::property_tree::ptree;
using Varkel::DiveComputer;

// The largest values that a one-byte and a two-byte device field can hold, used as upper limits by
// field.
constexpr std::uint32_t kByte = 0xFF;
constexpr std::uint32_t kWord = 0xFFFF;
// Values the library wrote as fractions (0.29) come back a hair below the
// whole number (28.999999999999996) when scaled; this much is forgiven
// before truncating.
constexpr double kTolerance = 1e-6;

// The host value times factor, truncated toward zero after the tolerance,
// when it fits 0..max; none otherwise (NaN and infinities too).
std::optional<std::uint32_t> deviceValue(double value, double factor, std::uint32_t max,
                                         std::int32_t offset = 0) {
  // Worked through: 0.29 * 100 is 28.999999999999996, the tolerance lifts it just above 29, and
  // truncation gives 29. The offset is added after that, so a value of -2 with offset 2 becomes 0.
  const double scaled = value * factor;
  if (!std::isfinite(scaled)) return std::nullopt;
  // The tolerance points away from zero. If it were added to negative values too, -2 would become
  // -1.999999 and truncate to -1.
  const double whole = std::trunc(scaled + (scaled < 0 ? -kTolerance : kTolerance)) + offset;
  // The range is tested while the value is still a double, since converting a double that does not
  // fit an unsigned integer is undefined.
  if (whole < 0 || whole > max) return std::nullopt;
  return static_cast<std::uint32_t>(whole);
}

// Reads and converts one host key; throws InvalidPlan naming it.
struct InvalidPlan {
  // The path as it was asked for, relative to the tree searched. mixturesOf and doSavePlans log
  // it. The struct does not derive from std::exception, so a handler for that type would not catch
  // it.
  std::string key;
};

// get_optional gives nothing both for a missing key and for text that is not a number, so both end
// in InvalidPlan.
double number(const ptree& tree, const char* key) {
  const auto value = tree.get_optional<double>(key);
  if (!value) throw InvalidPlan{key};
  return *value;
}

// Callers use this for every host number that goes into a device byte or word, so the later
// narrowing casts lose no bits.
std::uint32_t field(const ptree& tree, const char* key, double factor, std::uint32_t max,
                    std::int32_t offset = 0) {
  const auto value = deviceValue(number(tree, key), factor, max, offset);
  if (!value) throw InvalidPlan{key};
  return *value;
}

// There is no default: a missing or unreadable switch rejects the whole plan instead of counting
// as off.
bool flag(const ptree& tree, const char* key) {
  const auto value = tree.get_optional<bool>(key);
  if (!value) throw InvalidPlan{key};
  return *value;
}

// The result refers into the caller's tree and is valid only while that tree lives unchanged.
const ptree& child(const ptree& tree, const char* key) {
  const auto node = tree.get_child_optional(key);
  if (!node) throw InvalidPlan{key};
  return *node;
}

// The position in kModes is the device code. "Gauge" gives 2, and "CCR" gives 5 only for
// closed-circuit models. The search starts at 1 because 0, "Air", is also the answer for an
// unknown text.
std::uint8_t diveModeCode(const std::string& mode, bool closedCircuit) {
  static const char* const kModes[] = {"Air", "EAN", "Gauge", "Free", "Mixed", "CCR"};
  const std::uint8_t last = closedCircuit ? 6 : 5;
  for (std::uint8_t code = 1; code < last; ++code)
    if (mode == kModes[code]) return code;
  return 0;
}

// Low byte first: the bytes 0x10, 0x27 give 0x2710, which is 10000.
std::uint32_t le16(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

// Everything savePlans sends, read and checked before the first command.
struct NerioUpgradeDevice::PlanRecords {
  // The arrays hold the bytes exactly as they are sent, so the write phase of doSavePlans has
  // nothing left to convert or to reject.
  std::uint8_t diveMode = 0;
  MixtureSet mixtures;
  // Low and high pressure, the two switch flags, then the two depths with the low byte first.
  std::array<std::uint8_t, 8> setPoint{};
  std::array<std::uint8_t, 3> tissue{};
  // Device alarm number, enabled flag, then the value with the high byte first, the opposite of
  // the set point depths.
  std::array<std::uint8_t, 4> maxDepthAlarm{};
  std::array<std::uint8_t, 4> diveTimeAlarm{};
};

// --- Device records -----------------------------------------------------------

bool NerioUpgradeDevice::getDiveHistory(DiveComputer::DiveHistory& history) {
  // False means the device could not be read. A record with a bad check byte returns true with all
  // fields zero, so true does not prove that the device held a history.
  history = DiveComputer::DiveHistory();
  std::uint8_t bytes[kHistorySize];
  if (readEeprom(kHistoryAddress, bytes, kHistorySize) != DeviceResult::OK) return false;
  // The check byte is the last one of the record, hence the length less one.
  if (!IsCrcOk(bytes, kHistorySize - 1)) {
    HLOG_ERROR("Dive history check byte does not match; reported as empty");
    return true;
  }
  history.maxDepth = bytes[0] | (bytes[1] << 8);
  history.totalDiveTime = static_cast<std::uint32_t>(bytes[2] | (bytes[3] << 8));
  history.numberOfDives = static_cast<std::uint32_t>(bytes[4] | (bytes[5] << 8));
  return true;
}

// On a failed read the caller's record is left untouched, so callers that ignore the result should
// pass a fresh one, as historyNode does.
bool NerioUpgradeDevice::readFreeDiveHistory(DiveComputer::FreeDiveHistory& history) {
  std::uint8_t bytes[kFreeDiveSize];
  if (readEeprom(kFreeDiveAddress, bytes, kFreeDiveSize) != DeviceResult::OK) return false;
  if (!IsCrcOk(bytes, kFreeDiveSize - 1)) {
    HLOG_ERROR("Free-dive history check byte does not match; reported as empty");
    // Zeroing the bytes lets the normal decoding below run on and yield zero in every field.
    std::memset(bytes, 0, kFreeDiveSize - 1);
  }
  // Stored in centimetres: 1234 becomes 12.34 metres.
  history.deepestDepth = le16(bytes) / 100.0;
  // Hours, minutes and seconds in one byte each: 0, 2, 5 gives 125 seconds.
  history.deepestTime = bytes[2] * 3600u + bytes[3] * 60u + bytes[4];
  history.longestDepth = le16(bytes + 6) / 100.0;
  history.longestTime = bytes[8] * 3600u + bytes[9] * 60u + bytes[10];
  // Two 16-bit halves, the low one first: 0x5180 and 0x0001 make 0x15180, which is 86400.
  history.totalTime = le16(bytes + 12) | (le16(bytes + 14) << 16);
  history.numberOfDives = le16(bytes + 16);
  return true;
}

// The text is cleared before the read, so a failure leaves an empty text and not the caller's old
// one.
bool NerioUpgradeDevice::getPersonalInfo(DiveComputer::PersonalInfo& info) {
  info = DiveComputer::PersonalInfo();
  std::uint8_t bytes[DiveComputer::PersonalInfo::kSize];
  if (readEeprom(kPersonalAddress, bytes, sizeof bytes) != DeviceResult::OK) return false;
  info = DiveComputer::PersonalInfo::fromDevice(bytes);
  return true;
}

// All 40 bytes go out, including the terminator and what follows it, so the full field on the
// device is replaced.
bool NerioUpgradeDevice::setPersonalInfo(const DiveComputer::PersonalInfo& info) {
  std::uint8_t bytes[DiveComputer::PersonalInfo::kSize];
  std::memcpy(bytes, info.text, sizeof bytes);
  return writeEeprom(kPersonalAddress, bytes, sizeof bytes) == DeviceResult::OK;
}

bool NerioUpgradeDevice::readSetPointRecord(DiveComputer::SetPoint& sp) {
  sp = DiveComputer::SetPoint();
  std::uint8_t b[8];
  if (readSetPoint(b, 8) != DeviceResult::OK) return false;
  // The layout must stay equal to that of writeSetPointRecord and of the set point bytes in
  // doSavePlans. Any nonzero flag byte counts as enabled.
  sp.low = b[0];
  sp.high = b[1];
  sp.switchLowEnabled = b[2] != 0;
  sp.switchHighEnabled = b[3] != 0;
  sp.lowSwitchDepth = le16(b + 4);
  sp.highSwitchDepth = le16(b + 6);
  return true;
}

// The casts keep only the low bits, so the caller must bring pressures up to 255 and depths up to
// 65535. doSavePlans does not come through here; it checks its values with field.
bool NerioUpgradeDevice::writeSetPointRecord(const DiveComputer::SetPoint& sp) {
  const std::uint8_t b[8] = {static_cast<std::uint8_t>(sp.low),
                             static_cast<std::uint8_t>(sp.high),
                             static_cast<std::uint8_t>(sp.switchLowEnabled ? 1 : 0),
                             static_cast<std::uint8_t>(sp.switchHighEnabled ? 1 : 0),
                             static_cast<std::uint8_t>(sp.lowSwitchDepth & 0xFF),
                             static_cast<std::uint8_t>(sp.lowSwitchDepth >> 8),
                             static_cast<std::uint8_t>(sp.highSwitchDepth & 0xFF),
                             static_cast<std::uint8_t>(sp.highSwitchDepth >> 8)};
  return writeSetPoint(b, 8) == DeviceResult::OK;
}

bool NerioUpgradeDevice::getTissueCalcSetting(DiveComputer::TissueCalcSetting& t) {
  // The preset 2 is the stored form of personal 0. If the read fails without touching the buffer,
  // t still gets 0 for both values along with the false result.
  std::uint8_t b[3] = {0, 0, 2};
  const bool read = readTissueCalcSetting(0, b, 3) == DeviceResult::OK;
  // Stored plus 2 so that negative settings fit a byte: 0 means -2 and 4 means +2.
  t.personal = static_cast<std::int32_t>(b[2]) - 2;
  t.altitude = b[1];
  return read;
}

bool NerioUpgradeDevice::setTissueCalcSetting(const DiveComputer::TissueCalcSetting& t) {
  const std::uint8_t b[3] = {0, static_cast<std::uint8_t>(t.altitude),
                             static_cast<std::uint8_t>(t.personal + 2)};
  return writeTissueCalcSetting(0, b, 3) == DeviceResult::OK;
}

bool NerioUpgradeDevice::getAlarmData(std::uint32_t id, DiveComputer::AlarmData& alarm) {
  alarm = DiveComputer::AlarmData();
  // The first byte carries the device's own alarm number into the read, while readAlarms itself is
  // given the host's id.
  std::uint8_t b[4] = {static_cast<std::uint8_t>(toDeviceAlarm(id)), 0, 0, 0};
  if (readAlarms(static_cast<std::uint8_t>(id), b, 4) != DeviceResult::OK) return false;
  alarm.enabled = b[1] != 0;
  // High byte first: 0x0F, 0xA0 gives 4000, which is 40 metres for the depth alarm.
  alarm.value = static_cast<std::uint32_t>((b[2] << 8) | b[3]);
  return true;
}

// Builds the same four bytes that getAlarmData takes apart. Only the low 16 bits of the value are
// sent.
bool NerioUpgradeDevice::setAlarmData(std::uint32_t id, const DiveComputer::AlarmData& alarm) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(toDeviceAlarm(id)),
                             static_cast<std::uint8_t>(alarm.enabled ? 1 : 0),
                             static_cast<std::uint8_t>(alarm.value >> 8),
                             static_cast<std::uint8_t>(alarm.value & 0xFF)};
  return writeAlarms(static_cast<std::uint8_t>(id), b, 4) == DeviceResult::OK;
}

bool NerioUpgradeDevice::setDiveMode(std::uint32_t mode) {
  return writeDiveMode(static_cast<std::uint8_t>(mode)) == DeviceResult::OK;
}

// --- Gases --------------------------------------------------------------------

void NerioUpgradeDevice::putMixtureEntry(std::uint8_t* bytes, const MixtureEntry& entry) {
  // Fills exactly six bytes, so the caller's buffer needs that much room. mixtureEntryOf reads the
  // same layout back; change both together.
  bytes[0] = static_cast<std::uint8_t>(entry.state);
  bytes[1] = static_cast<std::uint8_t>(entry.oxygen);
  bytes[2] = static_cast<std::uint8_t>(entry.helium);
  bytes[3] = static_cast<std::uint8_t>(entry.po2Limit);
  bytes[4] = static_cast<std::uint8_t>(entry.spare & 0xFF);
  bytes[5] = static_cast<std::uint8_t>(entry.spare >> 8);
}

NerioUpgradeDevice::MixtureEntry NerioUpgradeDevice::mixtureEntryOf(const std::uint8_t* bytes) {
  MixtureEntry entry;
  entry.state = bytes[0];
  entry.oxygen = bytes[1];
  entry.helium = bytes[2];
  entry.po2Limit = bytes[3];
  entry.spare = le16(bytes + 4);
  return entry;
}

void NerioUpgradeDevice::addMixtureGas(ptree& gases, const MixtureEntry& entry) const {
  const Family& f = family();
  // add_child appends, so each call gives one more "Gas" element. put_child would replace the one
  // before.
  ptree& gas = gases.add_child("Gas", ptree());
  // The state comes from a device byte and may lie beyond the model's table, so it is checked
  // before it is used as an index.
  gas.put("State", entry.state < f.mixtureStateCount ? f.mixtureStates[entry.state] : kUnknownState);
  gas.put("Oxygen", entry.oxygen / 100.0);
  gas.put("Helium", entry.helium / 100.0);
  // Tenths of a bar to pascals: 14 becomes 140000. mixturesOf divides by the same 10000.
  gas.put("PO2", entry.po2Limit * 10000u);
}

// Fills the slots from the front in tree order, so skipped entries leave no gaps. Slots without a
// gas keep state 0 and the default contents. One bad value rejects the whole set.
std::optional<NerioUpgradeDevice::MixtureSet> NerioUpgradeDevice::mixturesOf(
    const ptree& gases) const {
  const Family& f = family();
  MixtureSet set;
  for (MixtureEntry& e : set.mixtures) e.state = 0;
  for (MixtureEntry& e : set.diluents) e.state = 0;
  std::size_t mixtures = 0, diluents = 0;
  try {
    for (const auto& [key, gas] : gases) {
      // The property tree keeps an element's attributes in this child, which is not a gas.
      if (key == "<xmlattr>") continue;
      const auto state = gas.get_optional<std::string>("State");
      if (!state) {
        if (f.stateRequired) throw InvalidPlan{"State"};
        continue;  // an empty entry, as the model's own gases list ends
      }
      MixtureEntry entry;
      // On a model without diluents, a "Diluent" gas fails this test and ends in the last branch,
      // where it is skipped without an error.
      if (*state == "Diluent" && f.diluents > 0) {
        entry.state = 3;
      } else if (*state == "Primary" || *state == "Secondary") {
        entry.state = *state == "Primary" ? 1 : 2;
      } else {
        continue;
      }
      entry.oxygen = field(gas, "Oxygen", 100.0, kByte);
      entry.helium = field(gas, "Helium", 100.0, kByte);
      // A gas without "PO2" gets the limit 0, but one that is present and out of range still
      // rejects the set. 140000 pascals become 14.
      entry.po2Limit = gas.get_child_optional("PO2") ? field(gas, "PO2", 1.0 / 10000.0, kByte) : 0;
      entry.spare = 0;
      // Gases beyond the model's count are dropped, though their values were checked above. The
      // family's counts must not exceed the array sizes of MixtureSet, 8 and 3.
      if (entry.state == 3) {
        if (diluents < f.diluents) set.diluents[diluents++] = entry;
      } else if (mixtures < f.mixtures) {
        set.mixtures[mixtures++] = entry;
      }
    }
  } catch (const InvalidPlan& bad) {
    HLOG_ERROR("Gases: \"%s\" missing or outside the device's range; nothing written",
               bad.key.c_str());
    return std::nullopt;
  }
  return set;
}

// --- Trees --------------------------------------------------------------------

void NerioUpgradeDevice::putZmlAttributes(ptree& zml) {
  // The XML writer turns the children of "<xmlattr>" into attributes of the element wherever that
  // node stands, so callers may add the content first.
  zml.put("<xmlattr>.Version", Holvine::getVersionString());
  zml.put("<xmlattr>.Modified", "2013-11-26T10:39:51");
  zml.put("<xmlattr>.xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  zml.put("<xmlattr>.xmlns:xsd", "http://www.w3.org/2001/XMLSchema");
  zml.put("<xmlattr>.xmlns", kZmlNamespace);
}

NerioUpgradeDevice::ptree NerioUpgradeDevice::deviceNode() {
  ptree device;
  // doSavePlans compares this name with getDeviceFamily and refuses a plan that carries another,
  // so the two must come from the same source.
  device.put("Name", getDeviceFamily());
  device.put("SerialNumber", getSerialNumber());
  device.put("Info.SW", getDeviceInfo().swVersion.toString());
  return device;
}

// The results of both reads are ignored. Each record starts at zero, so a device that does not
// answer shows up as a history of zeros.
NerioUpgradeDevice::ptree NerioUpgradeDevice::historyNode() {
  DiveComputer::DiveHistory history;
  getDiveHistory(history);
  ptree node;
  node.add_child("Device", deviceNode());
  ptree& entry = node.add_child("Histories.History", ptree());
  entry.put("Type", "Scuba");
  // The record counts minutes and the tree seconds: 90 becomes 5400.
  entry.put("TotalTime", history.totalDiveTime * 60);
  entry.put("Logs", history.numberOfDives);
  entry.put("MaxDepth", history.maxDepth / 100.0);
  if (family().freeDives) {
    DiveComputer::FreeDiveHistory free;
    readFreeDiveHistory(free);
    // Appended beside the first "History" element. The free-dive record already holds metres and
    // seconds, so its values go in unconverted.
    ptree& freeEntry = node.get_child("Histories").add_child("History", ptree());
    freeEntry.put("Type", "Free");
    freeEntry.put("TotalTime", free.totalTime);
    freeEntry.put("Logs", free.numberOfDives);
    freeEntry.put("LongestDive.Time", free.longestTime);
    freeEntry.put("LongestDive.Depth", free.longestDepth);
    freeEntry.put("DeepestDive.Time", free.deepestTime);
    freeEntry.put("DeepestDive.Depth", free.deepestDepth);
  }
  return node;
}

DeviceResult NerioUpgradeDevice::doLoadHistory(ptree& history) {
  history.add_child("zml", historyNode());
  return DeviceResult::OK;
}

DeviceResult NerioUpgradeDevice::doLoadSettings(ptree& settings) {
  // The placeholder is needed by get_child at the end, which throws if the node is missing and
  // replaces the first "zml" it finds. The caller's tree should therefore not hold one yet.
  settings.add_child("zml", ptree());
  DiveComputer::PersonalInfo info;
  getPersonalInfo(info);
  ptree zml;
  zml.add_child("DeviceSettings.Device", deviceNode());
  zml.put("DeviceSettings.PersonalInfo", info.str());
  zml.add_child("DeviceHistory", historyNode());
  putZmlAttributes(zml);
  settings.get_child("zml") = zml;
  return DeviceResult::OK;
}

// Writes the personal text and nothing else of the tree. Both a full document and the bare
// settings node are accepted.
DeviceResult NerioUpgradeDevice::doSaveSettings(const ptree& settings) {
  const auto inner = settings.get_child_optional("zml.DeviceSettings");
  const ptree& node = inner ? *inner : settings;
  const auto text = node.get_optional<std::string>("PersonalInfo");
  if (!text) {
    HLOG_ERROR("saveSettings: no PersonalInfo; nothing written");
    return DeviceResult::NOT_VALID_DATA;
  }
  // The constructor cuts longer text to 39 characters.
  const DiveComputer::PersonalInfo info(text->c_str());
  std::uint8_t bytes[DiveComputer::PersonalInfo::kSize];
  std::memcpy(bytes, info.text, sizeof bytes);
  // Written directly and not through setPersonalInfo, whose bool would hide which DeviceResult
  // came back.
  return writeEeprom(kPersonalAddress, bytes, sizeof bytes);
}

// All records are read before the plan is built, so it is either complete or absent. After an
// error the caller's tree holds just the empty "zml" node.
DeviceResult NerioUpgradeDevice::doLoadPlans(ptree& plans) {
  const Family& f = family();
  plans.add_child("zml", ptree());
  ptree gases;
  DiveComputer::SetPoint sp;
  DiveComputer::TissueCalcSetting tissue;
  DiveComputer::AlarmData maxDepth, diveTime;
  // The first failed read stops the chain. The set point is asked for only on models that have
  // one.
  if (loadMixtures(gases) != DeviceResult::OK || (f.setPoint && !readSetPointRecord(sp)) ||
      !getTissueCalcSetting(tissue) || !getAlarmData(kAlarmMaxDepth, maxDepth) ||
      !getAlarmData(kAlarmDiveTime, diveTime)) {
    HLOG_ERROR("loadPlans: the device did not answer every record");
    return DeviceResult::ERROR;
  }
  ptree diving;
  diving.add_child("Gases", gases);
  diving.put("Algorithm", f.algorithm);
  diving.put("DiveMode", "Air");
  if (f.setPoint) {
    // Tenths of a bar to pascals: 13 becomes 130000. doSavePlans reverses it, with the tolerance
    // of deviceValue absorbing rounding.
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
  plan.add_child("Device", deviceNode());
  plan.put("Alarms.MaxDepth.Enabled", maxDepth.enabled);
  plan.put("Alarms.MaxDepth.Depth", maxDepth.value / 100);
  plan.put("Alarms.DiveTime.Enabled", diveTime.enabled);
  // Minutes to seconds: 60 becomes 3600.
  plan.put("Alarms.DiveTime.Time", diveTime.value * 60);
  putZmlAttributes(zml);
  plans.get_child("zml") = zml;
  return DeviceResult::OK;
}

// Works in two phases: everything is read and checked into records first, then sent. A plan with a
// missing or unfit value therefore changes nothing on the device.
DeviceResult NerioUpgradeDevice::doSavePlans(const ptree& plans) {
  const Family& f = family();
  const std::string name = getDeviceFamily();
  PlanRecords records;
  try {
    const ptree& diving = child(plans, "zml.Plans.Plan.Diving");
    const ptree& device = child(plans, "zml.Plans.Plan.Device");
    if (device.get<std::string>("Name", "") != name) {
      HLOG_ERROR("savePlans: the plans are not for a %s; nothing written", name.c_str());
      return DeviceResult::NOT_VALID_DATA;
    }
    // A missing or unknown mode does not reject the plan but becomes code 0, "Air".
    records.diveMode = diveModeCode(diving.get<std::string>("DiveMode", ""), f.closedCircuit);
    const auto set = mixturesOf(child(diving, "Gases"));
    // mixturesOf has already logged the key at fault.
    if (!set) return DeviceResult::NOT_VALID_DATA;
    records.mixtures = *set;
    if (f.setPoint) {
      // Pascals to tenths of a bar: 130000 becomes 13, and more than 255 tenths is rejected.
      const std::uint32_t low = field(diving, "LowSetPoint", 10.0 / 100000.0, kByte);
      const std::uint32_t high = field(diving, "HighSetPoint", 10.0 / 100000.0, kByte);
      // Metres to centimetres: 6.4 becomes 640. Two bytes hold at most 65535, so a depth over
      // 655.35 metres is rejected.
      const std::uint32_t lowDepth = field(diving, "SwitchLowSetPoint.Depth", 100.0, kWord);
      const std::uint32_t highDepth = field(diving, "SwitchHighSetPoint.Depth", 100.0, kWord);
      records.setPoint = {static_cast<std::uint8_t>(low),
                          static_cast<std::uint8_t>(high),
                          static_cast<std::uint8_t>(flag(diving, "SwitchLowSetPoint.Enabled")),
                          static_cast<std::uint8_t>(flag(diving, "SwitchHighSetPoint.Enabled")),
                          static_cast<std::uint8_t>(lowDepth & 0xFF),
                          static_cast<std::uint8_t>(lowDepth >> 8),
                          static_cast<std::uint8_t>(highDepth & 0xFF),
                          static_cast<std::uint8_t>(highDepth >> 8)};
    }
    // The offset 2 stores a conservatism of -2 as 0; anything that truncates to -3 or less comes
    // out negative and is rejected.
    records.tissue = {0, static_cast<std::uint8_t>(field(diving, "Altitude", 1.0, kByte)),
                      static_cast<std::uint8_t>(field(diving, "Conservatism", 1.0, kByte, 2))};
    const ptree& alarms = child(plans, "zml.Plans.Plan.Alarms");
    const std::uint32_t depth = field(alarms, "MaxDepth.Depth", 100.0, kWord);
    // Seconds to whole minutes, with the rest cut off: 3600 gives 60 and 90 gives 1.
    const std::uint32_t time = field(alarms, "DiveTime.Time", 1.0 / 60.0, kWord);
    records.maxDepthAlarm = {static_cast<std::uint8_t>(toDeviceAlarm(kAlarmMaxDepth)),
                             static_cast<std::uint8_t>(flag(alarms, "MaxDepth.Enabled")),
                             static_cast<std::uint8_t>(depth >> 8),
                             static_cast<std::uint8_t>(depth & 0xFF)};
    records.diveTimeAlarm = {static_cast<std::uint8_t>(toDeviceAlarm(kAlarmDiveTime)),
                             static_cast<std::uint8_t>(flag(alarms, "DiveTime.Enabled")),
                             static_cast<std::uint8_t>(time >> 8),
                             static_cast<std::uint8_t>(time & 0xFF)};
  } catch (const InvalidPlan& bad) {
    HLOG_ERROR("savePlans: \"%s\" missing or outside the device's range; nothing written",
               bad.key.c_str());
    return DeviceResult::NOT_VALID_DATA;
  }

  // Each write runs only if the one before succeeded, and the first failure is returned. Nothing
  // is rolled back, so records sent before a refused write stay changed on the device.
  DeviceResult result = writeDiveMode(records.diveMode);
  if (result == DeviceResult::OK) result = writeMixtureSet(records.mixtures);
  // On other models records.setPoint keeps its zeros and must not be sent.
  if (result == DeviceResult::OK && f.setPoint)
    result = writeSetPoint(records.setPoint.data(), 8);
  if (result == DeviceResult::OK) result = writeTissueCalcSetting(0, records.tissue.data(), 3);
  if (result == DeviceResult::OK)
    result = writeAlarms(kAlarmMaxDepth, records.maxDepthAlarm.data(), 4);
  if (result == DeviceResult::OK)
    result = writeAlarms(kAlarmDiveTime, records.diveTimeAlarm.data(), 4);
  if (result != DeviceResult::OK)
    HLOG_ERROR("savePlans: the device refused a write: %s", getResultStr(result).c_str());
  return result;
}

// --- Download -----------------------------------------------------------------

DeviceResult NerioUpgradeDevice::doLoadDevice() {
  // Cleared first, because add_child would otherwise append a second "device" node on a repeated
  // download.
  mDeviceTree.clear();
  mDeviceTree.add_child("device", getDeviceInfoTree());
  mSerialNumber = getSerialNumber();
  // A failed memory read arrives here as a DeviceException from loadExerciseLogsDump and becomes
  // ERROR. Other exception types pass through to the caller.
  try {
    loadExerciseLogsDump();
    ptree logs;
    ParseLogs(logs);
    // The number of stored dives is not used, so the result is OK even when every dive was already
    // in the library.
    StoreDiveLogs(logs, Holvine::LogLibrary::appInstance());
  } catch (const DeviceException& e) {
    HLOG_ERROR("loadExerciseLogs: failed with exception: %s", e.what());
    return DeviceResult::ERROR;
  }
  return DeviceResult::OK;
}

DeviceResult NerioUpgradeDevice::doLoadDiveLogs() { return doLoadDevice(); }

DeviceResult NerioUpgradeDevice::doSaveDevice() { return DeviceResult::NOT_IMPLEMENTED; }

// --- Log headers --------------------------------------------------------------

std::string NerioUpgradeDevice::headerStartTime(const std::uint8_t* at) {
  ::Date date{static_cast<std::uint16_t>(le16(at)), at[2], at[3]};
  TimeHMS time{at[4], at[5], at[6]};
  // An unset or damaged date is replaced as a whole and not field by field, so parts of it are not
  // mixed with defaults.
  if (date.year < 1980 || date.year > 2100 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > 31)
    date = ::Date{1980, 1, 1};
  if (time.hour > 23 || time.minute > 59 || time.second > 59) time = TimeHMS{1, 0, 0};
  std::string start;
  Util::DateTimeToString(start, date, time);
  // Gives the same three-digit fraction that DiveAbs::logTimeText writes.
  if (start.find('.') == std::string::npos) start += ".000";  // device times are whole seconds
  return start;
}

// Returns the bytes used by the header and its descriptors together, for example 100 + 20 = 120,
// or 0 when no descriptor was parsed. size must be at least headerSize, since the unsigned
// subtraction would wrap.
std::uint32_t NerioUpgradeDevice::finishLogHeader(std::uint32_t position, std::uint32_t size,
                                                  std::uint32_t headerSize,
                                                  std::uint8_t paramCount, std::uint8_t interval,
                                                  std::uint8_t startState,
                                                  const std::uint8_t* flags, ptree& tree) {
  // Set ahead of ParseRecordConfig, which is not handed the count as an argument; keep this order.
  mParamCount = paramCount;
  const std::uint32_t descriptors =
      ParseRecordConfig(AddLogOffset(position, headerSize), size - headerSize);
  // The interval and the start flags are set even when no descriptor was found, so callers must go
  // by the return value.
  mSampleInterval = interval;
  SetStartFlags(startState, flags, 4, tree);
  return descriptors > 0 ? headerSize + descriptors : 0;
}
