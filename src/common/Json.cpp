// The JSON value type, the reader over nlohmann-json's SAX parser and the
// writer with its own number and string output.
#include "common/Json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Util::Json {

// --- Value ----------------------------------------------------------------

Value::Value() : mData(Null{}) {}

Value::Value(const Value& other) : mData(Null{}) { *this = other; }

Value::Value(Value&& other) noexcept : mData(std::move(other.mData)) { other.mData = Null{}; }

Value& Value::operator=(const Value& other) {
  if (this == &other) return *this;
  // Copied before the old content goes: other may live inside it.
  Storage copy;
  switch (other.mData.index()) {
    case 1:
      copy = std::get<1>(other.mData);
      break;
    case 2:
      copy = std::get<2>(other.mData);
      break;
    case 3:
      copy = std::get<3>(other.mData);
      break;
    case 4:
      copy = std::get<4>(other.mData);
      break;
    case 5:
      copy = std::get<5>(other.mData);
      break;
    case 6:
      copy = std::make_unique<Object>(*std::get<6>(other.mData));
      break;
    case 7:
      copy = std::make_unique<Array>(*std::get<7>(other.mData));
      break;
    default:
      break;
  }
  mData = std::move(copy);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // The old content may own other (a member of this object): keep it
    // alive until other has been moved from.
    Storage old = std::move(mData);
    mData = std::move(other.mData);
    other.mData = Null{};
  }
  return *this;
}

Value::~Value() = default;

Value::Value(const char* text) : mData(std::string(text ? text : "")) {}
Value::Value(std::string text) : mData(std::move(text)) {}
Value::Value(bool b) : mData(b) {}
Value::Value(double d) : mData(d) {}
Value::Value(Object object) : mData(std::make_unique<Object>(std::move(object))) {}
Value::Value(Array array) : mData(std::make_unique<Array>(std::move(array))) {}

Value::Type Value::type() const {
  switch (mData.index()) {
    case 1:
      return bool_type;
    case 2:
    case 3:
      return int_type;
    case 4:
      return real_type;
    case 5:
      return str_type;
    case 6:
      return obj_type;
    case 7:
      return array_type;
    default:
      return null_type;
  }
}

const char* Value::typeName(Type type) {
  switch (type) {
    case obj_type:
      return "an object";
    case array_type:
      return "an array";
    case str_type:
      return "a string";
    case bool_type:
      return "a bool";
    case int_type:
      return "an integer";
    case real_type:
      return "a real";
    default:
      return "null";
  }
}

void Value::typeError(Type wanted) const {
  throw std::runtime_error(std::string("JSON value is ") + typeName(type()) + ", not " +
                           typeName(wanted));
}

const Object& Value::get_obj() const {
  if (mData.index() != 6) typeError(obj_type);
  return *std::get<6>(mData);
}

Object& Value::get_obj() {
  if (mData.index() != 6) typeError(obj_type);
  return *std::get<6>(mData);
}

const Array& Value::get_array() const {
  if (mData.index() != 7) typeError(array_type);
  return *std::get<7>(mData);
}

Array& Value::get_array() {
  if (mData.index() != 7) typeError(array_type);
  return *std::get<7>(mData);
}

const std::string& Value::get_str() const {
  if (mData.index() != 5) typeError(str_type);
  return std::get<5>(mData);
}

bool Value::get_bool() const {
  if (mData.index() != 1) typeError(bool_type);
  return std::get<1>(mData);
}

std::int64_t Value::get_int64() const {
  if (mData.index() == 2) return std::get<2>(mData);
  if (mData.index() == 3) return static_cast<std::int64_t>(std::get<3>(mData));
  typeError(int_type);
}

int Value::get_int() const { return static_cast<int>(get_int64()); }

std::uint64_t Value::get_uint64() const {
  if (mData.index() == 3) return std::get<3>(mData);
  if (mData.index() == 2) return static_cast<std::uint64_t>(std::get<2>(mData));
  typeError(int_type);
}

double Value::get_real() const {
  switch (mData.index()) {
    case 4:
      return std::get<4>(mData);
    case 2:
      return static_cast<double>(std::get<2>(mData));
    case 3:
      return static_cast<double>(std::get<3>(mData));
    default:
      typeError(real_type);
  }
}

bool Value::operator==(const Value& other) const {
  if (mData.index() != other.mData.index()) return false;
  switch (mData.index()) {
    case 0:
      return true;
    case 1:
      return std::get<1>(mData) == std::get<1>(other.mData);
    case 2:
      return std::get<2>(mData) == std::get<2>(other.mData);
    case 3:
      return std::get<3>(mData) == std::get<3>(other.mData);
    case 4:
      return std::get<4>(mData) == std::get<4>(other.mData);
    case 5:
      return std::get<5>(mData) == std::get<5>(other.mData);
    case 6:
      return *std::get<6>(mData) == *std::get<6>(other.mData);
    default:
      return *std::get<7>(mData) == *std::get<7>(other.mData);
  }
}

// --- Reading --------------------------------------------------------------

namespace {

// Builds a Value from nlohmann-json's SAX events. The containers being
// filled are kept by address: a container's parent is never changed while
// the container is open, so the addresses stay valid.
class Builder {
 public:
  using json = nlohmann::json;

  explicit Builder(Value& root) : mRoot(root) {}

