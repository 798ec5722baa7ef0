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
// Values are plain data: copies are deep (long member names excepted,
// which copies share, immutable and counted atomically), and one value is
// used by one thread at a time; copies may go to other threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace Util::Json {

class Value;

// The name of an object member: 8 bytes, names of up to kInline bytes
// held in place (member names are mostly short), longer ones in a shared,
// immutable block on the heap that copies of the key hold together (its
// count is atomic: copies may live on different threads). Copying a key
// never takes memory. It reads as text where a std::string or
// std::string_view is wanted (converting, comparing, streaming,
// appending), and objects are looked up by any text without making a key.
class Key {
 public:
  static constexpr std::size_t kInline = 7;

  Key() noexcept : mWord(kShortTag(0)) {}
  Key(std::string_view text) { assign(text); }
  Key(const std::string& text) : Key(std::string_view(text)) {}
  Key(const char* text) : Key(std::string_view(text ? text : "")) {}
  Key(const Key& other) noexcept : mWord(other.mWord) { retain(); }
  Key(Key&& other) noexcept : mWord(other.mWord) { other.mWord = kShortTag(0); }
  Key& operator=(const Key& other) noexcept {
    if (mWord != other.mWord) {
      other.retain();
      release();
      mWord = other.mWord;
    }
    return *this;
  }
  Key& operator=(Key&& other) noexcept {
    if (this != &other) {
      release();
      mWord = other.mWord;
      other.mWord = kShortTag(0);
    }
    return *this;
  }
  Key& operator=(std::string_view text) { return *this = Key(text); }
  Key& operator=(const std::string& text) { return *this = Key(text); }
  Key& operator=(const char* text) { return *this = Key(text); }
  ~Key() { release(); }

  // The text, NUL-terminated.
  const char* data() const noexcept { return isLong() ? block()->text : bytes(); }
  const char* c_str() const noexcept { return data(); }
  std::size_t size() const noexcept { return isLong() ? block()->size : kInline - tag(); }
  std::size_t length() const noexcept { return size(); }
  bool empty() const noexcept { return tag() == kInline; }
  std::string_view view() const noexcept { return {data(), size()}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return str(); }

