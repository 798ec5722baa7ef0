// The 32 KiB dive computers' shared part: the memory image, the device
// records, the settings and history trees, the download, and the log
// header and alarm blocks of both series.
#include "dive/compact/CompactDiveDevice.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/DateTime.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "device/StructMap.h"
#include "dive/DiveComputerTrees.h"

namespace {

using ptree = boost::property_tree::ptree;
using Varkel::DiveComputer;
namespace S = Tessarine::Serialization;

// Reads the low byte first, so the bytes 0x34 0x12 give 0x1234. The result stays within 0 to
// 65535, whatever the host's own byte order.
std::uint32_t le16(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8));
}

// The header map of the first generation and the console; the Lumar's
// differs in the duration's unit alone.
constexpr std::size_t kDurationRow = 7;
// Each row gives tree path, byte offset, type, size and unit. The "Duration" row has to stay at
// index kDurationRow, because kSecondsMap patches it by position. The null row has to stay last:
// StructToTree is handed bare pointers without a row count. The values for "DateTime",
// "Diving.DiveMode" and "Diving.SurfaceTime" are provisional, since parseHeader puts its own over
// them.
constexpr std::array<S::StructMap, 16> kMinutesMap = {{
    {"time.start.year", 19, S::TYPE_UINT16, 2, Unit::None},
    {"time.start.month", 21, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.day", 22, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.hour", 16, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.minute", 17, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.second", 18, S::TYPE_UINT8, 1, Unit::None},
    {"DateTime", 19, S::TYPE_UINT16, 2, Unit::None},
    {"Duration", 10, S::TYPE_UINT16, 2, Unit::Minute},
    {"Depth.Max", 8, S::TYPE_UINT16, 2, Unit::Centimeter},
    {"Diving.DiveMode", 24, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.Conservatism", 29, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.Altitude", 30, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.SurfaceTime", 27, S::TYPE_UINT16, 2, Unit::Minute},
    {"Diving.NumberInSeries", 25, S::TYPE_UINT8, 1, Unit::None},
    {"SampleInterval", 23, S::TYPE_UINT8, 1, Unit::None},
    {nullptr, 0, S::TYPE_END, 0, Unit::None},
}};
// Copied from kMinutesMap at compile time, so a row added or moved there shows up here as well.
constexpr std::array<S::StructMap, 16> kSecondsMap = [] {
  std::array<S::StructMap, 16> map = kMinutesMap;
  map[kDurationRow].unit = Unit::Second;
  return map;
}();

constexpr std::uint8_t kModeAir = 0, kModeEan = 1, kModeGauge = 2, kModeFree = 3;

// freeMode matters for byte 3 alone; bytes above 3 give "Unknow" in every variant. The name is for
// the tree only: parseHeader picks its gas and tissue branches by the raw byte.
const char* modeName(std::uint8_t mode, bool freeMode) {
  switch (mode) {
    case kModeAir:
      return "Air";
    case kModeEan:
      return "EAN";
    case kModeGauge:
      return "Gauge";
    case kModeFree:
      return freeMode ? "Free" : "Unknow";
    default:
      return "Unknow";
  }
}

// Appends with add_child, so a second mixture becomes a sibling "Gas" node and does not replace
// the first. The returned reference points into gases, and the caller completes the node through
// it.
ptree& addGas(ptree& gases, const char* state) {
  ptree& gas = gases.add_child("Gas", ptree());
  gas.put("State", state);
  return gas;
}

}  // namespace

// size, tag, seconds, plus 2, free, algorithm and OLF, used pressure,
// oxygen bytes, "Off" keeps oxygen, gauge pressure, flag bytes, state at,
// parameter count at.
const CompactDiveDevice::HeaderVariant CompactDiveDevice::kFirstGenHeader = {
    59, 0x16629061, false, false, true, true, true, 3, false, true, 2, 56, 57};
// One alarm flag byte more than the first generation (54 to 56), which moves the start state to 57
// and the parameter count to 58.
const CompactDiveDevice::HeaderVariant CompactDiveDevice::kLumarHeader = {
    60, 0x1662a061, true, true, true, true, false, 1, true, true, 3, 57, 58};
// Size and tag equal those of kFirstGenHeader, so the tag check in parseHeader cannot tell the two
// apart; the caller has to pass the variant that fits its series.
const CompactDiveDevice::HeaderVariant CompactDiveDevice::kConsoleHeader = {
    59, 0x16629061, false, false, false, false, true, 3, false, false, 2, 56, 57};

