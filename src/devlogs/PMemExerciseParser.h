// The exercise log parser of the PMEM log memory. An exercise log is one
// slice of the slice ring (PMemLogger.h); its entries are blocks, byte 0
// the block id: 0 the descriptors of the periodic records, 1 the header
// record, 2 a periodic record, 3 an episodic record. The parser turns the
// blocks of one slice into the device log tree, written through the log
// container model (LogContainer.h):
//
//   log node   the given container (raw layout) or its "zml.DeviceLog"
//              child (ZML layout)
//   "header"   the header record, checked and repaired ("Header" after
//              finalize in the ZML layout)
//   "Samples"  one container "Sample" per periodic record, values in
//              internal units by the periodic sample definitions of the
//              device catalogue's log options ("training.periodic")
//   "Apps"     the app records, in app number order (after finalize)
//
// Episodic records (block id 3) carry a u32 time after the last periodic
// sample and a u8 data id; each id has its handler (PMemExerciseEpisodic*.cpp):
// GPS fixes, user points and test data, laps and marks, swimming turns and
// strokes, activity changes, sensor sources, R-R intervals, app status and
// the firmware version. Most add one sample with an "Events." container;
// a record shorter than its kind's layout is logged and dropped.
//
// Entry points: parseDump walks every slice of a memory image (one log per
// slice, oldest first), parseSlice decodes one stored slice (records of a
// u16 length and a block) from a buffer or a stream. Blocks, records,
// descriptors and images are outside input: every length, offset and count
// is checked before use; what does not fit is logged and dropped.
//
// Failures: parseDump raises DeviceException "Invalid PMem dump. checksum
// failed" for a RAT that cannot be read or fails its check; errors of the
// log options (a definition without "type" or "name", a missing
// "training.periodic") and of unit conversions pass out of the entry points.
//
// Concurrency: none. A parser belongs to the thread that made it; parseDump
// uses the process-wide PMEM store (HolvinePMem.h) and leaves no store
// current when it returns.
#pragma once

#include <array>
#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Unit.h"
#include "devlogs/LogContainer.h"

namespace Logging {

namespace PMEM {
// Where one value lies in the periodic records that follow a descriptors block.
struct ParamDescriptor {
  std::uint16_t sampleId;
  std::uint16_t offset;
  std::uint16_t size;
};

// The navigation record of a GPS base fix, also the parser's reference for
// small and tiny fixes: 82 bytes, little-endian (offsets below).
struct LoggedGpsNavData {
  static constexpr unsigned kSize = 82;
  static constexpr unsigned kSatellites = 12;
  std::array<unsigned char, kSize> bytes{};

  std::uint16_t navValid() const { return u16(0); }
  std::uint16_t navType() const { return u16(2); }
  std::uint16_t year() const { return u16(4); }
  std::uint8_t month() const { return bytes[6]; }
  std::uint8_t day() const { return bytes[7]; }
  std::uint8_t hour() const { return bytes[8]; }
  std::uint8_t minute() const { return bytes[9]; }
  std::uint16_t milliseconds() const { return u16(10); }
  std::int32_t latitude() const { return static_cast<std::int32_t>(u32(12)); }
  std::int32_t longitude() const { return static_cast<std::int32_t>(u32(16)); }
  std::int32_t altitude() const { return static_cast<std::int32_t>(u32(20)); }  // cm
  std::uint16_t speed() const { return u16(24); }                               // cm/s
  std::uint16_t heading() const { return u16(26); }                             // 0.01 degree
  std::uint32_t ehpe() const { return u32(28); }                                // cm
  std::uint8_t satellites() const { return bytes[32]; }
  std::uint8_t hdop() const { return bytes[33]; }  // x 5
  const unsigned char* satellite(unsigned i) const { return bytes.data() + 34 + 4 * i; }

  void setMilliseconds(std::uint16_t v) { put(10, v, 2); }
  // Adds delta (1e-7 degree) to the latitude / longitude, wrapping at 32 bits.
  void moveLatitude(std::int32_t delta) { put(12, u32(12) + static_cast<std::uint32_t>(delta), 4); }
  void moveLongitude(std::int32_t delta) {
    put(16, u32(16) + static_cast<std::uint32_t>(delta), 4);
  }
  void setEhpe(std::uint32_t v) { put(28, v, 4); }
  void setSatellites(std::uint8_t v) { bytes[32] = v; }