  friend bool operator==(const Key& a, const Key& b) noexcept {
    // Keys held in place are equal when their words are; a key on the heap
    // is longer than any of them, and copies of one share its block.
    if (a.mWord == b.mWord) return true;
    if (!a.isLong() || !b.isLong()) return false;
    return a.view() == b.view();
  }
  friend bool operator==(const Key& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const Key& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const Key& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const Key& a, const Key& b) noexcept {
    if (!a.isLong() && !b.isLong()) {
      // Keys held in place compare as their kInline bytes read as a
      // big-endian number (the bytes after the text are 0), and then by
      // size (a text with trailing NULs after the one without).
      if (auto order = a.orderWord() <=> b.orderWord(); order != 0) return order;
      return b.tag() <=> a.tag();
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
  // The shared text of a long key.
  struct Block {
    std::atomic<std::uint32_t> refs;
    std::uint32_t size;
    char text[1];  // size bytes and a NUL
  };

  // The word's last byte in memory (its top byte) is the tag: kInline -
  // size for a text held in place in the bytes before it (0, the
  // terminating NUL, for one of kInline bytes), kLong for a key on the
  // heap, whose block's address is the low 56 bits (user-space addresses
  // of the 64-bit platforms we build for fit in them).
  static constexpr unsigned kLong = 0x80;
  static constexpr unsigned kTagShift = 56;
  static constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << kTagShift) - 1;
  static_assert(std::endian::native == std::endian::little, "Key keeps its tag in the last byte");
  static_assert(sizeof(void*) == 8, "Key holds an address in 56 bits of a word");

  static constexpr std::uint64_t kShortTag(std::size_t size) noexcept {
    return std::uint64_t(kInline - size) << kTagShift;
  }
  unsigned tag() const noexcept { return static_cast<unsigned>(mWord >> kTagShift); }
  bool isLong() const noexcept { return tag() == kLong; }
  const char* bytes() const noexcept { return reinterpret_cast<const char*>(&mWord); }
  Block* block() const noexcept {
    return reinterpret_cast<Block*>(static_cast<std::uintptr_t>(mWord & kAddressMask));
  }
  // The text bytes as a big-endian number, the tag cleared.
  std::uint64_t orderWord() const noexcept {
    return __builtin_bswap64(mWord & kAddressMask);
  }
  void assign(std::string_view text);  // into a key that holds nothing
  void retain() const noexcept {
    if (isLong()) block()->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (isLong() && block()->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) freeBlock(block());
  }
  static void freeBlock(Block* block) noexcept;

  std::uint64_t mWord;
};

class Object;
// What an object's lookups take: a key or any text.
template <typename K>
concept LookupKey = std::is_same_v<std::remove_cvref_t<K>, Key> ||
                    std::is_convertible_v<const K&, std::string_view>;
using Array = std::vector<Value>;

// Members sorted by key in one block on the heap (its size, its capacity,
// then the members); an empty object holds no block. Looking up, walking
// and small inserts are cheap; an insert or erase moves the members after
// it, so references and iterators into an object do not outlive a change
// of it. Iterators point at std::pair<Key, Value> members. Lookups take
// any text (a Key, a std::string, a std::string_view, a C string).
class Object {
 public:
  using key_type = Key;
  using mapped_type = Value;
  using value_type = std::pair<Key, Value>;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = value_type&;
  using const_reference = const value_type&;
  using iterator = value_type*;
  using const_iterator = const value_type*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  Object() noexcept = default;
  Object(const Object& other);
  Object(Object&& other) noexcept : mBlock(other.mBlock) { other.mBlock = nullptr; }
  Object(std::initializer_list<value_type> members);
  template <typename It>
  requires(!std::is_integral_v<It>) Object(It first, It last) : Object() {
    insert(first, last);
  }
  Object& operator=(const Object& other);
  Object& operator=(Object&& other) noexcept {
    Object(std::move(other)).swap(*this);
    return *this;
  }
  ~Object() {
    if (mBlock) destroy();
  }

  size_type size() const noexcept { return mBlock ? mBlock->size : 0; }
  bool empty() const noexcept { return size() == 0; }
  size_type capacity() const noexcept { return mBlock ? mBlock->capacity : 0; }
  void reserve(size_type count);
  void shrink_to_fit();
  void clear() noexcept;
  void swap(Object& other) noexcept { std::swap(mBlock, other.mBlock); }
  friend void swap(Object& a, Object& b) noexcept { a.swap(b); }

  iterator begin() noexcept { return members(); }
  iterator end() noexcept;
  const_iterator begin() const noexcept { return members(); }
  const_iterator end() const noexcept;
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept;
  reverse_iterator rend() noexcept;
  const_reverse_iterator rbegin() const noexcept;
  const_reverse_iterator rend() const noexcept;
  const_reverse_iterator crbegin() const noexcept;
  const_reverse_iterator crend() const noexcept;
  // The member at index i (end() for size()).
  iterator nth(size_type i) noexcept;
  const_iterator nth(size_type i) const noexcept;
  size_type index_of(const_iterator it) const noexcept;

  // Lookups.
  template <LookupKey K>
  iterator lower_bound(const K& key);
  template <LookupKey K>
  const_iterator lower_bound(const K& key) const;
  template <LookupKey K>
  iterator upper_bound(const K& key);
  template <LookupKey K>
  const_iterator upper_bound(const K& key) const;
  template <LookupKey K>
  iterator find(const K& key);
  template <LookupKey K>
  const_iterator find(const K& key) const;
  template <LookupKey K>
  std::pair<iterator, iterator> equal_range(const K& key);
  template <LookupKey K>
  std::pair<const_iterator, const_iterator> equal_range(const K& key) const;
  template <LookupKey K>
  size_type count(const K& key) const { return find(key) != end(); }
  template <LookupKey K>
  bool contains(const K& key) const { return find(key) != end(); }
  // The member's value; std::out_of_range when there is none.
  template <LookupKey K>
  Value& at(const K& key);
  template <LookupKey K>
  const Value& at(const K& key) const;
  // The member's value, a null one added when there is none.
  Value& operator[](const Key& key);
  Value& operator[](Key&& key);

