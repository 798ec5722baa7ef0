// Splitting decoded timelines into documents and files, and the embedded
// form of their samples.
#include "vexa/TimelineJsonFormatter.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include <boost/algorithm/string/trim.hpp>
#include <boost/date_time/posix_time/time_parsers.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/tokenizer.hpp>

#include "common/StringUtil.h"
#include "core/Log.h"
#include "vexa/ZmlDescriptor.h"

namespace BZML {

namespace pt = boost::property_tree;
namespace ptime = boost::posix_time;
using Util::Json::Array;
using Util::Json::Object;
using Util::Json::Value;

// Distributes the samples of a decoded timeline over documents and converts their attributes
// between nested and embedded form. split groups by source where asked, splitSamples collects each
// group in stores by time window and count, and writeSamples embeds the samples of a store and
// passes its document to output, which writes a numbered file or returns the text. The constructor
// looks up the attribute namespace in the descriptor, and the R-R conversions do nothing without
// it. The static functions at the end apply the conversions alone, on a temporary formatter. File
// numbers run on through all groups of one split call.
const std::string TimelineJsonFormatter::kSamplesNodeName = "Samples";
const std::string TimelineJsonFormatter::kSourceFieldName = "Source";
const std::string TimelineJsonFormatter::kAttributesNodeName = "Attributes";
const std::string TimelineJsonFormatter::kTimeStampFieldName = "TimeISO8601";

namespace {

// Keys below the namespace object of a sample's attributes: the R-R object holds its intervals
// either as an array under "IBI" or as text under "Data".
const char* const kRr = "R-R";
const char* const kIbi = "IBI";
const char* const kData = "Data";

// The member of an object value, or null when the value has none.
Value* member(Value& object, const std::string& key) {
  // get_obj raises a type error for anything but an object, so callers check the type first or
  // catch the error. The pointer returned leads into the object itself, which lets callers change
  // the member in place.
  Object& members = object.get_obj();
  auto found = members.find(key);
  return found == members.end() ? nullptr : &found->second;
}

// The "Samples" array of a value, or null when it is no object with one.
Array* samplesOf(Value& root) {
  // The type is tested first because member would raise for a value that is no object.
  if (root.type() != Value::obj_type) return nullptr;
  Value* samples = member(root, TimelineJsonFormatter::kSamplesNodeName);
  if (!samples || samples->type() != Value::array_type) return nullptr;
  return &samples->get_array();
}

// A decimal number 0-65535 without sign or spaces.
bool readUint16(const std::string& text, int& number) {
  // At most five digits keep the sum at 99999 or below, so the int cannot overflow before the
  // final range check. "65535" passes, "65536" does not.
  if (text.empty() || text.size() > 5) return false;
  number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return number <= 65535;
}

// The separator drops empty pieces: "800,,810," gives two pieces and "," gives none.
std::vector<std::string> splitPieces(const std::string& text) {
  std::vector<std::string> pieces;
  boost::char_separator<char> separator(",");
  boost::tokenizer<boost::char_separator<char>> tokens(text, separator);
  for (const std::string& piece : tokens) pieces.push_back(piece);
  return pieces;
}

// A printf integer conversion of the counter: flags, width and precision
// as printf reads them. Written by hand, as the pattern is caller text.
struct IntegerPattern {
  // The literal text around the conversion, filled in by parse once the whole pattern has been
  // accepted.
  std::string before;
  std::string after;
  bool left = false, plus = false, space = false, alternate = false, zero = false;
  int width = 0;
  // -1 means that no precision was given, which differs from a precision of 0 in format.
  int precision = -1;
  char conversion = 'd';

