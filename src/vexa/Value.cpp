// Conversions, comparison and the typed sum of the codec's value type.
//
// Conversion to a target type by the held alternative:
//   text    -> bool: "0" or "1"; 8-bit: the code of its only character;
//              wider integers, float, double: the text read as a number
//              (boost::bad_lexical_cast when it is not one)
//   bool    -> 0 or 1, "0" or "1"
//   integer -> bool: not 0; integers: reduced to the target width (signed
//              sources sign-extended); floating: converted; text: decimal
//   float, double -> bool: not 0; integers: truncated to a signed 64-bit
//              integer, then reduced (NaN and values out of range give the
//              most negative 64-bit value; to unsigned 64-bit, values of
//              2^63 and more convert exactly); text: "%.9g" / "%.17g"
//   null    -> 0, false, 0.0, "null"
#include "vexa/Value.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <boost/lexical_cast.hpp>

namespace BZML {

// Reads, compares, adds and converts tagged values. A converting read goes from cast_value through
// visit, which hands the held content to convert, and convert picks the rule at compile time from
// the source and target types. operator+ asks getArithmeticOpType for the result type, brings both
// operands to it with cast_value and then adds, so sums and cast_to share the same rules. The type
// code decides which member of the number union is read, so code and bits must always change
// together.
const Value Value::null;

namespace {

template <typename T>
constexpr bool isFloating = std::is_floating_point_v<T>;
template <typename T>
constexpr bool isInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// A cast of a double outside the 64-bit range is undefined in C++, so the range is tested first.
// -2^63 itself passes; 2^63 does not, since the largest signed value is one less.
std::int64_t truncateToInt64(double v) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // Written as a negated range test so that NaN, which fails both comparisons, also takes this
  // exit.
  if (!(v >= -kLimit && v < kLimit)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// Narrow targets keep the low bits of the truncated value: 300.7 to unsigned 8-bit is 300, then
// 300 - 256 = 44, and -1.5 gives 255. NaN to a 32-bit target gives 0, because the low half of the
// most negative 64-bit value is zero.
template <typename T>
T floatingToInteger(double v) {
  // Both names are tested because they can be distinct types of the same width, depending on the
  // platform.
  if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, unsigned long long>) {
    if (v >= 9223372036854775808.0 && v < 18446744073709551616.0) return static_cast<T>(v);
  }
  return static_cast<T>(truncateToInt64(v));
}

// 9 digits for a float and 17 for a double are enough to read the same number back; 0.1f gives
// "0.100000001". The longest such text, with sign, point and exponent, is far below the 64 bytes.
std::string floatingText(double v, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
  return buffer;
}

// Unlike numbers, which wrap, a text out of the target's range raises: "70000" does not convert to
// a 16-bit integer. An 8-bit target takes a character, so "5" gives 53 and "12" raises.
template <typename T>
T fromText(const std::string& text) {
  if constexpr (std::is_same_v<T, std::string>) {
    return text;
  } else {
    return boost::lexical_cast<T>(text);
  }
}

template <typename T, typename H>
T convert(const H& held) {
  if constexpr (std::is_same_v<H, std::string>) {
    return fromText<T>(held);
  } else if constexpr (std::is_same_v<H, Null>) {
    if constexpr (std::is_same_v<T, std::string>)
      return "null";
    else
      return T{};
  } else if constexpr (std::is_same_v<T, std::string>) {
    // Integers are widened before printing so that an 8-bit value prints as a number: 65 gives
    // "65", not "A".
    if constexpr (std::is_same_v<H, bool>)
      return held ? "1" : "0";
    else if constexpr (std::is_same_v<H, float>)
      return floatingText(held, 9);
    else if constexpr (std::is_same_v<H, double>)
      return floatingText(held, 17);
    else if constexpr (std::is_signed_v<H>)
      return std::to_string(static_cast<long long>(held));
    else
      return std::to_string(static_cast<unsigned long long>(held));
  } else if constexpr (std::is_same_v<T, bool>) {
    return held != 0;
  } else if constexpr (isInteger<T> && isFloating<H>) {
    return floatingToInteger<T>(static_cast<double>(held));
  } else {
    // Integer or bool to integer (modular), anything numeric to floating.
    return static_cast<T>(held);
  }
}

// Bool and null count as not signed, so getArithmeticOpType treats them like unsigned integers of
// a very low rank.
constexpr bool isSigned(int type) {
  return type == Value::Int8Type || type == Value::Int16Type || type == Value::Int32Type ||
         type == Value::Int64Type;
}

// Integer rank: bool 0, 8-bit 1, 16-bit 2, 32-bit 3, 64-bit 4; anything
// else (null) ranks below bool.
constexpr int rank(int type) {
  switch (type) {
    case Value::BoolType:
      return 0;
    case Value::Int8Type:
    case Value::UInt8Type:
      return 1;
    case Value::Int16Type:
    case Value::UInt16Type:
      return 2;
    case Value::Int32Type:
    case Value::UInt32Type:
      return 3;
    case Value::Int64Type:
    case Value::UInt64Type:
      return 4;
    default:
      return -1;
  }
}

// The sum is taken in the unsigned type because signed overflow is undefined. For 8-bit signed
// operands 127 + 1 gives 128, which converts back to -128.
template <typename T>
T wrappingSum(T left, T right) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(static_cast<U>(left) + static_cast<U>(right)));
}

