// The move document writer: header and samples through the adapter rules,
// sample times, the GPS track, app outputs, R-R data and the marks of the
// samples' events, and the move file.
#include "devlogs/JSONHelper.h"

#include <algorithm>
#include <boost/lexical_cast.hpp>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <future>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "common/Codecs.h"
#include "common/DateTime.h"
#include "common/PathComponent.h"
#include "common/SportType.h"
#include "common/Unit.h"
#include "core/Log.h"
#include "sync/JSONAdapter.h"
#include "sync/ServiceAdapter.h"
#include "sync/ServiceAdapterFactory.h"
#include "sync/TreeAdapter.h"

namespace Logging {

namespace pt = boost::property_tree;
namespace fs = std::filesystem;
using boost::posix_time::milliseconds;
using boost::posix_time::ptime;
using Util::Json::Value;

namespace {

// Turns a device log, held as a property tree, into a JSON move document and stores it as a file.
// saveAsJson finds the log inside the tree, serializeMove builds the document, and the result is
// written under the device's serial. The header goes first, then the Apps list, whose index
// handleSamples needs to place app outputs, then the samples and the R-R data. Track points are
// taken from the samples before the loop over the sample sets erases them. Pause state and lap
// time pass by reference through the event handlers, so events must be handled in log order.
constexpr const char* kAdapterName = "Kestrova";

// The rule set of the service adapter, held with its set for the call.
struct Rules {
  std::shared_ptr<ServiceAdapter> set;
  // Not null once rulesOf has returned; set is held beside it so that the rules stay alive.
  const TreeAdapter* rules = nullptr;
};

// A null set ends in the same exception as a set without rules of that name.
Rules rulesOf(const std::shared_ptr<ServiceAdapter>& set, const char* name) {
  Rules found{set, set ? set->getAdapter(name) : nullptr};
  if (!found.rules)
    throw std::runtime_error(std::string("no \"") + name + "\" rules of the service adapter \"" +
                             kAdapterName + "\"");
  return found;
}

// The key is a path, so dots lead into children; a missing child reads as an empty string.
std::string text(const pt::ptree& node, const char* key) {
  return node.get<std::string>(key, std::string());
}

// n decimal digits at text[at]; false when one is no digit.
bool digitsAt(std::string_view text, std::size_t at, std::size_t n, int& value) {
  value = 0;
  // Indexing a string_view checks no bounds: the caller must know that at + n lies within the
  // text.
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// The date, "T" and a time of day with an optional fraction. Each sample
// of a long log has such a text: the plain form "YYYY-MM-DDTHH:MM:SS[.f]"
// is read here directly, anything else (and any value out of range) by
// Util::StringToTime, whose errors are those of the conversion.
ptime parseTime(std::string_view text) {
  int year, month, day, hour, minute, second;
  // The length comes first because the tests after it index the text. 19 characters reach to the
  // seconds, and 26 add a point and six digits. Years start at 1400, the first that Boost dates
  // hold, and the month is checked before the lookup of its last day. February 30 fails here and
  // goes to Util::StringToTime.
  if (text.size() >= 19 && text.size() <= 26 && text[4] == '-' && text[7] == '-' &&
      text[10] == 'T' && text[13] == ':' && text[16] == ':' && digitsAt(text, 0, 4, year) &&
      digitsAt(text, 5, 2, month) && digitsAt(text, 8, 2, day) && digitsAt(text, 11, 2, hour) &&
      digitsAt(text, 14, 2, minute) && digitsAt(text, 17, 2, second) && year >= 1400 &&
      month >= 1 && month <= 12 && day >= 1 && hour < 24 && minute < 60 && second < 60 &&
      day <= boost::gregorian::gregorian_calendar::end_of_month_day(
                 static_cast<unsigned short>(year), static_cast<unsigned short>(month))) {
    std::int64_t micros = 0;
    bool plain = text.size() == 19;
    if (!plain && text[19] == '.' && text.size() > 20) {
      plain = true;
      // The first fraction digit counts 100000 microseconds and each next one a tenth of that:
      // ".25" gives 200000 + 50000. At most six digits fit, so the scale is 1 at the last of them.
      std::int64_t scale = 100000;
      for (std::size_t i = 20; i < text.size(); ++i, scale /= 10) {
        if (text[i] < '0' || text[i] > '9') plain = false;
        else micros += (text[i] - '0') * scale;
      }
    }
    if (plain)
      return ptime(boost::gregorian::date(static_cast<unsigned short>(year),
                                          static_cast<unsigned short>(month),
                                          static_cast<unsigned short>(day)),
                   boost::posix_time::hours(hour) + boost::posix_time::minutes(minute) +
                       boost::posix_time::seconds(second) +
                       boost::posix_time::microseconds(micros));
  }
  return Util::StringToTime(std::string(text));
}

// The real number of a child's text, as the tree's own reading gives it
// (surrounding blanks allowed); that reading, and its errors, for any text
// but a plain decimal number. Samples hold many such numbers, and the
// tree reads each through a stream of its own.
// The plain decimal text of a child read at once, when it is one.
std::optional<double> plainReal(const pt::ptree& node, const char* key) {
  const auto child = node.find(key);
  if (child != node.not_found()) {
    const std::string& text = child->second.data();
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    // from_chars also takes words such as "inf" and "nan"; a text that starts with a letter or a
    // plus sign is left to the tree's reading.
    if (begin < end && (std::isdigit(static_cast<unsigned char>(text[begin])) ||
                        text[begin] == '-' || text[begin] == '.')) {
      double value = 0;
      const auto [last, error] = std::from_chars(text.data() + begin, text.data() + end, value);
      // The number must fill the text: "12.5abc" stops at the "a" and is not taken.
      if (error == std::errc() && last == text.data() + end) return value;
    }
  }
  return std::nullopt;
}

double realOf(const pt::ptree& node, const char* key) {
  if (const auto value = plainReal(node, key)) return *value;
  // Throws when the child is missing or does not read, where realOr falls back.
  return node.get<double>(key);
}

// As the tree's reading with a default: the default when the child is
// missing or does not read.
double realOr(const pt::ptree& node, const char* key, double fallback) {
  if (const auto value = plainReal(node, key)) return *value;
  return node.get<double>(key, fallback);
}

// Some file systems refuse colons in names: "2024-05-06T07:08:09" becomes "2024-05-06T07_08_09".
std::string colonsAsUnderscores(std::string text) {
  std::replace(text.begin(), text.end(), ':', '_');
  return text;
}

double degrees(double radians) { return Unit::Convert(Unit::Degree, Unit::Radian, radians); }

// Whole milliseconds of seconds, truncated toward zero.
std::int64_t millisecondsOf(double seconds) { return static_cast<std::int64_t>(seconds * 1000); }

// Room for the sample sets' text, per sample of the log: about what a set
// of five values takes, so that the text seldom grows (and moves).
constexpr std::size_t kSetTextGuess = 64;

// Sample times lie within about thirty years of the log's start; anything
// else (a huge or non-finite number from the log) is no time.
constexpr double kMaxSampleSeconds = 1e9;

// A sample's "Time" in seconds. Throws when it is no number or out of range.
double sampleTime(const pt::ptree& sample) {
  const double t = realOf(sample, "Time");
  // Callers multiply the time and cast it to 64-bit integers, which is undefined for a NaN or a
  // value too large. Up to 1e9 seconds the product with 1000 stays within 1e12.
  if (!std::isfinite(t) || std::fabs(t) > kMaxSampleSeconds)
    throw std::out_of_range("a sample time is out of range");
  return t;
}

// Takes the whole text or fails. Empty text, "12ab" and a number outside T all fail, such as
// "70000" for 16 bits. Note that value may be changed even so: "12ab" leaves 12 in it.
template <class T>
bool parseWhole(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && last == end;
}

std::string lowered(std::string text) {
  // Changes just the ASCII letters, whatever the locale, so other bytes of a UTF-8 text pass
  // through as they are.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

Util::Json::Object attribute(const std::string& name, Value value) {
  Util::Json::Object a;
  a["Name"] = name;
  a["Value"] = std::move(value);
  return a;
}

bool hasChild(const pt::ptree& node, const char* key) { return node.find(key) != node.not_found(); }

// The first child of that name (a name, not a path), or null.
const pt::ptree* childOf(const pt::ptree& node, const char* key) {
  const auto found = node.find(key);
  return found == node.not_found() ? nullptr : &found->second;
}

const std::string& localTimeOf(const Value& point) {
  // The function returns a reference, so the empty result must outlive the call.
  static const std::string none;
  if (point.type() != Value::obj_type) return none;
  const auto& object = point.get_obj();
  const auto found = object.find("LocalTime");
  if (found == object.end() || found->second.type() != Value::str_type) return none;
  return found->second.get_str();
}

bool hasLocalTime(const Value& point) {
  if (point.type() != Value::obj_type) return false;
  const auto found = point.get_obj().find("LocalTime");
  return found != point.get_obj().end() && found->second.type() == Value::str_type;
}

}  // namespace

// Compares texts, which gives time order as long as they share one fixed-width form. Points
// without a time count as empty and sort to the front.
bool TrackSampleTimeOrder(const Value& a, const Value& b) { return localTimeOf(a) < localTimeOf(b); }

bool TrackSampleTimeMatch(const Value& a, const Value& b) {
  // Two points without a time do not match, so the merge keeps both of them.
  return hasLocalTime(a) && hasLocalTime(b) && localTimeOf(a) == localTimeOf(b);
}

// The factory is not owned and must outlive the helper. It may be null, but serializeMove then
// throws for want of rules.
JSONHelper::JSONHelper(const ServiceAdapterFactory* adapters, fs::path dataDirectory,
                       std::shared_ptr<Util::DurableFiles> files)
    : mAdapters(adapters),
      mDataDirectory(std::move(dataDirectory)),
      mFiles(files ? std::move(files) : Util::DurableFiles::system()) {}

std::string JSONHelper::compressArray(const Array& array) {
  return compressText(Ombrel::JSONAdapter::serialize(array));
}

std::string JSONHelper::compressText(const std::string& text) {
  // Base64 makes the gzip bytes fit for a JSON string; a reader decodes in the reverse order.
  return Util::Base64::encode(Util::Gzip::compress(text, 6));
}

// ---- The move file -----------------------------------------------------------

bool JSONHelper::saveAsJson(std::string& name, const ptree& deviceInfo, const ptree&,
                            ptree& tree) {
  // Three shapes are accepted: zml.DeviceLog, logs.Log, or the tree as the log itself. The pointer
  // leads into the caller's tree, which loses its samples during the conversion.
  ptree* log = &tree;
  bool deviceLog = false;
  if (auto zml = tree.get_child_optional("zml.DeviceLog")) {
    log = &*zml;
    deviceLog = true;
  } else if (auto older = tree.get_child_optional("logs.Log")) {
    log = &*older;
  }
  const std::string serial = text(deviceInfo, "serial");
  const std::string model = text(deviceInfo, "model");
  std::string content;
  try {
    // Sets name as soon as the header's time has been read, so name can be changed even when a
    // later step fails.
    content = serializeMove(*log, name, model, serial, std::string(), false, deviceLog);
  } catch (const std::exception& e) {
    HLOG_ERROR("JSONHelper::saveAsJson: the move does not convert: %s", e.what());
    return false;
  }
  const std::string fileName = name + ".json";
  // The name is made from text of the log, so it must prove to be a single path component before
  // it is joined to the directory.
  if (!Util::isSafePathComponent(fileName)) {
    HLOG_ERROR("JSONHelper::saveAsJson: the log time gives no file name");
    return false;
  }
  // The caller gets the name with its extension, also when the writing below fails.
  name = fileName;
  try {
    const fs::path directory = mDataDirectory / Util::toSafePathComponent(serial) / "moves";
    fs::create_directories(directory);
    content += '\n';
    mFiles->writeDurably(directory / fileName, content);
    return true;
  } catch (const std::exception& e) {
    HLOG_ERROR("JSONHelper::saveAsJson: the move file %s was not written: %s", fileName.c_str(),
               e.what());
    return false;
  }
}

// ---- The document ------------------------------------------------------------

std::string JSONHelper::serializeMove(ptree& log, std::string& name, const std::string& model,
                                      const std::string& serial, const std::string& logTag,
                                      bool startPaused, bool deviceLog) const {
  const std::shared_ptr<ServiceAdapter> set =
      mAdapters ? mAdapters->getAdapter(kAdapterName) : nullptr;
  // Both rule sets are looked up before anything changes, so missing rules leave name and the log
  // as they were.
  const Rules moveRules = rulesOf(set, "move");
  const Rules sampleRules = rulesOf(set, "Sample");

  const ptree& header = log.get_child(deviceLog ? "Header" : "header");
  ptree converted;
  moveRules.rules->convert(converted, header, false, logTag);
  // Put after the conversion, so that the device's model and serial replace values the header may
  // have given.
  converted.put("DeviceName", model);
  converted.put("DeviceSerialNumber", serial);
  Object move =
      Ombrel::JSONAdapter::convert(converted, moveRules.rules->getRuleTree(), nullptr, true);

  // Maps an app's place in the Apps header, counted from 1, to its index in LoggedRuleIDs. It must
  // be filled before handleSamples runs.
  AppIndex appIndex;
  if (auto apps = log.get_child_optional("Apps")) handleAppsHeader(move, *apps, appIndex, logTag);

  const std::string dateTime = header.get<std::string>("DateTime");
  const ptime start = parseTime(dateTime);

  if (logTag.empty()) {
    name = colonsAsUnderscores(dateTime);
  } else {
    // With data directory "/data" this gives "/data/log-2024-05-06T07_08_09"; without a tag the
    // name is the bare time.
    name = "log-" + colonsAsUnderscores(dateTime);
    if (!mDataDirectory.empty()) name = mDataDirectory.string() + "/" + name;
  }

  // A copy: the state after the last event is not handed back to the caller.
  bool paused = startPaused;
  handleSamples(*sampleRules.rules, move, log, appIndex, start, logTag, paused);

  std::string rr;
  if (auto ibi = log.get_optional<std::string>("IBI"))
    rr = *ibi;
  else if (auto data = log.get_optional<std::string>("R-R.Data"))
    rr = *data;
  if (!rr.empty()) {
    Array intervals;
    std::string token;
    const auto flush = [&] {
      // Separators in a row, as in "800, 790", leave an empty token between them, which is no
      // value.
      if (token.empty()) return;
      std::int32_t value = 0;
      // A token with letters, or one beyond 32 bits, ends the whole conversion.
      if (!parseWhole(token, value))
        throw std::invalid_argument("an R-R value is no 32-bit integer");
      intervals.emplace_back(value);
      token.clear();
    };
    for (char c : rr) {
      const auto u = static_cast<unsigned char>(c);
      // Blanks and punctuation alike end a value: "800, 790;810" gives 800, 790 and 810.
      if (std::isspace(u) || std::ispunct(u))
        flush();
      else
        token += c;
    }
    // The last value may have no separator after it.
    flush();
    Object block;
    block["CompressedValues"] = compressArray(intervals);
    move["IBIData"] = std::move(block);
  }
  return Ombrel::JSONAdapter::serialize(move);
}

void JSONHelper::handleAppsHeader(Object& move, const ptree& apps, AppIndex& appIndex,
                                  const std::string& logTag) const {
  std::size_t position = 1;
  Array logged, displayed;
  for (const auto& [key, app] : apps) {
    // An app without an id is logged and left out, but it still takes up a position; otherwise the
    // numbers of the apps after it would shift.
    if (!hasChild(app, "AppId")) {
      HLOG_ERROR("[%s] %s missing_AppId element in Apps header (%d)", logTag.c_str(),
                 "handleAppsHeader", static_cast<int>(position));
    } else {
      const auto id = app.get<std::uint32_t>("AppId");
      if (text(app, "Logged") == "True") {
        logged.emplace_back(id);
        // Taken right after the append, so it is the id's index in the list. If the second and
        // third of three apps are logged, the map is 2 to 0 and 3 to 1.
        appIndex[position] = logged.size() - 1;
      }
      if (text(app, "Displayed") == "True") displayed.emplace_back(id);
    }
    ++position;
  }
  if (!displayed.empty()) move["DisplayedRuleIDs"] = std::move(displayed);
  if (!logged.empty()) move["LoggedRuleIDs"] = std::move(logged);
}

bool JSONHelper::handleSamples(const TreeAdapter& sampleRules, Object& move, ptree& log,
                               const AppIndex& appIndex, const ptime& start,
                               const std::string& logTag, bool& paused) const {
  const auto found = log.get_child_optional("Samples");
  // A log without samples is no error; the document then has no track, marks or sample sets.
  if (!found) return true;
  ptree& samples = *found;

  // At most one entry per sample each: taken at once, so that the lists
  // do not grow (and move) while the samples are freed one by one.
  Array track;
  track.reserve(samples.size());
  std::string utcStart;
  // Must come before the loop below, which erases the samples.
  formatTrackPoints(logTag, start, samples, track, utcStart);
  if (!utcStart.empty()) move["UTCStartTime"] = utcStart;
  // The track's order, merge and compressed block need nothing of the
  // samples: made on a thread of their own beside the sample sets (here
  // when no thread can be started). Waited for before track goes, also
  // when the sample sets fail.
  const auto trackBlock = [&track] {
    // The GPS writes its fixes in time order: the sort mostly has nothing to do.
    if (!std::is_sorted(track.begin(), track.end(), TrackSampleTimeOrder))
      std::stable_sort(track.begin(), track.end(), TrackSampleTimeOrder);
    // unique merges neighbours only, hence the sort before it. The sort is stable, so of points
    // with the same time the first in the log stays.
    track.erase(std::unique(track.begin(), track.end(), TrackSampleTimeMatch), track.end());
    return track.empty() ? std::string() : compressArray(track);
  };
  // Declared after track and so destroyed before it; the destructor of a future from std::async
  // waits for a running thread.
  std::future<std::string> trackDone;
  try {
    trackDone = std::async(std::launch::async, trackBlock);
  } catch (const std::system_error&) {
    trackDone = std::async(std::launch::deferred, trackBlock);
  }

  // Start values below zero let a first sample at offset 0 pass the test for a later time.
  std::int64_t lastSample = -10, lastEvent = -10;  // milliseconds
  double lapTime = 0.0;
  Array marks;
  // The sample sets' array text, written as each set is made.
  std::string sets = "[";
  sets.reserve(samples.size() * kSetTextGuess);
  std::size_t setCount = 0;
  // Erasing in the loop's step frees skipped samples as well, so memory falls while the text
  // grows.
  for (auto it = samples.begin(); it != samples.end(); it = samples.erase(it)) {
    ptree& s = it->second;
    // GPS samples belong to formatTrackPoints, and a sample without a time has no place among the
    // sets.
    if (hasChild(s, "Latitude") || hasChild(s, "GPSRawMessage") || hasChild(s, "Satellites") ||
        !hasChild(s, "Time"))
      continue;
    // Read now, because the text of "Time" is replaced further down.
    const double t = sampleTime(s);
    // Rounded down to 10 ms: 12.347 s gives 12340.
    std::int64_t offset = static_cast<std::int64_t>(std::floor(t * 100)) * 10;
    if (!(offset > lastSample && offset > lastEvent)) {
      // A time that is not later moves on. With the last set at 12340 and no later event, a second
      // 12340 becomes 12350. With an event at 12367, the base is 12360 and the sample gets 12370.
      const std::int64_t base = lastSample + 10 < lastEvent ? lastEvent / 10 * 10 : lastSample;
      offset = base + 10;
    }
    // The sample's first "Time" (it has one) gets the time text.
    s.find("Time")->second.data() = Util::TimeToString(start + milliseconds(offset), true);

    Object obj = sampleRules.convertToJson(s, false, logTag);

    if (const ptree* events = childOf(s, "Events")) {
      std::int64_t eventOffset = offset;
      // A sample with nothing but its time writes no set, so its events can keep their own
      // millisecond: at 0.125 s the offset is 120 but the event gets 125. It is still not put
      // before the last set or the last event.
      if (obj.size() <= 1) {
        const std::int64_t raw = millisecondsOf(t);
        if (raw <= lastSample)
          eventOffset = lastSample;
        else if (raw < lastEvent)
          eventOffset = lastEvent;
        else
          eventOffset = raw;
      }
      // obj goes along because a stroke event adds a member to the sample instead of making a
      // mark.
      if (handleEvents(*events, start + milliseconds(eventOffset), marks, obj, lapTime, t, logTag,
                       paused))
        lastEvent = eventOffset;
    }

    if (const ptree* appsData = childOf(s, "AppsData")) {
      // One place per logged app, in the order of LoggedRuleIDs, so the outputs line up with the
      // ids even when some apps gave no value.
      Array outputs(appIndex.size());
      for (const auto& [key, entry] : *appsData) {
        const int n = entry.get<int>("AppNumber", 0);
        // AppNumber counts from 1; 0 also stands for a missing or unreadable number.
        if (n <= 0) continue;
        const auto slot = appIndex.find(static_cast<std::size_t>(n));
        if (slot == appIndex.end() || slot->second >= outputs.size()) continue;
        // A text that is no number gives 0. With the map 2 to 0 and 3 to 1, AppNumber 3 fills the
        // second output.
        outputs[slot->second] = std::strtod(text(entry, "Value").c_str(), nullptr);
      }
      obj["RuleOutputs"] = std::move(outputs);
    }

    // Tested after events and app data, since either can add the second member that makes the
    // sample worth a set. Dropped samples do not move lastSample.
    if (obj.size() >= 2) {
      if (setCount++ > 0) sets += ',';
      // Written out at once, so the objects of a long log do not pile up.
      Util::Json::writeTo(sets, Value(std::move(obj)));
      lastSample = offset;
    }
  }

  if (!marks.empty()) move["Marks"] = std::move(marks);
  if (setCount > 0) {
    sets += ']';
    Object block;
    block["CompressedSampleSets"] = compressText(sets);
    move["Samples"] = std::move(block);
  }
  // Waits for the track, or makes it here when it was deferred. An exception of the other thread
  // is thrown again at this point, and until then track must not be touched.
  if (std::string points = trackDone.get(); !points.empty()) {
    Object block;
    block["CompressedTrackPoints"] = std::move(points);
    move["Track"] = std::move(block);
  }
  return true;
}

void JSONHelper::formatTrackPoints(const std::string& logTag, const ptime& start,
                                   const ptree& samples, Array& track,
                                   std::string& utcStart) const {
  bool first = true;
  boost::posix_time::time_duration utcOffset;
  for (const auto& [key, s] : samples) {
    if (!hasChild(s, "Latitude") || !hasChild(s, "Longitude") || !hasChild(s, "Time")) continue;
    // A position that does not read ends the conversion, while altitude and EHPE fall back to 0.
    const double latitude = degrees(realOf(s, "Latitude"));
    const double longitude = degrees(realOf(s, "Longitude"));
    const double altitude = realOr(s, "GPSAltitude", 0.0);
    const double ehpe = realOr(s, "EHPE", 0.0);
    // The members in key order, room for all five.
    Object point;
    point.reserve(5);
    point.emplace_hint(point.end(), "Altitude", altitude);
    point.emplace_hint(point.end(), "EHPE", ehpe);
    point.emplace_hint(point.end(), "Latitude", latitude);
    point.emplace_hint(point.end(), "Longitude", longitude);
    if (const auto utcNode = s.find("UTC"); utcNode != s.not_found()) {
      const std::string& utcText = utcNode->second.data();
      try {
        // Without this test, size() - 1 below would wrap around.
        if (utcText.empty()) throw std::invalid_argument("empty UTC text");
        // Drops the last character, the "Z" of "2024-05-06T07:00:03Z".
        const ptime utc = parseTime(std::string_view(utcText).substr(0, utcText.size() - 1));
        if (utc.is_special()) throw std::invalid_argument("UTC text gives no time");
        if (first) {
          const milliseconds tOff(millisecondsOf(sampleTime(s)));
          // The first fix that reads sets the offset for the whole track. Start 10:00:00, sample
          // time 5 s and UTC 07:00:03 give an offset of 3:00:02 and a UTC start of 06:59:58. A
          // later fix at UTC 07:00:10 becomes 10:00:12, so the spacing follows the GPS clock.
          utcOffset = (start + tOff) - utc;
          utcStart = Util::TimeToString(utc - tOff, true);
          // Cleared last, so if the sample time or the text fails, the next fix tries again.
          first = false;
        }
        point["LocalTime"] = Util::TimeToString(utc + utcOffset, true);
      } catch (const std::exception& e) {
        HLOG_ERROR("[%s] %s Could not parse UTC \"%s\"", logTag.c_str(), "formatTrackPoints",
                   e.what());
      }
    } else {
      HLOG_ERROR("[%s] %s UTC element not found", logTag.c_str(), "formatTrackPoints");
    }
    // A point whose UTC is missing or unreadable is kept, without LocalTime.
    track.emplace_back(std::move(point));
  }
}

// ---- Marks -------------------------------------------------------------------

bool JSONHelper::handleEvents(const ptree& events, const ptime& eventTime, Array& marks,
                              Object& sample, double& lapTime, double sampleTime,
                              const std::string& logTag, bool& paused) const {
  if (events.empty()) return false;
  bool result = false;
  const std::string timeText = Util::TimeToString(eventTime, true);
  // Stamps a mark with the time shared by the sample's events and moves it into the list, so it is
  // not used afterwards. A true result makes handleSamples advance lastEvent.
  const auto finish = [&](Object& mark) {
    mark["LocalTime"] = timeText;
    marks.emplace_back(std::move(mark));
    result = true;
  };
  for (const auto& [key, e] : events) {
    Object mark;
    if (key == "Activity") {
      const Sports::SportType sports;
      mark["NextActivityID"] = sports.getActivityIdByStr(text(e, "Type")) & 0xFFFF;
      mark["Type"] = 8;
      finish(mark);
    } else if (key == "Swimming") {
      if (text(e, "Type") == "Stroke") {
        // One stroke per sample: a second is logged and changes nothing.
        if (sample.find("SwimmingStrokeType") != sample.end())
          HLOG_ERROR("[%s] %s got multiple Stroke -events inside single sample set.",
                     logTag.c_str(), "handleEvents");
        else
          sample["SwimmingStrokeType"] = 0;
      } else if (handleSwimmingMarks(e, mark, logTag)) {
        finish(mark);
      }
    } else if (key == "Lap" || key == "Pause") {
      const bool isLap = key == "Lap";
      Object resume;
      if (handleLapMarks(e, mark, resume, lapTime, sampleTime, isLap, logTag, paused)) {
        // The event ended a pause, so the resume mark goes before the event's own. A Pause event
        // adds its own mark here only if it started a new pause.
        finish(resume);
        if (isLap || paused) finish(mark);
      } else {
        finish(mark);
      }
    } else if (key == "StormAlarm") {
      mark["Attributes"] = Array{attribute("type", "stormalarm")};
      mark["Type"] = 6;
      finish(mark);
    } else if (key == "Interval") {
      handleAppRuleIntervalMarks(e, mark);
      finish(mark);
    } else if (key == "ActivityPerformanceEstimated") {
      handlePerformanceSportMarks(e, mark);
      finish(mark);
    } else if (key == "Shot") {
      handleShotMarks(e, mark);
      finish(mark);
    } else if (key == "Catch") {
      handleCatchMarks(e, mark);
      finish(mark);
    } else if (key == "AppStatus" || key == "Distance" || key == "Altitude") {
      // Carried by the samples themselves.
    } else {
      // An unknown event makes no mark and does not stop the ones after it.
      HLOG_DEBUG("[%s] %s:  Could not determine event: %s ", logTag.c_str(), "handleEvents",
                 key.c_str());
    }
  }
  return result;
}

bool JSONHelper::handleLapMarks(const ptree& e, Object& mark, Object& resume, double& lapTime,
                                double sampleTime, bool isLap, const std::string& logTag,
                                bool& paused) const {
  double duration = 0.0;
  if (auto d = e.get_optional<std::string>("Duration")) {
    try {
      duration = boost::lexical_cast<double>(*d);
    } catch (const boost::bad_lexical_cast&) {
      duration = 0.0;
    }
  }
  bool result = false;
  if (paused) {
    // The time since the last lap or pause, less the length of this lap, is the pause. With
    // lapTime 100, sampleTime 160 and duration 20 the gap is 40, so the lap began at 140.
    double gap = sampleTime - lapTime - duration;
    if (gap < 0) {
      HLOG_DEBUG("[%s] %s, Using start lap length 0.0", logTag.c_str(), "handleLapMarks");
      gap = 0;
    }
    lapTime = lapTime + gap;
    resume["Type"] = 1;
    // Cleared before the event's own state is read, so a Pause with State "True" during a pause
    // gives a resume and then a new pause.
    paused = false;
    result = true;
  }
  const std::string type = text(e, "Type");
  HLOG_TRACE("[%s] %s: Found lap: %s at %f (previous %f), duration %f", logTag.c_str(),
             "handleLapMarks", type.c_str(), sampleTime, lapTime, duration);
  // The next lap or pause is measured from here; the start worked out above serves the trace line.
  lapTime = sampleTime;
  if (isLap) {
    const std::string lapType = lowered(type);
    if (lapType == "manual" || lapType == "interval")
      mark["Type"] = 0;
    else if (lapType == "distance")
      mark["Type"] = 5;
    else if (lapType == "high interval" || lapType == "low interval")
      mark["Type"] = 3;
    else {
      mark.clear();
      HLOG_ERROR("[%s] %s Unknown Lap mark \"%s\"", logTag.c_str(), "handleLapMarks",
                 type.c_str());
    }
  } else if (text(e, "State") == "True") {
    mark["Type"] = 2;
    paused = true;
  }
  return result;
}

bool JSONHelper::handleSwimmingMarks(const ptree& e, Object& mark,
                                     const std::string& logTag) const {
  const std::string type = text(e, "Type");
  if (type == "Turn") {
    mark["Attributes"] = Array{attribute("type", "swimmingturn")};
    mark["Type"] = 5;
    return true;
  }
  if (type == "StyleChange") {
    std::uint16_t strokes = 0;
    // Set back to 0 because a text such as "12a" fails but may leave 12 behind.
    if (!parseWhole(text(e, "PrevPoolLengthStrokes"), strokes)) strokes = 0;
    mark["SwimmingStrokeCount"] = strokes;
    const Sports::SportType sports;
    mark["SwimmingStyle"] = sports.getSwimmingIdByStr(text(e, "PrevPoolLengthStyle")) & 0xFF;
    Array calibration;
    // Unlike the fields above, a missing vector or a bad value in it throws and ends the
    // conversion.
    for (const auto& [key, value] : e.get_child("ClassificationVector")) {
      std::uint16_t v = 0;
      if (!parseWhole(value.data(), v))
        throw std::invalid_argument("a swimming style calibration value is no 16-bit number");
      calibration.emplace_back(v);
    }
    mark["SwimmingStyleCalibration"] = std::move(calibration);
    mark["Type"] = 7;
    return true;
  }
  HLOG_ERROR("[%s] %s swimming mark \"%s\"", logTag.c_str(), "handleSwimmingMarks", type.c_str());
  return false;
}

void JSONHelper::handleAppRuleIntervalMarks(const ptree& e, Object& mark) const {
  Array attributes;
  if (auto v = e.get_optional<std::string>("Type"))
    attributes.emplace_back(attribute("guidancetype", lowered(*v)));
  if (auto v = e.get_optional<std::string>("Target"))
    attributes.emplace_back(attribute("guidancetargettype", lowered(*v)));
  for (const auto& [field, name] : {std::pair{"MinValue", "minvalue"}, {"MaxValue", "maxvalue"}}) {
    if (auto v = e.get_optional<std::string>(field)) {
      try {
        // Read as a float and then widened, so "0.1" becomes about 0.1000000015. A value that does
        // not read is left out.
        attributes.emplace_back(attribute(name, static_cast<double>(boost::lexical_cast<float>(*v))));
      } catch (const boost::bad_lexical_cast&) {
      }
    }
  }
  if (auto v = e.get_optional<std::string>("TextValue"))
    attributes.emplace_back(attribute("textvalue", *v));
  mark["Type"] = 10;
  mark["Attributes"] = std::move(attributes);
}

void JSONHelper::handlePerformanceSportMarks(const ptree& e, Object& mark) const {
  mark["Type"] = 6;
  Array attributes{attribute("type", "activityperformanceestimate")};
  if (auto activity = e.get_optional<std::string>("Activity")) {
    const Sports::SportType sports;
    attributes.emplace_back(attribute("activityid", sports.getActivityIdByStr(*activity)));
  }
  // Not caught here: a level that is no number ends the conversion, unlike the limits of an
  // interval.
  if (auto v = e.get_optional<std::string>("PerformanceLevel"))
    mark["PerformanceLevel"] = boost::lexical_cast<double>(*v);
  if (auto v = e.get_optional<std::string>("AvgPerformanceLevel"))
    mark["AvgPerformanceLevel"] = boost::lexical_cast<double>(*v);
  mark["Attributes"] = std::move(attributes);
}

// The location attributes of an event's "Location", when it has one; a
// location that does not read is logged with the handler's name and adds
// nothing.
void JSONHelper::locationAttributes(const ptree& e, Array& attributes, const char* handler) const {
  const auto location = e.get_child_optional("Location");
  if (!location) return;
  try {
    parseLocation(*location, attributes);
  } catch (const std::exception& error) {
    HLOG_ERROR("%s Could not parse location \"%s\"", handler, error.what());
  }
}

void JSONHelper::handleShotMarks(const ptree& e, Object& mark) const {
  mark["Type"] = 11;
  Array attributes;
  locationAttributes(e, attributes, "handleShotMarks");
  mark["Attributes"] = std::move(attributes);
}

void JSONHelper::handleCatchMarks(const ptree& e, Object& mark) const {
  mark["Type"] = 12;
  Array attributes;
  for (const auto& [field, name] : {std::pair{"Type", "type"}, {"Count", "count"}}) {
    std::int32_t value = 0;
    // Whole 32-bit numbers only; any other text leaves the attribute out without a log entry.
    if (auto v = e.get_optional<std::string>(field); v && parseWhole(*v, value))
      attributes.emplace_back(attribute(name, value));
  }
  locationAttributes(e, attributes, "handleCatchMarks");
  mark["Attributes"] = std::move(attributes);
}

void JSONHelper::parseLocation(const ptree& location, Array& attributes) const {
  const auto latitude = location.get_optional<std::string>("Latitude");
  const auto longitude = location.get_optional<std::string>("Longitude");
  // Half a position is of no use, so nothing is added unless both parts are there.
  if (!latitude || !longitude) return;
  // Both texts are converted before the first attribute is added, so a failure leaves no latitude
  // without its longitude.
  const double lat = boost::lexical_cast<double>(*latitude);
  const double lon = boost::lexical_cast<double>(*longitude);
  attributes.emplace_back(attribute("latitude", degrees(lat)));
  attributes.emplace_back(attribute("longitude", degrees(lon)));
}

}  // namespace Logging
