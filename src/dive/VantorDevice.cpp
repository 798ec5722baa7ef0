// The Vantor dive computer: its device records, the settings, history and
// plans trees, and the dive download.
#include "dive/VantorDevice.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/Exceptions.h"
#include "core/Log.h"
#include "core/Version.h"
#include "storage/LogLibrary.h"

namespace {

using ptree = boost::property_tree::ptree;
using Varkel::DiveComputer;
using Varkel::DiveProfile::MixtureEntry;
using Varkel::DiveProfile::MixtureSet;

// Reads and writes the Vantor's records and converts them to and from the host's settings, history
// and plans trees. It handles diluents and a set point besides the open-circuit mixtures, so it
// has its own load and save code with the same all-checks-first rule. Getters and setters
// translate single records, and the tree methods are built on them. doSavePlans collects
// everything in PlanRecords before the first write, and InvalidPlan carries the name of a bad key
// to the handler that logs it. Downloads go through doLoadDevice, which fills memory, parses the
// dives and stores them.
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
  const double scaled = value * factor;
  // Must precede the comparison below: NaN is neither below 0 nor above max, so it would get
  // through and reach a conversion that is undefined for it.
  if (!std::isfinite(scaled)) return std::nullopt;
  // The offset is added to the truncated number, so it does not change the rounding: -1 with
  // offset 2 goes to -1.000001, then -1, then 1.
  const double whole = std::trunc(scaled + (scaled < 0 ? -kTolerance : kTolerance)) + offset;
  if (whole < 0 || whole > max) return std::nullopt;
  return static_cast<std::uint32_t>(whole);
}

// Reads and converts one host key; throws InvalidPlan naming it.
struct InvalidPlan {
  // The path as the caller gave it, such as "MaxDepth.Depth", so the log points to the exact value
  // in the tree.
  std::string key;
};

double number(const ptree& tree, const char* key) {
  const auto value = tree.get_optional<double>(key);
  // None stands for a missing key as well as for text that is not a number.
  if (!value) throw InvalidPlan{key};
  return *value;
}

std::uint32_t field(const ptree& tree, const char* key, double factor, std::uint32_t max,
                    std::int32_t offset = 0) {
  const auto value = deviceValue(number(tree, key), factor, max, offset);
  if (!value) throw InvalidPlan{key};
  return *value;
}

// A missing or unreadable switch is an error and not taken as off, so a damaged plan cannot
// silently disable an alarm or a set point change.
bool flag(const ptree& tree, const char* key) {
  const auto value = tree.get_optional<bool>(key);
  if (!value) throw InvalidPlan{key};
  return *value;
}

// Returns a reference into the given tree and copies nothing, so it must not be kept beyond the
// life of that tree.
const ptree& child(const ptree& tree, const char* key) {
  const auto node = tree.get_child_optional(key);
  if (!node) throw InvalidPlan{key};
  return *node;
}

// Exact counterpart of entryOf: six bytes, with spare in the last two, low byte first. Values are
// cut to their field width, so they must already fit. Change both functions together.
void putEntry(std::uint8_t* bytes, const MixtureEntry& entry) {
  bytes[0] = static_cast<std::uint8_t>(entry.state);
  bytes[1] = static_cast<std::uint8_t>(entry.oxygen);
  bytes[2] = static_cast<std::uint8_t>(entry.helium);
  bytes[3] = static_cast<std::uint8_t>(entry.po2Limit);
  bytes[4] = static_cast<std::uint8_t>(entry.spare & 0xFF);
  bytes[5] = static_cast<std::uint8_t>(entry.spare >> 8);
}

MixtureEntry entryOf(const std::uint8_t* bytes) {
  MixtureEntry entry;
  entry.state = bytes[0];
  entry.oxygen = bytes[1];
  entry.helium = bytes[2];
  entry.po2Limit = bytes[3];
  entry.spare = static_cast<std::uint32_t>(bytes[4] | (bytes[5] << 8));
  return entry;
}

std::uint8_t diveModeCode(const std::string& mode) {
  static const char* const kModes[] = {"Air", "EAN", "Gauge", "Free", "Mixed", "CCR"};
  // Starts at 1 because 0 is also the fallback: "Air" and any unknown text both give 0, while
  // "CCR" gives 5.
  for (std::uint8_t code = 1; code < 6; ++code)
    if (mode == kModes[code]) return code;
  return 0;
}

}  // namespace

