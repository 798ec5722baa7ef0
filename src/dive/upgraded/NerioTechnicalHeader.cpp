// The log header of the series' technical models (one format per layout):
// start time, surface interval, dive mode, conservatism, altitude, surface
// pressure, the start and end tissues with CNS, OTU and OLF, the header's
// gases with the used cylinder pressure, and the descriptors after it.
#include <algorithm>
#include <array>

#include "core/Log.h"
#include "dive/upgraded/NerioUpgradeDevice.h"
#include "tessarine/DiveEventNames.h"

namespace {

using ptree = boost::property_tree::ptree;
namespace S = Tessarine::Serialization;

// The header's mode byte to a DiveModes index ("Air", "EAN", "Gauge",
// "Free", "Mixed"); bytes the layout does not know give 0 ("Unknow").
constexpr std::array<std::uint32_t, 5> aModes = {3, 4, 1, 2, 6};
// Indexed by header byte 33; a byte of 3 or more is written as 0.
constexpr std::array<std::uint32_t, 3> aAltitude = {0, 1500, 3000};
// These are DiveModes indexes, compared after the translation through aModes, not header bytes:
// header byte 2 becomes 1 (gauge). Their order matters, because parseTechnicalHeader tests with
// >=, so "Mixed" (6) takes the same branches as EAN.
constexpr std::uint32_t kModeGauge = 1;
constexpr std::uint32_t kModeAir = 3;
constexpr std::uint32_t kModeEan = 4;
// The cylinder pressure value that stands for none; "UsedPressure" is then left out.
constexpr std::uint32_t kNoPressure = 0xFFFF;
// Size of the local header buffer. Each offset in a layout, and the bytes read from there, must
// stay below it.
constexpr std::uint32_t kMaxHeaderSize = 256;

std::uint32_t le16(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8));
}

// CNS, OTU (OLF at the end), nine nitrogen pressures, with helium nine
// helium pressures, and the RGBM values of one tissue record.
void putTissues(ptree& node, const std::uint8_t* at, bool helium, bool end) {
  // The stored full scale is 25600: a CNS of 6400 gives 0.25 and an OTU of 12800 gives 150. OLF is
  // the larger of the two raw values, here 12800, so 0.5.
  const std::uint32_t cns = le16(at), otu = le16(at + 2);
  node.put("CNS", cns / 25600.0);
  node.put("OTU", otu / 25600.0 * 300);
  if (end) node.put("OLF", std::max(cns, otu) / 25600.0);
  // With helium the pressures are interleaved: nitrogen at 4, 8, 12 and so on, helium two bytes
  // after each. Without it, nitrogen is packed every two bytes.
  const std::uint32_t step = helium ? 4 : 2;
  // add appends nine sibling "Pressure" nodes; put would keep overwriting a single one.
  for (std::uint32_t i = 0; i < 9; ++i) node.add("Nitrogen.Pressure", le16(at + 4 + step * i) * 100);
  if (helium)
    for (std::uint32_t i = 0; i < 9; ++i) node.add("Helium.Pressure", le16(at + 6 + step * i) * 100);
  // The RGBM values follow the pressures: at byte 22 without helium, at byte 40 with it. A record
  // is thus 24 or 44 bytes long, which the layouts' tissue offsets must allow for.
  const std::uint8_t* rgbm = at + 4 + 9 * step;
  node.put("RgbmNitrogen", le16(rgbm) / 65535.0);
  if (helium) node.put("RgbmHelium", le16(rgbm + 2) / 65535.0);
}

}  // namespace

