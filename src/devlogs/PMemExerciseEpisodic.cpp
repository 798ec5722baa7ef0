// Episodic records of an exercise log: the record head and the dispatch by
// data id, the shared sample time and UTC rules, the GPS records (raw
// receiver messages, user points, test data, base / small / tiny fixes,
// the time reference) and the location reader of the shot and catch marks.
// Every record is checked against its kind's layout before it is read.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/DateTime.h"
#include "common/StringUtil.h"
#include "core/Log.h"
#include "device/StructMap.h"
#include "devlogs/PMemExerciseEpisodicSupport.h"
#include "devlogs/PMemExerciseParser.h"

namespace Logging {

namespace pt = boost::property_tree;
using Holvine::LogArrayFactory;
using Holvine::LogContainer;
using Holvine::LogContainerFactory;
using Tessarine::Serialization::StructMap;
namespace ser = Tessarine::Serialization;

namespace {

// Four packed bytes per satellite: State is a 16-bit field at the odd offset 1, so the record is
// read by offset through this map, not by overlaying a struct. The entry with a null name ends the
// map. processEpisodicGpsData takes State apart into flags and then erases it from the output.
const StructMap LoggedGpsSatelliteDataMap[] = {
    {"SV", 0, ser::TYPE_UINT8, 1, Unit::None},
    {"State", 1, ser::TYPE_UINT16, 2, Unit::None},
    {"SNR", 3, ser::TYPE_UINT8, 1, Unit::None},
    {nullptr, 0, ser::TYPE_END, 0, Unit::None},
};

// The offsets leave no gaps, and the last field, four bytes at offset 9, ends at byte 13, which is
// kGpsTestDataSize. A change to the map must go with a change to that constant, because the length
// check is what keeps reads through the map inside the payload.
const StructMap LoggedGpsTestDataMap[] = {
    {"GPSSpeedOverGround", 0, ser::TYPE_UINT16, 2, Unit::CmPerSec},
    {"NumberOfSatellites", 2, ser::TYPE_UINT8, 1, Unit::None},
    {"GpsHDOP", 3, ser::TYPE_UINT8, 1, Unit::None},
    {"GpsVDOP", 4, ser::TYPE_UINT8, 1, Unit::None},
    {"EHPE", 5, ser::TYPE_UINT32, 4, Unit::Centimeter},
    {"EVPE", 9, ser::TYPE_UINT32, 4, Unit::Centimeter},
    {nullptr, 0, ser::TYPE_END, 0, Unit::None},
};

constexpr unsigned kGpsTestDataSize = 13;
// The last field read from a user point is the byte at offset 16.
constexpr unsigned kGpsUserPointSize = 17;
constexpr unsigned kTimeReferenceSize = 14;
// Two 16-bit offsets, 16-bit milliseconds, one accuracy byte and one satellite count make eight
// bytes.
constexpr unsigned kSmallFixSize = 8;
constexpr unsigned kTinyFixSize = 3;
// The highest field read from this message is the 16-bit speed at offset 40, so 42 bytes are the
// least that can be decoded.
constexpr unsigned kGeodeticMessageSize = 42;
constexpr unsigned kGeodeticMessageType = 41;

// Unit::Convert takes the target unit first and the source unit second; swapping them would turn
// degrees into a far larger number instead of radians. 180 degrees gives about 3.14159.
double toRadians(Unit::UnitType unit, double value) {
  return Unit::Convert(Unit::Radian, unit, value);
}

// Builds the text from the bit fields of the type word. For 0x0014 the low three bits are 4,
// giving "4 or more SV KF solution", and bits 4-5 are 1, which adds ", KF alti hold". Bits 8, 11,
// 14 and 15 add no text; they can still be seen in the hex NavType value stored beside this one.
std::string navTypeExplanation(std::uint16_t type) {
  static const char* const kSolutions[] = {"no fix",
                                           "1-SV KF solution",
                                           "2-SV KF solution",
                                           "3-SV KF solution",
                                           "4 or more SV KF solution",
                                           "2-D least-squares solution",
                                           "3-D least-squares solution",
                                           "DR solution (see bits 8, 14-15)"};
  // The mask limits the index to 0-7, matching the eight strings, so no type value can read past
  // the table.
  std::string text = kSolutions[type & 7];
  if (type & 0x0008) text += ", trickle";
  switch ((type >> 4) & 3) {
    case 3:
      text += ", always alti hold";
      break;
    case 2:
      text += ", user alti hold";
      break;
    case 1:
      text += ", KF alti hold";
      break;
    default:
      break;
  }
  if (type & 0x0040) text += ", DOP exceeded";
  if (type & 0x0080) text += ", DGPS corr";
  if (type & 0x0200) text += ", overdetermined";
  if (type & 0x0400) text += ", velo DR timeout";
  if (type & 0x1000) text += ", invalid velocity";
  if (type & 0x2000) text += ", alti hold disabled";
  return text;
}

}  // namespace

// ---- Shared rules ----------------------------------------------------------

std::shared_ptr<LogContainer> PMemExerciseParser::newContainer() const {
  // New containers take the container type of the log itself, so samples and their nested parts
  // are of the same kind as the log they go into. Callers in this file treat a null result as
  // "skip this record".
  return LogContainerFactory::create(mLog->getContainerType());
}

// An episodic record stores only milliseconds since the last periodic sample. With
// mLastPeriodicTime at 120 s and a time of 250, the result is 120.25 s. Records must therefore be
// handled in log order, since the same offset means another moment once the periodic time has
// moved on.
double PMemExerciseParser::episodicTime(std::uint32_t time) const {
  return mLastPeriodicTime + time / 1000.0;
}

// Derives UTC from the first dated GPS fix plus the log time passed since then; without such a fix
// there is no text. Both times are cut to whole milliseconds before subtracting, so the difference
// is a whole number: a first fix at 12.3456 s and a time of 15 s give 15000 - 12345 = 2655 ms.
boost::optional<std::string> PMemExerciseParser::utcText(double time) const {
  if (!mHasFirstFix) return boost::none;
  return utcTextAt(mFirstFixUtc, std::trunc(time * 1000.0) - std::trunc(mFirstFixTime * 1000.0));
}

// Leaves the target without a UTC property when no dated fix has been seen yet, so readers must
// expect samples that have a Time but no UTC.
void PMemExerciseParser::writeUtc(LogContainer& target, double time) const {
  if (const auto text = utcText(time)) target.setString("UTC", *text);
}

// Gives a sample its Time and, when it can be derived, its UTC. A null sample is ignored, so a
// caller may pass on the result of newContainer unchecked.
void PMemExerciseParser::makeSample(std::uint32_t time,
                                    const std::shared_ptr<LogContainer>& sample) {
  if (!sample) return;
  const double t = episodicTime(time);
  sample->setDouble("Time", t);
  writeUtc(*sample, t);
}

// checkAddArray has to come first, because the result of getArray is used without a null test.
void PMemExerciseParser::appendSample(const std::shared_ptr<LogContainer>& sample) {
  checkAddArray("Samples");
  mLog->getArray("Samples")->push_back(sample.get(), "Sample");
}

// ---- Dispatch --------------------------------------------------------------

void PMemExerciseParser::processEpisodic(const unsigned char* data, unsigned size) {
  if (size == 0) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: size == 0", mName.c_str(), "processEpisodic");
    return;
  }
  // The head is the 32-bit time followed by the id byte at offset 4. This check must precede both
  // reads and the subtraction for length, which is unsigned and would wrap to a huge value for a
  // shorter record.
  if (size < kEpisodicHeadSize) {
    // No room for the time and the id.
    HLOG_ERROR("[%s] PMemExerciseParser::%s: invalid data size %d", mName.c_str(),
               "processEpisodic", static_cast<int>(size));
    return;
  }
  const std::uint32_t time = loadLE<std::uint32_t>(data);
  const unsigned id = data[4];
  const unsigned char* payload = data + kEpisodicHeadSize;
  // The length can be 0 here, for a record that is only a head. The payload pointer then stands
  // just past the data, so each handler must look at length before it reads.
  const unsigned length = size - kEpisodicHeadSize;
  switch (id) {
    // These ids are known but add nothing to the log. Listing them keeps them out of the default
    // branch, which would report them as errors.
    case EPISODIC_GPS_TEST:
    case EPISODIC_ACC_DATA:
    case EPISODIC_LOG_PAUSE:
    case EPISODIC_LOG_RESTART:
    case EPISODIC_TTFF:
    case EPISODIC_RESERVED_18:
    case EPISODIC_RESERVED_27:
      return;
    case EPISODIC_GPS_DATA:
      return processEpisodicRawGpsData(time, payload, length);
    case EPISODIC_IBI_DATA:
      return processEpisodicIBI(payload, length);
    case EPISODIC_DISTANCE_SOURCE:
      return processEpisodicDistanceSource(time, payload, length);
    case EPISODIC_LAP_INFO:
      return processEpisodicLapMark(time, payload, length);
    case EPISODIC_GPS_USER_DATA:
      return processEpisodicGPS(payload, length);
    case EPISODIC_GPS_TEST_DATA:
      return processEpisodicGPSTestData(time, payload, length);
    case EPISODIC_TIME_REF:
      // The reference is copied and flagged as present only when the payload is long enough; a
      // short record leaves an earlier reference and its flag as they were.
      if (!hasLength(mName, "processEpisodic", length, kTimeReferenceSize)) return;
      std::memcpy(mGpsTimeReference.data(), payload, kTimeReferenceSize);
      HLOG_DEBUG(
          "[%s] PMemExerciseParser::%s: received GPS time reference for fix offsets: "
          "%04d-%02d-%02d %02d:%02d:%02d",
          mName.c_str(), "processEpisodic", loadLE<std::uint16_t>(payload), payload[2], payload[3],
          payload[4], payload[5], payload[6]);
      mHasGpsTimeReference = true;
      return;
    case EPISODIC_ALTITUDE_SOURCE:
      return processEpisodicAltitudeSource(time, payload, length);
    case EPISODIC_GPS_DEBUG_DATA:
      return processEpisodicGPSDebugData();
    case EPISODIC_GPS_BASE:
    case EPISODIC_GPS_SMALL:
    case EPISODIC_GPS_TINY:
      return processEpisodicGpsData(static_cast<EpisodicDataId>(id), time, payload, length);
    case EPISODIC_RULE_DATA:
      return processEpisodicRule(time, payload, length);
    case EPISODIC_SWIMMING_TURN:
      return processSwimmingTurn(time, payload, length);
    case EPISODIC_SWIMMING_STROKE:
      return processSwimmingStroke(time, payload, length);
    case EPISODIC_MULTISPORT_CHANGE:
      return processMultiSportActChange(time, payload, length);
    case EPISODIC_APP_DATA:
      return processEpisodicAppData(time, payload, length);
    case EPISODIC_CADENCE_SOURCE:
      return processEpisodicCadenceSource(time, payload, length);
    case EPISODIC_FW_VERSION:
      return processEpisodicFwVersion(payload, length);
    case EPISODIC_SWIMMING_STROKE2:
      return processSwimmingStroke2(time, payload, length);
    case EPISODIC_APP_RULE_INTERVAL_MARK:
      return processEpisodicAppRuleIntervalMark(time, payload, length);
    case EPISODIC_PERFORMANCE_SPORT_MARK:
      return processEpisodicPerformanceSportMark(time, payload, length);
    case EPISODIC_SHOT_MARK:
      return processEpisodicShotMark(time, payload, length);
    case EPISODIC_CATCH_MARK:
      return processEpisodicCatchMark(time, payload, length);
    default:  // 0, 22, 23, 34 and above
      HLOG_ERROR("[%s] PMemExerciseParser::%s: Unknown or invalid episodic data id: %d",
                 mName.c_str(), "processEpisodic", static_cast<int>(id));
      return;
  }
}

