// The ACW profile decoder: the shape checks, the start block, the walk over
// the sample bytes (depth changes in feet and event bytes), the end block,
// the dive mode rules, and the header tree of the dive.
#include "dive/acw/AcwProfile.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "common/DateTime.h"
#include "core/Log.h"
#include "device/StructMap.h"
#include "dive/acw/ErrorLog.h"
#include "tessarine/DiveEventNames.h"

namespace AcwDive {

namespace {

using Varkel::DiveProfile::AcwHeader;
using Varkel::DiveProfile::AcwProfile;

// Sample bytes.
constexpr std::uint8_t kNothing1 = 0x79;
constexpr std::uint8_t kAscentSpeed = 0x7A;
constexpr std::uint8_t kBookmark = 0x7C;
constexpr std::uint8_t kBelowSurface = 0x7D;
constexpr std::uint8_t kDeco = 0x7E;
constexpr std::uint8_t kCeilingBroken = 0x7F;
constexpr std::uint8_t kSafetyStopBroken = 0x81;
constexpr std::uint8_t kNothing2 = 0x82;
constexpr std::uint8_t kGasSwitch = 0x87;

// One event byte's meaning: the node below "Events." that holds it, the Type and Active texts put
// there, and the alarm number kept in the profile's own alarm list.
struct EventRow {
  std::uint8_t byte;
  const char* path;
  const char* type;
  const char* active;
  std::uint32_t alarm;
};

// The walk looks a byte up here after it has dealt with gas switches and bookmarks, which need
// more than a fixed Type and Active. A byte without a row counts as a depth change, so a new event
// byte needs its row here or it will shift all later depths.
constexpr EventRow kEvents[] = {
    {kAscentSpeed, "Alarm", "Ascent Speed", "true", 17},
    {kBelowSurface, "State", "Below Surface", "false", 18},
    {kDeco, "Notify", "Deco", "true", 19},
    {kCeilingBroken, "Alarm", "Ceiling Broken", "true", 20},
    {kSafetyStopBroken, "Alarm", "Mandatory Safety Stop Broken", "true", 21},
};

// Start block offsets.
enum : std::uint32_t {
  // These offsets run from 0 to 13, which is why fillProfile insists on a start block of at least
  // 14 bytes before it reads any of them.
  kSurfaceMinutes = 0,
  kSurfaceHours = 1,
  kNumberInSeries = 2,
  kInterval = 3,
  kFlags = 4,
  kStartPressure = 5,
  kOxygen = 6,
  kFurtherOxygen = 7,
  kTempStart = 8,
  kYear = 9,
  kMonth = 10,
  kDay = 11,
  kHour = 12,
  kMinute = 13,
};
// End block offsets from the end mark.
enum : std::uint32_t { kTempMaxDepth = 1, kTempEnd = 2, kEndPressure = 3, kMaxOlf = 4 };

constexpr std::uint8_t kFlagFurtherOxygen = 0x10;
// What this bit means depends on the model: diveMode reads it as free diving for models 3, 4 and 5
// and as gauge for the others.
constexpr std::uint8_t kFlagGauge = 0x40;

// Dive mode numbers to their names in DiveModes: Air, EAN, Gauge, Free.
constexpr std::size_t kModeNames[] = {3, 4, 1, 2};
constexpr std::uint32_t kAir = 0, kNitrox = 1, kGauge = 2, kFree = 3;

// Except on model 5, a non-zero oxygen byte decides for nitrox before the flag is looked at. With
// oxygen 0 and flags 0x40, model 3 gives free and model 7 gives gauge. Model 5 ignores the oxygen
// byte and gives only free or gauge.
std::uint32_t diveMode(std::uint8_t modelCode, std::uint8_t oxygen, std::uint8_t flags) {
  const bool gaugeFlag = (flags & kFlagGauge) != 0;
  switch (modelCode) {
    case 3:
    case 4:
      return oxygen ? kNitrox : gaugeFlag ? kFree : kAir;
    case 5:
      return gaugeFlag ? kFree : kGauge;
    default:
      return oxygen ? kNitrox : gaugeFlag ? kGauge : kAir;
  }
}

// The top bit is the sign and the other seven the size: 0x85 is -5, where a two's complement
// reading would give -123. 0x80 gives plain 0.
std::int32_t signMagnitude(std::uint8_t byte) {
  const std::int32_t magnitude = byte & 0x7F;
  return (byte & 0x80) ? -magnitude : magnitude;
}

// The header record that the ACW header map reads (field widths as the
// device's header keeps them).
#pragma pack(push, 1)
struct HeaderRecord {
  // The map below finds these fields by offsetof and sizeof, so they can be moved freely, but a
  // field whose type changes needs its TYPE_ code in the map changed with it.
  std::int32_t year, month, day, hour, minute, second;
  std::int32_t dateTime;
  std::uint16_t duration;
  std::uint8_t sampleInterval;
  std::uint16_t maxDepth;
  std::uint8_t oxygen;
  std::int32_t tempStart, tempMaxDepth, tempEnd;
  std::uint16_t maxOlf;
  std::uint32_t diveMode;
  std::uint8_t conservatism;
  std::uint8_t altitude;
  std::uint32_t surfaceTime;
  std::uint8_t numberInSeries;
};
#pragma pack(pop)

namespace S = Tessarine::Serialization;
// Offset and size come from the field itself; only the type code is written by hand and has to
// agree with the field's declared type.
#define ACW_ROW(key, field, type, unit) \
  {key, offsetof(HeaderRecord, field), S::type, sizeof(HeaderRecord::field), Unit::unit}
// The keys are tree paths with dots as separators. The row with the null key and TYPE_END closes
// the table and must stay last, as the call of StructToTree passes no row count.
const S::StructMap logHeader[] = {
    ACW_ROW("time.start.year", year, TYPE_INT32, None),
    ACW_ROW("time.start.month", month, TYPE_INT32, None),
    ACW_ROW("time.start.day", day, TYPE_INT32, None),
    ACW_ROW("time.start.hour", hour, TYPE_INT32, None),
    ACW_ROW("time.start.minute", minute, TYPE_INT32, None),
    ACW_ROW("time.start.second", second, TYPE_INT32, None),
    ACW_ROW("DateTime", dateTime, TYPE_INT32, None),
    ACW_ROW("Duration", duration, TYPE_UINT16, Second),
    ACW_ROW("SampleInterval", sampleInterval, TYPE_UINT8, None),
    ACW_ROW("Depth.Max", maxDepth, TYPE_UINT16, Centimeter),
    ACW_ROW("Diving.O2PercentageAtStart", oxygen, TYPE_UINT8, None),
    ACW_ROW("Diving.TempAtStart", tempStart, TYPE_INT32, None),
    ACW_ROW("Diving.TempAtMaxDepth", tempMaxDepth, TYPE_INT32, None),
    ACW_ROW("Diving.TempAtEnd", tempEnd, TYPE_INT32, None),
    ACW_ROW("Diving.MaxOLF", maxOlf, TYPE_UINT16, None),
    ACW_ROW("Diving.DiveMode", diveMode, TYPE_UINT32, None),
    ACW_ROW("Diving.Conservatism", conservatism, TYPE_UINT8, None),
    ACW_ROW("Diving.Altitude", altitude, TYPE_UINT8, None),
    ACW_ROW("Diving.SurfaceTime", surfaceTime, TYPE_UINT32, Minute),
    ACW_ROW("Diving.NumberInSeries", numberInSeries, TYPE_UINT8, None),
    {nullptr, 0, S::TYPE_END, 0, Unit::None},
};
#undef ACW_ROW

// The samples are appended to "Samples" in place, from prototypes (the
// tree copies what it is given), with their texts made as the tree's own
// translator makes them: decimal integers, floats to 9 significant digits.
const ptree::value_type kSamplePrototype("Sample", ptree());
const ptree::value_type kTimePrototype("Time", ptree());
const ptree::value_type kDepthPrototype("Depth", ptree());

// Returns a reference to the node inside the tree, so the caller can go on filling it without a
// copy. A 32-bit time has at most 10 digits, so the 16-character buffer cannot run out.
ptree& appendSample(ptree& samples, std::uint32_t time) {
  ptree& sample = samples.push_back(kSamplePrototype)->second;
  char text[16];
  char* const end = std::to_chars(text, text + sizeof text, time).ptr;
  sample.push_back(kTimePrototype)->second.data().assign(text, end);
  return sample;
}

void appendDepth(ptree& sample, float depth) {
  char text[32];
  // Nine digits are enough to give back the same float, and they show its rounding: 10 feet is
  // 3.048 m and is written as 3.0480001.
  char* const end = std::to_chars(text, text + sizeof text, static_cast<double>(depth),
                                  std::chars_format::general,
                                  std::numeric_limits<float>::max_digits10)
                        .ptr;
  sample.push_back(kDepthPrototype)->second.data().assign(text, end);
}

// Adds one sample at time holding the event under its path.
void addEvent(ptree& samples, std::uint32_t time, const char* path, ptree event) {
  ptree& sample = appendSample(samples, time);
  // An empty child is made first and the event swapped into it, so the event's nodes change owner
  // instead of being copied.
  sample.put_child(std::string("Events.") + path, ptree()).swap(event);
}

// The gas of the first mixture with its tank pressures (pascal). The used
// pressure is left out when the end pressure exceeds the start pressure:
// there is no meaningful difference then.
void putPressures(ptree& gas, const AcwHeader& header) {
  constexpr std::uint32_t kPascalPerBar = 100000;
  // The test also keeps the subtraction from going below zero. Equal pressures pass it and give a
  // used pressure of 0.
  if (header.endPressure <= header.startPressure)
    gas.put("UsedPressure", (header.startPressure - header.endPressure) * kPascalPerBar);
  gas.put("StartPressure", header.startPressure * kPascalPerBar);
  gas.put("EndPressure", header.endPressure * kPascalPerBar);
}

}  // namespace

// The array is a window of the device memory that begins at kAddress, so each field is found by
// its device address less kAddress. The window has to reach from 0x51 or lower to 0x5A, the second
// byte of the last word.
SysData SysData::fromBytes(const std::uint8_t (&bytes)[kSize]) {
  // Words are stored high byte first: 0x12 followed by 0x34 gives 0x1234.
  const auto word = [&](std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
  };
  SysData data;
  data.m_startProfileLen = bytes[0x55 - kAddress];
  data.m_endProfileLen = bytes[0x56 - kAddress];
  data.m_third = 113;
  data.m_fourth = word(0x57 - kAddress);
  data.m_fifth = word(0x51 - kAddress);
  data.m_sixth = word(0x59 - kAddress);
  return data;
}

// Decodes in one pass: shape checks, samples, then the header fields, and the header tree last.
// The plausibility check of the date and series number comes after the walk, so when it answers
// false, profile and log already hold samples and the caller must not use them as a dive.
bool fillProfile(std::uint8_t modelCode, const SysData& sysData, const std::uint8_t* data,
                 std::uint32_t length, const ptree& device, AcwProfile& profile, ptree& log) {
  const std::uint32_t startLen = sysData.m_startProfileLen;
  const std::uint32_t endLen = sysData.m_endProfileLen;
  // The blocks must hold the fields read from them.
  if (startLen < kStartBlockFields || endLen < kEndBlockFields)
    return Varkel::ErrorLogger::assert_failed(
        "sysData.m_startProfileLen >= 14 && sysData.m_endProfileLen >= 5", __FILE__, __LINE__);
  // The order of these tests matters: the length is compared with both blocks before the end mark
  // is looked up, or the index could fall below zero. With blocks of 14 and 5 bytes the shortest
  // accepted profile has 19 bytes, its end mark at 14 and no sample bytes.
  if (!data || length > kMaxProfileSize || length < startLen + endLen ||
      data[length - endLen] != DIVE_END_MARK)
    return Varkel::ErrorLogger::assert_failed(
        "profileLen >= sysData.m_startProfileLen + sysData.m_endProfileLen && "
        "profileData[profileLen - sysData.m_endProfileLen] == DIVE_END_MARK",
        __FILE__, __LINE__);

  const std::uint32_t endMark = length - endLen;
  const std::uint8_t* start = data;
  const std::uint8_t* end = data + endMark;
  AcwHeader& header = profile.header;
  // Two-digit years turn at 90: 89 becomes 2089 and 90 becomes 1990.
  header.year = start[kYear] < 90 ? 2000 + start[kYear] : 1900 + start[kYear];
  header.month = start[kMonth];
  header.day = start[kDay];
  header.hour = start[kHour];
  header.minute = start[kMinute];
  header.second = 0;
  header.numberInSeries = start[kNumberInSeries];
  const std::uint32_t interval = start[kInterval];
  profile.depth.setActive(true);
  profile.depth.setConversionFactor(0.3048);
  profile.depth.setSampleRate(interval);
  profile.depth.clear();
  // The surface point at time 0 is entered before the walk. It makes the list's size the number of
  // the next sample, on which every time below is based.
  profile.depth.push_back(0);

  ptree first;
  first.put("Time", 0);
  first.put("Depth", 0);
  log.add_child("Samples.Sample", first);
  // The "Samples" node exists only because the first sample was added just above; get_child throws
  // when the path is missing.
  ptree& samples = log.get_child("Samples");

  std::int32_t depth = 0;
  std::int32_t maxDepth = 0;
  std::uint32_t diveTime = 0;
  std::uint32_t bookmarks = 0;
  // The walk stops at the first end mark, at the latest at the checked one.
  for (std::uint32_t at = startLen; at < endMark && data[at] != DIVE_END_MARK; ++at) {
    // A byte that is no mark is a signed change in feet: 0x05 goes 5 feet down, 0xFD comes 3 feet
    // up. The marks lie in the same number range, so they all have to be tested before the byte is
    // taken as a change.
    const std::uint8_t byte = data[at];
    // The time of the next depth sample. At an interval of 10 s, events ahead of the first depth
    // byte get time 10, the same as that depth. As the list is never empty here, the time is 0
    // only when the interval is 0; events then go into the profile but not into the tree.
    const std::uint32_t now = static_cast<std::uint32_t>(profile.depth.size()) * interval;
    if (byte == kNothing1 || byte == kNothing2) continue;
    if (byte == kGasSwitch) {
      if (at + 1 >= endMark) break;  // no oxygen byte before the end block
      // The oxygen byte is consumed at once, even when the switch is then rejected. Left in the
      // stream, it would be read as a mark or a depth change.
      const std::uint8_t oxygen = data[++at];
      // Two switches are the limit because the starting gas takes the first of the three mixture
      // places.
      if (profile.gases.size() >= 2) {
        HLOG_ERROR("Broken log, more than 3 mixtures");
        continue;
      }
      Varkel::DiveProfile::GasRecord gas;
      gas.value = oxygen;
      gas.time = now;
      profile.gases.push_back(gas);
      if (now != 0) {
        ptree event;
        // The starting gas is number 1, so the first switch, already in the list at this point,
        // gives 1 + 1 = 2.
        event.put("GasNumber", profile.gases.size() + 1);
        addEvent(samples, now, "GasSwitch", std::move(event));
      }
      continue;
    }
    if (byte == kBookmark) {
      // Bookmarks are numbered from 1 in the profile; in the tree they are empty nodes marked only
      // by their time.
      profile.bookmarks.push_back({now, ++bookmarks});
      if (now != 0) addEvent(samples, now, "Bookmark", ptree());
      continue;
    }
    const EventRow* row = nullptr;
    for (const EventRow& candidate : kEvents)
      if (candidate.byte == byte) row = &candidate;
    if (row) {
      profile.alarms.push_back({row->alarm, now});
      if (now != 0) {
        ptree event;
        event.put("Type", row->type);
        event.put("Active", row->active);
        addEvent(samples, now, row->path, std::move(event));
      }
      continue;
    }
    // A depth change in feet.
    depth += static_cast<std::int8_t>(byte);
    profile.depth.push_back(depth);
    if (depth > maxDepth) maxDepth = depth;
    // Only samples at 1 foot or deeper count. At 10 s, the bytes 3, 2 and 0xFB give depths 0, 3,
    // 5, 0 with the starting point: a dive time of 20 s, against a duration of 40 s further down.
    if (depth >= 1) diveTime += interval;
    // The time was taken before the push above, so it equals this sample's index times the
    // interval.
    appendDepth(appendSample(samples, now),
                static_cast<float>(static_cast<double>(depth) * 3048.0 / 10000.0));
  }

  const std::uint8_t flags = start[kFlags];
  const std::uint8_t low = flags & 0x0F;
  header.duration = static_cast<std::uint32_t>(profile.depth.size()) * interval;
  // Feet to whole centimetres, rounded to the nearest: 33 feet is 1005.84 and becomes 1006.
  header.maxDepth = static_cast<std::uint32_t>(std::floor(maxDepth * 30.48 + 0.5));
  header.diveTime = diveTime;
  header.sampleInterval = interval;
  header.diveMode = diveMode(modelCode, start[kOxygen], flags);
  // Kept in seconds, although the device gives hours and minutes.
  header.surfaceTime = start[kSurfaceHours] * 3600u + start[kSurfaceMinutes] * 60u;
  // The low four bits pack two settings as conservatism times 3 plus altitude: 5 gives 1 and 2, 8
  // gives 2 and 2. Values from 9 up are treated like 0.
  header.conservatism = (low >= 1 && low <= 8) ? low / 3u : 0;
  header.altitude = (low >= 1 && low <= 8) ? low % 3u : 0;
  // The pressure bytes count in steps of 2 bar, so 100 stands for 200 bar; the end pressure is
  // read the same way.
  header.startPressure = start[kStartPressure] * 2u;
  header.oxygen = start[kOxygen];
  header.furtherOxygen = start[kFurtherOxygen];
  if ((modelCode == 10 || modelCode == 11) && !(flags & kFlagFurtherOxygen))
    header.furtherOxygen = 100;
  // Temperatures are two's complement degrees Celsius, unlike the sign-and-size byte of the
  // maximum OLF below.
  header.tempStart = static_cast<std::int8_t>(start[kTempStart]);
  header.tempMaxDepth = static_cast<std::int8_t>(end[kTempMaxDepth]);
  header.tempEnd = static_cast<std::int8_t>(end[kTempEnd]);
  header.endPressure = end[kEndPressure] * 2u;
  header.maxOlf = signMagnitude(end[kMaxOlf]) * 2;

  if (header.month < 1 || header.month > 12 || header.day < 1 || header.day > 31 ||
      header.hour > 23 || header.minute > 59 || header.numberInSeries < 1 ||
      header.numberInSeries > 121) {
    // The year is not tested here, nor the day against the length of its month; headerTree deals
    // with both.
    HLOG_INFO("Trash skipped from the last profile\n");
    return false;
  }
  header.gases.mixtures[0].state = 1;
  header.gases.mixtures[0].oxygen = start[kOxygen];
  for (std::size_t i = 0; i < 2; ++i)
    if (const auto gas = profile.gases.at(i)) {
      // Place 0 belongs to the starting gas, so the switches move up by one. Places without a
      // switch keep their state, and headerTree leaves out those with state 0.
      header.gases.mixtures[i + 1].state = 1;
      header.gases.mixtures[i + 1].oxygen = gas->value;
    }
  headerTree(header, device, log);
  return true;
}

// Fills a packed record, lets the map turn it into a tree, then overwrites the entries that need
// another form, such as kelvin or a date text. These puts must follow StructToTree, whose plain
// values they replace.
void headerTree(const AcwHeader& header, const ptree& device, ptree& log) {
  HeaderRecord record{};
  record.year = header.year;
  record.month = header.month;
  record.day = header.day;
  record.hour = header.hour;
  record.minute = header.minute;
  record.second = header.second;
  // Only a stand-by value that gives the row something to read; the date text put further down
  // replaces it.
  record.dateTime = header.year;
  // The tree's Duration is the time at 1 foot or deeper, not the length of the whole recording in
  // header.duration.
  record.duration = static_cast<std::uint16_t>(header.diveTime);
  record.sampleInterval = static_cast<std::uint8_t>(header.sampleInterval);
  record.maxDepth = static_cast<std::uint16_t>(header.maxDepth);
  record.oxygen = static_cast<std::uint8_t>(header.oxygen);
  record.tempStart = header.tempStart;
  record.tempMaxDepth = header.tempMaxDepth;
  record.tempEnd = header.tempEnd;
  record.maxOlf = static_cast<std::uint16_t>(header.maxOlf);
  record.diveMode = header.diveMode;
  record.conservatism = static_cast<std::uint8_t>(header.conservatism);
  record.altitude = static_cast<std::uint8_t>(header.altitude);
  record.surfaceTime = static_cast<std::uint32_t>(header.surfaceTime / 60);
  record.numberInSeries = static_cast<std::uint8_t>(header.numberInSeries);
  ptree tree = S::StructToTree(logHeader, &record);

  // Celsius to kelvin: -2 becomes 271.15.
  tree.put("Diving.TempAtStart", header.tempStart + 273.15);
  tree.put("Diving.TempAtMaxDepth", header.tempMaxDepth + 273.15);
  tree.put("Diving.TempAtEnd", header.tempEnd + 273.15);

  int year = header.year, month = header.month, day = header.day;
  int hour = header.hour, minute = header.minute, second = header.second;
  // Date and time of day fall back separately, so a dive with an impossible date still keeps its
  // hour and minute.
  if (year < 1980 || year > 2100 || month < 1 || month > 12 || day < 1 || day > 31)
    year = 1980, month = 1, day = 1;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    hour = 1, minute = 0, second = 0;
  // A day beyond the month's end (31 April) runs on into the next month,
  // as the log store reads such times: the common fall-back time would file
  // every such dive under one start time, and all but the first would be
  // taken for copies.
  const boost::gregorian::date date =
      boost::gregorian::date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                             1) +
      boost::gregorian::days(day - 1);
  const std::string dateTime = Util::TimeToString(
      boost::posix_time::ptime(date, boost::posix_time::hours(hour) +
                                         boost::posix_time::minutes(minute) +
                                         boost::posix_time::seconds(second)),
      false);
  tree.put("DateTime", dateTime);
  // The map's time.start rows have served their purpose once the single date text is in place.
  tree.erase("time");