// Several of these fields are only raw first values: parseTechnicalHeader overwrites the date,
// mode, conservatism, altitude, surface time and surface pressure, and removes the "time" group.
// The null entry ends the map and must stay last.
const S::StructMap NerioUpgradeDevice::kTechnicalHeaderV1[] = {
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

// Against version 1 the surface pressure moves from 34 to 38 and the battery from 36 to 40, making
// room for the previous depth and the days in series. The layout's own offsets for pressure and
// previous depth must agree with these, as its values are written last.
const S::StructMap NerioUpgradeDevice::kTechnicalHeaderV2[] = {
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

std::uint32_t NerioUpgradeDevice::parseTechnicalHeader(const HeaderLayout& layout,
                                                       std::uint32_t position, std::uint32_t size,
                                                       ptree& tree) {
  // A header that does not fit the rest or the buffer is refused before anything is put in the
  // tree.
  if (size < layout.size || layout.size > kMaxHeaderSize) return 0;
  std::array<std::uint8_t, kMaxHeaderSize> h{};
  ReadLog(h.data(), position, layout.size);
  ptree header = S::StructToTree(layout.map, h.data());

  if (layout.rawStartTime) {
    HLOG_INFO("validateDateTime");
    header.put("DateTime", DiveComputerTrees::startTimeText(
                               ::Date{static_cast<std::uint16_t>(le16(&h[18])), h[20], h[21]},
                               TimeHMS{h[22], h[23], h[24]}, /*checked=*/false));
  } else {
    header.put("DateTime", headerStartTime(&h[18]));
  }
  header.erase("time");
  // A reference into header, so the changes below land there. They must all come before header is
  // copied into tree at the end.
  ptree& diving = header.get_child("Diving");
  // Byte 26 holds hours and byte 27 minutes: 2 and 15 make 135 minutes, written as 8100 seconds.
  diving.put("SurfaceTime", (h[26] * 60 + h[27]) * 60);
  // modeCount must not exceed the size of aModes. With a count of 4, header byte 4 is unknown and
  // gives mode 0.
  const std::uint32_t mode = h[28] < layout.modeCount ? aModes[h[28]] : 0;
  diving.put("DiveMode", DiveModes[mode]);
  // Stored with an offset of 2, so bytes 0, 2 and 4 give -2, 0 and 2.
  diving.put("Conservatism", static_cast<int>(h[32]) - 2);
  diving.put("Altitude", h[33] < aAltitude.size() ? aAltitude[h[33]] : 0);
  if (layout.timeFromReset) {
    const std::uint32_t fromReset = le16(&h[layout.timeFromReset]);
    // Written only below 48 hours (2880 minutes); from there on the key is absent.
    if (fromReset <= 2879) diving.put("TimeFromReset", fromReset * 60);
  }
  diving.put("SurfacePressure", le16(&h[layout.surfacePressure]) * 100);
  if (layout.previousDepth) diving.put("PreviousDiveDepth", le16(&h[layout.previousDepth]) / 100.0);

  ptree first;
  first.put("Time", 0);
  ptree gases, startTissue, endTissue;
  // Gauge, free and unknown dives get no algorithm, and their two tissue nodes are still written
  // below, but empty.
  if (mode >= kModeAir) {
    diving.put("Algorithm", family().algorithm);
    putTissues(startTissue, &h[layout.startTissue], layout.heliumTissues, false);
    putTissues(endTissue, &h[layout.endTissue], layout.heliumTissues, true);
  }
  const std::uint32_t tank = le16(&h[14]);
  if (mode >= kModeEan) {
    // The stored gas number counts from 0, the event's from 1. It counts table entries, including
    // those left out of "Gases".
    first.put("Events.GasSwitch.GasNumber", h[layout.gasNumber] + 1);
    const std::uint8_t* table = &h[layout.gases];
    // The used cylinder pressure belongs to the first gas of the most
    // helium (gas 0 when none has any).
    std::uint32_t chosen = 0, most = 0;
    for (std::uint32_t i = 0; i < layout.gasCount; ++i) {
      const std::uint8_t* g = table + 6 * i;
      // The strict comparison keeps the first of equals: helium of 0, 35 and 35 picks entry 1.
      if ((layout.pressureOverAllGases || g[0] <= layout.gasMaxState) && g[2] > most)
        most = g[2], chosen = i;
    }
    const Family& f = family();
    for (std::uint32_t i = 0; i < layout.gasCount; ++i) {
      const std::uint8_t* g = table + 6 * i;
      // Skipping does not renumber: i remains the table position, so it still matches chosen.
      if (g[0] > layout.gasMaxState) continue;
      ptree& gas = gases.add_child("Gas", ptree());
      gas.put("State", g[0] < f.mixtureStateCount ? f.mixtureStates[g[0]] : kUnknownState);
      if (g[0] == 0 && !layout.offGasValues) continue;
      // Percent becomes a fraction, 32 giving 0.32, and the oxygen limit goes from tenths of a bar
      // to pascal, 14 giving 140000.
      gas.put("Oxygen", g[1] / 100.0);
      if (g[2] != 0 || layout.heliumAlways) gas.put("Helium", g[2] / 100.0);
      gas.put("PO2", g[3] * 10000);
      if (i == chosen && tank != kNoPressure) gas.put("UsedPressure", tank * 10000);
    }
  } else if (mode == kModeAir) {
    // An air dive does not read the gas table; its one gas is fixed.
    ptree& air = gases.add_child("Gas", ptree());
    air.put("State", "Air");
    air.put("Oxygen", "0.210");
    if (tank != kNoPressure) air.put("UsedPressure", tank * 10000);
  } else if (mode == kModeGauge) {
    gases.add_child("Gas", ptree()).put("State", "Off");
  }
  // Free and unknown modes have no gas, so "Gases" is then missing rather than empty.
  if (!gases.empty()) diving.put_child("Gases", gases);
  diving.put_child("StartTissue", startTissue);
  diving.put_child("EndTissue", endTissue);

  tree.put_child("Device", getDeviceInfoTree());
  tree.put_child("header", header);
  tree.put_child("Samples.Sample", first);

  // Runs last, once the device, header and first sample are in the tree.
  return finishLogHeader(position, size, layout.size, h[layout.paramCount], h[29],
                         h[layout.flags], &h[layout.flagData], tree);
}
