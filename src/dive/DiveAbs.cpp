// The dive computer base: the memory image, the ring header and its check,
// the forward and reverse walks over the dive-log ring, and the block
// parsers that turn each dive's blocks into a dive tree.
#include "dive/DiveAbs.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/Log.h"
#include "dive/DiveTables.h"

namespace DiveDecode {

// The texts of decoded values by the value's bits: a sample value is one
// of few thousand numbers in a dive, and its 17-digit text costs more than
// the look-up. Direct-mapped; a clash makes the text again.
class ValueTexts {
 public:
  // Marks every slot as unused. The length and text of a slot are not set until assign() fills it,
  // so they may be read only after its bits have matched.
  ValueTexts() {
    for (Entry& entry : mEntries) entry.bits = kEmpty;
  }

  // The text the tree's own number translator writes for value (17
  // significant digits, so the text reads back as the same number).
  void assign(double value, std::string& text) {
    // The comparison is by bit pattern, not by value, so 0.0 and -0.0 keep separate texts.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // The top 12 bits of the product choose one of 4096 slots. Taking low bits of the value itself
    // would not do: doubles of small whole numbers have only zeros there and would all share one
    // slot.
    Entry& entry = mEntries[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kIndexBits)];
    if (entry.bits == bits) {
      text.assign(entry.text, entry.length);
      return;
    }
    char made[32];
    // At 17 significant digits the longest text has 24 characters (sign, digits, point and a
    // three-digit exponent), so the buffer cannot run out and the error code need not be looked
    // at.
    const auto end = std::to_chars(made, made + sizeof made, value, std::chars_format::general, 17).ptr;
    const auto length = static_cast<std::size_t>(end - made);
    text.assign(made, length);
    // A text of 24 characters does not fit a slot. It is returned all the same but not stored, and
    // the slot keeps its former value.
    if (length <= sizeof entry.text) {
      entry.bits = bits;
      entry.length = static_cast<std::uint8_t>(length);
      std::memcpy(entry.text, made, length);
    }
  }

 private:
  static constexpr unsigned kIndexBits = 12;
  // A NaN: decoded values are finite.
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  // The members add up to 32 bytes, which makes the table 128 KB. That is why it belongs on the
  // heap and not on a stack.
  struct Entry {
    std::uint64_t bits;
    std::uint8_t length;
    char text[23];
  };
  std::array<Entry, std::size_t{1} << kIndexBits> mEntries;
};

}  // namespace DiveDecode

namespace {

// Little-endian: the bytes 0x34 0x12 give 0x1234.
std::uint16_t le16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

using ptree = boost::property_tree::ptree;

// The tree copies what it is given (it has no moves), so children are
// appended empty from a prototype and filled in place: no subtree is ever
// copied.
const ptree::value_type kLogPrototype("log", ptree());
const ptree::value_type kSamplePrototype("Sample", ptree());
const ptree::value_type kTimePrototype("Time", ptree());

// The returned reference stays good while further children are appended, since the tree keeps each
// child in a node of its own. ParseParam and placeEvents rely on this.
ptree& append(ptree& tree, const ptree::value_type& prototype) {
  return tree.push_back(prototype)->second;
}

// The key is taken as one name; a dot in it does not open a path as it would with put or
// add_child.
ptree& append(ptree& tree, const char* key) {
  return tree.push_back(ptree::value_type(key, ptree()))->second;
}

// A child with the text, appended without path parsing.
void addText(ptree& tree, const ptree::value_type& prototype, std::string text) {
  append(tree, prototype).data() = std::move(text);
}

// The keys of the event trees.
const ptree::value_type kTypePrototype("Type", ptree());
const ptree::value_type kActivePrototype("Active", ptree());
const ptree::value_type kGasNumberPrototype("GasNumber", ptree());
const ptree::value_type kPressurePrototype("Pressure", ptree());

void addTime(ptree& tree, std::uint32_t seconds) {
  char text[16];
  // A 32-bit number has at most 10 digits. to_chars writes no terminator, so the text is bounded
  // by the end pointer.
  const auto end = std::to_chars(text, text + sizeof text, seconds).ptr;
  append(tree, kTimePrototype).data().assign(text, end);
}

// The keys of the sample values, one prototype each.
const ptree::value_type kTimeToSurfacePrototype("TimeToSurface", ptree());
const ptree::value_type kCeilingPrototype("Ceiling", ptree());
const ptree::value_type kDepthPrototype("Depth", ptree());
const ptree::value_type kTankPressurePrototype("TankPressure", ptree());
const ptree::value_type kNoDecTimePrototype("NoDecTime", ptree());
const ptree::value_type kTemperaturePrototype("Temperature", ptree());

// One sample descriptor (code, rate, flags) as the row decoder uses it.
struct ValueRule {
  ValueRule() = default;
  // Splits the flags byte: bits 0 and 1 are the size code, bits 2 to 6 the divisor code, bit 7 the
  // sign. For example 0x91 means a signed value of two bytes with divisor code 4, a tenth.
  explicit ValueRule(const std::uint8_t* descriptor)
      : code(descriptor[0]),
        rate(descriptor[1]),
        sizeCode(descriptor[2] & 3),
        isSigned((descriptor[2] & 0x80) != 0),
        divisor((descriptor[2] >> 2) & 0x1F),
        // Size codes 2 and 3 take one byte in a row and fail when decoded.
        width(sizeCode == 1 ? 2 : 1) {}

