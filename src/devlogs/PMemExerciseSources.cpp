// Episodic records that describe the exercise: the distance, cadence and
// altitude sources, R-R intervals, the apps (rules) and their output
// slots, and the firmware version that wrote the log.
//
// Rule record (9 bytes): u16 2 slot, u32 4 rule id, i8 8 value format.
// App data record (68 bytes): u16 2 slot (from 1; 0 on old firmware), u32 4
// rule id, 8 chars 8 prefix, 8 chars 16 postfix, 40 chars 24 name, i8 64
// format, u8 65 running, 66 displayed, 67 logged.
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/Log.h"
#include "devlogs/PMemExerciseEpisodicSupport.h"
#include "devlogs/PMemExerciseParser.h"

namespace Logging {

using Holvine::LogContainer;

namespace {

// Turns episodic records into log data. Most handlers build an event container, nest it in a
// sample under an "Events." key and append that sample, while R-R intervals collect in mIbiValues
// and the firmware version goes straight into the log's device fields. Rule and app data records
// also share the AppData store and the slot table, and the first record accepted for a rule id
// settles the texts and format stored there. An altitude record also rewrites values in samples
// that are already in the log.
constexpr unsigned kAltitudeSourceSize = 5;
constexpr unsigned kRuleSize = 9;
constexpr unsigned kAppDataSize = 68;
constexpr unsigned kFwVersionSize = 12;

// Codes are matched whole, not bit by bit: 8 gives "BikePod3", but 3, which is 1 and 2 combined,
// gives "Invalid".
std::string cadenceSourceName(unsigned code) {
  switch (code) {
    case 0:
      return "Undefined";
    case 1:
      return "CadencePod";
    case 2:
      return "BikePod1";
    case 4:
      return "BikePod2";
    case 8:
      return "BikePod3";
    case 16:
      return "FootPod";
    case 32:
      return "PowerPod";
    case 64:
      return "Wrist";
    default:
      return "Invalid";
  }
}

// A text field up to its first NUL or its end.
std::string fieldText(const unsigned char* bytes, std::size_t width) {
  const char* text = reinterpret_cast<const char*>(bytes);
  // strnlen stops at width, so a field filled to its last byte without a NUL is not read past its
  // end.
  return std::string(text, strnlen(text, width));
}

// A prefix or postfix: blanks only is no text, anything else stays as read.
std::string affixText(const unsigned char* bytes) {
  std::string text = fieldText(bytes, 8);
  // Blanks beside real text survive: " km" keeps its leading blank, while eight blanks give an
  // empty string.
  return text.find_first_not_of(' ') == std::string::npos ? std::string() : text;
}

const char* trueFalse(bool value) { return value ? "True" : "False"; }

}  // namespace

// Looks the id up among the schema's distance sources. The loop does not stop at a match, so the
// last source with that id wins; a missing list, an unknown id or a source without a name gives
// "Other".
std::string PMemExerciseParser::getDistanceSourceStr(std::uint8_t id) const {
  std::string name = "Other";
  const auto sources = getSchema().get_child_optional("distancesources");
  if (!sources) return name;
  for (const auto& child : *sources) {
    if (child.first != "source") continue;
    const auto sourceId = child.second.get_optional<unsigned>("id");
    if (sourceId && *sourceId == id) name = child.second.get<std::string>("name", "Other");
  }
  return name;
}

// Common tail of the distance and cadence handlers. They have already turned the record's byte
// into a name, so only the length is still tested here. A wrong length is logged and adds no
// sample.
void PMemExerciseParser::processEpisodicSource(std::uint32_t time, const unsigned char* /*data*/,
                                               unsigned length, const char* operation,
                                               const std::string& source, const char* eventKey) {
  if (length != 1) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: invalid data size %d", mName.c_str(), operation,
               static_cast<int>(length));
    return;
  }
  const auto sample = newContainer();
  const auto event = newContainer();
  if (!sample || !event) return;
  event->setString("Source", source);
  const double t = episodicTime(time);
  sample->setDouble("Time", t);
  writeUtc(*event, t);
  sample->setContainer(eventKey, event.get());
  appendSample(sample);
}

void PMemExerciseParser::processEpisodicDistanceSource(std::uint32_t time,
                                                       const unsigned char* data, unsigned length) {
  // The arguments are evaluated before the callee can test the length, so data[0] may be read only
  // when length is 1. Otherwise an empty name is passed and the callee rejects the record.
  processEpisodicSource(time, data, length, "processEpisodicDistanceSource",
                        length == 1 ? getDistanceSourceStr(data[0]) : std::string(),
                        "Events.Distance");
}

