// Reading and finishing values, and reading group records, for every
// message decoder.
//
// The value pipeline for a definition D with reference R (if any):
//   differential D without R: base of D + raw (or the widened raw), nil
//     test of D, bases of D, modifier and precision of D;
//   otherwise: nil test of D on the raw value, modifier and precision of D;
//     a differential D adds the base kept under R (last base for DELTAREF,
//     valid base for REF), nil test of R, modifier and precision of R; the
//     raw value becomes D's base;
//   last, by the format of R (or D): time text, enumeration name.
#include "vexa/DecoderBase.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

#include <boost/lexical_cast.hpp>

#include "core/Log.h"
#include "vexa/TimeText.h"
#include "vexa/ZmlDescriptor.h"

namespace BZML {

namespace {

// Visits of the smallest-record computation.
constexpr std::size_t kMinimumWidthBudget = 4096;

// Gives a first base its 64-bit form: small integers go to long long or unsigned long long by
// their sign, float goes to double. applyDifferential calls this when a definition without a
// reference has no base yet, so the value that getValue then stores is already wide.
Value widened(const Value& value) {
  switch (value.type()) {
    case Value::Int8Type:
    case Value::Int16Type:
    case Value::Int32Type:
      return Value(value.cast_value<long long>());
    case Value::UInt8Type:
    case Value::UInt16Type:
    case Value::UInt32Type:
      return Value(value.cast_value<unsigned long long>());
    case Value::FloatType:
      return Value(value.cast_value<double>());
    default:
      return value;
  }
}

// The nil test on the value's decimal text (8-bit values as numbers).
template <typename T>
bool numberIsNil(const PathDescriptor& descriptor, T number) {
  // The longest 64-bit texts, 18446744073709551615 and -9223372036854775808, take 20 characters,
  // so the conversion cannot run out of room. to_chars writes no NUL, hence the view built from
  // the end pointer.
  char text[24];
  std::to_chars_result end{};
  if constexpr (std::is_signed_v<T>)
    end = std::to_chars(text, text + sizeof text, static_cast<long long>(number));
  else
    end = std::to_chars(text, text + sizeof text, static_cast<unsigned long long>(number));
  // The texts must match character for character: a nil text of "255" matches the number 255,
  // while "0255" or "255.0" would match no integer.
  return std::string_view(text, static_cast<std::size_t>(end.ptr - text)) == descriptor.nilValue;
}

template <typename T>
bool integerIsNil(const PathDescriptor& descriptor, const Value& value) {
  return numberIsNil<T>(descriptor, value.cast_value<T>());
}

// NaN is nil; otherwise the nil text read as T within the type's epsilon.
template <typename T>
bool floatingIsNil(const PathDescriptor& descriptor, const Value& value, T epsilon) {
  const T number = value.cast_value<T>();
  if (std::isnan(number)) return true;
  // Throws boost::bad_lexical_cast when the nil text is not a number. readAndFinish catches it and
  // gives null; a direct caller of shouldBeNilledUsingDescriptorType gets the exception.
  const T nil = boost::lexical_cast<T>(descriptor.nilValue);
  // The tolerance is absolute, not scaled to the number. Near 1,000,000 neighbouring floats are
  // 0.0625 apart, so there it amounts to a test for equality.
  return std::fabs(nil - number) <= epsilon;
}

// Powers of ten that doubles hold exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The number rounded to the decimals as printing it with "%.*f" and
// reading the text back gives, without the text, for the common case: the
// number is the double nearest to n / 10^decimals for an integer n well
// inside 2^53. Then the decimal nearest to the number is n / 10^decimals
// (the number lies within half an ulp of it, far less than the decimal
// step), and reading that back gives the number itself. False leaves the
// case to the text round trip.
bool roundedExactly(double number, unsigned decimals, double& rounded) {
  // Keeps the index inside the table. With 23 or more decimals the power of ten is no longer exact
  // in a double, so the text round trip has to decide.
  if (decimals >= sizeof kExactPowersOfTen / sizeof kExactPowersOfTen[0]) return false;
  const double scale = kExactPowersOfTen[decimals];
  const double n = std::nearbyint(number * scale);
  // Written as a negated "less than" because comparisons with NaN are false; the plain opposite
  // test would let NaN through.
  if (!(std::fabs(n) < 1125899906842624.0)) return false;  // 2^50; also NaN
  // 1.25 with 2 decimals: n is 125 and 125 / 100 gives 1.25 again, so the number stands as it is.
  // 1.234 with 2 decimals: n is 123 and 1.23 differs from 1.234, so the text round trip does the
  // rounding.
  if (n / scale != number) return false;
  rounded = number;
  return true;
}

// The element count of a counted array value; false for counts that are
// negative, not numbers or beyond 64 bits.
bool elementCountOf(const Value& count, std::uint64_t& n) {
  switch (count.type()) {
    // A null count means an empty array, not a failure.
    case Value::NullType:
      n = 0;
      return true;
    case Value::StringType:
      return false;
    case Value::FloatType:
    case Value::DoubleType: {
      const double v = count.cast_value<double>();
      // The range is tested before the cast, since converting a double outside the range of the
      // integer type is undefined. The negated first test also turns NaN away, and the second
      // constant is 2^64. A fraction is cut off: 2.9 gives 2 elements.
      if (!(v >= 0.0) || v >= 18446744073709551616.0) return false;
      n = static_cast<std::uint64_t>(v);
      return true;
    }
    case Value::Int8Type:
    case Value::Int16Type:
    case Value::Int32Type:
    case Value::Int64Type: {
      const long long v = count.cast_value<long long>();
      if (v < 0) return false;
      n = static_cast<std::uint64_t>(v);
      return true;
    }
    default:
      n = count.cast_value<unsigned long long>();
      return true;
  }
}

}  // namespace

// Counts one level of nesting for as long as the object lives. The destructor takes the level back
// on early returns and exceptions alike, and also when tooDeep() was true, so the counter stays
// balanced. It cannot be copied, because a copy would lower the counter a second time.
class DecoderBase::NestingGuard {
 public:
  explicit NestingGuard(unsigned& depth) : mDepth(depth) { ++mDepth; }
  ~NestingGuard() { --mDepth; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  // Depth kMaxNesting itself is still allowed. readRecord relies on this test before it uses
  // mNesting - 1 as an index into mMembers.
  bool tooDeep() const { return mDepth > kMaxNesting; }

 private:
  unsigned& mDepth;
};

// Names the set held by a caller up the stack for the time of a call.
class DecoderBase::HeldSet {
 public:
  HeldSet(const ZmlDescriptor*& slot, const ZmlDescriptor* set) : mSlot(slot), mOuter(slot) {
    mSlot = set;
  }
  // Puts back the outer set rather than null, so that after a nested call the caller still finds
  // its own set in the slot.
  ~HeldSet() { mSlot = mOuter; }
  HeldSet(const HeldSet&) = delete;
  HeldSet& operator=(const HeldSet&) = delete;

