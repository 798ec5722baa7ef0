// JSON values, reader and writer of the library: the one JSON model that
// the message codec, the log containers and the service adapters share.
//
//   Value   object (members ordered by key, keys unique), array, string,
//           bool, signed 64-bit integer, unsigned 64-bit integer, real
//           (double) or null. type() answers int_type for both integer
//           kinds; is_uint64() tells them apart. Reading a value as a kind
//           it does not hold raises std::runtime_error.
//   read    parses one JSON document (simdjson underneath, nlohmann-json
//           for what simdjson refuses, so errors read as nlohmann's). Integers
//           that fit a signed 64-bit number are signed, larger ones
//           unsigned, everything else real; a repeated key keeps its last
//           value; nothing but white space may follow the document, and
//           documents nested deeper than kMaxDepth are refused.
//   readEvents  the same reading handed over as parts (Events) to readers
//           that build something else, with no document in between.
//   write   compact text, characters beyond ASCII written as they are
//           (UTF-8), reals with up to 17 significant digits ("%.17g", with
//           ".0" added to integral reals so they read back as reals;
//           infinities and NaN, which JSON cannot hold, as null). Bytes of
//           a string that are not valid UTF-8 (device text) are written as
//           U+FFFD each, so writing never fails and the text always reads
//           back.
//
// Values are plain data: copies are deep, and one value is used by one
// thread at a time.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/container/flat_map.hpp>

namespace Util::Json {

class Value;

// The name of an object member: 16 bytes, names of up to kInline bytes
// held in place (member names are mostly short), longer ones on the heap.
// It reads as text where a std::string or std::string_view is wanted
// (converting, comparing, streaming, appending), and objects are looked up
// by any text without making a key.
class Key {
 public:
  static constexpr std::size_t kInline = 15;

  Key() noexcept { setShort(0); }
  Key(std::string_view text) { assign(text); }
  Key(const std::string& text) : Key(std::string_view(text)) {}
  Key(const char* text) : Key(std::string_view(text ? text : "")) {}
  Key(const Key& other) {
    if (other.isLong())
      assign(other.view());
    else
      std::memcpy(mBytes, other.mBytes, sizeof mBytes);
  }
  Key(Key&& other) noexcept {
    std::memcpy(mBytes, other.mBytes, sizeof mBytes);
    other.setShort(0);
  }
  Key& operator=(const Key& other) {
    if (!isLong() && !other.isLong())
      std::memcpy(mBytes, other.mBytes, sizeof mBytes);
    else if (this != &other)
      *this = Key(other);
    return *this;
  }
  Key& operator=(Key&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(mBytes, other.mBytes, sizeof mBytes);
      other.setShort(0);
    }
    return *this;
  }
  Key& operator=(std::string_view text) { return *this = Key(text); }
  Key& operator=(const std::string& text) { return *this = Key(text); }
  Key& operator=(const char* text) { return *this = Key(text); }
  ~Key() { release(); }

  // The text, NUL-terminated.
  const char* data() const noexcept { return isLong() ? longData() : mBytes; }
  const char* c_str() const noexcept { return data(); }
  std::size_t size() const noexcept {
    return isLong() ? longSize() : kInline - static_cast<unsigned char>(mBytes[kInline]);
  }
  std::size_t length() const noexcept { return size(); }
  bool empty() const noexcept { return static_cast<unsigned char>(mBytes[kInline]) == kInline; }
  std::string_view view() const noexcept { return {data(), size()}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return str(); }

