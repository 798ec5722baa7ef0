// The base of the message decoders. ZmlParser walks the chunks of a
// message and hands each to a decoder: descriptor chunks to
// handleDescriptor, value chunks to handleChunk. The base reads raw values
// by format and finishes them (nil test, differential bases, modifier,
// precision, enumeration names, time texts) and reads group records; a
// subclass decides where a finished value goes (addChunk) and keeps its own
// array and alias state in the lists below.
//
// Bounds: every read stays inside the bytes it is given. A value inside
// group data gets the bytes left to the end of its chunk and reads its
// format's width only when that many are there; records nest at most
// kMaxNesting deep, and members that take no bytes are limited per message
// (grantSteps), so decoding any input ends.
//
// A decoder serves one thread; it reaches the descriptor set through a weak
// reference and does nothing with a set that has gone.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vexa/MessageFormat.h"
#include "vexa/PathDescriptor.h"
#include "vexa/Value.h"

namespace BZML {

class ZmlDescriptor;

// Values kept per descriptor id: the differential bases of a decoder.
// Bases are numbers (the formats that keep them are), held as their type
// code and bits in one plain slot per id, so keeping one is two stores;
// anything else is kept aside as a whole value.
class BaseTable {
 public:
  // Copies the value kept for the id into value; false when there is none.
  bool find(std::uint16_t id, Value& value) const {
    if (id >= mSlots.size() || mSlots[id].type == kAbsent) return false;
    const Slot& slot = mSlots[id];
    if (slot.type == kAside)
      value = aside(id);
    else
      value = Value::fromBits(static_cast<Value::Type>(slot.type), slot.bits);
    return true;
  }
  // The value kept for the id; std::out_of_range when there is none.
  Value at(std::uint16_t id) const;
  [[gnu::always_inline]] void set(std::uint16_t id, const Value& value) {
    if (id >= mSlots.size()) grow(id);
    Slot& slot = mSlots[id];
    if (value.type() == Value::StringType) {
      setAside(id, value);
      return;
    }
    slot.bits = value.bits();
    slot.type = static_cast<std::int8_t>(value.type());
  }
  // set for a number given as its type code and bits (Value::bits).
  [[gnu::always_inline]] void setNumber(std::uint16_t id, Value::Type type, std::uint64_t bits) {
    if (id >= mSlots.size()) grow(id);
    Slot& slot = mSlots[id];
    slot.bits = bits;
    slot.type = static_cast<std::int8_t>(type);
  }
  void clear();

 private:
  static constexpr std::int8_t kAbsent = -1;
  static constexpr std::int8_t kAside = -2;
  struct Slot {
    std::uint64_t bits = 0;
    std::int8_t type = kAbsent;
  };
  void grow(std::uint16_t id);
  const Value& aside(std::uint16_t id) const;
  void setAside(std::uint16_t id, const Value& value);

  std::vector<Slot> mSlots;
  std::vector<std::pair<std::uint16_t, Value>> mAside;
};

class DecoderBase {
 public:
  // Where the bytes handed to addChunk come from.
  enum class Placement {
    Chunk,    // a whole value chunk payload: one value takes all of it
    InGroup,  // group data: one value of its format's width, the size
              // being the bytes left to the end of the chunk
  };

  // One array in force.
  struct OpenArrayData {
    std::string resolvedPath;  // the array's path in the tree, inside enclosing arrays
    std::string rawPath;       // the array's path as its definition gives it
    std::string elementPath;   // empty when the elements are groups
    std::uint16_t arrayId = 0;
    std::vector<std::uint16_t> groupIds;  // members of a group element
    std::uint8_t flags = 0;               // the subclass's own use
  };

  // Nesting of group records and counted arrays inside group data.
  static constexpr unsigned kMaxNesting = 32;
  // Members and elements that take no bytes, allowed per message byte (on
  // top of a fixed allowance).
  static constexpr std::uint64_t kFreeStepsPerByte = 16;
  static constexpr std::uint64_t kFreeStepsBase = 1 << 16;

