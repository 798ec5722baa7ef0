// Episodic records of exercise logs, written from the stored record layouts
// alone: one payload builder per record kind (fields in, little-endian
// bytes out), the block framing (block id 3, u32 time, u8 data id) and log
// option additions (episodic location definitions, distance sources).
#pragma once

#include <array>
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "devlogs/ExerciseFixture.h"

namespace ExerciseFixture {

// Block id 3, the time (ms after the last periodic sample), the data id, the payload.
Bytes episodicBlock(std::uint32_t timeMs, std::uint8_t id, const Bytes& payload = {});

// ---- GPS -------------------------------------------------------------------

struct GpsUserPoint {                        // id 10, 17 bytes
  std::int32_t latitude = 0, longitude = 0;  // 1e-7 degree
  std::int16_t altitude = 0;                 // m
  std::uint16_t heading = 0;                 // 0.01 degree
  std::uint8_t ehpe = 0;                     // m
};
Bytes gpsUserPoint(const GpsUserPoint& p);

struct GpsSatellite {
  std::uint8_t sv = 0;
  std::uint16_t state = 0;
  std::uint8_t snr = 0;
};
struct GpsBaseFix {  // id 15, 82 bytes
  std::uint16_t navValid = 0, navType = 0;
  std::uint16_t year = 2014;
  std::uint8_t month = 2, day = 14, hour = 10, minute = 20;
  std::uint16_t milliseconds = 30500;
  std::int32_t latitude = 600000000, longitude = 250000000;  // 1e-7 degree
  std::int32_t altitude = 12345;                             // cm
  std::uint16_t speed = 250;                                 // cm/s
  std::uint16_t heading = 9000;                              // 0.01 degree
  std::uint32_t ehpe = 1500;                                 // cm
  std::uint8_t satellites = 7, hdop = 10;                    // hdop x 5
  std::array<GpsSatellite, 12> satellite{};
};
Bytes gpsBaseFix(const GpsBaseFix& f);
// id 16, 8 bytes: changes in 1e-6 degree, ms within the minute, EHPE m, satellites.
Bytes gpsSmallFix(std::int16_t dLatitude, std::int16_t dLongitude, std::uint16_t milliseconds,
                  std::uint8_t ehpe, std::uint8_t satellites);
// id 17, 3 bytes: changes in 1e-6 degree, the second byte (bits 0-5 seconds).
Bytes gpsTinyFix(std::int8_t dLatitude, std::int8_t dLongitude, std::uint8_t second);
// id 11, 13 bytes.
Bytes gpsTestData(std::uint16_t speed, std::uint8_t satellites, std::uint8_t hdop,
                  std::uint8_t vdop, std::uint32_t ehpe, std::uint32_t evpe);
// id 2: a receiver message of the type; type 41 is 42 bytes with big-endian
// navigation valid (1), type (3) and speed (40); other types 4 bytes.
Bytes gpsRawMessage(std::uint8_t type, std::uint16_t navValid = 0, std::uint16_t navType = 0,
                    std::uint16_t speed = 0);
// id 12, 14 bytes: two date-times (u16 year, month, day, hour, minute, second).
Bytes gpsTimeReference(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                       std::uint8_t minute, std::uint8_t second);
struct ReferenceTime {
  std::uint16_t year;
  std::uint8_t month, day, hour, minute, second;
};
// id 12 with the moment on the log's clock (bytes 0-6) and in UTC (7-13).
Bytes gpsTimeReference(const ReferenceTime& clock, const ReferenceTime& utc);

// ---- Laps and marks --------------------------------------------------------

struct Lap {  // id 9, 26 bytes
  std::uint8_t type = 1;
  std::uint16_t year = 2014;
  std::uint8_t month = 7, day = 9, hour = 8, minute = 5, second = 30;
  std::uint32_t duration = 125;  // 0.1 s
  std::uint32_t distance = 1000;
};
Bytes lapRecord(const Lap& lap, std::size_t length = 26);

struct IntervalMark {  // id 30, 82 bytes
  float minValue = 120, maxValue = 150;
  std::uint16_t durationValueType = 0, intervalType = 1, targetType = 0;
  std::int16_t durationType = 11;
  std::string text = "Run hard";
};
Bytes intervalMark(const IntervalMark& mark);
// id 31, 16 bytes: the level (x 65536 / 3.5) and the average byte at 13.
Bytes performanceMark(std::uint32_t level, std::uint8_t average);
// id 32, 8 bytes: latitude and longitude bits.
Bytes shotMark(std::uint32_t latitudeBits, std::uint32_t longitudeBits);
// id 33, 16 bytes.
Bytes catchMark(std::int16_t type, std::int16_t count, std::uint32_t latitudeBits,
                std::uint32_t longitudeBits);
std::uint32_t floatBits(float value);

// ---- Swimming and multisport -----------------------------------------------

struct SwimTurn {              // id 20, 42 bytes
  std::uint8_t selector = 0;   // below 6: delay u8 at 1, else u16 at 2
  std::uint16_t delay = 0;     // 0.1 s
  std::uint32_t distance = 0;  // cm
  std::uint16_t totalLengths = 0;
  std::array<std::int16_t, 4> vector{{1, -2, 3, -4}};
  std::uint8_t style = 0;
  std::uint32_t swum = 0;  // cm
};
Bytes swimTurn(const SwimTurn& turn, std::size_t length = 42);
Bytes stroke(std::uint8_t delay);                                        // id 21
Bytes stroke2(std::uint16_t delay);                                      // id 29
Bytes activityChange(std::uint16_t activity, std::uint32_t customMode);  // id 24

// ---- Sources, apps, firmware -------------------------------------------------

Bytes altitudeSource(std::uint8_t source, std::int16_t altitudeOffset,
                     std::int16_t pressureOffset);                               // id 13, daPa
Bytes ruleRecord(std::uint16_t slot, std::uint32_t ruleId, std::int8_t format);  // id 19
struct AppRecord {                                                               // id 25, 68 bytes
  std::uint16_t slot = 1;
  std::uint32_t ruleId = 7;
  std::string prefix, postfix, name = "Interval timer";
  std::int8_t format = 1;
  std::uint8_t running = 1, displayed = 1, logged = 1;
};
Bytes appRecord(const AppRecord& app);
Bytes firmwareVersion(std::uint8_t major, std::uint8_t minor, std::uint8_t build,
                      std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                      std::uint8_t minute);  // id 28, 12 bytes

// ---- Log options -------------------------------------------------------------

struct LocationDefinition {
  unsigned id = 32;
  std::string name = "Shot";
  std::string latitudeType = "int32", longitudeType = "int32";
  std::string unit = "degrees";
  std::string scale = "0.0000001";
  std::string ignoreIf = {};
  std::string limitMin = {}, limitMax = {};
};
// Adds one "training.episodic.sample" per definition.
void addEpisodicDefinitions(boost::property_tree::ptree& options,
                            const std::vector<LocationDefinition>& definitions);
// Replaces "distancesources" by these sources.
void setDistanceSources(boost::property_tree::ptree& options,
                        const std::vector<std::pair<unsigned, std::string>>& sources);
// The catalogue's distance sources: 0 Bikepod ... 5 Outdoorswimming.
const std::vector<std::pair<unsigned, std::string>>& catalogueDistanceSources();

// Every episodic record kind once, in a plausible order (for seeds).
std::vector<Bytes> everyEpisodicKind();

}  // namespace ExerciseFixture
