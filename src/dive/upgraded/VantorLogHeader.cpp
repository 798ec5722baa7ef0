// The Vantor model's log header (two versions, told apart by their tag),
// its gas numbering and its gas-change block.
#include <algorithm>
#include <array>
#include <cstdio>

#include "core/Log.h"
#include "device/StructMap.h"
#include "dive/upgraded/VantorDevice.h"
#include "tessarine/DiveEventNames.h"

namespace {

using ptree = boost::property_tree::ptree;
namespace S = Tessarine::Serialization;

// Every row lies in the first 50 bytes, which both versions share.
const S::StructMap kLogHeader[] = {
    {"time.start.year", 22, S::TYPE_UINT16, 2, Unit::None},
    {"time.start.month", 24, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.day", 25, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.hour", 26, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.minute", 27, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.second", 28, S::TYPE_UINT8, 1, Unit::None},
    {"Battery", 44, S::TYPE_UINT16, 2, Unit::Millivolt},
    {"DateTime", 22, S::TYPE_UINT16, 2, Unit::None},
    {"Duration", 12, S::TYPE_UINT16, 2, Unit::Second},
    {"Depth.Max", 8, S::TYPE_UINT16, 2, Unit::Centimeter},
    {"Depth.Avg", 10, S::TYPE_UINT16, 2, Unit::Centimeter},
    {"Diving.DiveMode", 32, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.Conservatism", 36, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.Altitude", 37, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.AlgorithmTransitionDepth", 29, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.SurfaceTime", 31, S::TYPE_UINT16, 2, Unit::Minute},
    {"Diving.DaysInSeries", 40, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.PreviousDiveDepth", 38, S::TYPE_UINT16, 2, Unit::Centimeter},
    {"Diving.NumberInSeries", 34, S::TYPE_UINT16, 2, Unit::None},
    {"Diving.SurfacePressure", 42, S::TYPE_UINT16, 2, Unit::None},
    {"Diving.AlgorithmBottomTime", 14, S::TYPE_UINT16, 2, Unit::Minute},
    {"Diving.AlgorithmAscentTime", 16, S::TYPE_UINT16, 2, Unit::Minute},
    {"SampleInterval", 33, S::TYPE_UINT8, 1, Unit::None},
    {nullptr, 0, S::TYPE_END, 0, Unit::None},
};

// Header byte 32 to a DiveModes index; codes from 6 give 0 ("Unknow").
constexpr std::array<std::uint32_t, 6> aModes = {3, 4, 1, 2, 6, 8};
// Indexed by header byte 37.
constexpr std::array<std::uint32_t, 3> aAltitude = {0, 1500, 3000};
// These are DiveModes indexes, the values of aModes, not the raw header codes: code 2 gives gauge,
// 0 gives air and 5 gives CCR. parseHeader also compares them by size (below air, air, above air),
// so renumbering them would change its branches.
constexpr std::uint32_t kModeGauge = 1;
constexpr std::uint32_t kModeAir = 3;
constexpr std::uint32_t kModeCcr = 8;

std::uint32_t le16(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8));
}

// Appends and never replaces, because gas numbers count the children in order. The returned
// reference points into the gases tree, so values put through it need no further copy.
ptree& addGas(ptree& gases, const char* state) {
  ptree& gas = gases.add_child("Gas", ptree());
  gas.put("State", state);
  return gas;
}