  std::uint8_t code = 0;
  std::uint8_t rate = 0;
  std::uint8_t sizeCode = 0;
  bool isSigned = false;
  std::uint8_t divisor = 0;
  // Must stay declared after sizeCode: members are initialised in the order of declaration, and
  // the constructor derives the width from the size code.
  std::uint8_t width = 1;
};

// The value of raw by the rule's divisor; false for a divisor without a
// meaning.
bool scale(const ValueRule& rule, std::int32_t raw, double& value) {
  value = raw;
  switch (rule.divisor) {
    case 0:
      return true;
    case 1:
      value *= 0.5;
      return true;
    case 2:
      value *= 0.25;
      return true;
    case 3:
      value /= 5;
      return true;
    case 4:
      value /= 10;
      return true;
    case 5:
      value /= 50;
      return true;
    case 6:
      value /= 100;
      return true;
    case 7:
      value /= 1000;
      return true;
    default:
      HLOG_ERROR("Invalid record divisor %d", static_cast<int>(rule.divisor));
      return false;
  }
}

// The value in SI units and its key by the rule's code; null for an
// unknown code.
const ptree::value_type* toSi(const ValueRule& rule, double& value) {
  switch (rule.code) {
    case 'a':
      value *= 60;
      return &kTimeToSurfacePrototype;
    case 'c':
      return &kCeilingPrototype;
    case 'd':
      return &kDepthPrototype;
    case 'h':
      value *= 100000;
      return &kTankPressurePrototype;
    case 'n':
      value *= 60;
      return &kNoDecTimePrototype;
    case 't':
      value += 273.15;
      return &kTemperaturePrototype;
    default:
      HLOG_ERROR("Unknown record '%c'", rule.code);
      return nullptr;
  }
}

// The last "Sample" of "Samples", or null.
ptree* lastSample(ptree& samples) {
  for (auto it = samples.rbegin(); it != samples.rend(); ++it)
    if (it->first == "Sample") return &it->second;
  return nullptr;
}

// Looks at direct children only and does not parse the key as a path.
ptree* childOf(ptree& tree, const char* key) {
  const auto it = tree.find(key);
  return it == tree.not_found() ? nullptr : &it->second;
}

// The sample's "Time" as the tree's translator reads it: plain decimal
// digits (what the decoders write) read directly, any other text through
// the translator.
std::optional<std::uint64_t> timeOf(const ptree& sample) {
  const auto time = sample.get_child_optional("Time");
  if (!time) return std::nullopt;
  const std::string& text = time->data();
  std::uint64_t value = 0;
  // Nineteen digits are the most that fit 64 bits whatever they are (20 digits can exceed
  // 18446744073709551615). Longer texts, signs and spaces go to the translator.
  const char* const end = text.data() + text.size();
  if (!text.empty() && text.size() <= 19 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      std::from_chars(text.data(), end, value).ptr == end)
    return value;
  const auto read = time->get_value_optional<std::uint64_t>();
  return read ? std::optional<std::uint64_t>(*read) : std::nullopt;
}

// Decodes one value of bytes (its first width bytes) by the rule and
// appends it to sample; false for a descriptor that cannot be decoded. A
// "no data" value adds nothing.
bool appendValue(const ValueRule& rule, const std::uint8_t bytes[2], ptree& sample,
                 DiveDecode::ValueTexts& texts) {
  // Checked first, because for these size codes the callers have read no bytes.
  if (rule.sizeCode >= 2) {
    HLOG_ERROR("Invalid record size %d", static_cast<int>(rule.sizeCode));
    return false;
  }
  std::int32_t raw = 0;
  bool noData = false;
  // The end of each range means "no data": 0xFF for an unsigned byte, but 0x80 for a signed one,
  // where 0xFF is the ordinary value -1. Words follow the same pattern with 65535 and -32768.
  if (rule.sizeCode == 0) {
    raw = rule.isSigned ? static_cast<std::int8_t>(bytes[0]) : bytes[0];
    noData = raw == (rule.isSigned ? -128 : 255);
  } else {
    const std::uint16_t word = le16(bytes);
    raw = rule.isSigned ? static_cast<std::int16_t>(word) : word;
    noData = raw == (rule.isSigned ? -32768 : 65535);
  }
  // Success without a child: the caller still steps over the bytes, so the following values stay
  // aligned. The divisor and the code are not examined in this case.
  if (noData) return true;
  double value = 0;
  if (!scale(rule, raw, value)) return false;
  const ptree::value_type* prototype = toSi(rule, value);
  if (!prototype) return false;
  // The child is appended only after every check has passed, so a failing value leaves the sample
  // as it was.
  texts.assign(value, append(sample, *prototype).data());
  return true;
}

// Reads a sample block's rows from the ring as ReadLog and AddLogOffset
// do, with the ring's bounds taken once: from a position outside the data
// area it reads the same bytes again, as they do.
class RowReader {
 public:
  RowReader(const std::uint8_t* memory, std::uint32_t start, std::uint32_t length,
            std::uint32_t position, bool advances)
      : mData(memory + start), mLength(length), mAdvances(advances) {
    // Maps a position to an index in the ring. With a start of 100 and a length of 50, position 90
    // gives 40, the same byte as 140. The outer remainder turns a full length into 0, and the test
    // for an empty ring avoids a division by zero.
    if (length != 0)
      mRelative = position >= start ? (position - start) % length
                                    : (length - (start - position) % length) % length;
  }

