// The codec's typed value: type codes, exact and converting reads, the
// conversion table, the result types of sums and their wrapping, equality.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <boost/lexical_cast.hpp>

#include "vexa/DecoderBase.h"
#include "vexa/Value.h"

namespace {

using BZML::Value;

// Checks the tagged value the codec calculates with, mostly through tables whose rows give
// operands and the exact expected result. Type codes tie the tests together: 0 is text, 1 is bool,
// 2 to 9 are integers, 10 and 11 floating, 12 null. The codes choose the target of a conversion
// and decide the type of a sum, and equality compares them as well, so a check of a result also
// checks its type. Rows are printed with their type code on failure, as 1 and 1.0 could not be
// told apart by their text.
std::string show(const Value& v) {
  if (v.is_null()) return "null";
  return "type " + std::to_string(v.type()) + " [" + v.cast_value<std::string>() + "]";
}

TEST(Value, NullAndTypeCodes) {
  EXPECT_TRUE(Value().is_null());
  EXPECT_EQ(Value().type(), 12);
  EXPECT_TRUE(Value::null.is_null());
  EXPECT_EQ(Value::null.type(), 12);

  // The fixed-width types stand beside long long because std::int64_t may be either long or long
  // long, depending on the platform. Both spellings must end in the same code, 8 for signed and 9
  // for unsigned.
  const std::vector<std::pair<Value, int>> codes = {
      {Value("text"), 0},
      {Value(std::string("text")), 0},
      {Value(true), 1},
      {Value(static_cast<signed char>(-1)), 2},
      {Value(static_cast<unsigned char>(1)), 3},
      {Value(static_cast<short>(1)), 4},
      {Value(static_cast<unsigned short>(1)), 5},
      {Value(1), 6},
      {Value(1u), 7},
      {Value(1ll), 8},
      {Value(std::int64_t{1}), 8},
      {Value(1ull), 9},
      {Value(std::uint64_t{1}), 9},
      {Value(1.0f), 10},
      {Value(1.0), 11},
  };
  for (const auto& [value, code] : codes) EXPECT_EQ(value.type(), code) << show(value);
}

TEST(Value, ExactGettersRefuseOtherAlternatives) {
  const Value v(static_cast<signed char>(-2));
  EXPECT_EQ(v.get_int8(), -2);
  EXPECT_EQ(v.get_value<signed char>(), -2);
  // An exact getter asks for the stored alternative and does not look at whether the number would
  // fit, so even a read as the wider int16 raises.
  EXPECT_THROW(v.get_uint8(), std::bad_variant_access);
  EXPECT_THROW(v.get_value<unsigned char>(), std::bad_variant_access);
  EXPECT_THROW(v.get_int16(), std::bad_variant_access);
  // The cast converts instead: -2 modulo 256 is 254.
  EXPECT_EQ(static_cast<unsigned char>(v), 254);  // the converting read
  EXPECT_EQ(Value("a").get_str(), "a");
  EXPECT_EQ(Value(7ull).get_value<unsigned long long>(), 7u);
  EXPECT_THROW(Value().get_double(), std::bad_variant_access);
}

// One row: convert from to the type with code to. Null marks a failure, so no row can expect a
// null result; the codes outside the table yield the text null, which is a different value.
struct Conversion {
  Value from;
  int to;
  Value expected;  // null when the conversion must fail
};

TEST(Value, ConversionTable) {
  // NaN pins down conversions that C++ leaves undefined: it becomes 0 as int but the smallest
  // number as long long. As bool it is true, because it does not compare equal to zero.
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  // Text is read strictly and numbers are cut to width. Text 5 to an 8-bit type gives its
  // character code 53, so 12, with two characters, fails; to wider types it is parsed as a number,
  // and 70000 fails for short. The integer 300 becomes 300 - 256 = 44 without complaint, and 300.7
  // loses its fraction first and gives 44 too. Floating values are written with up to 9 or 17
  // significant digits, enough to read the same number back.
  const std::vector<Conversion> table = {
      // From text.
      {Value("5"), 3, Value(static_cast<unsigned char>(53))},
      {Value("5"), 2, Value(static_cast<signed char>(53))},
      {Value("5"), 5, Value(static_cast<unsigned short>(5))},
      {Value("12"), 3, Value::null},
      {Value(""), 3, Value::null},
      {Value("-7"), 6, Value(-7)},
      {Value("70000"), 4, Value::null},
      {Value("x1"), 8, Value::null},
      {Value("1"), 1, Value(true)},
      {Value("0"), 1, Value(false)},
      {Value("2"), 1, Value::null},
      {Value("true"), 1, Value::null},
      {Value("2.5"), 11, Value(2.5)},
      {Value("2.5"), 10, Value(2.5f)},
      {Value("abc"), 11, Value::null},
      {Value("abc"), 0, Value("abc")},
      // From bool.
      {Value(true), 6, Value(1)},
      {Value(true), 11, Value(1.0)},
      {Value(true), 0, Value("1")},
      {Value(false), 0, Value("0")},
      // From integers.
      {Value(static_cast<short>(-2)), 5, Value(static_cast<unsigned short>(65534))},
      {Value(static_cast<signed char>(-1)), 9,
       Value(std::numeric_limits<unsigned long long>::max())},
      {Value(0xFFFFFFFFu), 2, Value(static_cast<signed char>(-1))},
      {Value(300), 3, Value(static_cast<unsigned char>(44))},
      {Value(2), 1, Value(true)},
      {Value(0), 1, Value(false)},
      {Value(static_cast<signed char>(-1)), 0, Value("-1")},
      {Value(static_cast<unsigned char>(200)), 0, Value("200")},
      {Value(std::numeric_limits<long long>::min()), 0, Value("-9223372036854775808")},
      {Value(std::numeric_limits<unsigned long long>::max()), 0, Value("18446744073709551615")},
      {Value(16777217), 10, Value(16777216.0f)},
      // From floating values.
      {Value(300.7), 3, Value(static_cast<unsigned char>(44))},
      {Value(300.7), 6, Value(300)},
      {Value(-1.5), 6, Value(-1)},
      {Value(-1.5), 3, Value(static_cast<unsigned char>(255))},
      {Value(9223372036854775808.0), 9, Value(9223372036854775808ull)},
      {Value(1e20), 8, Value(std::numeric_limits<long long>::min())},
      {Value(kNaN), 6, Value(0)},
      {Value(kNaN), 8, Value(std::numeric_limits<long long>::min())},
      {Value(0.0), 1, Value(false)},
      {Value(kNaN), 1, Value(true)},
      {Value(0.1f), 0, Value("0.100000001")},
      {Value(0.1), 0, Value("0.10000000000000001")},
      {Value(2.0), 0, Value("2")},
      {Value(kInf), 0, Value("inf")},
      {Value(-kInf), 0, Value("-inf")},
      {Value(kNaN), 0, Value("nan")},
      {Value(0.1f), 11, Value(static_cast<double>(0.1f))},
      {Value(0.1), 10, Value(0.1f)},
      // From null.
      {Value(), 0, Value("null")},
      {Value(), 1, Value(false)},
      {Value(), 3, Value(static_cast<unsigned char>(0))},
      {Value(), 9, Value(0ull)},
      {Value(), 11, Value(0.0)},
      // Codes outside the table.
      {Value(5), 12, Value("null")},
      {Value(5), 99, Value("null")},
      {Value(5), -1, Value("null")},
  };
  for (const Conversion& c : table) {
    SCOPED_TRACE(show(c.from) + " to " + std::to_string(c.to));
    if (c.expected.is_null()) {
      EXPECT_THROW(BZML::cast_to(c.from, c.to), boost::bad_lexical_cast);
      // There is no result to compare after a failure, and converting again would raise outside
      // the check.
      continue;
    }
    const Value result = BZML::cast_to(c.from, c.to);
    EXPECT_EQ(result, c.expected) << show(result) << " expected " << show(c.expected);
  }
}

TEST(Value, ConversionOperatorsAreTheConvertingReads) {
  const Value v("300");
  EXPECT_EQ(static_cast<int>(v), 300);
  EXPECT_EQ(static_cast<unsigned short>(v), 300);
  EXPECT_EQ(static_cast<double>(v), 300.0);
  EXPECT_EQ(static_cast<long long>(v), 300);
  EXPECT_EQ(static_cast<std::string>(v), "300");
  // Three characters cannot be read as one 8-bit character, so this fails although the same text
  // converts to the wider integer types.
  EXPECT_THROW(static_cast<unsigned char>(v), boost::bad_lexical_cast);
  // Any nonzero number is true; going through an integer would turn 0.5 into 0 and give false.
  EXPECT_TRUE(static_cast<bool>(Value(0.5)));
  EXPECT_EQ(static_cast<unsigned int>(Value(-1)), 0xFFFFFFFFu);
}

TEST(Value, ArithmeticResultTypes) {
  struct Row {
    int left, right, result;
  };
  // Text wins over everything, null gives way to the other side, and between two numbers the
  // larger code is taken. The result does not depend on the order of the operands, and small types
  // are not promoted to int as C++ would do: 3 with 2 stays 3.
  const std::vector<Row> rows = {
      {0, 6, 0},  {6, 0, 0},    {11, 0, 0}, {11, 10, 11}, {10, 9, 10}, {2, 11, 11}, {3, 2, 3},
      {2, 3, 3},  {4, 3, 4},    {5, 2, 5},  {2, 5, 5},    {8, 7, 8},   {9, 8, 9},   {2, 4, 4},
      {4, 2, 4},  {3, 5, 5},    {1, 3, 3},  {1, 2, 2},    {1, 1, 1},   {12, 6, 6},  {6, 12, 6},
      {12, 1, 1}, {12, 12, 12}, {12, 0, 0}, {12, 11, 11},
  };
  for (const Row& r : rows)
    EXPECT_EQ(BZML::getArithmeticOpType(r.left, r.right), r.result) << r.left << " + " << r.right;
}

TEST(Value, SumsWrapAtTheResultWidth) {
  struct Row {
    Value left, right, expected;
  };
  // The sum is cut to the width of the result type: 250 + 10 = 260 as an unsigned char is 4. Bool
  // with a number counts as 1, but two bools stay bool. Text joins both sides in their order, with
  // null spelled out. Two nulls have result code 12, yet the sum is the text null and not a null
  // value.
  const std::vector<Row> rows = {
      {Value(static_cast<short>(100)), Value(static_cast<unsigned char>(200)),
       Value(static_cast<short>(300))},
      {Value(static_cast<unsigned short>(65535)), Value(static_cast<signed char>(1)),
       Value(static_cast<unsigned short>(0))},
      {Value(static_cast<unsigned char>(250)), Value(static_cast<signed char>(10)),
       Value(static_cast<unsigned char>(4))},
      {Value(-5ll), Value(static_cast<signed char>(-3)), Value(-8ll)},
      {Value(std::numeric_limits<int>::max()), Value(1), Value(std::numeric_limits<int>::min())},
      {Value(std::numeric_limits<long long>::min()), Value(-1ll),
       Value(std::numeric_limits<long long>::max())},
      {Value("a"), Value(7), Value("a7")},
      {Value(7), Value("a"), Value("7a")},
      {Value("v"), Value(), Value("vnull")},
      {Value(), Value(), Value("null")},
      {Value(), Value(5), Value(5)},
      {Value(true), Value(false), Value(true)},
      {Value(false), Value(false), Value(false)},
      {Value(1.5f), Value(1), Value(2.5f)},
      {Value(1.5f), Value(0.25), Value(1.75)},
      {Value(true), Value(static_cast<unsigned char>(1)), Value(static_cast<unsigned char>(2))},
  };
  for (const Row& r : rows) {
    const Value sum = r.left + r.right;
    EXPECT_EQ(sum, r.expected) << show(r.left) << " + " << show(r.right) << " = " << show(sum);
  }
}

TEST(Value, EqualityNeedsTheSameTypeCode) {
  EXPECT_FALSE(Value(static_cast<unsigned char>(1)) == Value(1.0));
  EXPECT_TRUE(Value(static_cast<unsigned char>(1)) == Value(static_cast<unsigned char>(1)));
  EXPECT_FALSE(Value(1) == Value(1u));
  EXPECT_TRUE(Value("ab") == Value(std::string("ab")));
  EXPECT_FALSE(Value("ab") == Value("ab "));
  EXPECT_TRUE(Value() == Value::null);
  const Value nan(std::numeric_limits<double>::quiet_NaN());
  // C++ says a NaN differs from itself, but Value treats it as equal, so a copied value still
  // matches its source.
  EXPECT_TRUE(nan == nan);
  const Value copy = nan;
  EXPECT_TRUE(copy == nan);
  Value assigned;
  assigned = Value("x");
  EXPECT_EQ(assigned, Value("x"));
}

TEST(Value, NumbersAreTheirTypeCodeAndBits) {
  // Narrower numbers hold zeros above their width, whatever was held
  // before, and come back whole from their code and bits.
  const std::vector<std::pair<Value, std::uint64_t>> numbers = {
      {Value(true), 1},
      {Value(static_cast<std::int8_t>(-1)), 0xFF},
      {Value(static_cast<std::uint8_t>(200)), 200},
      {Value(static_cast<std::int16_t>(-2)), 0xFFFE},
      {Value(static_cast<std::uint16_t>(65535)), 0xFFFF},
      {Value(-3), 0xFFFFFFFDu},
      {Value(4000000000u), 4000000000u},
      {Value(-5ll), ~std::uint64_t{4}},
      {Value(~0ull), ~0ull},
      {Value(-0.0f), 0x80000000u},
      {Value(1.0), 0x3FF0000000000000ull},
      {Value(), 0},
  };
  for (const auto& [value, bits] : numbers) {
    SCOPED_TRACE(show(value));
    EXPECT_EQ(value.bits(), bits);
    // Code and bits together are enough to rebuild a number, including null, whose bits are zero.
    EXPECT_EQ(Value::fromBits(value.type(), value.bits()), value);
  }
  // Starts with all 64 bits set, then takes an 8-bit 1. An assignment that wrote only the low byte
  // would leave 0xFFFFFFFFFFFFFF01.
  Value reused(~0ull);
  reused = Value(static_cast<std::int8_t>(1));
  EXPECT_EQ(reused.bits(), 1u);
}

TEST(Value, BaseTablesKeepTheLastValuePerId) {
  BZML::BaseTable table;
  Value found;
  // The two lookups differ when an id is missing: find reports false, while at raises.
  EXPECT_FALSE(table.find(3, found));
  EXPECT_THROW(table.at(3), std::out_of_range);
  table.set(3, Value(static_cast<std::int16_t>(-7)));
  table.set(1, Value(2.5f));
  // Replaces the int16 stored under the same id. The type has to change along with the number,
  // which the comparison below checks as well.
  table.set(3, Value(static_cast<std::uint8_t>(9)));
  // Bases are numbers; anything else is kept as it is.
  table.set(2, Value("text"));
  table.set(2, Value("other"));
  EXPECT_EQ(table.at(3), Value(static_cast<std::uint8_t>(9)));
  EXPECT_EQ(table.at(1), Value(2.5f));
  EXPECT_EQ(table.at(2), Value("other"));
  // Id 0 was never set, although higher ids were; the table must not take that gap for a stored
  // zero or null.
  EXPECT_FALSE(table.find(0, found));
  // Id 2 changes from text to a number. The text kept earlier must not hide the new value.
  table.set(2, Value(4u));
  EXPECT_EQ(table.at(2), Value(4u));
  table.clear();
  EXPECT_FALSE(table.find(3, found));
  // Id 2 has held both a text and a number, so clearing must leave neither of them to be found.
  EXPECT_FALSE(table.find(2, found));
}

}  // namespace
