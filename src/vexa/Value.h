// The value type of the binary message codec: one of thirteen alternatives
// (text, bool, signed and unsigned integers of 8 to 64 bits, float, double,
// null), with fixed conversion rules between them and a typed sum used by
// differential values. A small copyable value; no virtual operations.
// Numbers are held inline and copy as plain bytes; only a text allocates.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>

namespace BZML {

namespace detail {
template <std::size_t Size, bool Signed>
struct IntegerOfSize;
template <>
struct IntegerOfSize<1, true> {
  using type = std::int8_t;
};
template <>
struct IntegerOfSize<1, false> {
  using type = std::uint8_t;
};
template <>
struct IntegerOfSize<2, true> {
  using type = std::int16_t;
};
template <>
struct IntegerOfSize<2, false> {
  using type = std::uint16_t;
};
template <>
struct IntegerOfSize<4, true> {
  using type = std::int32_t;
};
template <>
struct IntegerOfSize<4, false> {
  using type = std::uint32_t;
};
template <>
struct IntegerOfSize<8, true> {
  using type = std::int64_t;
};
template <>
struct IntegerOfSize<8, false> {
  using type = std::uint64_t;
};

// The alternative that holds values of T.
template <typename T>
struct StorageOf {
  using type = T;
};
template <typename T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct StorageOf<T> {
  using type = typename IntegerOfSize<sizeof(T), std::is_signed_v<T>>::type;
};
}  // namespace detail

// The empty alternative.
struct Null {
  bool operator==(const Null&) const { return true; }
};

class Value {
 public:
  // Type codes: the index of the held alternative.
  enum Type : std::int32_t {
    StringType = 0,
    BoolType = 1,
    Int8Type = 2,
    UInt8Type = 3,
    Int16Type = 4,
    UInt16Type = 5,
    Int32Type = 6,
    UInt32Type = 7,
    Int64Type = 8,
    UInt64Type = 9,
    FloatType = 10,
    DoubleType = 11,
    NullType = 12,
  };

  // The alternatives as a standard variant, in type-code order.
  using Variant =
      std::variant<std::string, bool, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t,
                   std::int32_t, std::uint32_t, std::int64_t, std::uint64_t, float, double, Null>;

  // A null value.
  static const Value null;

  Value() noexcept : mType(NullType) { mNumber.u64 = 0; }
  Value(const char* text) : Value(std::string(text ? text : "")) {}
  Value(const std::string& text) : mType(StringType), mText(std::make_unique<std::string>(text)) {
    mNumber.u64 = 0;
  }
  Value(bool v) noexcept : mType(BoolType) { setBits(v); }
  Value(signed char v) noexcept : mType(Int8Type) { setBits(v); }
  Value(unsigned char v) noexcept : mType(UInt8Type) { setBits(v); }
  Value(short v) noexcept : mType(Int16Type) { setBits(v); }
  Value(unsigned short v) noexcept : mType(UInt16Type) { setBits(v); }
  Value(int v) noexcept : mType(Int32Type) { setBits(v); }
  Value(unsigned int v) noexcept : mType(UInt32Type) { setBits(v); }
  Value(long v) noexcept : mType(Int64Type) { mNumber.i64 = v; }
  Value(unsigned long v) noexcept : mType(UInt64Type) { mNumber.u64 = v; }
  Value(long long v) noexcept : mType(Int64Type) { mNumber.i64 = v; }
  Value(unsigned long long v) noexcept : mType(UInt64Type) { mNumber.u64 = v; }
  Value(float v) noexcept : mType(FloatType) { setBits(v); }
  Value(double v) noexcept : mType(DoubleType) { mNumber.d = v; }