  tree.put("Diving.SurfaceTime", header.surfaceTime);
  // A mode number beyond the table takes entry 0 of DiveModes instead of reading past the end of
  // kModeNames.
  const std::size_t mode = header.diveMode < 4 ? kModeNames[header.diveMode] : 0;
  tree.put("Diving.DiveMode", DiveModes[mode]);

  ptree first;
  first.put("Time", 0);
  first.put("Depth", 0);
  ptree gases;
  if (header.diveMode == kAir || header.diveMode == kNitrox) {
    tree.put("Diving.Algorithm", "Varkel RGBM");
    if (header.diveMode == kNitrox) {
      // A nitrox dive names its starting gas in the sample at time 0, so that the later switches
      // to gas 2 and 3 have something to follow.
      first.put("Events.GasSwitch.GasNumber", 1);
      for (std::size_t i = 0; i < 3; ++i) {
        const auto& mixture = header.gases.mixtures[i];
        if (mixture.state == 0) continue;
        ptree gas;
        gas.put("State", "Primary");
        // Percent to fraction: 32 becomes 0.32.
        gas.put("Oxygen", mixture.oxygen / 100.0);
        // The dive has one pair of pressures, and it goes to the starting gas alone.
        if (i == 0) putPressures(gas, header);
        gases.add_child("Gas", gas);
      }
    } else {
      ptree gas;
      gas.put("State", "Air");
      gas.put("Oxygen", "0.210");
      putPressures(gas, header);
      gases.add_child("Gas", gas);
    }
  } else if (header.diveMode == kGauge) {
    ptree gas;
    gas.put("State", "Off");
    gases.add_child("Gas", gas);
  }
  // A free dive adds no gas, so its tree gets no Gases node at all.
  if (!gases.empty()) tree.add_child("Diving.Gases", gases);
  tree.put_child("Diving.StartTissue", ptree());

  log.put_child("Device", device);
  log.put_child("header", tree);
  // put_child replaces a Sample that is already there instead of adding one. After fillProfile has
  // entered its samples, this keeps the point at time 0 from appearing twice while adding the
  // nitrox gas number to it.
  log.put_child("Samples.Sample", first);
}

}  // namespace AcwDive