// Both operands are converted before the addition: signed 8-bit -1 plus unsigned 8-bit 1 is summed
// as unsigned 8-bit, 255 + 1, and gives 0.
template <typename T>
Value integerSum(const Value& left, const Value& right) {
  return Value(wrappingSum(left.cast_value<T>(), right.cast_value<T>()));
}

}  // namespace

const std::string& Value::get_str() const {
  // A moved-from text keeps its type code but has lost its content, so it reads as an empty
  // string. The string is static because the method returns a reference.
  static const std::string kMovedFrom;
  if (mType != StringType) throw std::bad_variant_access();
  return mText ? *mText : kMovedFrom;
}

// Building by index ties each type code to the position in Variant, so index() of the result
// equals type(). Reordering either list breaks this.
Value::Variant Value::variant() const {
  switch (mType) {
    case StringType:
      return Variant(std::in_place_index<StringType>, get_str());
    case BoolType:
      return Variant(std::in_place_index<BoolType>, mNumber.b);
    case Int8Type:
      return Variant(std::in_place_index<Int8Type>, mNumber.i8);
    case UInt8Type:
      return Variant(std::in_place_index<UInt8Type>, mNumber.u8);
    case Int16Type:
      return Variant(std::in_place_index<Int16Type>, mNumber.i16);
    case UInt16Type:
      return Variant(std::in_place_index<UInt16Type>, mNumber.u16);
    case Int32Type:
      return Variant(std::in_place_index<Int32Type>, mNumber.i32);
    case UInt32Type:
      return Variant(std::in_place_index<UInt32Type>, mNumber.u32);
    case Int64Type:
      return Variant(std::in_place_index<Int64Type>, mNumber.i64);
    case UInt64Type:
      return Variant(std::in_place_index<UInt64Type>, mNumber.u64);
    case FloatType:
      return Variant(std::in_place_index<FloatType>, mNumber.f);
    case DoubleType:
      return Variant(std::in_place_index<DoubleType>, mNumber.d);
    default:
      return Variant(std::in_place_index<NullType>);
  }
}

template <typename T>
T Value::cast_value() const {
  return visit([](const auto& held) { return convert<T>(held); });
}

// The template body is visible only in this source file, so each target type used elsewhere needs
// an instantiation here; otherwise the program does not link.
template bool Value::cast_value<bool>() const;
template std::string Value::cast_value<std::string>() const;
template signed char Value::cast_value<signed char>() const;
template unsigned char Value::cast_value<unsigned char>() const;
template short Value::cast_value<short>() const;
template unsigned short Value::cast_value<unsigned short>() const;
template int Value::cast_value<int>() const;
template unsigned int Value::cast_value<unsigned int>() const;
template long Value::cast_value<long>() const;
template unsigned long Value::cast_value<unsigned long>() const;
template long long Value::cast_value<long long>() const;
template unsigned long long Value::cast_value<unsigned long long>() const;
template float Value::cast_value<float>() const;
template double Value::cast_value<double>() const;

