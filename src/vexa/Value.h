// The value type of the binary message codec: one of thirteen alternatives
// (text, bool, signed and unsigned integers of 8 to 64 bits, float, double,
// null), with fixed conversion rules between them and a typed sum used by
// differential values. A small copyable value; no virtual operations.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

namespace BZML {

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

  using Variant =
      std::variant<std::string, bool, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t,
                   std::int32_t, std::uint32_t, std::int64_t, std::uint64_t, float, double, Null>;

  // A null value.
  static const Value null;

  Value() : mValue(Null{}) {}
  Value(const char* text) : mValue(std::string(text ? text : "")) {}
  Value(const std::string& text) : mValue(text) {}
  Value(bool v) : mValue(v) {}
  Value(signed char v) : mValue(static_cast<std::int8_t>(v)) {}
  Value(unsigned char v) : mValue(static_cast<std::uint8_t>(v)) {}
  Value(short v) : mValue(static_cast<std::int16_t>(v)) {}
  Value(unsigned short v) : mValue(static_cast<std::uint16_t>(v)) {}
  Value(int v) : mValue(static_cast<std::int32_t>(v)) {}
  Value(unsigned int v) : mValue(static_cast<std::uint32_t>(v)) {}
  Value(long v) : mValue(static_cast<std::int64_t>(v)) {}
  Value(unsigned long v) : mValue(static_cast<std::uint64_t>(v)) {}
  Value(long long v) : mValue(static_cast<std::int64_t>(v)) {}
  Value(unsigned long long v) : mValue(static_cast<std::uint64_t>(v)) {}
  Value(float v) : mValue(v) {}
  Value(double v) : mValue(v) {}

  Type type() const { return static_cast<Type>(mValue.index()); }
  bool is_null() const { return type() == NullType; }

  // Same type code and equal contents (NaN equals NaN, so every value equals
  // itself); values of different type codes are never equal.
  bool operator==(const Value& other) const;

  // Exact reads: the content when the value holds exactly that alternative,
  // std::bad_variant_access otherwise.
  const std::string& get_str() const { return std::get<std::string>(mValue); }
  bool get_bool() const { return std::get<bool>(mValue); }
  std::int8_t get_int8() const { return std::get<std::int8_t>(mValue); }
  std::uint8_t get_uint8() const { return std::get<std::uint8_t>(mValue); }
  std::int16_t get_int16() const { return std::get<std::int16_t>(mValue); }
  std::uint16_t get_uint16() const { return std::get<std::uint16_t>(mValue); }
  std::int32_t get_int32() const { return std::get<std::int32_t>(mValue); }
  std::uint32_t get_uint32() const { return std::get<std::uint32_t>(mValue); }
  std::int64_t get_int64() const { return std::get<std::int64_t>(mValue); }
  std::uint64_t get_uint64() const { return std::get<std::uint64_t>(mValue); }
  float get_float() const { return std::get<float>(mValue); }
  double get_double() const { return std::get<double>(mValue); }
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

  const Variant& variant() const { return mValue; }

 private:
  Variant mValue;
};

// A value of the type code, converted with cast_value; for a code outside
// 0 to 11 the text "null".
Value cast_to(const Value& value, int type);

// The type of left + right for two type codes.
Value::Type getArithmeticOpType(int left, int right);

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

template <typename T>
T Value::get_value() const {
  return static_cast<T>(std::get<typename detail::StorageOf<T>::type>(mValue));
}

}  // namespace BZML