void PMemExerciseParser::processEpisodicCadenceSource(std::uint32_t time, const unsigned char* data,
                                                      unsigned length) {
  processEpisodicSource(time, data, length, "processEpisodicCadenceSource",
                        length == 1 ? cadenceSourceName(data[0]) : std::string(), "Events.Cadence");
}

// Logs the altitude source and its two offsets as an event, then adds the offsets to the samples
// gathered so far. Each further altitude record would add its own offsets on top.
void PMemExerciseParser::processEpisodicAltitudeSource(std::uint32_t time,
                                                       const unsigned char* data, unsigned length) {
  if (!hasLength(mName, "processEpisodicAltitudeSource", length, kAltitudeSourceSize)) return;
  const auto sample = newContainer();
  const auto event = newContainer();
  if (!sample || !event) return;
  // Both offsets are signed and start at odd positions, after the source byte. A stored pressure
  // offset of -50 becomes -500 Pa.
  const int altitudeOffset = loadLE<std::int16_t>(data + 1);
  const int pressureOffset = loadLE<std::int16_t>(data + 3) * 10;  // daPa to Pa
  event->setString("Source", data[0] == 0 ? "Gps" : "Pressure");
  event->setInt("AltitudeOffset", altitudeOffset);
  // Stored as the watch's 16-bit field would hold it.
  event->setInt("PressureOffset",
                static_cast<std::int16_t>(static_cast<std::uint16_t>(pressureOffset)));
  const double t = episodicTime(time);
  sample->setDouble("Time", t);
  writeUtc(*event, t);
  sample->setContainer("Events.Altitude", event.get());
  appendSample(sample);

  // The offsets apply to the whole log, samples before the record included.
  auto corrected = [](LogContainer& each, const char* key, int offset) {
    if (!each.hasProperty(key)) return;
    // The sum loses its fraction towards zero: 100.7 with an offset of -3 gives 97. The range test
    // must come before the cast, since converting a double that int cannot hold is undefined; such
    // a value, or a NaN, leaves the sample as it was.
    const double value = std::trunc(each.getDouble(key) + offset);
    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
      each.setInt(key, static_cast<int>(value));
  };
  const auto samples = mLog->getArray("Samples");
  // Returning true keeps the walk going, so it is not cut short at the first sample that has one
  // of the keys.
  visitBackwards(*samples, samples->size(), [&](std::size_t, LogContainer& each) {
    corrected(each, "Altitude", altitudeOffset);
    corrected(each, "SeaLevelPressure", pressureOffset);
    return true;
  });
}

// Only collects the intervals and appends no sample. Values from successive records follow one
// another in mIbiValues, and an odd last byte is dropped: 5 bytes give 2 values.
void PMemExerciseParser::processEpisodicIBI(const unsigned char* data, unsigned length) {
  if (length < 2) return;
  mIbiValues.reserve(mIbiValues.size() + length / 2);
  for (unsigned i = 0; i + 1 < length; i += 2)
    mIbiValues.push_back(loadLE<std::uint16_t>(data + i));
}

// Registers an app known only by its rule id, under a fixed name and without prefix or postfix. If
// the id is already stored, the record is dropped whole, so fuller app data that came first is
// kept.
void PMemExerciseParser::processEpisodicRule(std::uint32_t time, const unsigned char* data,
                                             unsigned length) {
  static const char* const kOperation = "processEpisodicRule";
  if (!hasLength(mName, kOperation, length, kRuleSize)) return;
  const unsigned slot = loadLE<std::uint16_t>(data + 2);
  const std::uint32_t ruleId = loadLE<std::uint32_t>(data + 4);
  if (getAppDataById(ruleId)) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: discarding subsequent episodic data for ruleId %d",
               mName.c_str(), kOperation, static_cast<int>(ruleId));
    return;
  }
  auto app = std::make_unique<AppData>();
  app->name = "Corvex app";
  app->ruleId = ruleId;
  app->displayed = true;
  app->running = true;
  app->logged = slot != 0;
  app->format = static_cast<std::int8_t>(data[8]);
  // The raw pointer is taken before the move empties app. It may be used only once storeAppData
  // has returned a number other than 0, because a refused record need not live on.
  AppData* stored = app.get();
  const std::uint8_t number = storeAppData(std::move(app));
  if (number == 0) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: duplicate instance of ruleId %d", mName.c_str(),
               kOperation, static_cast<int>(ruleId));
    return;
  }
  HLOG_INFO("[%s] PMemExerciseParser::%s: put rule %d to slot %d app %d", mName.c_str(), kOperation,
            static_cast<int>(ruleId), static_cast<int>(slot), number);
  setRuleSlot(slot, stored);  // slots 1 to 5; 0 and others enter nothing
  const auto event = newContainer();
  const auto sample = newContainer();
  if (!event || !sample) return;
  event->setUint("AppNumber", number);
  event->setString("Running", "True");
  event->setString("Displayed", "True");
  event->setString("Logged", trueFalse(slot != 0));
  makeSample(time, sample);
  sample->setContainer("Events.AppStatus", event.get());
  appendSample(sample);
}

