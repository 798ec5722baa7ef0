// Episodic marks of an exercise log: laps, pauses and storm alarms, the
// interval guidance of app rules, performance estimates, shots and
// catches. Each adds one sample with "Time", a "UTC" where known, and an
// "Events." container of its kind.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "common/DateTime.h"
#include "core/Log.h"
#include "device/StructMap.h"
#include "devlogs/CatchType.h"
#include "devlogs/PMemExerciseEpisodicSupport.h"
#include "devlogs/PMemExerciseParser.h"

namespace Logging {

using Holvine::LogContainer;
using Holvine::LogContainerFactory;
using Tessarine::Serialization::StructMap;
namespace ser = Tessarine::Serialization;

namespace {

// Offsets count from the first byte of the raw lap mark. Bytes 1 to 7, which the map skips, hold
// the date and clock that processEpisodicLapMark reads by hand.
const StructMap LoggedLapInformationMap[] = {
    {"Type", 0, ser::TYPE_UINT8, 1, Unit::None},
    {"Duration", 8, ser::TYPE_UINT32, 4, Unit::SecondTenths},
    {"Distance", 12, ser::TYPE_UINT32, 4, Unit::None},
    {nullptr, 0, ser::TYPE_END, 0, Unit::None},
};

// Minimum byte counts of the marks, tested before any field is read. Each has to cover the highest
// offset its method touches, so a method that starts reading further into the mark needs its
// constant raised too.
constexpr unsigned kLapSize = 26;
constexpr unsigned kIntervalMarkSize = 82;
constexpr unsigned kPerformanceMarkSize = 16;
constexpr unsigned kShotMarkSize = 8;
constexpr unsigned kCatchMarkSize = 16;

// The raw value indexes the table directly, so the order of the names is part of the data format,
// and the bound must grow with the list. A value of 8 or more gives nullptr.
const char* intervalTypeName(unsigned type) {
  static const char* const kNames[] = {"Warmup",   "Interval",    "Recovery",  "Rest",
                                       "Cooldown", "RepeatStart", "RepeatEnd", "Finished"};
  return type < 8 ? kNames[type] : nullptr;
}

// The values are sparse, hence a switch instead of a table. On nullptr the caller logs the number
// and leaves "Target" out, but still writes the mark.
const char* targetTypeName(unsigned type) {
  switch (type) {
    case 0:
      return "HR";
    case 1:
      return "Speed";
    case 2:
      return "Pace";
    case 3:
      return "Cadence";
    case 69:
      return "Power";
    default:
      return nullptr;
  }
}

// Takes a signed value because the mark stores this field as a signed 16-bit number; a negative
// one ends in the default branch.
const char* durationTypeName(int type) {
  switch (type) {
    case 0:
      return "HR";
    case 10:
      return "Distance";
    case 11:
      return "Time";
    case 12:
      return "Energy";
    case 25:
      return "Manual";
    default:
      return nullptr;
  }
}

}  // namespace

void PMemExerciseParser::processEpisodicLapMark(std::uint32_t time, const unsigned char* data,
                                                unsigned length) {
  static const char* const kOperation = "processEpisodicLapMark";
  // The struct map is applied to the bare pointer and is given no length, so this test has to come
  // before it.
  if (length < kLapSize) {
    HLOG_ERROR(
        "[%s] PMemExerciseParser::%s: Skipping a lap because of incompatible structs, size %d vs "
        "%d bytes",
        mName.c_str(), kOperation, static_cast<int>(length), static_cast<int>(kLapSize));
    return;
  }
  const auto lap =
      LogContainerFactory::create(LoggedLapInformationMap, data, mLog->getContainerType());
  const auto sample = newContainer();
  if (!lap || !sample) return;

  // The year is little-endian: bytes E8 07 give 0x07E8, which is 2024. Month and day are one byte
  // each.
  Date date{loadLE<std::uint16_t>(data + 1), data[3], data[4]};
  if (date.year < 1980 || date.year > 2100 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > 31)
    date = Date{1980, 1, 1};
  TimeHMS clock{data[5], data[6], data[7]};
  // Date and clock are checked apart, so a bad clock leaves a good date standing. For example,
  // hour 25 on 2024-05-03 is written as 01:00:00 of that same day.
  if (clock.hour > 23 || clock.minute > 59 || clock.second > 59) clock = TimeHMS{1, 0, 0};
  std::string deviceUtc;
  Util::DateTimeToString(deviceUtc, date, clock);
  sample->setString("UTC", deviceUtc);

  const unsigned type = data[0];
  // The key may change in the switch, but an unknown type keeps "Events.Lap".
  const char* eventKey = "Events.Lap";
  switch (type) {
    case 0:
      lap->setString("Type", "Distance");
      break;
    case 1:
      lap->setString("Type", "Manual");
      break;
    case 3:
    // Two raw types share one name here, so the original number can't be told from the written
    // text.
    case 22:
      lap->setString("Type", "Interval");
      break;
    case 20:
      lap->setString("Type", "High Interval");
      break;
    case 21:
      lap->setString("Type", "Low Interval");
      break;
    case 2:
    case 30:
      // Pause start and pause end share one event key and differ by "State" alone. "Type" is not
      // given a name for them, unlike the laps above.
      lap->setString("State", "True");
      eventKey = "Events.Pause";
      break;
    case 31:
      lap->setString("State", "False");
      eventKey = "Events.Pause";
      break;
    case 6:
      // Only the key changes; the fields taken through the struct map stay as they are.
      eventKey = "Events.StormAlarm";
      break;
    default:
      // An unknown type is logged but not dropped: the sample is still added, as a lap whose
      // "Type" was given no name.
      HLOG_ERROR("[%s] PMemExerciseParser::%s: Unknown lap type/name %d", mName.c_str(), kOperation,
                 static_cast<int>(type));
      break;
  }
  double t = episodicTime(time);
  // A pause end within the first second is moved to the very start, so 0.4 becomes 0.0.
  if (type == 31 && t < 1.0) t = 0.0;
  // A pause start after the first second without a duration is not a pause.
  if ((type == 2 || type == 30) && t > 1.0 && loadLE<std::uint32_t>(data + 8) == 0) return;
  sample->setDouble("Time", t);
  writeUtc(*sample, t);
  sample->setContainer(eventKey, lap.get());
  appendSample(sample);
}

// Fields by offset: the two bounds as floats at 0 and 4, duration value type at 12, interval type
// at 14, target type at 16, duration type at 18, and text from 22 to the end of the mark. Unknown
// types cost the mark that one field, not the whole sample.
void PMemExerciseParser::processEpisodicAppRuleIntervalMark(std::uint32_t time,
                                                            const unsigned char* data,
                                                            unsigned length) {
  static const char* const kOperation = "processEpisodicAppRuleIntervalMark";
  if (!hasLength(mName, kOperation, length, kIntervalMarkSize)) return;
  const auto interval = newContainer();
  const auto sample = newContainer();
  if (!interval || !sample) return;
  const unsigned durationValueType = loadLE<std::uint16_t>(data + 12);
  const unsigned intervalType = loadLE<std::uint16_t>(data + 14);
  const unsigned targetType = loadLE<std::uint16_t>(data + 16);
  const int durationType = loadLE<std::int16_t>(data + 18);
  if (const char* name = intervalTypeName(intervalType)) {
    interval->setString("Type", name);
  } else {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: Unknown interval type %d", mName.c_str(), kOperation,
               static_cast<int>(intervalType));
  }
  if (const char* name = targetTypeName(targetType)) {
    interval->setString("Target", name);
  } else {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: Unknown target type %d", mName.c_str(), kOperation,
               static_cast<int>(targetType));
  }
  if (const char* name = durationTypeName(durationType)) {
    interval->setString("Duration", name);
  } else {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: Unknown duration type %d", mName.c_str(), kOperation,
               durationType);
  }
  // This combination is only reported; the interval is written all the same.
  if (durationType == 0 && durationValueType >= 2)
    HLOG_INFO("[%s] PMemExerciseParser::%s: Not supported duration value type %d", mName.c_str(),
              kOperation, static_cast<int>(durationValueType));
  const float minValue = loadFloatLE(data);
  const float maxValue = loadFloatLE(data + 4);
  // A tree cannot read non-finite numbers back; such a bound is left out.
  if (std::isfinite(minValue)) interval->setDouble("MinValue", minValue);
  // Each bound is tested by itself, so a mark may carry a maximum without a minimum.
  if (std::isfinite(maxValue)) interval->setDouble("MaxValue", maxValue);
  const char* text = reinterpret_cast<const char*>(data + 22);
  // The text may fill its space with no terminating zero, so the search is bounded by what is left
  // of the mark: 60 bytes for a mark of 82. The length check above keeps the subtraction from
  // wrapping.
  interval->setString("TextValue", std::string(text, strnlen(text, length - 22)));
  makeSample(time, sample);
  sample->setContainer("Events.Interval", interval.get());
  appendSample(sample);
}