  // The next width (1 or 2) bytes into bytes.
  void read(std::uint8_t bytes[2], std::uint32_t width) const {
    if (mLength == 0) {
      bytes[0] = bytes[1] = 0;
      return;
    }
    bytes[0] = mData[mRelative];
    // The second byte of a word at the last ring position comes from the first: with a length of
    // 50, index 49 is followed by index 0.
    if (width == 2) bytes[1] = mData[mRelative + 1 == mLength ? 0 : mRelative + 1];
  }

  void advance(std::uint32_t width) {
    // This return also protects the loop below, which would not end for a length of 0: ParseParam
    // passes the result of IsValidLogOffset, and that is false for an empty ring.
    if (!mAdvances) return;
    mRelative += width;
    while (mRelative >= mLength) mRelative -= mLength;
  }

 private:
  const std::uint8_t* mData;
  std::uint32_t mLength;
  bool mAdvances;
  std::uint32_t mRelative = 0;
};

// Every row of the alarm table names an event group and an event name.
constexpr bool alarmRowsInRange() {
  for (const DiveTables::AlarmConversion& row : DiveTables::aConvert)
    if (row.eventType >= std::size(DIVEEVENTTYPES) || row.eventName >= std::size(DIVEEVENTNAME))
      return false;
  return true;
}
// Lets convertAlarmRow index both name tables without a check. A new table row with a number out
// of range stops the build.
static_assert(alarmRowsInRange());

}  // namespace

// What one ring walk (forward and reverse together) has covered. It lives
// on the stack: a walk makes no allocation of its own beyond the trees
// (a large one would have the allocator sort all the small blocks freed
// before it, such as a previous walk's trees, at the start of this one).
struct DiveAbs::Walk {
  explicit Walk(std::uint32_t length) : ringLength(length) {}

  // Whether the slice may be parsed; logs why not.
  bool admit(std::uint32_t address, std::uint16_t size) {
    // parseSlice subtracts the header size from the slice size, which would wrap to a huge number
    // for a smaller slice.
    if (size < kSliceHeaderSize) {
      HLOG_ERROR("Log slice at %u of %u bytes is shorter than its header", address,
                 static_cast<unsigned>(size));
      return false;
    }
    // The address must have passed IsValidLogOffset, since the bitset is indexed without a check.
    // As the reverse walk uses the same object, it also stops where it meets a slice the forward
    // walk has parsed.
    if (visited[address]) {
      HLOG_ERROR("Log chain returns to slice %u", address);
      return false;
    }
    // Slices that do not overlap cannot add up to more than the ring. The test bounds the work on
    // a chain whose slices overlap at different addresses.
    if (covered + size > ringLength) {
      HLOG_ERROR("Log slices cover more than the ring (%u + %u > %u bytes)", covered,
                 static_cast<unsigned>(size), ringLength);
      return false;
    }
    visited[address] = true;
    covered += size;
    return true;
  }

  // One bit for each address of the image, set where an admitted slice begins.
  std::bitset<kMemorySize> visited;
  std::uint32_t ringLength;
  std::uint32_t covered = 0;
};

DiveDecode::ValueTexts& DiveAbs::valueTexts() {
  // Made at the first decoded value, so a device that never parses a dive does not pay for the
  // table. It is kept for later dives, which often repeat the same values.
  if (!mValueTexts) mValueTexts = std::make_unique<DiveDecode::ValueTexts>();
  return *mValueTexts;
}

DiveAbs::DiveAbs(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache)
    : CspEndDevice(std::move(host), cache) {}

DiveAbs::DiveAbs(std::shared_ptr<Tessarine::ProtocolHost> host, bool flag)
    : CspEndDevice(std::move(host), flag), mSerialNumber(kUnknownSerial) {}

DiveAbs::DiveAbs(const NspExtendedDeviceInfo& info, std::shared_ptr<Tessarine::ProtocolHost> host)
    : CspEndDevice(info, std::move(host)) {}

// Defined here because ValueTexts is a complete type in this file, which destroying the text table
// requires.
DiveAbs::~DiveAbs() = default;

// Copies the image and the decoding state. The base part, the text table and the row budget stay
// those of the target.
DiveAbs& DiveAbs::operator=(const DiveAbs& other) {
  if (this == &other) return *this;
  const std::uint32_t bytes = std::min<std::uint32_t>(GetDeviceConfig().memorySize, kMemorySize);
  std::memcpy(mMemory.data(), other.mMemory.data(), bytes);
  mRecordConfig = other.mRecordConfig;
  mSerialNumber = other.mSerialNumber;
  mVersion = other.mVersion;
  mParamCount = other.mParamCount;
  mCurrentTime = other.mCurrentTime;
  mSampleInterval = other.mSampleInterval;
  mLastState = other.mLastState;
  return *this;
}

std::string DiveAbs::GetDeviceSerialNumber() const { return mSerialNumber; }

std::string DiveAbs::GetDeviceVersion() const {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d", mVersion[0], mVersion[1], mVersion[2]);
  return text;
}

std::uint8_t* DiveAbs::GetMemoryPointer() { return mMemory.data(); }

void DiveAbs::SetVersion(std::uint8_t major, std::uint8_t minor, std::uint8_t patch) {
  mVersion = {major, minor, patch};
}