// ---- GPS records -----------------------------------------------------------

void PMemExerciseParser::processEpisodicGPSDebugData() {
  HLOG_ERROR("[%s] PMemExerciseParser::%s: Old debugging output formatting removed", mName.c_str(),
             "processEpisodicGPSDebugData");
}

void PMemExerciseParser::processEpisodicRawGpsData(std::uint32_t time, const unsigned char* data,
                                                   unsigned length) {
  // At least one byte is needed to read the message type. The longer minimum applies to geodetic
  // messages only, since other types are stored just as type and hex text, without decoding.
  if (!hasLength(mName, "processEpisodicRawGpsData", length, 1)) return;
  const unsigned type = data[0];
  if (type == kGeodeticMessageType &&
      !hasLength(mName, "processEpisodicRawGpsData", length, kGeodeticMessageSize))
    return;
  const auto sample = newContainer();
  if (!sample) return;
  sample->setUint("GPSRawMessageType", type);
  sample->setString("GPSRawMessage", Util::BufferToHexString(data, length));
  if (type == kGeodeticMessageType) {
    // The fields of the receiver message are big-endian, unlike the little-endian fields of the
    // surrounding log records, hence loadBE16 here.
    sample->setUint("GPSRawNavValid", loadBE16(data + 1));
    sample->setUint("GPSRawNavType", loadBE16(data + 3));
    sample->setUint("GPSRawSpeedOverGround", loadBE16(data + 40));
  }
  sample->setDouble("Time", episodicTime(time));
  appendSample(sample);
}