 private:
  std::uint16_t u16(unsigned o) const {
    return static_cast<std::uint16_t>(bytes[o] | (bytes[o + 1] << 8));
  }
  std::uint32_t u32(unsigned o) const {
    return static_cast<std::uint32_t>(bytes[o]) | (static_cast<std::uint32_t>(bytes[o + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[o + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[o + 3]) << 24);
  }
  void put(unsigned o, std::uint32_t v, unsigned width) {
    for (unsigned i = 0; i < width; ++i) bytes[o + i] = static_cast<unsigned char>(v >> (8 * i));
  }
};

// The swimming turn record: 42 bytes (offsets in PMemExerciseSwimming.cpp).
struct LoggedSwimmimgTurnData {
  static constexpr unsigned kSize = 42;
  std::array<unsigned char, kSize> bytes{};
};
}  // namespace PMEM

// A calendar date of a device record, when it exists and its year lies in
// the date library's range (1400 to 9999); none otherwise. Never throws.
boost::optional<boost::gregorian::date> deviceDate(unsigned year, unsigned month, unsigned day);

// Makes Min <= Avg <= Max hold for prefix.Min, prefix.Avg and prefix.Max
// of the container (those present), logging what it changes with context.
void validateMinMaxDouble(const std::shared_ptr<Holvine::LogContainer>& container,
                          const std::string& prefix, const std::string& context);
void validateMinMaxInt(const std::shared_ptr<Holvine::LogContainer>& container,
                       const std::string& prefix, const std::string& context);

class PMemParser {
 public:
  // A parser writing into log.
  PMemParser(const boost::property_tree::ptree& schema, std::shared_ptr<Holvine::LogContainer> log);
  // A parser with its own, shared property-tree log.
  explicit PMemParser(const boost::property_tree::ptree& schema);
  virtual ~PMemParser();

  // One block; the base does nothing.
  virtual void processDataBuffer(const void* data, unsigned size);
  virtual bool finalize();
  virtual std::shared_ptr<Holvine::LogContainer> getLog() const { return mLog; }
  virtual const boost::property_tree::ptree& getSchema() const { return mSchema; }

 protected:
  boost::property_tree::ptree mSchema;
  std::shared_ptr<Holvine::LogContainer> mLog;
  std::vector<PMEM::ParamDescriptor> mParamDescriptors;
};

class PMemExerciseParser : public PMemParser {
 public:
  // An app (rule) record of the log.
  struct AppData {
    std::uint8_t appNumber = 0;  // 1-based, given by storeAppData; 0 = not stored
    std::uint32_t ruleId = 0;
    std::string name;
    std::string prefix;
    std::string postfix;
    bool displayed = false;
    bool logged = false;
    bool running = false;
    std::int8_t format = 1;  // 1 integer, 10 one decimal, 100 two decimals, -1 and -2 a time
  };

  // Writes into log (ZML layout: into a new "zml.DeviceLog" of log); a
  // null log throws std::invalid_argument.
  PMemExerciseParser(const boost::property_tree::ptree& schema,
                     std::shared_ptr<Holvine::LogContainer> log, bool zmlLayout,
                     const std::string& name);
  // Own property-tree log, raw layout.
  PMemExerciseParser(const boost::property_tree::ptree& schema, const std::string& name);
  ~PMemExerciseParser() override;

  void processDataBuffer(const void* data, unsigned size) override;
  // Completes the log after its last block: the R-R text ("R-R.Data", raw
  // layout "IBI"), "Apps", sample times and UTC texts from the GPS time
  // reference, the header's extremes put into the samples at their times,
  // "Samples" ordered by "Time", UTC texts from the first GPS fix, the lap
  // filter, and in the ZML layout "header" moved to "Header". False when
  // the "Apps" array cannot be made (the steps after it do not run).
  bool finalize() override;
  // Runs the lap filter (PMemLogFilter.h) over the log node.
  void filterLog();

  // Block handlers; data and size are the bytes after the block id.
  void processDescriptors(const unsigned char* data, unsigned size);
  void processHeader(const unsigned char* data, unsigned size);
  void processPeriodic(const unsigned char* data, unsigned size);
  // One episodic record: u32 time, u8 data id, the payload.
  void processEpisodic(const unsigned char* data, unsigned size);