// --- The ring -----------------------------------------------------------------------

std::uint32_t DiveAbs::dataStart() const {
  return std::uint32_t{GetDeviceConfig().logAreaStart} + kRingHeaderSize;
}

std::uint32_t DiveAbs::dataEnd() const {
  const Config& config = GetDeviceConfig();
  return std::uint32_t{config.logAreaStart} + config.logAreaSize;
}

std::uint32_t DiveAbs::dataLength() const {
  const Config& config = GetDeviceConfig();
  // The ring must lie inside the image and hold more than its header.
  if (config.logAreaSize <= kRingHeaderSize) return 0;
  // The sum is formed in 32 bits, so two large 16-bit settings cannot wrap round and pass. A
  // result of 0 is the sign of an unusable ring for all methods below.
  if (std::uint32_t{config.logAreaStart} + config.logAreaSize > kMemorySize) return 0;
  return config.logAreaSize - kRingHeaderSize;
}

// An XOR over the bytes, seeded with the low byte of the count. The bytes 1, 2, 4 with n = 3 give
// 4. With n of 0 or less no byte is read.
std::uint8_t DiveAbs::CalcCRC(const std::uint8_t* data, int n) const {
  auto crc = static_cast<std::uint8_t>(n);
  for (int i = 0; i < n; ++i) crc ^= data[i];
  return crc;
}

// The expected value stands directly behind the n bytes, so data must have n + 1 readable bytes.
bool DiveAbs::IsCrcOk(const std::uint8_t* data, int n) const {
  return CalcCRC(data, n) == data[n < 0 ? 0 : n];
}

bool DiveAbs::IsValidLogOffset(std::uint32_t offset) const {
  if (dataLength() != 0 && offset >= dataStart() && offset < dataEnd()) return true;
  HLOG_DEBUG("Invalid log offset %d <= %d < %d", static_cast<int>(dataStart()),
             static_cast<int>(offset), static_cast<int>(dataEnd()));
  return false;
}

// Steps forward round the ring: with data from 100 and a length of 50, 140 plus 20 gives 110. An
// offset outside the data area comes back unchanged, so callers get no nearer to the ring by
// adding.
std::uint32_t DiveAbs::AddLogOffset(std::uint32_t offset, std::uint32_t n) const {
  if (!IsValidLogOffset(offset)) return offset;
  std::uint64_t relative = std::uint64_t{offset} - dataStart() + n;
  if (relative >= dataLength()) {
    HLOG_DEBUG("Log end -> start");
    relative %= dataLength();
  }
  return dataStart() + static_cast<std::uint32_t>(relative);
}

// The distance from one slice to the next, across the ring's end if needed: from 140 to 110 with a
// length of 50 is 20. Equal offsets give 0, which both walks take as a broken chain. The second
// offset is not checked here; Walk::admit judges the size.
std::uint16_t DiveAbs::CalculateLogSize(std::uint32_t from, std::uint32_t to) const {
  if (to >= from) return static_cast<std::uint16_t>(to - from);
  return static_cast<std::uint16_t>(to - from + (GetDeviceConfig().logAreaSize - kRingHeaderSize));
}

// Reads and checks the ring header. No value means that either the configured area does not fit or
// the checksum is wrong, and ParseLogs then produces nothing.
std::optional<DiveAbs::Fart> DiveAbs::GetFart() const {
  if (dataLength() == 0) {
    HLOG_ERROR("Log area %u+%u does not fit the memory image",
               static_cast<unsigned>(GetDeviceConfig().logAreaStart),
               static_cast<unsigned>(GetDeviceConfig().logAreaSize));
    return std::nullopt;
  }
  const std::uint32_t start = GetDeviceConfig().logAreaStart;
  const std::uint8_t* bytes = mMemory.data() + start;
  const Fart fart{le16(bytes), le16(bytes + 2), le16(bytes + 4), le16(bytes + 6), le16(bytes + 8)};
  HLOG_DEBUG("Fart Last: %u", static_cast<unsigned>(fart.last));
  HLOG_DEBUG("Fart Logs: %u", static_cast<unsigned>(fart.logs));
  HLOG_DEBUG("Fart Head: %u", static_cast<unsigned>(fart.head));
  HLOG_DEBUG("Fart Tail: %u", static_cast<unsigned>(fart.tail));
  // The check word is the low 16 bits of the sum of the first 8 bytes and their addresses. Eight
  // zero bytes at 0x100 need 0x081C, so a header of nothing but zeros does not pass.
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < 8; ++i) sum += bytes[i] + start + i;
  const auto check = static_cast<std::uint16_t>(sum);
  if (check != fart.check) {
    HLOG_DEBUG("Fart CRC failed %04x/%04x", static_cast<unsigned>(check),
               static_cast<unsigned>(fart.check));
    return std::nullopt;
  }
  return fart;
}

// Copies n bytes and rejoins data split by the ring's end. Any offset is mapped into the ring
// first, so the source always lies inside the image; the destination must have room for n bytes.
void DiveAbs::ReadLog(std::uint8_t* destination, std::uint32_t offset, std::uint32_t n) const {
  const std::uint32_t length = dataLength();
  if (length == 0) {
    // Gives the callers defined bytes when there is no usable ring, and avoids the remainder by
    // zero below.
    std::memset(destination, 0, n);
    return;
  }
  const std::uint32_t start = dataStart();
  std::uint32_t relative =
      offset >= start ? (offset - start) % length : (length - (start - offset) % length) % length;
  while (n > 0) {
    // With a length of 50, 8 bytes from index 45 are copied as 5 and then 3 from the start. An n
    // larger than the ring goes round more than once.
    const std::uint32_t chunk = std::min(n, length - relative);
    std::memcpy(destination, mMemory.data() + start + relative, chunk);
    destination += chunk;
    n -= chunk;
    relative = 0;
  }
}

