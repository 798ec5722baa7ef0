// The frame of the exercise log parser: construction over a log container,
// the dispatch of blocks by id, the descriptors block, the sample
// definition lookups, the app record store, and the two walks that feed
// blocks to a parser (a memory image, a stored slice). Finalisation is in
// PMemExerciseFinalize.cpp.
#include "devlogs/PMemExerciseParser.h"

#include <algorithm>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <cstring>

#include "core/Exceptions.h"
#include "core/Log.h"
#include "devlogs/PMemImageStore.h"
#include "devlogs/PMemLogger.h"

namespace Logging {

namespace pt = boost::property_tree;
using Holvine::LogArrayFactory;
using Holvine::LogContainer;
using Holvine::LogContainerFactory;

namespace {

// Little-endian, whatever the host's byte order: bytes 34 12 give 0x1234. The caller must make
// sure that two bytes are there.
std::uint16_t loadU16(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Leaves no store current when a walk ends: the store lies on the walk's stack.
struct CurrentStore {
  // Makes the store current for the PMem calls that follow. The store has to outlive this object,
  // so it must be declared before it.
  explicit CurrentStore(IPMem* store) { PMem_Initialize(store); }
  ~CurrentStore() { PMem_Initialize(nullptr); }
  // A copy would reset the current store when it is destroyed, while the walk may still be using
  // it.
  CurrentStore(const CurrentStore&) = delete;
  CurrentStore& operator=(const CurrentStore&) = delete;
};

// Stored slice records from a buffer.
struct BufferSource {
  // Borrowed, not owned; the buffer must stay valid for the whole walk.
  const unsigned char* data;
  // There is no bounds check here: parseRecords compares the position with the stated size before
  // each read.
  bool read(unsigned long pos, unsigned char* out, unsigned n) {
    std::memcpy(out, data + pos, n);
    return true;
  }
};

// Stored slice records from a stream, read in order.
struct StreamSource {
  // The position is ignored, which works because parseRecords asks for adjacent bytes: a record's
  // length, then its payload, then the next record. A walk that skipped or reread bytes would
  // break this source.
  std::istream& in;
  bool read(unsigned long /*pos*/, unsigned char* out, unsigned n) {
    in.read(reinterpret_cast<char*>(out), n);
    // A short read counts as failure, even if some bytes have arrived in the output.
    return static_cast<std::size_t>(in.gcount()) == n;
  }
};

}  // namespace

// Tests the values first because the Boost date constructor throws on a bad one, and 1400 to 9999
// are the years it supports. The month is checked before the month length is looked up. For
// example, 29 February gives a date in 2024 and none in 2023.
boost::optional<boost::gregorian::date> deviceDate(unsigned year, unsigned month, unsigned day) {
  if (year < 1400 || year > 9999 || month < 1 || month > 12 || day < 1) return boost::none;
  if (day > boost::gregorian::gregorian_calendar::end_of_month_day(
                static_cast<unsigned short>(year), static_cast<unsigned short>(month)))
    return boost::none;
  return boost::gregorian::date(static_cast<unsigned short>(year),
                                static_cast<unsigned short>(month),
                                static_cast<unsigned short>(day));
}

// ---- PMemParser ------------------------------------------------------------

PMemParser::PMemParser(const pt::ptree& schema, std::shared_ptr<LogContainer> log)
    : mSchema(schema), mLog(std::move(log)) {}

// Without a log from the caller, the parser starts a new one backed by a property tree.
PMemParser::PMemParser(const pt::ptree& schema)
    : mSchema(schema), mLog(LogContainerFactory::create(LogContainer::CONTAINER_PTREE)) {}

PMemParser::~PMemParser() = default;

// The base version ignores its input.
void PMemParser::processDataBuffer(const void* /*data*/, unsigned /*size*/) {}

bool PMemParser::finalize() { return true; }

// ---- PMemExerciseParser: construction and dispatch ------------------------

// The constructors and the destructor are in PMemExercisePeriodic.cpp,
// where the periodic definitions the parser owns are complete.

void PMemExerciseParser::processDataBuffer(const void* data, unsigned size) {
  // Byte 0 is read as the block id, so an empty block has to be turned away first.
  if (size == 0 || !data) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Handlers get the block without its id byte. A block of one byte therefore reaches its handler
  // with size 0, which the handler must accept.
  switch (bytes[0]) {
    case 0:
      processDescriptors(bytes + 1, size - 1);
      break;
    case 1:
      processHeader(bytes + 1, size - 1);
      break;
    case 2:
      processPeriodic(bytes + 1, size - 1);
      break;
    case 3:
      processEpisodic(bytes + 1, size - 1);
      break;
    default:
      // An unknown id is traced and skipped, so the blocks after it are still parsed.
      HLOG_TRACE("[%s] PMemExerciseParser::%s: unhandled data block id %d", mName.c_str(),
                 "processDataBuffer", bytes[0]);
      break;
  }
}

// The block is a 16-bit count followed by entries of 6 bytes, each made of three 16-bit values.
void PMemExerciseParser::processDescriptors(const unsigned char* data, unsigned size) {
  // Cleared before any check, so an empty or short block leaves no descriptors behind instead of
  // those from an earlier block. The periodic slots go with them.
  mParamDescriptors.clear();
  mPeriodicSlots.clear();
  if (size == 0) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: size == 0", mName.c_str(), "processDescriptors");
    return;
  }
  // Also keeps size - 2 below from wrapping around.
  if (size < 2) return;
  const unsigned count = loadU16(data);
  // The stated count is capped by what the block can hold. With a count of 5 and a size of 20, (20
  // - 2) / 6 gives 3 entries, and trailing bytes are ignored.
  const unsigned fit = std::min<unsigned>(count, (size - 2) / 6);
  mParamDescriptors.reserve(fit);
  for (unsigned i = 0; i < fit; ++i) {
    const unsigned char* entry = data + 2 + 6 * i;
    mParamDescriptors.push_back({loadU16(entry), loadU16(entry + 2), loadU16(entry + 4)});
  }
}

// Does nothing if the property exists, so repeated calls keep what the array already holds.
void PMemExerciseParser::checkAddArray(const std::string& name) {
  if (!mLog->hasProperty(name))
    mLog->setArray(name, LogArrayFactory::create(mLog->getContainerType()));
}

// ---- Sample definitions ----------------------------------------------------

const pt::ptree* PMemExerciseParser::getSampleDescriptor(const pt::ptree& samples, unsigned id) {
  // The first match wins. A child without a readable "id" makes get throw, even if a later child
  // would match. The result points into the given tree and is valid only as long as that tree is.
  for (const auto& child : samples)
    if (child.second.get<unsigned>("id") == id) return &child.second;
  return nullptr;
}

// Same search by name, with the same throwing behaviour for a child that has no "name".
const pt::ptree* PMemExerciseParser::getSampleDescriptor(const pt::ptree& samples,
                                                         const std::string& name) {
  for (const auto& child : samples)
    if (child.second.get<std::string>("name") == name) return &child.second;
  return nullptr;
}

// A missing "training.periodic" section throws from get_child, while an unknown id gives nullptr.
// Callers have to be ready for both; the same goes for the three lookups below.
const pt::ptree* PMemExerciseParser::getPeriodicSampleDescriptor(unsigned id) const {
  return getSampleDescriptor(getSchema().get_child("training.periodic"), id);
}
const pt::ptree* PMemExerciseParser::getPeriodicSampleDescriptor(const std::string& name) const {
  return getSampleDescriptor(getSchema().get_child("training.periodic"), name);
}
const pt::ptree* PMemExerciseParser::getEpisodicSampleDescriptor(unsigned id) const {
  return getSampleDescriptor(getSchema().get_child("training.episodic"), id);
}
const pt::ptree* PMemExerciseParser::getEpisodicSampleDescriptor(const std::string& name) const {
  return getSampleDescriptor(getSchema().get_child("training.episodic"), name);
}

// ---- App records -----------------------------------------------------------

std::uint8_t PMemExerciseParser::storeAppData(std::unique_ptr<AppData> app) {
  // A return value of 0 tells the caller that nothing was stored.
  if (!app) return 0;
  // The first record of a rule id stays. A second one is destroyed on return, and pointers handed
  // out for the first remain valid.
  if (mAppDataById.count(app->ruleId)) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: ruleId %d is already stored!", mName.c_str(),
               "storeAppData", app->ruleId);
    return 0;
  }
  // Numbers follow the order of storing: the first record gets 1, the second 2. This relies on the
  // map not shrinking between calls.
  app->appNumber = static_cast<std::uint8_t>(mAppDataById.size() + 1);
  HLOG_DEBUG("[%s] PMemExerciseParser::%s: adding ruleId: %d as appNumber: %d (%s)", mName.c_str(),
             "storeAppData", app->ruleId, app->appNumber, app->name.c_str());
  // Both values are copied out before the move, after which app is null and can't be read.
  const std::uint8_t number = app->appNumber;
  const std::uint32_t ruleId = app->ruleId;
  mAppDataById.emplace(ruleId, std::move(app));
  return number;
}

