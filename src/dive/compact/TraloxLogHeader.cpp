// The Tralox model's log header: one version, helium tissues pair by pair
// and eight trimix gas entries.
#include <array>
#include <string>

#include "common/DateTime.h"
#include "core/Log.h"
#include "device/StructMap.h"
#include "dive/DiveComputerTrees.h"
#include "dive/compact/Tralox.h"
#include "tessarine/DiveEventNames.h"

namespace {

using ptree = boost::property_tree::ptree;
namespace S = Tessarine::Serialization;

// Each row gives tree path, header offset, type, size and unit; the nullptr row ends the table.
// Several values are only raw placeholders: ParseLogHeader replaces DateTime and most of the
// Diving entries with converted ones.
const S::StructMap kLogHeader[] = {
    {"time.start.year", 25, S::TYPE_UINT16, 2, Unit::None},
    {"time.start.month", 27, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.day", 28, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.hour", 22, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.minute", 23, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.second", 24, S::TYPE_UINT8, 1, Unit::None},
    {"DateTime", 25, S::TYPE_UINT16, 2, Unit::None},
    {"Duration", 12, S::TYPE_UINT16, 2, Unit::Minute},
    {"Depth.Max", 8, S::TYPE_UINT16, 2, Unit::Centimeter},
    {"Depth.Avg", 10, S::TYPE_UINT16, 2, Unit::Centimeter},
    {"Diving.DiveMode", 30, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.Conservatism", 34, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.Altitude", 35, S::TYPE_UINT8, 1, Unit::None},
    {"Diving.SurfaceTime", 33, S::TYPE_UINT16, 2, Unit::Minute},
    {"Diving.NumberInSeries", 31, S::TYPE_UINT8, 1, Unit::None},
    {"SampleInterval", 29, S::TYPE_UINT8, 1, Unit::None},
    {nullptr, 0, S::TYPE_END, 0, Unit::None},
};

// Header byte 30 to a DiveModes index; codes from 5 give 0 ("Unknow").
constexpr std::array<std::uint32_t, 5> aModes = {3, 4, 1, 2, 6};
constexpr std::array<std::uint32_t, 3> aAltitude = {0, 1500, 3000};
// These two are DiveModes indexes, to be compared only after aModes has translated the header
// byte: raw 2 is gauge and raw 0 is air.
constexpr std::uint32_t kModeGauge = 1;
constexpr std::uint32_t kModeAir = 3;
constexpr std::size_t kGasEntries = 8;

std::uint32_t le16(const std::uint8_t* b) { return static_cast<std::uint32_t>(b[0] | (b[1] << 8)); }

}  // namespace