// Decodes a user point with a range check on each part: a bad part is logged and left out while
// the rest of the sample stays. The record's time is not passed in, so the sample carries no Time.
void PMemExerciseParser::processEpisodicGPS(const unsigned char* data, unsigned length) {
  // The zeroed local copy lets the fixed offsets below be read whatever the payload length:
  // missing bytes read as 0 and bytes beyond 17 are ignored.
  unsigned char point[kGpsUserPointSize] = {};
  std::memcpy(point, data, std::min(length, kGpsUserPointSize));
  const auto sample = newContainer();
  if (!sample) return;
  const double latitude = loadLE<std::int32_t>(point + 4) * 1e-7;
  const double longitude = loadLE<std::int32_t>(point + 8) * 1e-7;
  // A signed 32-bit value in 1e-7 degrees reaches about 214.7, so impossible coordinates can be
  // stored and must be caught here. The two are kept or dropped together, as one alone is no
  // position. 601234567 becomes 60.1234567 degrees.
  if (longitude >= -180.0 && longitude <= 180.0 && latitude >= -90.0 && latitude <= 90.0) {
    sample->setDouble("Latitude", toRadians(Unit::Degree, latitude));
    sample->setDouble("Longitude", toRadians(Unit::Degree, longitude));
  } else {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: gps lat/lon is outside of limits (%f %f)",
               mName.c_str(), "processEpisodicGPS", latitude, longitude);
  }
  const double altitude = loadLE<std::int16_t>(point + 12);
  if (altitude >= -1000.0 && altitude <= 10000.0) {
    sample->setDouble("GPSAltitude", altitude);
  } else {
    HLOG_ERROR("[%s] PMemExerciseParser:::%s: gps altitude is outside of limits (%f)",
               mName.c_str(), "processEpisodicGPS", altitude);
  }
  // The heading is stored in hundredths of a degree: 9000 is 90 degrees, and the 16-bit field can
  // hold up to 655.35, hence the upper limit. There is no lower check because the field is
  // unsigned.
  const double heading = loadLE<std::uint16_t>(point + 14) * 0.01;
  if (heading > 360.0) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: GPS heading outsied of limits (%f)", mName.c_str(),
               "processEpisodicGPS", heading);
  } else {
    sample->setDouble("GPSHeading", toRadians(Unit::Degree, heading));
  }
  sample->setDouble("EHPE", static_cast<double>(point[16]));
  // User points enter the log only until the first dated GPS fix has been taken; later ones are
  // still decoded and their range errors logged, but the sample is dropped.
  if (mHasFirstFix) return;
  appendSample(sample);
}