  // Inserts: a member whose key is there already leaves it as it is
  // (insert_or_assign replaces its value). Hints are taken and not used.
  std::pair<iterator, bool> insert(const value_type& member);
  std::pair<iterator, bool> insert(value_type&& member);
  template <typename P>
  requires std::is_constructible_v<std::pair<Key, Value>, P&&>
  std::pair<iterator, bool> insert(P&& member);
  iterator insert(const_iterator hint, const value_type& member);
  iterator insert(const_iterator hint, value_type&& member);
  template <typename It>
  requires(!std::is_constructible_v<std::pair<Key, Value>, It&&>) void insert(It first, It last);
  void insert(std::initializer_list<value_type> members);
  template <typename... Args>
  std::pair<iterator, bool> emplace(Args&&... args);
  template <typename... Args>
  iterator emplace_hint(const_iterator hint, Args&&... args);
  template <typename... Args>
  std::pair<iterator, bool> try_emplace(const Key& key, Args&&... args);
  template <typename... Args>
  std::pair<iterator, bool> try_emplace(Key&& key, Args&&... args);
  template <typename M>
  std::pair<iterator, bool> insert_or_assign(const Key& key, M&& value);
  template <typename M>
  std::pair<iterator, bool> insert_or_assign(Key&& key, M&& value);

  // Erases: the iterator after what went.
  iterator erase(const_iterator at);
  iterator erase(const_iterator first, const_iterator last);
  template <LookupKey K>
  requires(!std::is_convertible_v<const K&, const std::pair<Key, Value>*>)
  size_type erase(const K& key);

  // For builders that keep the order themselves (not checked): the caller
  // leaves the keys sorted and unique before anything else reads the
  // object.
  //   pushSorted  appends a member whose key is above every other;
  //   insertAt    places a member at the iterator;
  //   growBy      appends count members of an empty key and a null value,
  //               for the caller to fill (the members before them stay).
  void pushSorted(value_type&& member);
  iterator insertAt(const_iterator at, value_type&& member);
  void growBy(size_type count);

  // Same size and equal members in order.
  friend bool operator==(const Object& a, const Object& b);

 private:
  struct Header {
    std::uint32_t size;
    std::uint32_t capacity;
  };
  static_assert(sizeof(Header) % alignof(std::pair<Key, std::uint64_t>) == 0);

  value_type* members() const noexcept {
    return mBlock ? reinterpret_cast<value_type*>(mBlock + 1) : nullptr;
  }
  template <typename K>
  size_type lowerIndex(const K& key) const noexcept;
  // A block of room for capacity members holding this one's, moved; the
  // old block goes. The members' moves cannot fail.
  void regrow(size_type capacity);
  // Room for one more member.
  void makeRoom() {
    if (size() == capacity()) regrow(capacity() < 2 ? capacity() + 1 : capacity() * 2);
  }
  // Destroys the members and frees the block; the object is empty after.
  void destroy() noexcept;

  Header* mBlock = nullptr;
};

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
  // What the value holds; the members from string on own memory. Each is
  // one word: a string and an array are held out of line (decoded
  // documents hold few), an object is its block's pointer, so a value is
  // 16 bytes.
  enum class Kind : std::uint8_t { null, boolean, int64, uint64, real, string, array, object };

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
  // Move assignment where either value holds a string or container.
  void assignOwned(Value& other) noexcept;

