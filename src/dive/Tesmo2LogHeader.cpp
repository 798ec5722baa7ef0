// The Tesmo2 model's log header (version 1 with two or three gas entries,
// version 2 with three, told apart by their tag) and its version 2
// gas-change block.
#include <array>
#include <string>

#include "common/DateTime.h"
#include "core/Log.h"
#include "device/StructMap.h"
#include "dive/Tesmo2Device.h"
#include "tessarine/DiveEventNames.h"

namespace {

using ptree = boost::property_tree::ptree;
namespace S = Tessarine::Serialization;

// Each row gives a tree path, a byte offset, a type, a width and a unit, and the row with the null
// name ends the table. Several values are only raw first versions: parseHeader overwrites
// DateTime, SurfaceTime, DiveMode, Conservatism, Altitude and SurfacePressure, and drops the
// "time" group.
const S::StructMap kLogHeaderV1[] = {
    {"time.start.year", 18, S::TYPE_UINT16, 2, Unit::None},
    {"time.start.month", 20, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.day", 21, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.hour", 22, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.minute", 23, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.second", 24, S::TYPE_UINT8, 1, Unit::None},
    {"Battery", 36, S::TYPE_UINT16, 2, Unit::Millivolt},
    {"DateTime", 18, S::TYPE_UINT16, 2, Unit::None},
    {"Duration", 12, S::TYPE_UINT16, 2, Unit::Second},
    {"Depth.Max", 8, S::TYPE_UINT16, 2, Unit::Centimeter},
    {"Depth.Avg", 10, S::TYPE_UINT16, 2, Unit::Centimeter},
    {"Diving.DiveMode", 28, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.Conservatism", 32, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.Altitude", 33, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.SurfaceTime", 27, S::TYPE_UINT16, 2, Unit::Minute},
    {"Diving.NumberInSeries", 30, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.SurfacePressure", 34, S::TYPE_UINT16, 2, Unit::None},
    {"SampleInterval", 29, S::TYPE_UINT8, 1, Unit::None},
    {nullptr, 0, S::TYPE_END, 0, Unit::None},
};

// Matches version 1 up to offset 33. After that PreviousDiveDepth takes 34 and DaysInSeries 36,
// which moves SurfacePressure from 34 to 38 and Battery from 36 to 40.
const S::StructMap kLogHeaderV2[] = {
    {"time.start.year", 18, S::TYPE_UINT16, 2, Unit::None},
    {"time.start.month", 20, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.day", 21, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.hour", 22, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.minute", 23, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.second", 24, S::TYPE_UINT8, 1, Unit::None},
    {"Battery", 40, S::TYPE_UINT16, 2, Unit::Millivolt},
    {"DateTime", 18, S::TYPE_UINT16, 2, Unit::None},
    {"Duration", 12, S::TYPE_UINT16, 2, Unit::Second},
    {"Depth.Max", 8, S::TYPE_UINT16, 2, Unit::Centimeter},
    {"Depth.Avg", 10, S::TYPE_UINT16, 2, Unit::Centimeter},
    {"Diving.DiveMode", 28, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.Conservatism", 32, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.Altitude", 33, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.SurfaceTime", 27, S::TYPE_UINT16, 2, Unit::Minute},
    {"Diving.DaysInSeries", 36, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.PreviousDiveDepth", 34, S::TYPE_UINT16, 2, Unit::None},
    {"Diving.NumberInSeries", 30, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.SurfacePressure", 38, S::TYPE_UINT16, 2, Unit::None},
    {"SampleInterval", 29, S::TYPE_UINT8, 1, Unit::None},
    {nullptr, 0, S::TYPE_END, 0, Unit::None},
};

// Header byte 28 to a DiveModes index; codes from 4 give 0 ("Unknow").
constexpr std::array<std::uint32_t, 4> aModes = {3, 4, 1, 2};
// Indexed by header byte 33, so code 1 gives 1500; parseHeader turns codes from 3 into 0.
constexpr std::array<std::uint32_t, 3> aAltitude = {0, 1500, 3000};
// These are values after the aModes lookup, not raw header codes: raw 2 is gauge, raw 0 air and
// raw 1 EAN. parseHeader tests for mode >= kModeAir, so a mode numbered above 3 is treated as
// having tissue data.
constexpr std::uint32_t kModeGauge = 1;
constexpr std::uint32_t kModeAir = 3;
constexpr std::uint32_t kModeEan = 4;
// All 16 bits set in the tank field means no pressure was recorded, and UsedPressure is then left
// out.
constexpr std::uint16_t kNoTank = 65535;

std::uint32_t le16(const std::uint8_t* b) { return static_cast<std::uint32_t>(b[0] | (b[1] << 8)); }

// The returned reference points into the tree and stays valid when more gases are appended, so the
// caller can go on filling the entry.
ptree& addGas(ptree& gases, const char* state) {
  ptree& gas = gases.add_child("Gas", ptree());
  gas.put("State", state);
  return gas;
}

// CNS, OTU, nine nitrogen pressures and the RGBM nitrogen factor of one
// tissue record (start or end).
void putTissues(ptree& node, const std::uint8_t* cnsOtu, const std::uint8_t* pressures,
                const std::uint8_t* rgbm, bool withOlf) {
  // A raw 25600 stands for 1.0, or for 300 in the case of OTU: a raw 12800 gives a CNS of 0.5 and
  // an OTU of 150. OLF is the larger of the two fractions and is written for the end record only.
  const std::uint32_t cns = le16(cnsOtu), otu = le16(cnsOtu + 2);
  node.put("CNS", cns / 25600.0);
  node.put("OTU", otu / 25600.0 * 300.0);
  if (withOlf) node.put("OLF", std::max(cns, otu) / 25600.0);
  ptree& nitrogen = node.add_child("Nitrogen", ptree());
  // add makes nine sibling "Pressure" nodes, where put would keep overwriting a single one. A raw
  // 790 becomes 79000.
  for (int i = 0; i < 9; ++i) nitrogen.add("Pressure", le16(pressures + 2 * i) * 100);
  node.put("RgbmNitrogen", le16(rgbm) / 65535.0);
}

}  // namespace

// Returns the number of bytes used, or 0 if the header is rejected. It also records the version in
// mHeaderV2, which ParseGasChange reads later, so a log's header must be parsed before its gas
// changes.
std::uint32_t Tesmo2Device::ParseLogHeader(std::uint32_t position, std::uint32_t size,
                                           ptree& tree) {
  if (size < 4) return 0;
  std::uint8_t bytes[4];
  ReadLog(bytes, position, 4);
  const std::uint32_t tag = le16(bytes) | (le16(bytes + 2) << 16);
  if (tag == kHeaderTagV1Two || tag == kHeaderTagV1Three) {
    mHeaderV2 = false;
    return ParseLogHeaderV1(position, size, tree);
  }
  if (tag == kHeaderTagV2) {
    mHeaderV2 = true;
    return ParseLogHeaderV2(position, size, tree);
  }
  HLOG_ERROR("Invalid log tag: %08x/%08x", tag, kHeaderTagV1Three);
  return 0;
}

std::uint32_t Tesmo2Device::ParseLogHeaderV1(std::uint32_t position, std::uint32_t size,
                                             ptree& tree) {
  // Reads the tag again because only the position is passed in. Anything other than the two-gas
  // tag is handled as the three-gas layout.
  std::uint8_t bytes[4];
  ReadLog(bytes, position, 4);
  const std::uint32_t tag = le16(bytes) | (le16(bytes + 2) << 16);
  return parseHeader(position, size, tree, tag == kHeaderTagV1Two ? tag : kHeaderTagV1Three);
}

std::uint32_t Tesmo2Device::ParseLogHeaderV2(std::uint32_t position, std::uint32_t size,
                                             ptree& tree) {
  return parseHeader(position, size, tree, kHeaderTagV2);
}

// Serves all three layouts, with the tag choosing the gas count, sizes and offsets. The tree is
// filled before the record descriptors are parsed, so a return of 0 can still leave nodes in it.
std::uint32_t Tesmo2Device::parseHeader(std::uint32_t position, std::uint32_t size, ptree& tree,
                                        std::uint32_t tag) {
  const bool v2 = tag == kHeaderTagV2;
  const std::uint32_t gasCount = tag == kHeaderTagV1Two ? 2 : 3;
  const std::uint32_t headerSize =
      v2 ? kHeaderSizeV2 : (gasCount == 2 ? kHeaderSizeV1Two : kHeaderSizeV1Three);
  // In version 2, for example, the start tissues move from 46 to 54 and the gas entries from 94 to
  // 102.
  const std::uint32_t s = v2 ? 8 : 0;  // the shift of every field from offset 46 on
  // A header of two gas entries is read with the room of three; only its
  // own bytes need be there.
  if (size < headerSize) return 0;
  // Sized for version 2 in all cases and zeroed, so bytes that a version 1 read does not fill are
  // 0.
  std::array<std::uint8_t, kHeaderSizeV2> h{};
  ReadLog(h.data(), position, v2 ? kHeaderSizeV2 : kHeaderSizeV1Three);
  ptree header = S::StructToTree(v2 ? kLogHeaderV2 : kLogHeaderV1, h.data());

  // Start time as stored, without a range check.
  HLOG_INFO("validateDateTime");
  const ::Date date{static_cast<std::uint16_t>(le16(&h[18])), h[20], h[21]};
  const TimeHMS time{h[22], h[23], h[24]};
  std::string start;
  Util::DateTimeToString(start, date, time);
  if (start.find('.') == std::string::npos) start += ".000";  // device times are whole seconds
  header.put("DateTime", start);
  // The date string was built from the raw bytes, so the separate "time" parts are no longer
  // needed.
  header.erase("time");

  // This refers to a node inside header, and get_child throws if it is missing; the "Diving" rows
  // of both tables create it. All edits through it must come before header is copied into the tree
  // below.
  ptree& diving = header.get_child("Diving");
  // Byte 26 holds hours and byte 27 minutes, and the result is in seconds: 2 and 30 give 9000. It
  // replaces the raw value from the table.
  diving.put("SurfaceTime", (h[26] * 60 + h[27]) * 60);
  const std::uint32_t mode = h[28] < aModes.size() ? aModes[h[28]] : 0;
  diving.put("DiveMode", DiveModes[mode]);
  // Stored with 2 added, so a byte of 0 means -2 and a byte of 2 means 0.
  diving.put("Conservatism", static_cast<int>(h[32]) - 2);
  diving.put("Altitude", h[33] < aAltitude.size() ? aAltitude[h[33]] : 0);
  if (v2) {
    const std::uint32_t fromReset = le16(&h[46]);
    // Values from 2880 up leave the node out altogether; 90 is written as 5400.
    if (fromReset < 2880) diving.put("TimeFromReset", fromReset * 60);
  }
  diving.put("SurfacePressure", le16(&h[v2 ? 38 : 34]) * 100);
  if (v2) diving.put("PreviousDiveDepth", le16(&h[34]) / 100.0);

  ptree first;
  first.put("Time", 0);
  ptree gases, startTissue, endTissue;
  // Only air and EAN dives carry tissue values. In other modes both tissue nodes are still added
  // further down, but empty.
  if (mode >= kModeAir) {
    diving.put("Algorithm", kAlgorithm);
    putTissues(startTissue, &h[46 + s], &h[50 + s], &h[68 + s], false);
    putTissues(endTissue, &h[70 + s], &h[74 + s], &h[92 + s], true);
  }
  const std::uint32_t tank = le16(&h[14]);
  if (mode == kModeGauge) {
    addGas(gases, "Off");
  } else if (mode == kModeAir) {
    ptree& air = addGas(gases, "Air");
    air.put("Oxygen", "0.210");
    // The largest real value, 65534, gives 655340000, which still fits in 32 bits.
    if (tank != kNoTank) air.put("UsedPressure", tank * 10000);
  } else if (mode == kModeEan) {
    // The header counts gases from 0 and the tree from 1, so a stored 0 becomes gas 1. The number
    // goes into the sample at time 0, which marks the gas the dive starts on.
    first.put("Events.GasSwitch.GasNumber", h[v2 ? 44 : 39] + 1);
    const std::uint8_t* entries = &h[94 + s];
    // The used tank pressure belongs to the first entry of the most helium.
    std::uint32_t chosen = 0, most = 0;
    // The strict comparison keeps the earlier entry on a tie: helium values of 0, 35, 35 choose
    // entry 1. With no helium at all, entry 0 is chosen.
    for (std::uint32_t i = 0; i < gasCount; ++i)
      if (entries[6 * i + 2] > most) most = entries[6 * i + 2], chosen = i;
    for (std::uint32_t i = 0; i < gasCount; ++i) {
      const std::uint8_t* e = entries + 6 * i;
      // Entries with an unknown state get no node, whereas a state of 0 still gets an "Off" node.
      if (e[0] > 2) continue;
      if (e[0] == 0) {
        addGas(gases, "Off");
        continue;
      }
      ptree& gas = addGas(gases, e[0] == 1 ? "Primary" : "Secondary");
      // Percentages become fractions, so 32 is written as 0.32.
      gas.put("Oxygen", e[1] / 100.0);
      gas.put("Helium", e[2] / 100.0);
      gas.put("PO2", e[3] * 10000);
      if (i == chosen && tank != kNoTank) gas.put("UsedPressure", tank * 10000);
    }
  }
  if (!gases.empty()) diving.add_child("Gases", gases);
  diving.add_child("StartTissue", startTissue);
  diving.add_child("EndTissue", endTissue);

  tree.add_child("Device", getDeviceInfoTree());
  tree.add_child("header", header);
  tree.add_child("Samples.Sample", first);

  // The parameter count follows the last gas entry: byte 106 for two gases, 112 for three in
  // version 1, and 120 in version 2.
  mParamCount = h[94 + s + 6 * gasCount];
  // The subtraction cannot wrap, because sizes below headerSize were turned away at the top.
  const std::uint32_t descriptors =
      ParseRecordConfig(AddLogOffset(position, headerSize), size - headerSize);
  mSampleInterval = h[29];
  SetStartFlags(h[v2 ? 52 : 44], &h[v2 ? 48 : 40], 4, tree);
  // A header without usable descriptors counts as a failure, even though its own fields were read.
  return descriptors > 0 ? headerSize + descriptors : 0;
}

// Handles the five-byte version 2 block; version 1 logs, and blocks with fewer than five bytes
// left, go to the base class.
std::uint32_t Tesmo2Device::ParseGasChange(std::uint32_t position, std::uint32_t size,
                                           ptree& tree) {
  if (!mHeaderV2 || size < 5) return DiveAbs::ParseGasChange(position, size, tree);
  std::uint8_t b[5];
  ReadLog(b, position, 5);
  HLOG_DEBUG("GasChange Mix: %d", b[0] & 0x0F);
  HLOG_DEBUG("Seconds from previous sample %d s", b[4]);
  ptree sample;
  // The last byte is an offset from the current sample time: at 120 with an offset of 7 the switch
  // is placed at 127. mCurrentTime itself does not move.
  sample.put("Time", mCurrentTime + b[4]);
  // Only the low four bits hold the gas, counted from 0, so 0x12 gives gas 3.
  sample.put("Events.GasSwitch.GasNumber", (b[0] & 0x0F) + 1);
  auto samples = tree.get_child_optional("Samples");
  if (samples)
    samples->add_child("Sample", sample);
  else
    tree.add_child("Samples.Sample", sample);
  return 5;
}