void PMemExerciseParser::processEpisodicGPSTestData(std::uint32_t time, const unsigned char* data,
                                                    unsigned length) {
  if (!hasLength(mName, "processEpisodicGPSTestData", length, kGpsTestDataSize)) return;
  const auto sample =
      LogContainerFactory::create(LoggedGpsTestDataMap, data, mLog->getContainerType());
  if (!sample) return;
  // Both values are stored as five times the real figure, so a raw 7 becomes 1.4. A value the map
  // did not deliver is written as 0.0, so both keys are present in the sample.
  for (const char* key : {"GpsHDOP", "GpsVDOP"})
    sample->setDouble(key, sample->hasProperty(key) ? sample->getDouble(key) / 5 : 0.0);
  sample->setDouble("Time", episodicTime(time));
  appendSample(sample);
}

// Fixes form a chain: a base fix is complete, a small one is an offset from the last base, and a
// tiny one is an offset from the last fix of any kind. Each result is stored for the fixes that
// follow, so records must arrive in log order, and a skipped tiny fix shifts the tiny ones after
// it until the next base or small fix.
void PMemExerciseParser::processEpisodicGpsData(EpisodicDataId id, std::uint32_t time,
                                                const unsigned char* data, unsigned length) {
  static const char* const kOperation = "processEpisodicGpsData";
  // Only the small and tiny layouts have a required length. A base fix may be shorter than the
  // full structure and is filled up with zeros below.
  if (id == EPISODIC_GPS_SMALL && !hasLength(mName, kOperation, length, kSmallFixSize)) return;
  if (id == EPISODIC_GPS_TINY && !hasLength(mName, kOperation, length, kTinyFixSize)) return;
  const auto sample = newContainer();
  if (!sample) return;

  PMEM::LoggedGpsNavData fix;
  const char* sampleType = "gps-base";
  if (id == EPISODIC_GPS_BASE) {
    // Cleared before the copy so that a short record leaves zeros, not bytes of the previous base
    // fix, in the part it does not cover.
    mBaseGpsFix = PMEM::LoggedGpsNavData{};
    std::memcpy(mBaseGpsFix.bytes.data(), data, std::min(length, PMEM::LoggedGpsNavData::kSize));
    mLastGpsFix = mBaseGpsFix;
    fix = mBaseGpsFix;
  } else if (id == EPISODIC_GPS_SMALL) {
    sampleType = "gps-small";
    // Starting from the base, not from the last fix, keeps offsets from adding up. Date, hour and
    // minute are inherited from it too, since a small record holds only the time within the
    // minute.
    fix = mBaseGpsFix;
    // The offset counts steps of ten stored units of 1e-7 degree: 1234 moves the fix by 12340
    // units, or 0.001234 degrees. The 16-bit range reaches about 0.0328 degrees either way from
    // the base.
    fix.moveLatitude(10 * loadLE<std::int16_t>(data));
    fix.moveLongitude(10 * loadLE<std::int16_t>(data + 2));
    // The field holds seconds and milliseconds together, so 59.999 s is 59999 and still fits 16
    // bits.
    fix.setMilliseconds(loadLE<std::uint16_t>(data + 4));
    // The byte is in whole units while the fix keeps hundredths: 7 is stored as 700 and written
    // out as 7.0.
    fix.setEhpe(data[6] * 100u);
    fix.setSatellites(data[7]);
    mLastGpsFix = fix;
  } else {
    sampleType = "gps-tiny";
    fix = mLastGpsFix;
    // The cast to a signed byte matters: 0xFF must move the fix by -10 units, not by 2550. The
    // reach is at most 1280 units, or 0.000128 degrees, from the last fix.
    fix.moveLatitude(10 * static_cast<std::int8_t>(data[0]));
    fix.moveLongitude(10 * static_cast<std::int8_t>(data[1]));
    // The low six bits are whole seconds. Their largest value, 63, gives 63000, which still fits
    // the 16-bit field; the upper two bits are not used.
    fix.setMilliseconds(static_cast<std::uint16_t>((data[2] & 0x3F) * 1000));
    // A tiny record has no accuracy of its own, so it inherits that of the last fix, capped at
    // 700, which is written as 7.0. The capped value goes into mLastGpsFix and so passes on to
    // further tiny fixes.
    fix.setEhpe(std::min<std::uint32_t>(fix.ehpe(), 700));
    mLastGpsFix = fix;
  }

  // Only a base record carries these fields itself. In small and tiny fixes they would be stale
  // copies from the base, so they are not written there.
  if (id == EPISODIC_GPS_BASE) {
    sample->setString("NavType", Util::HexToString(fix.navType()));
    sample->setString("NavValid", fix.navValid() == 0 ? "validated" : "not validated");
    sample->setString("NavTypeExplanation", navTypeExplanation(fix.navType()));
    for (unsigned i = 0; i < PMEM::LoggedGpsNavData::kSatellites; ++i) {
      const auto satellite = LogContainerFactory::create(
          LoggedGpsSatelliteDataMap, fix.satellite(i), mLog->getContainerType());
      if (!satellite) return;
      // Field-map numbers are written as doubles.
      const unsigned state = satellite->hasProperty("State")
                                 ? static_cast<unsigned>(satellite->getDouble("State"))
                                 : 0;
      // Two bits of State become flags of their own and the whole word is kept as hex text. A
      // State of 0xbf sets both flags and gives "State 0xbf"; the raw number is erased afterwards.
      satellite->setBool("CodeLocked", (state & 0x20) != 0);
      satellite->setBool("Ephemeris", (state & 0x80) != 0);
      char custom[32];
      std::snprintf(custom, sizeof custom, "State %#x", state & 0xFFFFu);
      satellite->setString("Custom", custom);
      satellite->erase("State");
      if (!sample->hasProperty("Satellites"))
        sample->setArray("Satellites", LogArrayFactory::create(mLog->getContainerType()));
      sample->getArray("Satellites")->push_back(satellite.get(), "Satellite");
    }
    // Altitude is stored in hundredths, so 12345 becomes 123.45. Values out of range are left out
    // without a log line here, unlike in processEpisodicGPS, and the sample is still written.
    const double altitude = fix.altitude() / 100.0;
    if (altitude >= -1000.0 && altitude <= 10000.0) sample->setDouble("GPSAltitude", altitude);
    if (fix.heading() <= 36000)
      sample->setDouble("GPSHeading", toRadians(Unit::Degree, fix.heading() * 0.01));
    sample->setDouble("GPSSpeed", Unit::Convert(Unit::MeterPerSec, Unit::CmPerSec, fix.speed()));
    sample->setDouble("GpsHDOP", fix.hdop() / 5.0);
  }
  // A tiny record holds no satellite count, so none is written rather than repeating the one
  // inherited from an earlier fix.
  if (id != EPISODIC_GPS_TINY) sample->setUint("NumberOfSatellites", fix.satellites());
  sample->setDouble("Latitude", toRadians(Unit::Degrees10E7th, fix.latitude()));
  sample->setDouble("Longitude", toRadians(Unit::Degrees10E7th, fix.longitude()));
  sample->setDouble("EHPE", fix.ehpe() / 100.0);
  const double t = episodicTime(time);
  sample->setDouble("Time", t);

  // An impossible date costs only the UTC text: the sample keeps its position and Time and is
  // still appended, but it cannot become the reference for utcText.
  const auto date = deviceDate(fix.year(), fix.month(), fix.day());
  if (!date) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: invalid UTC timestamp %d-%d-%d %d:%d:%d(ms)",
               mName.c_str(), kOperation, fix.year(), fix.month(), fix.day(), fix.hour(),
               fix.minute(), fix.milliseconds());
  } else {
    // Adding durations to the date lets large parts carry over: 10:05 with 63000 ms gives
    // 10:06:03, and 23:59 with 61500 ms lands on the next day.
    const boost::posix_time::ptime utc = boost::posix_time::ptime(*date) +
                                         boost::posix_time::hours(fix.hour()) +
                                         boost::posix_time::minutes(fix.minute()) +
                                         boost::posix_time::milliseconds(fix.milliseconds());
    // The first dated fix ties log time to UTC for all later utcText calls, and later fixes do not
    // move it. It is stored before the text is made, so it stays valid even if the formatting
    // below throws.
    if (!mHasFirstFix) {
      mFirstFixUtc = utc;
      mFirstFixTime = t;
      mHasFirstFix = true;
    }
    try {
      sample->setString("UTC", Util::TimeToString(utc, true) + "Z");
    } catch (const std::exception&) {
      // Hours beyond the last day of the calendar: no text.
    }
  }
  sample->setString("SampleType", sampleType);
  appendSample(sample);
}