// CNS, OTU, the 15 nitrogen then 15 helium pressures and the two RGBM
// factors of one tissue record (CNS, OTU, 15 pairs, RGBM nitrogen, helium).
void putTissues(ptree& node, const std::uint8_t* at, bool withOlf) {
  // The record is 68 bytes long: 4 for CNS and OTU, 60 for the pairs and 4 for the factors. That
  // is why the start record at 56 is followed by the end record at 124 and the diluents at 192.
  const std::uint32_t cns = le16(at), otu = le16(at + 2);
  node.put("CNS", cns / 100.0);
  node.put("OTU", otu);
  if (withOlf) node.put("OLF", std::max(cns * 3.0, static_cast<double>(otu)) / 300.0);
  ptree& nitrogen = node.add_child("Nitrogen", ptree());
  // add() and not put(), since put() would overwrite the one "Pressure" child 15 times. Nitrogen
  // and helium alternate in the record, hence the step of 4: nitrogen lies at 4, 8 and so on to
  // 60, helium 2 bytes after each.
  for (int i = 0; i < 15; ++i) nitrogen.add("Pressure", le16(at + 4 + 4 * i) * 100);
  ptree& helium = node.add_child("Helium", ptree());
  for (int i = 0; i < 15; ++i) helium.add("Pressure", le16(at + 6 + 4 * i) * 100);
  // Scales the full 16-bit range to 0 to 1, so 65535 gives 1.0.
  node.put("RgbmNitrogen", le16(at + 64) / 65535.0);
  node.put("RgbmHelium", le16(at + 66) / 65535.0);
}

}  // namespace

// In CCR the gas list is oxygen (1), three diluents (2 to 4), then the mixtures from 5. Index 0 is
// therefore gas 2 on the closed circuit and gas 5 on the open one. In other modes index 0 is gas
// 1. The order in which parseHeader adds the gases must match.
std::uint32_t VantorDevice::GasNumber(std::uint32_t index, bool closedCircuit,
                                      std::uint32_t diveMode) {
  if (diveMode == kModeCcr) return closedCircuit ? index + 2 : index + 5;
  return index + 1;
}

std::uint32_t VantorDevice::ParseLogHeader(std::uint32_t position, std::uint32_t size,
                                           ptree& tree) {
  if (size < 4) return 0;
  std::uint8_t bytes[4];
  ReadLog(bytes, position, 4);
  // Two little-endian halves make the tag: the bytes 62 40 92 18 give 0x18924062, version 2.
  const std::uint32_t tag = le16(bytes) | (le16(bytes + 2) << 16);
  if (tag == kHeaderTagV2) return ParseLogHeaderV2(position, size, tree);
  if (tag == kHeaderTagV1) return ParseLogHeaderV1(position, size, tree);
  HLOG_ERROR("Invalid log tag: %08x/%08x", tag, kHeaderTagV1);
  return 0;
}

// Does not check the tag again; the caller has to have chosen the version.
std::uint32_t VantorDevice::ParseLogHeaderV1(std::uint32_t position, std::uint32_t size,
                                             ptree& tree) {
  return parseHeader(position, size, tree, false);
}

std::uint32_t VantorDevice::ParseLogHeaderV2(std::uint32_t position, std::uint32_t size,
                                             ptree& tree) {
  return parseHeader(position, size, tree, true);
}

