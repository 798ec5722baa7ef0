// Writing message headers, chunk headers and value chunks.
//
// Values by format: "utf8" the text and a NUL; "enum" the byte of the
// enumeration name, else the reading's byte; "bool" 0 or 1; "float32",
// "dfloat32" and "float64" the number (after the encoding modifier) as
// IEEE 754; the time formats the number of the time text; "d0" an empty
// chunk; "none" nothing; the integer formats the number after the encoding
// modifier, rounded half away from zero, in the format's width (a JSON
// integer without a modifier exactly, in its low bytes).
#include "vexa/BZmlBuilder.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include <boost/lexical_cast.hpp>

#include "core/Log.h"
#include "vexa/MessageFormat.h"
#include "vexa/TimeText.h"

namespace BZML {

namespace {

// The number rounded half away from zero as the bits of a 64-bit integer:
// signed for negative numbers, unsigned from 2^63 on; NaN gives 0 and
// numbers out of range the nearest end.
std::uint64_t roundedBits(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = value >= 0.0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
  constexpr double kTwo63 = 9223372036854775808.0;
  constexpr double kTwo64 = 18446744073709551616.0;
  if (rounded >= kTwo64) return std::numeric_limits<std::uint64_t>::max();
  if (rounded >= kTwo63) return static_cast<std::uint64_t>(rounded);
  if (rounded < -kTwo63)
    return static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(rounded));
}

}  // namespace

// Truncation toward zero as the bits of a 64-bit integer (NaN and numbers
// out of range as roundedBits gives them).
std::uint64_t truncatedBits(double value) {
  if (std::isnan(value)) return 0;
  return roundedBits(value >= 0.0 ? std::floor(value) : std::ceil(value));
}

// A text read wholly as a number of T; false when it is none.
template <typename T>
bool readNumber(const std::string& text, T& number) {
  try {
    number = boost::lexical_cast<T>(text);
    return true;
  } catch (const boost::bad_lexical_cast&) {
    return false;
  }
}

BZmlBuilder::BZmlBuilder() : mHeaders(true), mLimit(0) {}

std::size_t BZmlBuilder::put(const std::uint8_t* bytes, std::size_t count, std::size_t position) {
  if (position >= mData.size()) {
    mData.insert(mData.end(), bytes, bytes + count);
    return kAppend;
  }
  mData.insert(mData.begin() + static_cast<std::ptrdiff_t>(position), bytes, bytes + count);
  return position + count;
}

void BZmlBuilder::addMsgHeader(std::uint32_t magic, std::uint32_t version) {
  const std::uint8_t header[8] = {
      static_cast<std::uint8_t>(magic >> 24),   static_cast<std::uint8_t>(magic >> 16),
      static_cast<std::uint8_t>(magic >> 8),    static_cast<std::uint8_t>(magic),
      static_cast<std::uint8_t>(version >> 24), static_cast<std::uint8_t>(version >> 16),
      static_cast<std::uint8_t>(version >> 8),  static_cast<std::uint8_t>(version)};
  put(header, sizeof header, kAppend);
}

std::uint64_t BZmlBuilder::calcChunkSize(std::uint16_t id, std::uint64_t size) {
  return size + 2 + (id >= 255 ? 2 : 0) + (size >= 255 ? 4 : 0);
}

bool BZmlBuilder::addChunkHeader(std::uint16_t id, std::uint64_t size, std::size_t& headerLength,
                                 std::size_t position) {
  headerLength = 0;
  if (!mHeaders) return true;
  const std::uint64_t total = calcChunkSize(id, size);
  if (mLimit != 0 && total > mLimit) {
    HLOG_ERROR("ZmlEncoder::BZmlBuilder: Chunk (%i) size (%lld) exceeds max (%lld)",
               static_cast<int>(id), static_cast<long long>(total), static_cast<long long>(mLimit));
    return false;
  }
  if (size > 0xFFFFFFFFu) {
    HLOG_ERROR("ZmlEncoder::BZmlBuilder: Chunk (%i) size (%lld) does not fit a chunk header",
               static_cast<int>(id), static_cast<long long>(size));
    return false;
  }
  std::uint8_t header[8];
  std::size_t n = 0;
  if (id < 255) {
    header[n++] = static_cast<std::uint8_t>(id);
  } else {
    header[n++] = kEscape;
    header[n++] = static_cast<std::uint8_t>(id);
    header[n++] = static_cast<std::uint8_t>(id >> 8);
  }
  if (size < 255) {
    header[n++] = static_cast<std::uint8_t>(size);
  } else {
    header[n++] = kEscape;
    for (int i = 0; i < 4; ++i) header[n++] = static_cast<std::uint8_t>(size >> (8 * i));
  }
  put(header, n, position);
  headerLength = n;
  return true;
}

bool BZmlBuilder::addChunkHeader(std::uint16_t id, std::uint64_t size) {
  std::size_t length = 0;
  return addChunkHeader(id, size, length, kAppend);
}