void PMemExerciseParser::processEpisodicPerformanceSportMark(std::uint32_t time,
                                                             const unsigned char* data,
                                                             unsigned length) {
  static const char* const kOperation = "processEpisodicPerformanceSportMark";
  if (!hasLength(mName, kOperation, length, kPerformanceMarkSize)) return;
  const auto mark = newContainer();
  const auto sample = newContainer();
  if (!mark || !sample) return;
  const std::uint32_t level = loadLE<std::uint32_t>(data);
  // All bits set means no level, and the field is left out. Otherwise the factor 1.52587890625e-5
  // is 1/65536, so the raw value has 16 fraction bits: 0x000A0000 is 10.0, written as 35.0 after
  // the factor 3.5.
  if (level != 0xFFFFFFFFu) mark->setDouble("PerformanceLevel", level * 1.52587890625e-5 * 3.5);
  // The byte is a signed offset from 100 percent, and 0x81 marks it as absent. For example, 0xFB
  // is -5, which gives (-5 + 100) / 100 and the text "0.95".
  if (data[13] != 0x81) {
    const float average = (static_cast<std::int8_t>(data[13]) + 100) / 100.0f;
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(average));
    mark->setString("AvgPerformanceLevel", text);
  }
  // These two strings are constants and do not depend on the mark's bytes.
  mark->setString("Algorithm", "FirstBeat");
  mark->setString("Activity", "Run");
  makeSample(time, sample);
  sample->setContainer("Events.ActivityPerformanceEstimated", mark.get());
  appendSample(sample);
}