// Creates the app on the first record for its rule id. A later record leaves the stored texts and
// format alone, but still sets the slot and logs an event with its own flags.
void PMemExerciseParser::processEpisodicAppData(std::uint32_t time, const unsigned char* data,
                                                unsigned length) {
  static const char* const kOperation = "processEpisodicAppData";
  if (!hasLength(mName, kOperation, length, kAppDataSize)) return;
  std::uint32_t t = time;
  const std::uint32_t ruleId = loadLE<std::uint32_t>(data + 4);
  const bool running = data[65] != 0;
  const bool displayed = data[66] != 0;
  const bool logged = data[67] != 0;
  AppData* app = getAppDataById(ruleId);
  if (app) {
    t += data[65];
  } else {
    auto record = std::make_unique<AppData>();
    record->displayed = displayed;
    record->logged = logged;
    record->running = running;
    record->name = fieldText(data + 24, 40);
    record->prefix = affixText(data + 8);
    record->postfix = affixText(data + 16);
    record->ruleId = ruleId;
    record->format = static_cast<std::int8_t>(data[64]);
    // Taken before the move, so that the slot and the event below can use the app; the early
    // return on 0 keeps a refused record from being used.
    app = record.get();
    if (storeAppData(std::move(record)) == 0) {
      HLOG_ERROR("[%s] PMemExerciseParser::%s: duplicate instance of ruleId %d", mName.c_str(),
                 kOperation, static_cast<int>(ruleId));
      return;
    }
  }
  // The slot ties later rule output to this app. An app that is not both logged and running puts a
  // null pointer there instead of itself.
  unsigned slot = loadLE<std::uint16_t>(data + 2);
  if (slot == 0) {
    HLOG_INFO(
        "[%s] PMemExerciseParser::%s: Old incompatible version detected, ruleoutputs could be "
        "logged as wrong rules.",
        mName.c_str(), kOperation);
    slot = 1;
  }
  // Slots count from 1; a slot beyond the table enters nothing.
  setRuleSlot(slot, logged && running ? app : nullptr);
  const auto event = newContainer();
  const auto sample = newContainer();
  if (!event || !sample) return;
  // The number comes from the stored app, so repeated records for one rule id report the same app,
  // while the three flags come from the current record.
  event->setUint("AppNumber", app->appNumber);
  event->setString("Running", trueFalse(running));
  event->setString("Displayed", trueFalse(displayed));
  event->setString("Logged", trueFalse(logged));
  makeSample(t, sample);
  sample->setContainer("Events.AppStatus", event.get());
  appendSample(sample);
}

// Writes to the log's device fields and appends no sample, so a later version record replaces the
// values of an earlier one.
void PMemExerciseParser::processEpisodicFwVersion(const unsigned char* data, unsigned length) {
  if (!hasLength(mName, "processEpisodicFwVersion", length, kFwVersionSize)) return;
  char version[16];
  // Bytes 2, 0, 41 give "2.0.41". The longest result, "255.255.255", fits the buffer with its NUL.
  std::snprintf(version, sizeof version, "%u.%u.%u", data[0], data[1], data[2]);
  char built[32];
  // The year takes two bytes, and month, day, hour and minute one each. The record's seconds are
  // not read, so the text ends in ":00". Values are not checked against the calendar.
  std::snprintf(built, sizeof built, "%04u-%02u-%02uT%02u:%02u:00",
                static_cast<unsigned>(loadLE<std::uint16_t>(data + 4)), data[6], data[7], data[8],
                data[9]);
  mLog->setString("Device.Info.SW", version);
  mLog->setString("Device.Info.SWBuildDateTime", built);
}

}  // namespace Logging