  explicit DecoderBase(std::weak_ptr<ZmlDescriptor> descriptor);
  virtual ~DecoderBase();
  DecoderBase(const DecoderBase&) = delete;
  DecoderBase& operator=(const DecoderBase&) = delete;

  // Parses one descriptor chunk payload into the set; false when the set is
  // gone or the definition was dropped. VexaException passes through.
  virtual bool handleDescriptor(const std::uint8_t* data, std::size_t size);
  // Writes the decoded result.
  virtual void get(std::ostream& out) = 0;
  // True asks the parser for a pass over the descriptor chunks first.
  virtual bool descriptorPreParsing() = 0;
  // Consumes one value of the definition (never a group: the base reads
  // group records itself) from data, of which size bytes may be read
  // (data is null when size is 0). Returns the bytes consumed, at most
  // size. With Placement::InGroup a value that does not fit into size
  // consumes 0, which ends the record.
  virtual std::size_t addChunk(const PathDescriptor* descriptor, const std::uint8_t* data,
                               std::size_t size, Placement placement) = 0;

  // One value or record of a value chunk; returns the bytes consumed, which
  // is at least 1 and at most size when size is above 0 (a call that
  // consumes nothing counts as consuming the rest), so a caller advancing
  // by it always ends.
  std::size_t handleChunk(const PathDescriptor* descriptor, const std::uint8_t* data,
                          std::size_t size);
  // One record of a group from data, size being the bytes left to the end
  // of the chunk: the members back to back at their widths. A member that
  // does not fit, or takes bytes and consumes none, ends the record and the
  // rest of the chunk is skipped (size is returned). 0 when the set is gone,
  // the group has no members or nesting is too deep.
  std::size_t handleGroupChunk(const PathDescriptor& group, const std::uint8_t* data,
                               std::size_t size);
  // A whole value chunk: handleChunk over its values or records back to
  // back until the size is used up (the records read with the set held
  // once). Returns size.
  std::size_t handleChunks(const PathDescriptor* descriptor, const std::uint8_t* data,
                           std::size_t size);

  // Kept by the parser: the version digits of the current message.
  void setMessageVersion(std::uint32_t version) { mMessageVersion = version; }
  std::uint32_t getMessageVersion() const { return mMessageVersion; }
  // Sets the allowance of members that take no bytes for a message of that
  // many bytes (the parser calls it for every message).
  void grantSteps(std::uint64_t messageSize);

  // kArraysNone when the message version is below "0112" or the set is
  // gone; otherwise the set's flags.
  std::uint8_t arraySupport() const;
  const PathDescriptor* getDescriptor(std::uint16_t id) const;
  std::shared_ptr<ZmlDescriptor> lockDescriptor() const { return mDescriptor.lock(); }
  // The set while the base reads group records with it held, else null
  // (lockDescriptor then).
  const ZmlDescriptor* heldDescriptor() const { return mHeldSet; }

  static std::size_t getFormatSize(std::uint32_t format) { return formatWidth(format); }

  // Reads one raw value of the definition's format and finishes it. Adds
  // the bytes read to consumed. Null for a null definition, missing data,
  // a value that does not fit into group data and any value that cannot be
  // read or finished (logged at DEBUG).
  Value getValueFromChunk(const PathDescriptor* descriptor, const std::uint8_t* data,
                          std::size_t size, Placement placement, std::size_t& consumed);
  // The value pipeline for a raw number.
  Value getValue(const PathDescriptor& descriptor, const Value& raw);
  // The nil text test of a "utf8" value.
  Value getStringValue(const PathDescriptor& descriptor, const std::string& value) const;
  std::string iso8601TimeConversion(std::uint64_t value, std::uint32_t format) const;

 protected:
  // Raw reading: T from the data by the placement rules; bool is the low
  // bit of the first byte, numbers little-endian. Null when the value does
  // not fit into group data.
  template <typename T>
  Value readValue(const std::uint8_t* data, std::size_t size, std::size_t width,
                  Placement placement, std::size_t& consumed) const;
  Value readString(const std::uint8_t* data, std::size_t size, Placement placement,
                   std::size_t& consumed) const;
  // A raw number (or bool) of the format by readValue; null for formats
  // that are not read that way.
  Value readRaw(std::uint32_t format, const std::uint8_t* data, std::size_t size, std::size_t width,
                Placement placement, std::size_t& used) const;

