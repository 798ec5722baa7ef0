// Exercise log fixtures: log options and blocks from the stored formats.
#include "devlogs/ExerciseFixture.h"

#include <cstring>
#include <stdexcept>

namespace ExerciseFixture {

namespace pt = boost::property_tree;

// Builds the test input for exercise logs: a property tree of log options, and byte blocks whose
// first byte tells their kind (0 descriptors, 1 header, 2 periodic record). The header and
// periodic records start as zeroed buffers whose fields are written at fixed offsets, low byte
// first, so bytes that no field covers stay 0. syntheticExercise joins the blocks in the order
// header, descriptors, samples, and storedSlice turns such a list into one stream with length
// prefixes. The calls share no state but the constant definition table.
const std::vector<SampleDefinition>& builtinPeriodicDefinitions() {
  // The lambda runs on the first call alone; the table then lives until the program ends, so
  // callers may keep the returned reference.
  static const std::vector<SampleDefinition> definitions = [] {
    // The columns follow the member order of SampleDefinition: id, name, type, unit, scale, lower
    // limit, upper limit, ignored value. The members after these keep their defaults, so an added
    // member must go behind them or each row shifts.
    std::vector<SampleDefinition> d = {
        {1, "Latitude", "int32", "degrees", "0.0000001", "-90", "90", ""},
        {2, "Longitude", "int32", "degrees", "0.0000001", "-180", "180", ""},
        {3, "Distance", "uint32", "meters", "", "", "", ""},
        {4, "Speed", "uint16", "m/s", "0.01", "", "", "65535"},
        {5, "HR", "uint8", "bpm", "", "", "", "255"},
        {6, "Time", "uint32", "msec", "", "", "", ""},
        {7, "GPSSpeed", "uint16", "m/s", "0.01", "", "", ""},
        {8, "WristAccSpeed", "uint16", "m/s", "0.01", "", "", ""},
        {9, "BikePodSpeed", "uint16", "m/s", "0.01", "", "", ""},
        {10, "EHPE", "uint32", "meters", "0.01", "", "", ""},
        {11, "EVPE", "uint32", "meters", "0.01", "", "", ""},
        {12, "Altitude", "int16", "meters", "", "-1000", "15000", ""},
        {13, "AbsPressure", "uint16", "hpa", "0.1", "", "", ""},
        {14, "EnergyConsumption", "uint16", "hcal/min", "", "", "", ""},
        {15, "Temperature", "int16", "celsius", "0.1", "-100", "100", ""},
        {16, "BatteryCharge", "uint8", "percent", "", "", "", ""},
        {17, "GPSAltitude", "uint32", "meters", "0.01", "-1000", "15000", ""},
        {18, "GPSHeading", "uint16", "degrees", "0.01", "0", "360", "65535"},
        {19, "GpsHDOP", "uint8", "", "", "", "", "255"},
        {20, "GpsVDOP", "uint8", "", "", "", "", "255"},
        {21, "WristCadence", "uint16", "rpm", "", "", "", "65535"},
        {22, "SNR", "buffer", "", "", "", "", ""},
        {23, "NumberOfSatellites", "uint8", "", "", "", "", "255"},
        {24, "SeaLevelPressure", "int16", "hpa", "0.1", "", "", ""},
        {25, "VerticalSpeed", "int16", "m/s", "0.01", "", "", ""},
        {26, "Cadence", "uint8", "rpm", "", "", "", "255"},
        {31, "BikePower", "uint16", "watt", "", "", "", ""},
        {32, "SwimmingStrokeCount", "uint32", "", "", "", "", ""},
        {200, "DbgFootPodCoeff", "uint16", "", "", "", "", ""},
    };
    // Index 21 is the row of id 22, "SNR", because ids 1 to 26 stand without gaps at the start. A
    // row put in before it would give the length to the wrong sample.
    d[21].length = 16;
    // Slots 1 to 5 become ids 100 to 104, named "RuleOutput1" to "RuleOutput5". They land behind
    // id 200, so the table is not sorted by id. The ignored value is the smallest int32.
    for (unsigned slot = 1; slot <= 5; ++slot)
      d.push_back(
          {99 + slot, "RuleOutput" + std::to_string(slot), "int32", "", "", "", "", "-2147483648"});
    return d;
  }();
  return definitions;
}

pt::ptree logOptions(const std::string& version, const std::vector<SampleDefinition>& periodic) {
  pt::ptree options;
  // With an empty version the attribute is missing altogether, which is a different input from an
  // attribute with empty text.
  if (!version.empty()) options.put("<xmlattr>.version", version);
  options.put("<xmlattr>.type", "PMEM");
  options.put_child("event", pt::ptree());
  options.put_child("distancesources", pt::ptree());
  pt::ptree samples;
  for (const SampleDefinition& d : periodic) {
    pt::ptree sample;
    sample.put("id", d.id);
    sample.put("name", d.name);
    sample.put("type", d.type);
    if (d.length) sample.put("length", d.length);
    pt::ptree value;
    // Writes into the value node of the current sample and skips empty texts, so an absent setting
    // leaves no empty child behind.
    auto maybe = [&value](const char* key, const std::string& text) {
      if (!text.empty()) value.put(key, text);
    };
    maybe("unit", d.unit);
    maybe("scale", d.scale);
    // The dot is a path separator: "limit.min" and "limit.max" become two children of one "limit"
    // node, which exists only when at least one of them is set.
    maybe("limit.min", d.limitMin);
    maybe("limit.max", d.limitMax);
    maybe("ignoreif", d.ignoreIf);
    maybe("precision", d.precision);
    maybe("offset", d.offset);
    maybe("savemax", d.saveMax);
    // Added even when it has no children, so each sample has a "value" node.
    sample.add_child("value", value);
    // add_child appends, which keeps one "sample" per definition in the given order; put_child
    // would replace the previous one under the same key.
    samples.add_child("sample", sample);
  }
  options.put_child("training.periodic", samples);
  options.put_child("training.episodic", pt::ptree());
  return options;
}

pt::ptree builtinLogOptions(const std::string& version) {
  return logOptions(version, builtinPeriodicDefinitions());
}

// ---- Blocks ----------------------------------------------------------------

namespace {

// Writes the lowest width bytes of bits, low byte first: 2024 (0x07E8) with width 2 gives E8 07.
// Higher bits are dropped without notice, while a field that passes the end of the record throws
// before a byte is changed.
void put(Bytes& bytes, std::size_t offset, std::size_t width, std::uint64_t bits) {
  if (offset + width > bytes.size()) throw std::out_of_range("field beyond the record");
  // Bytes past the eighth are set to 0, since shifting a 64-bit value by 64 or more is undefined.
  for (std::size_t i = 0; i < width; ++i)
    bytes[offset + i] = i < 8 ? static_cast<std::uint8_t>(bits >> (8 * i)) : 0;
}

// Pads short text with zeros and cuts long text at width. Text that fills the field has no zero
// after it.
void putText(Bytes& bytes, std::size_t offset, std::size_t width, const std::string& text) {
  for (std::size_t i = 0; i < width; ++i)
    bytes.at(offset + i) = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
}

Bytes withId(std::uint8_t id, const Bytes& record) {
  Bytes block{id};
  block.insert(block.end(), record.begin(), record.end());
  return block;
}

}  // namespace

std::size_t headerLength(HeaderLayout layout) {
  switch (layout) {
    case HeaderLayout::V180:
      return 180;
    case HeaderLayout::V128:
      return 128;
    // V70 takes this branch, and every path returns a length.
    default:
      return 70;
  }
}

Bytes headerRecord(const HeaderFields& f, HeaderLayout layout) {
  Bytes r(headerLength(layout), 0);
  put(r, 0, 2, f.year);
  put(r, 2, 1, f.month);
  put(r, 3, 1, f.day);
  put(r, 4, 1, f.hour);
  put(r, 5, 1, f.minute);
  put(r, 6, 1, f.second);
  // This layout goes its own way after the seconds: the periodic interval sits at byte 7 and moves
  // the rest, and there are no times of extremes, pool length or battery fields. Its fields fill
  // all 70 bytes without a gap.
  if (layout == HeaderLayout::V70) {
    put(r, 7, 2, f.periodicInterval);
    put(r, 9, 4, f.duration);
    put(r, 13, 2, f.ascent);
    put(r, 15, 2, f.descent);
    put(r, 17, 4, f.ascentTime);
    put(r, 21, 4, f.descentTime);
    put(r, 25, 2, f.recoveryTime);
    put(r, 27, 2, f.speedAvg);
    put(r, 29, 2, f.speedMax);
    // The cast keeps the two's complement bits: -1000 becomes 0xFC18 and is stored as 18 FC.
    put(r, 31, 2, static_cast<std::uint16_t>(f.altitudeMax));
    put(r, 33, 2, static_cast<std::uint16_t>(f.altitudeMin));
    put(r, 35, 1, f.hrAvg);
    put(r, 36, 1, f.hrMax);
    put(r, 37, 1, f.peakTrainingEffect);
    put(r, 38, 1, f.activityType);
    putText(r, 39, 16, f.activity);
    put(r, 55, 1, f.hrMin);
    // Only the low byte fits here, so a test of this layout that looks at temperatures has to set
    // whole degrees within the int8 range.
    put(r, 56, 1, static_cast<std::uint8_t>(f.temperatureMax));
    put(r, 57, 1, static_cast<std::uint8_t>(f.temperatureMin));
    put(r, 58, 4, f.distance);
    put(r, 62, 4, f.logItemCount);
    put(r, 66, 2, f.energy);
    put(r, 68, 1, f.cadenceMax);
    put(r, 69, 1, f.cadenceAvg);
    return r;
  }
  const bool wide = layout == HeaderLayout::V180;
  // 48 is 64 - 16, the difference of the text widths. The text starts at 42 in both layouts, so
  // the minimum heart rate follows at 106 or at 58.
  const std::size_t s = wide ? 0 : 48;  // the shorter "Activity" moves what follows
  put(r, 12, 4, f.duration);
  put(r, 16, 2, f.ascent);
  put(r, 18, 2, f.descent);
  put(r, 20, 4, f.ascentTime);
  put(r, 24, 4, f.descentTime);
  put(r, 28, 2, f.recoveryTime);
  put(r, 30, 2, f.speedAvg);
  put(r, 32, 2, f.speedMax);
  put(r, 34, 2, static_cast<std::uint16_t>(f.altitudeMax));
  put(r, 36, 2, static_cast<std::uint16_t>(f.altitudeMin));
  put(r, 38, 1, f.hrAvg);
  put(r, 39, 1, f.hrMax);
  put(r, 40, 1, f.peakTrainingEffect);
  put(r, 41, 1, f.activityType);
  putText(r, 42, wide ? 64 : 16, f.activity);
  put(r, 106 - s, 1, f.hrMin);
  put(r, 108 - s, 2, static_cast<std::uint16_t>(f.temperatureMax));
  put(r, 110 - s, 2, static_cast<std::uint16_t>(f.temperatureMin));
  put(r, 112 - s, 4, f.distance);
  put(r, 116 - s, 4, f.logItemCount);
  put(r, 120 - s, 2, f.energy);
  put(r, 122 - s, 1, f.cadenceMax);
  put(r, 123 - s, 1, f.cadenceAvg);
  put(r, 128 - s, 4, f.speedMaxTime);
  put(r, 132 - s, 4, f.altitudeMaxTime);
  put(r, 136 - s, 4, f.altitudeMinTime);
  put(r, 140 - s, 4, f.hrMaxTime);
  put(r, 144 - s, 4, f.hrMinTime);
  put(r, 148 - s, 4, f.temperatureMaxTime);
  put(r, 152 - s, 4, f.temperatureMinTime);
  put(r, 156 - s, 4, f.cadenceMaxTime);
  put(r, 160 - s, 2, f.poolLengthValue);
  put(r, 162 - s, 1, f.poolLengthUnit);
  // 52 is the 48 from above plus 4 bytes less of gap. The last field then starts at 176 or 124 and
  // ends exactly at 180 or 128.
  const std::size_t t = wide ? 0 : 52;  // and the shorter gap after the pool length
  put(r, 168 - t, 2, f.timeToFirstFix);
  put(r, 170 - t, 1, f.batteryChargeAtStart);
  put(r, 171 - t, 1, f.batteryCharge);
  put(r, 176 - t, 4, f.distanceBeforeCalibrationChange);
  return r;
}

Bytes headerBlock(const HeaderFields& fields, HeaderLayout layout) {
  return withId(1, headerRecord(fields, layout));
}

// A count of 0 or more is written as given, even when it disagrees with the entries that follow,
// so tests can build such blocks. The nine standard descriptors give 3 + 9 * 6 = 57 bytes.
Bytes descriptorsBlock(const std::vector<Descriptor>& descriptors, int count) {
  Bytes block{0};
  const auto n = static_cast<std::uint16_t>(count < 0 ? descriptors.size() : count);
  block.push_back(static_cast<std::uint8_t>(n & 0xFF));
  block.push_back(static_cast<std::uint8_t>(n >> 8));
  for (const Descriptor& d : descriptors) {
    // The order id, offset, size is the stored order of an entry.
    for (const std::uint16_t v : {d.sampleId, d.offset, d.size}) {
      block.push_back(static_cast<std::uint8_t>(v & 0xFF));
      block.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  }
  return block;
}

PeriodicRecord& PeriodicRecord::put(std::size_t offset, std::size_t width, std::uint64_t bits) {
  // The qualified name is needed because the member put hides the namespace function of the same
  // name.
  ExerciseFixture::put(mBytes, offset, width, bits);
  return *this;
}

PeriodicRecord& PeriodicRecord::putFloat(std::size_t offset, float value) {
  std::uint32_t bits;
  // Copies the bit pattern instead of converting the number: 1.0f is stored as 00 00 80 3F.
  std::memcpy(&bits, &value, 4);
  return put(offset, 4, bits);
}

PeriodicRecord& PeriodicRecord::putDouble(std::size_t offset, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  return put(offset, 8, bits);
}

Bytes PeriodicRecord::block() const { return withId(2, mBytes); }

// Each offset is the previous offset plus its size, and standardPeriodicBlock writes at these same
// positions; change both together.
std::vector<Descriptor> standardDescriptors() {
  return {{1, 0, 4},  {2, 4, 4},   {3, 8, 4},   {4, 12, 2}, {5, 14, 1},
          {6, 15, 4}, {12, 19, 2}, {15, 21, 2}, {26, 23, 1}};
}

Bytes standardPeriodicBlock(const StandardValues& v) {
  // The last field ends at byte 24, and the rest of the record stays 0.
  PeriodicRecord record(kStandardRecordSize);
  record.put(0, 4, static_cast<std::uint32_t>(v.latitude))
      .put(4, 4, static_cast<std::uint32_t>(v.longitude))
      .put(8, 4, v.distance)
      .put(12, 2, v.speed)
      .put(14, 1, v.hr)
      .put(15, 4, v.timeMs)
      .put(19, 2, static_cast<std::uint16_t>(v.altitude))
      .put(21, 2, static_cast<std::uint16_t>(v.temperature))
      .put(23, 1, v.cadence);
  return record.block();
}

std::vector<Bytes> syntheticExercise(unsigned seconds) {
  std::vector<Bytes> blocks;
  // Two more than the samples, for the header and the descriptors.
  blocks.reserve(seconds + 2);
  HeaderFields header;
  // The header counts tenths of a second, so 3600 seconds become 36000. The other header fields
  // keep their defaults whatever the length.
  header.duration = seconds * 10;
  blocks.push_back(headerBlock(header, HeaderLayout::V128));
  blocks.push_back(descriptorsBlock(standardDescriptors()));
  StandardValues values;
  // Values depend on s alone, so two runs give equal bytes. Distance grows by 3 per second, in
  // line with the default speed of 300 * 0.01 m/s; heart rate cycles through 100 to 159 and
  // altitude through 100 to 149.
  for (unsigned s = 0; s < seconds; ++s) {
    values.timeMs = s * 1000;
    values.distance = s * 3;
    values.latitude += 30;
    values.longitude -= 20;
    values.hr = static_cast<std::uint8_t>(100 + s % 60);
    values.altitude = static_cast<std::int16_t>(100 + s % 50);
    blocks.push_back(standardPeriodicBlock(values));
  }
  return blocks;
}

Bytes storedSlice(const std::vector<Bytes>& blocks, bool terminated) {
  Bytes slice;
  for (const Bytes& block : blocks) {
    // The length leaves out its own two bytes: a 129-byte header block is preceded by 81 00. A
    // block must be shorter than 65536 bytes, and an empty one would look like the end mark.
    slice.push_back(static_cast<std::uint8_t>(block.size() & 0xFF));
    slice.push_back(static_cast<std::uint8_t>(block.size() >> 8));
    slice.insert(slice.end(), block.begin(), block.end());
  }
  if (terminated) {
    slice.push_back(0);
    slice.push_back(0);
  }
  return slice;
}

}  // namespace ExerciseFixture
