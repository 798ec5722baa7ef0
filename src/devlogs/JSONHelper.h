// Logging::JSONHelper: one downloaded exercise log turned into the "move"
// document of the web service: the header and the sample sets by the
// "move" and "Sample" rules of the service adapter "Kestrova", the GPS
// track, the marks made from the samples' events, the app (rule) outputs
// and the R-R intervals. The bulky arrays are compact JSON, gzip-compressed
// (level 6, 2^15-byte window) and Base64-encoded in one line.
//
// Two log layouts are read: a device log ("zml.DeviceLog" with "Header")
// and an older log-library log ("logs.Log" with "header"). The samples of
// the log tree handed in are removed while it is converted; pass a copy
// when they are needed afterwards.
//
// Stateless apart from the data directory it writes move files into: any
// thread, a new object per call if wanted. A move's track block is made
// on a thread of its own beside its sample sets (joined before the call
// returns, also when it fails). The adapter rules are read from
// the process-wide adapter registry, which is only read after start-up.
// Failures of the conversion (no "Kestrova" adapter or one of its two rule
// sets, a missing header or DateTime, a bad R-R token, a value that does
// not read) are std::exceptions out of serializeMove; saveAsJson turns
// them into false and writes nothing.
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "common/DurableFiles.h"
#include "common/Json.h"

class ServiceAdapterFactory;

class TreeAdapter;

namespace Logging {

// Track point order and sameness by their "LocalTime" texts (byte-wise). A
// point without one compares as the empty text and matches no other point.
bool TrackSampleTimeOrder(const Util::Json::Value& a, const Util::Json::Value& b);
bool TrackSampleTimeMatch(const Util::Json::Value& a, const Util::Json::Value& b);

class JSONHelper {
 public:
  using ptree = boost::property_tree::ptree;
  using Object = Util::Json::Object;
  using Array = Util::Json::Array;
  // An app's 1-based position among the children of "Apps" to its 0-based
  // index among the logged apps. Positions are kept whole: a log may list
  // any number of apps, and a sample's "AppNumber" names one by position.
  using AppIndex = std::map<std::size_t, std::size_t>;

  // The move rules come from the adapters' "Kestrova" set (null: none, and
  // every move fails as one without its rules); move files go below
  // dataDirectory, written through files. The adapters outlive the helper.
  explicit JSONHelper(const ServiceAdapterFactory* adapters,
                      std::filesystem::path dataDirectory = {},
                      std::shared_ptr<Util::DurableFiles> files = Util::DurableFiles::system());

  // Builds the move of the log tree ("zml.DeviceLog", else "logs.Log", else
  // the whole tree in the older layout) for the device info's "serial" and
  // "model" and writes it with one newline as
  //   <data directory>/<serial made a safe name>/moves/<DateTime, ':' as '_'>.json
  // durably, creating the folders. name receives the file name. The entry
  // is not read. False, writing nothing, when the move cannot be built or
  // its name is no safe file name; false when the file cannot be written.
  bool saveAsJson(std::string& name, const ptree& deviceInfo, const ptree& entry, ptree& log);

  // The move document's text of the log root. deviceLog selects "Header"
  // (true) or "header". logTag heads the log lines; when it is empty, name
  // receives the DateTime with ':' as '_', otherwise "log-" and that,
  // behind the data directory and "/" when there is one. startPaused is
  // the pause state at the start of the log (the caller's flag is copied).
  std::string serializeMove(ptree& log, std::string& name, const std::string& model,
                            const std::string& serial, const std::string& logTag,
                            bool startPaused, bool deviceLog) const;

  // Fills the app index and adds DisplayedRuleIDs and LoggedRuleIDs.
  void handleAppsHeader(Object& move, const ptree& apps, AppIndex& appIndex,
                        const std::string& logTag) const;
  // Adds UTCStartTime, Marks, Samples and Track; empties the log's
  // "Samples". Always true.
  bool handleSamples(const TreeAdapter& sampleRules, Object& move, ptree& log,
                     const AppIndex& appIndex, const boost::posix_time::ptime& start,
                     const std::string& logTag, bool& paused) const;
  // Appends one track point per GPS sample (Latitude, Longitude and Time);
  // utcStart receives the log's start in UTC from the first usable "UTC".
  void formatTrackPoints(const std::string& logTag, const boost::posix_time::ptime& start,
                         const ptree& samples, Array& track, std::string& utcStart) const;

  // The marks of one sample's events; true when one was appended. lapTime
  // (seconds) and paused carry over from sample to sample.
  bool handleEvents(const ptree& events, const boost::posix_time::ptime& eventTime, Array& marks,
                    Object& sample, double& lapTime, double sampleTime, const std::string& logTag,
                    bool& paused) const;
  // A "Lap" (isLap) or "Pause" event; true when it ended a pause (resume
  // is then filled).
  bool handleLapMarks(const ptree& event, Object& mark, Object& resume, double& lapTime,
                      double sampleTime, bool isLap, const std::string& logTag,
                      bool& paused) const;
  // A swimming turn or style change; false for any other swimming event.
  bool handleSwimmingMarks(const ptree& event, Object& mark, const std::string& logTag) const;
  void handleAppRuleIntervalMarks(const ptree& event, Object& mark) const;
  void handlePerformanceSportMarks(const ptree& event, Object& mark) const;
  void handleShotMarks(const ptree& event, Object& mark) const;
  void handleCatchMarks(const ptree& event, Object& mark) const;
  // Appends "latitude" and "longitude" (degrees) when the node has both.
  void parseLocation(const ptree& location, Array& attributes) const;
  // parseLocation of the event's "Location" when it has one; a location
  // that does not read is logged (with the handler's name) and adds nothing.
  void locationAttributes(const ptree& event, Array& attributes, const char* handler) const;

  // The compressed block of an array: compact JSON, gzip, Base64.
  static std::string compressArray(const Array& array);
  // The compressed block of an array's compact JSON text.
  static std::string compressText(const std::string& text);

 private:
  const ServiceAdapterFactory* mAdapters;
  std::filesystem::path mDataDirectory;
  std::shared_ptr<Util::DurableFiles> mFiles;
};

}  // namespace Logging