// ---- Location reader -------------------------------------------------------

void PMemExerciseParser::parseEpisodicLocation(const pt::ptree* descriptor,
                                               const unsigned char* data,
                                               const std::shared_ptr<LogContainer>& target) {
  static const char* const kOperation = "parseEpisodicLocation";
  if (!descriptor) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: pTreeDescriptor is NULL", mName.c_str(), kOperation);
    return;
  }
  const std::string name = descriptor->get<std::string>("name", "");
  const auto location = descriptor->get_child_optional("location");
  if (!location) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: did not get location for %s", mName.c_str(),
               kOperation, name.c_str());
    return;
  }
  const auto latitude = location->get_child_optional("latitude");
  if (!latitude) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: did not get latitude for %s", mName.c_str(),
               kOperation, name.c_str());
    return;
  }
  const auto longitude = location->get_child_optional("longitude");
  if (!longitude) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: did not get longitude for %s", mName.c_str(),
               kOperation, name.c_str());
    return;
  }
  const auto latitudeValue = latitude->get_child_optional("value");
  if (!latitudeValue) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: did not get latitude value for %s", mName.c_str(),
               kOperation, name.c_str());
    return;
  }
  const auto longitudeValue = longitude->get_child_optional("value");
  if (!longitudeValue) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: did not get longitude value for %s", mName.c_str(),
               kOperation, name.c_str());
    return;
  }
  // The value pointers refer to nodes inside the descriptor tree, so the entries are good only for
  // the length of this call. Degrees holds the raw number at first and the scaled one after the
  // loop.
  struct Coordinate {
    const char* label;
    std::string type;
    const pt::ptree* value;
    const unsigned char* bytes;
    double degrees = 0.0;
  };
  Coordinate coordinates[2] = {
      {"latitude", latitude->get<std::string>("type"), &*latitudeValue, data},
      {"longitude", longitude->get<std::string>("type"), &*longitudeValue, data + 4},
  };
  for (Coordinate& c : coordinates) {
    // The longitude is read at a fixed four bytes after the latitude, so only four-byte types fit
    // this layout; 8- and 16-bit integers and doubles are refused.
    const unsigned width = c.type == "uint8" || c.type == "int8"     ? 1
                           : c.type == "uint16" || c.type == "int16" ? 2
                           : c.type == "double"                      ? 8
                                                                     : 4;
    if (width != 4) {
      HLOG_ERROR("PMem: Data type %s has invalid type/size (%s (%d), size should be %d)", c.label,
                 c.type.c_str(), static_cast<int>(width), 4);
      return;
    }
    const auto raw = loadLE<std::int32_t>(c.bytes);
    // The ignore value is compared with the raw number, before scaling. One that cannot be read as
    // the field's type yields an empty optional, which equals no value and so ignores nothing. A
    // match on either coordinate drops the whole location.
    const auto ignoreIf = c.value->get_child_optional("ignoreif");
    if (c.type == "uint32" || c.type == "int32") {
      const bool ignored =
          ignoreIf && (c.type == "uint32" ? ignoreIf->get_value_optional<std::uint32_t>() ==
                                                static_cast<std::uint32_t>(raw)
                                          : ignoreIf->get_value_optional<std::int32_t>() == raw);
      if (ignored) {
        HLOG_DEBUG("PMem: Data type %s has ignore value (%u)", c.label,
                   static_cast<std::uint32_t>(raw));
        return;
      }
      c.degrees = c.type == "uint32" ? static_cast<double>(static_cast<std::uint32_t>(raw))
                                     : static_cast<double>(raw);
    } else if (c.type == "float") {
      // The field holds an IEEE single.
      float value;
      std::memcpy(&value, c.bytes, 4);
      if (ignoreIf && ignoreIf->get_value_optional<float>() == value) {
        HLOG_DEBUG("PMem: Data type %s has ignore value (%u)", c.label,
                   static_cast<std::uint32_t>(raw));
        return;
      }
      // NaN compares false with both limits below and would pass them, so it has to be stopped
      // here.
      if (!std::isfinite(value)) return;
      c.degrees = value;
    }
    // Without a scale the raw number is used as it is. With a scale of 1e-7, a raw 601234567
    // becomes 60.1234567, and the limits below apply to this scaled value.
    c.degrees *= c.value->get<double>("scale", 1.0);
  }
  for (const Coordinate& c : coordinates) {
    // A limit the descriptor does not give is not checked. The bounds themselves are allowed: with
    // a maximum of 90, exactly 90 passes.
    const auto min = c.value->get_optional<double>("limit.min");
    if (min && *min > c.degrees) {
      HLOG_ERROR(
          "[%s] PMemExerciseParser::%s: value %s is outside unit type min limit (actual: %f, "
          "limit: %f)",
          mName.c_str(), kOperation, name.c_str(), c.degrees, *min);
      return;
    }
    const auto max = c.value->get_optional<double>("limit.max");
    if (max && *max < c.degrees) {
      HLOG_ERROR(
          "[%s] PMemExerciseParser::%s: value %s is outside unit type max limit (actual: %f, "
          "limit: %f)",
          mName.c_str(), kOperation, name.c_str(), c.degrees, *max);
      return;
    }
  }
  // Both values must be declared in degrees, because the conversion below assumes it; a missing
  // unit counts as a mismatch and leaves the target unchanged.
  for (const Coordinate& c : coordinates)
    if (c.value->get<std::string>("unit", "") != "degrees") return;
  target->setDouble("Location.Latitude", toRadians(Unit::Degree, coordinates[0].degrees));
  target->setDouble("Location.Longitude", toRadians(Unit::Degree, coordinates[1].degrees));
}

}  // namespace Logging