  // A number that the pipeline hands out as read or as nil: no reference,
  // modifier or precision, and (checked by the caller) a number format that
  // is neither differential, a time nor an enumeration, and no float with
  // a nil value.
  static bool isPlain(const PathDescriptor& d) {
    return d.referenceType == PathDescriptor::NoReference && d.precision == 255 &&
           !d.hasDecodeModifier();
  }
  // getValueFromChunk for a definition that is not read as a plain number.
  Value readAndFinish(const PathDescriptor& d, const std::uint8_t* data, std::size_t size,
                      Placement placement, std::size_t& consumed);
  // A plain number of type T from group data (getValueFromChunk's rules):
  // null and only the last base kept when it is the nil value.
  template <typename T>
  [[gnu::always_inline]] Value readPlain(const PathDescriptor& d, const std::uint8_t* data,
                                         std::size_t size, std::size_t& consumed);
  // readPlain's end for a definition with a nil value.
  template <typename T>
  [[gnu::noinline]] Value readNillable(const PathDescriptor& d, T number);

  // Pipeline steps.
  void storeBaseValue(const PathDescriptor& descriptor, const Value& value, bool nilled) {
    if (!formatStoresBase(descriptor.format)) return;
    if (!nilled) mValidBases.set(descriptor.id, value);
    mLastBases.set(descriptor.id, value);
  }
  Value applyModifierAndPrecision(const PathDescriptor& descriptor, const Value& value) const;
  Value applyModifier(const PathDescriptor& descriptor, const Value& value) const;
  Value applyPrecision(const PathDescriptor& descriptor, const Value& value) const;
  Value applyDifferential(const PathDescriptor& descriptor, const Value& value) const;

  // For counted arrays inside group data. True when count elements of the
  // element definition can fit into size bytes (each element takes at least
  // its smallest record); false for negative or oversized counts.
  bool elementsFit(const PathDescriptor& element, const Value& count, std::size_t size) const;
  // The element count of a count value: null is 0; false for negative
  // counts, texts and numbers beyond 64 bits.
  static bool elementCount(const Value& count, std::uint64_t& n);
  // Reads count elements back to back (groups as records, other
  // definitions through addChunk), stopping at the first that does not
  // fit. Returns the bytes read, at most size.
  std::size_t readElementsInGroup(const PathDescriptor& element, const std::uint8_t* data,
                                  std::size_t size, std::uint64_t count);
  // The fewest bytes one value or record of the definition takes in group
  // data (a lower bound for deep or large groups).
  std::size_t minimumWidth(const PathDescriptor& descriptor) const;
  // True for members that take no bytes in group data: array openers and
  // closers and values of format "d0".
  static bool takesNoBytes(const PathDescriptor& descriptor);
  // True when one value of the definition fits into size bytes of group
  // data (its width, or a text with its NUL); groups check their members.
  static bool fitsInGroupData(const PathDescriptor& descriptor, const std::uint8_t* data,
                              std::size_t size);

  std::uint32_t mMessageVersion;
  std::weak_ptr<ZmlDescriptor> mDescriptor;
  // (path, alias text) of the aliases in force, innermost last.
  std::vector<std::pair<std::string, std::string>> mOpenAliases;
  std::vector<OpenArrayData> mOpenArrays;
  // Last value of each id that was not nil, and last value of each id.
  BaseTable mValidBases;
  BaseTable mLastBases;

 private:
  class NestingGuard;
  class HeldSet;
  // handleGroupChunk with the set held by the caller.
  std::size_t readRecord(const PathDescriptor& group, const ZmlDescriptor& set,
                         const std::uint8_t* data, std::size_t size);
  // Spends one step of a member that took no bytes; false (logged once)
  // when the allowance is used up.
  bool spendFreeStep();
  std::size_t minimumWidthOf(const PathDescriptor& descriptor, const ZmlDescriptor& set,
                             unsigned depth, std::size_t& budget) const;

