// The emulated devices the dive model tests run against: the model code,
// memory image, alarms, tissue setting and gas tables of a Vantra, a
// Tesmo2, a Tralox and a 32 KiB model, as the tests expect to read them
// back. Images come from the memory-map tables of tools/dive-ring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "CompactImage.h"
#include "CspConnection.h"
#include "Tesmo2Image.h"
#include "VantorImage.h"

namespace DiveTest {

// A model of the code over the image, with a dive time alarm of 45
// minutes and a depth alarm of 43 m (on or off).
inline CspEmu::CspDeviceModel alarmedModel(std::uint8_t code, DiveRing::Bytes image,
                                           bool depthAlarmOn = true) {
  CspEmu::CspDeviceModel model;
  model.modelCode = code;
  model.eeprom = std::move(image);
  model.alarms[8] = {8, 1, 0, 45};                                             // 45 minutes
  model.alarms[9] = {9, static_cast<std::uint8_t>(depthAlarmOn), 0x10, 0xCC};  // 4300 cm
  return model;
}

// A Vantra over the memory: both alarms, tissue setting
// 1/3, a set point record, three mixtures (29, 57, 58 %) and one diluent.
inline CspEmu::CspDeviceModel vantraTestModel(
    const DiveRing::VantorMemory& memory = DiveRing::VantorMemory()) {
  CspEmu::CspDeviceModel model = alarmedModel(28, memory.image());
  model.tissueSettings[0] = {0, 1, 3};
  model.setPoint = {7, 13, 1, 0, 0xF4, 0x01, 0xE8, 0x03};
  // Unused entries as the library writes them: state 0, air, 1.4 bar.
  const std::uint8_t unused[6] = {0, 21, 0, 14, 0, 0};
  const std::uint8_t mix[] = {1, 29, 0, 14, 0, 0, 2, 57, 0, 16, 0, 0, 2, 58, 35, 14, 0, 0};
  const std::uint8_t dil[] = {3, 21, 10, 12, 0, 0};
  DiveRing::Bytes mixtures(48), diluents(18);
  for (std::size_t i = 0; i < mixtures.size(); ++i)
    mixtures[i] = i < sizeof mix ? mix[i] : unused[i % 6];
  for (std::size_t i = 0; i < diluents.size(); ++i)
    diluents[i] = i < sizeof dil ? dil[i] : unused[i % 6];
  model.ocMixtures = mixtures;
  model.ccMixtures = diluents;
  return model;
}

// A Tesmo2 over the memory: both alarms, tissue setting 2/1 and three
// mixtures, no diluents.
inline CspEmu::CspDeviceModel tesmo2TestModel(
    const DiveRing::Tesmo2Memory& memory = DiveRing::Tesmo2Memory()) {
  CspEmu::CspDeviceModel model = alarmedModel(26, memory.image());
  model.tissueSettings[0] = {0, 2, 1};
  model.ocMixtures = {1, 29, 0, 14, 0, 0, 2, 57, 0, 16, 0, 0, 2, 58, 35, 14, 0, 0};
  model.ccMixtures.clear();
  return model;
}

// A Tralox over the 32 KiB memory: the depth alarm off, tissue setting
// 1/4 and eight mixtures, no diluents.
inline CspEmu::CspDeviceModel traloxTestModel(
    const DiveRing::TraloxMemory& memory = DiveRing::TraloxMemory()) {
  // 32 KiB: reads wrap there, as the device's.
  CspEmu::CspDeviceModel model = alarmedModel(21, memory.image(), false);
  model.tissueSettings[0] = {0, 1, 4};
  model.ocMixtures.clear();
  const std::uint8_t used[][6] = {
      {1, 21, 35, 14, 0, 0}, {2, 50, 0, 16, 0, 0},  {2, 29, 0, 14, 0, 0},  {1, 57, 0, 14, 0, 0},
      {2, 58, 0, 14, 0, 0},  {1, 10, 70, 12, 0, 0}, {2, 100, 0, 16, 0, 0}, {1, 18, 45, 13, 0, 0}};
  for (const auto& entry : used) model.ocMixtures.insert(model.ocMixtures.end(), entry, entry + 6);
  model.ccMixtures.clear();
  return model;
}

// A 32 KiB model of the kind, answering the model code, over the memory.
inline CspEmu::CspDeviceModel compactTestModel(DiveRing::CompactKind kind, std::uint8_t code,
                                               DiveRing::CompactMemory memory = {}) {
  memory.kind = kind;
  CspEmu::CspDeviceModel model;
  model.modelCode = code;
  model.eeprom = memory.image();
  return model;
}

}  // namespace DiveTest