  // Moving a value moves one word: members and elements move often
  // (objects keep their members in one block). Values other than objects
  // set the whole of mUint's word (a string or an array its pointer).
  union {
    bool mBool;
    std::int64_t mInt;
    std::uint64_t mUint;
    double mReal;
    std::string* mString;
    Array* mArray;
    Object mObject;
  };
  Kind mKind;
};

static_assert(sizeof(Key) == 8);
static_assert(sizeof(Value) == 16);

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
  return *mArray;
}

inline Array& Value::get_array() {
  if (mKind != Kind::array) typeError(array_type);
  return *mArray;
}

inline void Value::take(Value& other) noexcept {
  if (other.mKind == Kind::object) {
    new (&mObject) Object(std::move(other.mObject));
    other.mObject.~Object();
  } else {
    // A number, a flag, a string's or an array's pointer or nothing: its
    // word is the value (every such value sets the whole word).
    std::memcpy(static_cast<void*>(&mUint), static_cast<const void*>(&other.mUint), sizeof mUint);
  }
  mKind = other.mKind;
  other.mKind = Kind::null;
}

inline Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  if (mKind < Kind::string && other.mKind != Kind::object) {
    std::memcpy(static_cast<void*>(&mUint), static_cast<const void*>(&other.mUint), sizeof mUint);
    mKind = other.mKind;
    other.mKind = Kind::null;
  } else {
    assignOwned(other);
  }
  return *this;
}

// --- Object's inline members ---------------------------------------------

inline Object::iterator Object::end() noexcept { return members() + size(); }
inline Object::const_iterator Object::end() const noexcept { return members() + size(); }
inline Object::reverse_iterator Object::rbegin() noexcept { return reverse_iterator(end()); }
inline Object::reverse_iterator Object::rend() noexcept { return reverse_iterator(begin()); }
inline Object::const_reverse_iterator Object::rbegin() const noexcept {
  return const_reverse_iterator(end());
}
inline Object::const_reverse_iterator Object::rend() const noexcept {
  return const_reverse_iterator(begin());
}
inline Object::const_reverse_iterator Object::crbegin() const noexcept { return rbegin(); }
inline Object::const_reverse_iterator Object::crend() const noexcept { return rend(); }
inline Object::iterator Object::nth(size_type i) noexcept { return begin() + i; }
inline Object::const_iterator Object::nth(size_type i) const noexcept { return begin() + i; }
inline Object::size_type Object::index_of(const_iterator it) const noexcept {
  return static_cast<size_type>(it - begin());
}

template <typename K>
inline Object::size_type Object::lowerIndex(const K& key) const noexcept {
  const value_type* first = members();
  const value_type* at =
      std::lower_bound(first, first + size(), key,
                       [](const value_type& member, const K& k) { return member.first < k; });
  return static_cast<size_type>(at - first);
}

template <LookupKey K>
inline Object::iterator Object::lower_bound(const K& key) { return begin() + lowerIndex(key); }

template <LookupKey K>
inline Object::const_iterator Object::lower_bound(const K& key) const {
  return begin() + lowerIndex(key);
}

template <LookupKey K>
inline Object::iterator Object::upper_bound(const K& key) {
  iterator at = lower_bound(key);
  return at != end() && at->first == key ? at + 1 : at;
}

template <LookupKey K>
inline Object::const_iterator Object::upper_bound(const K& key) const {
  const_iterator at = lower_bound(key);
  return at != end() && at->first == key ? at + 1 : at;
}

template <LookupKey K>
inline Object::iterator Object::find(const K& key) {
  iterator at = lower_bound(key);
  return at != end() && at->first == key ? at : end();
}

template <LookupKey K>
inline Object::const_iterator Object::find(const K& key) const {
  const_iterator at = lower_bound(key);
  return at != end() && at->first == key ? at : end();
}

template <LookupKey K>
inline std::pair<Object::iterator, Object::iterator> Object::equal_range(const K& key) {
  iterator at = lower_bound(key);
  return {at, at != end() && at->first == key ? at + 1 : at};
}