  // How one member of a record is read: resolved once per group layout.
  struct MemberStep {
    enum Kind : std::uint8_t {
      Missing,  // no longer defined: ends the record
      Free,     // takes no bytes
      Group,    // a nested record
      Text,     // a "utf8" text up to its NUL
      Fixed,    // width bytes
    };
    const PathDescriptor* member = nullptr;
    Kind kind = Missing;
    std::uint8_t width = 0;
  };
  // The decode plan of a group: its member steps, as looked up in the set
  // at one of its generations.
  struct MemberList {
    const PathDescriptor* group = nullptr;
    const ZmlDescriptor* set = nullptr;
    std::uint64_t generation = 0;
    std::vector<const PathDescriptor*> members;
    std::vector<MemberStep> steps;
    // Every member is read at a fixed width: the record is read without
    // looking at the kinds.
    bool allFixed = false;
  };
  static MemberStep stepOf(const PathDescriptor* member);

  unsigned mNesting;
  const ZmlDescriptor* mHeldSet = nullptr;
  // The member definitions of the record being read, one list per level.
  std::vector<MemberList> mMembers;
  std::uint64_t mFreeSteps;
  bool mFreeStepsLogged;
};

// The nil test of a definition for a value, by the C type of its format.
// Raises boost::bad_lexical_cast for a float nil text that is no number.
bool shouldBeNilledUsingDescriptorType(const PathDescriptor& descriptor, const Value& value);

// The plain numbers of group data are read here, where every decoder's
// addChunk sees them: the rest of the pipeline is in DecoderBase.cpp.
template <typename T>
inline Value DecoderBase::readPlain(const PathDescriptor& d, const std::uint8_t* data,
                                    std::size_t size, std::size_t& consumed) {
  if (!data || size < sizeof(T)) return Value();  // does not fit into the group data
  T number;
  std::memcpy(&number, data, sizeof number);
  if constexpr (std::endian::native != std::endian::little) {
    using Bits = typename detail::IntegerOfSize<sizeof(T), false>::type;
    Bits bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<Bits>(Bits(data[i]) << (8 * i));
    number = std::bit_cast<T>(bits);
  }
  consumed += sizeof(T);
  if constexpr (std::is_integral_v<T>) {
    if (d.nillable) return readNillable<T>(d, number);
  }
  // Every number format keeps its bases.
  const Value value(number);
  const Value::Type type = value.type();
  const std::uint64_t bits = value.bits();
  mValidBases.setNumber(d.id, type, bits);
  mLastBases.setNumber(d.id, type, bits);
  return Value::fromBits(type, bits);
}


inline Value DecoderBase::getValueFromChunk(const PathDescriptor* descriptor, const std::uint8_t* data,
                                     std::size_t size, Placement placement, std::size_t& consumed) {
  if (!descriptor) return Value();
  const PathDescriptor& d = *descriptor;
  if (placement == Placement::InGroup && isPlain(d)) {
    // A plain number in group data: its whole width, as stored.
    switch (d.format) {
      case FormatUint8:
        return readPlain<std::uint8_t>(d, data, size, consumed);
      case FormatInt8:
        return readPlain<std::int8_t>(d, data, size, consumed);
      case FormatUint16:
        return readPlain<std::uint16_t>(d, data, size, consumed);
      case FormatInt16:
        return readPlain<std::int16_t>(d, data, size, consumed);
      case FormatUint32:
        return readPlain<std::uint32_t>(d, data, size, consumed);
      case FormatInt32:
        return readPlain<std::int32_t>(d, data, size, consumed);
      case FormatUint64:
        return readPlain<std::uint64_t>(d, data, size, consumed);
      case FormatInt64:
        return readPlain<std::int64_t>(d, data, size, consumed);
      case FormatFloat32:
        if (d.nillable) break;  // its nil text is read as a number
        return readPlain<float>(d, data, size, consumed);
      case FormatFloat64:
        if (d.nillable) break;
        return readPlain<double>(d, data, size, consumed);
      default:
        break;
    }
  }
  return readAndFinish(d, data, size, placement, consumed);
}


}  // namespace BZML