// Everything savePlans sends, read and checked before the first command.
struct VantorDevice::PlanRecords {
  std::uint8_t diveMode = 0;
  // Kept as values and not as bytes, because writeMixtureSet splits them into the mixtures and
  // diluents records.
  MixtureSet mixtures;
  // Low and high set point, their two switch flags, then the low and the high switch depth, each
  // with the low byte first; the same layout as in setSetPoint.
  std::array<std::uint8_t, 8> setPoint{};
  // A leading 0, the altitude, and the conservatism shifted up by 2.
  std::array<std::uint8_t, 3> tissue{};
  // The device's alarm number, the enabled flag, then the value with its high byte first, unlike
  // the depths in setPoint.
  std::array<std::uint8_t, 4> maxDepthAlarm{};
  std::array<std::uint8_t, 4> diveTimeAlarm{};
};

VantorDevice::VantorDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache)
    : NerioUpgradeDevice(std::move(host), cache) {
  fillAlarmIds();
}

VantorDevice::VantorDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool flag)
    : NerioUpgradeDevice(std::move(host), flag) {
  fillAlarmIds();
}

VantorDevice::VantorDevice(const NspExtendedDeviceInfo& info,
                           std::shared_ptr<Tessarine::ProtocolHost> host)
    : NerioUpgradeDevice(info, std::move(host)) {
  fillAlarmIds();
}

VantorDevice::~VantorDevice() = default;

std::shared_ptr<EndDevice> VantorDevice::create(
    const std::shared_ptr<Tessarine::ProtocolHost>& host, DeviceInfoCache& cache) {
  return std::make_shared<VantorDevice>(host, cache);
}

std::shared_ptr<EndDevice> VantorDevice::create(
    const std::shared_ptr<Tessarine::ProtocolHost>& host) {
  return std::make_shared<VantorDevice>(host, false);
}

void VantorDevice::fillAlarmIds() {
  // The order of the entries matters: up to 11 they equal their positions, but position 12 holds
  // 13 and position 14 holds 26. The last two, 34 and 35, are at positions 26 and 27.
  mAlarmIds = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 13, 14,
               26, 27, 28, 29, 30, 31, 32, 33, 22, 23, 24, 25, 34, 35};
}

const DiveAbs::Config& VantorDevice::GetDeviceConfig() const {
  static const Config config{"Vantra", 65536, 36, 400, 60000, 240, 333};
  return config;
}

// --- Device records -----------------------------------------------------------

bool VantorDevice::getDiveHistory(DiveComputer::DiveHistory& history) {
  // Cleared first, so neither a failed read nor a bad check byte leaves older figures behind.
  history = DiveComputer::DiveHistory();
  std::uint8_t bytes[kHistorySize];
  if (readEeprom(kHistoryAddress, bytes, kHistorySize) != DeviceResult::OK) return false;
  // The last byte of the record checks all those before it. A mismatch still answers true with an
  // empty history, while false is kept for a read that failed.
  if (!IsCrcOk(bytes, kHistorySize - 1)) {
    HLOG_ERROR("Dive history check byte does not match; reported as empty");
    return true;
  }
  // Low byte first, in centimetres: 0xB8, 0x0B is 3000, which becomes 30 m in the history tree.
  history.maxDepth = bytes[0] | (bytes[1] << 8);
  history.totalDiveTime = static_cast<std::uint32_t>(bytes[2] | (bytes[3] << 8));
  history.numberOfDives = static_cast<std::uint32_t>(bytes[4] | (bytes[5] << 8));
  return true;
}

// Answers false without touching the argument, so callers must not use its contents.
bool VantorDevice::getFreeDiveHistory(DiveComputer::FreeDiveHistory&) { return false; }

bool VantorDevice::getPersonalInfo(DiveComputer::PersonalInfo& info) {
  info = DiveComputer::PersonalInfo();
  std::uint8_t bytes[DiveComputer::PersonalInfo::kSize];
  if (readEeprom(kPersonalAddress, bytes, sizeof bytes) != DeviceResult::OK) return false;
  info = DiveComputer::PersonalInfo::fromDevice(bytes);
  return true;
}

bool VantorDevice::setPersonalInfo(const DiveComputer::PersonalInfo& info) {
  std::uint8_t bytes[DiveComputer::PersonalInfo::kSize];
  // Copies the full field whatever the length of the text, so the old text is replaced to its end.
  std::memcpy(bytes, info.text, sizeof bytes);
  return writeEeprom(kPersonalAddress, bytes, sizeof bytes) == DeviceResult::OK;
}