  // Numbers copy as plain bytes; only a text owns memory.
  Value(const Value& other)
      : mType(other.mType),
        mNumber(other.mNumber),
        mText(other.mText ? std::make_unique<std::string>(*other.mText) : nullptr) {}
  Value(Value&& other) noexcept = default;
  Value& operator=(const Value& other) {
    if (!mText && !other.mText) {
      mType = other.mType;
      mNumber = other.mNumber;
    } else if (this != &other) {
      if (other.mText)
        mText = std::make_unique<std::string>(*other.mText);
      else
        mText.reset();
      mType = other.mType;
      mNumber = other.mNumber;
    }
    return *this;
  }
  Value& operator=(Value&& other) noexcept = default;
  ~Value() = default;

  Type type() const { return mType; }
  bool is_null() const { return mType == NullType; }

  // A number's 64 bits as held (narrower numbers zero above their width;
  // 0 for a text or null), and the number made back from its type code
  // and bits (for a number's code only).
  std::uint64_t bits() const noexcept { return mNumber.u64; }
  static Value fromBits(Type type, std::uint64_t bits) noexcept {
    Value value;
    value.mType = type;
    value.mNumber.u64 = bits;
    return value;
  }

  // Same type code and equal contents (NaN equals NaN, so every value equals
  // itself); values of different type codes are never equal.
  bool operator==(const Value& other) const;

  // Exact reads: the content when the value holds exactly that alternative,
  // std::bad_variant_access otherwise.
  const std::string& get_str() const;
  bool get_bool() const { return held<bool>(); }
  std::int8_t get_int8() const { return held<std::int8_t>(); }
  std::uint8_t get_uint8() const { return held<std::uint8_t>(); }
  std::int16_t get_int16() const { return held<std::int16_t>(); }
  std::uint16_t get_uint16() const { return held<std::uint16_t>(); }
  std::int32_t get_int32() const { return held<std::int32_t>(); }
  std::uint32_t get_uint32() const { return held<std::uint32_t>(); }
  std::int64_t get_int64() const { return held<std::int64_t>(); }
  std::uint64_t get_uint64() const { return held<std::uint64_t>(); }
  float get_float() const { return held<float>(); }
  double get_double() const { return held<double>(); }
  template <typename T>
  T get_value() const;

  // Converting reads by the codec's conversion rules (Value.cpp). A text
  // that does not read as the target raises boost::bad_lexical_cast.
  template <typename T>
  T cast_value() const;

  explicit operator bool() const { return cast_value<bool>(); }
  explicit operator signed char() const { return cast_value<signed char>(); }
  explicit operator unsigned char() const { return cast_value<unsigned char>(); }
  explicit operator short() const { return cast_value<short>(); }
  explicit operator unsigned short() const { return cast_value<unsigned short>(); }
  explicit operator int() const { return cast_value<int>(); }
  explicit operator unsigned int() const { return cast_value<unsigned int>(); }
  explicit operator long() const { return cast_value<long>(); }
  explicit operator unsigned long() const { return cast_value<unsigned long>(); }
  explicit operator long long() const { return cast_value<long long>(); }
  explicit operator unsigned long long() const { return cast_value<unsigned long long>(); }
  explicit operator float() const { return cast_value<float>(); }
  explicit operator double() const { return cast_value<double>(); }
  explicit operator std::string() const { return cast_value<std::string>(); }

  // The sum typed by getArithmeticOpType; integers wrap at the result width.
  Value operator+(const Value& right) const;

  // The held alternative as a standard variant (a copy).
  Variant variant() const;

  // Calls f with the held content: const std::string&, the number, or Null.
  template <typename F>
  decltype(auto) visit(F&& f) const;

 private:
  // The type code of an alternative.
  template <typename S>
  static constexpr Type typeOf();
  // The content as the alternative S; std::bad_variant_access for another.
  template <typename S>
  S held() const;

  // Stores a number narrower than 64 bits with the bytes above it zero, as
  // one 64-bit write of a register (a narrow write after a wide one would
  // make the next whole read wait for both stores).
  template <typename S>
  void setBits(S v) noexcept {
    static_assert(sizeof(S) < 8);
    if constexpr (std::endian::native == std::endian::little) {
      using Bits = typename detail::IntegerOfSize<sizeof(S), false>::type;
      mNumber.u64 = std::bit_cast<Bits>(v);
    } else {
      mNumber.u64 = 0;
      std::memcpy(&mNumber, &v, sizeof v);
    }
  }