 private:
  const ZmlDescriptor*& mSlot;
  const ZmlDescriptor* mOuter;
};

// The throwing form of find, for callers to whom a missing base is an error. Inside readAndFinish
// such an exception would end as a null value.
Value BaseTable::at(std::uint16_t id) const {
  Value value;
  if (!find(id, value)) throw std::out_of_range("no base value for the id");
  return value;
}

// Makes id the last valid index: id 65535 gives 65536 slots. Call it only for an id beyond the
// present end, as resizing to a smaller count would drop the slots above it.
void BaseTable::grow(std::uint16_t id) { mSlots.resize(static_cast<std::size_t>(id) + 1); }

// Linear search through the values kept outside the slots. The result refers to the stored entry,
// so do not hold it across setAside or clear, which may overwrite, move or remove that entry.
const Value& BaseTable::aside(std::uint16_t id) const {
  for (const auto& [key, value] : mAside)
    if (key == id) return value;
  return Value::null;  // not reached: a slot marked aside has its value here
}

// The slot must exist already, because it is indexed here without a size check. An id that is
// already in the list has its value replaced, which keeps one entry per id and makes the first
// match in aside() the current one.
void BaseTable::setAside(std::uint16_t id, const Value& value) {
  mSlots[id].type = kAside;
  for (auto& [key, kept] : mAside)
    if (key == id) {
      kept = value;
      return;
    }
  mAside.emplace_back(id, value);
}

// Both containers have to be emptied together: a slot still marked kAside without its entry would
// read as null.
void BaseTable::clear() {
  mSlots.clear();
  mAside.clear();
}

// The set is held weakly, so it can disappear between calls; the methods that need it lock it and
// handle failure themselves. mMembers gets its full size here, so references to its entries stay
// good while records nest.
DecoderBase::DecoderBase(std::weak_ptr<ZmlDescriptor> descriptor)
    : mMessageVersion(0),
      mDescriptor(std::move(descriptor)),
      mNesting(0),
      mMembers(kMaxNesting + 1),
      mFreeSteps(kFreeStepsBase),
      mFreeStepsLogged(false) {}

DecoderBase::~DecoderBase() = default;

bool DecoderBase::handleDescriptor(const std::uint8_t* data, std::size_t size) {
  std::shared_ptr<ZmlDescriptor> set = mDescriptor.lock();
  if (!set) return false;
  return set->parseDescriptor(data, size);
}

// Starts the allowance for one message and lets the error be logged once more. The limit is tested
// by division before multiplying, because the product could wrap round to a tiny allowance for a
// huge size; such sizes get the largest 64-bit number instead.
void DecoderBase::grantSteps(std::uint64_t messageSize) {
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
  mFreeSteps = messageSize > (limit - kFreeStepsBase) / kFreeStepsPerByte
                   ? limit
                   : kFreeStepsBase + kFreeStepsPerByte * messageSize;
  mFreeStepsLogged = false;
}

// Pays for one member or element that took no bytes. Such steps do not advance through the data,
// so this shared allowance, not the data size, is what ends long runs of them. False tells the
// caller to stop; the log line appears once per grant.
bool DecoderBase::spendFreeStep() {
  if (mFreeSteps == 0) {
    if (!mFreeStepsLogged) {
      HLOG_ERROR(
          "DecoderBase: too many members without data in this message, later records are cut "
          "short");
      mFreeStepsLogged = true;
    }
    return false;
  }
  --mFreeSteps;
  return true;
}

std::uint8_t DecoderBase::arraySupport() const {
  if (mMessageVersion < kVersion0112) return kArraysNone;
  std::shared_ptr<ZmlDescriptor> set = mDescriptor.lock();
  return set ? set->arraySupport() : kArraysNone;
}

// The lock ends with the call, so the returned pointer does not keep the set alive. Null means
// either an expired set or no definition from the set.
const PathDescriptor* DecoderBase::getDescriptor(std::uint16_t id) const {
  std::shared_ptr<ZmlDescriptor> set = mDescriptor.lock();
  return set ? set->getDescriptor(id) : nullptr;
}

// Checks a single element before it is read. Text fits only if its NUL lies within the size bytes,
// other values if their full width does. Groups pass unchecked here, because readRecord tests
// their members one by one.
bool DecoderBase::fitsInGroupData(const PathDescriptor& descriptor, const std::uint8_t* data,
                                  std::size_t size) {
  if (takesNoBytes(descriptor) || descriptor.kind == KindGroup) return true;
  if (descriptor.format == FormatUtf8) return data && std::memchr(data, 0, size) != nullptr;
  return formatWidth(descriptor.format) <= size;
}

// These are the definitions that may be handled at the very end of the data and may report 0 bytes
// without ending the record.
bool DecoderBase::takesNoBytes(const PathDescriptor& descriptor) {
  return descriptor.kind == KindArrayOpener || descriptor.kind == KindArrayCloser ||
         (descriptor.kind == KindValue && descriptor.format == FormatD0);
}

std::size_t DecoderBase::handleChunk(const PathDescriptor* descriptor, const std::uint8_t* data,
                                     std::size_t size) {
  if (!descriptor) return size;
  std::size_t used = descriptor->kind == KindGroup
                         ? handleGroupChunk(*descriptor, data, size)
                         : addChunk(descriptor, data, size, Placement::Chunk);
  // For a non-empty chunk the result now lies between 1 and size. The loop in handleChunks depends
  // on this: a 0 would repeat the same offset forever, and a larger number would carry the offset
  // past the end.
  if (used == 0 || used > size) used = size;
  return used;
}

std::size_t DecoderBase::handleChunks(const PathDescriptor* descriptor, const std::uint8_t* data,
                                      std::size_t size) {
  if (!descriptor || descriptor->kind != KindGroup) {
    std::size_t offset = 0;
    while (offset < size) offset += handleChunk(descriptor, data + offset, size - offset);
    return size;
  }
  // Locks the set once for the whole run of records instead of once per record as handleGroupChunk
  // does. The shared pointer is declared before the HeldSet and so outlives it, which keeps the
  // raw pointer in mHeldSet valid.
  std::shared_ptr<ZmlDescriptor> set = mDescriptor.lock();
  if (!set) return size;
  HeldSet held(mHeldSet, set.get());
  std::size_t offset = 0;
  while (offset < size) {
    const std::size_t left = size - offset;
    // With two 4-byte members, 20 bytes give records at offsets 0 and 8. At offset 16 the first
    // member is still delivered, the second finds no data, and readRecord reports all 4 remaining
    // bytes as used, which ends the loop.
    std::size_t used = readRecord(*descriptor, *set, data + offset, left);
    if (used == 0 || used > left) used = left;
    offset += used;
  }
  return size;
}

std::size_t DecoderBase::handleGroupChunk(const PathDescriptor& group, const std::uint8_t* data,
                                          std::size_t size) {
  std::shared_ptr<ZmlDescriptor> set = mDescriptor.lock();
  if (!set) return 0;
  HeldSet held(mHeldSet, set.get());
  return readRecord(group, *set, data, size);
}

// Hands the members of one record to addChunk in the order of groupIds and returns the bytes used.
// A record that breaks off returns size, meaning that nothing after it can be placed. An empty
// group or too deep a nesting returns 0, which the callers turn into an end of their own loops.
std::size_t DecoderBase::readRecord(const PathDescriptor& group, const ZmlDescriptor& set,
                                    const std::uint8_t* data, std::size_t size) {
  if (group.groupIds.empty()) return 0;
  NestingGuard guard(mNesting);
  if (guard.tooDeep()) {
    HLOG_ERROR("DecoderBase::handleGroupChunk: records nested deeper than %u levels, skipped",
               kMaxNesting);
    return 0;
  }
  // The member definitions are looked up once per group layout and kept
  // while the set stays unchanged.
  MemberList& list = mMembers[mNesting - 1];
  const std::uint64_t generation = set.generation();
  // There is one list per nesting level, so a nested group fills another entry and leaves alone
  // the steps an outer call is still walking through. The pointers alone would not prove the list
  // current, because the same address can hold a changed layout; the generation covers that.
  if (list.group != &group || list.set != &set || list.generation != generation) {
    set.getDescriptors(group.groupIds, list.members);
    list.steps.clear();
    list.allFixed = true;
    for (const PathDescriptor* member : list.members) {
      list.steps.push_back(stepOf(member));
      list.allFixed = list.allFixed && list.steps.back().kind == MemberStep::Fixed;
    }
    list.group = &group;
    list.set = &set;
    list.generation = generation;
  }
  std::size_t offset = 0;
  if (list.allFixed && data) {
    // The loop below for members of fixed width, with the same checks.
    for (const MemberStep& step : list.steps) {
      const std::size_t left = size - offset;
      // The test for 0 is separate because a step of width 0 would pass the width test at the end
      // of the data.
      if (left < step.width || left == 0) return size;
      std::size_t used = addChunk(step.member, data + offset, left, Placement::InGroup);
      if (used > left) used = left;
      // A fixed member that reports no progress ends the record, since the start of the next
      // member is then unknown.
      if (used == 0) return size;
      offset += used;
    }
    return offset;
  }
  for (const MemberStep& step : list.steps) {
    const PathDescriptor* member = step.member;
    const bool free = step.kind == MemberStep::Free;
    std::size_t left = 0;
    const std::uint8_t* at = nullptr;
    switch (step.kind) {
      case MemberStep::Missing:
        return size;
      case MemberStep::Fixed:
        if (offset >= size || size - offset < step.width) return size;
        left = size - offset;
        at = data ? data + offset : nullptr;
        break;
      case MemberStep::Text:
        if (offset >= size) return size;
        left = size - offset;
        at = data ? data + offset : nullptr;
        // The null test must come first, as memchr may not be given a null pointer. Without a NUL
        // in the remaining bytes the text has no end, so the record stops here.
        if (!at || std::memchr(at, 0, left) == nullptr) return size;
        break;
      default:  // groups and members that take no bytes
        // A group needs at least one byte left, but an array marker or d0 value is still handled
        // after the last byte, with a null pointer and size 0. That way a closer that ends the
        // record is not lost.
        if (!free && offset >= size) return size;
        left = offset < size ? size - offset : 0;
        at = data && left > 0 ? data + offset : nullptr;
        break;
    }
    std::size_t used = step.kind == MemberStep::Group
                           ? readRecord(*member, set, at, left)
                           : addChunk(member, at, left, Placement::InGroup);
    if (used > left) used = left;
    if (used == 0) {
      // Only a free member may use 0 bytes, and each time costs one step. A nested group that
      // returns 0 ends this record as well.
      if (!free || !spendFreeStep()) return size;
    }
    offset += used;
  }
  return offset;
}

// Sorts a member by what readRecord must check before reading it. The test for no bytes comes
// first, because a d0 value is an ordinary value by kind and would otherwise end up as Fixed.
DecoderBase::MemberStep DecoderBase::stepOf(const PathDescriptor* member) {
  MemberStep step;
  step.member = member;
  if (!member) return step;
  if (takesNoBytes(*member))
    step.kind = MemberStep::Free;
  else if (member->kind == KindGroup)
    step.kind = MemberStep::Group;
  else if (member->format == FormatUtf8)
    step.kind = MemberStep::Text;
  else
    step.kind = MemberStep::Fixed;
  step.width = static_cast<std::uint8_t>(formatWidth(member->format));
  return step;
}

bool DecoderBase::elementCount(const Value& count, std::uint64_t& n) {
  return elementCountOf(count, n);
}

// Compares by division, as count times width could overflow. With a smallest width of 4 and 18
// bytes the quotient is 4, so 4 elements fit and 5 do not. A smallest width of 0 accepts whatever
// count was readable; the byte count sets no bound then.
bool DecoderBase::elementsFit(const PathDescriptor& element, const Value& count,
                              std::size_t size) const {
  std::uint64_t n = 0;
  if (!elementCountOf(count, n)) return false;
  const std::size_t smallest = minimumWidth(element);
  return smallest == 0 || n <= size / smallest;
}

// Reads up to count elements and returns the bytes they used. Unlike readRecord, it does not claim
// the rest when an element does not fit: it stops and returns the offset reached. Arrays and
// records share the nesting counter, so the limit holds for any mix of the two.
std::size_t DecoderBase::readElementsInGroup(const PathDescriptor& element,
                                             const std::uint8_t* data, std::size_t size,
                                             std::uint64_t count) {
  NestingGuard guard(mNesting);
  if (guard.tooDeep()) {
    HLOG_ERROR("DecoderBase::readElementsInGroup: arrays nested deeper than %u levels, skipped",
               kMaxNesting);
    return 0;
  }
  const bool free = takesNoBytes(element);
  std::size_t offset = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!free && offset >= size) break;
    const std::size_t left = offset < size ? size - offset : 0;
    const std::uint8_t* at = data && left > 0 ? data + offset : nullptr;
    if (!fitsInGroupData(element, at, left)) break;
    std::size_t used = element.kind == KindGroup ? handleGroupChunk(element, at, left)
                                                 : addChunk(&element, at, left, Placement::InGroup);
    if (used > left) used = left;
    // For elements without data the count is the only other bound, and it may be close to 2^64;
    // the step allowance ends such a loop early.
    if (used == 0 && (!free || !spendFreeStep())) break;
    offset += used;
  }
  return offset;
}