  enum EpisodicDataId : std::uint8_t {
    EPISODIC_GPS_TEST = 1,
    EPISODIC_GPS_DATA = 2,
    EPISODIC_ACC_DATA = 3,
    EPISODIC_LOG_PAUSE = 4,
    EPISODIC_LOG_RESTART = 5,
    EPISODIC_IBI_DATA = 6,
    EPISODIC_TTFF = 7,
    EPISODIC_DISTANCE_SOURCE = 8,
    EPISODIC_LAP_INFO = 9,
    EPISODIC_GPS_USER_DATA = 10,
    EPISODIC_GPS_TEST_DATA = 11,
    EPISODIC_TIME_REF = 12,
    EPISODIC_ALTITUDE_SOURCE = 13,
    EPISODIC_GPS_DEBUG_DATA = 14,
    EPISODIC_GPS_BASE = 15,
    EPISODIC_GPS_SMALL = 16,
    EPISODIC_GPS_TINY = 17,
    EPISODIC_RESERVED_18 = 18,
    EPISODIC_RULE_DATA = 19,
    EPISODIC_SWIMMING_TURN = 20,
    EPISODIC_SWIMMING_STROKE = 21,
    EPISODIC_MULTISPORT_CHANGE = 24,
    EPISODIC_APP_DATA = 25,
    EPISODIC_CADENCE_SOURCE = 26,
    EPISODIC_RESERVED_27 = 27,
    EPISODIC_FW_VERSION = 28,
    EPISODIC_SWIMMING_STROKE2 = 29,
    EPISODIC_APP_RULE_INTERVAL_MARK = 30,
    EPISODIC_PERFORMANCE_SPORT_MARK = 31,
    EPISODIC_SHOT_MARK = 32,
    EPISODIC_CATCH_MARK = 33,
  };
  enum SwimmingTurnType { SWIMMING_TURN = 0, SWIMMING_STYLE_CHANGE = 1 };

  // Episodic handlers; payload and length are the bytes after the id.
  void processEpisodicRawGpsData(std::uint32_t time, const unsigned char* data, unsigned length);
  void processEpisodicGPS(const unsigned char* data, unsigned length);
  void processEpisodicGPSTestData(std::uint32_t time, const unsigned char* data, unsigned length);
  void processEpisodicGPSDebugData();
  void processEpisodicGpsData(EpisodicDataId id, std::uint32_t time, const unsigned char* data,
                              unsigned length);
  void processEpisodicLapMark(std::uint32_t time, const unsigned char* data, unsigned length);
  void processEpisodicAppRuleIntervalMark(std::uint32_t time, const unsigned char* data,
                                          unsigned length);
  void processEpisodicPerformanceSportMark(std::uint32_t time, const unsigned char* data,
                                           unsigned length);
  void processEpisodicShotMark(std::uint32_t time, const unsigned char* data, unsigned length);
  void processEpisodicCatchMark(std::uint32_t time, const unsigned char* data, unsigned length);
  void processSwimmingTurn(std::uint32_t time, const unsigned char* data, unsigned length);
  void processSwimmingStroke(std::uint32_t time, const unsigned char* data, unsigned length);
  void processSwimmingStroke2(std::uint32_t time, const unsigned char* data, unsigned length);
  void processMultiSportActChange(std::uint32_t time, const unsigned char* data, unsigned length);
  void processEpisodicDistanceSource(std::uint32_t time, const unsigned char* data,
                                     unsigned length);
  void processEpisodicCadenceSource(std::uint32_t time, const unsigned char* data, unsigned length);
  void processEpisodicAltitudeSource(std::uint32_t time, const unsigned char* data,
                                     unsigned length);
  void processEpisodicIBI(const unsigned char* data, unsigned length);
  void processEpisodicRule(std::uint32_t time, const unsigned char* data, unsigned length);
  void processEpisodicAppData(std::uint32_t time, const unsigned char* data, unsigned length);
  void processEpisodicFwVersion(const unsigned char* data, unsigned length);

  // The distance source's name by the log options' "distancesources"; "Other".
  std::string getDistanceSourceStr(std::uint8_t id) const;

  // Writes "Time" (seconds after the last periodic sample) and, once a GPS
  // fix has given the UTC reference, "UTC".
  void makeSample(std::uint32_t time, const std::shared_ptr<Holvine::LogContainer>& sample);
  // "Location.Latitude" / "Location.Longitude" (radians) into target from
  // bytes 0-3 and 4-7 of data, laid out as the descriptor's "location"
  // says. A "type" missing in the descriptor raises ptree_bad_path.
  void parseEpisodicLocation(const boost::property_tree::ptree* descriptor,
                             const unsigned char* data,
                             const std::shared_ptr<Holvine::LogContainer>& target);

