// The library's JSON layer: number kinds, member order, type errors, the
// compact writer (raw UTF-8, escapes, invalid UTF-8, 17-digit reals) and the
// reader's limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/Json.h"
#include "support/JsonStringCases.h"

namespace {

using namespace Util::Json;

// Exercises Util::Json in both directions: text to Value and back through read, readOrThrow and
// write, and text to callbacks through readEvents. The earlier tests mostly check tables of inputs
// against written-out results. The later ones run two routes over the same text and compare them:
// Collector rebuilds a Value to set against read, and ExactRecorder lists the parts to set against
// readEventsGeneral. A shared table of edge-case texts and a helper that changes one byte at a
// time feed both comparisons. The last tests cover reading inside a callback, reading while a
// thread ends, and copies used on several threads.
TEST(Json, NumberKindsAreKeptApart) {
  struct Case {
    const char* text;
    Value::Type type;
    bool unsignedKind;
  };
  // The integer rows sit on the range limits. 9223372036854775807 is 2^63-1 and still signed; one
  // more keeps int_type but turns is_uint64 on; 18446744073709551616 is 2^64, fits neither kind
  // and becomes a real. A point or an exponent makes a real even of a whole number, as in 5.0 and
  // 1e3.
  const Case cases[] = {
      {"5", Value::int_type, false},
      {"-5", Value::int_type, false},
      {"0", Value::int_type, false},
      {"9223372036854775807", Value::int_type, false},
      {"-9223372036854775808", Value::int_type, false},
      {"9223372036854775808", Value::int_type, true},
      {"18446744073709551615", Value::int_type, true},
      {"18446744073709551616", Value::real_type, false},
      {"1.5", Value::real_type, false},
      {"1e3", Value::real_type, false},
      {"5.0", Value::real_type, false},
  };
  for (const Case& c : cases) {
    Value v;
    ASSERT_TRUE(read(c.text, v)) << c.text;
    EXPECT_EQ(v.type(), c.type) << c.text;
    EXPECT_EQ(v.is_uint64(), c.unsignedKind) << c.text;
  }
  EXPECT_EQ(readOrThrow("18446744073709551615").get_uint64(), 18446744073709551615ull);
  EXPECT_EQ(readOrThrow("-9223372036854775808").get_int64(),
            std::numeric_limits<std::int64_t>::min());

  // Values made in code keep the kind of their C++ type.
  EXPECT_FALSE(Value(7).is_uint64());
  EXPECT_TRUE(Value(7u).is_uint64());
  // A std::uint8_t would promote to int in overload resolution, so this holds that the smallest
  // unsigned type still ends up as the unsigned kind.
  EXPECT_TRUE(Value(std::uint8_t{7}).is_uint64());
  EXPECT_EQ(Value(7.0).type(), Value::real_type);
  // Equality compares the kind as well as the number, so 7, 7u and 7.0 are three different values.
  // The width of the C++ type does not count, as the comparison of 7u with a 64-bit 7 shows. Later
  // expectations such as Value(2) therefore have to name the right kind.
  EXPECT_FALSE(Value(7) == Value(7u));
  EXPECT_FALSE(Value(7) == Value(7.0));
  EXPECT_TRUE(Value(7u) == Value(std::uint64_t{7}));
  // Integers read as each other and as reals.
  EXPECT_EQ(Value(7u).get_int64(), 7);
  // A negative number read as unsigned wraps modulo 2^64 instead of throwing, so -1 gives all bits
  // set.
  EXPECT_EQ(Value(-1).get_uint64(), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(Value(7).get_real(), 7.0);
  EXPECT_EQ(write(Value(7u)), "7");
  EXPECT_EQ(write(Value(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(write(Value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
}

TEST(Json, TypeErrorsAreRuntimeErrors) {
  const Value text("x");
  const Value number(3);
  const Value real(2.5);
  const Value list{Array{}};
  EXPECT_THROW(text.get_int64(), std::runtime_error);
  EXPECT_THROW(text.get_obj(), std::runtime_error);
  EXPECT_THROW(number.get_str(), std::runtime_error);
  EXPECT_THROW(number.get_bool(), std::runtime_error);
  // Conversion goes one way: an integer can be read as a real, but a real is refused as an integer
  // of either sign, even though 2.5 could be truncated.
  EXPECT_THROW(real.get_int64(), std::runtime_error);
  EXPECT_THROW(real.get_uint64(), std::runtime_error);
  EXPECT_THROW(list.get_obj(), std::runtime_error);
  EXPECT_THROW(Value().get_array(), std::runtime_error);
  EXPECT_THROW(Value(true).get_real(), std::runtime_error);
  // EXPECT_THROW does not look at the message, so the call is repeated by hand. FAIL is reached
  // when nothing was thrown; the text has to name both the kind found and the kind asked for.
  try {
    number.get_str();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "JSON value is an integer, not a string");
  }
}

TEST(Json, MembersAreOrderedByKeyAndTheLastRepeatWins) {
  // Keys sort by their bytes: "B" (0x42) comes before "a" (0x61), and "a" before "a2" because a
  // prefix sorts first. The key "b" arrives as 1 and then as 4, and 4 stays. The nested object is
  // sorted as well.
  const Value v = readOrThrow(R"({"b":1,"a":{"z":true,"y":null},"B":[3,"x"],"a2":2,"b":4})");
  EXPECT_EQ(write(v), R"({"B":[3,"x"],"a":{"y":null,"z":true},"a2":2,"b":4})");
  Object built;
  built["zeta"] = Value(1);
  built["alpha"] = Value("a");
  EXPECT_EQ(write(Value(built)), R"({"alpha":"a","zeta":1})");
  EXPECT_EQ(write(Value(Object())), "{}");
  EXPECT_EQ(write(Value(Array())), "[]");
}

// Members arriving in any order, repeated ones among them, in objects of
// many members and in nested ones.
TEST(Json, ManyMembersInAnyOrderAreSortedOnce) {
  constexpr int kMembers = 3000;
  std::string text = "{";
  std::string expected = "{";
  // Keys arrive in falling order. Those divisible by three carry the placeholder -1, which must
  // not show up in the output because the next loop repeats these keys with another value.
  for (int i = kMembers - 1; i >= 0; --i) {
    char key[16];
    std::snprintf(key, sizeof key, "k%05d", i);
    text += std::string("\"") + key + "\":" + std::to_string(i % 3 ? i : -1) + ",";
  }
  // Repeats 1000 of the 3000 keys, so the text has 4000 outer members. Each new value is an object
  // that is itself out of order and has "y" twice, which puts sorting and repeats to the test on
  // the inner level too.
  for (int i = 0; i < kMembers; i += 3) {
    char key[16];
    std::snprintf(key, sizeof key, "k%05d", i);
    text += std::string("\"") + key + "\":{\"y\":1,\"x\":" + std::to_string(i) + ",\"y\":2},";
  }
  // Both loops leave a comma after every member, so the last character is a surplus comma that can
  // be turned into the closing brace.
  text.back() = '}';
  for (int i = 0; i < kMembers; ++i) {
    char key[16];
    // The zero padding makes byte order equal to numeric order: k00009 sorts before k00010,
    // whereas k9 would sort after k10. That is why the expected text can be built by counting up.
    std::snprintf(key, sizeof key, "k%05d", i);
    expected += std::string(i ? "," : "") + "\"" + key + "\":" +
                (i % 3 ? std::to_string(i) : "{\"x\":" + std::to_string(i) + ",\"y\":2}");
  }
  expected += "}";
  const Value v = readOrThrow(text);
  EXPECT_EQ(write(v), expected);
  EXPECT_EQ(v.get_obj().size(), static_cast<std::size_t>(kMembers));
  EXPECT_EQ(v.get_obj().at("k00003").get_obj().at("y"), Value(2));
}

TEST(Json, StringsAreWrittenAsRawUtf8WithEscapes) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"quote\" back\\ slash/", R"("quote\" back\\ slash/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("nul\0x\x01\x1F\x7F", 8), "\"nul\\u0000x\\u0001\\u001f\x7F\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write(Value(c.text)), c.written);
    // What is written reads back as the same text.
    EXPECT_EQ(readOrThrow(c.written).get_str(), c.text);
  }
}

TEST(Json, StringLiteralsInBothForms) {
  for (const TestSupport::JsonStringCase& c : TestSupport::jsonStringCases()) {
    SCOPED_TRACE(c.name);
    // Starts with a bracket to show that appendString adds to what the string already holds and
    // does not overwrite it.
    std::string strict = "[";
    appendString(strict, c.text);
    EXPECT_EQ(strict, "[" + c.strict);
    std::string propertyTree;
    appendString(propertyTree, c.text, StringForm::kPropertyTree);
    EXPECT_EQ(propertyTree, c.propertyTree);
    // The documents the writer makes hold the strict form, keys as values.
    Object o;
    o[c.text] = Value(c.text);
    EXPECT_EQ(write(Value(o)), "{" + c.strict + ":" + c.strict + "}");
  }
}

TEST(Json, TextThatIsNoUtf8IsReplacedAndNeverFails) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // the text read back
  };
  // Each bad byte gets its own replacement character, not each bad sequence: the three bytes of an
  // encoded surrogate give three, and a euro sign cut after two bytes gives two. A valid byte
  // after a bad lead byte survives, as the x after F5 does.
  const Case cases[] = {
      {"latin-1 byte", "caf\xE9", "caf" + kReplacement},
      {"lone continuation", "a\x80z", "a" + kReplacement + "z"},
      {"overlong NUL", "\xC0\x80", kReplacement + kReplacement},
      {"surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
      {"above U+10FFFF", "\xF4\x90\x80\x80",
       kReplacement + kReplacement + kReplacement + kReplacement},
      {"cut at the end", "ok\xE2\x82", "ok" + kReplacement + kReplacement},
      {"lead byte F5", "\xF5x", kReplacement + "x"},
      {"valid around invalid", "\xC3\xA9\xFF\xC3\xA9", "\xC3\xA9" + kReplacement + "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    Object o;
    o[c.text] = Value(c.text);  // keys are written the same way
    std::string written;
    ASSERT_NO_THROW(written = write(Value(o))) << c.name;
    Value back;
    ASSERT_TRUE(read(written, back)) << c.name << ": " << written;
    ASSERT_EQ(back.get_obj().size(), 1u);
    EXPECT_EQ(back.get_obj().begin()->first, c.expected) << c.name;
    EXPECT_EQ(back.get_obj().begin()->second.get_str(), c.expected) << c.name;
  }
}

TEST(Json, RealsHaveUpToSeventeenDigitsAndStayReals) {
  struct Case {
    double value;
    const char* written;
  };
  // Reals are written with up to 17 significant digits and no padding zeros, so 0.1 shows its
  // rounding error. A whole number gets ".0" so that it does not read back as an integer; 1e+20
  // needs none because the exponent already marks it as a real.
  const Case cases[] = {
      {0.1, "0.10000000000000001"},
      {1.0, "1.0"},
      {-2.0, "-2.0"},
      {0.0, "0.0"},
      {2.5, "2.5"},
      {-0.5, "-0.5"},
      {1e20, "1e+20"},
      {1.5e-7, "1.4999999999999999e-07"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {3.140000104904175, "3.1400001049041748"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write(Value(c.value)), c.written);
    const Value back = readOrThrow(c.written);
    EXPECT_EQ(back.type(), Value::real_type) << c.written;
    // The comparison is exact on purpose: 17 significant digits are enough to bring back the same
    // IEEE double.
    EXPECT_EQ(back.get_real(), c.value) << c.written;
  }
  // JSON has no infinities or NaN.
  EXPECT_EQ(write(Value(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(write(Value(-std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(write(Value(std::nan(""))), "null");
}

TEST(Json, ReaderRefusesWhatIsNoSingleDocument) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Space after the document is accepted, but a NUL byte is not, whether it stands at the end,
  // between tokens or inside a string. The texts with a NUL give their length explicitly, because
  // it would otherwise end them early and hide the case.
  const Case cases[] = {
      {"", false},
      {"   ", false},
      {"{\"a\":1} ", true},
      {" [1,2] \n", true},
      {"{\"a\":1} x", false},
      {"[1,2", false},
      {"{\"a\" 1}", false},
      {"[1,]", false},
      {"'x'", false},
      {"\"caf\xE9\"", false},  // JSON text must be UTF-8
      {"nul", false},
      {"null", true},
      // The parser underneath stops at a NUL byte; nothing may follow anyway.
      {std::string("123\0", 4), false},
      {std::string("123\0 ", 5), false},
      {std::string("{\"a\":1}\0x", 9), false},
      {std::string("[1,\0 2]", 7), false},
      {std::string("\"a\0b\"", 5), false},
      {std::string("\0", 1), false},
  };
  for (const Case& c : cases) {
    // Starts from a recognisable value, so that a failed read which cleared or half filled its
    // target would be noticed below.
    Value v(42);
    std::string error;
    EXPECT_EQ(read(c.text, v, &error), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
      EXPECT_EQ(v, Value(42)) << "a failed read leaves the value: " << c.text;
      EXPECT_THROW(readOrThrow(c.text), std::runtime_error) << c.text;
    }
  }
}

TEST(Json, NestingIsBounded) {
  const auto nested = [](unsigned depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  Value v;
  // The limit is inclusive: kMaxDepth open brackets are read, and one more is refused with a
  // message about the depth.
  EXPECT_TRUE(read(nested(kMaxDepth), v));
  std::string error;
  EXPECT_FALSE(read(nested(kMaxDepth + 1), v, &error));
  EXPECT_NE(error.find("nested too deeply"), std::string::npos);
  // A very deep document ends with an error instead of exhausting the stack.
  EXPECT_FALSE(read(std::string(1000000, '['), v));
  // A run of opening braces is malformed from its second character on, since a key must follow the
  // first, so the refusal is checked here and not the reason.
  EXPECT_FALSE(read(std::string(1000000, '{'), v));
}

TEST(Json, CopiesAreDeepAndMembersCanReplaceTheirParent) {
  Value doc = readOrThrow(R"({"a":{"b":[1,{"c":"d"}]},"e":"f"})");
  Value copy = doc;
  // Changes the copy three levels down. If any level were still shared with doc, the 2 would
  // appear in both outputs.
  copy.get_obj()["a"].get_obj()["b"].get_array().push_back(Value(2));
  EXPECT_EQ(write(doc), R"({"a":{"b":[1,{"c":"d"}]},"e":"f"})");
  EXPECT_EQ(write(copy), R"({"a":{"b":[1,{"c":"d"},2]},"e":"f"})");

  // Assigning a value its own member, by copy and by move.
  Value byCopy = doc;
  // The source lives inside the target. An assignment that released the old tree before taking
  // over the member would read destroyed memory, so the member has to be secured first. The outer
  // object is gone afterwards and what was under "a" is the whole value.
  byCopy = byCopy.get_obj()["a"];
  EXPECT_EQ(write(byCopy), R"({"b":[1,{"c":"d"}]})");
  Value byMove = doc;
  byMove = std::move(byMove.get_obj()["a"].get_obj()["b"]);
  EXPECT_EQ(write(byMove), R"([1,{"c":"d"}])");
  Value scalar = readOrThrow(R"({"n":5})");
  // The same hazard with a plain number: the object that holds the 5 is destroyed by the very
  // assignment that reads it.
  scalar = scalar.get_obj()["n"];
  EXPECT_EQ(scalar, Value(5));

  Value moved = std::move(copy);
  EXPECT_TRUE(copy.is_null());  // NOLINT(bugprone-use-after-move): moved-from values are null
  EXPECT_EQ(moved.get_obj().size(), 2u);
}

TEST(Json, PrettyForm) {
  const Value v = readOrThrow(R"({"b":[1,2],"a":{},"c":"x"})");
  // The pretty form indents by four spaces per level and puts spaces around the colon, but keeps
  // an empty container on one line. Members are in key order here too, since the order comes from
  // the Value and not from the writer.
  EXPECT_EQ(
      writePretty(v),
      "{\n    \"a\" : {},\n    \"b\" : [\n        1,\n        2\n    ],\n    \"c\" : \"x\"\n}");
  std::ostringstream out;
  write(v, out);
  EXPECT_EQ(out.str(), R"({"a":{},"b":[1,2],"c":"x"})");
}

}  // namespace

namespace {

// Writes the parts it is handed as a line of words; stops at a key "stop".
class Recorder final : public Util::Json::Events {
 public:
  std::string parts;
  bool null() override { return add("null"); }
  bool boolean(bool b) override { return add(b ? "true" : "false"); }
  bool integer(std::int64_t n) override { return add("int:" + std::to_string(n)); }
  bool unsignedInteger(std::uint64_t n) override { return add("uint:" + std::to_string(n)); }
  bool real(double d) override { return add("real:" + std::to_string(d)); }
  bool string(std::string& text) override { return add("str:" + text); }
  // For "stop" the && ends before add is called, so the refused key is not recorded and false goes
  // back to the reader.
  bool key(std::string& name) override { return name != "stop" && add("key:" + name); }
  bool startObject() override { return add("{"); }
  bool endObject() override { return add("}"); }
  bool startArray() override { return add("["); }
  bool endArray() override { return add("]"); }

 private:
  bool add(const std::string& part) {
    // The conditional is evaluated before the +=, so a space goes in front of each part except the
    // first.
    parts += parts.empty() ? part : " " + part;
    return true;
  }
};

TEST(Json, EventsComeInDocumentOrderAndFailWhereReadFails) {
  Recorder recorder;
  // Events keep what a Value would lose: "b" comes before "a" as in the text, and both values of
  // the repeated "x" are handed over.
  ASSERT_TRUE(Util::Json::readEvents(
      R"({"b":[1,-2,9223372036854775808,1.5],"a":{"x":null,"x":true},"c":"t"})", recorder));
  EXPECT_EQ(recorder.parts,
            "{ key:b [ int:1 int:-2 uint:9223372036854775808 real:1.500000 ] key:a { key:x null "
            "key:x true } key:c str:t }");
  const std::string deep = std::string(Util::Json::kMaxDepth, '[') + std::string(Util::Json::kMaxDepth, ']');
  const std::string tooDeep = "[" + deep + "]";
  // Each text must fail on both routes with the same message: content after the document, a
  // trailing comma, a trailing NUL, one level too many, and no text at all.
  for (const std::string& text : {std::string("{\"a\":1} 2"), std::string("[1,]"),
                                  std::string("[1]\0", 4), tooDeep, std::string()}) {
    Recorder failing;
    std::string eventsError, readError;
    Util::Json::Value value;
    EXPECT_FALSE(Util::Json::readEvents(text, failing, &eventsError));
    EXPECT_FALSE(Util::Json::read(text, value, &readError));
    EXPECT_EQ(eventsError, readError);
  }
  Recorder ok;
  EXPECT_TRUE(Util::Json::readEvents(deep, ok));
  Recorder stopped;
  std::string error;
  // A handler that returns false ends the reading. The parts before the refused key have been
  // delivered, nothing follows, and the caller gets the general "invalid JSON" message.
  EXPECT_FALSE(Util::Json::readEvents(R"({"a":1,"stop":2})", stopped, &error));
  EXPECT_EQ(stopped.parts, "{ key:a int:1");
  EXPECT_EQ(error, "invalid JSON");
}

}  // namespace

namespace {

// A value made of the parts, by plain inserts (a repeated key's last
// value replacing the earlier).
class Collector final : public Util::Json::Events {
 public:
  Util::Json::Value root;
  bool null() override { return put(Util::Json::Value()); }
  bool boolean(bool b) override { return put(Util::Json::Value(b)); }
  bool integer(std::int64_t n) override { return put(Util::Json::Value(n)); }
  bool unsignedInteger(std::uint64_t n) override { return put(Util::Json::Value(n)); }
  bool real(double d) override { return put(Util::Json::Value(d)); }
  bool string(std::string& text) override { return put(Util::Json::Value(text)); }
  bool key(std::string& name) override {
    // Stores the name in the slot of the innermost open container, where put looks for it when the
    // value arrives. This relies on open having added a slot.
    keys.back() = name;
    return true;
  }
  bool startObject() override { return open(Util::Json::Value(Util::Json::Object())); }
  bool endObject() override { return close(); }
  bool startArray() override { return open(Util::Json::Value(Util::Json::Array())); }
  bool endArray() override { return close(); }

 private:
  // Files a finished value where it belongs: as the root when no container is open, under the
  // pending key in an object, or at the end of an array. The assignment through operator[] lets
  // the last repeat of a key win.
  bool put(Util::Json::Value value) {
    if (open_.empty()) {
      root = std::move(value);
    } else if (open_.back().type() == Util::Json::Value::obj_type) {
      open_.back().get_obj()[keys.back()] = std::move(value);
    } else {
      open_.back().get_array().push_back(std::move(value));
    }
    return true;
  }
  // Keeps the container on the stack until it is complete. An array gets a key slot as well, which
  // stays empty, so that both stacks have the same height and back() refers to the same container
  // in each.
  bool open(Util::Json::Value container) {
    open_.push_back(std::move(container));
    keys.emplace_back();
    return true;
  }
  bool close() {
    // The container has to leave both stacks before it is passed to put, so that put sees its
    // parent. For {"a":[1]} the end of the array leaves the object on top with "a" pending, and
    // the array is stored there. Needs at least one open container.
    Util::Json::Value done = std::move(open_.back());
    open_.pop_back();
    keys.pop_back();
    return put(std::move(done));
  }
  std::vector<Util::Json::Value> open_;
  std::vector<std::string> keys;
};

void expectEventsAsRead(const std::string& text) {
  SCOPED_TRACE(text);
  Collector events;
  // Both messages start as "none", so the comparison also covers success: the two readers must
  // treat the string alike, whether they clear it or leave it untouched.
  std::string eventsError = "none";
  Util::Json::Value value;
  std::string readError = "none";
  const bool read = Util::Json::read(text, value, &readError);
  ASSERT_EQ(Util::Json::readEvents(text, events, &eventsError), read);
  EXPECT_EQ(eventsError, readError);
  // After a failure the collector may hold just part of a document, so the trees are compared only
  // when reading succeeded. The comparison includes the number kinds.
  if (read) {
    EXPECT_TRUE(events.root == value) << Util::Json::write(events.root);
  }
}

// Numbers at the edges of their kinds, escapes, surrogates, UTF-8 at the
// edges of validity, the byte order mark and white space.
const char* const kEventCases[] = {
    "0", "-0", "1", "-1", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
    "-9223372036854775809", "18446744073709551615", "18446744073709551616", "1e308", "1e309",
    "-1e309", "1e-400", "2.5e-320", "1.7976931348623157e308", "0.1", "1E+2", "1e-2", "01", "1.",
    ".5", "-", "+1", "1e", "1e+", "0x10", "1.5.2", "00", "-01",
    R"("")", R"("a\"\\\/\b\f\n\r\t")", R"("\u0041\u00e9\u20AC\uD83D\uDE00")", R"("\u0000x")",
    R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", R"("\ud800\udbff")", R"("\uD83D")",
    R"("\u12")", R"("\u12G4")", R"("\x")", "\"\t\"", "\"\x1f\"", "\"\x7f\"",
    "\"\xc2\x80\xdf\xbf\"", "\"\xc1\xbf\"", "\"\xc0\x80\"", "\"\xe0\xa0\x80\"", "\"\xe0\x9f\xbf\"",
    "\"\xed\x9f\xbf\"", "\"\xed\xa0\x80\"", "\"\xef\xbf\xbf\"", "\"\xf0\x90\x80\x80\"",
    "\"\xf0\x8f\xbf\xbf\"", "\"\xf4\x8f\xbf\xbf\"", "\"\xf4\x90\x80\x80\"", "\"\xf5\x80\x80\x80\"",
    "\"\x80\"", "\"\xe2\x82\"", "\"abc", "\xef\xbb\xbf[1]", "\xef\xbb[1]", "[1]\xef\xbb\xbf",
    " \t\r\n[ 1 , 2 ] \n", "[1 2]", "[,1]", "[1,]", "[]", "[[]]", "{}", R"({"a":1,"b":[true,false,null]})",
    R"({"a" 1})", R"({"a":})", R"({1:2})", R"({"a":1,})", R"({,"a":1})", "true", "tru", "truex",
    "nul", "null ", "false", "[true,nulls]", "", " ", "[1]]", "{\"a\":[1}", "\f1",
};

// Calls check with the text changed at each byte in turn, rounds times
// over: the byte replaced by one of replacements, dropped or doubled, each
// choice taken from a fixed pseudo-random sequence that goes on from seed.
template <typename Check>
void forEachByteChanged(const std::string& text, std::string_view replacements, int rounds,
                        std::uint32_t& seed, Check check) {
  const auto next = [&] {
    // Unsigned arithmetic wraps modulo 2^32, which is well defined. With an odd multiplier and an
    // odd increment the lowest bit merely alternates, so the low eight bits are dropped before the
    // result is used with a remainder.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < rounds; ++round)
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Starts from the unchanged text at each position, so changes do not pile up.
      std::string changed = text;
      switch (next() % 3) {
        case 0:
          // Draws a second number for the replacement. It may pick the byte already there, in
          // which case the text is checked unchanged.
          changed[i] = replacements[next() % replacements.size()];
          break;
        case 1:
          changed.erase(i, 1);
          break;
        default:
          changed.insert(i, 1, changed[i]);
          break;
      }
      check(changed);
    }
}

TEST(Json, EventsMatchWhatReadReads) {
  for (const char* text : kEventCases) expectEventsAsRead(text);
  // Every byte of a few texts replaced, dropped or doubled.
  const char replacements[] = {'"', '\\', 'u', '0', '9', 'e', '-', '.', ',', ']', '}', '\x80', '\xff'};
  // Passed by reference, so the second text continues the sequence where the first one stopped.
  // The fixed start makes a failing text come up again on the next run.
  std::uint32_t seed = 99;
  for (const char* base :
       {R"({"a":[1.5e3,-0.25,"\u00e9\ud83d\ude00",true],"b":{"c":null,"d":"x\ny"},"e":18446744073709551615})",
        "[\"\xe2\x82\xac\xf0\x9f\x98\x80\",-9223372036854775809,1e-330,[[{}]]]"})
    forEachByteChanged(base, {replacements, sizeof replacements}, 3, seed,
                       [](const std::string& changed) { expectEventsAsRead(changed); });
}

}  // namespace

namespace {

// Writes every part exactly (reals by their bits) and stops after a
// number of parts when asked.
class ExactRecorder final : public Util::Json::Events {
 public:
  explicit ExactRecorder(std::size_t stopAfter = SIZE_MAX) : mStopAfter(stopAfter) {}
  std::string parts;
  bool null() override { return add("null"); }
  bool boolean(bool b) override { return add(b ? "true" : "false"); }
  bool integer(std::int64_t n) override { return add("int:" + std::to_string(n)); }
  bool unsignedInteger(std::uint64_t n) override { return add("uint:" + std::to_string(n)); }
  bool real(double d) override {
    char text[64];
    // Hexadecimal notation shows the exact double, so a difference in the last bit or in the sign
    // of zero is visible. Six decimals, as std::to_string prints, would turn 1e-320 into 0.000000.
    std::snprintf(text, sizeof text, "real:%a", d);
    return add(text);
  }
  bool string(std::string& text) override { return add("str:" + text); }
  bool key(std::string& name) override { return add("key:" + name); }
  bool startObject() override { return add("{"); }
  bool endObject() override { return add("}"); }
  bool startArray() override { return add("["); }
  bool endArray() override { return add("]"); }

 private:
  bool add(const std::string& part) {
    // With mStopAfter at 2, two parts are taken and the third is refused without being recorded.
    // The count moves past the limit at that moment, so parts sent after the refusal would be
    // added and show up in the comparison.
    if (mCount++ == mStopAfter) return false;
    parts += part;
    parts += ' ';
    return true;
  }
  std::size_t mStopAfter;
  std::size_t mCount = 0;
};

// The reading tried first and the general parser alone hand over the same
// parts and fail alike, also when the reader stops after each part.
void expectFastAsGeneral(const std::string& text, bool everyStop = false) {
  SCOPED_TRACE(text);
  ExactRecorder fast, general;
  std::string fastError = "none", generalError = "none";
  const bool ok = Util::Json::readEventsGeneral(text, general, &generalError);
  ASSERT_EQ(Util::Json::readEvents(text, fast, &fastError), ok);
  EXPECT_EQ(fast.parts, general.parts);
  EXPECT_EQ(fastError, generalError);
  if (!ok || !everyStop) return;
  // Refuses the first part, then the second, and so on. For [1] there are three parts, so stops 0
  // to 2 break off and stop 3 reads the whole text, which ends the loop. It ends only because
  // texts that cannot be read have returned above.
  for (std::size_t stop = 0;; ++stop) {
    ExactRecorder fastStopped(stop), generalStopped(stop);
    std::string fastStop = "none", generalStop = "none";
    const bool whole = Util::Json::readEventsGeneral(text, generalStopped, &generalStop);
    EXPECT_EQ(Util::Json::readEvents(text, fastStopped, &fastStop), whole);
    EXPECT_EQ(fastStopped.parts, generalStopped.parts);
    EXPECT_EQ(fastStop, generalStop);
    if (whole) break;
  }
}

TEST(Json, FastReadingMatchesTheGeneralParser) {
  for (const char* text : kEventCases) expectFastAsGeneral(text);
  expectFastAsGeneral(R"({"b":[1,-2,9223372036854775808,1.5e-3],"a":{"x":null,"x":true},"c":"t"})",
                      true);
  // Mostly reals whose last bit depends on correct rounding: subnormals such as 1e-320 and
  // 4.9e-324, the smallest normal double, and 1e22, the largest power of ten a double holds
  // exactly. The negative zero checks that the sign is kept.
  expectFastAsGeneral("[0.1,3.141592653589793,1e-320,2.2250738585072014e-308,123456789012345678,"
                      "-0.0,1e22,4.9e-324,0.30000000000000004]");
  // Nesting at and around the limit, objects at the outside, the inside
  // and between arrays.
  for (const unsigned depth : {Util::Json::kMaxDepth - 1, Util::Json::kMaxDepth,
                               Util::Json::kMaxDepth + 1, Util::Json::kMaxDepth + 2}) {
    expectFastAsGeneral(std::string(depth, '[') + std::string(depth, ']'));
    std::string objects;
    for (unsigned i = 0; i < depth; ++i) objects += "{\"k\":";
    objects += "1" + std::string(depth, '}');
    expectFastAsGeneral(objects);
    // The one object takes a level of its own, so depth - 1 arrays inside it make the total depth
    // again. The next text puts the object innermost with the same total.
    expectFastAsGeneral("{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}");
    expectFastAsGeneral(std::string(depth - 1, '[') + "{}" + std::string(depth - 1, ']'));
    // Each repetition opens two levels, an array and an object, and an odd depth gets one more
    // array in the middle. For a depth of 5 that is two pairs and one array.
    const unsigned half = depth / 2;
    std::string mixed;
    for (unsigned i = 0; i < half; ++i) mixed += "[{\"k\":";
    if (depth % 2) mixed += "[";
    mixed += "1";
    if (depth % 2) mixed += "]";
    for (unsigned i = 0; i < half; ++i) mixed += "}]";
    expectFastAsGeneral(mixed);
  }
  // Every byte of a document replaced, dropped or doubled.
  const char replacements[] = {'"', '\\', 'u', '0', '9', 'e', '-', '.', ',', ']', '}', '[', '{',
                               ':', ' ', 'n', 't', '\x01', '\x7f', '\x80', '\xc3', '\xff'};
  const std::string text =
      R"({"a":[1.5e3,-0.25,"\u00e9\ud83d\ude00",true,false],"b":{"c":null,"d":"x\ny\t\"z\""},)"
      R"("e":18446744073709551615,"f":-9223372036854775808,"g":[[],{}],"h":"\u0000"})";
  std::uint32_t seed = 7;
  forEachByteChanged(text, {replacements, sizeof replacements}, 4, seed,
                     [](const std::string& changed) { expectFastAsGeneral(changed); });
}

// Reads the JSON text of every string it is handed, while the outer
// document is being read.
class NestedReader final : public Util::Json::Events {
 public:
  std::string parts;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool integer(std::int64_t n) override { return add("int:" + std::to_string(n)); }
  bool unsignedInteger(std::uint64_t) override { return true; }
  bool real(double) override { return true; }
  bool string(std::string& text) override {
    // This read runs while the outer readEvents is still in the middle of its document, so buffers
    // or other state kept between reads must not be shared by the two.
    Util::Json::Value inner;
    // A string that is no JSON is noted as a part and does not stop the outer reading.
    if (!Util::Json::read(text, inner)) return add("unreadable");
    return add(Util::Json::write(inner));
  }
  bool key(std::string& name) override { return add("key:" + name); }
  bool startObject() override { return add("{"); }
  bool endObject() override { return add("}"); }
  bool startArray() override { return add("["); }
  bool endArray() override { return add("]"); }

 private:
  bool add(const std::string& part) {
    parts += part + " ";
    return true;
  }
};

TEST(Json, ReadingInsideAReaderLeavesTheOuterDocumentWhole) {
  NestedReader reader;
  ASSERT_TRUE(Util::Json::readEvents(
      R"(["[1,2]",{"a":"{\"b\":[3]}","c":4},"nope",5])", reader));
  // The parts after each inner read matter most: key:c and int:4 must still come from the outer
  // text once the string under "a" has been parsed.
  EXPECT_EQ(reader.parts, R"([ [1,2] { key:a {"b":[3]} key:c int:4 } unreadable int:5 ] )");
}

}  // namespace

namespace {

// Reads JSON in its destructor, when a thread's objects are being
// destroyed (after the reader's own per-thread state may be gone).
struct ReadsAtThreadEnd {
  // Points to a variable of the test, which outlives the thread because the thread is joined
  // before the test goes on.
  bool* ok;
  ~ReadsAtThreadEnd() {
    Util::Json::Value value;
    *ok = Util::Json::read(R"({"a":[1,2]})", value) && value.get_obj().at("a").get_array().size() == 2;
  }
};

TEST(Json, ReadsFromADestructorAtTheEndOfAThread) {
  bool ok = false;
  std::thread([&ok] {
    // Made before the thread's first read, so destroyed after what that
    // read made for the thread.
    thread_local ReadsAtThreadEnd reader{&ok};
    Util::Json::Value value;
    EXPECT_TRUE(Util::Json::read("[1]", value));
  }).join();
  // Starts out false, so this also fails if the destructor never ran.
  EXPECT_TRUE(ok);
}

// A read document shares each repeated long name; copies of it made,
// read and dropped on several threads at once leave the others whole
// (the ThreadSanitizer build checks the shared counts).
TEST(Json, CopiesSharingLongNamesLiveOnSeveralThreads) {
  std::string text = "[";
  for (int i = 0; i < 200; ++i)
    text += std::string(i ? "," : "") + R"({"Temperature":)" + std::to_string(i) +
            R"(,"Altitude":1,"HR":2})";
  text += "]";
  const Value doc = readOrThrow(text);
  const Array& samples = doc.get_array();
  ASSERT_EQ(samples.size(), 200u);
  // The first member is "Altitude" because A sorts before H and T. Comparing the data pointers
  // shows that one buffer is shared, which comparing the text would not.
  EXPECT_EQ(samples[0].get_obj().begin()->first.data(),
            samples[199].get_obj().begin()->first.data());  // one "Altitude" for all
  constexpr int kThreads = 4;
  // The copies are made before the threads start, so doc itself is not touched while they run.
  std::vector<Value> copies(kThreads, doc);
  std::vector<std::thread> threads;
  std::vector<int> sums(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // The number t is captured by value, as the loop goes on changing it. The vectors can be
    // captured by reference without a lock because they are not resized and each thread uses just
    // its own element.
    threads.emplace_back([&copies, &sums, t] {
      Value mine = std::move(copies[static_cast<std::size_t>(t)]);
      for (int round = 0; round < 20; ++round) {
        // Makes and drops a complete copy in each round, so the counts behind the shared names
        // rise and fall on all threads at the same time.
        Value again = mine;
        for (const Value& sample : again.get_array())
          sums[static_cast<std::size_t>(t)] += sample.get_obj().at("Temperature").get_int();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The temperatures 0 to 199 add up to 19900, and 20 rounds make 398000 for each thread.
  for (int sum : sums) EXPECT_EQ(sum, 20 * 199 * 200 / 2);
  // Compares with a fresh reading of the text, to show that dropping the copies on other threads
  // left doc intact.
  EXPECT_EQ(write(doc), write(readOrThrow(text)));
}

}  // namespace