std::size_t DecoderBase::minimumWidth(const PathDescriptor& descriptor) const {
  std::shared_ptr<ZmlDescriptor> set = mDescriptor.lock();
  if (!set) return 0;
  std::size_t budget = kMinimumWidthBudget;
  return minimumWidthOf(descriptor, *set, 0, budget);
}

// Yields a lower bound. Running out of budget or depth adds 0 for the part not visited, so
// elementsFit may let too large a count pass but does not refuse one that fits. The depth limit
// ends groups that contain themselves, and the budget, shared by the whole recursion, ends wide
// ones. A member of width 4, a text and a d0 value give 4 + 1 + 0 = 5.
std::size_t DecoderBase::minimumWidthOf(const PathDescriptor& descriptor, const ZmlDescriptor& set,
                                        unsigned depth, std::size_t& budget) const {
  if (budget == 0 || depth > kMaxNesting) return 0;
  --budget;
  if (descriptor.kind == KindGroup) {
    std::size_t sum = 0;
    for (std::uint16_t id : descriptor.groupIds) {
      const PathDescriptor* member = set.getDescriptor(id);
      // readRecord stops at a missing member too, so members after it must not add to the minimum.
      if (!member || budget == 0) break;
      sum += minimumWidthOf(*member, set, depth + 1, budget);
    }
    return sum;
  }
  if (takesNoBytes(descriptor)) return 0;
  if (descriptor.format == FormatUtf8) return 1;  // its NUL
  return formatWidth(descriptor.format);
}

