// Exercise log fixtures written from the stored formats alone: the log
// options with the built-in periodic sample definitions (by their table,
// not read from the device catalogue), header records of each layout,
// descriptors blocks, periodic records, and stored slices (u16 length
// records). Blocks carry their block id in byte 0; the PMEM image builder
// places them as ring entries.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "devlogs/PMemImageBuilder.h"

namespace ExerciseFixture {

using PMemFixture::Bytes;

// ---- Log options -----------------------------------------------------------

// One periodic sample definition; empty texts and unset numbers leave the
// child out.
struct SampleDefinition {
  unsigned id = 0;
  std::string name = {};
  std::string type = {};
  std::string unit = {};  // "" = no "unit"
  std::string scale = {};
  std::string limitMin = {};
  std::string limitMax = {};
  std::string ignoreIf = {};
  std::string precision = {};
  std::string offset = {};
  std::string saveMax = {};
  unsigned length = 0;  // "length" of a "buffer"
};

// The built-in periodic definitions of ids 1 to 26, 31, 32, 100 to 104, 200.
const std::vector<SampleDefinition>& builtinPeriodicDefinitions();

// A log option tree: "<xmlattr>.version" (left out when version is empty),
// "event", "distancesources", "training.periodic" with one "sample" per
// definition, "training.episodic" empty.
boost::property_tree::ptree logOptions(const std::string& version,
                                       const std::vector<SampleDefinition>& periodic);
// logOptions with the built-in definitions.
boost::property_tree::ptree builtinLogOptions(const std::string& version = "2.0");

// ---- Blocks ----------------------------------------------------------------

enum class HeaderLayout { V180, V128, V70 };

// Raw header fields, as the watch writes them.
struct HeaderFields {
  std::uint16_t year = 2024;
  std::uint8_t month = 6, day = 15, hour = 8, minute = 30, second = 5;
  std::uint16_t periodicInterval = 1;  // 70-byte layout only
  std::uint32_t duration = 36000;      // 0.1 s
  std::uint16_t ascent = 120, descent = 110;
  std::uint32_t ascentTime = 600, descentTime = 540;
  std::uint16_t recoveryTime = 90;                 // minutes
  std::uint16_t speedAvg = 1080, speedMax = 1800;  // 0.01 km/h
  std::int16_t altitudeMax = 300, altitudeMin = 100;
  std::uint8_t hrAvg = 120, hrMax = 150, hrMin = 90;  // bpm
  std::uint8_t peakTrainingEffect = 25;               // tenths
  std::uint8_t activityType = 3;
  std::string activity = "Running";
  std::int16_t temperatureMax = 250, temperatureMin = 150;  // 0.1 °C (70-byte layout: °C)
  std::uint32_t distance = 10000;
  std::uint32_t logItemCount = 3600;
  std::uint16_t energy = 600;                     // kcal
  std::uint8_t cadenceMax = 90, cadenceAvg = 80;  // rpm
  std::uint32_t speedMaxTime = 1000, altitudeMaxTime = 2000, altitudeMinTime = 3000,
                hrMaxTime = 4000, hrMinTime = 5000, temperatureMaxTime = 6000,
                temperatureMinTime = 7000, cadenceMaxTime = 8000;  // ms
  std::uint16_t poolLengthValue = 0;
  std::uint8_t poolLengthUnit = 0;
  std::uint16_t timeToFirstFix = 30;
  std::uint8_t batteryChargeAtStart = 90, batteryCharge = 80;  // percent
  std::uint32_t distanceBeforeCalibrationChange = 500;
};

// Record length of a layout: 180, 128 or 70 bytes.
std::size_t headerLength(HeaderLayout layout);
// The header record (without block id).
Bytes headerRecord(const HeaderFields& fields, HeaderLayout layout);
// Block id 1 and the record.
Bytes headerBlock(const HeaderFields& fields, HeaderLayout layout);

struct Descriptor {
  std::uint16_t sampleId, offset, size;
};
// Block id 0, u16 count (count given, or the number of descriptors), the entries.
Bytes descriptorsBlock(const std::vector<Descriptor>& descriptors, int count = -1);

// A periodic record laid out by descriptors; values are written in order
// with the width of each descriptor (little-endian; the bits of a signed
// value as they are).
class PeriodicRecord {
 public:
  explicit PeriodicRecord(std::size_t size) : mBytes(size, 0) {}
  PeriodicRecord& put(std::size_t offset, std::size_t width, std::uint64_t bits);
  PeriodicRecord& putFloat(std::size_t offset, float value);
  PeriodicRecord& putDouble(std::size_t offset, double value);
  // Block id 2 and the record.
  Bytes block() const;
  const Bytes& bytes() const { return mBytes; }

 private:
  Bytes mBytes;
};

// The standard layout of the synthetic exercises: Latitude (1, int32),
// Longitude (2, int32), Distance (3, uint32), Speed (4, uint16), HR (5,
// uint8), Time (6, uint32 ms), Altitude (12, int16), Temperature (15,
// int16), Cadence (26, uint8): 28 bytes.
std::vector<Descriptor> standardDescriptors();
constexpr std::size_t kStandardRecordSize = 28;
struct StandardValues {
  std::int32_t latitude = 600000000, longitude = 250000000;  // 1e-7 degrees
  std::uint32_t distance = 0;
  std::uint16_t speed = 300;  // 0.01 m/s
  std::uint8_t hr = 120;
  std::uint32_t timeMs = 0;
  std::int16_t altitude = 100;
  std::int16_t temperature = 215;  // 0.1 °C
  std::uint8_t cadence = 80;
};
Bytes standardPeriodicBlock(const StandardValues& values);

// A synthetic exercise: a 2.0 header, the standard descriptors and one
// periodic block per second for seconds samples.
std::vector<Bytes> syntheticExercise(unsigned seconds);

// A stored slice: each block as a u16 length and its bytes, then a length
// of 0 when terminated is set.
Bytes storedSlice(const std::vector<Bytes>& blocks, bool terminated = true);

}  // namespace ExerciseFixture
