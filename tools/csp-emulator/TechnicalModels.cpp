// The emulated Lumar2, LumarF and Kalder2 and their demonstration images.
#include "TechnicalModels.h"

#include "TechnicalImage.h"

namespace CspEmu {
namespace {

using DiveRing::Kalder2Header;
using DiveRing::Lumar2Header;
using DiveRing::TechnicalHeaderCommon;
using DiveRing::VantorGas;

// The dive's date, depth and mode by its number: air, nitrox, gauge, free
// in turn (the mode codes of both formats agree for these four).
void vary(TechnicalHeaderCommon& h, std::size_t i) {
  h.day = static_cast<std::uint8_t>(1 + i % 28);
  h.month = static_cast<std::uint8_t>(1 + (i / 28) % 12);
  h.year = static_cast<std::uint16_t>(2022 + i / (28 * 12));
  h.maxDepth = static_cast<std::uint16_t>(1500 + 100 * (i % 20));
  h.modeCode = static_cast<std::uint8_t>(i % 4);
  if (h.modeCode == 0) h.tankUsed = 1500;
  if (h.modeCode == 1) h.endCns = 6400, h.endOtu = 2560;
}

std::vector<std::uint16_t> rows(std::uint16_t maxDepth) {
  std::vector<std::uint16_t> out;
  for (int r = 0; r < 60; ++r)
    out.push_back(static_cast<std::uint16_t>(maxDepth * (r < 30 ? r : 60 - r) / 30));
  return out;
}

CspDeviceModel common(std::uint8_t code, const DiveRing::TechnicalMemory& memory) {
  CspDeviceModel model;
  model.modelCode = code;
  model.eeprom = memory.image();
  model.alarms[8] = {8, 1, 0, 50};
  model.alarms[9] = {9, 1, 0x0B, 0xB8};
  model.tissueSettings[0] = {0, 1, 3};
  return model;
}

CspDeviceModel lumar(std::uint8_t code, std::size_t dives) {
  DiveRing::TechnicalMemory memory;
  memory.common.personal = "Demo Diver";
  for (std::size_t i = 0; i < dives; ++i) {
    Lumar2Header h;
    h.version = i % 2 == 0 ? 1 : 2;
    vary(h, i);
    h.gas = VantorGas{1, 32, 0, 14};
    memory.common.dives.push_back(DiveRing::headerDive(h.bytes(), rows(h.maxDepth)));
  }
  CspDeviceModel model = common(code, memory);
  model.ocMixtures = {1, 32, 0, 14, 0, 0};
  model.ccMixtures.clear();
  return model;
}

}  // namespace

CspDeviceModel lumar2Model(std::size_t dives) { return lumar(kLumar2Code, dives); }

CspDeviceModel lumarFModel(std::size_t dives) { return lumar(kLumarFCode, dives); }

CspDeviceModel kalder2Model(std::size_t dives) {
  DiveRing::TechnicalMemory memory;
  memory.common.personal = "Demo Diver";
  for (std::size_t i = 0; i < dives; ++i) {
    Kalder2Header h;
    vary(h, i);
    if (i % 4 == 1) {
      h.modeCode = 4;  // mixed gas
      h.tankUsed = 1200;
      h.gases[0] = VantorGas{1, 21, 35, 14};
      h.gases[1] = VantorGas{2, 50, 0, 16};
    }
    memory.common.dives.push_back(DiveRing::headerDive(h.bytes(), rows(h.maxDepth)));
  }
  CspDeviceModel model = common(kKalder2Code, memory);
  model.ocMixtures.clear();
  for (int i = 0; i < 8; ++i)
    model.ocMixtures.insert(model.ocMixtures.end(),
                            {std::uint8_t(i < 2 ? 1 + i : 0), std::uint8_t(i == 1 ? 50 : 21),
                             std::uint8_t(i == 0 ? 35 : 0), 14, 0, 0});
  model.ccMixtures.clear();
  return model;
}

}  // namespace CspEmu