// Builds a T from little-endian bytes. In a group exactly width bytes are taken, and too few give
// null with consumed untouched. A chunk is consumed whole: bytes beyond the size of T are ignored,
// and missing high bytes count as zero.
template <typename T>
Value DecoderBase::readValue(const std::uint8_t* data, std::size_t size, std::size_t width,
                             Placement placement, std::size_t& consumed) const {
  std::size_t take = size;
  if (placement == Placement::InGroup) {
    if (width > size) return Value::null;
    take = width;
  }
  consumed = take;
  if constexpr (std::is_same_v<T, bool>) {
    // Only the lowest bit of the first byte counts: 3 is true, 2 is false.
    return Value(take > 0 && (data[0] & 1) != 0);
  } else {
    using Bits = typename detail::IntegerOfSize<sizeof(T), false>::type;
    if constexpr (std::endian::native == std::endian::little) {
      if (take >= sizeof(T)) {
        // The whole width is there: one load (little-endian, as stored).
        Bits whole;
        std::memcpy(&whole, data, sizeof whole);
        return Value(std::bit_cast<T>(whole));
      }
    }
    std::uint64_t bits = 0;
    const std::size_t n = take < sizeof(T) ? take : sizeof(T);
    // Bytes 34 12 (hex) for a 32-bit type give 0x1234, or 4660. There is no sign extension: a
    // single byte FF read as a 16-bit signed number gives 255, not -1.
    for (std::size_t i = 0; i < n; ++i) bits |= static_cast<std::uint64_t>(data[i]) << (8 * i);
    if constexpr (std::is_floating_point_v<T>)
      return Value(std::bit_cast<T>(static_cast<Bits>(bits)));
    else
      return Value(static_cast<T>(static_cast<Bits>(bits)));
  }
}