bool VantorDevice::getSetPoint(DiveComputer::SetPoint& sp) {
  sp = DiveComputer::SetPoint();
  std::uint8_t b[8];
  if (readSetPoint(b, 8) != DeviceResult::OK) return false;
  // Set points are kept in tenths: 7 appears in the plans tree as 70000. The switch depths are in
  // centimetres, low byte first.
  sp.low = b[0];
  sp.high = b[1];
  sp.switchLowEnabled = b[2] != 0;
  sp.switchHighEnabled = b[3] != 0;
  sp.lowSwitchDepth = static_cast<std::uint32_t>(b[4] | (b[5] << 8));
  sp.highSwitchDepth = static_cast<std::uint32_t>(b[6] | (b[7] << 8));
  return true;
}

bool VantorDevice::setSetPoint(const DiveComputer::SetPoint& sp) {
  // Nothing is range-checked here. Set points must fit one byte and depths 16 bits, or their upper
  // bits are lost; doSavePlans enforces these limits through field.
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

bool VantorDevice::getTissueCalcSetting(DiveComputer::TissueCalcSetting& t) {
  // If the read fails and leaves the buffer alone, the preset 2 turns into conservatism 0 below.
  std::uint8_t b[3] = {0, 0, 2};
  const bool read = readTissueCalcSetting(0, b, 3) == DeviceResult::OK;
  // Stored shifted up by 2, so the unsigned byte can express -2 as 0; setTissueCalcSetting adds
  // the 2 again.
  t.personal = static_cast<std::int32_t>(b[2]) - 2;
  t.altitude = b[1];
  return read;
}

bool VantorDevice::setTissueCalcSetting(const DiveComputer::TissueCalcSetting& t) {
  const std::uint8_t b[3] = {0, static_cast<std::uint8_t>(t.altitude),
                             static_cast<std::uint8_t>(t.personal + 2)};
  return writeTissueCalcSetting(0, b, 3) == DeviceResult::OK;
}

bool VantorDevice::getAlarmData(std::uint32_t id, DiveComputer::AlarmData& alarm) {
  alarm = DiveComputer::AlarmData();
  // The device's number for the alarm goes in the first byte before the read, and the host's id is
  // passed as the argument.
  std::uint8_t b[4] = {static_cast<std::uint8_t>(toDeviceAlarm(id)), 0, 0, 0};
  if (readAlarms(static_cast<std::uint8_t>(id), b, 4) != DeviceResult::OK) return false;
  alarm.enabled = b[1] != 0;
  // High byte first, unlike the history and set point records: 0x0F, 0xA0 is 4000.
  alarm.value = static_cast<std::uint32_t>((b[2] << 8) | b[3]);
  return true;
}

bool VantorDevice::setAlarmData(std::uint32_t id, const DiveComputer::AlarmData& alarm) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(toDeviceAlarm(id)),
                             static_cast<std::uint8_t>(alarm.enabled ? 1 : 0),
                             static_cast<std::uint8_t>(alarm.value >> 8),
                             static_cast<std::uint8_t>(alarm.value & 0xFF)};
  return writeAlarms(static_cast<std::uint8_t>(id), b, 4) == DeviceResult::OK;
}

bool VantorDevice::getMixtures(MixtureSet& set) {
  // The set is reset at once and filled after both reads have succeeded. A failure therefore
  // leaves a default set, never new mixtures beside missing diluents.
  set = MixtureSet();
  std::uint8_t mixtures[MixtureSet::kMixtures * 6], diluents[MixtureSet::kDiluents * 6];
  if (readMixtures(mixtures, sizeof mixtures) != DeviceResult::OK) return false;
  if (readDiluents(diluents, sizeof diluents) != DeviceResult::OK) return false;
  for (std::size_t i = 0; i < MixtureSet::kMixtures; ++i)
    set.mixtures[i] = entryOf(mixtures + 6 * i);
  for (std::size_t i = 0; i < MixtureSet::kDiluents; ++i)
    set.diluents[i] = entryOf(diluents + 6 * i);
  return true;
}

bool VantorDevice::setMixtures(const MixtureSet& set) {
  return writeMixtureSet(set) == DeviceResult::OK;
}