  bool null() { return place(Value()); }
  bool boolean(bool b) { return place(Value(b)); }
  bool number_integer(json::number_integer_t n) { return place(Value(std::int64_t{n})); }
  bool number_unsigned(json::number_unsigned_t n) {
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return place(Value(static_cast<std::int64_t>(n)));
    return place(Value(std::uint64_t{n}));
  }
  bool number_float(json::number_float_t d, const json::string_t&) { return place(Value(d)); }
  bool string(json::string_t& s) { return place(Value(std::move(s))); }
  bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(Value(Object())); }
  bool key(json::string_t& k) {
    mKey = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value(Array())); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    return fail(e.what());
  }

  const std::string& error() const { return mError; }

 private:
  bool fail(const std::string& reason) {
    if (mError.empty()) mError = reason;
    return false;
  }

  Value* put(Value v) {
    if (mOpen.empty()) {
      mRoot = std::move(v);
      return &mRoot;
    }
    Value& top = *mOpen.back();
    if (top.type() == Value::array_type) {
      Array& array = top.get_array();
      array.push_back(std::move(v));
      return &array.back();
    }
    Value& member = top.get_obj()[mKey];
    member = std::move(v);
    return &member;
  }

  bool place(Value v) {
    put(std::move(v));
    return true;
  }

  bool open(Value container) {
    if (mOpen.size() >= kMaxDepth) return fail("JSON document nested too deeply");
    mOpen.push_back(put(std::move(container)));
    return true;
  }

  bool close() {
    if (!mOpen.empty()) mOpen.pop_back();
    return true;
  }

  Value& mRoot;
  std::vector<Value*> mOpen;
  std::string mKey;
  std::string mError;
};

}  // namespace

bool read(const std::string& text, Value& value, std::string* error) {
  // The parser takes a NUL byte for the end of the input, which would let
  // anything follow the document; JSON has no place for a raw NUL at all.
  if (text.find('\0') != std::string::npos) {
    if (error) *error = "NUL byte in JSON text";
    return false;
  }
  Value parsed;
  Builder builder(parsed);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    ok = false;
    if (error) *error = e.what();
    return false;
  }
  if (!ok) {
    if (error) *error = builder.error().empty() ? "invalid JSON" : builder.error();
    return false;
  }
  value = std::move(parsed);
  return true;
}

Value readOrThrow(const std::string& text) {
  Value value;
  std::string error;
  if (!read(text, value, &error)) throw std::runtime_error(error);
  return value;
}

// --- Writing --------------------------------------------------------------

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when none starts
// there (no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t utf8Length(const std::string& text, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = at(i);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  const unsigned char second = at(i + 1);
  if (second < low || second > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  return length;
}

void appendInteger(std::string& out, auto number) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, result.ptr);
}

class Writer {
 public:
  Writer(std::string& out, bool pretty) : mOut(out), mPretty(pretty) {}

  void value(const Value& v, unsigned depth) {
    switch (v.type()) {
      case Value::obj_type: {
        const Object& object = v.get_obj();
        if (object.empty()) {
          mOut += "{}";
          return;
        }
        mOut += '{';
        bool first = true;
        for (const auto& [key, member] : object) {
          if (!first) mOut += ',';
          first = false;
          newline(depth + 1);
          appendString(mOut, key);
          mOut += mPretty ? " : " : ":";
          value(member, depth + 1);
        }
        newline(depth);
        mOut += '}';
        return;
      }
      case Value::array_type: {
        const Array& array = v.get_array();
        if (array.empty()) {
          mOut += "[]";
          return;
        }
        mOut += '[';
        bool first = true;
        for (const Value& element : array) {
          if (!first) mOut += ',';
          first = false;
          newline(depth + 1);
          value(element, depth + 1);
        }
        newline(depth);
        mOut += ']';
        return;
      }
      case Value::str_type:
        appendString(mOut, v.get_str());
        return;
      case Value::bool_type:
        mOut += v.get_bool() ? "true" : "false";
        return;
      case Value::int_type:
        if (v.is_uint64())
          appendInteger(mOut, v.get_uint64());
        else
          appendInteger(mOut, v.get_int64());
        return;
      case Value::real_type:
        appendReal(mOut, v.get_real());
        return;
      default:
        mOut += "null";
        return;
    }
  }

 private:
  void newline(unsigned depth) {
    if (!mPretty) return;
    mOut += '\n';
    mOut.append(static_cast<std::size_t>(depth) * 4, ' ');
  }

  std::string& mOut;
  bool mPretty;
};

}  // namespace

void appendString(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      switch (byte) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
          } else {
            out += static_cast<char>(byte);
          }
      }
      ++i;
      continue;
    }
    const std::size_t length = utf8Length(text, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is no UTF-8
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  out += '"';
}

void appendReal(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[48];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
  bool integral = true;
  for (const char* p = buffer; p != result.ptr; ++p)
    if (*p != '-' && (*p < '0' || *p > '9')) integral = false;
  out.append(buffer, result.ptr);
  if (integral) out += ".0";
}

std::string write(const Value& value) {
  std::string out;
  Writer(out, false).value(value, 0);
  return out;
}

void write(const Value& value, std::ostream& out) { out << write(value); }

std::string writePretty(const Value& value) {
  std::string out;
  Writer(out, true).value(value, 0);
  return out;
}

}  // namespace Util::Json