Value DecoderBase::readString(const std::uint8_t* data, std::size_t size, Placement placement,
                              std::size_t& consumed) const {
  const char* text = reinterpret_cast<const char*>(data);
  if (placement == Placement::InGroup) {
    const void* end = std::memchr(data, 0, size);
    if (!end) return Value::null;
    const std::size_t length =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - data);
    // The NUL is counted as used but left out of the text, so the next member starts right behind
    // it.
    consumed = length + 1;
    return Value(std::string(text, length));
  }
  consumed = size;
  // A chunk's last byte is left out as the terminator without being looked at. size must be at
  // least 1 or the subtraction wraps; readAndFinish returns before this call for empty data.
  return Value(std::string(text, size - 1));
}

// Maps a format to the C++ type its bytes are read as. An unknown format gives null with used
// unchanged, which readAndFinish treats like a value that does not fit.
Value DecoderBase::readRaw(std::uint32_t format, const std::uint8_t* data, std::size_t size,
                           std::size_t width, Placement placement, std::size_t& used) const {
  switch (format) {
    case FormatBool:
      return readValue<bool>(data, size, width, placement, used);
    case FormatUint8:
    case FormatDuint8:
    case FormatEnum:
      return readValue<std::uint8_t>(data, size, width, placement, used);
    case FormatInt8:
    case FormatDint8:
      return readValue<std::int8_t>(data, size, width, placement, used);
    case FormatUint16:
    case FormatDuint16:
      return readValue<std::uint16_t>(data, size, width, placement, used);
    case FormatInt16:
    case FormatDint16:
      return readValue<std::int16_t>(data, size, width, placement, used);
    case FormatUint32:
    case FormatUtc32:
      return readValue<std::uint32_t>(data, size, width, placement, used);
    case FormatInt32:
      return readValue<std::int32_t>(data, size, width, placement, used);
    case FormatUint64:
    case FormatTime64:
    case FormatUtc64:
    case FormatLocal64:
      return readValue<std::uint64_t>(data, size, width, placement, used);
    case FormatInt64:
      return readValue<std::int64_t>(data, size, width, placement, used);
    case FormatFloat32:
    case FormatDfloat32:
      return readValue<float>(data, size, width, placement, used);
    case FormatFloat64:
      return readValue<double>(data, size, width, placement, used);
    default:
      return Value::null;
  }
}