CompactDiveDevice::~CompactDiveDevice() = default;

// --- Memory image -------------------------------------------------------------------

DeviceResult CompactDiveDevice::doSetExtFlash(const std::uint8_t* image, std::uint32_t length) {
  DiveComputerTrees::holdImage(mImage, image, length, kImageSize);
  return DeviceResult::OK;
}

bool CompactDiveDevice::loadEeprom() {
  if (mImage) {
    // Copies the full 32,768 bytes without looking at the vector's size, so mImage must hold that
    // many whenever it is set.
    std::memcpy(GetMemoryPointer(), mImage->data(), kImageSize);
    return true;
  }
  // getEepromSize is virtual; the cap keeps a model that reports more from reading past the image
  // size.
  const std::uint32_t size = std::min<std::uint32_t>(getEepromSize(), kImageSize);
  return readEeprom(0, GetMemoryPointer(), size) == DeviceResult::OK;
}

void CompactDiveDevice::loadExerciseLogsDump() {
  if (!loadEeprom()) throw DeviceException("failed to read device memory");
}

// --- Device records -----------------------------------------------------------------

bool CompactDiveDevice::getDiveHistory(DiveComputer::DiveHistory& history) {
  // Cleared before the read, so that a failed read and a wrong check byte both leave zeros behind.
  history = DiveComputer::DiveHistory();
  std::uint8_t bytes[kHistorySize];
  if (readEeprom(kHistoryAddress, bytes, kHistorySize) != DeviceResult::OK) return false;
  // Example with a start value of 0: bytes 10 27 00 00 05 00 (hex) fold to 10 ^ 27 ^ 05 = 32,
  // which byte 6 must equal. They then read as 10000 cm, 0 minutes and 5 dives.
  std::uint8_t check = historyCheckStart();
  for (int i = 0; i < 6; ++i) check = static_cast<std::uint8_t>(check ^ bytes[i]);
  if (check != bytes[6]) {
    HLOG_ERROR("Dive history check byte does not match; reported as empty");
    return true;
  }
  history.maxDepth = le16(bytes);
  history.totalDiveTime = le16(bytes + 2);
  history.numberOfDives = le16(bytes + 4);
  return true;
}

bool CompactDiveDevice::getPersonalInfo(DiveComputer::PersonalInfo& info) {
  info = DiveComputer::PersonalInfo();
  std::uint8_t bytes[DiveComputer::PersonalInfo::kSize];
  if (readEeprom(kPersonalAddress, bytes, sizeof bytes) != DeviceResult::OK) return false;
  info = DiveComputer::PersonalInfo::fromDevice(bytes);
  return true;
}

bool CompactDiveDevice::setPersonalInfo(const DiveComputer::PersonalInfo& info) {
  std::uint8_t bytes[DiveComputer::PersonalInfo::kSize];
  // The record is written at its full fixed size, so no byte of the previous text remains in
  // memory.
  std::memcpy(bytes, info.text, sizeof bytes);
  return writeEeprom(kPersonalAddress, bytes, sizeof bytes) == DeviceResult::OK;
}

// --- Trees --------------------------------------------------------------------------

ptree CompactDiveDevice::deviceNode() {
  ptree device;
  device.put("Name", zmlDeviceName());
  device.put("SerialNumber", getSerialNumber());
  device.put("Info.SW", getDeviceInfo().swVersion.toString());
  return device;
}

// True means "no read failed", so for a model without free-dive history the result of historyNode
// rests on the dive history read alone.
bool CompactDiveDevice::addFreeHistory(ptree&, bool) { return true; }

bool CompactDiveDevice::historyNode(ptree& node, bool forSettings) {
  DiveComputer::DiveHistory history;
  // A failed read does not end the method: the nodes are still built, with zeros, and the failure
  // is reported through the result.
  const bool read = getDiveHistory(history);
  node.add_child("Device", deviceNode());
  ptree& histories = node.add_child("Histories", ptree());
  ptree& entry = histories.add_child("History", ptree());
  entry.put("Type", "Scuba");
  // Minutes become seconds here, and below centimetres become metres: 90 gives 5400, and 3250
  // gives 32.5.
  entry.put("TotalTime", history.totalDiveTime * 60);
  entry.put("Logs", history.numberOfDives);
  entry.put("MaxDepth", history.maxDepth / 100.0);
  // Called on its own line and not inside the && below, which would skip the free-dive nodes after
  // a failed dive history read.
  const bool free = addFreeHistory(histories, forSettings);
  return read && free;
}