std::uint32_t Tralox::ParseLogHeader(std::uint32_t position, std::uint32_t size, ptree& tree) {
  // This also protects the unsigned size - kHeaderSize further down, which would wrap to a huge
  // value for a shorter record.
  if (size < kHeaderSize) return 0;
  std::array<std::uint8_t, kHeaderSize> h{};
  ReadLog(h.data(), position, kHeaderSize);
  // Stored low byte first: 62 90 91 18 gives 0x9062 and 0x1891, joined to 0x18919062.
  const std::uint32_t tag = le16(&h[0]) | (le16(&h[2]) << 16);
  if (tag != kHeaderTag) {
    HLOG_ERROR("Invalid log tag: %08x/%08x", tag, kHeaderTag);
    return 0;
  }
  ptree header = S::StructToTree(kLogHeader, h.data());

  // Start time; out-of-range fields are replaced, not rejected.
  header.put("DateTime", DiveComputerTrees::startTimeText(
                             ::Date{static_cast<std::uint16_t>(le16(&h[25])), h[27], h[28]},
                             TimeHMS{h[22], h[23], h[24]}, /*checked=*/true));
  // The separate parts are now merged into DateTime, so they are dropped from the result.
  header.erase("time");

  // get_child throws when the path is missing; the Diving rows of kLogHeader create it. The
  // reference edits header in place.
  ptree& diving = header.get_child("Diving");
  // Hours in byte 32 and minutes in byte 33 become seconds: 2 and 15 give 135 minutes, 8100.
  diving.put("SurfaceTime", (h[32] * 60 + h[33]) * 60);
  const std::uint32_t mode = h[30] < aModes.size() ? aModes[h[30]] : 0;
  diving.put("DiveMode", DiveModes[mode]);
  // Stored with an offset of 2, so byte 0 reads as -2 and byte 2 as 0.
  diving.put("Conservatism", static_cast<int>(h[34]) - 2);
  diving.put("Altitude", h[35] < aAltitude.size() ? aAltitude[h[35]] : 0);

  ptree first, gases, startTissue, endTissue;
  // True for modes 3, 4 and 6. For the others both tissue trees stay empty but are still added
  // below.
  if (mode >= kModeAir) {
    diving.put("Algorithm", kAlgorithm);
    ptree& nitrogen = startTissue.add_child("Nitrogen", ptree());
    ptree& helium = startTissue.add_child("Helium", ptree());
    // Nitrogen and helium alternate in 4-byte pairs from byte 47; the ninth pair ends at byte 82,
    // right before the gas entries.
    for (int i = 0; i < 9; ++i) {
      nitrogen.add("Pressure", le16(&h[47 + 4 * i]) * 100);
      helium.add("Pressure", le16(&h[49 + 4 * i]) * 100);
    }
    endTissue.put("OLF", h[16] / 100.0);
    // Full scale is 25600: a stored 12800 gives a CNS of 0.5, and the same value gives an OTU of
    // 150.
    endTissue.put("CNS", le16(&h[17]) / 25600.0);
    endTissue.put("OTU", le16(&h[19]) / 25600.0 * 300.0);
    endTissue.put("RgbmNitrogen", le16(&h[39]) / 65535.0);
    endTissue.put("RgbmHelium", le16(&h[41]) / 65535.0);
  }
  if (mode == kModeGauge) {
    gases.add_child("Gas", ptree()).put("State", "Off");
  } else if (mode == kModeAir) {
    ptree& air = gases.add_child("Gas", ptree());
    air.put("State", "Air");
    air.put("Oxygen", "0.210");
    air.put("UsedPressure", le16(&h[14]) * 10000);
  } else if (mode > kModeAir) {
    first.put("Time", 0);
    // The header counts gases from 0, the tree from 1.
    first.put("Events.GasSwitch.GasNumber", h[37] + 1);
    for (std::size_t i = 0; i < kGasEntries; ++i) {
      const std::uint8_t* e = &h[83 + 6 * i];
      // Keeps the kMixtureStates index within 0 to 2; a skipped entry adds no Gas child.
      if (e[0] > 2) continue;
      ptree& gas = gases.add_child("Gas", ptree());
      gas.put("State", DiveComputerTrees::kMixtureStates[e[0]]);
      gas.put("Oxygen", e[1] / 100.0);
      gas.put("Helium", e[2] / 100.0);
    }
  }
  if (!gases.empty()) diving.add_child("Gases", gases);
  diving.add_child("StartTissue", startTissue);
  diving.add_child("EndTissue", endTissue);

  tree.add_child("Device", getDeviceInfoTree());
  // add_child copies, so every change to header, including those made through diving, has to come
  // before this.
  tree.add_child("header", header);
  tree.add_child("Samples.Sample", first);

  mParamCount = h[131];
  // The descriptors follow the header directly. AddLogOffset is used for their position because
  // the log is a ring.
  const std::uint32_t descriptors =
      ParseRecordConfig(AddLogOffset(position, kHeaderSize), size - kHeaderSize);
  mSampleInterval = h[29];
  SetStartFlags(h[46], &h[43], 3, tree);
  // Without descriptors the result is 0, as for a bad tag, although the tree is already filled;
  // callers must go by the return value.
  return descriptors > 0 ? kHeaderSize + descriptors : 0;
}