// Adds to consumed rather than setting it, so the caller must initialise it. Exceptions from nil
// texts, casts or bases end here as null, so one bad value does not stop the message.
Value DecoderBase::readAndFinish(const PathDescriptor& d, const std::uint8_t* data,
                                 std::size_t size, Placement placement, std::size_t& consumed) {
  try {
    if (d.format == FormatD0) {
      const PathDescriptor* reference = d.reference();
      if (reference && reference->format == FormatUtf8) {
        HLOG_DEBUG("DecoderBase::getValueFromChunk: d0 type is not supported with string types");
        return Value::null;
      }
      if (placement == Placement::Chunk) consumed += size;
      // A d0 value has no bytes, so a zero goes through the pipeline in place of raw data. Where
      // the definition is differential, the sum is then the kept base itself, provided no modifier
      // changes the zero.
      return getValue(d, Value(static_cast<std::uint8_t>(0)));
    }
    if (!data || size == 0) return Value::null;

    const std::size_t width = formatWidth(d.format);
    std::size_t used = 0;
    if (d.format == FormatUtf8) {
      const Value text = readString(data, size, placement, used);
      if (text.is_null()) return Value::null;
      consumed += used;
      return getStringValue(d, text.get_str());
    }
    const Value raw = readRaw(d.format, data, size, width, placement, used);
    if (raw.is_null()) return Value::null;  // does not fit into the group data
    // Counted before getValue runs: if that throws, the bytes are still reported as used and the
    // next member is read from the right place.
    consumed += used;
    return getValue(d, raw);
  } catch (const std::exception&) {
    HLOG_DEBUG("DecoderBase::getValueFromChunk: Failed to get value for path %s", d.path.c_str());
    return Value::null;
  }
}