void PMemExerciseParser::processEpisodicShotMark(std::uint32_t time, const unsigned char* data,
                                                 unsigned length) {
  processMark(time, data, length, kShotMarkSize, EPISODIC_SHOT_MARK, "processEpisodicShotMark");
}

void PMemExerciseParser::processEpisodicCatchMark(std::uint32_t time, const unsigned char* data,
                                                  unsigned length) {
  processMark(time, data, length, kCatchMarkSize, EPISODIC_CATCH_MARK, "processEpisodicCatchMark");
}

// Shared body of the shot and catch marks. The id selects both the schema descriptor and the
// layout: a catch has type and count in front of its location, while a shot begins with the
// location.
void PMemExerciseParser::processMark(std::uint32_t time, const unsigned char* data, unsigned length,
                                     unsigned minimum, EpisodicDataId id, const char* operation) {
  if (!hasLength(mName, operation, length, minimum)) return;
  const boost::property_tree::ptree* descriptor = nullptr;
  try {
    // The lookup can fail in two ways, by throwing or by returning nullptr. Both end in the same
    // null test below, so a schema without the definition costs this mark and not the rest of the
    // log.
    descriptor = getEpisodicSampleDescriptor(id);
  } catch (const std::exception&) {
    descriptor = nullptr;  // options without "training.episodic" or with a bad "id"
  }
  if (!descriptor) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: no descriptor found for episodic data id %d",
               mName.c_str(), operation, static_cast<int>(id));
    return;
  }
  const auto mark = newContainer();
  const auto sample = newContainer();
  if (!mark || !sample) return;
  const bool isCatch = id == EPISODIC_CATCH_MARK;
  if (isCatch) {
    const int type = loadLE<std::int16_t>(data);
    mark->setInt("Type", type);
    // The name comes from the stream operator of CatchType. When that prints nothing,
    // "Description" is left out and the number in "Type" still identifies the catch.
    std::ostringstream name;
    name << static_cast<Tessarine::Quarnel::CatchType>(static_cast<std::uint32_t>(type));
    if (!name.str().empty()) mark->setString("Description", name.str());
    mark->setInt("Count", loadLE<std::int16_t>(data + 2));
  }
  try {
    // The minimum sizes leave 8 bytes for the location in either case: 16 - 8 for a catch, 8 - 0
    // for a shot. If parsing throws, the sample is still added with whatever the mark holds by
    // then.
    parseEpisodicLocation(descriptor, data + (isCatch ? 8 : 0), mark);
  } catch (const std::exception& e) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: parseEpisodicLocation threw exception (%s)",
               mName.c_str(), operation, e.what());
  }
  makeSample(time, sample);
  sample->setContainer(isCatch ? "Events.Catch" : "Events.Shot", mark.get());
  appendSample(sample);
}

}  // namespace Logging
