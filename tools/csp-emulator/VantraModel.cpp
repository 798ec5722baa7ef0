// The emulated Vantra and its demonstration image, from the memory-map
// and log header tables (VantorImage).
#include <array>

#include "CspEmulator.h"
#include "VantorImage.h"

namespace CspEmu {

Bytes vantraImage(std::size_t dives) {
  using DiveRing::VantorGas;
  using DiveRing::VantorHeader;
  DiveRing::VantorMemory memory;
  memory.personal = "Demo Diver";
  for (std::size_t i = 0; i < dives; ++i) {
    VantorHeader h;
    h.version = i % 2 == 0 ? 1 : 2;
    h.day = static_cast<std::uint8_t>(1 + i % 28);
    h.month = static_cast<std::uint8_t>(1 + (i / 28) % 12);
    h.year = static_cast<std::uint16_t>(2021 + i / (28 * 12));
    h.maxDepth = static_cast<std::uint16_t>(1500 + 100 * (i % 20));
    switch (i % 4) {
      case 0:  // air
        h.modeCode = 0;
        h.tankUsed = 1500;
        break;
      case 1:  // nitrox, two gases
        h.modeCode = 1;
        h.mixtures[0] = VantorGas{1, 32, 0, 14};
        h.mixtures[1] = VantorGas{2, 50, 0, 16};
        h.endCns = 1200;
        h.endOtu = 40;
        break;
      case 2:  // closed circuit on the first diluent
        h.modeCode = 5;
        h.diluents[0] = VantorGas{3, 21, 0, 12};
        h.mixtures[0] = VantorGas{1, 21, 0, 14};
        h.startGas = 0x81;
        h.startPo2 = 7;
        break;
      default:
        h.modeCode = 2;  // gauge
        break;
    }
    std::vector<std::uint16_t> rows;
    for (int r = 0; r < 60; ++r)
      rows.push_back(static_cast<std::uint16_t>(h.maxDepth * (r < 30 ? r : 60 - r) / 30));
    DiveRing::DiveData dive = DiveRing::vantorDive(h, rows);
    memory.dives.push_back(dive);
  }
  return memory.image();
}

CspDeviceModel vantraModel() {
  CspDeviceModel model;
  model.modelCode = 28;
  model.eeprom = vantraImage();
  model.alarms[8] = {8, 1, 0, 60};
  model.alarms[9] = {9, 1, 0x0F, 0xA0};
  model.tissueSettings[0] = {0, 0, 2};
  model.setPoint = {7, 13, 1, 1, 0xF4, 0x01, 0xB8, 0x0B};
  model.ocMixtures.clear();
  model.ccMixtures.clear();
  for (int i = 0; i < 8; ++i)
    model.ocMixtures.insert(model.ocMixtures.end(), {std::uint8_t(i < 2 ? 1 + i : 0),
                                                     std::uint8_t(i == 1 ? 50 : 21), 0, 14, 0, 0});
  for (int i = 0; i < 3; ++i)
    model.ccMixtures.insert(model.ccMixtures.end(),
                            {std::uint8_t(i == 0 ? 3 : 0), 21, 0, 12, 0, 0});
  return model;
}

}  // namespace CspEmu