std::uint32_t VantorDevice::parseHeader(std::uint32_t position, std::uint32_t size, ptree& tree,
                                        bool v2) {
  const std::uint32_t headerSize = v2 ? kHeaderSizeV2 : kHeaderSizeV1;
  const std::uint32_t s = v2 ? 2 : 0;  // the shift of every field from offset 50 on
  // Rejects a short block before anything is read, and keeps size - headerSize in finishLogHeader
  // from wrapping.
  if (size < headerSize) return 0;
  std::array<std::uint8_t, kHeaderSizeV2> h{};
  // The buffer has the size of the longer version and starts as zeros; version 1 fills its first
  // 260 bytes only.
  ReadLog(h.data(), position, headerSize);
  ptree header = S::StructToTree(kLogHeader, h.data());

  // Start time; out-of-range fields are replaced, not rejected.
  header.put("DateTime", headerStartTime(&h[22]));
  // The separate time fields from the table are dropped, as DateTime now holds the whole start
  // time.
  header.erase("time");

  ptree& diving = header.get_child("Diving");
  // Hours and minutes become seconds and replace the value from the table: 1 and 30 give 5400.
  diving.put("SurfaceTime", (h[30] * 60 + h[31]) * 60);
  // The bound is tested before the lookup, because the code comes straight from the log.
  const std::uint32_t mode = h[32] < aModes.size() ? aModes[h[32]] : 0;
  diving.put("DiveMode", DiveModes[mode]);
  // Stored with an offset of 2, so 0 means -2 and 2 means 0. The cast to int keeps the result
  // signed.
  diving.put("Conservatism", static_cast<int>(h[36]) - 2);
  diving.put("Altitude", h[37] < aAltitude.size() ? aAltitude[h[37]] : 0);
  if (v2) {
    const std::uint32_t fromReset = le16(&h[50]);
    // Minutes to seconds, 90 giving 5400. From 2880 on the node is left out, so readers must treat
    // it as optional.
    if (fromReset < 2880) diving.put("TimeFromReset", fromReset * 60);
  }
  // Codes 17, 18 and 19 become 10, 20 and 30. For other codes the node is erased, since the table
  // has already put the raw byte there.
  if (h[29] >= 17 && h[29] <= 19)
    diving.put("AlgorithmTransitionDepth", h[29] * 10 - 160);
  else
    diving.erase("AlgorithmTransitionDepth");
  diving.put("SurfacePressure", le16(&h[42]) * 100);

  // The sample at time 0 takes the gas and set point the dive starts with. It is added for each
  // mode, so ParseGasChange finds a sample even before the first recorded one.
  ptree first;
  first.put("Time", 0);
  ptree gases, startTissue, endTissue;
  const std::uint32_t tank = le16(&h[18]);
  // Modes below air get neither an algorithm nor tissue values. Gauge also gets a single "Off" gas
  // and loses the two algorithm times, which the table had set.
  if (mode < kModeAir) {
    if (mode == kModeGauge) {
      addGas(gases, "Off");
      diving.erase("AlgorithmBottomTime");
      diving.erase("AlgorithmAscentTime");
    }
  } else {
    diving.put("Algorithm", kAlgorithm);
    putTissues(startTissue, &h[56 + s], false);
    putTissues(endTissue, &h[124 + s], true);
  }
  if (mode == kModeAir) {
    ptree& air = addGas(gases, "Air");
    air.put("Oxygen", "0.210");
    // 65535 marks a missing tank pressure; without this test it would be scaled like a real one.
    if (tank != 65535) air.put("UsedPressure", tank * 10000);
  } else if (mode > kModeAir) {
    // Byte 48 holds the starting gas: bit 7 for closed circuit, the lower bits for the index. In
    // CCR, 0x81 is closed with index 1, gas number 3.
    const bool closed = (h[48] & 0x80) != 0;
    first.put("Events.GasSwitch.GasNumber", GasNumber(h[48] & 0x7F, closed, mode));
    if (closed) {
      first.put("Events.SetPoint.Type", "Low");
      first.put("Events.SetPoint.PO2", h[49] * 10000);
    }
    const std::uint8_t* diluents = &h[192 + s];
    const std::uint8_t* mixtures = &h[210 + s];
    if (mode >= kModeCcr) {
      // Oxygen takes number 1, and an unused diluent still takes its place as "Off". Leaving one
      // out would shift the mixtures away from the numbers GasNumber gives.
      addGas(gases, "Oxygen").put("Oxygen", 1);
      for (int i = 0; i < 3; ++i) {
        const std::uint8_t* d = diluents + 6 * i;
        if (d[0] == 3) {
          ptree& gas = addGas(gases, "Diluent");
          gas.put("Oxygen", d[1] / 100.0);
          gas.put("Helium", d[2] / 100.0);
        } else {
          addGas(gases, "Off");
        }
      }
    }
    // The used tank pressure belongs to the first mixture of the most
    // helium above the threshold.
    std::uint32_t chosen = 0, most = mode >= kModeCcr ? 100 : 0;
    // The strict comparison keeps the first of equal helium values: outside CCR, 0, 35, 35 chooses
    // entry 1. If none is above the threshold, entry 0 stays chosen.
    for (std::uint32_t i = 0; i < 8; ++i)
      if (mixtures[6 * i + 2] > most) most = mixtures[6 * i + 2], chosen = i;
    for (std::uint32_t i = 0; i < 8; ++i) {
      const std::uint8_t* m = mixtures + 6 * i;
      if (m[0] > 2) continue;
      // An unused mixture keeps its place in the list, so the numbers of those after it hold.
      if (m[0] == 0) {
        addGas(gases, "Off");
        continue;
      }
      ptree& gas = addGas(gases, m[0] == 1 ? "Primary" : "Secondary");
      gas.put("Oxygen", m[1] / 100.0);
      if (m[2] != 0) gas.put("Helium", m[2] / 100.0);
      gas.put("PO2", m[3] * 10000);
      if (i == chosen && tank != 65535) gas.put("UsedPressure", tank * 10000);
    }
  }
  // Modes that add no gas get no "Gases" node, while both tissue nodes are present in each mode,
  // empty below air.
  if (!gases.empty()) diving.add_child("Gases", gases);
  diving.add_child("StartTissue", startTissue);
  diving.add_child("EndTissue", endTissue);

  tree.add_child("Device", getDeviceInfoTree());
  // ParseGasChange later reads the dive mode from this node, so the header must be in the tree
  // before the gas-change blocks are parsed.
  tree.add_child("header", header);
  tree.add_child("Samples.Sample", first);

  return finishLogHeader(position, size, headerSize, h[258 + s], h[33], h[54 + s], &h[50 + s],
                         tree);
}

