// Log trees of any shape through the move JSON writer: the input picks
// the layout, the header's time, the apps, the samples with their values
// and events, and the R-R text, from vocabularies of the keys the writer
// reads and of texts that are numbers, times, or neither. A conversion may
// fail with a std::exception, nothing else.
#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "core/Log.h"
#include "devlogs/JSONHelper.h"
#include "sync/ServiceAdapterFactory.h"

namespace {

namespace pt = boost::property_tree;

// Rules for two trees only: a move's Duration and DeviceName, and a sample's Time, HR and Speed.
// The other entries of kSampleKeys have no rule here. The node keys must match the spelling
// buildLog uses, or the rule finds nothing to convert.
constexpr const char kMoveRules[] = R"(<adapters><any name="Kestrova">
<tree name="move" format="2">
<node key="Duration" target="Duration" type="double"/>
<node key="DeviceName" target="DeviceName" type="string"/>
</tree>
<tree name="Sample" format="2">
<node key="Time" target="LocalTime" type="string"/>
<node key="HR" target="HeartRate" type="uint8"/>
<node key="Speed" target="Speed" type="double"/>
</tree>
</any></adapters>)";

// One list serves nearly every value, so a numeric key can just as well get "Stroke" or an empty
// text. Adding or moving an entry changes which text a stored input picks.
const char* const kTexts[] = {"0",  "1",  "1.004", "0.5", "-3", "x", "", "1e308", "65536", "True",
                              "2014-05-01T08:20:40Z", "2014-05-01T10:20:30.5", "nan", "Stroke",
                              "Turn", "StyleChange", "Manual", "High Interval", "255", "3.25"};
// buildLog compares the picked key with "Events" and "AppsData" and gives those two a subtree;
// every other key gets a plain text.
const char* const kSampleKeys[] = {"Time", "HR", "Speed", "Latitude", "Longitude", "UTC",
                                   "GPSAltitude", "EHPE", "Satellites", "GPSRawMessage",
                                   "Events", "AppsData"};
const char* const kEventKeys[] = {"Activity", "Swimming", "Lap", "Pause", "StormAlarm",
                                  "Interval", "ActivityPerformanceEstimated", "Shot", "Catch",
                                  "AppStatus", "Unknown"};
// "ClassificationVector" and "Location" are matched by name in addEvent and become subtrees; the
// rest hold a text.
const char* const kEventFields[] = {"Type", "State", "Duration", "ClassificationVector",
                                    "PrevPoolLengthStrokes", "PrevPoolLengthStyle", "Location",
                                    "Count", "MinValue", "MaxValue", "TextValue", "Target",
                                    "Activity", "PerformanceLevel", "AvgPerformanceLevel"};
// The third entry has the shape of a time but names month 13.
const char* const kDateTimes[] = {"2014-05-01T10:20:30", "2014-05-01T10:20:30.250",
                                  "2014-13-01T10:20:30", "x"};

template <class T, std::size_t N>
constexpr std::size_t count(const T (&)[N]) {
  return N;
}

