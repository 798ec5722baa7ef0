// The JSON value type, the reader (simdjson for documents it takes,
// nlohmann-json's SAX parser for everything else) and the writer with its
// own number and string output.
#include "common/Json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <unordered_map>

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace Util::Json {

// --- Key ------------------------------------------------------------------

void Key::assign(std::string_view text) {
  if (text.size() <= kInline) {
    mWord = kShortTag(text.size());
    if (!text.empty()) std::memcpy(&mWord, text.data(), text.size());
    return;
  }
  if (text.size() > std::numeric_limits<std::uint32_t>::max() - sizeof(Block))
    throw std::length_error("JSON member name too long");
  void* memory = ::operator new(offsetof(Block, text) + text.size() + 1);
  const auto address = reinterpret_cast<std::uintptr_t>(memory);
  if ((address & ~kAddressMask) != 0) {
    ::operator delete(memory);
    throw std::bad_alloc();
  }
  Block* block = new (memory) Block;
  block->refs.store(1, std::memory_order_relaxed);
  block->size = static_cast<std::uint32_t>(text.size());
  std::memcpy(block->text, text.data(), text.size());
  block->text[text.size()] = '\0';
  mWord = static_cast<std::uint64_t>(address) | (std::uint64_t{kLong} << kTagShift);
}

void Key::freeBlock(Block* block) noexcept {
  block->~Block();
  ::operator delete(static_cast<void*>(block));
}

std::ostream& operator<<(std::ostream& out, const Key& key) { return out << key.view(); }

// --- Object ---------------------------------------------------------------

void throwNoMember() { throw std::out_of_range("JSON object has no such member"); }

// The constructors that fill an object delegate to the empty one, so that
// when a member fails to copy, the destructor frees those made before it.
Object::Object(const Object& other) : Object() {
  const size_type count = other.size();
  if (count == 0) return;
  regrow(count);
  const value_type* from = other.members();
  value_type* to = members();
  for (size_type i = 0; i < count; ++i) {
    new (to + i) value_type(from[i]);
    ++mBlock->size;
  }
}

Object::Object(std::initializer_list<value_type> members) : Object() { insert(members); }

Object& Object::operator=(const Object& other) {
  if (this != &other) Object(other).swap(*this);
  return *this;
}

void Object::insert(std::initializer_list<value_type> members) {
  for (const value_type& member : members) insert(member);
}

void Object::reserve(size_type count) {
  if (count > capacity()) regrow(count);
}

void Object::shrink_to_fit() {
  if (size() == 0)
    destroy();
  else if (size() < capacity())
    regrow(size());
}

void Object::clear() noexcept {
  if (!mBlock) return;
  value_type* m = members();
  for (size_type i = mBlock->size; i-- > 0;) m[i].~value_type();
  mBlock->size = 0;
}

void Object::destroy() noexcept {
  if (!mBlock) return;
  clear();
  ::operator delete(static_cast<void*>(mBlock));
  mBlock = nullptr;
}

void Object::regrow(size_type room) {
  const size_type count = size();
  if (room < count) room = count;
  if (room > std::numeric_limits<std::uint32_t>::max() ||
      room > (std::numeric_limits<size_type>::max() - sizeof(Header)) / sizeof(value_type))
    throw std::length_error("JSON object too large");
  auto* block = static_cast<Header*>(::operator new(sizeof(Header) + room * sizeof(value_type)));
  block->size = static_cast<std::uint32_t>(count);
  block->capacity = static_cast<std::uint32_t>(room);
  auto* to = reinterpret_cast<value_type*>(block + 1);
  value_type* from = members();
  for (size_type i = 0; i < count; ++i) {
    new (to + i) value_type(std::move(from[i]));
    from[i].~value_type();
  }
  if (mBlock) ::operator delete(static_cast<void*>(mBlock));
  mBlock = block;
}

Object::iterator Object::insertAt(const_iterator at, value_type&& member) {
  const size_type index = index_of(at);
  makeRoom();
  value_type* m = members();
  const size_type count = mBlock->size;
  if (index == count) {
    new (m + count) value_type(std::move(member));
  } else {
    new (m + count) value_type(std::move(m[count - 1]));
    std::move_backward(m + index, m + count - 1, m + count);
    m[index] = std::move(member);
  }
  ++mBlock->size;
  return m + index;
}

void Object::growBy(size_type count) {
  if (count == 0) return;
  const size_type total = size() + count;
  if (total > capacity()) regrow(std::max(total, capacity() * 2));
  value_type* m = members();
  for (size_type i = mBlock->size; i < total; ++i) new (m + i) value_type();
  mBlock->size = static_cast<std::uint32_t>(total);
}

Object::iterator Object::erase(const_iterator at) { return erase(at, at + 1); }

Object::iterator Object::erase(const_iterator first, const_iterator last) {
  const size_type from = index_of(first);
  const size_type to = index_of(last);
  if (from == to) return begin() + from;
  value_type* m = members();
  value_type* const end = m + mBlock->size;
  value_type* const kept = std::move(m + to, end, m + from);
  std::destroy(kept, end);
  mBlock->size = static_cast<std::uint32_t>(kept - m);
  return m + from;
}

bool operator==(const Object& a, const Object& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// --- Value ----------------------------------------------------------------

Value::Value(const Value& other) : mUint(0), mKind(Kind::null) {
  switch (other.mKind) {
    case Kind::null:
      return;
    case Kind::boolean:
      mBool = other.mBool;
      break;
    case Kind::int64:
      mInt = other.mInt;
      break;
    case Kind::uint64:
      mUint = other.mUint;
      break;
    case Kind::real:
      mReal = other.mReal;
      break;
    case Kind::string:
      mString = new std::string(*other.mString);
      break;
    case Kind::object:
      new (&mObject) Object(other.mObject);
      break;
    case Kind::array:
      mArray = new Array(*other.mArray);
      break;
  }
  mKind = other.mKind;
}

void Value::release() noexcept {
  switch (mKind) {
    case Kind::string:
      delete mString;
      break;
    case Kind::object:
      mObject.~Object();
      break;
    case Kind::array:
      delete mArray;
      break;
    default:
      break;
  }
}

void Value::assignOwned(Value& other) noexcept {
  if (mKind >= Kind::string) {
    // What this holds may own other (a member of this object): it goes
    // only once other has been moved from. Moving a container leaves its
    // elements where they are.
    Value old(std::move(*this));
    take(other);
  } else {
    take(other);
  }
}

Value& Value::operator=(const Value& other) {
  if (this == &other) return *this;
  // Copied before the old content goes: other may live inside it.
  Value copy(other);
  return *this = std::move(copy);
}

Value::Value(const char* text)
    : mString(new std::string(text ? text : "")), mKind(Kind::string) {}
Value::Value(std::string text) : mString(new std::string(std::move(text))), mKind(Kind::string) {}
Value::Value(bool b) : mUint(0), mKind(Kind::boolean) { mBool = b; }
Value::Value(double d) : mReal(d), mKind(Kind::real) {}
Value::Value(Object object) : mKind(Kind::object) { new (&mObject) Object(std::move(object)); }
Value::Value(Array array) : mArray(new Array(std::move(array))), mKind(Kind::array) {}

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

const std::string& Value::get_str() const {
  if (mKind != Kind::string) typeError(str_type);
  return *mString;
}

bool Value::get_bool() const {
  if (mKind != Kind::boolean) typeError(bool_type);
  return mBool;
}

std::int64_t Value::get_int64() const {
  if (mKind == Kind::int64) return mInt;
  if (mKind == Kind::uint64) return static_cast<std::int64_t>(mUint);
  typeError(int_type);
}

int Value::get_int() const { return static_cast<int>(get_int64()); }

std::uint64_t Value::get_uint64() const {
  if (mKind == Kind::uint64) return mUint;
  if (mKind == Kind::int64) return static_cast<std::uint64_t>(mInt);
  typeError(int_type);
}

double Value::get_real() const {
  switch (mKind) {
    case Kind::real:
      return mReal;
    case Kind::int64:
      return static_cast<double>(mInt);
    case Kind::uint64:
      return static_cast<double>(mUint);
    default:
      typeError(real_type);
  }
}

bool Value::operator==(const Value& other) const {
  if (mKind != other.mKind) return false;
  switch (mKind) {
    case Kind::null:
      return true;
    case Kind::boolean:
      return mBool == other.mBool;
    case Kind::int64:
      return mInt == other.mInt;
    case Kind::uint64:
      return mUint == other.mUint;
    case Kind::real:
      return mReal == other.mReal;
    case Kind::string:
      return *mString == *other.mString;
    case Kind::object:
      return mObject == other.mObject;
    default:
      return *mArray == *other.mArray;
  }
}

// --- Reading --------------------------------------------------------------

namespace {

// nlohmann-json's SAX events to a sink's (a Builder or Events): the integer
// classes, the depth limit and the reason of the first failure are kept
// here for every reader.
template <typename Sink>
class Sax {
 public:
  using json = nlohmann::json;

  explicit Sax(Sink& sink) : mSink(sink) {}

  bool null() { return mSink.null(); }
  bool boolean(bool b) { return mSink.boolean(b); }
  bool number_integer(json::number_integer_t n) { return mSink.integer(std::int64_t{n}); }
  bool number_unsigned(json::number_unsigned_t n) {
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return mSink.integer(static_cast<std::int64_t>(n));
    return mSink.unsignedInteger(std::uint64_t{n});
  }
  bool number_float(json::number_float_t d, const json::string_t&) { return mSink.real(d); }
  bool string(json::string_t& s) { return mSink.string(s); }
  bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open() && mSink.startObject(); }
  bool key(json::string_t& k) { return mSink.key(k); }
  bool end_object() {
    --mDepth;
    return mSink.endObject();
  }
  bool start_array(std::size_t) { return open() && mSink.startArray(); }
  bool end_array() {
    --mDepth;
    return mSink.endArray();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    return fail(e.what());
  }

  const std::string& error() const { return mError; }

 private:
  bool open() {
    if (mDepth >= kMaxDepth) return fail("JSON document nested too deeply");
    ++mDepth;
    return true;
  }
  bool fail(const std::string& reason) {
    if (mError.empty()) mError = reason;
    return false;
  }

  Sink& mSink;
  unsigned mDepth = 0;
  std::string mError;
};

// The fast reading: simdjson parses the whole text first and the parts
// are handed over only once it has taken the document, so a text it
// refuses (a syntax error, a number beyond 64-bit integers such as
// 18446744073709551616, nesting at the limit) goes to the general parser
// with nothing handed over yet, and that settles it. Everything simdjson
// takes the general parser takes alike: strict numbers (correctly
// rounded, so the same doubles), the same integer kinds (signed when they
// fit, unsigned above), strings checked for UTF-8, escapes and
// surrogates, nothing after the document. Its nesting limit of kMaxDepth
// refuses every document deeper than kMaxDepth (and some objects at
// exactly that depth, which the general parser then reads).
class FastReader {
 public:
  enum class Outcome { done, stopped, declined };

  template <typename Sink>
  static Outcome run(const std::string& text, Sink& sink) {
    Parser* const own = parser();
    if (!own) return Outcome::declined;
    Parser& kept = *own;
    // A sink reading JSON itself while it is handed parts gets the
    // general parser: the document being walked lives in the parser.
    if (kept.busy) return Outcome::declined;
    const Busy busy(kept);
    if (!kept.ready) kept.reset();
    simdjson::dom::element root;
    if (!kept.ready || kept.dom.parse(text).get(root) != simdjson::SUCCESS) return Outcome::declined;
    // The limit is the parser's own: a parser that lost it (memory ran
    // out while it grew) is made again.
    if (kept.dom.max_depth() != kMaxDepth) {
      kept.ready = false;
      return Outcome::declined;
    }
    return Walk<Sink>{sink, kept.text}.value(root) ? Outcome::done : Outcome::stopped;
  }

 private:
  // One parser per thread, its buffers reused from document to document
  // (they take about 14 bytes per byte of the largest text so far, of
  // which the pages a document used stay); those grown for a text above
  // kKeptCapacity go again after it.
  struct Parser {
    static constexpr std::size_t kKeptCapacity = std::size_t{2} << 20;
    Parser() noexcept { reset(); }
    void reset() noexcept {
      dom = simdjson::dom::parser();
      ready = dom.allocate(simdjson::SIMDJSON_PADDING, kMaxDepth) == simdjson::SUCCESS;
    }
    void trim() noexcept {
      if (dom.capacity() > kKeptCapacity) reset();
      if (text.capacity() > kKeptCapacity) std::string().swap(text);
    }
    simdjson::dom::parser dom;
    // The text of a string or key being handed over.
    std::string text;
    // The parser holds its buffers and the nesting limit.
    bool ready = false;
    bool busy = false;
  };

  // Marks the parser in use while it exists; trims it after.
  struct Busy {
    explicit Busy(Parser& parser) : kept(parser) { kept.busy = true; }
    ~Busy() {
      kept.trim();
      kept.busy = false;
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    Parser& kept;
  };

  // The thread's parser; null once the thread's objects are being
  // destroyed (the destructor of a static object may still read JSON) or
  // when there is no memory for it.
  static Parser* parser() {
    if (tParserGone) return nullptr;
    if (!tParser) {
      thread_local const ParserOwner owner;
      tParser = new (std::nothrow) Parser();
    }
    return tParser;
  }

  // Deletes the thread's parser when the thread's objects go.
  struct ParserOwner {
    ParserOwner() = default;
    ParserOwner(const ParserOwner&) = delete;
    ParserOwner& operator=(const ParserOwner&) = delete;
    ~ParserOwner() {
      delete tParser;
      tParser = nullptr;
      tParserGone = true;
    }
  };

  // Plain values: they stay readable until the thread ends.
  static thread_local Parser* tParser;
  static thread_local bool tParserGone;

  template <typename Sink>
  struct Walk {
    Sink& sink;
    std::string& text;

    bool value(simdjson::dom::element e) {
      using simdjson::dom::element_type;
      // Each get below reads the kind just tested and cannot fail.
      switch (e.type()) {
        case element_type::ARRAY: {
          simdjson::dom::array array;
          if (e.get(array) != simdjson::SUCCESS || !sink.startArray()) return false;
          for (simdjson::dom::element child : array)
            if (!value(child)) return false;
          return sink.endArray();
        }
        case element_type::OBJECT: {
          simdjson::dom::object object;
          if (e.get(object) != simdjson::SUCCESS || !sink.startObject()) return false;
          for (simdjson::dom::key_value_pair member : object) {
            text.assign(member.key);
            if (!sink.key(text) || !value(member.value)) return false;
          }
          return sink.endObject();
        }
        case element_type::INT64: {
          std::int64_t n = 0;
          return e.get(n) == simdjson::SUCCESS && sink.integer(n);
        }
        case element_type::UINT64: {
          // simdjson gives unsigned only above the signed range, as read
          // classifies integers.
          std::uint64_t n = 0;
          return e.get(n) == simdjson::SUCCESS && sink.unsignedInteger(n);
        }
        case element_type::DOUBLE: {
          double d = 0;
          return e.get(d) == simdjson::SUCCESS && sink.real(d);
        }
        case element_type::STRING: {
          std::string_view view;
          if (e.get(view) != simdjson::SUCCESS) return false;
          text.assign(view);
          return sink.string(text);
        }
        case element_type::BOOL: {
          bool b = false;
          return e.get(b) == simdjson::SUCCESS && sink.boolean(b);
        }
        case element_type::NULL_VALUE:
          return sink.null();
      }
      return false;
    }
  };
};

thread_local FastReader::Parser* FastReader::tParser = nullptr;
thread_local bool FastReader::tParserGone = false;

// The general reading alone.
template <typename Sink>
bool parseGeneral(const std::string& text, Sink& sink, std::string* error) {
  Sax<Sink> sax(sink);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text, &sax, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  if (!ok) {
    if (error) *error = sax.error().empty() ? "invalid JSON" : sax.error();
    return false;
  }
  return true;
}

// The parser takes a NUL byte for the end of the input, which would let
// anything follow the document; JSON has no place for a raw NUL at all.
bool refuseNul(const std::string& text, std::string* error) {
  if (text.find('\0') == std::string::npos) return false;
  if (error) *error = "NUL byte in JSON text";
  return true;
}

template <typename Sink>
bool parseInto(const std::string& text, Sink& sink, std::string* error) {
  if (refuseNul(text, error)) return false;
  FastReader::Outcome outcome;
  try {
    outcome = FastReader::run(text, sink);
  } catch (const std::exception& e) {
    // What the sink raises, as the general parser reports it.
    if (error) *error = e.what();
    return false;
  }
  switch (outcome) {
    case FastReader::Outcome::done:
      return true;
    case FastReader::Outcome::stopped:
      if (error) *error = "invalid JSON";  // as the general parser reports a stop
      return false;
    case FastReader::Outcome::declined:
      break;
  }
  return parseGeneral(text, sink, error);
}

// Builds a Value from the parser's events. The containers being filled
// are kept by address: a container's parent is never changed while the
// container is open, so the addresses stay valid. The members of an open
// object are gathered in document order and sorted once when it closes,
// so that an object of many members in any order costs n log n. A name
// longer than keys hold in place is made once and shared by every member
// of the document that repeats it (up to kMaxShared names).
class Builder {
 public:
  explicit Builder(Value& root) : mRoot(root) {}

  bool null() { return place(Value()); }
  bool boolean(bool b) { return place(Value(b)); }
  bool integer(std::int64_t n) { return place(Value(n)); }
  bool unsignedInteger(std::uint64_t n) { return place(Value(n)); }
  bool real(double d) { return place(Value(d)); }
  bool string(std::string& s) { return place(Value(std::move(s))); }
  bool startObject() { return open(Value(Object()), true); }
  bool key(std::string& k) {
    mKey = sharedKey(k);
    return true;
  }
  bool endObject() { return close(); }
  bool startArray() { return open(Value(Array()), false); }
  bool endArray() { return close(); }

 private:
  static constexpr std::size_t kMaxShared = 4096;
  using Member = Object::value_type;
  // An open container; an object's members wait in members until it
  // closes.
  struct Open {
    Value* node;
    bool isObject;
    std::vector<Member> members;
  };

  Key sharedKey(const std::string& name) {
    if (name.size() <= Key::kInline) return Key(name);
    const auto found = mShared.find(std::string_view(name));
    if (found != mShared.end()) return found->second;
    Key made(name);
    // The map's name is the key's own text, which the key keeps alive.
    if (mShared.size() < kMaxShared) mShared.emplace(made.view(), made);
    return made;
  }

  Value* put(Value v) {
    if (mOpen.empty()) {
      mRoot = std::move(v);
      return &mRoot;
    }
    Open& top = mOpen.back();
    if (!top.isObject) {
      Array& array = top.node->get_array();
      array.push_back(std::move(v));
      return &array.back();
    }
    top.members.emplace_back(std::move(mKey), std::move(v));
    return &top.members.back().second;
  }

  bool place(Value v) {
    put(std::move(v));
    return true;
  }

  bool open(Value container, bool isObject) {
    Value* node = put(std::move(container));
    mOpen.push_back({node, isObject, {}});
    return true;
  }

  bool close() {
    if (mOpen.empty()) return true;
    Open& top = mOpen.back();
    if (top.isObject) {
      std::vector<Member>& members = top.members;
      std::stable_sort(members.begin(), members.end(),
                       [](const Member& a, const Member& b) { return a.first < b.first; });
      // Of a repeated key the last value stays.
      std::size_t kept = 0;
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
        if (kept != i) members[kept] = std::move(members[i]);
        ++kept;
      }
      Object& object = top.node->get_obj();
      object.reserve(kept);
      for (std::size_t i = 0; i < kept; ++i) object.pushSorted(std::move(members[i]));
    }
    mOpen.pop_back();
    return true;
  }

  Value& mRoot;
  std::vector<Open> mOpen;
  Key mKey;
  std::unordered_map<std::string_view, Key> mShared;
};

}  // namespace

bool read(const std::string& text, Value& value, std::string* error) {
  Value parsed;
  Builder builder(parsed);
  if (!parseInto(text, builder, error)) return false;
  value = std::move(parsed);
  return true;
}

Value readOrThrow(const std::string& text) {
  Value value;
  std::string error;
  if (!read(text, value, &error)) throw std::runtime_error(error);
  return value;
}

bool readEvents(const std::string& text, Events& events, std::string* error) {
  return parseInto(text, events, error);
}

bool readEventsGeneral(const std::string& text, Events& events, std::string* error) {
  if (refuseNul(text, error)) return false;
  return parseGeneral(text, events, error);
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

namespace {

// What a byte asks of the string writer in each form: nothing (copied as
// part of a run), an escape, or (strict form, 0x80 and above) a check of
// the UTF-8 sequence it starts.
enum ByteAction : std::uint8_t { kCopy, kEscape, kSequence };

constexpr std::array<ByteAction, 256> byteActions(StringForm form) {
  std::array<ByteAction, 256> actions{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    ByteAction action = kCopy;
    if (byte < 0x20 || byte == '"' || byte == '\\')
      action = kEscape;
    else if (byte == '/' && form == StringForm::kPropertyTree)
      action = kEscape;
    else if (byte >= 0x80 && form == StringForm::kStrict)
      action = kSequence;
    actions[byte] = action;
  }
  return actions;
}

constexpr std::array<ByteAction, 256> kStrictActions = byteActions(StringForm::kStrict);
constexpr std::array<ByteAction, 256> kPropertyTreeActions =
    byteActions(StringForm::kPropertyTree);

void appendEscape(std::string& out, unsigned char byte, StringForm form) {
  switch (byte) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '/':
      out += "\\/";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      const char* hex = form == StringForm::kStrict ? "0123456789abcdef" : "0123456789ABCDEF";
      const char escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

}  // namespace

void appendString(std::string& out, const std::string& text) {
  appendString(out, text, StringForm::kStrict);
}

void appendString(std::string& out, const std::string& text, StringForm form) {
  const std::array<ByteAction, 256>& actions =
      form == StringForm::kStrict ? kStrictActions : kPropertyTreeActions;
  out += '"';
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    // The run of bytes that go out as they are.
    std::size_t run = i;
    while (run < size && actions[static_cast<unsigned char>(text[run])] == kCopy) ++run;
    out.append(text, i, run - i);
    if (run == size) break;
    i = run;
    const auto byte = static_cast<unsigned char>(text[i]);
    if (actions[byte] == kEscape) {
      appendEscape(out, byte, form);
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

void writeTo(std::string& out, const Value& value) { Writer(out, false).value(value, 0); }

void write(const Value& value, std::ostream& out) { out << write(value); }

std::string writePretty(const Value& value) {
  std::string out;
  Writer(out, true).value(value, 0);
  return out;
}

}  // namespace Util::Json