  // Adds an empty array at name of the log node unless it has that property.
  void checkAddArray(const std::string& name);

  // The first child whose "id" is the number / whose "name" is the text;
  // null when none. A child without "id" (or "name") before the match
  // raises ptree_bad_path, an "id" that is not a number ptree_bad_data.
  static const boost::property_tree::ptree* getSampleDescriptor(
      const boost::property_tree::ptree& samples, unsigned id);
  static const boost::property_tree::ptree* getSampleDescriptor(
      const boost::property_tree::ptree& samples, const std::string& name);
  const boost::property_tree::ptree* getPeriodicSampleDescriptor(unsigned id) const;
  const boost::property_tree::ptree* getPeriodicSampleDescriptor(const std::string& name) const;
  const boost::property_tree::ptree* getEpisodicSampleDescriptor(unsigned id) const;
  const boost::property_tree::ptree* getEpisodicSampleDescriptor(const std::string& name) const;

  // The "header" section of the log node before finalize; empty otherwise.
  std::shared_ptr<Holvine::LogContainer> getHeaderBlock();

  // App records: storeAppData takes the record over and returns its app
  // number, or 0 when its rule id is stored already (the record is dropped).
  std::uint8_t storeAppData(std::unique_ptr<AppData> app);
  AppData* getAppDataById(unsigned ruleId) const;
  // Points rule output slot 1 to 5 at a stored record (or null).
  void setRuleSlot(unsigned slot, AppData* app);
  // The record of rule output slot 1 to 5 (null when empty or outside).
  const AppData* ruleSlot(unsigned slot) const;
  const std::vector<std::uint16_t>& ibiValues() const { return mIbiValues; }
  bool hasFirstFix() const { return mHasFirstFix; }

  const std::vector<PMEM::ParamDescriptor>& paramDescriptors() const { return mParamDescriptors; }
  const boost::posix_time::ptime& logStartTime() const { return mLogStartTime; }
  double lastPeriodicTime() const { return mLastPeriodicTime; }
  bool timestampOverflow() const { return mTimestampOverflow; }
  const std::string& name() const { return mName; }

  // Every slice of a memory image: one "log" child of out per slice, oldest
  // first. True after the walk; throws DeviceException for a bad RAT.
  static bool parseDump(boost::property_tree::ptree& out, const unsigned char* image,
                        unsigned ratAddress, unsigned imageSize, unsigned areaSize,
                        const boost::property_tree::ptree& schema, const std::string& name);
  // One stored slice: records of a u16 length and that many bytes of one
  // block, ended by a length of 0 or the end of the data. False for an
  // empty or cut-off slice (the blocks before the cut are kept). Writes
  // "zml.DeviceLog.parsingResume" of log ("binarySize", "parsedSize"); the
  // buffer variant only in the raw layout.
  static bool parseSlice(const std::shared_ptr<Holvine::LogContainer>& log,
                         const unsigned char* data, unsigned long size,
                         const boost::property_tree::ptree& schema, const std::string& name,
                         bool zmlLayout);
  // The same over a binary stream positioned at the first record; size is
  // the number of bytes the slice may take from it.
  static bool parseSlice(const std::shared_ptr<Holvine::LogContainer>& log, std::istream& stream,
                         unsigned long size, const boost::property_tree::ptree& schema,
                         const std::string& name, bool zmlLayout);

  // Wrap period of the periodic time counter, seconds.
  static constexpr double kTimeWrapSeconds = 131072.0;