DeviceResult CompactDiveDevice::doLoadHistory(ptree& history) {
  ptree zml;
  const bool read = historyNode(zml, false);
  // Attached before the result is judged, so the caller gets a complete tree even along with
  // ERROR.
  history.add_child("zml", zml);
  if (read) return DeviceResult::OK;
  HLOG_ERROR("loadHistory: the device did not answer the history read");
  return DeviceResult::ERROR;
}

DeviceResult CompactDiveDevice::doLoadSettings(ptree& settings) {
  // Placed ahead of the device reads: should one of them throw, settings still has its "zml" node,
  // though an empty one. The finished tree replaces it at the end.
  settings.add_child("zml", ptree());
  DiveComputer::PersonalInfo info;
  const bool personal = getPersonalInfo(info);
  ptree zml;
  zml.add_child("DeviceSettings.Device", deviceNode());
  zml.put("DeviceSettings.PersonalInfo", info.str());
  ptree history;
  const bool read = historyNode(history, true);
  zml.add_child("DeviceHistory", history);
  DiveComputerTrees::putZmlAttributes(zml);
  settings.get_child("zml") = zml;
  if (personal && read) return DeviceResult::OK;
  HLOG_ERROR("loadSettings: the device did not answer every record read");
  return DeviceResult::ERROR;
}

DeviceResult CompactDiveDevice::doSaveSettings(const ptree& settings) {
  // Accepts a whole settings tree as well as the bare "DeviceSettings" node.
  const auto inner = settings.get_child_optional("zml.DeviceSettings");
  const ptree& node = inner ? *inner : settings;
  const auto text = node.get_optional<std::string>("PersonalInfo");
  // Only a missing node is refused; an empty text counts as given and is written.
  if (!text) {
    HLOG_ERROR("saveSettings: no PersonalInfo; nothing written");
    return DeviceResult::NOT_VALID_DATA;
  }
  const DiveComputer::PersonalInfo info(text->c_str());
  std::uint8_t bytes[DiveComputer::PersonalInfo::kSize];
  std::memcpy(bytes, info.text, sizeof bytes);
  // Written directly and not through setPersonalInfo, whose bool would lose the device's result
  // code.
  return writeEeprom(kPersonalAddress, bytes, sizeof bytes);
}

// --- Download -----------------------------------------------------------------------

DeviceResult CompactDiveDevice::doSaveDevice() { return DeviceResult::NOT_IMPLEMENTED; }

// --- Log blocks ---------------------------------------------------------------------

