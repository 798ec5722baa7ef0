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
  bool finalize() override;

  // Block handlers; data and size are the bytes after the block id.
  void processDescriptors(const unsigned char* data, unsigned size);
  void processHeader(const unsigned char* data, unsigned size);
  void processPeriodic(const unsigned char* data, unsigned size);
  // Episodic records are not decoded here; they are logged at TRACE.
  void processEpisodic(const unsigned char* data, unsigned size);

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
  void processPeriodicValue(const PMEM::ParamDescriptor& descriptor, const unsigned char* data,
                            unsigned size, Holvine::LogContainer& sample,
                            std::shared_ptr<Holvine::LogContainer>& rule,
                            boost::optional<double>& time);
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
};

}  // namespace Logging
