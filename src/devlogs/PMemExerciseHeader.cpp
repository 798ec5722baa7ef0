// The header block of an exercise log: its record layouts by log option
// version (180, 128 and 70 bytes), the repair of its date and time, the
// removal of no-value codes, the limits of altitude and temperature, the
// minimum/average/maximum repair and the pool length.
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <cstdio>

#include "common/DateTime.h"
#include "common/Iso8859.h"
#include "core/Log.h"
#include "devlogs/PMemExerciseParser.h"

namespace Logging {

namespace pt = boost::property_tree;
using Holvine::LogContainer;
using Holvine::LogContainerFactory;
using Tessarine::Serialization::StructMap;
namespace S = Tessarine::Serialization;

namespace {

// Versions above "1.0": the 180-byte layout (64-byte "Activity").
const StructMap kLogHeaderMap[] = {
    {"time.start.year", 0, S::TYPE_UINT16, 2, Unit::None},
    {"time.start.month", 2, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.day", 3, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.hour", 4, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.minute", 5, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.second", 6, S::TYPE_UINT8, 1, Unit::None},
    {"Duration", 12, S::TYPE_UINT32, 4, Unit::SecondTenths},
    {"Ascent", 16, S::TYPE_UINT16, 2, Unit::None},
    {"Descent", 18, S::TYPE_UINT16, 2, Unit::None},
    {"AscentTime", 20, S::TYPE_UINT32, 4, Unit::None},
    {"DescentTime", 24, S::TYPE_UINT32, 4, Unit::None},
    {"RecoveryTime", 28, S::TYPE_UINT16, 2, Unit::Minute},
    {"Speed.Avg", 30, S::TYPE_UINT16, 2, Unit::Kmh10E2},
    {"Speed.Max", 32, S::TYPE_UINT16, 2, Unit::Kmh10E2},
    {"Cadence.Avg", 123, S::TYPE_UINT8, 1, Unit::Rpm},
    {"Cadence.Max", 122, S::TYPE_UINT8, 1, Unit::Rpm},
    {"Altitude.Max", 34, S::TYPE_INT16, 2, Unit::None},
    {"Altitude.Min", 36, S::TYPE_INT16, 2, Unit::None},
    {"HR.Avg", 38, S::TYPE_UINT8, 1, Unit::Bpm},
    {"HR.Max", 39, S::TYPE_UINT8, 1, Unit::Bpm},
    {"HR.Min", 106, S::TYPE_UINT8, 1, Unit::Bpm},
    {"PeakTrainingEffect", 40, S::TYPE_UINT8, 1, Unit::CoeffTenths},
    {"ActivityType", 41, S::TYPE_UINT8, 1, Unit::None},
    {"Activity", 42, S::TYPE_STRING, 64, Unit::None},
    {"Temperature.Max", 108, S::TYPE_INT16, 2, Unit::CelsiusTenths},
    {"Temperature.Min", 110, S::TYPE_INT16, 2, Unit::CelsiusTenths},
    {"Distance", 112, S::TYPE_UINT32, 4, Unit::None},
    {"LogItemCount", 116, S::TYPE_UINT32, 4, Unit::None},
    {"Energy", 120, S::TYPE_UINT16, 2, Unit::Kilocalorie},
    {"TimeToFirstFix", 168, S::TYPE_UINT16, 2, Unit::None},
    {"BatteryChargeAtStart", 170, S::TYPE_UINT8, 1, Unit::Percent},
    {"BatteryCharge", 171, S::TYPE_UINT8, 1, Unit::Percent},
    {"DistanceBeforeCalibrationChange", 176, S::TYPE_UINT32, 4, Unit::None},
    {"Speed.MaxTime", 128, S::TYPE_UINT32, 4, Unit::Millisecond},
    {"Altitude.MaxTime", 132, S::TYPE_UINT32, 4, Unit::Millisecond},
    {"Altitude.MinTime", 136, S::TYPE_UINT32, 4, Unit::Millisecond},
    {"HR.MaxTime", 140, S::TYPE_UINT32, 4, Unit::Millisecond},
    {"HR.MinTime", 144, S::TYPE_UINT32, 4, Unit::Millisecond},
    {"Temperature.MaxTime", 148, S::TYPE_UINT32, 4, Unit::Millisecond},
    {"Temperature.MinTime", 152, S::TYPE_UINT32, 4, Unit::Millisecond},
    {"Cadence.MaxTime", 156, S::TYPE_UINT32, 4, Unit::Millisecond},
    {"PoolLengthValue", 160, S::TYPE_UINT16, 2, Unit::None},
    {"PoolLengthUnit", 162, S::TYPE_UINT8, 1, Unit::None},
    {nullptr, 0, S::TYPE_END, 0, Unit::None},
};

// Versions above "1.0" up to "2.0": the 128-byte layout (16-byte "Activity").
const StructMap kLegacy_2_0_logHeaderMap[] = {
    {"time.start.year", 0, S::TYPE_UINT16, 2, Unit::None},
    {"time.start.month", 2, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.day", 3, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.hour", 4, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.minute", 5, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.second", 6, S::TYPE_UINT8, 1, Unit::None},
    {"Duration", 12, S::TYPE_UINT32, 4, Unit::SecondTenths},
    {"Ascent", 16, S::TYPE_UINT16, 2, Unit::None},
    {"Descent", 18, S::TYPE_UINT16, 2, Unit::None},
    {"AscentTime", 20, S::TYPE_UINT32, 4, Unit::None},
    {"DescentTime", 24, S::TYPE_UINT32, 4, Unit::None},
    {"RecoveryTime", 28, S::TYPE_UINT16, 2, Unit::Minute},
    {"Speed.Avg", 30, S::TYPE_UINT16, 2, Unit::Kmh10E2},
    {"Speed.Max", 32, S::TYPE_UINT16, 2, Unit::Kmh10E2},
    {"Cadence.Avg", 75, S::TYPE_UINT8, 1, Unit::Rpm},
    {"Cadence.Max", 74, S::TYPE_UINT8, 1, Unit::Rpm},
    {"Altitude.Max", 34, S::TYPE_INT16, 2, Unit::None},
    {"Altitude.Min", 36, S::TYPE_INT16, 2, Unit::None},
    {"HR.Avg", 38, S::TYPE_UINT8, 1, Unit::Bpm},
    {"HR.Max", 39, S::TYPE_UINT8, 1, Unit::Bpm},
    {"HR.Min", 58, S::TYPE_UINT8, 1, Unit::Bpm},
    {"PeakTrainingEffect", 40, S::TYPE_UINT8, 1, Unit::CoeffTenths},
    {"ActivityType", 41, S::TYPE_UINT8, 1, Unit::None},
    {"Activity", 42, S::TYPE_STRING, 16, Unit::None},
    {"Temperature.Max", 60, S::TYPE_INT16, 2, Unit::CelsiusTenths},
    {"Temperature.Min", 62, S::TYPE_INT16, 2, Unit::CelsiusTenths},
    {"Distance", 64, S::TYPE_UINT32, 4, Unit::None},
    {"LogItemCount", 68, S::TYPE_UINT32, 4, Unit::None},
    {"Energy", 72, S::TYPE_UINT16, 2, Unit::Kilocalorie},
    {"TimeToFirstFix", 116, S::TYPE_UINT16, 2, Unit::None},
    {"BatteryChargeAtStart", 118, S::TYPE_UINT8, 1, Unit::Percent},
    {"BatteryCharge", 119, S::TYPE_UINT8, 1, Unit::Percent},
    {"DistanceBeforeCalibrationChange", 124, S::TYPE_UINT32, 4, Unit::None},
    {"Speed.MaxTime", 80, S::TYPE_UINT32, 4, Unit::Millisecond},
    {"Altitude.MaxTime", 84, S::TYPE_UINT32, 4, Unit::Millisecond},
    {"Altitude.MinTime", 88, S::TYPE_UINT32, 4, Unit::Millisecond},
    {"HR.MaxTime", 92, S::TYPE_UINT32, 4, Unit::Millisecond},
    {"HR.MinTime", 96, S::TYPE_UINT32, 4, Unit::Millisecond},
    {"Temperature.MaxTime", 100, S::TYPE_UINT32, 4, Unit::Millisecond},
    {"Temperature.MinTime", 104, S::TYPE_UINT32, 4, Unit::Millisecond},
    {"Cadence.MaxTime", 108, S::TYPE_UINT32, 4, Unit::Millisecond},
    {"PoolLengthValue", 112, S::TYPE_UINT16, 2, Unit::None},
    {"PoolLengthUnit", 114, S::TYPE_UINT8, 1, Unit::None},
    {nullptr, 0, S::TYPE_END, 0, Unit::None},
};

// Version "1.0" and below: the 70-byte layout.
const StructMap kLegacy_1_8_logHeaderMap[] = {
    {"time.start.year", 0, S::TYPE_UINT16, 2, Unit::None},
    {"time.start.month", 2, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.day", 3, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.hour", 4, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.minute", 5, S::TYPE_UINT8, 1, Unit::None},
    {"time.start.second", 6, S::TYPE_UINT8, 1, Unit::None},
    {"PeriodicInterval", 7, S::TYPE_UINT16, 2, Unit::None},
    {"Duration", 9, S::TYPE_UINT32, 4, Unit::SecondTenths},
    {"Ascent", 13, S::TYPE_UINT16, 2, Unit::None},
    {"Descent", 15, S::TYPE_UINT16, 2, Unit::None},
    {"AscentTime", 17, S::TYPE_UINT32, 4, Unit::None},
    {"DescentTime", 21, S::TYPE_UINT32, 4, Unit::None},
    {"RecoveryTime", 25, S::TYPE_UINT16, 2, Unit::Minute},
    {"Speed.Avg", 27, S::TYPE_UINT16, 2, Unit::Kmh10E2},
    {"Speed.Max", 29, S::TYPE_UINT16, 2, Unit::Kmh10E2},
    {"Cadence.Avg", 69, S::TYPE_UINT8, 1, Unit::Rpm},
    {"Cadence.Max", 68, S::TYPE_UINT8, 1, Unit::Rpm},
    {"Altitude.Max", 31, S::TYPE_INT16, 2, Unit::None},
    {"Altitude.Min", 33, S::TYPE_INT16, 2, Unit::None},
    {"HR.Avg", 35, S::TYPE_UINT8, 1, Unit::Bpm},
    {"HR.Max", 36, S::TYPE_UINT8, 1, Unit::Bpm},
    {"HR.Min", 55, S::TYPE_UINT8, 1, Unit::Bpm},
    {"PeakTrainingEffect", 37, S::TYPE_UINT8, 1, Unit::CoeffTenths},
    {"ActivityType", 38, S::TYPE_UINT8, 1, Unit::None},
    {"Activity", 39, S::TYPE_STRING, 16, Unit::None},
    {"Temperature.Max", 56, S::TYPE_INT8, 1, Unit::Celsius},
    {"Temperature.Min", 57, S::TYPE_INT8, 1, Unit::Celsius},
    {"Distance", 58, S::TYPE_UINT32, 4, Unit::None},
    {"LogItemCount", 62, S::TYPE_UINT32, 4, Unit::None},
    {"Energy", 66, S::TYPE_UINT16, 2, Unit::Kilocalorie},
    {nullptr, 0, S::TYPE_END, 0, Unit::None},
};

// A layout with the record offsets of the fields its clean-up reads raw.
struct HeaderLayout {
  // The map drives how the header container is filled. The offsets below repeat some of its
  // entries so that processHeader can test the raw bytes too, and a field moved in a map has to be
  // moved here as well.
  const StructMap* map;
  // Bytes a block must hold at the least, which is where the last field of the map ends: 176 + 4 =
  // 180, 124 + 4 = 128 and 69 + 1 = 70.
  unsigned length;
  // The layouts below fill these by position, and since they share one type a swapped pair would
  // still compile. In the records the cadence maximum comes before the average (122, then 123),
  // while heart rate has the average first (38, then 39).
  unsigned speedAvg, speedMax, cadenceAvg, cadenceMax, hrAvg, hrMax, peakTrainingEffect, energy,
      recoveryTime;
};

const HeaderLayout kLayout180{kLogHeaderMap, 180, 30, 32, 123, 122, 38, 39, 40, 120, 28};
const HeaderLayout kLayout128{kLegacy_2_0_logHeaderMap, 128, 30, 32, 75, 74, 38, 39, 40, 72, 28};
const HeaderLayout kLayout70{kLegacy_1_8_logHeaderMap, 70, 27, 29, 69, 68, 35, 36, 37, 66, 25};

// Low byte first: the bytes 0x10 0x27 give 0x2710, which is 10000. There is no bounds check here;
// processHeader turns away blocks shorter than the layout before it calls this.
std::uint16_t rawU16(const unsigned char* data, unsigned offset) {
  return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

// Erases key of the group, and the group when it is left empty.
void eraseInGroup(LogContainer& header, const std::string& group,
                  std::initializer_list<const char*> keys) {
  // Leaves the group in place even when its last key goes. Callers first erase what they need from
  // it and then call eraseGroupWhenEmpty.
  if (!header.hasProperty(group)) return;
  auto node = header.getContainer(group);
  for (const char* key : keys) node->erase(key);
}

// Keeps an empty group out of the finished header. A group that still holds a key, such as a
// MaxTime, stays.
void eraseGroupWhenEmpty(LogContainer& header, const std::string& group) {
  if (header.hasProperty(group) && header.getContainer(group)->empty()) header.erase(group);
}

// Repairs the Min, Avg and Max of group p in place, with x as the log prefix. The average is
// trusted over a crossed pair of limits, but gives way to limits that are in order. Missing keys
// are never added; only values already there are changed.
template <typename T>
void validateMinMax(const std::shared_ptr<LogContainer>& c, const std::string& p,
                    const std::string& x) {
  const std::string maxKey = p + ".Max", minKey = p + ".Min", avgKey = p + ".Avg";
  const bool hasMax = c->hasProperty(maxKey);
  const bool hasMin = c->hasProperty(minKey);
  const bool hasAvg = c->hasProperty(avgKey);
  // The accessor is picked at compile time: int uses the integer calls, and another T goes through
  // double.
  auto get = [&](const std::string& key) -> T {
    if constexpr (std::is_same_v<T, int>) {
      return c->getInt(key);
    } else {
      return c->getDouble(key);
    }
  };
  auto set = [&](const std::string& key, T value) {
    if constexpr (std::is_same_v<T, int>) {
      c->setInt(key, value);
    } else {
      c->setDouble(key, value);
    }
  };
  T a;
  // The reference value a is the average or, without one, the minimum. The header maps have no
  // average for altitude and temperature, so those groups take the second way.
  if (hasAvg) {
    a = get(avgKey);
  } else if (hasMin) {
    a = get(minKey);
  } else {
    // With a maximum alone, or no value at all, there is nothing to compare.
    return;
  }
  if (hasMax && hasMin) {
    const T max = get(maxKey), min = get(minKey);
    if (min <= max) {
      // Written as a negated range test so that an average that is not a number fails it too. With
      // min 60, max 180 and avg 200 the average becomes 60 + 120 * 0.5 = 120. When a was taken
      // from the minimum the test holds and no average is created.
      if (!(min <= a && a <= max)) {
        HLOG_ERROR("%s %s avg not between min and max", x.c_str(), p.c_str());
        // Integers halve the distance with the fraction cut off: 60 and 181 give 60 + 121 / 2 =
        // 120, where doubles give 120.5. Adding half the distance to min also avoids the sum min +
        // max, which could overflow.
        if constexpr (std::is_same_v<T, int>) {
          set(avgKey, min + (max - min) / 2);
        } else {
          set(avgKey, min + (max - min) * 0.5);
        }
      }
    } else {
      // Crossed limits collapse onto the reference. Min 180, max 60 and avg 120 leave both limits
      // at 120; without an average, max 100 and min 120 both become 120.
      HLOG_INFO("%s %s max < min", x.c_str(), p.c_str());
      set(maxKey, a);
      set(minKey, a);
    }
  } else if (hasMax) {
    // Without a minimum, a can only have come from the average, so the key written below exists
    // already.
    const T max = get(maxKey);
    if (a > max) {
      HLOG_INFO("%s %s max < avg", x.c_str(), p.c_str());
      set(avgKey, max);
    }
  } else if (hasMin) {
    const T min = get(minKey);
    // True only when there is an average: otherwise a is the minimum itself and the two are equal.
    if (min > a) {
      HLOG_INFO("%s %s min > avg", x.c_str(), p.c_str());
      set(avgKey, min);
    }
  }
}

}  // namespace

// The template is local to this file; this and the int form below are how other code reaches it.
void validateMinMaxDouble(const std::shared_ptr<LogContainer>& container, const std::string& prefix,
                          const std::string& context) {
  validateMinMax<double>(container, prefix, context);
}

void validateMinMaxInt(const std::shared_ptr<LogContainer>& container, const std::string& prefix,
                       const std::string& context) {
  validateMinMax<int>(container, prefix, context);
}

// Null until processHeader has stored a header, and also after finalize in the ZML layout, which
// moves the block to the key "Header". Callers have to check the result.
std::shared_ptr<LogContainer> PMemExerciseParser::getHeaderBlock() {
  if (!mLog->hasProperty("header")) return nullptr;
  return mLog->getContainer("header");
}

// Picks the layout by version, builds the header container from its map, cleans it and stores it
// in the log, then sets mLogStartTime, which finalize needs to tie sample times to UTC. The early
// returns leave both the log and the start time untouched.
void PMemExerciseParser::processHeader(const unsigned char* data, unsigned size) {
  // A schema without a version attribute counts as "1.0" and so gets the 70-byte layout.
  const std::string version = getSchema().get<std::string>("<xmlattr>.version", "1.0");
  HLOG_TRACE("[%s] PMemExerciseParser::%s: using header version %s", mName.c_str(), "processHeader",
             version.c_str());
  if (size == 0) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: size == 0", mName.c_str(), "processHeader");
    return;
  }
  const bool above20 = version > "2.0";
  // Versions are compared as text, and the bounds belong to the older layout: "1.0" takes 70
  // bytes, "1.5" and "2.0" take 128, and "2.1" takes 180.
  const HeaderLayout& layout = above20 ? kLayout180 : version > "1.0" ? kLayout128 : kLayout70;
  // A longer block is accepted and its extra bytes are ignored. The raw reads further down rely on
  // this check.
  if (size < layout.length) {
    // The fields past the block's end are not there to read.
    HLOG_ERROR(
        "[%s] PMemExerciseParser::%s: header block of %u bytes is shorter than the %u "
        "bytes of header version %s, header dropped",
        mName.c_str(), "processHeader", size, layout.length, version.c_str());
    return;
  }
  const auto header = LogContainerFactory::create(layout.map, data, mLog->getContainerType());
  if (!header) return;

  // Start date and time, repaired when out of range.
  Date date{static_cast<std::uint16_t>(header->getDouble("time.start.year")),
            static_cast<std::uint8_t>(header->getDouble("time.start.month")),
            static_cast<std::uint8_t>(header->getDouble("time.start.day"))};
  TimeHMS time{static_cast<std::uint8_t>(header->getDouble("time.start.hour")),
               static_cast<std::uint8_t>(header->getDouble("time.start.minute")),
               static_cast<std::uint8_t>(header->getDouble("time.start.second"))};
  // One bad part replaces the whole date: year 2015 with month 13 becomes 1 January 1980, not a
  // date in 2015. The day is tested against 31 whatever the month, so 31 February passes here.
  if (date.year < 1980 || date.year > 2100 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > 31)
    date = Date{1980, 1, 1};
  // The time is replaced as a whole as well, independently of the date: 24:10:00 becomes 01:00:00.
  if (time.hour > 23 || time.minute > 59 || time.second > 59) time = TimeHMS{1, 0, 0};
  std::string dateTime;
  Util::DateTimeToString(dateTime, date, time);
  header->setString("DateTime", dateTime);
  // The separate parts have served their purpose once DateTime is written, and one erase takes the
  // whole nested group.
  header->erase("time");

  // No-value codes, read from the record itself.
  const unsigned char cadenceAvg = data[layout.cadenceAvg];
  const unsigned char cadenceMax = data[layout.cadenceMax];
  // Zero and 0xFF both stand for no value. Testing the raw byte keeps this independent of what the
  // map's unit does to the stored number.
  if (cadenceAvg == 0 || cadenceAvg == 0xFF) eraseInGroup(*header, "Cadence", {"Avg"});
  if (cadenceMax == 0 || cadenceMax == 0xFF) eraseInGroup(*header, "Cadence", {"Max"});
  // Comes after both erasures, since the group can only be judged empty once average and maximum
  // have been dealt with.
  eraseGroupWhenEmpty(*header, "Cadence");
  const std::uint16_t speedAvg = rawU16(data, layout.speedAvg);
  const std::uint16_t speedMax = rawU16(data, layout.speedMax);
  // The same rule for two-byte fields, where the no-value code is 0xFFFF.
  if (speedAvg == 0 || speedAvg == 0xFFFF) eraseInGroup(*header, "Speed", {"Avg"});
  if (speedMax == 0 || speedMax == 0xFFFF) eraseInGroup(*header, "Speed", {"Max"});
  eraseGroupWhenEmpty(*header, "Speed");
  const unsigned char peakTrainingEffect = data[layout.peakTrainingEffect];
  if (peakTrainingEffect == 0) header->erase("PeakTrainingEffect");
  const std::uint16_t energy = rawU16(data, layout.energy);
  // Heart rate, energy and training effect go together when none of them shows a real measurement.
  // The training effect is compared raw, in tenths: with both heart rates and energy at 0, a raw
  // 10 (1.0) is dropped with the rest, while 11 keeps all three. Energy above 30000 counts as
  // missing.
  if (data[layout.hrMax] == 0 && data[layout.hrAvg] == 0 && (energy == 0 || energy > 30000) &&
      peakTrainingEffect <= 10) {
    header->erase("PeakTrainingEffect");
    header->erase("Energy");
    header->erase("HR");
  }
  // Only 0xFFFF means no value here; a recovery time of 0 is kept.
  if (rawU16(data, layout.recoveryTime) == 0xFFFF) header->erase("RecoveryTime");
  // Up to version "2.0" the activity name is ISO 8859 text. Later versions are stored as read,
  // because converting text that is already Unicode would garble its non-ASCII characters.
  if (!above20) convertHeaderStringsToUnicode(header);

  // The limits go first so that a no-value code such as -32768 is gone before the minimum and
  // maximum are compared. The second step also needs DateTime, set above, for its log lines.
  checkHeaderLimits(header);
  checkHeaderMinMaxValues(header);
  normalizeHeaderPoolLength(header);
  // Stored after the last change, so the log gets the cleaned header.
  mLog->setContainer("header", header);

  // Catches days the range test let through. DateTime has been written by then and the header
  // stays in the log; only mLogStartTime keeps its earlier value. If that is no date-time,
  // finalize writes no UTC texts from the GPS reference.
  if (const auto day = deviceDate(date.year, date.month, date.day)) {
    mLogStartTime = boost::posix_time::ptime(
        *day, boost::posix_time::time_duration(time.hour, time.minute, time.second));
  } else {
    HLOG_ERROR(
        "[%s] PMemExerciseParser::%s: invalid log start time in log: %04d-%02d-%02d "
        "%02d:%02d:%02d",
        mName.c_str(), "processHeader", date.year, date.month, date.day, time.hour, time.minute,
        time.second);
  }
}

void PMemExerciseParser::convertHeaderStringsToUnicode(
    const std::shared_ptr<LogContainer>& header) {
  if (header->hasProperty("Activity"))
    header->setString("Activity", Util::ConvertFromISO8859(header->getString("Activity")));
}

// Drops each out-of-range extreme together with its time, so that no time is left without its
// value. Maximum and minimum are judged separately, and one may stay without the other.
void PMemExerciseParser::checkHeaderLimits(const std::shared_ptr<LogContainer>& header) {
  // The ends of the signed 16-bit range mean no value. The match is exact: 32766 is kept.
  if (header->hasProperty("Altitude.Max") && header->getDouble("Altitude.Max") == 32767)
    eraseInGroup(*header, "Altitude", {"Max", "MaxTime"});
  if (header->hasProperty("Altitude.Min") && header->getDouble("Altitude.Min") == -32768)
    eraseInGroup(*header, "Altitude", {"Min", "MinTime"});
  eraseGroupWhenEmpty(*header, "Altitude");
  if (header->hasProperty("Temperature.Max") && header->getDouble("Temperature.Max") > 372.15)
    eraseInGroup(*header, "Temperature", {"Max", "MaxTime"});
  // Both temperature bounds are strict, so a value equal to the bound stays. This one lies just
  // under 174.15 to keep a value that rounding has left at 174.14999999999998.
  if (header->hasProperty("Temperature.Min") &&
      header->getDouble("Temperature.Min") < 174.14999999999998)
    eraseInGroup(*header, "Temperature", {"Min", "MinTime"});
  eraseGroupWhenEmpty(*header, "Temperature");
}

void PMemExerciseParser::checkHeaderMinMaxValues(const std::shared_ptr<LogContainer>& header) {
  const std::string dateTime =
      header->hasProperty("DateTime") ? header->getString("DateTime") : std::string();
  // Parser name and start time go into the prefix because the repair itself knows only the group,
  // and its messages could not otherwise be traced to a log.
  std::string context =
      "[" + mName + "] PMemExerciseParser::checkHeaderMinMaxValues: (" + dateTime + ")";
  // Groups erased earlier do no harm here: with neither average nor minimum present the repair
  // returns at once.
  for (const char* prefix : {"Altitude", "Temperature", "Cadence", "HR", "Speed"})
    validateMinMaxDouble(header, prefix, context);
}

// Folds the raw value and unit fields into a single PoolLength and removes both, so the stored
// header never carries the raw pair.
void PMemExerciseParser::normalizeHeaderPoolLength(const std::shared_ptr<LogContainer>& header) {
  if (header->hasProperty("PoolLengthValue")) {
    const auto value = static_cast<std::uint16_t>(header->getDouble("PoolLengthValue"));
    // Zero means no pool length, and PoolLength is then left out instead of being written as 0.
    if (value != 0) {
      double length = value;
      if (header->hasProperty("PoolLengthUnit") && header->getDouble("PoolLengthUnit") != 0)
        length = Unit::Convert(Unit::Meter, Unit::Yard, length);
      // The cast cuts off a fraction left by the conversion; it does not round.
      header->setUint("PoolLength", static_cast<unsigned>(length));
    }
  }
  // Runs even when the fields were never there, as with the 70-byte layout, whose map has no pool
  // entries.
  header->erase("PoolLengthValue");
  header->erase("PoolLengthUnit");
}

}  // namespace Logging