// The input as a stream of choices; 0 once it is used up.
class Choices {
 public:
  // Keeps the pointer and copies nothing, so the input must outlive this object.
  Choices(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
  unsigned next() { return mPos < mSize ? mData[mPos++] : 0; }
  bool more() const { return mPos < mSize; }
  template <std::size_t N>
  const char* pick(const char* const (&list)[N]) {
    // A byte wraps round the list: 25 over the 20 entries of kTexts picks index 5, "x". Once the
    // input is used up this is the first entry.
    return list[next() % N];
  }

 private:
  const std::uint8_t* mData;
  std::size_t mSize;
  std::size_t mPos = 0;
};

// Appends with add_child, so a sample can hold several events of the same key.
void addEvent(Choices& in, pt::ptree& events) {
  pt::ptree& event = events.add_child(in.pick(kEventKeys), pt::ptree());
  for (unsigned fields = in.next() % 4; fields > 0; --fields) {
    const std::string field = in.pick(kEventFields);
    if (field == "ClassificationVector") {
      pt::ptree& vector = event.add_child(field, pt::ptree());
      for (unsigned n = in.next() % 3; n > 0; --n) vector.add("V", in.pick(kTexts));
    } else if (field == "Location") {
      pt::ptree& location = event.add_child(field, pt::ptree());
      if (in.next() & 1) location.put("Latitude", in.pick(kTexts));
      if (in.next() & 1) location.put("Longitude", in.pick(kTexts));
    } else {
      // put replaces an earlier value of the same field, whereas the two subtree fields above may
      // appear twice.
      event.put(field, in.pick(kTexts));
    }
  }
}

// Mostly a few apps; now and then up to kMaxApps, past what one byte counts.
constexpr unsigned kMaxApps = 1000;
// With the top bit clear, one byte gives 0 to 3. Otherwise its low seven bits and a second byte's
// remainder form the count: 0xA0 then 5 gives 32 * 8 + 5 = 261. The largest, 1023, is cut to
// kMaxApps.
unsigned appCount(Choices& in) {
  const unsigned first = in.next();
  if ((first & 0x80) == 0) return first % 4;
  const unsigned many = (first & 0x7F) << 3 | in.next() % 8;
  return many > kMaxApps ? kMaxApps : many;
}

pt::ptree buildLog(Choices& in, bool deviceLog) {
  pt::ptree log;
  pt::ptree& header = log.add_child(deviceLog ? "Header" : "header", pt::ptree());
  // A remainder of 0 leaves the time out, which is also what happens when the input has run out.
  if (in.next() % 8 != 0) header.put("DateTime", in.pick(kDateTimes));
  header.put("Duration", in.pick(kTexts));
  if (in.next() & 1) {
    pt::ptree& apps = log.add_child("Apps", pt::ptree());
    for (unsigned n = appCount(in); n > 0; --n) {
      pt::ptree& app = apps.add_child("App", pt::ptree());
      if (in.next() & 1) app.put("AppId", in.pick(kTexts));
      if (in.next() & 1) app.put("Logged", "True");
      if (in.next() & 1) app.put("Displayed", "True");
    }
  }
  pt::ptree& samples = log.add_child("Samples", pt::ptree());
  // Each pass takes at least one byte, so the loop ends with the input at the latest.
  while (in.more()) {
    const unsigned what = in.next() % 8;
    // Only this exit can leave bytes over for the IBI choice below; when the loop ends because the
    // input is used up, next() gives 0 and no IBI is written.
    if (what == 0) break;
    pt::ptree& sample = samples.add_child("Sample", pt::ptree());
    for (unsigned keys = 1 + in.next() % 4; keys > 0; --keys) {
      const std::string key = in.pick(kSampleKeys);
      if (key == "Events") {
        pt::ptree& events = sample.add_child(key, pt::ptree());
        for (unsigned n = in.next() % 3; n > 0; --n) addEvent(in, events);
      } else if (key == "AppsData") {
        pt::ptree& apps = sample.add_child(key, pt::ptree());
        for (unsigned n = in.next() % 3; n > 0; --n) {
          pt::ptree& app = apps.add_child("App", pt::ptree());
          if (in.next() & 1) {
            app.put("AppNumber", in.pick(kTexts));
          } else {
            // Taken in its own statement because the operands of | have no fixed evaluation order.
            // Bytes 1 and 4 give 260, so numbers reach past 255 as the app count does.
            const unsigned high = in.next();
            app.put("AppNumber", std::to_string(high << 8 | in.next()));
          }
          app.put("Value", in.pick(kTexts));
        }
      } else {
        sample.put(key, in.pick(kTexts));
      }
    }
  }
  if (in.next() & 1) log.put("IBI", std::string(in.pick(kTexts)) + " " + in.pick(kTexts));
  return log;
}

// The move rules, for the whole run.
const ServiceAdapterFactory* rules() {
  // Built on the first call and never deleted, so the pointer stays valid until the process ends.
  static ServiceAdapterFactory* const made = [] {
    Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
    auto* factory = new ServiceAdapterFactory;
    factory->init(std::string(kMoveRules));
    return factory;
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Bounds the tree, and with it the time one input takes.
  if (size > 4096) return 0;
  Choices in(data, size);
  // Chooses the header key's spelling in buildLog and is passed on to the writer, so both work
  // with the same layout.
  const bool deviceLog = in.next() & 1;
  const bool paused = in.next() & 1;
  // Built outside the try, so only exceptions from the rules and the conversion are caught.
  pt::ptree log = buildLog(in, deviceLog);
  std::string name;
  try {
    Logging::JSONHelper(rules()).serializeMove(log, name, "M", "S", "fuzz", paused, deviceLog);
  } catch (const std::exception&) {
    // A tree the writer cannot convert: reported, never a crash.
  }
  return 0;
}