// The two links at the start of a slice. They go through ReadLog because the header itself may
// straddle the ring's end, and they are returned unchecked.
DiveAbs::SliceHeader DiveAbs::readSliceHeader(std::uint32_t address) const {
  std::uint8_t bytes[kSliceHeaderSize];
  ReadLog(bytes, address, kSliceHeaderSize);
  return {le16(bytes), le16(bytes + 2)};
}

// Expects a size that Walk::admit has passed. The "log" child is appended first and filled in
// place; if the dive cannot be decoded, it is still the last child and is removed, so no half dive
// stays in the tree.
void DiveAbs::parseSlice(std::uint32_t address, std::uint16_t size, ptree& tree) {
  ptree& dive = append(tree, kLogPrototype);
  if (!ParseLog(AddLogOffset(address, kSliceHeaderSize), size - kSliceHeaderSize, dive))
    tree.pop_back();
}

// Follows the chain from the tail by the next links. If it breaks before the promised number of
// slices, the rest is fetched backwards from the last slice. With 10 logs and a break after 4, the
// reverse walk takes up to 6, newest first, so the tree is then not in order of time.
void DiveAbs::ParseLogs(ptree& tree) {
  // The budget of rows is for one whole run, forward and reverse together, so it is reset here and
  // not for each dive.
  mWalkSamples = 0;
  const std::optional<Fart> fart = GetFart();
  if (!fart || fart->logs == 0) return;
  Walk walk(dataLength());
  std::uint32_t address = fart->tail;
  std::uint32_t parsed = 0;
  std::optional<std::uint32_t> previous;
  for (;;) {
    if (!IsValidLogOffset(address)) {
      HLOG_ERROR("Invalid next slice offset %d", static_cast<int>(address));
      break;
    }
    const SliceHeader slice = readSliceHeader(address);
    // Each slice must point back to the one just left. The first has no known predecessor, so its
    // back link is not compared.
    if (previous && slice.prev != *previous) {
      HLOG_ERROR("Invalid previous slice offset %d/%d", static_cast<int>(*previous),
                 static_cast<int>(slice.prev));
      break;
    }
    const std::uint16_t size = CalculateLogSize(address, slice.next);
    HLOG_DEBUG("Log: %d, Offset: %u, Size: %d", static_cast<int>(parsed + 1), address,
               static_cast<int>(size));
    if (size == 0) {
      HLOG_ERROR("Corrupted log chain (battery died middle of dive)");
      break;
    }
    if (!walk.admit(address, size)) break;
    parseSlice(address, size, tree);
    // Counts slices walked, including dives that parseSlice dropped; a damaged dive is not looked
    // for again from the other end.
    ++parsed;
    previous = address;
    address = slice.next;
    // Leaves before the next address is examined, since the link of the last slice need not lead
    // to another slice.
    if (parsed >= fart->logs) return;
  }
  reverseWalk(fart->logs - parsed, fart->last, tree, walk);
}

// A reverse walk on its own, with nothing marked as visited yet.
void DiveAbs::ReverseParseLogs(std::uint32_t count, std::uint32_t start, ptree& tree) {
  Walk walk(dataLength());
  reverseWalk(count, start, tree, walk);
}

// Mirrors the forward loop by the prev links and stops at the first inconsistency, keeping the
// dives already added. It ends after count slices at the latest.
void DiveAbs::reverseWalk(std::uint32_t count, std::uint32_t start, ptree& tree, Walk& walk) {
  std::uint32_t address = start;
  std::optional<std::uint32_t> newer;
  for (std::uint32_t handled = 0; handled < count; ++handled) {
    if (!IsValidLogOffset(address)) {
      HLOG_ERROR("Invalid next slice offset %d", static_cast<int>(address));
      return;
    }
    const SliceHeader slice = readSliceHeader(address);
    // The slice must lead forward to the one handled before it. From the second slice on, this
    // also confirms the link from which the size is computed.
    if (newer && slice.next != *newer) {
      HLOG_ERROR("Invalid next slice offset %d/%d", static_cast<int>(*newer),
                 static_cast<int>(slice.prev));
      return;
    }
    const std::uint16_t size = CalculateLogSize(address, slice.next);
    HLOG_ERROR("ReverseLog: %d, Offset: %u, Size: %d", static_cast<int>(handled + 1), address,
               static_cast<int>(size));
    if (size == 0) {
      HLOG_ERROR("Reverse log parse stop from chain corruption");
      return;
    }
    if (!walk.admit(address, size)) return;
    parseSlice(address, size, tree);
    newer = address;
    address = slice.prev;
  }
}

// --- One dive -------------------------------------------------------------------------