// Shortcut that keeps the bases itself. The last base is set before the nil test and the valid
// base after it, so after 5 and then nil the last base is the nil number while the valid base is
// still 5.
template <typename T>
Value DecoderBase::readNillable(const PathDescriptor& d, T number) {
  const Value value(number);
  mLastBases.set(d.id, value);
  if (numberIsNil<T>(d, number)) return Value();
  mValidBases.set(d.id, value);
  return value;
}

// The template body is visible only in this file, so other files can link only against the types
// instantiated here. A new integer type needs its own line.
template Value DecoderBase::readNillable(const PathDescriptor&, std::uint8_t);
template Value DecoderBase::readNillable(const PathDescriptor&, std::int8_t);
template Value DecoderBase::readNillable(const PathDescriptor&, std::uint16_t);
template Value DecoderBase::readNillable(const PathDescriptor&, std::int16_t);
template Value DecoderBase::readNillable(const PathDescriptor&, std::uint32_t);
template Value DecoderBase::readNillable(const PathDescriptor&, std::int32_t);
template Value DecoderBase::readNillable(const PathDescriptor&, std::uint64_t);
template Value DecoderBase::readNillable(const PathDescriptor&, std::int64_t);

Value DecoderBase::getStringValue(const PathDescriptor& descriptor,
                                  const std::string& value) const {
  const PathDescriptor& target = descriptor.target();
  if (target.nillable && value == target.nilValue) return Value::null;
  return Value(value);
}

Value DecoderBase::getValue(const PathDescriptor& d, const Value& raw) {
  const PathDescriptor* reference = d.reference();
  const PathDescriptor& target = reference ? *reference : d;
  const bool differential = isDifferentialFormat(d.format);
  Value value;
  if (differential && !reference) {
    // With a base of 100, a raw 5 gives 105, which becomes the base, and a following -2 gives 103.
    // The sum is stored before modifier and precision are applied; storing the scaled result would
    // scale it again with the next difference.
    value = applyDifferential(d, raw);
    const bool nil = shouldBeNilledUsingDescriptorType(d, value);
    storeBaseValue(d, value, nil);
    if (nil) return Value::null;
    value = applyModifierAndPrecision(d, value);
  } else {
    if (shouldBeNilledUsingDescriptorType(d, raw)) {
      storeBaseValue(d, raw, true);
      return Value::null;
    }
    // Same result as the general path below, which would change nothing here: no modifier, no
    // precision (255 stands for none), no base to add and no conversion by format.
    if (!differential && !d.hasDecodeModifier() && d.precision == 255 &&
        !isTimeFormat(target.format) && target.format != FormatEnum) {
      // A plain value: the raw number as it came.
      storeBaseValue(d, raw, false);
      return raw;
    }
    // The modifier of D scales the difference before it meets the base: a raw 25 that decodes to
    // 0.25 turns a base of 10.5 into 10.75.
    value = applyModifierAndPrecision(d, raw);
    if (differential) {
      value = applyDifferential(d, value);
      const bool nil = shouldBeNilledUsingDescriptorType(*reference, value);
      // Only DELTAREF moves the reference's base on. From a base of 100, differences 2 and 3 give
      // 102 and 105 with DELTAREF, but 102 and 103 with REF. The stored sum does not yet include
      // the modifier of R.
      if (d.referenceType == PathDescriptor::DeltaReference) storeBaseValue(*reference, value, nil);
      // Leaves before D's own base is stored, so a nil result keeps the earlier raw value of D as
      // its base.
      if (nil) return Value::null;
      value = applyModifierAndPrecision(*reference, value);
    }
    storeBaseValue(d, raw, false);
  }

  if (isTimeFormat(target.format))
    return Value(iso8601TimeConversion(value.cast_value<unsigned long long>(), target.format));
  if (target.format == FormatEnum) {
    auto name = target.enumByValue.find(value.cast_value<unsigned char>());
    // A number without a name in the enumeration gives null, although its base has been stored by
    // then.
    return name == target.enumByValue.end() ? Value::null : Value(name->second);
  }
  return value;
}