// The map keeps ownership; the caller gets a plain pointer, or nullptr for an unknown rule.
PMemExerciseParser::AppData* PMemExerciseParser::getAppDataById(unsigned ruleId) const {
  const auto it = mAppDataById.find(ruleId);
  return it == mAppDataById.end() ? nullptr : it->second.get();
}

// Slots count from 1, so slot 1 is element 0. Slot 0 and slots past the end are ignored. The
// pointer is stored without taking ownership.
void PMemExerciseParser::setRuleSlot(unsigned slot, AppData* app) {
  if (slot >= 1 && slot <= mRuleSlots.size()) mRuleSlots[slot - 1] = app;
}

const PMemExerciseParser::AppData* PMemExerciseParser::ruleSlot(unsigned slot) const {
  return slot >= 1 && slot <= mRuleSlots.size() ? mRuleSlots[slot - 1] : nullptr;
}

// ---- Walks -----------------------------------------------------------------

bool PMemExerciseParser::parseDump(pt::ptree& out, const unsigned char* image, unsigned ratAddress,
                                   unsigned imageSize, unsigned areaSize, const pt::ptree& schema,
                                   const std::string& name) {
  // An area that cannot hold its RAT, or that reaches past the address
  // space, has no RAT to read.
  if (!image || areaSize < PMEM_RAT_SIZE ||
      std::uint64_t{ratAddress} + areaSize > std::uint64_t{0xFFFFFFFF})
    throw DeviceException("Invalid PMem dump. checksum failed");
  IPMem store = makeImageStore(image, imageSize);
  // Declared after the store and so destroyed before it, on the normal returns and when an
  // exception leaves the function.
  CurrentStore current(&store);
  PMemRat rat{};
  // The RAT lies at the start of the area and the data directly behind it, so the data size is the
  // area less the RAT. The size check above keeps that subtraction from wrapping.
  PMemLogger logger{ratAddress, ratAddress + PMEM_RAT_SIZE, areaSize - PMEM_RAT_SIZE, &rat, 0};
  if (PMemLogger_Initialize(&logger) != 0)
    throw DeviceException("Invalid PMem dump. checksum failed");
  // An open logger is reported but still parsed.
  if (rat.open)
    HLOG_ERROR(
        "[%s] PMemExerciseParser::%s: logger was not stopped and it may contain corrupt data",
        name.c_str(), "parseDump");
  HLOG_INFO("[%s] PMemExerciseParser::%s: Number of exercises: %d", name.c_str(), "parseDump",
            rat.count);
  // An image without exercises is a success that leaves the output tree untouched.
  if (rat.count == 0) return true;

  PMemSliceIterator slices{};
  PMemLogger_Back(&logger, &slices);
  // Shared by all blocks of all logs. It only grows, so the valid part is given by data.length and
  // not by the buffer's size.
  std::vector<unsigned char> buffer;
  for (;;) {
    HLOG_DEBUG("Device: ------------ New log.");
    {
      // Each slice gets a new parser, so descriptors and app records of one log don't leak into
      // the next.
      PMemExerciseParser parser(schema, "");
      PMemDataIterator data{};
      PMemSliceIterator_Begin(&slices, &data);
      while (data.length != 0) {
        if (buffer.size() < data.length) buffer.resize(data.length);
        const int rc = PMemDataIterator_Read(&data, buffer.data(), data.length, 0);
        if (rc != 0) {
          // A block that can't be read is dropped, and the walk goes on with the next one.
          HLOG_DEBUG(
              "[%s] PMemExerciseParser::%s: PMemDataIterator_Read returned ERROR #%d, data "
              "size = %d.",
              name.c_str(), "parseDump", rc, data.length);
        } else {
          parser.processDataBuffer(buffer.data(), data.length);
        }
        PMemDataIterator_Next(&data);
      }
      // Must come before the log is taken, since the swap below empties the parser's own tree.
      parser.finalize();
      // The parser's own log goes into out as it is (moved, not copied):
      // nothing else holds it.
      const auto log = parser.getLog();
      // The swap needs a log backed by a property tree; for another kind the cast gives null and
      // no "log" entry is added.
      if (auto* tree = dynamic_cast<Holvine::LogContainerPtreeImpl*>(log.get()))
        out.push_back(pt::ptree::value_type("log", pt::ptree()))->second.swap(tree->tree());
    }
    const int rc = PMemSliceIterator_Next(&slices);
    // This is the way out of the loop: any nonzero result ends the walk, and the logs gathered so
    // far are returned as a success.
    if (rc != 0) {
      HLOG_DEBUG("[%s] PMemExerciseParser::%s: errPMemSliceIterator_Next returned ERROR #%d.",
                 name.c_str(), "parseDump", rc);
      return true;
    }
  }
}