template <LookupKey K>
inline std::pair<Object::const_iterator, Object::const_iterator> Object::equal_range(
    const K& key) const {
  const_iterator at = lower_bound(key);
  return {at, at != end() && at->first == key ? at + 1 : at};
}

[[noreturn]] void throwNoMember();

template <LookupKey K>
inline Value& Object::at(const K& key) {
  const iterator found = find(key);
  if (found == end()) throwNoMember();
  return found->second;
}

template <LookupKey K>
inline const Value& Object::at(const K& key) const {
  const const_iterator found = find(key);
  if (found == end()) throwNoMember();
  return found->second;
}

inline Value& Object::operator[](const Key& key) { return try_emplace(key).first->second; }
inline Value& Object::operator[](Key&& key) { return try_emplace(std::move(key)).first->second; }

inline std::pair<Object::iterator, bool> Object::insert(const value_type& member) {
  const size_type at = lowerIndex(member.first);
  if (at < size() && members()[at].first == member.first) return {begin() + at, false};
  return {insertAt(begin() + at, value_type(member)), true};
}

inline std::pair<Object::iterator, bool> Object::insert(value_type&& member) {
  const size_type at = lowerIndex(member.first);
  if (at < size() && members()[at].first == member.first) return {begin() + at, false};
  return {insertAt(begin() + at, std::move(member)), true};
}

template <typename P>
requires std::is_constructible_v<std::pair<Key, Value>, P&&>
inline std::pair<Object::iterator, bool> Object::insert(P&& member) {
  return insert(value_type(std::forward<P>(member)));
}

inline Object::iterator Object::insert(const_iterator, const value_type& member) {
  return insert(member).first;
}

inline Object::iterator Object::insert(const_iterator, value_type&& member) {
  return insert(std::move(member)).first;
}

template <typename It>
requires(!std::is_constructible_v<std::pair<Key, Value>, It&&>)
inline void Object::insert(It first, It last) {
  for (; first != last; ++first) insert(value_type(*first));
}

template <typename... Args>
inline std::pair<Object::iterator, bool> Object::emplace(Args&&... args) {
  return insert(value_type(std::forward<Args>(args)...));
}

template <typename... Args>
inline Object::iterator Object::emplace_hint(const_iterator, Args&&... args) {
  return emplace(std::forward<Args>(args)...).first;
}

template <LookupKey K>
requires(!std::is_convertible_v<const K&, const std::pair<Key, Value>*>)
inline Object::size_type Object::erase(const K& key) {
  const const_iterator found = find(key);
  if (found == end()) return 0;
  erase(found);
  return 1;
}

template <typename... Args>
inline std::pair<Object::iterator, bool> Object::try_emplace(const Key& key, Args&&... args) {
  const size_type at = lowerIndex(key);
  if (at < size() && members()[at].first == key) return {begin() + at, false};
  return {insertAt(begin() + at, value_type(std::piecewise_construct, std::forward_as_tuple(key),
                                             std::forward_as_tuple(std::forward<Args>(args)...))),
          true};
}

template <typename... Args>
inline std::pair<Object::iterator, bool> Object::try_emplace(Key&& key, Args&&... args) {
  const size_type at = lowerIndex(key);
  if (at < size() && members()[at].first == key) return {begin() + at, false};
  return {insertAt(begin() + at,
                   value_type(std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                              std::forward_as_tuple(std::forward<Args>(args)...))),
          true};
}

template <typename M>
inline std::pair<Object::iterator, bool> Object::insert_or_assign(const Key& key, M&& value) {
  auto [at, inserted] = try_emplace(key);
  at->second = std::forward<M>(value);
  return {at, inserted};
}

template <typename M>
inline std::pair<Object::iterator, bool> Object::insert_or_assign(Key&& key, M&& value) {
  auto [at, inserted] = try_emplace(std::move(key));
  at->second = std::forward<M>(value);
  return {at, inserted};
}

inline void Object::pushSorted(value_type&& member) {
  makeRoom();
  new (members() + mBlock->size) value_type(std::move(member));
  ++mBlock->size;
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
