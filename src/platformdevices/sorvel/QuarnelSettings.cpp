// The settings set's field table.
#include "platformdevices/sorvel/QuarnelSettings.h"

namespace Tessarine::Quarnel {

// Treats the settings set as raw bytes at fixed offsets, in two ways. The table ties each dotted
// tree path to an offset, a type, a width and a unit, so a setting is described by its row alone.
// The function edits a set in place: for the slots listed in kPairingPrefixes it adds a prefix to
// ids that fit in 16 bits and leaves all other bytes alone. It takes the ids from the set itself,
// so they must be in place before it runs, and the set must reach past the last id of those slots.
void prefixPairingIds(std::uint8_t* set) {
  for (const PairingPrefix& slot : kPairingPrefixes) {
    // The id is put together from its lowest byte up, so the result does not depend on the host's
    // byte order or on alignment: bytes 34 12 00 00 give 0x1234. Each byte is widened to 32
    // unsigned bits before the shift, because a plain byte would become a signed int and a high
    // value shifted by 24 would run into the sign bit.
    const std::uint32_t id = std::uint32_t{set[slot.idAt]} | std::uint32_t{set[slot.idAt + 1]} << 8 |
                             std::uint32_t{set[slot.idAt + 2]} << 16 |
                             std::uint32_t{set[slot.idAt + 3]} << 24;
    // The type must match because the prefix belongs to one kind of device, and a slot may hold
    // another. An id of 0 stays 0, so an empty id never turns into a bare prefix. An id above
    // 0xFFFF already uses its upper half and is kept as it is. Running the function twice
    // therefore gives the same bytes as running it once.
    if (set[slot.typeAt] == slot.type && id >= 1 && id <= 0xFFFF) {
      // The OR keeps every bit of the short id. With a prefix of, say, 0x00050000, the id 0x1234
      // becomes 0x00051234 and goes back as 34 12 05 00.
      const std::uint32_t prefixed = id | slot.prefix;
      for (int i = 0; i < 4; ++i)
        set[slot.idAt + i] = static_cast<std::uint8_t>(prefixed >> (8 * i));
    }
  }
}

using namespace Serialization;

// Rows are grouped by path, not by offset, so look for a free byte across the whole table before
// adding one. The bound of 86 counts 85 fields and the closing row with the null path, which must
// stay last. Repeated groups have a fixed stride: pairing slot n has its type at 64 + 8(n - 1) and
// its id four bytes later, so slot 5 uses 96 and 100; each swimming style takes four 16-bit
// values, 8 bytes in all, from 138 on. The time zone is the only signed field.
const StructMap quarnelSettings[86] = {
    {"personal.weight", 48, TYPE_UINT16, 2, Unit::G10th},
    {"personal.birthyear", 50, TYPE_UINT16, 2, Unit::None},
    {"personal.gender", 55, TYPE_UINT8, 1, Unit::None},
    {"personal.activitylevel", 54, TYPE_UINT8, 1, Unit::FitnessLevel},
    {"personal.heartrate.max", 52, TYPE_UINT8, 1, Unit::Bpm},
    {"personal.heartrate.rest", 53, TYPE_UINT8, 1, Unit::Bpm},
    {"personal.height", 56, TYPE_UINT8, 1, Unit::Centimeter},
    {"device.buttonlock.sportmode", 1, TYPE_UINT8, 1, Unit::None},
    {"device.buttonlock.timemode", 2, TYPE_UINT8, 1, Unit::None},
    {"device.units.mode", 8, TYPE_UINT8, 1, Unit::None},
    {"device.units.airpressure", 9, TYPE_UINT8, 1, Unit::None},
    {"device.units.altitude", 10, TYPE_UINT8, 1, Unit::None},
    {"device.units.distance", 11, TYPE_UINT8, 1, Unit::None},
    {"device.units.height", 12, TYPE_UINT8, 1, Unit::None},
    {"device.units.temperature", 13, TYPE_UINT8, 1, Unit::None},
    {"device.units.verticalspeed", 14, TYPE_UINT8, 1, Unit::None},
    {"device.units.weight", 15, TYPE_UINT8, 1, Unit::None},
    {"device.formats.compass", 16, TYPE_UINT8, 1, Unit::None},
    {"device.formats.heartrate", 17, TYPE_UINT8, 1, Unit::None},
    {"device.formats.speed", 18, TYPE_UINT8, 1, Unit::None},
    {"device.formats.positionformat", 19, TYPE_UINT8, 1, Unit::None},
    {"device.formats.language", 20, TYPE_UINT8, 1, Unit::None},
    {"device.formats.orientation", 21, TYPE_UINT8, 1, Unit::None},
    {"device.time.alarm.hour", 26, TYPE_UINT8, 1, Unit::None},
    {"device.time.alarm.minute", 27, TYPE_UINT8, 1, Unit::None},
    {"device.time.alarm.active", 28, TYPE_UINT8, 1, Unit::None},
    {"device.time.timezone", 33, TYPE_INT8, 1, Unit::None},
    {"device.time.daylightsaving", 34, TYPE_UINT8, 1, Unit::None},
    {"device.time.dualtime.hour", 30, TYPE_UINT8, 1, Unit::None},
    {"device.time.dualtime.minute", 31, TYPE_UINT8, 1, Unit::None},
    {"device.time.dualtime.negative", 32, TYPE_UINT8, 1, Unit::None},
    {"device.time.nogpssync", 24, TYPE_UINT8, 1, Unit::None},
    {"device.time.format", 25, TYPE_UINT8, 1, Unit::None},
    {"device.date.format", 36, TYPE_UINT8, 1, Unit::None},
    {"device.display.backlight.mode", 44, TYPE_UINT8, 1, Unit::None},
    {"device.display.backlight.brightness", 45, TYPE_UINT8, 1, Unit::None},
    {"device.display.contrast", 46, TYPE_UINT8, 1, Unit::None},
    {"device.display.invert", 47, TYPE_UINT8, 1, Unit::None},
    {"device.audio.tones.tonesmode", 40, TYPE_UINT8, 1, Unit::None},
    {"device.altibaro.profile", 60, TYPE_UINT8, 1, Unit::None},
    {"device.altibaro.mixelaltidisabled", 62, TYPE_UINT8, 1, Unit::None},
    {"device.altibaro.stormalarm", 61, TYPE_UINT8, 1, Unit::None},
    {"exercise.bikepodcalibcoeff", 128, TYPE_UINT16, 2, Unit::U16Coeff},
    {"exercise.bikepodcalibcoeff2", 130, TYPE_UINT16, 2, Unit::U16Coeff},
    {"exercise.bikepodcalibcoeff3", 132, TYPE_UINT16, 2, Unit::U16Coeff},
    {"exercise.footpodcalibcoeff", 134, TYPE_UINT16, 2, Unit::U16Coeff},
    {"exercise.powerpodautocalib", 136, TYPE_UINT8, 1, Unit::None},
    {"exercise.footpodautocalib", 137, TYPE_UINT8, 1, Unit::None},
    {"exercise.swimmingstyle.other.classification1", 138, TYPE_UINT16, 2, Unit::None},
    {"exercise.swimmingstyle.other.classification2", 140, TYPE_UINT16, 2, Unit::None},
    {"exercise.swimmingstyle.other.classification3", 142, TYPE_UINT16, 2, Unit::None},
    {"exercise.swimmingstyle.other.classification4", 144, TYPE_UINT16, 2, Unit::None},
    {"exercise.swimmingstyle.butterfly.classification1", 146, TYPE_UINT16, 2, Unit::None},
    {"exercise.swimmingstyle.butterfly.classification2", 148, TYPE_UINT16, 2, Unit::None},
    {"exercise.swimmingstyle.butterfly.classification3", 150, TYPE_UINT16, 2, Unit::None},
    {"exercise.swimmingstyle.butterfly.classification4", 152, TYPE_UINT16, 2, Unit::None},
    {"exercise.swimmingstyle.back.classification1", 154, TYPE_UINT16, 2, Unit::None},
    {"exercise.swimmingstyle.back.classification2", 156, TYPE_UINT16, 2, Unit::None},
    {"exercise.swimmingstyle.back.classification3", 158, TYPE_UINT16, 2, Unit::None},
    {"exercise.swimmingstyle.back.classification4", 160, TYPE_UINT16, 2, Unit::None},
    {"exercise.swimmingstyle.breast.classification1", 162, TYPE_UINT16, 2, Unit::None},
    {"exercise.swimmingstyle.breast.classification2", 164, TYPE_UINT16, 2, Unit::None},
    {"exercise.swimmingstyle.breast.classification3", 166, TYPE_UINT16, 2, Unit::None},
    {"exercise.swimmingstyle.breast.classification4", 168, TYPE_UINT16, 2, Unit::None},
    {"exercise.swimmingstyle.free.classification1", 170, TYPE_UINT16, 2, Unit::None},
    {"exercise.swimmingstyle.free.classification2", 172, TYPE_UINT16, 2, Unit::None},
    {"exercise.swimmingstyle.free.classification3", 174, TYPE_UINT16, 2, Unit::None},
    {"exercise.swimmingstyle.free.classification4", 176, TYPE_UINT16, 2, Unit::None},
    {"sports.plans.source", 186, TYPE_UINT8, 1, Unit::None},
    {"pairing.device01.type", 64, TYPE_UINT8, 1, Unit::None},
    {"pairing.device01.id", 68, TYPE_UINT32, 4, Unit::None},
    {"pairing.device02.type", 72, TYPE_UINT8, 1, Unit::None},
    {"pairing.device02.id", 76, TYPE_UINT32, 4, Unit::None},
    {"pairing.device03.type", 80, TYPE_UINT8, 1, Unit::None},
    {"pairing.device03.id", 84, TYPE_UINT32, 4, Unit::None},
    {"pairing.device04.type", 88, TYPE_UINT8, 1, Unit::None},
    {"pairing.device04.id", 92, TYPE_UINT32, 4, Unit::None},
    {"pairing.device05.type", 96, TYPE_UINT8, 1, Unit::None},
    {"pairing.device05.id", 100, TYPE_UINT32, 4, Unit::None},
    {"pairing.device06.type", 104, TYPE_UINT8, 1, Unit::None},
    {"pairing.device06.id", 108, TYPE_UINT32, 4, Unit::None},
    {"pairing.device07.type", 112, TYPE_UINT8, 1, Unit::None},
    {"pairing.device07.id", 116, TYPE_UINT32, 4, Unit::None},
    {"pairing.device08.type", 120, TYPE_UINT8, 1, Unit::None},
    {"pairing.device08.id", 124, TYPE_UINT32, 4, Unit::None},
    {nullptr, 0, TYPE_END, 0, Unit::None},
};

}  // namespace Tessarine::Quarnel
