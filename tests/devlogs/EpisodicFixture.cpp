// Episodic record fixtures from the stored record layouts.
#include "devlogs/EpisodicFixture.h"

#include <cstring>
#include <stdexcept>

namespace ExerciseFixture {

namespace pt = boost::property_tree;

namespace {

// Little-endian field writer over a zeroed record.
struct Writer {
  // All bytes start as zero, so the gaps that a builder leaves between its fields are zero in the
  // finished record.
  explicit Writer(std::size_t size) : bytes(size, 0) {}
  // Writes the lowest width bytes of the value, lowest byte first, and drops the rest: le(1, 3,
  // 0xC0B0A0) stores A0 B0 C0 at offsets 1 to 3. The width may be 8 at most, as a wider one would
  // shift a 64-bit value too far. Returns the writer so that calls can be chained.
  Writer& le(std::size_t offset, std::size_t width, std::uint64_t bits) {
    // Tested before the first byte is written, so a wrong offset in a builder throws and never
    // leaves half a field behind.
    if (offset + width > bytes.size()) throw std::out_of_range("field beyond the record");
    for (std::size_t i = 0; i < width; ++i)
      bytes[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return *this;
  }
  // High byte first, for the one record kind here that needs it: 0x0204 is stored as 02 04.
  Writer& be16(std::size_t offset, std::uint16_t value) {
    bytes.at(offset) = static_cast<std::uint8_t>(value >> 8);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value);
    return *this;
  }
  // Copies at most width bytes. A shorter text is followed by the zeros already there, but a text
  // that fills the field has no closing zero.
  Writer& text(std::size_t offset, std::size_t width, const std::string& value) {
    for (std::size_t i = 0; i < width && i < value.size(); ++i)
      bytes.at(offset + i) = static_cast<std::uint8_t>(value[i]);
    return *this;
  }
  Bytes bytes;
};

// Goes through the unsigned type of the same width, so a negative value keeps its two's complement
// pattern without sign bits above it: an int16 of -5 becomes 0xFFFB.
template <typename T>
std::uint64_t bitsOf(T value) {
  return static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
}

}  // namespace

Bytes episodicBlock(std::uint32_t timeMs, std::uint8_t id, const Bytes& payload) {
  // The six bytes in front of the payload are the block id, the time and the data id. Time 10 with
  // data id 2 gives 03 0A 00 00 00 02.
  Writer block(6 + payload.size());
  block.le(0, 1, 3).le(1, 4, timeMs).le(5, 1, id);
  for (std::size_t i = 0; i < payload.size(); ++i) block.bytes[6 + i] = payload[i];
  return block.bytes;
}

// Bytes 0 to 3 are not set and stay zero; the latitude starts at offset 4.
Bytes gpsUserPoint(const GpsUserPoint& p) {
  return Writer(17)
      .le(4, 4, bitsOf(p.latitude))
      .le(8, 4, bitsOf(p.longitude))
      .le(12, 2, bitsOf(p.altitude))
      .le(14, 2, p.heading)
      .le(16, 1, p.ehpe)
      .bytes;
}

Bytes gpsBaseFix(const GpsBaseFix& f) {
  Writer w(82);
  w.le(0, 2, f.navValid)
      .le(2, 2, f.navType)
      .le(4, 2, f.year)
      .le(6, 1, f.month)
      .le(7, 1, f.day)
      .le(8, 1, f.hour)
      .le(9, 1, f.minute)
      .le(10, 2, f.milliseconds)
      .le(12, 4, bitsOf(f.latitude))
      .le(16, 4, bitsOf(f.longitude))
      .le(20, 4, bitsOf(f.altitude))
      .le(24, 2, f.speed)
      .le(26, 2, f.heading)
      .le(28, 4, f.ehpe)
      .le(32, 1, f.satellites)
      .le(33, 1, f.hdop);
  // Twelve entries of four bytes follow from offset 34. The last one starts at 34 + 44 = 78 and
  // ends at 81, which fills the 82 bytes exactly.
  for (std::size_t i = 0; i < 12; ++i)
    w.le(34 + 4 * i, 1, f.satellite[i].sv)
        .le(35 + 4 * i, 2, f.satellite[i].state)
        .le(37 + 4 * i, 1, f.satellite[i].snr);
  return w.bytes;
}

Bytes gpsSmallFix(std::int16_t dLatitude, std::int16_t dLongitude, std::uint16_t milliseconds,
                  std::uint8_t ehpe, std::uint8_t satellites) {
  return Writer(8)
      .le(0, 2, bitsOf(dLatitude))
      .le(2, 2, bitsOf(dLongitude))
      .le(4, 2, milliseconds)
      .le(6, 1, ehpe)
      .le(7, 1, satellites)
      .bytes;
}

Bytes gpsTinyFix(std::int8_t dLatitude, std::int8_t dLongitude, std::uint8_t second) {
  return Writer(3).le(0, 1, bitsOf(dLatitude)).le(1, 1, bitsOf(dLongitude)).le(2, 1, second).bytes;
}

Bytes gpsTestData(std::uint16_t speed, std::uint8_t satellites, std::uint8_t hdop,
                  std::uint8_t vdop, std::uint32_t ehpe, std::uint32_t evpe) {
  return Writer(13)
      .le(0, 2, speed)
      .le(2, 1, satellites)
      .le(3, 1, hdop)
      .le(4, 1, vdop)
      .le(5, 4, ehpe)
      .le(9, 4, evpe)
      .bytes;
}

Bytes gpsRawMessage(std::uint8_t type, std::uint16_t navValid, std::uint16_t navType,
                    std::uint16_t speed) {
  // Any type but 41 gets a fixed filler of A0 B0 C0 after the type byte, and the other arguments
  // are ignored.
  if (type != 41) return Writer(4).le(0, 1, type).le(1, 3, 0xC0B0A0).bytes;
  return Writer(42).le(0, 1, type).be16(1, navValid).be16(3, navType).be16(40, speed).bytes;
}

Bytes gpsTimeReference(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                       std::uint8_t minute, std::uint8_t second) {
  const ReferenceTime moment{year, month, day, hour, minute, second};
  // Selects the overload that takes two moments, so both halves of the record hold the same date
  // and time.
  return gpsTimeReference(moment, moment);
}

Bytes gpsTimeReference(const ReferenceTime& clock, const ReferenceTime& utc) {
  Writer w(14);
  // Each half takes seven bytes, at offsets 0 and 7. The first pair is written with its full type
  // because the bare {7, utc} cannot supply one for the list.
  for (const auto& [at, t] : {std::pair<std::size_t, ReferenceTime>{0, clock}, {7, utc}})
    w.le(at, 2, t.year)
        .le(at + 2, 1, t.month)
        .le(at + 3, 1, t.day)
        .le(at + 4, 1, t.hour)
        .le(at + 5, 1, t.minute)
        .le(at + 6, 1, t.second);
  return w.bytes;
}

Bytes lapRecord(const Lap& lap, std::size_t length) {
  // The buffer is never smaller than 26 bytes, so all fields can be written without an exception
  // even when a shorter record is wanted.
  Writer w(std::max<std::size_t>(length, 26));
  w.le(0, 1, lap.type)
      .le(1, 2, lap.year)
      .le(3, 1, lap.month)
      .le(4, 1, lap.day)
      .le(5, 1, lap.hour)
      .le(6, 1, lap.minute)
      .le(7, 1, lap.second)
      .le(8, 4, lap.duration)
      .le(12, 4, lap.distance);
  // Cuts the record or extends it with zeros. A length of 10 ends after the first two bytes of the
  // duration, and a length of 30 adds four zero bytes.
  w.bytes.resize(length);
  return w.bytes;
}

// Copies the bit pattern instead of converting the number: 120.0f gives 0x42F00000, where a cast
// would give 120.
std::uint32_t floatBits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// Bytes 8 to 11 and 20 to 21 stay zero. The text takes the last 60 bytes, from offset 22, and
// anything longer is cut.
Bytes intervalMark(const IntervalMark& m) {
  return Writer(82)
      .le(0, 4, floatBits(m.minValue))
      .le(4, 4, floatBits(m.maxValue))
      .le(12, 2, m.durationValueType)
      .le(14, 2, m.intervalType)
      .le(16, 2, m.targetType)
      .le(18, 2, bitsOf(m.durationType))
      .text(22, 60, m.text)
      .bytes;
}

// Bytes 4 to 12 and 14 to 15 stay zero. By the scale given in the header, a stored level of 65536
// stands for 3.5.
Bytes performanceMark(std::uint32_t level, std::uint8_t average) {
  return Writer(16).le(0, 4, level).le(13, 1, average).bytes;
}

// Takes raw bits, so a caller can pass integer coordinates directly or float ones through
// floatBits.
Bytes shotMark(std::uint32_t latitudeBits, std::uint32_t longitudeBits) {
  return Writer(8).le(0, 4, latitudeBits).le(4, 4, longitudeBits).bytes;
}

Bytes catchMark(std::int16_t type, std::int16_t count, std::uint32_t latitudeBits,
                std::uint32_t longitudeBits) {
  return Writer(16)
      .le(0, 2, bitsOf(type))
      .le(2, 2, bitsOf(count))
      .le(8, 4, latitudeBits)
      .le(12, 4, longitudeBits)
      .bytes;
}

Bytes swimTurn(const SwimTurn& t, std::size_t length) {
  // Built at full size and shortened at the end, so the field writes below do not depend on the
  // requested length.
  Writer w(42);
  w.le(0, 1, t.selector);
  // The selector decides where the delay goes and how wide it is. With a selector of 0, a delay of
  // 300 (0x012C) keeps only its low byte, 0x2C or 44, at offset 1. With 6 it is stored whole at
  // offset 2.
  if (t.selector < 6)
    w.le(1, 1, t.delay);
  else
    w.le(2, 2, t.delay);
  w.le(4, 4, t.distance).le(8, 2, t.totalLengths).le(36, 1, t.style).le(38, 4, t.swum);
  // Four signed values at offsets 28, 30, 32 and 34; the default -2 is stored as FE FF.
  for (std::size_t i = 0; i < 4; ++i) w.le(28 + 2 * i, 2, bitsOf(t.vector[i]));
  w.bytes.resize(length);
  return w.bytes;
}

// The braces matter: they make one byte with the value of delay, while parentheses would make as
// many zero bytes as delay says.
Bytes stroke(std::uint8_t delay) { return Bytes{delay}; }
Bytes stroke2(std::uint16_t delay) { return Writer(2).le(0, 2, delay).bytes; }
Bytes activityChange(std::uint16_t activity, std::uint32_t customMode) {
  return Writer(6).le(0, 2, activity).le(2, 4, customMode).bytes;
}

Bytes altitudeSource(std::uint8_t source, std::int16_t altitudeOffset,
                     std::int16_t pressureOffset) {
  // The fields follow each other without padding, so the 16-bit values lie at odd offsets. Source
  // 1 with offsets -12 and 5 gives 01 F4 FF 05 00.
  return Writer(5)
      .le(0, 1, source)
      .le(1, 2, bitsOf(altitudeOffset))
      .le(3, 2, bitsOf(pressureOffset))
      .bytes;
}

Bytes ruleRecord(std::uint16_t slot, std::uint32_t ruleId, std::int8_t format) {
  // The slot starts at offset 2, as it does in the app record; the two bytes before it stay zero.
  return Writer(9).le(2, 2, slot).le(4, 4, ruleId).le(8, 1, bitsOf(format)).bytes;
}

Bytes appRecord(const AppRecord& a) {
  return Writer(68)
      .le(2, 2, a.slot)
      .le(4, 4, a.ruleId)
      .text(8, 8, a.prefix)
      .text(16, 8, a.postfix)
      .text(24, 40, a.name)
      .le(64, 1, bitsOf(a.format))
      .le(65, 1, a.running)
      .le(66, 1, a.displayed)
      .le(67, 1, a.logged)
      .bytes;
}

Bytes firmwareVersion(std::uint8_t major, std::uint8_t minor, std::uint8_t build,
                      std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                      std::uint8_t minute) {
  // Bytes 3, 10 and 11 stay zero. The year lies at an even offset after the gap: 2014 is stored as
  // DE 07.
  return Writer(12)
      .le(0, 1, major)
      .le(1, 1, minor)
      .le(2, 1, build)
      .le(4, 2, year)
      .le(6, 1, month)
      .le(7, 1, day)
      .le(8, 1, hour)
      .le(9, 1, minute)
      .bytes;
}

void addEpisodicDefinitions(pt::ptree& options,
                            const std::vector<LocationDefinition>& definitions) {
  // Puts back a copy of the node that is there, or an empty one if there is none. Definitions
  // already present are therefore kept, and the path exists before samples are added.
  pt::ptree& episodic =
      options.put_child("training.episodic", options.get_child("training.episodic", pt::ptree()));
  for (const LocationDefinition& d : definitions) {
    pt::ptree sample;
    sample.put("id", d.id);
    sample.put("name", d.name);
    // Both axes share the unit, scale and limits and differ only in their type, so one helper
    // builds either node.
    auto coordinate = [&d](const std::string& type) {
      pt::ptree node;
      node.put("type", type);
      pt::ptree value;
      // An empty text leaves the key out altogether, so a reader finds it absent rather than
      // present with an empty value. The same holds for the four keys below.
      if (!d.unit.empty()) value.put("unit", d.unit);
      if (!d.scale.empty()) value.put("scale", d.scale);
      if (!d.ignoreIf.empty()) value.put("ignoreif", d.ignoreIf);
      if (!d.limitMin.empty()) value.put("limit.min", d.limitMin);
      if (!d.limitMax.empty()) value.put("limit.max", d.limitMax);
      node.add_child("value", value);
      return node;
    };
    sample.add_child("location.latitude", coordinate(d.latitudeType));
    sample.add_child("location.longitude", coordinate(d.longitudeType));
    // add_child appends another "sample" beside the earlier ones; put_child would replace an
    // existing one.
    episodic.add_child("sample", sample);
  }
}

void setDistanceSources(pt::ptree& options,
                        const std::vector<std::pair<unsigned, std::string>>& sources) {
  pt::ptree node;
  for (const auto& [id, name] : sources) {
    pt::ptree source;
    source.put("id", id);
    source.put("name", name);
    node.add_child("source", source);
  }
  // Replaces the whole list, so sources from an earlier call do not remain. An empty list leaves
  // an empty node.
  options.put_child("distancesources", node);
}

const std::vector<std::pair<unsigned, std::string>>& catalogueDistanceSources() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid.
  static const std::vector<std::pair<unsigned, std::string>> sources = {
      {0, "Bikepod"}, {1, "Footpod"},        {2, "Gps"},
      {3, "Wrist"},   {4, "Indoorswimming"}, {5, "Outdoorswimming"}};
  return sources;
}