  friend bool operator==(const Key& a, const Key& b) noexcept {
    // Keys held in place are equal when their bytes are; a key on the heap
    // is longer than any of them.
    if (a.isLong() != b.isLong()) return false;
    if (!a.isLong()) return a.word(0) == b.word(0) && a.word(1) == b.word(1);
    return a.view() == b.view();
  }
  friend bool operator==(const Key& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const Key& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const Key& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const Key& a, const Key& b) noexcept {
    if (!a.isLong() && !b.isLong()) {
      // Keys held in place compare as their first kInline bytes read as
      // big-endian numbers (the bytes after the text are 0), and then by
      // size (a text with trailing NULs after the one without).
      if (auto order = a.orderWord(0) <=> b.orderWord(0); order != 0) return order;
      if (auto order = a.orderWord(1) <=> b.orderWord(1); order != 0) return order;
      return a.size() <=> b.size();
    }
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const Key& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend std::strong_ordering operator<=>(const Key& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const Key& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::string operator+(const Key& a, const Key& b) { return a.str().append(b.view()); }
  friend std::string operator+(const Key& a, std::string_view b) { return a.str().append(b); }
  friend std::string operator+(std::string_view a, const Key& b) {
    return std::string(a).append(b.view());
  }
  friend std::string operator+(const Key& a, const char* b) { return a.str().append(b); }
  friend std::string operator+(const char* a, const Key& b) {
    return std::string(a).append(b.view());
  }
  friend std::string operator+(const Key& a, const std::string& b) { return a.str().append(b); }
  friend std::string operator+(const std::string& a, const Key& b) {
    return std::string(a).append(b.view());
  }
  friend std::string operator+(std::string&& a, const Key& b) {
    return std::move(a.append(b.view()));
  }
  friend std::ostream& operator<<(std::ostream& out, const Key& key);

 private:
  // mBytes[kInline] is kInline - size for a text held in place (0, the
  // terminating NUL, for one of kInline bytes), kLong for one on the heap:
  // its pointer, then its size as 32 bits.
  static constexpr unsigned char kLong = 0x80;

  bool isLong() const noexcept { return static_cast<unsigned char>(mBytes[kInline]) == kLong; }
  const char* longData() const noexcept {
    const char* text;
    std::memcpy(&text, mBytes, sizeof text);
    return text;
  }
  std::size_t longSize() const noexcept {
    std::uint32_t size;
    std::memcpy(&size, mBytes + sizeof(char*), sizeof size);
    return size;
  }
  // A text of size bytes held in place: the bytes after it set to 0.
  void setShort(std::size_t size) noexcept {
    std::memset(mBytes + size, 0, kInline - size);
    mBytes[kInline] = static_cast<char>(kInline - size);
  }
  std::uint64_t word(int i) const noexcept {
    std::uint64_t w;
    std::memcpy(&w, mBytes + 8 * i, sizeof w);
    return w;
  }
  // Word i of the first kInline bytes, the first byte most significant.
  std::uint64_t orderWord(int i) const noexcept {
    std::uint64_t w = word(i);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return i == 0 ? w : w & ~std::uint64_t{0xFF};
  }
  void assign(std::string_view text);  // into a key that holds nothing
  void release() noexcept {
    if (isLong()) delete[] longData();
  }

  char mBytes[16];
};

// Members sorted by key in one block: looking up, walking and small
// inserts are cheap; an insert or erase moves the members after it, so
// references and iterators into an object do not outlive a change of it.
using Object = boost::container::flat_map<Key, Value, std::less<>>;
using Array = std::vector<Value>;

// Deepest nesting of arrays and objects that read accepts.
inline constexpr unsigned kMaxDepth = 512;

class Value {
 public:
  enum Type { obj_type, array_type, str_type, bool_type, int_type, real_type, null_type };

  Value() noexcept : mUint(0), mKind(Kind::null) {}
  Value(const Value& other);
  Value(Value&& other) noexcept : mUint(0), mKind(Kind::null) { take(other); }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() { reset(); }

  Value(const char* text);
  Value(std::string text);
  Value(bool b);
  Value(double d);
  Value(Object object);
  Value(Array array);
  // Signed integers are held as signed 64-bit numbers, unsigned ones as
  // unsigned 64-bit numbers (is_uint64).
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) Value(T number) {
    if constexpr (std::is_signed_v<T>) {
      mInt = static_cast<std::int64_t>(number);
      mKind = Kind::int64;
    } else {
      mUint = static_cast<std::uint64_t>(number);
      mKind = Kind::uint64;
    }
  }

  Type type() const;
  bool is_null() const { return type() == null_type; }
  bool is_uint64() const { return mKind == Kind::uint64; }
  bool isInteger() const { return type() == int_type; }
  bool isNumber() const { return type() == int_type || type() == real_type; }

  // Reads; a value of another kind raises std::runtime_error. Integers of
  // either kind read as each other (by the low 64 bits) and as reals.
  const Object& get_obj() const;
  Object& get_obj();
  const Array& get_array() const;
  Array& get_array();
  const std::string& get_str() const;
  bool get_bool() const;
  int get_int() const;
  std::int64_t get_int64() const;
  std::uint64_t get_uint64() const;
  double get_real() const;

  // Same kind (the two integer kinds count as different) and equal
  // contents.
  bool operator==(const Value& other) const;

  // Name of a kind, for messages.
  static const char* typeName(Type type);

 private:
  // What the value holds; the members from string on own memory. A string
  // is held out of line (decoded documents hold few), so a value is the
  // size of a container and its kind; its pointer moves as a word does.
  enum class Kind : std::uint8_t { null, boolean, int64, uint64, real, string, object, array };

  [[noreturn]] void typeError(Type wanted) const;
  // Destroys what the value holds; it is null after.
  void reset() noexcept {
    if (mKind >= Kind::string) release();
    mKind = Kind::null;
  }
  // Destroys the string or container the value holds.
  void release() noexcept;
  // Moves what other holds into this null value; other is null after.
  void take(Value& other) noexcept;
  // take for a container.
  void takeOwned(Value& other) noexcept;
  // Move assignment where either value holds a string or container.
  void assignOwned(Value& other) noexcept;

  // Moving a value moves at most one container: members and elements move
  // often (objects keep their members in one block). Values without a
  // container set the whole of mUint's word (a string its pointer).
  union {
    bool mBool;
    std::int64_t mInt;
    std::uint64_t mUint;
    double mReal;
    std::string* mString;
    Object mObject;
    Array mArray;
  };
  Kind mKind;
};


inline Value::Type Value::type() const {
  switch (mKind) {
    case Kind::boolean:
      return bool_type;
    case Kind::int64:
    case Kind::uint64:
      return int_type;
    case Kind::real:
      return real_type;
    case Kind::string:
      return str_type;
    case Kind::object:
      return obj_type;
    case Kind::array:
      return array_type;
    default:
      return null_type;
  }
}

inline const Object& Value::get_obj() const {
  if (mKind != Kind::object) typeError(obj_type);
  return mObject;
}

inline Object& Value::get_obj() {
  if (mKind != Kind::object) typeError(obj_type);
  return mObject;
}

inline const Array& Value::get_array() const {
  if (mKind != Kind::array) typeError(array_type);
  return mArray;
}

inline Array& Value::get_array() {
  if (mKind != Kind::array) typeError(array_type);
  return mArray;
}

inline void Value::take(Value& other) noexcept {
  if (other.mKind >= Kind::object) {
    takeOwned(other);
    return;
  }
  // A number, a flag, a string's pointer or nothing: its word is the value
  // (every such value sets the whole word).
  std::memcpy(static_cast<void*>(&mUint), static_cast<const void*>(&other.mUint), sizeof mUint);
  mKind = other.mKind;
  other.mKind = Kind::null;
}

inline Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  if (mKind < Kind::string && other.mKind < Kind::object) {
    std::memcpy(static_cast<void*>(&mUint), static_cast<const void*>(&other.mUint), sizeof mUint);
    mKind = other.mKind;
    other.mKind = Kind::null;
  } else {
    assignOwned(other);
  }
  return *this;
}