DeviceResult VantorDevice::writeMixtureSet(const MixtureSet& set) {
  std::uint8_t mixtures[MixtureSet::kMixtures * 6], diluents[MixtureSet::kDiluents * 6];
  for (std::size_t i = 0; i < MixtureSet::kMixtures; ++i)
    putEntry(mixtures + 6 * i, set.mixtures[i]);
  for (std::size_t i = 0; i < MixtureSet::kDiluents; ++i)
    putEntry(diluents + 6 * i, set.diluents[i]);
  // Mixtures go first, and a refusal there keeps the diluents from being sent. If the diluents are
  // refused, the new mixtures are already on the device. setMixtures, saveMixtures and doSavePlans
  // all write through here.
  const DeviceResult result = writeMixtures(mixtures, sizeof mixtures);
  if (result != DeviceResult::OK) return result;
  return writeDiluents(diluents, sizeof diluents);
}

bool VantorDevice::setDiveMode(std::uint32_t mode) {
  return writeDiveMode(static_cast<std::uint8_t>(mode)) == DeviceResult::OK;
}

// --- Trees --------------------------------------------------------------------

void VantorDevice::putZmlAttributes(ptree& zml) {
  // Boost's XML writer turns children of "<xmlattr>" into attributes of the node, so this must be
  // given the "zml" node itself. put replaces existing values, so a second call adds no
  // duplicates.
  zml.put("<xmlattr>.Version", Holvine::getVersionString());
  zml.put("<xmlattr>.Modified", "2013-11-26T10:39:51");
  zml.put("<xmlattr>.xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  zml.put("<xmlattr>.xmlns:xsd", "http://www.w3.org/2001/XMLSchema");
  zml.put("<xmlattr>.xmlns", kZmlNamespace);
}

ptree VantorDevice::deviceNode() {
  ptree device;
  device.put("Name", kFamily);
  device.put("SerialNumber", getSerialNumber());
  device.put("Info.SW", getDeviceInfo().swVersion.toString());
  return device;
}

ptree VantorDevice::historyNode() {
  DiveComputer::DiveHistory history;
  // The answer is ignored because the record is cleared before reading: without a reading the
  // entry still exists, with empty figures.
  getDiveHistory(history);
  ptree node;
  node.add_child("Device", deviceNode());
  ptree& entry = node.add_child("Histories.History", ptree());
  entry.put("Type", "Scuba");
  // Minutes on the device, seconds in the tree: 45 becomes 2700.
  entry.put("TotalTime", history.totalDiveTime * 60);
  entry.put("Logs", history.numberOfDives);
  entry.put("MaxDepth", history.maxDepth / 100.0);
  return node;
}

DeviceResult VantorDevice::doLoadHistory(ptree& history) {
  history.add_child("zml", historyNode());
  return DeviceResult::OK;
}

DeviceResult VantorDevice::doLoadSettings(ptree& settings) {
  // The node is added empty and replaced once the local tree is complete. The caller's tree should
  // have no "zml" yet, since add_child would append a second one and get_child would then find the
  // first.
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

DeviceResult VantorDevice::doSaveSettings(const ptree& settings) {
  const auto inner = settings.get_child_optional("zml.DeviceSettings");
  // Takes either the tree made by doLoadSettings or a bare node that holds PersonalInfo itself.
  const ptree& node = inner ? *inner : settings;
  const auto text = node.get_optional<std::string>("PersonalInfo");
  if (!text) {
    HLOG_ERROR("saveSettings: no PersonalInfo; nothing written");
    return DeviceResult::NOT_VALID_DATA;
  }
  const DiveComputer::PersonalInfo info(text->c_str());
  std::uint8_t bytes[DiveComputer::PersonalInfo::kSize];
  std::memcpy(bytes, info.text, sizeof bytes);
  return writeEeprom(kPersonalAddress, bytes, sizeof bytes);
}

DeviceResult VantorDevice::loadMixtures(ptree& gases) {
  MixtureSet set;
  if (!getMixtures(set)) return DeviceResult::ERROR;
  const auto add = [&gases](const MixtureEntry& entry) {
    ptree& gas = gases.add_child("Gas", ptree());
    gas.put("State",
            entry.state < kMixtureStates.size() ? kMixtureStates[entry.state] : kUnknownState);
    gas.put("Oxygen", entry.oxygen / 100.0);
    gas.put("Helium", entry.helium / 100.0);
    // A limit byte of 14 is shown as 140000; mixturesOf divides by 10000 again.
    gas.put("PO2", entry.po2Limit * 10000u);
  };
  // Every entry is listed, unused ones included, with the mixtures ahead of the diluents.
  // mixturesOf tells them apart by State and not by this order.
  for (const MixtureEntry& entry : set.mixtures) add(entry);
  for (const MixtureEntry& entry : set.diluents) add(entry);
  return DeviceResult::OK;
}

std::optional<MixtureSet> VantorDevice::mixturesOf(const ptree& gases) {
  MixtureSet set;
  // Entries left without a gas have to be sent with state 0, whatever the type's default state is.
  for (MixtureEntry& e : set.mixtures) e.state = 0;
  for (MixtureEntry& e : set.diluents) e.state = 0;
  std::size_t mixtures = 0, diluents = 0;
  try {
    for (const auto& [key, gas] : gases) {
      // Attributes appear as an ordinary child and have no State, so without this test they would
      // reject the whole tree below.
      if (key == "<xmlattr>") continue;
      const auto state = gas.get_optional<std::string>("State");
      // A gas without a State is an error here, while a State that is present but not one of the
      // three names is passed over, with its values unread.
      if (!state) throw InvalidPlan{"State"};
      MixtureEntry entry;
      if (*state == "Diluent") {
        entry.state = 3;
      } else if (*state == "Primary" || *state == "Secondary") {
        entry.state = *state == "Primary" ? 1 : 2;
      } else {
        continue;
      }
      // Oxygen and helium are fractions in the tree and whole percents on the device: 0.32 becomes
      // 32. The values are checked before the limits on the number of gases, so even a surplus gas
      // must be valid.
      entry.oxygen = field(gas, "Oxygen", 100.0, kByte);
      entry.helium = field(gas, "Helium", 100.0, kByte);
      entry.po2Limit = gas.get_child_optional("PO2") ? field(gas, "PO2", 1.0 / 10000.0, kByte) : 0;
      entry.spare = 0;
      if (entry.state == 3) {
        // Each kind has its own counter, so mixtures and diluents may be interleaved in the tree
        // and are still packed from entry 0. Gases beyond the space are ignored.
        if (diluents < MixtureSet::kDiluents) set.diluents[diluents++] = entry;
      } else if (mixtures < MixtureSet::kMixtures) {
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

DeviceResult VantorDevice::saveMixtures(const ptree& gases) {
  const auto set = mixturesOf(gases);
  if (!set) return DeviceResult::NOT_VALID_DATA;
  return writeMixtureSet(*set);
}

DeviceResult VantorDevice::doLoadPlans(ptree& plans) {
  plans.add_child("zml", ptree());
  ptree gases;
  DiveComputer::SetPoint sp;
  DiveComputer::TissueCalcSetting tissue;
  DiveComputer::AlarmData maxDepth, diveTime;
  // Stops at the first unanswered record. The values are put into the tree only after all five
  // have been read, so the caller's "zml" stays empty on ERROR.
  if (loadMixtures(gases) != DeviceResult::OK || !getSetPoint(sp) ||
      !getTissueCalcSetting(tissue) || !getAlarmData(kAlarmMaxDepth, maxDepth) ||
      !getAlarmData(kAlarmDiveTime, diveTime)) {
    HLOG_ERROR("loadPlans: the device did not answer every record");
    return DeviceResult::ERROR;
  }
  ptree diving;
  diving.add_child("Gases", gases);
  diving.put("Algorithm", kAlgorithm);
  diving.put("DiveMode", "Air");
  // Reverses the scaling used in doSavePlans: 13 becomes 130000, which is multiplied by 10 and
  // divided by 100000 to give 13 again.
  diving.put("LowSetPoint", sp.low / 10.0 * 100000.0);
  diving.put("HighSetPoint", sp.high / 10.0 * 100000.0);
  diving.put("SwitchLowSetPoint.Enabled", sp.switchLowEnabled);
  diving.put("SwitchLowSetPoint.Depth", sp.lowSwitchDepth / 100.0);
  diving.put("SwitchHighSetPoint.Enabled", sp.switchHighEnabled);
  diving.put("SwitchHighSetPoint.Depth", sp.highSwitchDepth / 100.0);
  diving.put("Altitude", tissue.altitude);
  diving.put("Conservatism", tissue.personal);

  ptree zml;
  zml.add_child("Plans.Plan.Diving", diving);
  // Plans.Plan exists because the line above created it on the way to Diving; get_child would
  // throw for a missing path.
  ptree& plan = zml.get_child("Plans.Plan");
  plan.add_child("Device", deviceNode());
  plan.put("Alarms.MaxDepth.Enabled", maxDepth.enabled);
  plan.put("Alarms.MaxDepth.Depth", maxDepth.value / 100);
  plan.put("Alarms.DiveTime.Enabled", diveTime.enabled);
  plan.put("Alarms.DiveTime.Time", diveTime.value * 60);
  putZmlAttributes(zml);
  plans.get_child("zml") = zml;
  return DeviceResult::OK;
}

DeviceResult VantorDevice::doSavePlans(const ptree& plans) {
  PlanRecords records;
  try {
    const ptree& diving = child(plans, "zml.Plans.Plan.Diving");
    const ptree& device = child(plans, "zml.Plans.Plan.Device");
    // Decided before any value is read, so a plan for another model is refused for its name and
    // not for a key it does not have.
    if (device.get<std::string>("Name", "") != kFamily) {
      HLOG_ERROR("savePlans: the plans are not for a %s; nothing written", kFamily);
      return DeviceResult::NOT_VALID_DATA;
    }
    records.diveMode = diveModeCode(diving.get<std::string>("DiveMode", ""));
    // mixturesOf handles its own InvalidPlan and has already logged the bad gas, so this returns
    // without a second message.
    const auto set = mixturesOf(child(diving, "Gases"));
    if (!set) return DeviceResult::NOT_VALID_DATA;
    records.mixtures = *set;
    // The factor turns 70000 into 7. The result must fit one byte, so a value of 2560000 (256) is
    // refused.
    const std::uint32_t low = field(diving, "LowSetPoint", 10.0 / 100000.0, kByte);
    const std::uint32_t high = field(diving, "HighSetPoint", 10.0 / 100000.0, kByte);
    // Metres become centimetres in 16 bits, so depths up to 655.35 are accepted.
    const std::uint32_t lowDepth = field(diving, "SwitchLowSetPoint.Depth", 100.0, kWord);
    const std::uint32_t highDepth = field(diving, "SwitchHighSetPoint.Depth", 100.0, kWord);
    // The braces place the bytes in the order getSetPoint reads them, and the flags become 0 or 1.
    records.setPoint = {static_cast<std::uint8_t>(low),
                        static_cast<std::uint8_t>(high),
                        static_cast<std::uint8_t>(flag(diving, "SwitchLowSetPoint.Enabled")),
                        static_cast<std::uint8_t>(flag(diving, "SwitchHighSetPoint.Enabled")),
                        static_cast<std::uint8_t>(lowDepth & 0xFF),
                        static_cast<std::uint8_t>(lowDepth >> 8),
                        static_cast<std::uint8_t>(highDepth & 0xFF),
                        static_cast<std::uint8_t>(highDepth >> 8)};
    // Offset 2 makes -2 the lowest conservatism accepted, stored as 0.
    records.tissue = {0, static_cast<std::uint8_t>(field(diving, "Altitude", 1.0, kByte)),
                      static_cast<std::uint8_t>(field(diving, "Conservatism", 1.0, kByte, 2))};
    const ptree& alarms = child(plans, "zml.Plans.Plan.Alarms");
    const std::uint32_t depth = field(alarms, "MaxDepth.Depth", 100.0, kWord);
    // Whole minutes are kept: 3600 seconds gives 60, and 3630 gives 60 as well.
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

  // All checks are done by now, so the first write happens with a complete set of records. Later
  // writes depend on the result before them, and earlier ones are not taken back when one fails.
  DeviceResult result = writeDiveMode(records.diveMode);
  if (result == DeviceResult::OK) result = writeMixtureSet(records.mixtures);
  if (result == DeviceResult::OK) result = writeSetPoint(records.setPoint.data(), 8);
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

DeviceResult VantorDevice::doLoadDevice() {
  // Without this, a second download would leave two "device" children, since add_child does not
  // replace.
  mDeviceTree.clear();
  mDeviceTree.add_child("device", getDeviceInfoTree());
  mSerialNumber = getSerialNumber();
  try {
    // The order is fixed: memory is loaded, then parsed, then stored. A DeviceException from any
    // of the three skips the rest and becomes ERROR.
    loadExerciseLogsDump();
    ptree logs;
    ParseLogs(logs);
    StoreDiveLogs(logs, Holvine::LogLibrary::appInstance());
  } catch (const DeviceException& e) {
    HLOG_ERROR("loadExerciseLogs: failed with exception: %s", e.what());
    return DeviceResult::ERROR;
  }
  return DeviceResult::OK;
}

// Runs the complete download, so the device tree and serial number are renewed along with the
// logs.
DeviceResult VantorDevice::doLoadDiveLogs() { return doLoadDevice(); }

DeviceResult VantorDevice::doSaveDevice() { return DeviceResult::NOT_IMPLEMENTED; }