 private:
  // A periodic sample definition, read once per sample id.
  struct PeriodicDefinition;
  const PeriodicDefinition* periodicDefinition(unsigned id);
  // The definition of the descriptor's sample id; null (logged) when the
  // options have none.
  const PeriodicDefinition* descriptorDefinition(const PMEM::ParamDescriptor& descriptor);
  // What became of one value of a periodic record.
  enum class PeriodicValue : std::uint8_t {
    Dropped,  // logged where it applies
    ToApp,    // a rule output, written into the sample's "AppsData.AppData"
    Plain,    // value holds it, to be written at the definition's name
  };
  PeriodicValue decodePeriodicValue(const PeriodicDefinition& definition,
                                    const PMEM::ParamDescriptor& descriptor,
                                    const unsigned char* data, unsigned size,
                                    Holvine::LogContainer& sample,
                                    std::shared_ptr<Holvine::LogContainer>& rule, double& value);
  // A plain value into the sample at the definition's name: a number, or
  // the text of its fixed decimals when the definition has a precision.
  static void setPlainValue(Holvine::LogContainer& sample, const PeriodicDefinition& definition,
                            double value);
  // The record's time after the counter's wraps are corrected, given the
  // record's own time value (none without one): the time to write as the
  // sample's "Time", or none when the record's own value stands.
  boost::optional<double> correctPeriodicTime(const boost::optional<double>& time);
  // A periodic record of a tree log, written straight into its nodes.
  void processPeriodicTree(boost::property_tree::ptree& logNode, const unsigned char* data,
                           unsigned size);
  void convertHeaderStringsToUnicode(const std::shared_ptr<Holvine::LogContainer>& header);
  void checkHeaderLimits(const std::shared_ptr<Holvine::LogContainer>& header);
  void checkHeaderMinMaxValues(const std::shared_ptr<Holvine::LogContainer>& header);
  void normalizeHeaderPoolLength(const std::shared_ptr<Holvine::LogContainer>& header);
  template <typename Source>
  static bool parseRecords(const std::shared_ptr<Holvine::LogContainer>& log, Source& source,
                           unsigned long size, const boost::property_tree::ptree& schema,
                           const std::string& name, bool zmlLayout, bool writeSummary);

  std::shared_ptr<Holvine::LogContainer> mRoot;  // the given container (keeps views valid)
  bool mZmlLayout = false;
  std::string mName;
  boost::posix_time::ptime mLogStartTime;  // not-a-date-time until a valid header
  std::map<std::uint32_t, std::unique_ptr<AppData>> mAppDataById;
  std::array<AppData*, 5> mRuleSlots{};
  std::vector<std::uint16_t> mIbiValues;
  double mLastPeriodicTime = 0.0;
  bool mTimestampOverflow = false;
  std::map<unsigned, std::unique_ptr<PeriodicDefinition>> mPeriodicDefinitions;
  // The empty children every sample of a tree log gets, copied into it.
  boost::property_tree::ptree::value_type mSampleChild{"Sample", {}};
  boost::property_tree::ptree::value_type mSampleTypeChild{"SampleType", {}};
  boost::property_tree::ptree::value_type mTimeChild{"Time", {}};
  // The tree form's view of each current descriptor, filled when a record
  // first reaches it: its definition, and whether its value is appended
  // to the sample without looking for its key (a plain key no value
  // before it in the record can have written).
  struct PeriodicSlot {
    const PeriodicDefinition* definition = nullptr;
    bool resolved = false;
    bool direct = false;
  };
  std::vector<PeriodicSlot> mPeriodicSlots;
  boost::property_tree::ptree mPeriodicRow;  // the tree form's sample being filled

  // Episodic helpers.
  std::shared_ptr<Holvine::LogContainer> newContainer() const;
  double episodicTime(std::uint32_t time) const;
  // The GPS-based UTC text of a sample time; none before the first fix or
  // out of the calendar.
  boost::optional<std::string> utcText(double time) const;
  // The UTC text of base + milliseconds (whole milliseconds); none for a
  // base that is not a time point, or a result out of the calendar.
  static boost::optional<std::string> utcTextAt(const boost::posix_time::ptime& base,
                                                double milliseconds);
  void writeUtc(Holvine::LogContainer& target, double time) const;
  void appendSample(const std::shared_ptr<Holvine::LogContainer>& sample);
  void processEpisodicSource(std::uint32_t time, const unsigned char* data, unsigned length,
                             const char* operation, const std::string& source,
                             const char* eventKey);
  void processMark(std::uint32_t time, const unsigned char* data, unsigned length, unsigned minimum,
                   EpisodicDataId id, const char* operation);
  void storeSwimmingData(SwimmingTurnType type, double eventTime,
                         const PMEM::LoggedSwimmimgTurnData& turn);
  void deletePreviousSwimEventAtDistance(const std::string& eventType, const std::string& styleName,
                                         double distance);
  void processStroke(std::uint32_t time, unsigned delayTenths);

  std::array<unsigned char, 14> mGpsTimeReference{};
  bool mHasGpsTimeReference = false;
  PMEM::LoggedGpsNavData mBaseGpsFix;
  PMEM::LoggedGpsNavData mLastGpsFix;
  boost::posix_time::ptime mFirstFixUtc;
  double mFirstFixTime = 0.0;
  bool mHasFirstFix = false;
  PMEM::LoggedSwimmimgTurnData mPrevSwimmingTurn;
  bool mSwimmingRestart = true;
};

}  // namespace Logging