bool DiveAbs::ParseLog(std::uint32_t position, std::uint32_t size, ptree& tree) {
  // Time and state bits belong to one dive. Without the reset, the first state block would be
  // compared with the end of the previous dive.
  mCurrentTime = 0;
  mLastState = 0;
  // Gas 1 is the one the dive starts with. The counter is raised before use, so the first block
  // with id 5 switches to gas 2.
  std::uint32_t gasCounter = 1;
  std::uint32_t remaining = size;
  while (remaining > 0) {
    std::uint8_t id = 0;
    ReadLog(&id, position, 1);
    position = AddLogOffset(position, 1);
    --remaining;
    if (id > kMaxBlockId) {
      HLOG_ERROR("Invalid log block ID %d", id);
      return false;
    }
    std::uint32_t consumed = 0;
    switch (id) {
      case 0:
        consumed = ParseLogHeader(position, remaining, tree);
        break;
      case 1:
        consumed = ParseParam(position, remaining, tree);
        break;
      case 2:
        consumed = ParseState(position, remaining, tree);
        break;
      case 3:
        consumed = ParseAlarm(position, remaining, tree);
        break;
      case 4:
        consumed = ParseBookmark(position, remaining, tree);
        break;
      case 5:
        consumed = ParseO2Change(++gasCounter, position, remaining, tree);
        break;
      case 6:
        consumed = ParseGasChange(position, remaining, tree);
        break;
      default:
        consumed = ParseVarSizeBlock(position, remaining, tree);
        break;
    }
    // Zero is the parsers' sign of failure, so a parser that succeeds has to return at least 1,
    // even when it added nothing to the tree.
    if (consumed == 0) {
      HLOG_ERROR("Log too small for log block ID %d", id);
      return false;
    }
    // Overrides may return any length, so it is checked once more here; otherwise the subtraction
    // below could wrap and the loop would run on into other dives.
    if (consumed > remaining) {
      HLOG_ERROR("Log block ID %d of %u bytes runs past the end of the dive (%u left)", id,
                 consumed, remaining);
      return false;
    }
    position = AddLogOffset(position, consumed);
    remaining -= consumed;
  }
  return true;
}

// --- Block parsers --------------------------------------------------------------------

std::uint32_t DiveAbs::ParseRecordConfig(std::uint32_t position, std::uint32_t size) {
  if (mParamCount > kMaxDescriptors) return 0;
  const std::uint32_t bytes = mParamCount * kDescriptorSize;
  if (size < bytes) return 0;
  std::array<std::uint8_t, kDescriptorRoom * kDescriptorSize> config{};
  ReadLog(config.data(), position, bytes);
  for (std::uint32_t i = 0; i < mParamCount; ++i) {
    const std::uint8_t* descriptor = config.data() + i * kDescriptorSize;
    // The rate is a divisor in ParseParam, where 0 would be a division by zero.
    if (descriptor[1] == 0) {
      HLOG_ERROR("Invalid log parameter '%c' rate %d", descriptor[0], 0);
      return 0;
    }
  }
  mRecordConfig = config;
  return bytes;
}

// Decodes a run of sample rows: the index of the first row, the number of rows, then the packed
// values. Each row holds only the values due in it, so the length is known only once all rows are
// decoded, and the bytes used are returned.
std::uint32_t DiveAbs::ParseParam(std::uint32_t position, std::uint32_t size, ptree& tree) {
  if (size < 4) return 0;
  if (mParamCount > kMaxDescriptors) {
    HLOG_ERROR("Invalid log parameter count %u", mParamCount);
    return 0;
  }
  std::uint8_t head[4];
  ReadLog(head, position, 4);
  position = AddLogOffset(position, 4);
  const std::uint32_t first = le16(head);
  const std::uint32_t count = le16(head + 2);
  std::uint32_t remaining = size - 4;
  ptree* samples = childOf(tree, "Samples");
  // Such rows are still decoded, into this scratch tree, because the position of the next block
  // depends on them.
  ptree dropped;  // the rows of a dive without "Samples"

  // The descriptors once for all rows, each with the remainder of the row
  // index by its rate (a value is due in the rows where it is 0).
  std::array<ValueRule, kMaxDescriptors> rules;
  std::array<std::uint32_t, kMaxDescriptors> phase{};
  for (std::uint32_t d = 0; d < mParamCount; ++d) {
    rules[d] = ValueRule(mRecordConfig.data() + d * kDescriptorSize);
    // With a first row of 10 and a rate of 4 the phase starts at 2. Rows 10 and 11 skip the value,
    // the phase returns to 0, and row 12 has it, as 12 is a multiple of 4.
    if (rules[d].rate != 0) phase[d] = first % rules[d].rate;
  }
  const std::uint32_t length = dataLength();
  RowReader reader(mMemory.data(), dataStart(), length, position, IsValidLogOffset(position));
  DiveDecode::ValueTexts& texts = valueTexts();

  for (std::uint32_t r = 0; r < count; ++r) {
    // Rows without values cost no bytes; the walk's row budget bounds them.
    if (mWalkSamples >= length) {
      HLOG_ERROR("Log holds more samples than its ring has bytes (%u)", length);
      return 0;
    }
    ++mWalkSamples;
    // Also the base for the offsets of the event blocks that follow, which count from the last
    // row. Row 12 at an interval of 20 seconds is at 240.
    mCurrentTime = (first + r) * mSampleInterval;
    // A row that fails fails its dive, which is dropped whole.
    dropped.clear();
    ptree& sample = samples ? append(*samples, kSamplePrototype) : dropped;
    addTime(sample, mCurrentTime);
    for (std::uint32_t d = 0; d < mParamCount; ++d) {
      const ValueRule& rule = rules[d];
      if (rule.rate == 0) {
        HLOG_ERROR("Invalid log parameter '%c' rate %d", rule.code, 0);
        return 0;
      }
      // Decided before the phase moves on, since the phase belongs to the current row. The phase
      // must advance in rows without the value too.
      const bool due = phase[d] == 0;
      if (++phase[d] == rule.rate) phase[d] = 0;
      if (!due) continue;
      // Has to come before the read: the reader knows only the ring, not the end of the dive, and
      // would return bytes of the neighbouring slice.
      if (remaining < rule.width) {
        HLOG_ERROR("Log size too small for record");
        return 0;
      }
      std::uint8_t bytes[2] = {0, 0};
      if (rule.sizeCode < 2) reader.read(bytes, rule.width);
      if (!appendValue(rule, bytes, sample, texts)) return 0;
      reader.advance(rule.width);
      remaining -= rule.width;
    }
  }
  // The 4 bytes of the head are included: of 30 bytes with 6 left over, 24 were used, and ParseLog
  // goes on with the block after them.
  return size - remaining;
}