  // Parses the one '%' of the name; false when the name is no pattern.
  bool parse(const std::string& name) {
    const std::size_t percent = name.find('%');
    // A second '%' rejects the name, even as "%%", so there is exactly one place for the number.
    if (percent == std::string::npos || name.find('%', percent + 1) != std::string::npos)
      return false;
    std::size_t i = percent + 1;
    // Flags may come in any order and repeat. A '0' here is a flag, so the width starts at the
    // first digit from 1 to 9.
    for (; i < name.size(); ++i) {
      const char c = name[i];
      if (c == '-')
        left = true;
      else if (c == '+')
        plus = true;
      else if (c == ' ')
        space = true;
      else if (c == '#')
        alternate = true;
      else if (c == '0')
        zero = true;
      else
        break;
    }
    // The cap of 4096 keeps a long row of digits from overflowing the int and limits the padding
    // that format adds.
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
      width = std::min(width * 10 + (name[i] - '0'), 4096);
    if (i < name.size() && name[i] == '.') {
      // A '.' without digits means precision 0, as in printf.
      precision = 0;
      for (++i; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
        precision = std::min(precision * 10 + (name[i] - '0'), 4096);
    }
    if (i >= name.size()) return false;
    conversion = name[i];
    // Length modifiers and other conversions are refused, so "%ld" and "%s" are no patterns.
    if (std::string("diouxX").find(conversion) == std::string::npos) return false;
    before = name.substr(0, percent);
    after = name.substr(i + 1);
    return true;
  }

  // Builds the digits without sign or padding first, then the prefix, and fills up to the width
  // last, because zeros belong between prefix and digits while spaces belong outside both.
  std::string format(int number) const {
    const bool isSigned = conversion == 'd' || conversion == 'i';
    const unsigned int bits = static_cast<unsigned int>(number);
    unsigned long long magnitude = bits;
    // The number is widened before it is negated, as the smallest int has no positive counterpart
    // in int.
    if (isSigned && number < 0)
      magnitude = static_cast<unsigned long long>(-static_cast<long long>(number));
    const unsigned base = conversion == 'o'                          ? 8
                          : (conversion == 'x' || conversion == 'X') ? 16
                                                                     : 10;
    const char* digitSet = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string digits;
    while (magnitude != 0) {
      digits.insert(digits.begin(), digitSet[magnitude % base]);
      magnitude /= base;
    }
    // The loop yields no digit for 0. With precision 0 the text stays empty, which is what printf
    // does.
    if (digits.empty() && precision != 0) digits = "0";
    // Precision is a minimum number of digits: "%.3d" turns 7 into "007".
    if (precision > 0 && digits.size() < static_cast<std::size_t>(precision))
      digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
    std::string prefix;
    if (isSigned) {
      if (number < 0)
        prefix = "-";
      else if (plus)
        prefix = "+";
      else if (space)
        prefix = " ";
    }
    // The octal form gets its leading 0 only where precision has not already put one there.
    if (alternate && conversion == 'o' && (digits.empty() || digits[0] != '0'))
      digits.insert(0, "0");
    // Zero gets no "0x", as in printf.
    if (alternate && base == 16 && bits != 0) prefix += conversion == 'X' ? "0X" : "0x";
    std::string text = prefix + digits;
    if (text.size() < static_cast<std::size_t>(width)) {
      const std::size_t pad = static_cast<std::size_t>(width) - text.size();
      // '-' outranks '0', and a given precision switches zero padding off. Zeros go in behind the
      // prefix: "%+05d" turns 42 into "+0042".
      if (left)
        text.append(pad, ' ');
      else if (zero && precision < 0)
        text.insert(prefix.size(), pad, '0');
      else
        text.insert(0, pad, ' ');
    }
    return before + text + after;
  }
};

}  // namespace

// --- Options and stores -------------------------------------------------------

TimelineJsonFormatter::IFilenameAdaptor::~IFilenameAdaptor() = default;

const TimelineJsonFormatter::IFilenameAdaptor& TimelineJsonFormatter::Options::filenameAdaptor()
    const {
  // The fallback is built on first use and shared by all options without an adaptor. An adaptor
  // that is set must outlive the formatter using it.
  static const DummyFilenameAdaptor dummy;
  return adaptor ? *adaptor : dummy;
}

// Default times are not-a-date-time, which is how isTimed recognizes a store without a window.
TimelineJsonFormatter::TimeBasedSampleStore::TimeBasedSampleStore(const Options& options)
    : TimeBasedSampleStore(ptime::ptime(), ptime::ptime(), options) {}

// The document starts with an empty sample array, since samples and isFull both expect to find one
// there.
TimelineJsonFormatter::TimeBasedSampleStore::TimeBasedSampleStore(ptime::ptime start,
                                                                  ptime::ptime end,
                                                                  const Options& options)
    : mDocument(Object{{kSamplesNodeName, Value(Array())}}),
      mOptions(options),
      mStart(start),
      mEnd(end) {}

Array& TimelineJsonFormatter::TimeBasedSampleStore::samples() {
  return mDocument.get_obj()[kSamplesNodeName].get_array();
}

// Leaves the time span alone. It also takes the first sample of a timed store, whose span was
// already set to that sample's time.
bool TimelineJsonFormatter::TimeBasedSampleStore::store(Value sample) {
  samples().push_back(std::move(sample));
  return true;
}

bool TimelineJsonFormatter::TimeBasedSampleStore::isInTimeLimitBelow(ptime::ptime time) const {
  // Measured from the latest time held, so the whole span stays shorter than the window. With 7
  // days and an end of January 8, 00:00, a sample of January 1, 00:00 is exactly 168 hours away
  // and is refused.
  return mEnd - time < ptime::hours(24 * static_cast<long>(mOptions.timeWindowDays));
}

bool TimelineJsonFormatter::TimeBasedSampleStore::isInTimeLimitAbove(ptime::ptime time) const {
  // The same limit in the other direction, measured from the earliest time held.
  return time - mStart < ptime::hours(24 * static_cast<long>(mOptions.timeWindowDays));
}

bool TimelineJsonFormatter::TimeBasedSampleStore::store(Value& sample, ptime::ptime time) {
  // A time inside the span needs no widening. Both times must be set and the new one valid;
  // splitSamples checks this before it calls.
  if (mStart <= time && time <= mEnd) {
  } else if (time < mStart && isInTimeLimitBelow(time)) {
    mStart = time;
  } else if (time > mEnd && isInTimeLimitAbove(time)) {
    mEnd = time;
  } else {
    return false;
  }
  // The sample is moved only after it has been accepted, so on false the caller can still offer it
  // to the next store.
  samples().push_back(std::move(sample));
  return true;
}

bool TimelineJsonFormatter::TimeBasedSampleStore::isFull() const {
  if (mOptions.maxSamplesPerDocument == 0) return false;
  const Value& list = mDocument.get_obj().at(kSamplesNodeName);
  return list.get_array().size() >= mOptions.maxSamplesPerDocument;
}

void TimelineJsonFormatter::TimeBasedSampleStore::clear() { samples().clear(); }

// --- The formatter ------------------------------------------------------------

TimelineJsonFormatter::TimelineJsonFormatter(std::weak_ptr<ZmlDescriptor> descriptor,
                                             const Options& options, const std::string& outputName)
    : mOptions(options), mRrCapable(false), mFileCounter(0), mOutputName(outputName) {
  std::shared_ptr<ZmlDescriptor> set = descriptor.lock();
  // When the descriptor is gone, the namespace stays empty and both R-R conversions return at
  // once.
  if (!set) return;
  const std::string base = kSamplesNodeName;
  const struct {
    std::string path;
    const char* ns;
  } candidates[] = {
      {base + ".TimelineSample." + kAttributesNodeName + ".varkel/zml.R-R.IBI", "varkel/zml"},
      {base + "." + kAttributesNodeName + ".varkel/zml.R-R.IBI", "varkel/zml"},
      {base + ".TimelineSample." + kAttributesNodeName + ".zml.R-R.IBI", "zml"},
      {base + "." + kAttributesNodeName + ".zml.R-R.IBI", "zml"},
  };
  // The first path known to the descriptor decides the namespace, so the order of the candidates
  // is their priority.
  for (const auto& candidate : candidates) {
    if (set->getDescriptor(candidate.path)) {
      mNamespace = candidate.ns;
      mRrCapable = true;
      return;
    }
  }
}

std::vector<std::string> TimelineJsonFormatter::split(Value& root) {
  std::vector<std::string> list;
  // output raises the counter before use, so the files of each call are numbered from 1.
  mFileCounter = 0;
  Array* samples = samplesOf(root);
  // A value without a sample array is put out whole, as a single document.
  if (!samples) {
    output(root, list);
    return list;
  }
  bool differ = false;
  if (mOptions.splitBySource) {
    std::string previous;
    bool first = true;
    // The loop runs through all samples even after a difference is found. A "Source" that is no
    // string therefore raises here, before any sample has been moved out of the input.
    for (Value& sample : *samples) {
      if (sample.type() != Value::obj_type) continue;
      const Value* source = member(sample, kSourceFieldName);
      // Samples without a source share one group, named by the field name itself.
      const std::string name = source ? source->get_str() : kSourceFieldName;
      if (!first && !previous.empty() && name != previous) differ = true;
      previous = name;
      first = false;
    }
  }
  if (!differ) {
    splitSamples(root, list);
    return list;
  }

  // The map sorts by name, so documents follow the order of the source names and not that of the
  // input. Within a group the samples keep their order.
  std::map<std::string, Value> bySource;
  for (Value& sample : *samples) {
    if (sample.type() != Value::obj_type) continue;
    const Value* source = member(sample, kSourceFieldName);
    const std::string name = source ? source->get_str() : kSourceFieldName;
    auto group = bySource.find(name);
    if (group == bySource.end())
      group = bySource.emplace(name, Value(Object{{kSamplesNodeName, Value(Array())}})).first;
    group->second.get_obj()[kSamplesNodeName].get_array().push_back(std::move(sample));
  }
  // What remains are moved-out samples and entries that were no objects; the latter reach no
  // document.
  samples->clear();
  // The result is not evaluated, so a group that cannot be written does not keep the next ones
  // from being tried. The list names what was written.
  for (auto& [name, group] : bySource) splitSamples(group, list);
  return list;
}

bool TimelineJsonFormatter::splitSamples(Value& object, std::vector<std::string>& list) {
  Array* samples = samplesOf(object);
  if (!samples) return true;
  // A list, because its iterators stay valid while other stores are added or erased.
  std::list<TimeBasedSampleStore> stores;

  // Writing failed at sample i: the samples placed so far leave the input,
  // the others stay.
  const auto failedAt = [&](std::size_t i) {
    // Sample i is already in a store, so it leaves the input with those before it.
    samples->erase(samples->begin(), samples->begin() + static_cast<std::ptrdiff_t>(i + 1));
    return false;
  };
  // Writes the store when it is full; false when writing failed.
  const auto flushIfFull = [&](std::list<TimeBasedSampleStore>::iterator store) {
    if (!store->isFull()) return true;
    const bool written = writeSamples(*store, list);
    // The store goes whether or not it was written. Its iterator is invalid from here on, so
    // callers must not touch it after this call.
    stores.erase(store);
    return written;
  };
  const auto untimedStore = [&]() {
    for (auto it = stores.begin(); it != stores.end(); ++it)
      if (!it->isTimed()) return it;
    stores.emplace_back(mOptions);
    return std::prev(stores.end());
  };

  for (std::size_t i = 0; i < samples->size(); ++i) {
    Value& sample = (*samples)[i];
    if (sample.type() != Value::obj_type) continue;
    // Without a window there is one open store at a time. With a maximum of 2, five samples give
    // documents of 2, 2 and 1.
    if (mOptions.timeWindowDays == 0) {
      auto store =
          stores.empty() ? stores.emplace(stores.end(), mOptions) : std::prev(stores.end());
      store->store(std::move(sample));
      if (!flushIfFull(store)) return failedAt(i);
      continue;
    }

    ptime::ptime time;
    try {
      const Value* stamp = member(sample, kTimeStampFieldName);
      if (!stamp) throw std::runtime_error("the sample has no " + kTimeStampFieldName);
      time = iso8601TimeConversion(stamp->get_str());
    } catch (const std::exception& e) {
      HLOG_ERROR("TimelineJsonFormatter::splitSamples: %s", e.what());
      // A missing or unreadable time does not lose the sample; it goes to the untimed store below.
      time = ptime::ptime();
    }

    if (time.is_not_a_date_time()) {
      auto store = untimedStore();
      store->store(std::move(sample));
      if (!flushIfFull(store)) return failedAt(i);
      continue;
    }
    bool taken = false;
    // The first store that accepts the sample gets it and may grow by it. With 7 days, samples of
    // January 1, 10 and 3 give one store with the 1st and 3rd and another with the 10th.
    for (auto store = stores.begin(); store != stores.end(); ++store) {
      if (!store->isTimed() || !store->store(sample, time)) continue;
      taken = true;
      if (!flushIfFull(store)) return failedAt(i);
      // Leaving the loop here is required, as the store may just have been erased and the iterator
      // could not be advanced.
      break;
    }
    if (!taken) {
      // The new window starts as a single point in time and can grow in both directions.
      auto store = stores.emplace(stores.end(), time, time, mOptions);
      store->store(std::move(sample));
      if (!flushIfFull(store)) return failedAt(i);
    }
  }
  // All samples are in stores by now, so the input is empty even if one of the writes below fails.
  samples->clear();
  for (TimeBasedSampleStore& store : stores)
    if (!writeSamples(store, list)) return false;
  return true;
}

bool TimelineJsonFormatter::writeSamples(TimeBasedSampleStore& store,
                                         std::vector<std::string>& list) {
  for (Value& sample : store.samples()) {
    if (sample.type() != Value::obj_type) continue;
    // Must come before embedAttributes, which turns the attributes into a string that can no
    // longer be searched for R-R data.
    convertIBItoData(sample);
    embedAttributes(sample);
  }
  const bool written = output(store.document(), list);
  // The samples are dropped after a failed write too.
  store.clear();
  return written;
}

std::string TimelineJsonFormatter::fileName(const std::string& outputName, int number) {
  IntegerPattern pattern;
  if (pattern.parse(outputName)) {
    std::string name = pattern.format(number);
    // Limits how far a large width can stretch the name. "a%100d.txt" has 10 characters, so its
    // result is cut to 19; this also cuts off ".txt", and the next line adds ".json".
    if (name.size() > outputName.size() + 9) name.resize(outputName.size() + 9);
    if (boost::filesystem::path(name).extension().empty()) name += ".json";
    return name;
  }
  const boost::filesystem::path path(outputName);
  std::string extension = path.extension().string();
  if (extension.empty()) extension = ".json";
  // "out/run.txt" with number 3 gives "out/run-3.txt".
  return (path.parent_path() / (path.stem().string() + "-" + std::to_string(number) + extension))
      .string();
}

bool TimelineJsonFormatter::output(const Value& value, std::vector<std::string>& list) {
  if (mOutputName.empty()) {
    list.push_back(Util::Json::write(value));
    return true;
  }
  try {
    // Counted before the attempt, so the number of a failed file is not used again within the
    // call.
    ++mFileCounter;
    const std::string name = fileName(mOutputName, mFileCounter);
    const std::string path = mOptions.filenameAdaptor().convert(name);
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out) {
      HLOG_ERROR("TimelineJsonFormatter::output: error in creating file");
      return false;
    }
    out << Util::Json::write(value);
    // Closing flushes the buffer, so the check after it also sees errors that appear only then.
    out.close();
    if (out.fail()) {
      HLOG_ERROR("TimelineJsonFormatter::output: error in writing file");
      return false;
    }
    // The list receives the name before the adaptor changed it, not the path that was opened.
    list.push_back(name);
    return true;
  } catch (const std::exception& e) {
    HLOG_ERROR("TimelineJsonFormatter::output: %s", e.what());
    return false;
  }
}

ptime::ptime TimelineJsonFormatter::iso8601TimeConversion(const std::string& text) {
  // 23 characters of date and time with milliseconds, plus 6 of offset.
  if (text.size() != 29) return ptime::ptime();
  std::string stamp = text.substr(0, 23);
  // time_from_string expects a space between date and time.
  for (char& c : stamp)
    if (c == 'T') c = ' ';
  ptime::ptime time = ptime::time_from_string(stamp);
  const std::string zone = text.substr(23);
  std::vector<std::string> parts;
  boost::char_separator<char> separator(":");
  boost::tokenizer<boost::char_separator<char>> tokens(zone, separator);
  for (const std::string& part : tokens) parts.push_back(part);
  if (parts.size() != 2) return time;
  const int hours = boost::lexical_cast<int>(parts[0]);
  int minutes = boost::lexical_cast<int>(parts[1]);
  // The sign stands only before the hours, so the minutes have to take it over: "-03:30" means -3
  // hours and -30 minutes.
  if (hours < 0) minutes = -minutes;
  return time + ptime::hours(hours) + ptime::minutes(minutes);
}

// --- The embedded form ----------------------------------------------------------

void TimelineJsonFormatter::convertIBItoData(Value& sample) {
  if (!mRrCapable) return;
  try {
    Value* attributes = member(sample, kAttributesNodeName);
    if (!attributes) return;
    Value* ns = member(*attributes, mNamespace);
    if (!ns) return;
    Value* rr = member(*ns, kRr);
    if (!rr) return;
    // Existing text takes precedence, and the sample is then left unchanged.
    if (member(*rr, kData)) return;
    Value* ibi = member(*rr, kIbi);
    if (!ibi) return;
    std::string data;
    for (const Value& interval : ibi->get_array()) {
      // Entries that are no integers are left out: 800, "x", 810 gives "800,810".
      if (!interval.isInteger()) continue;
      if (!data.empty()) data += ',';
      data += std::to_string(static_cast<std::int32_t>(interval.get_int64()));
    }
    // The object is changed only once the text is complete, so an "IBI" that is no array raises
    // earlier and leaves the sample as it was.
    Object& members = rr->get_obj();
    members[kData] = Value(data);
    members.erase(kIbi);
  } catch (const std::exception& e) {
    HLOG_ERROR("TimelineJsonFormatter::convertIBItoData: %s", e.what());
  }
}

void TimelineJsonFormatter::embedAttributes(Value& sample) {
  try {
    Value& attributes = sample.get_obj()[kAttributesNodeName];
    attributes.get_obj();  // raises the type error for anything but an object
    // The text is finished before it replaces the object it was made from. Attributes that are
    // already a string raised in the line above, so they are not embedded twice.
    attributes = Value(Util::Json::write(attributes));
  } catch (const std::exception& e) {
    HLOG_ERROR("TimelineJsonFormatter::embedAttributes: %s", e.what());
  }
}

void TimelineJsonFormatter::expandAttributes(Value& sample) {
  try {
    Value* attributes = member(sample, kAttributesNodeName);
    // Attributes that are already an object need no expanding.
    if (!attributes || attributes->type() != Value::str_type) return;
    const std::string text = boost::algorithm::trim_copy(attributes->get_str());
    if (text.empty() || text[0] != '{') return;
    Value parsed;
    // Parsed into a separate value, so text that is no JSON object stays in the sample unchanged.
    if (Util::Json::read(text, parsed) && parsed.type() == Value::obj_type)
      *attributes = std::move(parsed);
  } catch (const std::exception& e) {
    HLOG_ERROR("TimelineJsonFormatter::expandAttributes: %s", e.what());
  }
}

void TimelineJsonFormatter::convertDatatoIBI(Value& sample) {
  if (!mRrCapable) return;
  try {
    Value* attributes = member(sample, kAttributesNodeName);
    // Attributes that are still text are passed over, so expandAttributes has to run first.
    if (!attributes || attributes->type() != Value::obj_type) return;
    Value* ns = member(*attributes, mNamespace);
    // Raised to reach the log in the handler below; the error does not leave this method.
    if (!ns) throw std::runtime_error("no " + mNamespace + " attributes");
    Value* rr = member(*ns, kRr);
    if (!rr) return;
    Value* data = member(*rr, kData);
    if (!data) throw std::runtime_error("no R-R Data");
    if (data->type() != Value::str_type || data->get_str().empty()) return;
    // The pieces are copies, needed because erasing the member makes the data pointer invalid.
    const std::vector<std::string> pieces = splitPieces(data->get_str());
    Object& members = rr->get_obj();
    members.erase(kData);
    if (pieces.empty()) return;
    Array intervals;
    for (const std::string& piece : pieces) {
      int number = 0;
      // Each interval must fit 16 bits without sign, so "70000" or "-5" ends the conversion.
      if (!readUint16(piece, number))
        throw std::runtime_error("R-R interval '" + piece + "' is no number");
      intervals.push_back(Value(number));
    }
    members[kIbi] = Value(std::move(intervals));
  } catch (const std::exception& e) {
    HLOG_ERROR("TimelineJsonFormatter::convertDatatoIBI: %s", e.what());
  }
}

void TimelineJsonFormatter::expandAttributes(pt::ptree& sample) {
  auto attributes = sample.find(kAttributesNodeName);
  // A node with children has been expanded already; embedded text is a node with data alone.
  if (attributes == sample.not_found() || !attributes->second.empty()) return;
  const std::string text = boost::algorithm::trim_copy(attributes->second.data());
  if (text.empty() || text[0] != '{') return;
  try {
    attributes->second = Util::jsonStringToTree(text);
  } catch (const std::exception&) {
    // Text that is no JSON stays as it is.
  }
}

void TimelineJsonFormatter::convertDatatoIBI(pt::ptree& sample) {
  if (!mRrCapable) return;
  const auto rr = sample.get_child_optional(
      pt::ptree::path_type(kAttributesNodeName + "." + mNamespace + "." + kRr, '.'));
  if (!rr) return;
  auto data = rr->find(kData);
  if (data == rr->not_found() || data->second.data().empty()) return;
  const std::vector<std::string> pieces = splitPieces(data->second.data());
  if (pieces.empty()) return;
  pt::ptree intervals;
  // A property tree represents an array as children with empty keys. The pieces stay text here and
  // are not checked as numbers.
  for (const std::string& piece : pieces)
    intervals.push_back(pt::ptree::value_type("", pt::ptree(piece)));
  // erase needs an ordinary iterator instead of the one find returns. It yields the position
  // behind "Data", so "IBI" takes the same place among its siblings.
  auto place = rr->to_iterator(data);
  place = rr->erase(place);
  rr->insert(place, pt::ptree::value_type(kIbi, intervals));
}

void TimelineJsonFormatter::embedNodes(std::weak_ptr<ZmlDescriptor> descriptor, Value& root) {
  Array* samples = samplesOf(root);
  if (!samples) return;
  // This formatter serves the conversions alone; nothing is put out through it. Its constructor
  // settles whether R-R data is converted.
  TimelineJsonFormatter formatter(std::move(descriptor), Options(), "");
  for (Value& sample : *samples) {
    if (sample.type() != Value::obj_type) continue;
    formatter.convertIBItoData(sample);
    formatter.embedAttributes(sample);
  }
}

void TimelineJsonFormatter::expandEmbeddedNodes(std::weak_ptr<ZmlDescriptor> descriptor,
                                                Value& root) {
  Array* samples = samplesOf(root);
  if (!samples) return;
  TimelineJsonFormatter formatter(std::move(descriptor), Options(), "");
  try {
    for (Value& sample : *samples) {
      if (sample.type() != Value::obj_type) continue;
      // The text must become an object first, as convertDatatoIBI looks for its members.
      formatter.expandAttributes(sample);
      formatter.convertDatatoIBI(sample);
    }
  } catch (const std::exception& e) {
    HLOG_ERROR("TimelineJsonFormatter::expandEmbeddedNodes: %s", e.what());
  }
}

void TimelineJsonFormatter::expandEmbeddedNodes(std::weak_ptr<ZmlDescriptor> descriptor,
                                                pt::ptree& tree) {
  auto samples = tree.find(kSamplesNodeName);
  if (samples == tree.not_found()) return;
  TimelineJsonFormatter formatter(std::move(descriptor), Options(), "");
  for (auto& [key, sample] : samples->second) {
    // Array elements have empty keys, so a named child is no sample.
    if (!key.empty()) continue;
    formatter.expandAttributes(sample);
    formatter.convertDatatoIBI(sample);
  }
}

}  // namespace BZML
