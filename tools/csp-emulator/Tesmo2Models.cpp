// The emulated Tesmo2 and Tralox and their demonstration images, from the
// memory-map and log header tables (Tesmo2Image).
#include "Tesmo2Models.h"

#include "Tesmo2Image.h"

namespace CspEmu {
namespace {

using DiveRing::VantorGas;

std::vector<std::uint16_t> profile(std::uint16_t maxDepth) {
  std::vector<std::uint16_t> rows;
  for (int r = 0; r < 60; ++r)
    rows.push_back(static_cast<std::uint16_t>(maxDepth * (r < 30 ? r : 60 - r) / 30));
  return rows;
}

// Plans records both models share: dive time 50 minutes, maximum depth
// 40 m, conservatism 0 at altitude class 0.
void putPlans(CspDeviceModel& model) {
  model.alarms[8] = {8, 1, 0, 50};
  model.alarms[9] = {9, 1, 0x0F, 0xA0};
  model.tissueSettings[0] = {0, 0, 2};
}

}  // namespace

CspDeviceModel tesmo2Model(std::size_t dives) {
  DiveRing::Tesmo2Memory memory;
  memory.personal = "Demo Diver";
  for (std::size_t i = 0; i < dives; ++i) {
    DiveRing::Tesmo2Header h;
    h.version = i % 2 == 0 ? 1 : 2;
    h.gasEntries = i % 4 == 0 ? 2 : 3;
    h.day = static_cast<std::uint8_t>(1 + i % 28);
    h.month = static_cast<std::uint8_t>(1 + (i / 28) % 12);
    h.year = static_cast<std::uint16_t>(2022 + i / (28 * 12));
    h.maxDepth = static_cast<std::uint16_t>(1200 + 100 * (i % 20));
    h.modeCode = static_cast<std::uint8_t>(i % 4);  // air, nitrox, gauge, free
    if (h.modeCode == 0) h.tankUsed = 1400;
    if (h.modeCode == 1) {
      h.gases[0] = VantorGas{1, 32, 0, 14};
      h.gases[1] = VantorGas{2, 50, 0, 16};
      h.endCns = 2560;
      h.endOtu = 1280;
    }
    memory.dives.push_back(DiveRing::tesmo2Dive(h, profile(h.maxDepth)));
  }
  CspDeviceModel model;
  model.modelCode = 26;
  model.eeprom = memory.image();
  putPlans(model);
  model.ocMixtures = {1, 32, 0, 14, 0, 0, 2, 50, 0, 16, 0, 0, 0, 21, 0, 14, 0, 0};
  model.ccMixtures.clear();
  return model;
}

CspDeviceModel traloxModel(std::size_t dives) {
  DiveRing::TraloxMemory memory;
  memory.personal = "Demo Diver";
  for (std::size_t i = 0; i < dives; ++i) {
    DiveRing::TraloxHeader h;
    h.day = static_cast<std::uint8_t>(1 + i % 28);
    h.month = static_cast<std::uint8_t>(1 + (i / 28) % 12);
    h.year = static_cast<std::uint16_t>(2023 + i / (28 * 12));
    h.maxDepth = static_cast<std::uint16_t>(3000 + 100 * (i % 20));
    switch (i % 3) {
      case 0:  // air
        h.modeCode = 0;
        break;
      case 1:  // trimix on two gases
        h.modeCode = 4;
        h.gases[0] = VantorGas{1, 18, 45};
        h.gases[1] = VantorGas{2, 50, 0};
        h.olf = 40;
        h.cns = 6400;
        for (std::size_t t = 0; t < h.tissues.size(); ++t)
          h.tissues[t] = static_cast<std::uint16_t>(t % 2 == 0 ? 790 : 120);
        break;
      default:
        h.modeCode = 2;  // gauge
        break;
    }
    memory.dives.push_back(DiveRing::traloxDive(h, profile(h.maxDepth)));
  }
  CspDeviceModel model;
  model.modelCode = 21;
  model.eeprom = memory.image();
  putPlans(model);
  model.ocMixtures.clear();
  for (int i = 0; i < 8; ++i)
    model.ocMixtures.insert(model.ocMixtures.end(),
                            {std::uint8_t(i < 2 ? 1 + i : 0), std::uint8_t(i == 0 ? 18 : 50),
                             std::uint8_t(i == 0 ? 45 : 0), 14, 0, 0});
  model.ccMixtures.clear();
  return model;
}

}  // namespace CspEmu
