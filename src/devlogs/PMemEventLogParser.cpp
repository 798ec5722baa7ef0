// The device event log parser: the walk over an event log area image,
// newest slice first, and the decoding of its event records.
#include "devlogs/PMemEventLogParser.h"

#include <stdexcept>
#include <vector>

#include "common/DateTime.h"
#include "core/Log.h"
#include "devlogs/PMemImageStore.h"
#include "devlogs/PMemLogger.h"

namespace Logging {

namespace pt = boost::property_tree;
namespace bpt = boost::posix_time;

namespace {

constexpr unsigned kTicksPerSecond = 32768;

enum RecordType : unsigned char {
  kStartTime = 2,
  kInternalBufferFull = 3,
  kAssert = 4,
  kTrace = 5,
  kAntError = 6,
  kAntNotify = 7,
};

std::uint16_t loadU16(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t loadU32(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
         (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

// The node an event record of that type adds; null for types without one.
const char* eventNodeName(unsigned type) {
  switch (type) {
    case kInternalBufferFull:
      return "InternalBufferFull";
    case kAssert:
      return "Assert";
    case kTrace:
      return "Trace";
    case kAntError:
      return "AntError";
    case kAntNotify:
      return "AntNotify";
    default:
      return nullptr;
  }
}

// The text from offset up to its zero byte or the record's end; the
// offset just behind that zero byte (or the end) in *next.
std::string textAt(const unsigned char* bytes, unsigned size, unsigned offset, unsigned* next) {
  unsigned end = offset;
  while (end < size && bytes[end] != 0) ++end;
  if (next) *next = end < size ? end + 1 : end;
  return std::string(reinterpret_cast<const char*>(bytes) + offset, end - offset);
}

// Leaves no store current when a walk ends: the store lies on the walk's stack.
struct CurrentStore {
  explicit CurrentStore(IPMem* store) { PMem_Initialize(store); }
  ~CurrentStore() { PMem_Initialize(nullptr); }
  CurrentStore(const CurrentStore&) = delete;
  CurrentStore& operator=(const CurrentStore&) = delete;
};

}  // namespace

PMemEventLogParser::PMemEventLogParser(std::string name) : mName(std::move(name)) {}

PMemEventLogParser::~PMemEventLogParser() = default;

std::string PMemEventLogParser::TimeToString(const bpt::ptime& time) {
  std::string text = Util::TimeToString(time, true);
  const auto t = text.find('T');
  if (t != std::string::npos) text[t] = ' ';
  return text;
}

void PMemEventLogParser::newSlice(unsigned sliceNumber) {
  if (!mSlice.empty()) mEventLog.add_child("Slice", mSlice);
  mSlice.clear();
  mSlice.put("SliceNumber", sliceNumber);
  mBaseTick = 0;
}

pt::ptree PMemEventLogParser::getLog() {
  pt::ptree out;
  pt::ptree& log = out.put_child("EventLog", mEventLog);
  if (!mSlice.empty()) log.add_child("Slice", mSlice);
  return out;
}

void PMemEventLogParser::processStartTime(const unsigned char* bytes, unsigned size,
                                          std::uint32_t tick) {
  mBaseTick = tick;
  if (size < 9) return;
  const Date date{loadU16(bytes + 5), bytes[7], bytes[8]};
  const TimeHMS time{static_cast<std::uint8_t>(size >= 10 ? bytes[9] : 0),
                     static_cast<std::uint8_t>(size >= 11 ? bytes[10] : 0),
                     static_cast<std::uint8_t>(size >= 12 ? bytes[11] : 0)};
  std::string text;
  try {
    // Hours past midnight carry into the next days, so the text (which
    // names the year) can be out of range too.
    const bpt::ptime start = Util::DeviceTimeToTime(date, time);
    text = TimeToString(start);
    mStartTime = start;
  } catch (const std::out_of_range&) {
    // One damaged record must not cost the rest of the log. The time of
    // the records that follow is unknown until the next start time.
    HLOG_ERROR("[%s] PMemEventLogParser::%s: invalid start time %u-%u-%u, record skipped",
               mName.c_str(), "processDataBuffer", unsigned{date.year}, unsigned{date.month},
               unsigned{date.day});
    mStartTime = bpt::ptime();
    return;
  }
  if (size == 9) text += '*';
  mSlice.add("StartTime", text);
}

void PMemEventLogParser::processDataBuffer(const void* data, unsigned size) {
  if (!data || size < 5) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const unsigned type = bytes[0];
  const std::uint32_t tick = loadU32(bytes + 1);
  if (type == kStartTime) {
    processStartTime(bytes, size, tick);
    return;
  }
  const char* key = eventNodeName(type);
  if (!key) return;
  // The ticks since the start as a 32-bit difference (the counter may wrap),
  // scaled in 64 bits: a 32-bit product would overflow after about 131 s.
  const std::uint64_t elapsed = static_cast<std::uint32_t>(tick - mBaseTick);
  const bpt::ptime stamp =
      mStartTime + bpt::milliseconds(static_cast<std::int64_t>(elapsed * 1000 / kTicksPerSecond));

  pt::ptree node;
  try {
    node.put("TimeStamp", TimeToString(stamp));
  } catch (const std::out_of_range&) {
    // A start time late in the last representable year plus the ticks.
    node.put("TimeStamp", TimeToString(bpt::ptime()));
  }
  if (type == kInternalBufferFull) {
    if (size >= 7) node.put("Count", loadU16(bytes + 5));
  } else if (type == kAssert || type == kTrace) {
    if (size >= 7) node.put("LineNumber", loadU16(bytes + 5));
    if (size >= 9) node.put("FileNumber", loadU16(bytes + 7));
    if (type == kAssert) {
      if (size >= 10) node.put("FileName", textAt(bytes, size, 9, nullptr));
    } else {
      unsigned valueStart = 9;
      if (size >= 11) node.put("FileName", textAt(bytes, size, 9, &valueStart));
      if (valueStart < size && bytes[valueStart] != 0)
        node.put("Value", textAt(bytes, size, valueStart, nullptr));
    }
  }
  mSlice.add_child(key, node);
}

bool PMemEventLogParser::parseArea(pt::ptree& out, unsigned addressBase, const unsigned char* image,
                                   unsigned size, const std::string& name) {
  if (!image || size <= PMEM_RAT_SIZE) {
    HLOG_ERROR("[%s] PMemEventLogParser::%s: Invalid PMem dump (checksum failed)", name.c_str(),
               "parseArea");
    return false;
  }
  IPMem store = makeImageStore(image, size);
  CurrentStore current(&store);
  PMemRat rat{};
  PMemLogger logger{0, PMEM_RAT_SIZE, size - PMEM_RAT_SIZE, &rat, addressBase};
  if (PMemLogger_Initialize(&logger) != 0) {
    HLOG_ERROR("[%s] PMemEventLogParser::%s: Invalid PMem dump (checksum failed)", name.c_str(),
               "parseArea");
    return false;
  }
  HLOG_DEBUG("[%s] PMemEventLogParser::%s: Number of log entries %d", name.c_str(), "parseArea",
             static_cast<int>(rat.count));
  if (rat.count == 0) return true;
  // Closing the open slice changes only the RAT copy (the store does not
  // write), so that the walk can reach the older slices.
  if (rat.open) PMemLogger_CloseNewSlice(&logger);

  PMemEventLogParser parser(name);
  PMemSliceIterator slices{};
  PMemLogger_Front(&logger, &slices);
  std::vector<unsigned char> buffer;
  bool readError = false;
  unsigned sliceNumber = 0;
  while (!slices.done) {
    parser.newSlice(sliceNumber++);
    PMemDataIterator data{};
    PMemSliceIterator_Begin(&slices, &data);
    while (!readError && data.length != 0) {
      if (buffer.size() < data.length) buffer.resize(data.length);
      const int rc = PMemDataIterator_Read(&data, buffer.data(), data.length, 0);
      if (rc != 0) {
        HLOG_DEBUG(
            "[%s] PMemEventLogParser::%s: PMemDataIterator_Read returned ERROR #%d, data "
            "size = %d.",
            name.c_str(), "parseArea", rc, static_cast<int>(data.length));
        readError = true;
      } else {
        parser.processDataBuffer(buffer.data(), data.length);
      }
      PMemDataIterator_Next(&data);
    }
    PMemSliceIterator_Next(&slices);
  }
  out = parser.getLog();
  return true;
}

}  // namespace Logging