std::uint32_t VantorDevice::ParseGasChange(std::uint32_t position, std::uint32_t size,
                                           ptree& tree) {
  if (size < 5) return 0;
  std::uint8_t b[5];
  ReadLog(b, position, 5);
  // Byte 0 packs four fields: index in bits 0 to 3, kind in 4 and 5, automatic in 6, closed in 7.
  // 0xD2 is index 2, kind 1, automatic and closed.
  const std::uint32_t index = b[0] & 0x0F, kind = (b[0] >> 4) & 3;
  const bool automatic = (b[0] & 0x40) != 0, closed = (b[0] & 0x80) != 0;
  HLOG_DEBUG("GasChange Mix: %d, Tx: %d/%d, CCR: %d, SP: %d, PO2: %d", index, b[2], b[1],
             closed ? 1 : 0, kind, b[3]);
  HLOG_DEBUG("Seconds from previous sample %d s", b[4]);
  // Byte 4 counts seconds from the previous sample, so the event can fall between two samples.
  const std::uint32_t at = mCurrentTime + b[4];
  // Only kind 0 is a gas switch; the other kinds carry just a set point.
  if (kind == 0) {
    const auto mode = tree.get_optional<std::string>("header.Diving.DiveMode");
    if (!mode) {
      HLOG_ERROR("Gas change in a dive without a dive mode; the dive is dropped");
      return 0;
    }
    ptree event;
    // The mode decides the numbering: index 1 on the open circuit is gas 6 in CCR and gas 2
    // otherwise.
    event.put("GasNumber", GasNumber(index, closed, *mode == "CCR" ? kModeCcr : 0));
    std::vector<std::pair<const char*, ptree>> events;
    events.emplace_back("Events.GasSwitch", std::move(event));
    placeEvents(tree, at, events);
  }
  if (closed) {
    static const char* const kKinds[] = {"", "Low", "High", "Custom"};
    // Searched from the back for the last "Sample", passing over children of other names. This
    // comes after placeEvents, so a sample placed by that call is seen too. If there is no sample
    // or it has no time, no set point is written and the block still counts as read.
    auto samples = tree.get_child_optional("Samples");
    ptree* last = nullptr;
    if (samples)
      for (auto it = samples->rbegin(); it != samples->rend() && !last; ++it)
        if (it->first == "Sample") last = &it->second;
    const auto lastTime =
        last ? last->get_optional<std::uint64_t>("Time") : boost::optional<std::uint64_t>();
    if (lastTime) {
      ptree* target = last;
      // A set point at the time of the last sample goes into that sample; otherwise a new one is
      // appended, so one moment is not split over two samples.
      if (*lastTime != at) {
        target = &samples->add_child("Sample", ptree());
        target->put("Time", at);
      }
      target->put("Events.SetPoint.Type", kKinds[kind]);
      // The automatic bit counts only for the low and high set points; a custom one is reported as
      // false even with the bit set.
      target->put("Events.SetPoint.Automatic", (kind == 1 || kind == 2) && automatic);
      target->put("Events.SetPoint.PO2", b[3] * 10000);
    }
  }
  return 5;
}
