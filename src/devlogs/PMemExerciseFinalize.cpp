// Finalisation of an exercise log, after its last block: the R-R text and
// the app list, sample times and UTC texts from the GPS time reference,
// the header's extreme values put into the samples at their times, the
// samples ordered by time, UTC texts from the first GPS fix, the lap
// filter, and the header's final key in the ZML layout.
//
// Times are microsecond time points; offsets between them are taken in
// whole milliseconds as 64-bit numbers, so logs of any length (and sample
// offsets beyond 32 bits of milliseconds) keep exact times.
#include <algorithm>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "common/DateTime.h"
#include "core/Log.h"
#include "devlogs/LogArrayCursor.h"
#include "devlogs/LogValueRead.h"
#include "devlogs/PMemExerciseEpisodicSupport.h"
#include "devlogs/PMemExerciseParser.h"
#include "devlogs/PMemLogFilter.h"

namespace Logging {

namespace bpt = boost::posix_time;
using Holvine::LogArrayFactory;
using Holvine::LogContainer;
using Holvine::LogContainerFactory;

namespace {

// The header's extremes and their times, put into the sample at that time.
struct Extreme {
  const char* section;
  const char* valueKey;
  const char* timeKey;
};
constexpr Extreme kExtremes[] = {
    {"Speed", "Speed.Max", "Speed.MaxTime"},
    {"Altitude", "Altitude.Max", "Altitude.MaxTime"},
    {"Altitude", "Altitude.Min", "Altitude.MinTime"},
    {"HR", "HR.Max", "HR.MaxTime"},
    {"HR", "HR.Min", "HR.MinTime"},
    {"Temperature", "Temperature.Max", "Temperature.MaxTime"},
    {"Temperature", "Temperature.Min", "Temperature.MinTime"},
    {"Cadence", "Cadence.Max", "Cadence.MaxTime"},
};

// A sample this close to an extreme's time (seconds, both ends included)
// takes the extreme. The times are decimal milliseconds held in doubles:
// the slack keeps 100.0 and 100.2 within reach of each other.
constexpr double kExtremeTolerance = 0.2 + 1e-9;

// Beyond this many milliseconds from a time point there is no calendar
// time; the bound also keeps the conversion to 64 bits defined.
constexpr double kMaxOffsetMs = 1e13;

// One date-time of the GPS time reference: u16 year, then month, day,
// hour, minute and second; none for a date that does not exist.
boost::optional<bpt::ptime> referenceTime(const unsigned char* bytes) {
  const auto day = deviceDate(loadLE<std::uint16_t>(bytes), bytes[2], bytes[3]);
  if (!day) return boost::none;
  return bpt::ptime(*day) + bpt::hours(bytes[4]) + bpt::minutes(bytes[5]) + bpt::seconds(bytes[6]);
}

// Copies the value at key of from to toKey (no dots) of to, as it stands.
void copyValue(LogContainer& from, const std::string& key, LogContainer& to,
               const std::string& toKey) {
  auto* fromTree = dynamic_cast<Holvine::LogContainerPtreeImpl*>(&from);
  auto* toTree = dynamic_cast<Holvine::LogContainerPtreeImpl*>(&to);
  if (fromTree && toTree) {
    toTree->tree().put_child(boost::property_tree::ptree::path_type(toKey, '\0'),
                             fromTree->tree().get_child(key));
    return;
  }
  auto* toJson = dynamic_cast<Holvine::LogContainerJsonImpl*>(&to);
  if (!toJson || !dynamic_cast<Holvine::LogContainerJsonImpl*>(&from))
    throw std::invalid_argument("log containers of different kinds");
  const auto dot = key.rfind('.');
  std::shared_ptr<LogContainer> parent;
  if (dot != std::string::npos) parent = from.getContainer(key.substr(0, dot));
  auto& source = dynamic_cast<Holvine::LogContainerJsonImpl&>(parent ? *parent : from);
  const auto& members = source.value().get_obj();
  const auto found = members.find(dot == std::string::npos ? key : key.substr(dot + 1));
  if (found == members.end()) throw std::runtime_error("Couldn't find the object with key " + key);
  const Util::Json::Value copy = found->second;  // the source may lie inside the target
  toJson->value().get_obj()[toKey] = copy;
}

// Puts the header's value at valueKey into the sample at the header's time
// at timeKey under section, or appends a "minmax" sample with it.
void injectMinMaxToSamples(const std::shared_ptr<LogContainer>& log, const std::string& section,
                           const std::string& valueKey, const std::string& timeKey) {
  if (!log->hasProperty("Samples") || !log->hasProperty("header")) {
    HLOG_ERROR(
        "PMem/injectMinMaxToSamples: Did not find samples or header from move, cannot insert "
        "min/max value");
    return;
  }
  const auto header = log->getContainer("header");
  const auto headerTime = readNumber(*header, timeKey);
  if (!header->hasProperty(valueKey) || !headerTime) {
    HLOG_DEBUG(
        "PMem/injectMinMaxToSamples: Did not find header value (%s) or header value timestamp "
        "(%s), cannot insert min/max value",
        valueKey.c_str(), timeKey.c_str());
    return;
  }
  const double t = *headerTime;
  const auto samples = log->getArray("Samples");
  LogArrayCursor cursor(samples);
  for (std::size_t i = 0; i < cursor.size(); ++i) {
    const auto sample = cursor.at(i);
    const auto type = readText(*sample, "SampleType");
    if (type != std::string("periodic") && type != std::string("minmax")) continue;
    const double time = readNumber(*sample, "Time").value_or(0.0);
    if (std::fabs(time - t) <= kExtremeTolerance) {
      copyValue(*header, valueKey, *sample, section);
      return;
    }
  }
  const auto added = LogContainerFactory::create(log->getContainerType());
  if (!added) return;
  copyValue(*header, valueKey, *added, section);
  added->setDouble("Time", t);
  added->setString("SampleType", "minmax");
  samples->push_back(added.get(), "Sample");
}

// A number read as an unsigned 32-bit number: its integer part, low 32
// bits; 0 for what is not a finite number in range.
std::uint32_t asUint32(double value) {
  if (!std::isfinite(value) || std::fabs(value) >= 9.0e18) return 0;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
}

}  // namespace

boost::optional<std::string> PMemExerciseParser::utcTextAt(const bpt::ptime& base,
                                                           double milliseconds) {
  if (base.is_special() || !std::isfinite(milliseconds) || std::fabs(milliseconds) > kMaxOffsetMs)
    return boost::none;
  try {
    const bpt::ptime utc = base + bpt::milliseconds(static_cast<std::int64_t>(milliseconds));
    if (utc.is_special() || utc.date().year() > 9999) return boost::none;
    return Util::TimeToString(utc, true) + "Z";
  } catch (const std::exception&) {
    return boost::none;
  }
}

void PMemExerciseParser::filterLog() {
  PMemLogLapFilter filter(mLog);
  filter.process();
}

bool PMemExerciseParser::finalize() {
  static const char* const kOperation = "finalize";
  if (!mIbiValues.empty()) {
    std::string text;
    text.reserve(mIbiValues.size() * 5);
    for (const std::uint16_t value : mIbiValues) {
      if (!text.empty()) text += ' ';
      text += std::to_string(value);
    }
    mLog->setString(mZmlLayout ? "R-R.Data" : "IBI", text);
  }

  if (!mAppDataById.empty()) {
    std::vector<const AppData*> apps;
    for (const auto& entry : mAppDataById) apps.push_back(entry.second.get());
    std::stable_sort(apps.begin(), apps.end(), [](const AppData* a, const AppData* b) {
      return a->appNumber < b->appNumber;
    });
    const auto array = LogArrayFactory::create(mLog->getContainerType());
    const auto app = LogContainerFactory::create(mLog->getContainerType());
    if (!array || !app) return false;
    for (const AppData* record : apps) {
      app->clear();
      app->setString("Name", record->name);
      app->setUint("AppId", record->ruleId);
      app->setString("Format", record->format == -1 || record->format == -2 ? "Time"
                               : record->format == 1                        ? "Integer"
                                                                            : "Float");
      if (!record->postfix.empty()) app->setString("Postfix", record->postfix);
      if (!record->prefix.empty()) app->setString("Prefix", record->prefix);
      app->setString("Logged", record->logged ? "True" : "False");
      app->setString("Displayed", record->displayed ? "True" : "False");
      app->setString("Running", record->running ? "True" : "False");
      array->push_back(app.get(), "App");
    }
    mLog->setArray("Apps", array);
  }

  if (mHasGpsTimeReference) {
    const unsigned char* reference = mGpsTimeReference.data();
    auto clock = referenceTime(reference);
    auto utc = referenceTime(reference + 7);
    if (!clock || !utc) {
      HLOG_ERROR(
          "[%s] PMemExerciseParser::%s: invalid gpsStartTime in log: %04d-%02d-%02d "
          "%02d:%02d:%02d",
          mName.c_str(), kOperation, loadLE<std::uint16_t>(reference), reference[2], reference[3],
          reference[4], reference[5], reference[6]);
      clock = mLogStartTime;
      utc = mLogStartTime;
    }
    // The log's clock against UTC. Without a start time from the header
    // there is no UTC start: sample times are then taken as they are and
    // no UTC text is written from the reference.
    std::int64_t offsetMs = 0;
    bpt::ptime utcStart(boost::date_time::not_a_date_time);
    if (!mLogStartTime.is_special() && !clock->is_special() && !utc->is_special()) {
      const bpt::time_duration offset = mLogStartTime - *clock;
      offsetMs = offset.total_milliseconds();
      utcStart = *utc + offset;
    }

    if (mTimestampOverflow) {
      HLOG_ERROR(
          "[%s] PMemExerciseParser::%s: did not insert accurate min/max samples because of "
          "detected timestamp overflow",
          mName.c_str(), kOperation);
    } else {
      for (const Extreme& extreme : kExtremes)
        injectMinMaxToSamples(mLog, extreme.section, extreme.valueKey, extreme.timeKey);
    }

    if (mLog->hasProperty("Samples")) {
      LogArrayCursor cursor(mLog->getArray("Samples"));
      for (std::size_t i = 0; i < cursor.size(); ++i) {
        const auto sample = cursor.at(i);
        if (const auto offset = readNumber(*sample, "GPSTimeOffset")) {
          const std::int64_t ms = asUint32(*offset);
          sample->setDouble("Time", static_cast<double>(ms - offsetMs) / 1000.0);
          sample->erase("GPSTimeOffset");
        }
        if (sample->hasProperty("UTC")) continue;
        if (const auto time = readNumber(*sample, "Time")) {
          if (const auto text = utcTextAt(utcStart, std::trunc(*time * 1000.0)))
            sample->setString("UTC", *text);
        }
      }
    }
  } else {
    HLOG_DEBUG(
        "[%s] PMemExerciseParser::%s: no episodic gps time reference, not correcting location "
        "sample timestamps",
        mName.c_str(), kOperation);
  }

  if (mLog->hasProperty("Samples")) mLog->getArray("Samples")->sortDouble("Time", {});

  if (mHasFirstFix && mLog->hasProperty("Samples")) {
    LogArrayCursor cursor(mLog->getArray("Samples"));
    for (std::size_t i = 0; i < cursor.size(); ++i) {
      const auto sample = cursor.at(i);
      if (sample->hasProperty("Latitude")) continue;
      if (const auto time = readNumber(*sample, "Time")) writeUtc(*sample, *time);
    }
  }

  filterLog();

  if (mZmlLayout && mLog->hasProperty("header")) {
    mLog->setContainer("Header", mLog->getContainer("header"));
    mLog->erase("header");
  }
  return true;
}

}  // namespace Logging