// The type code is compared first, so a 32-bit 1 and a 64-bit 1 differ. Floating values compare as
// numbers and not as bits, which makes 0.0 equal to -0.0.
bool Value::operator==(const Value& other) const {
  if (mType != other.mType) return false;
  switch (mType) {
    case StringType:
      return get_str() == other.get_str();
    case FloatType:
      return (std::isnan(mNumber.f) && std::isnan(other.mNumber.f)) ||
             mNumber.f == other.mNumber.f;
    case DoubleType:
      return (std::isnan(mNumber.d) && std::isnan(other.mNumber.d)) ||
             mNumber.d == other.mNumber.d;
    case NullType:
      return true;
    // fromBits stores its bits unchanged, so a narrow number made with bits set above its width
    // would not equal the same number made by a constructor.
    default:
      // Integers and bool: every constructor clears the unused bytes.
      return mNumber.u64 == other.mNumber.u64;
  }
}

// Text wins over double, double over float, and float over integers. Signed 32-bit with unsigned
// 8-bit gives signed 32-bit; signed and unsigned 32-bit give unsigned 32-bit. Null ranks lowest,
// so null with a 16-bit integer gives that integer's type.
Value::Type getArithmeticOpType(int left, int right) {
  if (left == Value::StringType || right == Value::StringType) return Value::StringType;
  if (left == Value::DoubleType || right == Value::DoubleType) return Value::DoubleType;
  if (left == Value::FloatType || right == Value::FloatType) return Value::FloatType;
  const bool leftSigned = isSigned(left);
  const bool rightSigned = isSigned(right);
  // On equal rank both sides have the same type here, so keeping the left one loses nothing.
  if (leftSigned == rightSigned)
    return static_cast<Value::Type>(rank(right) > rank(left) ? right : left);
  const int unsignedType = leftSigned ? right : left;
  const int signedType = leftSigned ? left : right;
  return static_cast<Value::Type>(rank(unsignedType) >= rank(signedType) ? unsignedType
                                                                         : signedType);
}

// A text operand makes the result a text, so no text is ever read as a number here: "5" plus 3
// gives "53". Two bools are combined with or. Integers added to a float are rounded to float
// first, so 16777217 counts as 16777216.
Value Value::operator+(const Value& right) const {
  switch (getArithmeticOpType(type(), right.type())) {
    case StringType:
      return Value(cast_value<std::string>() + right.cast_value<std::string>());
    case BoolType:
      return Value(cast_value<bool>() || right.cast_value<bool>());
    case Int8Type:
      return integerSum<std::int8_t>(*this, right);
    case UInt8Type:
      return integerSum<std::uint8_t>(*this, right);
    case Int16Type:
      return integerSum<std::int16_t>(*this, right);
    case UInt16Type:
      return integerSum<std::uint16_t>(*this, right);
    case Int32Type:
      return integerSum<std::int32_t>(*this, right);
    case UInt32Type:
      return integerSum<std::uint32_t>(*this, right);
    case Int64Type:
      return integerSum<std::int64_t>(*this, right);
    case UInt64Type:
      return integerSum<std::uint64_t>(*this, right);
    case FloatType:
      return Value(cast_value<float>() + right.cast_value<float>());
    case DoubleType:
      return Value(cast_value<double>() + right.cast_value<double>());
    // Only null plus null arrives here, and the result is the text "null", not a null value.
    case NullType:
      break;
  }
  return Value("null");
}

// The argument type of each cast selects the Value constructor and with it the type code of the
// result. The code of null also falls to the default and gives a text. A text that does not read
// as the target raises out of here.
Value cast_to(const Value& value, int type) {
  switch (type) {
    case Value::StringType:
      return Value(value.cast_value<std::string>());
    case Value::BoolType:
      return Value(value.cast_value<bool>());
    case Value::Int8Type:
      return Value(value.cast_value<signed char>());
    case Value::UInt8Type:
      return Value(value.cast_value<unsigned char>());
    case Value::Int16Type:
      return Value(value.cast_value<short>());
    case Value::UInt16Type:
      return Value(value.cast_value<unsigned short>());
    case Value::Int32Type:
      return Value(value.cast_value<int>());
    case Value::UInt32Type:
      return Value(value.cast_value<unsigned int>());
    case Value::Int64Type:
      return Value(value.cast_value<long long>());
    case Value::UInt64Type:
      return Value(value.cast_value<unsigned long long>());
    case Value::FloatType:
      return Value(value.cast_value<float>());
    case Value::DoubleType:
      return Value(value.cast_value<double>());
    default:
      return Value("null");
  }
}

}  // namespace BZML
