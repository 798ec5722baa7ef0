// The byte writer of message encoders: the message header, chunk headers
// with their escapes, and one tree node's value as a chunk by its
// definition. With headers off (the raw member builders of a group
// encoder) every chunk writer writes its bare value and no limit applies.
//
// Positions: kAppend, or any position at or beyond the end, appends; a
// smaller position inserts there (the parts of one chunk stay together and
// in order). Chunk writers return the bytes written for the chunk, header
// included, or 0 when the chunk was refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "common/Json.h"
#include "vexa/PathDescriptor.h"

namespace BZML {

class BZmlBuilder {
 public:
  static constexpr std::size_t kAppend = static_cast<std::size_t>(-1);
  // Tree node texts with a meaning of their own: a node that is not
  // written, and a node that stands for nil.
  static constexpr const char* kPlaceholder = "___PLACEHOLDER____";
  static constexpr const char* kNilValue = "___NILVALUE___";

  // One value to write, read by the rules of its source (a tree node or a
  // JSON value): its text, its number, its truth value and its byte for an
  // enumeration without a matching name. A JSON integer also gives its
  // exact 64 bits, which the integer formats write unchanged when no
  // encoding modifier applies (a double holds only 53 bits).
  struct Reading {
    std::string text;
    double number = 0.0;
    bool boolean = false;
    std::uint8_t enumCode = 0;
    bool exactInteger = false;
    std::uint64_t integerBits = 0;
  };

  BZmlBuilder();

  void reset() { mData.clear(); }
  void setHeaders(bool on) { mHeaders = on; }
  bool headersOn() const { return mHeaders; }
  // The largest total chunk size (header and payload); 0 for none.
  void setLimit(std::uint64_t limit) { mLimit = limit; }
  std::uint64_t getLimit() const { return mLimit; }
  const std::vector<std::uint8_t>& data() const { return mData; }
  std::size_t size() const { return mData.size(); }

  // Appends the magic and the version, each a number whose big-endian
  // bytes are the four characters (kMessageMagic, kVersion0113, ...).
  void addMsgHeader(std::uint32_t magic, std::uint32_t version);
  // Total size of a chunk: size + 2, + 2 for an id of 255 or more, + 4 for
  // a size of 255 or more.
  static std::uint64_t calcChunkSize(std::uint16_t id, std::uint64_t size);
  // Writes a chunk header (nothing with headers off, answering true with
  // length 0). False, writing nothing, when the chunk exceeds the limit or
  // its size does not fit the 32-bit size field (logged at ERROR).
  bool addChunkHeader(std::uint16_t id, std::uint64_t size, std::size_t& headerLength,
                      std::size_t position);
  bool addChunkHeader(std::uint16_t id, std::uint64_t size);

  // Bare bytes.
  std::size_t addByte(std::uint8_t byte, std::size_t position = kAppend);
  // The low width bytes of the value, little-endian.
  std::size_t addValue(std::uint64_t value, std::size_t width, std::size_t position = kAppend);
  void addData(const std::uint8_t* bytes, std::size_t count);
  void addData(const std::vector<std::uint8_t>& bytes) { addData(bytes.data(), bytes.size()); }

  // Chunks.
  std::size_t addEmptyChunk(std::uint16_t id, std::size_t position = kAppend);
  std::size_t addByteChunk(std::uint16_t id, std::uint8_t byte, std::size_t position = kAppend);
  std::size_t addValueChunk(std::uint16_t id, std::size_t width, std::uint64_t value,
                            std::size_t position = kAppend);
  // IEEE 754 single for width 4, double otherwise.
  std::size_t addFloatChunk(std::uint16_t id, std::size_t width, double value,
                            std::size_t position = kAppend);
  // The text and one NUL.
  std::size_t addStringChunk(std::uint16_t id, const std::string& text,
                             std::size_t position = kAppend);

  // The chunk of one tree node: nothing for a null definition or (with
  // headers on) a placeholder; an empty chunk for a query without format
  // and (with headers on) for an empty text or a nil "none"; otherwise the
  // value by the definition's format (addValue).
  std::size_t add(const PathDescriptor* descriptor, const boost::property_tree::ptree& node,
                  std::size_t position = kAppend);
  // The value chunk of a tree node by the definition's format.
  std::size_t addValue(const PathDescriptor& descriptor, const boost::property_tree::ptree& node,
                       std::size_t position = kAppend);
  // The chunk of one JSON value: nothing for a null definition, an object
  // or an array; an empty chunk for a query without format; without a
  // value format ("none" or not set, with headers on) an empty chunk for
  // null and nothing for any other value; otherwise the value by the
  // definition's format, a null standing for the definition's nil value.
  std::size_t add(const PathDescriptor* descriptor, const Util::Json::Value& value,
                  std::size_t position = kAppend);
  std::size_t addValue(const PathDescriptor& descriptor, const Util::Json::Value& value,
                       std::size_t position = kAppend);
  // The value chunk of a reading by the definition's format; a nilled
  // value skips the encoding modifier. Raises the time text errors of
  // timeFromText for the time formats.
  std::size_t addReading(const PathDescriptor& descriptor, const Reading& reading, bool nilled,
                         std::size_t position = kAppend);

  // A node whose text is the nil marker; a JSON null.
  static bool isNil(const boost::property_tree::ptree& node);
  static bool isNil(const Util::Json::Value& value) { return value.is_null(); }
  // The node that stands for nil: the definition's nil text, or an empty
  // node.
  static boost::property_tree::ptree getNilValue(const PathDescriptor* descriptor,
                                                 const boost::property_tree::ptree& node);
  // A tree node's text read as number ("0" when it is none), truth value
  // ("1" or "true") and enumeration byte (a decimal number 0-255, else 0).
  static Reading readText(const std::string& text);
  // The value that stands for a JSON null: the definition's nil text read
  // by its format (null when it is empty or unreadable; a string for
  // "utf8"), or the value itself without "nill".
  static Util::Json::Value getNilValue(const PathDescriptor* descriptor,
                                       const Util::Json::Value& value);
  // A JSON value read by the writer's rules: text ("true"/"false" for
  // bools, decimal integers, reals with 17 digits, "null", "" for objects
  // and arrays), number (a string read as a number, else 0), truth value
  // (a string is false for "false" and "0") and enumeration byte (a
  // one-character string its code, integers their low byte, reals
  // truncated).
  static Reading readJson(const Util::Json::Value& value);
  // The stored number of a time text (see timeFromText).
  static std::uint64_t iso8601TimeConversion(const std::string& text, std::uint32_t format);

 private:
  // Writes bytes at a position (appending at or beyond the end); returns
  // the position after them, or kAppend when appending.
  std::size_t put(const std::uint8_t* bytes, std::size_t count, std::size_t position);
  std::size_t chunk(std::uint16_t id, const std::uint8_t* payload, std::size_t count,
                    std::size_t position);

  std::vector<std::uint8_t> mData;
  bool mHeaders;
  std::uint64_t mLimit;
};

}  // namespace BZML
