// The block decoders of DiveAbs: sample rows by descriptor rate and flags,
// states, alarms, bookmarks, oxygen and gas changes, variable-size blocks,
// the start flags and the older models' tissue pressures; each dive built
// by the ring image builder and decoded through the ring walk.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DiveTestSupport.h"
#include "support/LogCapture.h"

namespace DiveTest {
namespace {

using TestSupport::LogCapture;

// The one dive of a ring holding data, or none when it was dropped.
std::optional<pt::ptree> decode(const DiveData& data) {
  // The ring is built for modelLayout() and read through modelWith(), both without a configuration
  // of their own, because builder and model must agree on where the data area lies.
  RingImageBuilder ring(modelLayout());
  ring.addDive(data);
  auto model = modelWith(ring.image());
  const pt::ptree logs = parse(*model);
  // A dive that fails to decode leaves no log behind, so the tests of broken input read an empty
  // optional as "dropped".
  if (logs.empty()) return std::nullopt;
  // The subtree is copied into the optional, so the result outlives the local logs and callers may
  // keep pointers into it.
  return logs.begin()->second;
}

// The interval turns a row's index into its time: with the default of 10, row 3 is at 30 seconds.
// The descriptors fix which values a row holds and in what order, so the bytes later given to
// samples() must match them.
DiveData headerWith(std::vector<Bytes> descriptors, std::uint8_t interval = 10) {
  DiveData::TestHeader header;
  header.interval = interval;
  header.descriptors = std::move(descriptors);
  DiveData data;
  data.testHeader(header);
  return data;
}

// The pointers lead into the given tree, so the dive must outlive the result and stay unchanged
// while it is used. A dive without a "Samples" child makes get_child throw, which fails the test.
std::vector<const pt::ptree*> samplesOf(const pt::ptree& dive) {
  std::vector<const pt::ptree*> out;
  for (const auto& [key, sample] : dive.get_child("Samples"))
    if (key == "Sample") out.push_back(&sample);
  return out;
}

std::size_t countChildren(const pt::ptree& tree, const std::string& key) { return tree.count(key); }

// --- Sample rows -------------------------------------------------------------------

TEST(DiveRecords, DepthTwoBytesTenthsAndNoDataMark) {
  Bytes rows;
  DiveRing::putU16(rows, 123);
  DiveRing::putU16(rows, 65535);
  DiveRing::putU16(rows, 7);
  // Flags 0x11 hold the size in the low two bits (1: two bytes) and the divisor index from bit 2
  // up (4: tenths), so 123 becomes 12.3. The rows start at index 1, hence the first time of 10.
  const auto dive = decode(headerWith({DiveRing::descriptor('d', 1, 0x11)}).samples(1, 3, rows));
  ASSERT_TRUE(dive);
  const auto samples = samplesOf(*dive);
  ASSERT_EQ(samples.size(), 4u);  // the header's first sample, then the rows
  EXPECT_EQ(samples[1]->get<int>("Time"), 10);
  EXPECT_DOUBLE_EQ(samples[1]->get<double>("Depth"), 12.3);
  EXPECT_FALSE(samples[2]->get_optional<std::string>("Depth"));  // consumed, not written
  EXPECT_EQ(samples[2]->get<int>("Time"), 20);
  EXPECT_DOUBLE_EQ(samples[3]->get<double>("Depth"), 0.7);
}

TEST(DiveRecords, TemperatureInKelvin) {
  // The raw byte counts degrees Celsius, and the decoder adds 273.15: 20 gives 293.15.
  const auto dive = decode(headerWith({DiveRing::descriptor('t', 1, 0x00)}).samples(0, 1, {20}));
  ASSERT_TRUE(dive);
  EXPECT_DOUBLE_EQ(samplesOf(*dive)[1]->get<double>("Temperature"), 293.15);
}

// One descriptor and the raw bytes of its single row. Two-byte values have their low byte first:
// {0x88, 0x13} is 0x1388, or 5000.
struct ValueCase {
  char code;
  std::uint8_t flags;
  Bytes raw;
  const char* key;
  std::optional<double> expected;  // none: no key written
};

TEST(DiveRecords, ValueCodesDivisorsAndMarks) {
  // Bit 7 of the flags makes the value signed, which also moves the "no data" mark: 0xFF is the
  // mark of an unsigned byte, while a signed byte uses 0x80 and a signed pair 0x8000. So 0xFFFF
  // under flags 0x81 is a plain -1.
  const ValueCase cases[] = {
      {'a', 0x00, {3}, "TimeToSurface", 180.0},
      {'c', 0x04, {7}, "Ceiling", 3.5},
      {'c', 0x08, {7}, "Ceiling", 1.75},
      {'d', 0x0C, {10}, "Depth", 2.0},
      {'d', 0x15, {0x88, 0x13}, "Depth", 100.0},  // 5000 / 50
      {'d', 0x19, {0x10, 0x27}, "Depth", 100.0},  // 10000 / 100
      {'d', 0x1D, {0x10, 0x27}, "Depth", 10.0},   // 10000 / 1000
      {'h', 0x10, {200}, "TankPressure", 2000000.0},
      {'n', 0x00, {15}, "NoDecTime", 900.0},
      {'t', 0x80, {0xFB}, "Temperature", 268.15},        // signed -5
      {'t', 0x80, {0x80}, "Temperature", std::nullopt},  // signed mark -128
      {'t', 0x00, {0xFF}, "Temperature", std::nullopt},  // unsigned mark 255
      {'d', 0x81, {0x00, 0x80}, "Depth", std::nullopt},  // signed mark -32768
      {'d', 0x81, {0xFF, 0xFF}, "Depth", -1.0},          // signed -1
  };
  for (const ValueCase& c : cases) {
    const auto dive =
        decode(headerWith({DiveRing::descriptor(c.code, 1, c.flags)}).samples(0, 1, c.raw));
    ASSERT_TRUE(dive) << c.code << " " << int(c.flags);
    // Position 0 is the header's first sample, so row 0 is at 1. The vector is a temporary, but
    // the reference leads into dive, which lives to the end of the loop body.
    const pt::ptree& sample = *samplesOf(*dive)[1];
    const auto value = sample.get_optional<double>(c.key);
    if (c.expected) {
      ASSERT_TRUE(value) << c.code << " " << int(c.flags);
      EXPECT_NEAR(*value, *c.expected, 1e-9) << c.code << " " << int(c.flags);
    } else {
      EXPECT_FALSE(value) << c.code << " " << int(c.flags);
    }
  }
}

// The values' texts are those the tree's own number translator writes.
TEST(DiveRecords, ValueTextsMatchTheTreesNumbers) {
  Bytes rows;
  // 65534 is the largest unsigned two-byte value that still counts as data, one below the mark.
  for (std::uint16_t raw : {123, 7, 65534, 1}) DiveRing::putU16(rows, raw);
  const auto dive = decode(headerWith({DiveRing::descriptor('d', 1, 0x1D)}).samples(1, 4, rows));
  ASSERT_TRUE(dive);
  const auto samples = samplesOf(*dive);
  ASSERT_EQ(samples.size(), 5u);
  const double expected[] = {0.123, 0.007, 65.534, 0.001};
  for (std::size_t i = 0; i < 4; ++i) {
    pt::ptree reference;
    // Comparing texts is stricter than comparing doubles: a different number of digits would read
    // back as the same or nearly the same depth and pass unnoticed.
    reference.put_value(expected[i]);
    EXPECT_EQ(samples[i + 1]->get<std::string>("Depth"), reference.data()) << i;
  }
}

// The number a one-byte value of code and divisor stands for, worked out
// as the value's format gives it.
double valueOf(char code, unsigned divisor, int raw) {
  // The divisor comes first and the unit second: 'h' with divisor 4 and raw 200 gives 200 / 10 =
  // 20, then 20 * 100000 = 2000000. The callers compare texts, so another order of the operations
  // could round differently and change a last digit.
  double value = raw;
  // Indexed by the divisor field, so it must stay below 8. The entries for 0, 1 and 2 are there to
  // keep the positions right and are not read, as those cases are handled without the table.
  const double divisors[] = {1, 2, 4, 5, 10, 50, 100, 1000};
  if (divisor == 1) value *= 0.5;
  else if (divisor == 2) value *= 0.25;
  else if (divisor >= 3) value /= divisors[divisor];
  if (code == 'a' || code == 'n') value *= 60;
  if (code == 'h') value *= 100000;
  if (code == 't') value += 273.15;
  return value;
}

// The default stands for 't', the one code the caller passes that has no case of its own.
const char* keyOf(char code) {
  switch (code) {
    case 'a': return "TimeToSurface";
    case 'c': return "Ceiling";
    case 'd': return "Depth";
    case 'h': return "TankPressure";
    case 'n': return "NoDecTime";
    default: return "Temperature";
  }
}

// Every one-byte value of every code, divisor and sign: each row holds the
// values in descriptor order, each text the translator's text of the
// value's number, and the "no data" marks hold nothing.
TEST(DiveRecords, EveryByteValueOfEveryCodeAndDivisor) {
  // All dives go into one ring and are decoded in a single walk, so a decoder that carried
  // something over from one code or sign to the next would show up here.
  RingImageBuilder ring(modelLayout());
  std::vector<std::pair<char, bool>> dives;
  for (char code : {'a', 'c', 'd', 'h', 'n', 't'}) {
    for (bool isSigned : {false, true}) {
      // Eight descriptors share the code and the sign and differ in the divisor alone. The low two
      // bits stay 0 for one-byte values, and rate 1 puts each value in every row.
      std::vector<Bytes> descriptors;
      for (unsigned divisor = 0; divisor < 8; ++divisor)
        descriptors.push_back(DiveRing::descriptor(
            code, 1, static_cast<std::uint8_t>((isSigned ? 0x80 : 0) | divisor << 2)));
      Bytes rows;
      // A row is the same raw byte eight times, once per descriptor, so row index and raw value
      // are equal and a dive has 256 * 8 = 2048 value bytes.
      for (int raw = 0; raw < 256; ++raw)
        for (unsigned divisor = 0; divisor < 8; ++divisor)
          rows.push_back(static_cast<std::uint8_t>(raw));
      DiveData data = headerWith(descriptors);
      data.samples(0, 256, rows);
      ring.addDive(data);
      // Remembers the order of adding, which the walk must return, so that the loop below can pair
      // each log with its code and sign.
      dives.emplace_back(code, isSigned);
    }
  }
  auto model = modelWith(ring.image());
  const pt::ptree logs = parse(*model);
  // Has to be an assertion: the loop below steps through logs once per entry of dives and would
  // run past the end if a dive were missing.
  ASSERT_EQ(logs.size(), dives.size());
  auto dive = logs.begin();
  for (const auto& [code, isSigned] : dives) {
    const auto samples = samplesOf((dive++)->second);
    ASSERT_EQ(samples.size(), 257u) << code;
    for (int raw = 0; raw < 256; ++raw) {
      // The same byte read both ways: 0xFB is 251 unsigned and -5 signed.
      const int value = isSigned ? static_cast<std::int8_t>(raw) : raw;
      const bool noData = value == (isSigned ? -128 : 255);
      // "Time" comes before the values, and it is all that a row of marks holds. The marks still
      // take their bytes, or the following rows would be read out of step.
      std::vector<std::pair<std::string, std::string>> expected{{"Time", std::to_string(raw * 10)}};
      for (unsigned divisor = 0; divisor < 8 && !noData; ++divisor) {
        pt::ptree reference;
        reference.put_value(valueOf(code, divisor, value));
        expected.emplace_back(keyOf(code), reference.data());
      }
      // A property tree keeps its children in the order they were added and allows equal keys, so
      // comparing the pairs checks the order and number of the values as well as their texts.
      std::vector<std::pair<std::string, std::string>> actual;
      for (const auto& [key, child] : *samples[static_cast<std::size_t>(raw) + 1])
        actual.emplace_back(key, child.data());
      EXPECT_EQ(actual, expected) << code << (isSigned ? " signed " : " ") << raw;
    }
  }
}

// More distinct values than a decoder keeps the texts of, and each again:
// every text is its number's, in the first walk and in the next one.
TEST(DiveRecords, ManyValuesAndRepeatsKeepTheirTexts) {
  constexpr int kDistinct = 9000;
  // Rows below 9000 get distinct values, because 7919 shares no factor with 65535, and the
  // remainder never reaches the mark 65535. The later rows take every third of them again: rows 9
  // and 9003 both have k = 9 and the raw value 71271 % 65535 = 5736.
  auto rawOf = [](int row) {
    const int k = row < kDistinct ? row : (row - kDistinct) * 3;
    return static_cast<std::uint16_t>((k * 7919) % 65535);
  };
  Bytes rows;
  const int total = kDistinct + kDistinct / 3;
  for (int r = 0; r < total; ++r) DiveRing::putU16(rows, rawOf(r));
  RingImageBuilder ring(modelLayout());
  ring.addDive(headerWith({DiveRing::descriptor('d', 1, 0x1D)})
                   .samples(0, static_cast<std::uint16_t>(total), rows));
  auto model = modelWith(ring.image());
  const pt::ptree first = parse(*model);
  ASSERT_EQ(first.size(), 1u);
  const auto samples = samplesOf(first.begin()->second);
  ASSERT_EQ(samples.size(), static_cast<std::size_t>(total) + 1);
  for (int r = 0; r < total; ++r) {
    pt::ptree reference;
    reference.put_value(rawOf(r) / 1000.0);
    // An assertion stops at the first wrong text instead of reporting up to 12000 of them.
    ASSERT_EQ(samples[static_cast<std::size_t>(r) + 1]->get<std::string>("Depth"),
              reference.data())
        << r;
  }
  // The second walk runs on the same model, so whatever the first one left in it must not change
  // the tree.
  EXPECT_TRUE(parse(*model) == first);
}

TEST(DiveRecords, RateSelectsTheRows) {
  // Depth every row, temperature in rows whose index is a multiple of 3.
  Bytes rows;
  // The temperature byte is present just in rows 3 and 6, which gives the bytes 2, 3, 13, 4, 5, 6,
  // 16, 7. Starting at 2 shows that the rate goes by the row's own index: counted from the block's
  // start, rows 2 and 5 would be chosen.
  for (int index = 2; index <= 7; ++index) {
    rows.push_back(static_cast<std::uint8_t>(index));
    if (index % 3 == 0) rows.push_back(static_cast<std::uint8_t>(10 + index));
  }
  const auto dive =
      decode(headerWith({DiveRing::descriptor('d', 1, 0x00), DiveRing::descriptor('t', 3, 0x00)})
                 .samples(2, 6, rows));
  ASSERT_TRUE(dive);
  const auto samples = samplesOf(*dive);
  ASSERT_EQ(samples.size(), 7u);
  for (int index = 2; index <= 7; ++index) {
    // Row 2 is at position 1, right after the header's first sample.
    const pt::ptree& s = *samples[static_cast<std::size_t>(index - 1)];
    EXPECT_EQ(s.get<int>("Time"), index * 10);
    // Also proves that the temperature byte was taken in the right rows: one byte too many or too
    // few would shift the depths that follow.
    EXPECT_DOUBLE_EQ(s.get<double>("Depth"), index);
    EXPECT_EQ(s.get_optional<double>("Temperature").has_value(), index % 3 == 0) << index;
  }
}

TEST(DiveRecords, BadDescriptorsFailTheDive) {
  struct Case {
    Bytes descriptor;
    Bytes row;
    const char* message;
  };
  // The low two flag bits 2 and 3 are no valid size, and 0x20 puts 8 into the divisor field, one
  // past the last divisor. The descriptor with flags 0x01 is valid but needs two bytes where the
  // row has one.
  const Case cases[] = {
      {DiveRing::descriptor('d', 1, 0x02), {1, 2}, "Invalid record size 2"},
      {DiveRing::descriptor('d', 1, 0x03), {1, 2}, "Invalid record size 3"},
      {DiveRing::descriptor('d', 1, 0x20), {1}, "Invalid record divisor 8"},
      {DiveRing::descriptor('x', 1, 0x00), {1}, "Unknown record 'x'"},
      {DiveRing::descriptor('d', 1, 0x01), {1}, "Log size too small for record"},
      {DiveRing::descriptor('d', 0, 0x00), {1}, "Invalid log parameter 'd' rate 0"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, made before decoding, so that a message from an earlier case
    // cannot satisfy a later check.
    LogCapture log;
    EXPECT_FALSE(decode(headerWith({c.descriptor}).samples(0, 1, c.row))) << c.message;
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, c.message)) << c.message;
  }
}

// One value read on its own, at a position in the ring (also across its
// end), is the value a sample row gets, and the same descriptors fail.
TEST(DiveRecords, SingleValueAsInTheRows) {
  struct Case {
    Bytes descriptor;
    std::uint32_t position;
    Bytes bytes;
    std::optional<std::string> text;  // none: the value fails
    bool written = true;
  };
  pt::ptree reference;
  // The bytes 0x34, 0x12 are 0x1234, or 4660, which gives 466 in tenths.
  reference.put_value(0x1234 / 10.0);
  const std::string wrapped = reference.data();
  reference.put_value(-5 + 273.15);
  const std::string kelvin = reference.data();
  const Case cases[] = {
      {DiveRing::descriptor('d', 1, 0x11), 500, {0x34, 0x12}, wrapped},
      {DiveRing::descriptor('d', 1, 0x11), 60399, {0x34, 0x12}, wrapped},  // last byte, then first
      {DiveRing::descriptor('t', 1, 0x80), 700, {0xFB}, kelvin},
      {DiveRing::descriptor('t', 1, 0x80), 700, {0x80}, std::string(), false},  // no data
      {DiveRing::descriptor('d', 1, 0x02), 700, {1, 2}, std::nullopt},
      {DiveRing::descriptor('d', 1, 0x20), 700, {1}, std::nullopt},
      {DiveRing::descriptor('x', 1, 0x00), 700, {1}, std::nullopt},
  };
  for (const Case& c : cases) {
    DiveRing::TestDiveModel model;
    // ParseRecord works at a bare position, so the bytes are written straight into memory, with no
    // ring header or dive around them.
    std::uint8_t* memory = model.GetMemoryPointer();
    memory[c.position] = c.bytes[0];
    // 60399 is the last byte of the data area and 410 the first, so the second byte of a value
    // starting there lies at 410.
    if (c.bytes.size() > 1) memory[c.position == 60399 ? 410 : c.position + 1] = c.bytes[1];
    pt::ptree sample;
    const bool parsed = model.ParseRecord(c.position, c.descriptor.data(), sample);
    // The result tells whether the descriptor could be decoded, not whether a value was written: a
    // "no data" mark succeeds and leaves the sample empty.
    EXPECT_EQ(parsed, c.text.has_value()) << c.position;
    if (!c.text) continue;
    if (!c.written) {
      EXPECT_TRUE(sample.empty());
      continue;
    }
    ASSERT_EQ(sample.size(), 1u);
    EXPECT_EQ(sample.begin()->second.data(), *c.text);
  }
}

TEST(DiveRecords, RecordConfigLimits) {
  DiveRing::TestDiveModel model;
  std::uint8_t* memory = model.GetMemoryPointer();
  // Bytes for 32 descriptors of three bytes each, one more than the parser accepts, so that the
  // limit and not the memory decides the cases below.
  for (int i = 0; i < 96; ++i) memory[410 + i] = (i % 3 == 1) ? 1 : 'd';
  model.setParamCount(31);
  // The result is the number of bytes taken, 31 * 3 = 93, and 0 means failure.
  EXPECT_EQ(model.ParseRecordConfig(410, 93), 93u);
  EXPECT_EQ(model.ParseRecordConfig(410, 92), 0u);  // too few bytes
  model.setParamCount(32);
  EXPECT_EQ(model.ParseRecordConfig(410, 96), 0u);  // above 31
  model.setParamCount(2);
  EXPECT_EQ(model.ParseRecordConfig(410, 6), 6u);
  EXPECT_EQ(model.recordConfig()[0], 'd');
}

TEST(DiveRecords, SamplesBlockNeedsItsHead) {
  LogCapture log;
  // Block id 1 followed by two bytes, which is less than the fixed head that comes before the
  // rows.
  EXPECT_FALSE(decode(headerWith({}).raw({1, 0, 0})));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Log too small for log block ID 1"));
}

TEST(DiveRecords, UnknownBlockIdDropsTheDive) {
  LogCapture log;
  // An id that is not known ends the whole dive; it is not passed over like the variable-size
  // block.
  EXPECT_FALSE(decode(headerWith({}).raw({8, 0, 0})));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Invalid log block ID 8"));
}

// --- States ----------------------------------------------------------------------

TEST(DiveRecords, StateBitsBecomeOneNewSample) {
  Bytes rows = {1, 2, 3};
  DiveData data = headerWith({DiveRing::descriptor('d', 1, 0)}).samples(0, 3, rows);
  // The second argument is the seconds since the previous sample: the last row is at 20, so the
  // first state lands at 25. Just the bits that differ from the last state make events, so the
  // repeat adds no sample either.
  data.state(0x05, 5).state(0x05, 6);  // the repeat changes nothing
  const auto dive = decode(data);
  ASSERT_TRUE(dive);
  const auto samples = samplesOf(*dive);
  ASSERT_EQ(samples.size(), 5u);
  const pt::ptree& last = *samples.back();
  EXPECT_EQ(last.get<int>("Time"), 25);
  const pt::ptree& events = last.get_child("Events");
  // 0x05 has bits 0 and 2 set, and each changed bit gives one event, lowest bit first.
  ASSERT_EQ(events.count("State"), 2u);
  auto it = events.begin();
  EXPECT_EQ(it->second.get<std::string>("Type"), "Below Surface");
  EXPECT_EQ(it->second.get<std::string>("Active"), "true");
  ++it;
  EXPECT_EQ(it->second.get<std::string>("Type"), "Dive Active");
  EXPECT_EQ(it->second.get<std::string>("Active"), "true");
}

TEST(DiveRecords, StateClearingAndHigherBits) {
  DiveData data = headerWith({}).samples(0, 1, {});
  // From 0 to 0x03 sets bits 0 and 1, and from 0x03 to 0x01 clears bit 1, three events in all. The
  // step to 0x81 changes bit 7 alone, which has no event, so no sample appears at second 4.
  data.state(0x03, 0).state(0x01, 0).state(0x81, 4);
  const auto dive = decode(data);
  ASSERT_TRUE(dive);
  const auto samples = samplesOf(*dive);
  // First sample and row 0 both at time 0; the events land in the row.
  ASSERT_EQ(samples.size(), 2u);
  const pt::ptree& row = *samples[1];
  ASSERT_EQ(row.get_child("Events").count("State"), 3u);
  auto it = row.get_child("Events").begin();
  // The third event is the clearing of bit 1, reported as the same type with "Active" false.
  std::advance(it, 2);
  EXPECT_EQ(it->second.get<std::string>("Type"), "Wet Outside");
  EXPECT_EQ(it->second.get<std::string>("Active"), "false");
}

// --- Alarms ----------------------------------------------------------------------

TEST(DiveRecords, AlarmCodes) {
  struct Case {
    std::uint8_t code;
    const char* path;  // null: nothing written
    const char* type;
    const char* active;  // null: no "Active"
  };
  // Bit 7 of the code marks the end of an alarm and the lower bits are its id: 0x84 is the end of
  // id 4 and 0x95 the end of id 21. Ids that report starts only, such as 8, have no "Active", and
  // their end writes nothing.
  const Case cases[] = {
      {0x84, "Events.Alarm", "Ascent Speed", "false"},
      {0x04, "Events.Alarm", "Ascent Speed", "true"},
      {0x08, "Events.Notify", "Dive Time", nullptr},
      {0x88, nullptr, nullptr, nullptr},
      {0x12, "Events.Error", "Tissue Overflow", nullptr},
      {0x1A, nullptr, nullptr, nullptr},  // row 26 reports nothing
      {0x1B, "Events.Warning", "Automatic Low SetPoint", nullptr},
      {0x95, "Events.Warning", "Tank Pressure", "false"},
  };
  for (const Case& c : cases) {
    DiveData data = headerWith({}).samples(0, 1, {});
    data.alarm(c.code, 3);
    const auto dive = decode(data);
    ASSERT_TRUE(dive) << int(c.code);
    const auto samples = samplesOf(*dive);
    if (!c.path) {
      // An alarm that reports nothing adds no sample, even with an offset of 3 seconds: the first
      // sample and row 0 remain.
      EXPECT_EQ(samples.size(), 2u) << int(c.code);
      EXPECT_FALSE(samples.back()->get_child_optional("Events")) << int(c.code);
      continue;
    }
    ASSERT_EQ(samples.size(), 3u) << int(c.code);
    EXPECT_EQ(samples.back()->get<int>("Time"), 3);
    const auto event = samples.back()->get_child_optional(c.path);
    ASSERT_TRUE(event) << int(c.code);
    EXPECT_EQ(event->get<std::string>("Type"), c.type);
    EXPECT_EQ(event->get_optional<std::string>("Active").value_or("none"),
              c.active ? c.active : "none");
  }
}

TEST(DiveRecords, UnknownAlarmIdIsLoggedAndTheDiveParses) {
  DiveData data = headerWith({}).samples(0, 1, {});
  data.alarm(30, 0);
  LogCapture log;
  const auto dive = decode(data);
  // An unknown alarm id costs its own event, whereas an unknown block id drops the dive.
  ASSERT_TRUE(dive);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Unknow alarm ID: 30"));
  EXPECT_EQ(samplesOf(*dive).size(), 2u);
}

TEST(DiveRecords, StartFlagsLandInTheFirstSample) {
  DiveData::TestHeader header;
  header.startState = 0x04;
  // An id is eight times the byte's position plus the bit: 0x11 in byte 0 gives 0 and 4, and 0x04
  // in byte 2 gives 2 * 8 + 2 = 18.
  header.alarmFlags = {0x11, 0x00, 0x04};  // ids 0, 4 and 18, all as ending
  DiveData data;
  data.testHeader(header);
  const auto dive = decode(data);
  ASSERT_TRUE(dive);
  const auto samples = samplesOf(*dive);
  // There is no samples block, so the one sample is the header's own, and the start flags must not
  // add another.
  ASSERT_EQ(samples.size(), 1u);
  const pt::ptree& first = *samples[0];
  EXPECT_EQ(first.get<std::string>("Events.State.Type"), "Dive Active");
  EXPECT_EQ(first.get<std::string>("Events.Notify.Type"), "Safety Stop");
  EXPECT_EQ(first.get<std::string>("Events.Notify.Active"), "false");
  EXPECT_EQ(first.get<std::string>("Events.Alarm.Type"), "Ascent Speed");
  EXPECT_FALSE(first.get_child("Events").count("Error"));  // id 18 reports starts only
}

// --- Bookmarks, gas changes, variable-size blocks -----------------------------

TEST(DiveRecords, BookmarksWithAndWithoutHeading) {
  DiveData data = headerWith({}).samples(0, 1, {});
  // Headings count half degrees: 180 is 90 degrees, or pi / 2 in radians. Both 65535 and 0 leave
  // the heading out. The offsets add up, so the bookmarks are at 0, 4 and 10 seconds, the first of
  // them in the existing row.
  data.bookmark(1, 0, 180).bookmark(2, 4, 65535).bookmark(3, 6, 0);
  const auto dive = decode(data);
  ASSERT_TRUE(dive);
  const auto samples = samplesOf(*dive);
  ASSERT_EQ(samples.size(), 4u);
  EXPECT_TRUE(samples[1]->get_child_optional("Events.Bookmark"));
  EXPECT_NEAR(samples[1]->get<double>("Heading"), M_PI / 2, 1e-12);
  EXPECT_EQ(samples[2]->get<int>("Time"), 4);
  EXPECT_FALSE(samples[2]->get_optional<double>("Heading"));
  EXPECT_FALSE(samples[3]->get_optional<double>("Heading"));
}

TEST(DiveRecords, OxygenAndGasChanges) {
  DiveData data = headerWith({}).samples(0, 1, {});
  data.oxygenChange(1).oxygenChange(2).gasChange(2, 3);
  const auto dive = decode(data);
  ASSERT_TRUE(dive);
  const auto samples = samplesOf(*dive);
  // Each change gets a sample of its own, which makes first sample, row and three changes.
  ASSERT_EQ(samples.size(), 5u);
  // The number written is one above the number in the block: 1 becomes 2, and 2 becomes 3.
  EXPECT_EQ(samples[2]->get<int>("Events.GasSwitch.GasNumber"), 2);
  EXPECT_EQ(samples[3]->get<int>("Events.GasSwitch.GasNumber"), 3);
  EXPECT_EQ(samples[4]->get<int>("Events.GasSwitch.GasNumber"), 3);
  // The gas change's 3 seconds are the whole time passed, so the two oxygen changes before it
  // added none.
  EXPECT_EQ(samples[4]->get<int>("Time"), 3);
}

TEST(DiveRecords, VariableSizeBlockIsSkipped) {
  DiveData data = headerWith({}).samples(0, 1, {});
  // The state after the block proves the length of the skip: a wrong one would take a body byte of
  // 9 or a later byte for the next block id.
  data.variableSize(5, 2, {9, 9, 9, 9, 9}).state(1, 0);
  LogCapture log;
  const auto dive = decode(data);
  ASSERT_TRUE(dive);
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "Variable size block 5 bytes and 2 seconds from prev"));
  EXPECT_EQ(samplesOf(*dive).back()->get<std::string>("Events.State.Type"), "Below Surface");

  DiveRing::TestDiveModel model;
  std::uint8_t* memory = model.GetMemoryPointer();
  memory[410] = 5;
  pt::ptree tree;
  // The byte at 410 is the body's length, and two head bytes are added to it: 5 + 2 = 7. With 6
  // bytes left the body does not fit, and with 1 not even the head does; both give 0 for failure.
  EXPECT_EQ(model.ParseVarSizeBlock(410, 7, tree), 7u);
  EXPECT_EQ(model.ParseVarSizeBlock(410, 6, tree), 0u);
  EXPECT_EQ(model.ParseVarSizeBlock(410, 1, tree), 0u);
}