  union Number {
    bool b;
    std::int8_t i8;
    std::uint8_t u8;
    std::int16_t i16;
    std::uint16_t u16;
    std::int32_t i32;
    std::uint32_t u32;
    std::int64_t i64;
    std::uint64_t u64;
    float f;
    double d;
  };

  Type mType;
  Number mNumber;
  std::unique_ptr<std::string> mText;  // a text's content; null otherwise
};

template <typename S>
constexpr Value::Type Value::typeOf() {
  if constexpr (std::is_same_v<S, bool>)
    return BoolType;
  else if constexpr (std::is_same_v<S, std::int8_t>)
    return Int8Type;
  else if constexpr (std::is_same_v<S, std::uint8_t>)
    return UInt8Type;
  else if constexpr (std::is_same_v<S, std::int16_t>)
    return Int16Type;
  else if constexpr (std::is_same_v<S, std::uint16_t>)
    return UInt16Type;
  else if constexpr (std::is_same_v<S, std::int32_t>)
    return Int32Type;
  else if constexpr (std::is_same_v<S, std::uint32_t>)
    return UInt32Type;
  else if constexpr (std::is_same_v<S, std::int64_t>)
    return Int64Type;
  else if constexpr (std::is_same_v<S, std::uint64_t>)
    return UInt64Type;
  else if constexpr (std::is_same_v<S, float>)
    return FloatType;
  else if constexpr (std::is_same_v<S, double>)
    return DoubleType;
  else
    static_assert(sizeof(S) == 0, "not an alternative of Value");
}

template <typename S>
S Value::held() const {
  if (mType != typeOf<S>()) throw std::bad_variant_access();
  if constexpr (std::is_same_v<S, bool>)
    return mNumber.b;
  else if constexpr (std::is_same_v<S, std::int8_t>)
    return mNumber.i8;
  else if constexpr (std::is_same_v<S, std::uint8_t>)
    return mNumber.u8;
  else if constexpr (std::is_same_v<S, std::int16_t>)
    return mNumber.i16;
  else if constexpr (std::is_same_v<S, std::uint16_t>)
    return mNumber.u16;
  else if constexpr (std::is_same_v<S, std::int32_t>)
    return mNumber.i32;
  else if constexpr (std::is_same_v<S, std::uint32_t>)
    return mNumber.u32;
  else if constexpr (std::is_same_v<S, std::int64_t>)
    return mNumber.i64;
  else if constexpr (std::is_same_v<S, std::uint64_t>)
    return mNumber.u64;
  else if constexpr (std::is_same_v<S, float>)
    return mNumber.f;
  else
    return mNumber.d;
}

template <typename F>
decltype(auto) Value::visit(F&& f) const {
  switch (mType) {
    case StringType:
      return f(get_str());
    case BoolType:
      return f(mNumber.b);
    case Int8Type:
      return f(mNumber.i8);
    case UInt8Type:
      return f(mNumber.u8);
    case Int16Type:
      return f(mNumber.i16);
    case UInt16Type:
      return f(mNumber.u16);
    case Int32Type:
      return f(mNumber.i32);
    case UInt32Type:
      return f(mNumber.u32);
    case Int64Type:
      return f(mNumber.i64);
    case UInt64Type:
      return f(mNumber.u64);
    case FloatType:
      return f(mNumber.f);
    case DoubleType:
      return f(mNumber.d);
    default:
      return f(Null{});
  }
}

// A value of the type code, converted with cast_value; for a code outside
// 0 to 11 the text "null".
Value cast_to(const Value& value, int type);

// The type of left + right for two type codes.
Value::Type getArithmeticOpType(int left, int right);

template <typename T>
T Value::get_value() const {
  if constexpr (std::is_same_v<T, std::string>)
    return get_str();
  else
    return static_cast<T>(held<typename detail::StorageOf<T>::type>());
}

}  // namespace BZML
