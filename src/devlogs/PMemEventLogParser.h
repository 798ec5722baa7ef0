// The device event log of a watch: its own PMEM log area, a ring of slices
// (PMemLogger.h) whose entries are event records. Each record is a u8 type
// and a u32 tick (1/32768 s since the last start, little-endian), then the
// type's fields:
//   2 start time   u16 year, u8 month, u8 day [, u8 hour, minute, second]
//   3 internal buffer full  [u16 Count]
//   4 assert       [u16 LineNumber [, u16 FileNumber [, FileName text]]]
//   5 trace        as 4, then a Value text (texts end at a zero byte)
//   6 ANT error, 7 ANT notice  no fields
// Other types and records shorter than 5 bytes are ignored.
//
// parseArea walks the area newest slice first and returns the tree
//   EventLog.Slice (one per slice)
//     SliceNumber  0 for the newest
//     StartTime    time text (ending in "*" when the record had no time of day)
//     InternalBufferFull, Assert, Trace, AntError, AntNotify
//                  each with TimeStamp and the fields the record holds
// Time texts are "YYYY-MM-DD hh:mm:ss[.mmm]". A record's time stamp is the
// last start time plus the ticks since that start; records before any
// start time have no known time ("not-a-date-time").
//
// The area image is outside input: the walk reads only inside the image,
// and a start time record with an impossible date is logged and skipped
// (records after it have no known time until the next good start time).
//
// Concurrency: none. parseArea uses the process-wide PMEM store
// (HolvinePMem.h) and leaves no store current when it returns.
#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <string>

namespace Logging {

class PMemEventLogParser {
 public:
  // name starts the parser's log lines.
  explicit PMemEventLogParser(std::string name = std::string());
  virtual ~PMemEventLogParser();
  PMemEventLogParser(const PMemEventLogParser&) = delete;
  PMemEventLogParser& operator=(const PMemEventLogParser&) = delete;

  // A tree holding the slices read so far (the current one last, when it
  // has anything) under "EventLog". Does not change the parser.
  virtual boost::property_tree::ptree getLog();
  // Decodes one event record of size bytes into the current slice.
  virtual void processDataBuffer(const void* data, unsigned size);
  // Files the current slice (when it has anything) and starts slice
  // sliceNumber; the tick base restarts at 0, the start time carries over.
  virtual void newSlice(unsigned sliceNumber);

  // Util::TimeToString with the fraction, the date and time separated by a blank.
  static std::string TimeToString(const boost::posix_time::ptime& time);

  // Walks the event log area image (size bytes: the 18-byte RAT, then the
  // data area) whose device address is addressBase. On success out is
  // replaced by the event log tree and true is returned; an area whose RAT
  // holds no slice returns true and leaves out as it was. A RAT that
  // cannot be read or fails its check is logged and gives false, out
  // untouched. name starts every log line. Never throws for bad area bytes.
  static bool parseArea(boost::property_tree::ptree& out, unsigned addressBase,
                        const unsigned char* image, unsigned size, const std::string& name);

 private:
  void processStartTime(const unsigned char* bytes, unsigned size, std::uint32_t tick);

  std::string mName;
  boost::property_tree::ptree mEventLog;
  boost::property_tree::ptree mSlice;
  std::uint32_t mBaseTick = 0;
  boost::posix_time::ptime mStartTime;  // not-a-date-time until a start time record
};

}  // namespace Logging