TEST(DiveRecords, EventsWithoutSamplesAreDropped) {
  DiveRing::TestDiveModel model;
  std::uint8_t* memory = model.GetMemoryPointer();
  const std::uint8_t blocks[] = {2, 1, 0, 3, 4, 0, 4, 0, 0, 10, 0};
  std::memcpy(memory + 410, blocks, sizeof blocks);
  pt::ptree tree;
  // With no sample yet there is nothing to attach an event to, so parsing succeeds and the tree
  // stays empty. The state is still remembered, since later states are compared with it.
  EXPECT_TRUE(model.ParseLog(410, sizeof blocks, tree));
  EXPECT_TRUE(tree.empty());
  EXPECT_EQ(model.lastState(), 1u);
  // A log of no bytes is valid and is not an error.
  EXPECT_TRUE(model.ParseLog(410, 0, tree));
}

TEST(DiveRecords, OldTissuePressures) {
  DiveRing::TestDiveModel model;
  const std::uint32_t zero[9] = {};
  pt::ptree tree;
  model.SetOldTissuePressures(zero, tree);
  const pt::ptree& nitrogen = tree.get_child("Nitrogen");
  // Comes before the loop, which would pass without checking anything if the node were empty.
  ASSERT_EQ(countChildren(nitrogen, "Pressure"), 9u);
  for (const auto& [key, value] : nitrogen) EXPECT_EQ(value.data(), "79000");

  // The nine values have different scales: 8 in the first three, 16 in the next three, 32 and then
  // 64 twice all stand for the same step of 100 above the 79000 that a raw 0 gives.
  const std::uint32_t raw[9] = {8, 8, 8, 16, 16, 16, 32, 64, 64};
  pt::ptree other;
  model.SetOldTissuePressures(raw, other);
  for (const auto& [key, value] : other.get_child("Nitrogen")) EXPECT_EQ(value.data(), "79100");
}

}  // namespace
}  // namespace DiveTest
