// The emulated 32 KiB dive computers and their demonstration images, from
// the memory-map and log header tables (CompactImage).
#include "CompactModels.h"

namespace CspEmu {

Bytes compactImage(DiveRing::CompactKind kind, std::size_t dives) {
  using DiveRing::CompactHeader;
  DiveRing::CompactMemory memory;
  memory.kind = kind;
  memory.personal = "Demo Diver";
  for (std::size_t i = 0; i < dives; ++i) {
    CompactHeader h;
    h.kind = kind;
    // Days stop at 28, so the date exists in every month: dive 28 falls on 1 February 2011 and
    // dive 336 on 1 January 2012.
    h.day = static_cast<std::uint8_t>(1 + i % 28);
    h.month = static_cast<std::uint8_t>(1 + (i / 28) % 12);
    h.year = static_cast<std::uint16_t>(2011 + i / (28 * 12));
    // Runs from 1200 to 4050 and repeats after 20 dives.
    h.maxDepth = static_cast<std::uint16_t>(1200 + 150 * (i % 20));
    if (kind == DiveRing::CompactKind::Lumar) {
      h.duration = 2400;  // seconds
      h.conservatism = 3;
    }
    for (int t = 0; t < 9; ++t) h.tissues[t] = static_cast<std::uint16_t>(100 * (t + 1));
    // Four dives, the default, are enough to get one in each mode.
    switch (i % 4) {
      case 0:  // air
        h.mode = 0;
        h.pressure = 140;
        break;
      case 1:  // nitrox
        h.mode = 1;
        h.oxygen = {32, 50, 0};
        h.pressure = 120;
        break;
      case 2:  // gauge with a pressure
        h.mode = 2;
        h.pressurePresent = 1;
        h.pressure = 90;
        break;
      default:  // free diving
        h.mode = 3;
        break;
    }
    std::vector<std::uint16_t> rows;
    // A triangle that peaks at row 20 with exactly the header's maximum depth, so header and
    // samples agree. For 1200, row 10 is 600 and row 39 is 60. The product is formed as int before
    // dividing, since 4050 * 20 would not fit 16 bits.
    for (int r = 0; r < 40; ++r)
      rows.push_back(static_cast<std::uint16_t>(h.maxDepth * (r < 20 ? r : 40 - r) / 20));
    DiveRing::DiveData dive = DiveRing::compactDive(h, rows);
    dive.alarm(0, 5).alarm(0x80, 15);  // a safety stop, begun and ended
    memory.dives.push_back(dive);
  }
  return memory.image();
}

// The kind shapes only the image and the model code is only stored beside it, so the caller must
// pass a pair that belongs together.
CspDeviceModel compactModel(DiveRing::CompactKind kind, std::uint8_t modelCode,
                            std::size_t dives) {
  CspDeviceModel model;
  model.modelCode = modelCode;
  model.eeprom = compactImage(kind, dives);
  return model;
}

}  // namespace CspEmu