// Parses the text into value (replaced only on success). False on a syntax
// error, a document nested too deeply or text after the document; the
// reason goes to error when given.
bool read(const std::string& text, Value& value, std::string* error = nullptr);
// The same, raising std::runtime_error with the reason.
Value readOrThrow(const std::string& text);

// The parts of a document in document order, for readers that build
// something other than a Value. Every call returns false to stop reading
// (readEvents then fails). Integers come as read classifies them: signed
// when they fit a signed 64-bit number, unsigned only above that.
class Events {
 public:
  virtual ~Events() = default;
  virtual bool null() = 0;
  virtual bool boolean(bool b) = 0;
  virtual bool integer(std::int64_t n) = 0;
  virtual bool unsignedInteger(std::uint64_t n) = 0;
  virtual bool real(double d) = 0;
  // The text and the name may be moved from.
  virtual bool string(std::string& text) = 0;
  virtual bool key(std::string& name) = 0;
  virtual bool startObject() = 0;
  virtual bool endObject() = 0;
  virtual bool startArray() = 0;
  virtual bool endArray() = 0;
};
// Parses the text as read does and hands its parts to events; false where
// read would fail or when events stop it (the reason to error when given).
// After a failure events has seen part of the document.
bool readEvents(const std::string& text, Events& events, std::string* error = nullptr);
// readEvents through the general parser alone, without the fast reading
// that readEvents and read try first: the two must agree on every text
// (tests and fuzz targets compare them).
bool readEventsGeneral(const std::string& text, Events& events, std::string* error = nullptr);

// The compact text of the value.
std::string write(const Value& value);
// Appends the compact text of the value to out.
void writeTo(std::string& out, const Value& value);
void write(const Value& value, std::ostream& out);
// Indented by four spaces per level, one member or element per line.
std::string writePretty(const Value& value);

// The two forms of JSON string literal written here. Both escape '"' and
// '\\', write \b \f \n \r \t in their short forms and the other bytes
// below 0x20 as \u00 and two hex digits.
enum class StringForm {
  // Service requests and the documents of the JSON writer: lower-case hex
  // digits, '/' as it is, valid UTF-8 as it is and U+FFFD for each byte
  // that starts no valid UTF-8 sequence (the service takes UTF-8 only).
  kStrict,
  // The property-tree JSON writer's form, in which the timeline rows are
  // stored and compared: upper-case hex digits, '/' as "\/", and every
  // byte from 0x80 up as it is, valid UTF-8 or not.
  kPropertyTree,
};

// Appends the JSON string literal of the text (quotes and escapes) in the
// form to out; the first overload writes the strict form.
void appendString(std::string& out, const std::string& text);
void appendString(std::string& out, const std::string& text, StringForm form);
// Appends the text of a real as write does.
void appendReal(std::string& out, double value);

}  // namespace Util::Json