// Decodes a single value outside ParseParam's loop, with the same rules. The size codes 0 and 1
// stand for 1 and 2 bytes; others are not read and fail in appendValue.
bool DiveAbs::ParseRecord(std::uint32_t position, const std::uint8_t* descriptor, ptree& sample) {
  const ValueRule rule(descriptor);
  std::uint8_t bytes[2] = {0, 0};
  if (rule.sizeCode < 2) ReadLog(bytes, position, rule.sizeCode + 1);
  return appendValue(rule, bytes, sample, valueTexts());
}

// Hangs events on the sample of their time. If the last sample has another time, a new one with
// only "Time" is added: after a row at 240, an event at 245 opens a sample, and a second event at
// 245 joins it. Without any sample the events are dropped. The event trees are left empty by the
// swap.
void DiveAbs::placeEvents(ptree& tree, std::uint32_t time,
                          std::vector<std::pair<const char*, ptree>>& events,
                          std::optional<double> heading) {
  if (events.empty()) return;
  ptree* samples = childOf(tree, "Samples");
  ptree* last = samples ? lastSample(*samples) : nullptr;
  if (!last) return;
  const auto lastTime = timeOf(*last);
  if (!lastTime) return;
  ptree* target = last;
  if (*lastTime != time) {
    target = &append(*samples, kSamplePrototype);
    addTime(*target, time);
  }
  // Each event's tree moves into its place (the tree has no moves).
  for (auto& [path, node] : events) target->add_child(path, ptree()).swap(node);
  // Written with put, so a second bookmark in the same sample replaces the heading of the first.
  if (heading) target->put("Heading", *heading);
}

// Reports its 2 bytes as used even if no state changed, since 0 would fail the dive.
std::uint32_t DiveAbs::ParseState(std::uint32_t position, std::uint32_t size, ptree& tree) {
  if (size < 2) return 0;
  std::uint8_t body[2];
  ReadLog(body, position, 2);
  ConvertState(body[0], body[1], tree);
  return 2;
}

void DiveAbs::ConvertState(std::uint8_t state, std::uint8_t timeOffset, ptree& tree) {
  // Only bits that differ become events. From 0101 to 0110 the difference is 0011: bit 0 is
  // reported as no longer active and bit 1 as active.
  const std::uint32_t changed = mLastState ^ state;
  // Stored before the early return and before any event is placed, so the next block is compared
  // with this state in every case.
  mLastState = state;
  if (changed == 0) return;
  std::vector<std::pair<const char*, ptree>> events;
  events.reserve(DiveTables::SNames.size());  // filled in place: no copies on growth
  for (std::uint32_t bit = 0; bit < DiveTables::SNames.size(); ++bit) {
    if ((changed & (1u << bit)) == 0) continue;
    ptree& event = events.emplace_back("Events.State", ptree()).second;
    addText(event, kTypePrototype, DiveTables::SNames[bit]);
    addText(event, kActivePrototype, (state & (1u << bit)) ? "true" : "false");
  }
  placeEvents(tree, mCurrentTime + timeOffset, events);
}

std::uint32_t DiveAbs::ParseAlarm(std::uint32_t position, std::uint32_t size, ptree& tree) {
  if (size < 2) return 0;
  std::uint8_t body[2];
  ReadLog(body, position, 2);
  ConvertAlarm(body[0], body[1], tree);
  return 2;
}

// The low 7 bits are the alarm's number and bit 7 tells that it ends: 0x83 is the end of alarm 3.
// An unknown number is logged and gives no event, but the dive goes on.
void DiveAbs::ConvertAlarm(std::uint32_t code, std::uint8_t timeOffset, ptree& tree) {
  const std::uint32_t id = code & 127;
  if (id >= DiveTables::aConvert.size()) {
    HLOG_ERROR("Unknow alarm ID: %d", static_cast<int>(id));
    return;
  }
  convertAlarmRow(DiveTables::aConvert[id], code, timeOffset, tree);
}