// The order matters: 12346 decoded to 123.46 and then rounded to 1 decimal gives 123.5, whereas
// rounding first would leave 12346 as it is and give 123.46.
Value DecoderBase::applyModifierAndPrecision(const PathDescriptor& descriptor,
                                             const Value& value) const {
  Value result = applyModifier(descriptor, value);
  if (descriptor.precision != 255) result = applyPrecision(descriptor, result);
  return result;
}

// With a modifier the result is a double, so integers beyond 2^53 can lose their last digits.
// Without one the value keeps its type.
Value DecoderBase::applyModifier(const PathDescriptor& descriptor, const Value& value) const {
  if (!descriptor.hasDecodeModifier()) return value;
  return Value(descriptor.decode(value.cast_value<double>()));
}

Value DecoderBase::applyPrecision(const PathDescriptor& descriptor, const Value& value) const {
  const double number = value.cast_value<double>();
  double rounded = 0.0;
  if (roundedExactly(number, descriptor.precision, rounded)) return Value(rounded);
  // Fixed notation of a double needs at most 309 digits before the point.
  char text[640];
  // With up to 254 decimals the longest text is a sign, 309 digits, the point, 254 decimals and
  // the NUL, 566 characters in all, so the buffer holds it.
  std::snprintf(text, sizeof text, "%.*f", static_cast<int>(descriptor.precision), number);
  return Value(std::strtod(text, nullptr));
}

// Adds the kept base, looked up under the reference's id if there is one and under the
// definition's own id otherwise. Without a base the difference is itself the result, as if the
// base were 0.
Value DecoderBase::applyDifferential(const PathDescriptor& descriptor, const Value& value) const {
  const PathDescriptor* reference = descriptor.reference();
  const bool lastBase = reference && isDifferentialFormat(descriptor.format) &&
                        descriptor.referenceType == PathDescriptor::DeltaReference;
  const BaseTable& bases = lastBase ? mLastBases : mValidBases;
  Value base;
  if (bases.find(reference ? reference->id : descriptor.id, base)) return base + value;
  return reference ? value : widened(value);
}

std::string DecoderBase::iso8601TimeConversion(std::uint64_t value, std::uint32_t format) const {
  return timeToText(value, format);
}

// The type for the comparison follows the descriptor's format, not the type of the value, which
// may be a wider sum or a double by now. Formats not listed are never nil here; text has its own
// test in getStringValue.
bool shouldBeNilledUsingDescriptorType(const PathDescriptor& descriptor, const Value& value) {
  if (!descriptor.nillable) return false;
  switch (descriptor.format) {
    case FormatInt8:
    case FormatDint8:
    case FormatEnum:
      return integerIsNil<signed char>(descriptor, value);
    case FormatInt16:
    case FormatDint16:
      return integerIsNil<short>(descriptor, value);
    case FormatInt32:
      return integerIsNil<int>(descriptor, value);
    case FormatInt64:
      return integerIsNil<long long>(descriptor, value);
    case FormatBool:
    case FormatUint8:
    case FormatDuint8:
      return integerIsNil<unsigned char>(descriptor, value);
    case FormatUint16:
    case FormatDuint16:
      return integerIsNil<unsigned short>(descriptor, value);
    case FormatUint32:
    case FormatUtc32:
      return integerIsNil<unsigned int>(descriptor, value);
    case FormatUint64:
    case FormatTime64:
    case FormatUtc64:
    case FormatLocal64:
      return integerIsNil<unsigned long long>(descriptor, value);
    case FormatFloat32:
    case FormatDfloat32:
      return floatingIsNil<float>(descriptor, value, 1.1920929e-7f);
    case FormatFloat64:
      return floatingIsNil<double>(descriptor, value, 2.220446049250313e-16);
    default:
      return false;
  }
}

}  // namespace BZML