std::size_t BZmlBuilder::addByte(std::uint8_t byte, std::size_t position) {
  put(&byte, 1, position);
  return 1;
}

std::size_t BZmlBuilder::addValue(std::uint64_t value, std::size_t width, std::size_t position) {
  std::uint8_t bytes[8];
  if (width > sizeof bytes) width = sizeof bytes;
  for (std::size_t i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  put(bytes, width, position);
  return width;
}

void BZmlBuilder::addData(const std::uint8_t* bytes, std::size_t count) {
  if (count > 0) put(bytes, count, kAppend);
}

std::size_t BZmlBuilder::chunk(std::uint16_t id, const std::uint8_t* payload, std::size_t count,
                               std::size_t position) {
  std::size_t headerLength = 0;
  if (!addChunkHeader(id, count, headerLength, position)) return 0;
  if (count > 0) put(payload, count, position >= mData.size() ? kAppend : position + headerLength);
  return headerLength + count;
}

std::size_t BZmlBuilder::addEmptyChunk(std::uint16_t id, std::size_t position) {
  return chunk(id, nullptr, 0, position);
}

std::size_t BZmlBuilder::addByteChunk(std::uint16_t id, std::uint8_t byte, std::size_t position) {
  return chunk(id, &byte, 1, position);
}

std::size_t BZmlBuilder::addValueChunk(std::uint16_t id, std::size_t width, std::uint64_t value,
                                       std::size_t position) {
  std::uint8_t bytes[8];
  if (width > sizeof bytes) width = sizeof bytes;
  for (std::size_t i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return chunk(id, bytes, width, position);
}

std::size_t BZmlBuilder::addFloatChunk(std::uint16_t id, std::size_t width, double value,
                                       std::size_t position) {
  if (width == 4)
    return addValueChunk(id, 4, std::bit_cast<std::uint32_t>(static_cast<float>(value)), position);
  return addValueChunk(id, 8, std::bit_cast<std::uint64_t>(value), position);
}

std::size_t BZmlBuilder::addStringChunk(std::uint16_t id, const std::string& text,
                                        std::size_t position) {
  std::vector<std::uint8_t> payload(text.begin(), text.end());
  payload.push_back(0);
  return chunk(id, payload.data(), payload.size(), position);
}

std::size_t BZmlBuilder::add(const PathDescriptor* descriptor,
                             const boost::property_tree::ptree& node, std::size_t position) {
  if (!descriptor) return 0;
  if (descriptor->kind == KindQuery && descriptor->format == FormatUnset)
    return addEmptyChunk(descriptor->id, position);
  const std::string& text = node.data();
  if (mHeaders && text == kPlaceholder) return 0;
  if (mHeaders && descriptor->format != FormatUtf8 &&
      (text.empty() || (descriptor->format == FormatNone && text == kNilValue)))
    return addEmptyChunk(descriptor->id, position);
  return addValue(*descriptor, node, position);
}

std::size_t BZmlBuilder::addValue(const PathDescriptor& descriptor,
                                  const boost::property_tree::ptree& node, std::size_t position) {
  const bool nilled = isNil(node);
  if (nilled)
    return addReading(descriptor, readText(getNilValue(&descriptor, node).data()), true, position);
  return addReading(descriptor, readText(node.data()), false, position);
}

std::size_t BZmlBuilder::addReading(const PathDescriptor& d, const Reading& reading, bool nilled,
                                    std::size_t position) {
  const std::size_t width = formatWidth(d.format);
  switch (d.format) {
    case FormatUtf8:
      return addStringChunk(d.id, reading.text, position);
    case FormatEnum: {
      auto named = d.enumByName.find(reading.text);
      return addByteChunk(d.id, named != d.enumByName.end() ? named->second : reading.enumCode,
                          position);
    }
    case FormatBool:
      return addByteChunk(d.id, reading.boolean ? 1 : 0, position);
    case FormatFloat32:
    case FormatFloat64:
    // Written as a single, so that the reading side's IEEE 754 single gets
    // the number back.
    case FormatDfloat32:
      return addFloatChunk(d.id, width, nilled ? reading.number : d.encode(reading.number),
                           position);
    case FormatTime64:
    case FormatUtc32:
    case FormatUtc64:
    case FormatLocal64:
      return addValueChunk(d.id, width, iso8601TimeConversion(reading.text, d.format), position);
    case FormatD0:
      return addEmptyChunk(d.id, position);
    default:
      if (width == 0) return 0;
      if (reading.exactInteger && (nilled || !d.hasEncodeModifier()))
        return addValueChunk(d.id, width, reading.integerBits, position);
      return addValueChunk(
          d.id, width, roundedBits(nilled ? reading.number : d.encode(reading.number)), position);
  }
}

std::size_t BZmlBuilder::add(const PathDescriptor* descriptor, const Util::Json::Value& value,
                             std::size_t position) {
  using Util::Json::Value;
  if (!descriptor) return 0;
  if (descriptor->kind == KindQuery && descriptor->format == FormatUnset)
    return addEmptyChunk(descriptor->id, position);
  // Without a value format (markers, alias openers) only null is taken.
  if (mHeaders && (descriptor->format == FormatNone || descriptor->format == FormatUnset))
    return value.is_null() ? addEmptyChunk(descriptor->id, position) : 0;
  if (value.type() == Value::obj_type || value.type() == Value::array_type) return 0;
  return addValue(*descriptor, value, position);
}

std::size_t BZmlBuilder::addValue(const PathDescriptor& descriptor, const Util::Json::Value& value,
                                  std::size_t position) {
  if (isNil(value))
    return addReading(descriptor, readJson(getNilValue(&descriptor, value)), true, position);
  return addReading(descriptor, readJson(value), false, position);
}

Util::Json::Value BZmlBuilder::getNilValue(const PathDescriptor* descriptor,
                                           const Util::Json::Value& value) {
  using Util::Json::Value;
  if (!descriptor || !descriptor->nillable) return value;
  const std::string& nil = descriptor->nilValue;
  if (descriptor->format == FormatUtf8) return Value(nil);
  if (nil.empty()) return Value();
  switch (descriptor->format) {
    case FormatFloat64: {
      double d = 0.0;
      return readNumber(nil, d) ? Value(d) : Value();
    }
    case FormatFloat32: {
      float f = 0.0f;
      return readNumber(nil, f) ? Value(static_cast<double>(f)) : Value();
    }
    case FormatBool:
      return Value(nil == "true");
    default: {
      long long n = 0;
      return readNumber(nil, n) ? Value(n) : Value();
    }
  }
}

BZmlBuilder::Reading BZmlBuilder::readJson(const Util::Json::Value& value) {
  using Util::Json::Value;
  Reading reading;
  switch (value.type()) {
    case Value::str_type: {
      const std::string& text = value.get_str();
      reading.text = text;
      if (!readNumber(text, reading.number)) reading.number = 0.0;
      reading.boolean = text != "false" && text != "0";
      reading.enumCode = text.size() == 1 ? static_cast<std::uint8_t>(text[0]) : 0;
      break;
    }
    case Value::bool_type:
      reading.boolean = value.get_bool();
      reading.text = reading.boolean ? "true" : "false";
      reading.number = reading.boolean ? 1.0 : 0.0;
      reading.enumCode = reading.boolean ? 1 : 0;
      break;
    case Value::int_type:
      reading.integerBits = value.get_uint64();
      reading.exactInteger = true;
      if (value.is_uint64()) {
        reading.text = std::to_string(value.get_uint64());
        reading.number = static_cast<double>(value.get_uint64());
      } else {
        reading.text = std::to_string(value.get_int64());
        reading.number = static_cast<double>(value.get_int64());
      }
      reading.boolean = reading.integerBits != 0;
      reading.enumCode = static_cast<std::uint8_t>(reading.integerBits);
      break;
    case Value::real_type: {
      char text[48];
      std::snprintf(text, sizeof text, "%.17g", value.get_real());
      reading.text = text;
      reading.number = value.get_real();
      reading.boolean = reading.number != 0.0;
      reading.enumCode = static_cast<std::uint8_t>(truncatedBits(reading.number));
      break;
    }
    case Value::null_type:
      reading.text = "null";
      break;
    default:
      break;  // objects and arrays: no text, 0
  }
  return reading;
}

bool BZmlBuilder::isNil(const boost::property_tree::ptree& node) {
  return node.data() == kNilValue;
}

boost::property_tree::ptree BZmlBuilder::getNilValue(const PathDescriptor* descriptor,
                                                     const boost::property_tree::ptree& node) {
  if (descriptor && descriptor->nillable) {
    if (!descriptor->nilValue.empty() || descriptor->format == FormatUtf8)
      return boost::property_tree::ptree(descriptor->nilValue);
    return boost::property_tree::ptree();
  }
  return isNil(node) ? boost::property_tree::ptree() : node;
}

BZmlBuilder::Reading BZmlBuilder::readText(const std::string& text) {
  Reading reading;
  reading.text = text;
  // Texts that are no number are common (names, times): read without
  // raising.
  if (!boost::conversion::try_lexical_convert(text, reading.number)) reading.number = 0.0;
  reading.boolean = text == "1" || text == "true";
  int code = 0;
  reading.enumCode = boost::conversion::try_lexical_convert(text, code) && code >= 0 && code <= 255
                         ? static_cast<std::uint8_t>(code)
                         : 0;
  return reading;
}

std::uint64_t BZmlBuilder::iso8601TimeConversion(const std::string& text, std::uint32_t format) {
  return timeFromText(text, format);
}

}  // namespace BZML