// The times rise by 10 ms per block, from 0 to 260. Id 2 appears twice, since its payload has two
// forms: the long one for type 41 and the short one for other types.
std::vector<Bytes> everyEpisodicKind() {
  GpsBaseFix base;
  base.navType = 0x00BC;
  base.satellite[0] = {12, 0xA0, 40};
  // The selector keeps its default of 0, so this record uses the one-byte delay. The distance of
  // 2500 cm is 25 m, swum in one length.
  SwimTurn turn;
  turn.distance = 2500;
  turn.swum = 2500;
  turn.totalLengths = 1;
  turn.style = 4;
  IntervalMark interval;
  AppRecord app;
  return {
      episodicBlock(0, 1),
      episodicBlock(10, 2, gpsRawMessage(41, 0, 0x0204, 310)),
      episodicBlock(20, 2, gpsRawMessage(7)),
      episodicBlock(30, 6, Bytes{0x20, 0x03, 0x10, 0x03, 0x01}),
      episodicBlock(40, 8, Bytes{2}),
      episodicBlock(50, 9, lapRecord({})),
      episodicBlock(60, 10, gpsUserPoint({600000000, 250000000, 120, 9000, 5})),
      episodicBlock(70, 11, gpsTestData(250, 7, 10, 15, 1500, 2000)),
      episodicBlock(80, 12, gpsTimeReference(2014, 2, 14, 10, 20, 30)),
      episodicBlock(90, 13, altitudeSource(1, -12, 5)),
      episodicBlock(100, 14),
      episodicBlock(110, 15, gpsBaseFix(base)),
      episodicBlock(120, 16, gpsSmallFix(5, -5, 31500, 12, 8)),
      episodicBlock(130, 17, gpsTinyFix(1, -1, 0xFF)),
      episodicBlock(140, 19, ruleRecord(2, 40, 10)),
      episodicBlock(150, 20, swimTurn(turn)),
      episodicBlock(160, 21, stroke(3)),
      episodicBlock(170, 22),
      episodicBlock(180, 24, activityChange(3, 77)),
      episodicBlock(190, 25, appRecord(app)),
      episodicBlock(200, 26, Bytes{16}),
      episodicBlock(210, 28, firmwareVersion(1, 12, 3, 2014, 7, 9, 8, 5)),
      episodicBlock(220, 29, stroke2(12)),
      episodicBlock(230, 30, intervalMark(interval)),
      episodicBlock(240, 31, performanceMark(65536, 0xF6)),
      episodicBlock(250, 32, shotMark(600000000, 250000000)),
      episodicBlock(260, 33, catchMark(3, 2, 600000000, 250000000)),
  };
}

}  // namespace ExerciseFixture