std::uint32_t CompactDiveDevice::parseHeader(std::uint32_t position, std::uint32_t size,
                                             ptree& tree, const HeaderVariant& v) {
  // Returns the bytes consumed, 0 for a refused block. This check also keeps size - v.size below
  // from wrapping around.
  if (size < v.size) return 0;
  std::array<std::uint8_t, 60> h{};
  ReadLog(h.data(), position, v.size);
  // The bytes 61 90 62 16 (hex) give 0x9061 and 0x1662, joined to 0x16629061.
  const std::uint32_t tag = le16(&h[0]) | (le16(&h[2]) << 16);
  if (tag != v.tag) {
    HLOG_ERROR("Invalid log tag: %08x/%08x", tag, v.tag);
    return 0;
  }
  ptree header = S::StructToTree((v.durationInSeconds ? kSecondsMap : kMinutesMap).data(), h.data());

  // Start time; out-of-range fields are replaced, not rejected.
  header.put("DateTime", DiveComputerTrees::startTimeText(
                             ::Date{static_cast<std::uint16_t>(le16(&h[19])), h[21], h[22]},
                             TimeHMS{h[16], h[17], h[18]}, /*checked=*/true));
  header.erase("time");

  // A reference into header, which add_child copies into tree further down; changes to header or
  // diving must come before that copy.
  ptree& diving = header.get_child("Diving");
  // Two separate bytes, hours then minutes: 2 and 15 give (120 + 15) * 60 = 8100 seconds.
  diving.put("SurfaceTime", (h[26] * 60 + h[27]) * 60);
  const std::uint8_t mode = h[24];
  const char* name = modeName(mode, v.freeMode);
  diving.put("DiveMode", name);
  // The result can be negative: a stored 1 becomes -1, a stored 2 becomes 0.
  if (v.conservatismPlus2) diving.put("Conservatism", static_cast<int>(h[29]) - 2);

  ptree first;
  first.put("Time", 0);
  ptree gases, startTissue, endTissue;
  const std::uint32_t pressure = le16(&h[12]);
  // 0xFFFF stands for no pressure value. The largest real one, 65534, times 10000 still fits 32
  // bits.
  const bool hasPressure = pressure != 0xFFFF;
  if (mode == kModeAir || mode == kModeEan) {
    if (v.algorithmAndOlf) diving.put("Algorithm", kAlgorithm);
    std::uint32_t raw[9];
    // Nine 16-bit values from bytes 36 to 53, ending right before the alarm flags at 54.
    for (int i = 0; i < 9; ++i) raw[i] = le16(&h[36 + 2 * i]);
    SetOldTissuePressures(raw, startTissue);
    if (v.algorithmAndOlf) endTissue.put("OLF", h[14] / 100.0);
    if (mode == kModeAir) {
      ptree& air = addGas(gases, "Air");
      air.put("Oxygen", "0.210");
      if (v.usedPressure && hasPressure) air.put("UsedPressure", pressure * 10000);
    } else {
      first.put("Events.GasSwitch.GasNumber", 1);
      // The label follows the slot, not the count of mixtures found: 32, 0, 50 gives "Primary"
      // 0.32 and "Secondary" 0.5, while 0, 50 gives a "Secondary" alone. A byte of 100 or more
      // becomes an "Off" mixture.
      for (std::uint32_t i = 0; i < v.oxygenBytes; ++i) {
        const std::uint8_t oxygen = h[32 + i];
        if (oxygen == 0) continue;
        if (oxygen < 100) {
          ptree& gas = addGas(gases, i == 0 ? "Primary" : "Secondary");
          gas.put("Oxygen", oxygen / 100.0);
          if (v.usedPressure && hasPressure) gas.put("UsedPressure", pressure * 10000);
        } else {
          ptree& gas = addGas(gases, "Off");
          if (v.offKeepsOxygen) gas.put("Oxygen", oxygen / 100.0);
        }
      }
    }
  } else if (mode == kModeGauge) {
    ptree& gas = addGas(gases, "Off");
    if (v.gaugePressure && h[31] != 0 && hasPressure) gas.put("UsedPressure", pressure * 10000);
  }
  // Free and unknown modes add no gas, and then "Gases" is left out; the two tissue nodes are
  // added even when empty.
  if (!gases.empty()) diving.add_child("Gases", gases);
  diving.add_child("StartTissue", startTissue);
  diving.add_child("EndTissue", endTissue);

  tree.add_child("Device", getDeviceInfoTree());
  tree.add_child("header", header);
  tree.add_child("Samples.Sample", first);

  mParamCount = h[v.paramCountAt];
  // The sample descriptors follow the header directly. The log is a ring, so the position is
  // advanced by AddLogOffset and not by plain addition.
  const std::uint32_t descriptors =
      ParseRecordConfig(AddLogOffset(position, v.size), size - v.size);
  mSampleInterval = h[23];
  SetStartFlags(h[v.stateAt], &h[54], v.alarmFlagBytes, tree);
  // Without descriptors the block counts as refused although tree is already filled, so callers
  // must go by the result and not by the tree.
  return descriptors > 0 ? v.size + descriptors : 0;
}

std::uint32_t CompactDiveDevice::parseAlarm(std::uint32_t position, std::uint32_t size,
                                            ptree& tree, const DiveTables::AlarmConversion* table,
                                            std::size_t rows) {
  if (size < 2) return 0;
  std::uint8_t body[2];
  ReadLog(body, position, 2);
  // The low seven bits are the row index, so the order of the table matters. The top bit is masked
  // for the lookup only: 0x85 selects row 5, and convertAlarmRow still receives 0x85.
  const std::uint32_t id = body[0] & 0x7F;
  if (id >= rows) {
    HLOG_ERROR("Unknow alarm ID: %d", static_cast<int>(id));
    // An unknown alarm still counts as two bytes consumed, which lets the caller step over it; 0
    // is kept for a block that is too short.
    return 2;
  }
  convertAlarmRow(table[id], body[0], body[1], tree);
  return 2;
}