// Walks records made of a 16-bit length and that many bytes. With a size of 9, a record of length
// 3 moves the position from 0 to 5 and one of length 2 moves it to 9, which ends the walk cleanly.
// The result is false if the data stops inside a record.
template <typename Source>
bool PMemExerciseParser::parseRecords(const std::shared_ptr<LogContainer>& log, Source& source,
                                      unsigned long size, const pt::ptree& schema,
                                      const std::string& name, bool zmlLayout, bool writeSummary) {
  // Returns before a parser exists, so the log gets neither samples nor a summary.
  if (size == 0) {
    HLOG_ERROR("[%s] PMemExerciseParser::%s: Sanity check failed", name.c_str(), "parseSlice");
    return false;
  }
  PMemExerciseParser parser(schema, log, zmlLayout, name);
  unsigned long pos = 0;
  bool ok = true;
  std::vector<unsigned char> buffer;
  for (;;) {
    if (pos >= size) break;
    // One byte is left over, too few for a length.
    if (pos + 2 > size) {
      ok = false;
      break;
    }
    unsigned char lengthBytes[2];
    if (!source.read(pos, lengthBytes, 2)) {
      ok = false;
      break;
    }
    const unsigned length = loadU16(lengthBytes);
    // A zero length ends the records without an error, even if bytes follow. Its own two bytes
    // count as parsed.
    if (length == 0) {
      pos += 2;
      break;
    }
    // The record claims more than is left. At position 5 of 10, a length of 4 would need 11 bytes.
    // Only the length bytes are added to the position.
    if (pos + 2 + length > size) {
      pos += 2;
      ok = false;
      break;
    }
    if (buffer.size() < length) buffer.resize(length);
    if (!source.read(pos + 2, buffer.data(), length)) {
      // A stream that ends before its stated size: the record is cut off.
      pos += 2;
      ok = false;
      break;
    }
    parser.processDataBuffer(buffer.data(), length);
    pos += 2 + length;
  }
  HLOG_DEBUG("[%s] PMemExerciseParser::%s: Receiced=%d Parsed=%d bytes", name.c_str(), "parseSlice",
             static_cast<int>(size), static_cast<int>(pos));
  // Runs after a cut-off walk too, so the records before the cut still end up in a finished log.
  parser.finalize();
  if (writeSummary) {
    auto summary = LogContainerFactory::create(log->getContainerType());
    // The two sizes differ when the walk stopped early, which lets a reader of the log see how far
    // it came.
    summary->setUint("binarySize", static_cast<unsigned>(size));
    summary->setUint("parsedSize", static_cast<unsigned>(pos));
    log->setContainer("zml.DeviceLog.parsingResume", summary);
  }
  return ok;
}

bool PMemExerciseParser::parseSlice(const std::shared_ptr<LogContainer>& log,
                                    const unsigned char* data, unsigned long size,
                                    const pt::ptree& schema, const std::string& name,
                                    bool zmlLayout) {
  // A null buffer is treated as empty, so parseRecords rejects it before the source is read.
  if (size != 0 && !data) size = 0;
  BufferSource source{data};
  // From a buffer, the summary is written only without the zml layout; the stream version below
  // asks for it in both layouts.
  return parseRecords(log, source, size, schema, name, zmlLayout, !zmlLayout);
}

bool PMemExerciseParser::parseSlice(const std::shared_ptr<LogContainer>& log, std::istream& stream,
                                    unsigned long size, const pt::ptree& schema,
                                    const std::string& name, bool zmlLayout) {
  // Reading starts at the stream's current position, and the stream is left wherever the walk
  // stops.
  StreamSource source{stream};
  return parseRecords(log, source, size, schema, name, zmlLayout, true);
}

}  // namespace Logging
