// Timeline documents from decoded timeline messages. A decoded timeline is
// a JSON object whose "Samples" array holds sample objects, each with
// "TimeISO8601", optionally "Source", and "Attributes" (the sample's data
// under a namespace key). The formatter
//   - splits the samples into documents by source, by a maximum number per
//     document and by time windows of whole days, and writes each document
//     to a numbered file (or returns it as text);
//   - embeds each sample's attributes as one compact JSON string and turns
//     the R-R interval array ("IBI") into one comma-separated text
//     ("Data");
//   - reverses both before a document is encoded into a message.
// A formatter serves one call on one thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/property_tree/ptree.hpp>

#include "common/Json.h"

namespace BZML {

class ZmlDescriptor;

class TimelineJsonFormatter {
 public:
  static const std::string kSamplesNodeName;     // "Samples"
  static const std::string kSourceFieldName;     // "Source"
  static const std::string kAttributesNodeName;  // "Attributes"
  static const std::string kTimeStampFieldName;  // "TimeISO8601"

  // Maps each output file name to the path actually opened.
  class IFilenameAdaptor {
   public:
    virtual ~IFilenameAdaptor();
    virtual std::string convert(const std::string& name) const = 0;
  };
  class DummyFilenameAdaptor : public IFilenameAdaptor {
   public:
    std::string convert(const std::string& name) const override { return name; }
  };

  struct Options {
    // Kept for callers; the formatter reads neither.
    std::uint32_t reservedSamples = 100000;
    std::uint32_t reservedDays = 7;
    // A document is written as soon as it holds this many samples; 0: no
    // limit.
    std::uint32_t maxSamplesPerDocument = 100000;
    // Length of a time window in days; 0: documents cut by count only.
    std::uint32_t timeWindowDays = 7;
    bool splitBySource = false;
    const IFilenameAdaptor* adaptor = nullptr;  // not owned

    // The adaptor, or a process-wide one that keeps names unchanged.
    const IFilenameAdaptor& filenameAdaptor() const;
  };

  // One document being collected.
  class TimeBasedSampleStore {
   public:
    // Untimed.
    explicit TimeBasedSampleStore(const Options& options);
    TimeBasedSampleStore(boost::posix_time::ptime start, boost::posix_time::ptime end,
                         const Options& options);

    // Appends; always taken.
    bool store(Util::Json::Value sample);
    // Appends when the time keeps the store within one window, widening
    // it; false (not taken) otherwise.
    bool store(Util::Json::Value& sample, boost::posix_time::ptime time);
    bool isFull() const;
    bool isTimed() const { return !mStart.is_not_a_date_time() && !mEnd.is_not_a_date_time(); }
    Util::Json::Array& samples();
    Util::Json::Value& document() { return mDocument; }
    void clear();
    bool isInTimeLimitBelow(boost::posix_time::ptime time) const;
    bool isInTimeLimitAbove(boost::posix_time::ptime time) const;

   private:
    Util::Json::Value mDocument;
    Options mOptions;
    boost::posix_time::ptime mStart;
    boost::posix_time::ptime mEnd;
  };

  // An empty output name: documents are returned as texts.
  TimelineJsonFormatter(std::weak_ptr<ZmlDescriptor> descriptor, const Options& options,
                        const std::string& outputName);

  // Splits the decoded value (its samples are moved out) and returns the
  // names of the files written, or the texts of the documents. Raises the
  // JSON type error for a "Source" that is no string.
  std::vector<std::string> split(Util::Json::Value& root);
  // True when every document was written.
  bool splitSamples(Util::Json::Value& object, std::vector<std::string>& list);
  bool output(const Util::Json::Value& value, std::vector<std::string>& list);
  bool writeSamples(TimeBasedSampleStore& store, std::vector<std::string>& list);

  // The time of 'YYYY-MM-DDThh:mm:ss.sss+hh:mm' (the offset added), or
  // not-a-date-time for texts of another length. Raises for dates, times
  // and offsets that do not parse.
  static boost::posix_time::ptime iso8601TimeConversion(const std::string& text);

  void convertIBItoData(Util::Json::Value& sample);
  void embedAttributes(Util::Json::Value& sample);
  void expandAttributes(Util::Json::Value& sample);
  void expandAttributes(boost::property_tree::ptree& sample);
  void convertDatatoIBI(Util::Json::Value& sample);
  void convertDatatoIBI(boost::property_tree::ptree& sample);

  // The embedded form of every sample of a decoded value.
  static void embedNodes(std::weak_ptr<ZmlDescriptor> descriptor, Util::Json::Value& root);
  // The expanded form of every sample.
  static void expandEmbeddedNodes(std::weak_ptr<ZmlDescriptor> descriptor, Util::Json::Value& root);
  static void expandEmbeddedNodes(std::weak_ptr<ZmlDescriptor> descriptor,
                                  boost::property_tree::ptree& tree);

  bool rrCapable() const { return mRrCapable; }
  const std::string& attributeNamespace() const { return mNamespace; }

  // The file name of a document number: a printf-like integer pattern
  // (exactly one '%'), else stem + "-" + number + extension.
  static std::string fileName(const std::string& outputName, int number);

 private:
  Options mOptions;
  bool mRrCapable;
  std::string mNamespace;
  int mFileCounter;
  std::string mOutputName;
};

}  // namespace BZML