void DiveAbs::convertAlarmRow(const DiveTables::AlarmConversion& row, std::uint32_t code,
                              std::uint8_t timeOffset, ptree& tree) {
  const bool ends = (code & 0x80) != 0;
  // The row decides which edge of the alarm is of interest; the other one is passed over without a
  // message.
  if ((row.flags & (ends ? DiveTables::kReportEnd : DiveTables::kReportStart)) == 0) return;
  std::vector<std::pair<const char*, ptree>> events;
  ptree& event = events.emplace_back(DIVEEVENTTYPES[row.eventType], ptree()).second;
  addText(event, kTypePrototype, DIVEEVENTNAME[row.eventName]);
  // Only an alarm reported at both edges needs to say which one this is. For the others the event
  // itself is the whole information.
  if (row.flags == DiveTables::kReportBoth)
    addText(event, kActivePrototype, ends ? "false" : "true");
  placeEvents(tree, mCurrentTime + timeOffset, events);
}

std::uint32_t DiveAbs::ParseBookmark(std::uint32_t position, std::uint32_t size, ptree& tree) {
  if (size < 4) return 0;
  std::uint8_t body[4];
  ReadLog(body, position, 4);
  const std::uint16_t raw = le16(body + 2);
  // The device counts half degrees and the tree wants radians: 180 gives a quarter turn, pi / 2.
  // Both 65535 and 0 end as 0.0, for which no "Heading" is written.
  const double heading = raw == 65535 ? 0.0 : raw * M_PI / 360.0;
  std::vector<std::pair<const char*, ptree>> events;
  events.emplace_back("Events.Bookmark", ptree());
  placeEvents(tree, mCurrentTime + body[1], events,
              heading != 0.0 ? std::optional<double>(heading) : std::nullopt);
  return 4;
}

// The block does not name the gas; the number is ParseLog's running count. The second byte is the
// time offset.
std::uint32_t DiveAbs::ParseO2Change(std::uint32_t gasNumber, std::uint32_t position,
                                     std::uint32_t size, ptree& tree) {
  if (size < 2) return 0;
  std::uint8_t body[2];
  ReadLog(body, position, 2);
  std::vector<std::pair<const char*, ptree>> events;
  addText(events.emplace_back("Events.GasSwitch", ptree()).second, kGasNumberPrototype,
          std::to_string(gasNumber));
  placeEvents(tree, mCurrentTime + body[1], events);
  return 2;
}

// Here the block names the gas itself, counted from 0, so 0 is written as "1". The offset is in
// the last byte, unlike in the other event blocks.
std::uint32_t DiveAbs::ParseGasChange(std::uint32_t position, std::uint32_t size, ptree& tree) {
  if (size < 4) return 0;
  std::uint8_t body[4];
  ReadLog(body, position, 4);
  std::vector<std::pair<const char*, ptree>> events;
  addText(events.emplace_back("Events.GasSwitch", ptree()).second, kGasNumberPrototype,
          std::to_string(body[0] + 1));
  placeEvents(tree, mCurrentTime + body[3], events);
  return 4;
}

// Skips a block whose content is not decoded. The first byte counts the content without the two
// head bytes, so a value of 10 uses up 12. The sum is 32 bits wide and cannot wrap at 255.
std::uint32_t DiveAbs::ParseVarSizeBlock(std::uint32_t position, std::uint32_t size, ptree&) {
  if (size < 2) return 0;
  std::uint8_t body[2];
  ReadLog(body, position, 2);
  HLOG_DEBUG("Variable size block %d bytes and %d seconds from prev", body[0], body[1]);
  const std::uint32_t length = std::uint32_t{body[0]} + 2;
  if (length > size) {
    HLOG_ERROR("Variable size block of %u bytes runs past the end of the dive (%u left)", length,
               size);
    return 0;
  }
  return length;
}

// Turns a state byte and alarm bits into events at the current time. Bit b of byte k is alarm 8 *
// k + b, passed with the end bit set: bit 3 of byte 1 becomes 139, alarm 11. Alarm numbers have 7
// bits, so 16 bytes cover them all. As events need a sample, one must exist before the call.
void DiveAbs::SetStartFlags(std::uint8_t state, const std::uint8_t* flags, std::uint32_t count,
                            ptree& tree) {
  ConvertState(state, 0, tree);
  for (std::uint32_t k = 0; k < count; ++k)
    for (std::uint32_t b = 0; b < 8; ++b)
      if (flags[k] & (1u << b)) ConvertAlarm((8 * k + b) | 128, 0, tree);
}

// Appends a "Nitrogen" list with one pressure for each entry of the shift table. A raw value of
// 800 with a shift of 3 gives 80000 >> 3 = 10000, plus 79000 is 89000. The product is formed in 32
// bits, so raw values must not exceed 42949672.
void DiveAbs::SetOldTissuePressures(const std::uint32_t raw[9], ptree& tree) {
  ptree& nitrogen = append(tree, "Nitrogen");
  for (std::size_t i = 0; i < DiveTables::shiftTable.size(); ++i) {
    const std::uint32_t pressure = ((raw[i] * 100u) >> DiveTables::shiftTable[i]) + 79000u;
    addText(nitrogen, kPressurePrototype, std::to_string(pressure));
  }
}

// The reverse look-up: the device's number for an alarm is its position in alarmIds(). In a list
// of 5, 9, 12 the id 9 gives 1. If an id occurs twice, the first position counts.
std::uint32_t DiveAbs::toDeviceAlarm(std::uint32_t id) const {
  const std::vector<std::uint32_t>& ids = alarmIds();
  const auto it = std::find(ids.begin(), ids.end(), id);
  return it == ids.end() ? kNoDeviceAlarm : static_cast<std::uint32_t>(it - ids.begin());
}
