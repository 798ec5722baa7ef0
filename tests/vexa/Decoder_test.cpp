// Decoding hand-built messages: the golden messages, the message and chunk
// framing with its errors, the value pipeline (widths, nil values, bases,
// references, modifiers, precision, names, times), group records and
// counted arrays with their bounds, and a descriptor set that has gone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "CodecFixture.h"
#include "Goldens.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "vexa/VexaException.h"

namespace {

using namespace BZML;
using TestSupport::LogCapture;
using VexaTest::decodeText;
using VexaTest::define;
using VexaTestKit::Bytes;
using VexaTestKit::cat;
using VexaTestKit::cstr;
using VexaTestKit::f32;
using VexaTestKit::f64;
using VexaTestKit::le16;
using VexaTestKit::le32;
using VexaTestKit::le64;
using VexaTestKit::MessageWriter;
using VexaTestKit::RecordingDecoder;
using VexaTestKit::u8;

// Each golden message goes through the decoder twice, once per reading mode, so a difference
// between the pre-pass and the plain loop shows up under the golden's name.
TEST(Decoder, GoldenMessagesDecodeToTheirRecords) {
  LogCapture log;
  for (const VexaTestKit::Golden& golden : VexaTestKit::goldenMessages()) {
    SCOPED_TRACE(golden.name);
    EXPECT_EQ(decodeText(golden.message), golden.expected);
    // The pre-pass parses the definitions first and the loop again: the
    // values are the same.
    EXPECT_EQ(decodeText(golden.message, true), golden.expected);
  }
}

// Turns the outcome of a decode into a comparable string: the text of a thrown VexaException, or
// an empty string when decoding ends normally. An exception of another type is not caught here and
// fails the calling test.
std::string messageError(const Bytes& message) {
  try {
    decodeText(message);
  } catch (const VexaException& error) {
    return error.what();
  }
  return "";
}

// The header is eight bytes: a four-letter mark compared with regard to case, then four version
// characters. Eight bytes with nothing behind them are a complete, empty message, while seven
// bytes or none throw before the mark is judged.
TEST(Decoder, MessageHeader) {
  EXPECT_EQ(decodeText(VexaTestKit::text("VEXA0113")), "");
  EXPECT_EQ(messageError(VexaTestKit::text("VEXA011")),
            "ZmlParser::decode: unexpected end of message");
  EXPECT_EQ(messageError({}), "ZmlParser::decode: unexpected end of message");
  EXPECT_EQ(messageError(VexaTestKit::text("VEXB0113")), "ZmlParser::decode: unknown message");
  EXPECT_EQ(messageError(VexaTestKit::text("vexa0113\x01\x01\x05")),
            "ZmlParser::decode: unknown message");
  // The version digits are not checked, only stored.
  ZmlParser parser;
  RecordingDecoder decoder(parser.getDescriptor());
  const Bytes message = VexaTestKit::text("VEXA0113");
  parser.decodeWith(decoder, message.data(), message.size());
  // The first version character lands in the highest byte: '0' '1' '1' '3' are 30 31 31 33, giving
  // 0x30313133. Values in chunks are stored the other way round, low byte first.
  EXPECT_EQ(decoder.getMessageVersion(), 0x30313133u);
  const Bytes odd = VexaTestKit::text("VEXA9x!?");
  // The same decoder takes a second message, so its stored version must be replaced and not kept
  // from the first one.
  parser.decodeWith(decoder, odd.data(), odd.size());
  EXPECT_EQ(decoder.getMessageVersion(), 0x3978213Fu);
}

TEST(Decoder, ChunkHeaderEscapesFromRawBytes) {
  ZmlParser parser;
  ASSERT_TRUE(define(*parser.getDescriptor(), 300, {"<PTH>Big.Blob", "<FRM>uint8"}));
  Bytes message = VexaTestKit::text("VEXA0102");
  // The byte 0xFF announces a longer field. Here FF 2C 01 is the id 0x012C = 300, and FF 00 01 00
  // 00 is the size 0x00000100 = 256. The uint8 value then takes the first payload byte and the
  // rest of the chunk is passed over.
  message = cat({message, {0xFF, 0x2C, 0x01, 0xFF, 0x00, 0x01, 0x00, 0x00}, Bytes(256, 0x07)});
  EXPECT_EQ(decodeText(parser, message), "Big.Blob=7\n");
  // Id 254 and size 254 without escapes.
  ASSERT_TRUE(define(*parser.getDescriptor(), 254, {"<PTH>Text", "<FRM>utf8"}));
  // 0xFE is the largest id or size that fits in the single byte, since 0xFF is taken by the
  // escape. The 253 letters and the closing NUL make exactly 254 bytes.
  message = cat({VexaTestKit::text("VEXA0102"), {0xFE, 0xFE}, Bytes(253, 'z'), {0}});
  EXPECT_EQ(decodeText(parser, message), "Text=" + std::string(253, 'z') + "\n");
}

// A damaged header after the message start is logged and ends the reading, but it does not throw.
// Values decoded before it stay valid, which is why each row is preceded by one good chunk that
// must still come out.
TEST(Decoder, BrokenChunkHeadersEndReading) {
  struct Row {
    Bytes tail;
    const char* logged;
  };
  // The first five tails stop inside the id or size field, one or more bytes short. The last two
  // have a complete header but promise more payload than is left: three bytes against one, and
  // 4294967295 against none.
  const Row rows[] = {
      {{0xFF}, "ZmlParser::decode: Failed to read uint16 id from header"},
      {{0xFF, 0x01}, "ZmlParser::decode: Failed to read uint16 id from header"},
      {{0x01}, "ZmlParser::decode: Failed to read uint8 size from header"},
      {{0xFF, 0x01, 0x00}, "ZmlParser::decode: Failed to read uint8 size from header"},
      {{0x01, 0xFF, 0x01, 0x00, 0x00}, "ZmlParser::decode: Failed to read uint32 size from header"},
      {{0x01, 0x03, 0x01}, "ZmlParser::decode: Not enough data to read"},
      {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "ZmlParser::decode: Not enough data to read"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(VexaTestKit::hex(row.tail));
    LogCapture log;
    MessageWriter m("0102");
    // The tail is appended raw, behind a definition and a value of the same id, so the reader
    // meets it only after it has handed out X.A=5.
    m.definition(1, {"<PTH>X.A", "<FRM>uint8"}).chunk(1, u8(5)).raw(row.tail);
    EXPECT_EQ(decodeText(m.bytes()), "X.A=5\n");
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, row.logged)) << VexaTest::logText(log);
  }
  // An id without a definition is no damage: its size is still known, so the reader can step over
  // the payload. It is therefore logged at info level, unlike the broken headers above.
  LogCapture log;
  MessageWriter m("0102");
  m.chunk(77, u8(1));
  EXPECT_EQ(decodeText(m.bytes()), "");
  EXPECT_TRUE(log.has(LOG_LEVEL_INFO, "ZmlParser::decode: unknown chunk id: 77, skipping"));
}

// Decodes one chunk of the payload for a definition made of the lines.
std::string decodeOne(std::initializer_list<std::string> lines, const Bytes& payload) {
  // The definition goes straight into the parser's set, so the message holds only the value chunk.
  // EXPECT_TRUE is used because the ASSERT macros of GoogleTest return without a value and cannot
  // stand in a function that returns a string.
  ZmlParser parser;
  EXPECT_TRUE(define(*parser.getDescriptor(), 1, lines));
  MessageWriter m("0102");
  m.chunk(1, payload);
  return decodeText(parser, m.bytes());
}

TEST(Decoder, ValuesByFormat) {
  struct Row {
    const char* format;
    Bytes payload;
    const char* text;
  };
  // The two bool rows differ just in the lowest bit, and that bit decides: 0x03 is true, 0x02 is
  // false. Multi-byte numbers are little-endian, so 34 12 is 0x1234 = 4660. In the short uint32
  // row, 01 02 gives 1 + 2 * 256 = 513. The d0 row yields 0 although its payload byte is 1.
  const Row rows[] = {
      {"bool", {0x03}, "true"},
      {"bool", {0x02}, "false"},
      {"uint8", {0xFF}, "255"},
      {"int8", {0xFF}, "-1"},
      {"uint16", {0x34, 0x12}, "4660"},
      {"int16", {0xFE, 0xFF}, "-2"},
      {"uint32", {0x78, 0x56, 0x34, 0x12}, "305419896"},
      {"int32", {0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
      {"uint64", le64(0xFFFFFFFFFFFFFFFFull), "18446744073709551615"},
      {"int64", le64(0x8000000000000000ull), "-9223372036854775808"},
      {"float32", f32(1.5f), "1.5"},
      {"float64", f64(0.1), "0.10000000000000001"},
      {"dfloat32", f32(0.25f), "0.25"},
      {"utf8", cstr("Hello"), "Hello"},
      {"utf8", {0}, ""},
      // A standalone value reads its width from a shorter chunk (the
      // missing high bytes are zero) and takes the whole of a longer one.
      {"uint32", {0x01, 0x02}, "513"},
      {"uint16", {0x01, 0x02, 0x03, 0x04}, "513"},
      {"none", {0x01}, "null"},
      {"d0", {0x01}, "0"},
  };
  LogCapture log;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    EXPECT_EQ(decodeOne({"<PTH>V", std::string("<FRM>") + row.format}, row.payload),
              std::string("V=") + row.text + "\n");
  }
}

// Compares the typed values and not their text, because a uint8 7 and a 64-bit 7 print alike. The
// type matters to whoever receives the value and to the base kept for later differences.
TEST(Decoder, RawValueTypesAndWidening) {
  ZmlParser parser;
  ZmlDescriptor& set = *parser.getDescriptor();
  ASSERT_TRUE(define(set, 1, {"<PTH>A", "<FRM>uint8"}));
  ASSERT_TRUE(define(set, 2, {"<PTH>B", "<FRM>dint8"}));
  ASSERT_TRUE(define(set, 3, {"<PTH>C", "<FRM>duint16"}));
  ASSERT_TRUE(define(set, 4, {"<PTH>D", "<FRM>dfloat32"}));
  ASSERT_TRUE(define(set, 5, {"<PTH>E", "<FRM>float32"}));
  MessageWriter m("0102");
  m.chunk(1, u8(7)).chunk(2, u8(0xFE)).chunk(3, le16(9)).chunk(4, f32(0.5f)).chunk(5, f32(0.5f));
  // A second difference for id 2 is added to the base left by the first one: 0xFE is -2 as int8,
  // and -2 + 3 = 1.
  m.chunk(2, u8(3));
  RecordingDecoder decoder(parser.getDescriptor());
  parser.decodeWith(decoder, m.bytes().data(), m.bytes().size());
  const auto& r = decoder.records();
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0].value, Value(static_cast<std::uint8_t>(7)));
  // A first difference without a base is widened to 64 bits (or double).
  EXPECT_EQ(r[1].value, Value(static_cast<long long>(-2)));
  EXPECT_EQ(r[2].value, Value(static_cast<unsigned long long>(9)));
  EXPECT_EQ(r[3].value, Value(0.5));
  EXPECT_EQ(r[4].value, Value(0.5f));
  EXPECT_EQ(r[5].value, Value(static_cast<long long>(1)));
  // The base holds the running sum and not the last difference, in the same 64-bit type as the
  // value handed out.
  EXPECT_EQ(decoder.validBases().at(2), Value(static_cast<long long>(1)));
}

// Two bases are kept per id: the last one, which follows nil values too, and the valid one, which
// skips them. Differences build on the valid base, so a nil in between must not shift the values
// after it.
TEST(Decoder, NilValuesAndBases) {
  LogCapture log;
  ZmlParser parser;
  ZmlDescriptor& set = *parser.getDescriptor();
  ASSERT_TRUE(define(set, 1, {"<PTH>HR", "<FRM>uint8,nill=255"}));
  ASSERT_TRUE(define(set, 3, {"<PTH>Mode2", "<FRM>enum,nill=-1"}));
  ASSERT_TRUE(define(set, 4, {"<PTH>Alt", "<FRM>float64,nill=-1"}));
  // The nil text is no number, so it cannot be compared with a float. The value then becomes null
  // and a debug line names the path, while decoding goes on.
  ASSERT_TRUE(define(set, 5, {"<PTH>Bad", "<FRM>float32,nill=abc"}));
  ASSERT_TRUE(define(set, 6, {"<PTH>Base", "<FRM>uint16,baseonly"}));
  // This definition has no path of its own. It refers to id 6, so its output carries the name Base
  // and uses the base of that id.
  ASSERT_TRUE(define(set, 7, {"<FRM>d0", "<REF>6"}));
  ASSERT_TRUE(define(set, 8, {"<PTH>Cnt", "<FRM>duint8,nill=12"}));
  MessageWriter m("0102");
  m.chunk(1, u8(80)).chunk(1, u8(255));
  m.chunk(3, u8(255)).chunk(3, u8(1));
  // The nil test on floating-point values is exact: -1.0 is nil, but -1.0000000001 is an ordinary
  // value and must be printed as such.
  m.chunk(4, f64(-1.0)).chunk(4, f64(-1.0000000001));
  m.chunk(5, f32(1.0f));
  // Id 7 is a difference of zero and needs no payload. Each of its chunks repeats the 500 kept for
  // id 6, also after the empty chunk of id 6 that brings no new number.
  m.chunk(6, le16(500)).chunk(7, {}).chunk(6, {}).chunk(7, {});
  // The nil value 12 is compared with the sum and not with the stored difference: 10, then 10 + 2
  // = 12, which is nil. The next difference starts from the valid base again, so the result is 10
  // + 5 = 15 and not 17.
  m.chunk(8, u8(10)).chunk(8, u8(2)).chunk(8, u8(5));
  RecordingDecoder decoder(parser.getDescriptor());
  parser.decodeWith(decoder, m.bytes().data(), m.bytes().size());
  EXPECT_EQ(decoder.text(),
            "HR=80\nHR=null\n"
            "Mode2=null\nMode2=null\n"  // nil -1 is 255 as int8; 1 has no name
            "Alt=null\nAlt=-1.0000000001\n"
            "Bad=null\n"
            "Base=500\n"  // the d0 reference repeats the base value
            "Base=500\n"  // an empty chunk leaves the base
            "Cnt=10\nCnt=null\nCnt=15\n");
  // The nil value is the last base but not the valid one.
  EXPECT_EQ(decoder.validBases().at(1), Value(static_cast<std::uint8_t>(80)));
  EXPECT_EQ(decoder.lastBases().at(1), Value(static_cast<std::uint8_t>(255)));
  EXPECT_TRUE(
      log.has(LOG_LEVEL_DEBUG, "DecoderBase::getValueFromChunk: Failed to get value for path Bad"));
  // The message has fourteen chunks. The two chunks of id 6 set or keep the base without giving a
  // record, which leaves twelve.
  EXPECT_EQ(decoder.records().size(), 12u);  // "baseonly" values are not handed out
}

// In group records too: a nil number is null and only the last base, by
// its exact decimal text; other values of the format are both bases.
TEST(Decoder, NilValuesAndBasesInGroupRecords) {
  LogCapture log;
  ZmlParser parser;
  ZmlDescriptor& set = *parser.getDescriptor();
  ASSERT_TRUE(define(set, 1, {"<PTH>R.A", "<FRM>int8,nill=-1"}));
  ASSERT_TRUE(define(set, 2, {"<PTH>R.B", "<FRM>uint16,nill=65535"}));
  ASSERT_TRUE(define(set, 3, {"<PTH>R.C", "<FRM>int32,nill=-2147483648"}));
  ASSERT_TRUE(define(set, 4, {"<PTH>R.D", "<FRM>uint64,nill=18446744073709551615"}));
  ASSERT_TRUE(define(set, 5, {"<PTH>R.E", "<FRM>int16,nill=+7"}));  // never the text of a number
  ASSERT_TRUE(define(set, 6, {"<PTH>R.F", "<FRM>float32,nill=-1"}));
  ASSERT_TRUE(define(set, 7, {"<PTH>R.G", "<FRM>uint8"}));
  ASSERT_TRUE(define(set, 8, {"<GRP>1,2,3,4,5,6,7"}));
  // One record takes 1 + 2 + 4 + 8 + 2 + 4 + 1 = 22 bytes with no padding, so the chunk of 44
  // bytes splits into two records.
  const Bytes first = cat({u8(5), le16(7), le32(9), le64(11), le16(7), f32(2.0f), u8(1)});
  // The bit patterns are the nil values of their formats: 0xFF is -1 as int8, 0x80000000 is
  // -2147483648 as int32, and 64 set bits are 18446744073709551615. The fifth member is 7 again,
  // which does not match the nil text "+7".
  const Bytes nil = cat({u8(0xFF), le16(0xFFFF), le32(0x80000000u), le64(~0ull), le16(7),
                         f32(-1.0f), u8(2)});
  MessageWriter m("0102");
  m.chunk(8, cat({first, nil}));
  RecordingDecoder decoder(parser.getDescriptor());
  parser.decodeWith(decoder, m.bytes().data(), m.bytes().size());
  EXPECT_EQ(decoder.text(),
            "R.A=5\nR.B=7\nR.C=9\nR.D=11\nR.E=7\nR.F=2\nR.G=1\n"
            "R.A=null\nR.B=null\nR.C=null\nR.D=null\nR.E=7\nR.F=null\nR.G=2\n");
  // The second record was nil for this member, so the valid base still holds the 5 of the first
  // record while the last base has moved on to -1.
  EXPECT_EQ(decoder.validBases().at(1), Value(static_cast<std::int8_t>(5)));
  EXPECT_EQ(decoder.lastBases().at(1), Value(static_cast<std::int8_t>(-1)));
  EXPECT_EQ(decoder.validBases().at(2), Value(static_cast<std::uint16_t>(7)));
  EXPECT_EQ(decoder.lastBases().at(2), Value(static_cast<std::uint16_t>(65535)));
  EXPECT_EQ(decoder.validBases().at(4), Value(static_cast<unsigned long long>(11)));
  EXPECT_EQ(decoder.lastBases().at(4), Value(~0ull));
  // Since "+7" is not how the number 7 is written out, the 7 was never nil and became a valid base
  // like an ordinary value.
  EXPECT_EQ(decoder.validBases().at(5), Value(static_cast<std::int16_t>(7)));
  EXPECT_EQ(decoder.validBases().at(7), Value(static_cast<std::uint8_t>(2)));
}

TEST(Decoder, ModifiersPrecisionNamesAndReferenceFormats) {
  LogCapture log;
  ZmlParser parser;
  ZmlDescriptor& set = *parser.getDescriptor();
  // The modifier holds two expressions. Decoding uses the first, in x, so 123 becomes 123 / 10 =
  // 12.3, and the precision of one decimal applies to that result. The second, in y, is the way
  // back for writing.
  ASSERT_TRUE(define(set, 1, {"<PTH>T", "<FRM>uint8,prec=1", "<MOD>x/10,y*10"}));
  ASSERT_TRUE(define(set, 2, {"<PTH>P", "<FRM>float32,prec=2"}));
  ASSERT_TRUE(define(set, 3, {"<PTH>Z", "<FRM>uint8", "<MOD>10/x,y"}));
  ASSERT_TRUE(define(set, 4, {"<PTH>Time", "<FRM>utc32"}));
  // A difference in seconds to the time of id 4. It has neither path nor time format of its own,
  // so both must come from the referenced definition.
  ASSERT_TRUE(define(set, 5, {"<FRM>duint16", "<REF>4"}));
  ASSERT_TRUE(define(set, 6, {"<PTH>S", "<FRM>utf8"}));
  ASSERT_TRUE(define(set, 7, {"<FRM>d0", "<REF>6"}));
  MessageWriter m("0102");
  m.chunk(1, u8(123)).chunk(2, f32(3.14159f)).chunk(3, u8(0));
  // 1433154030 seconds are 10:20:30 on 2015-06-01 in UTC. The difference of 30 is added to the
  // seconds before they are made into text, which gives 10:21:00.
  m.chunk(4, le32(1433154030u)).chunk(5, le16(30));
  // A text cannot serve as the base of a numeric difference, so the d0 chunk that refers to id 6
  // gives null and a log line instead of repeating "a".
  m.chunk(6, cstr("a")).chunk(7, {});
  RecordingDecoder decoder(parser.getDescriptor());
  parser.decodeWith(decoder, m.bytes().data(), m.bytes().size());
  const auto& r = decoder.records();
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[0].value, Value(12.3));
  // The format is float32, yet the rounded value is a double. Rounded in single precision, it
  // would differ from the double 3.14 in its lower bits.
  EXPECT_EQ(r[1].value, Value(3.14));
  EXPECT_EQ(r[2].value, Value(0.0));  // a failed evaluation gives 0
  EXPECT_TRUE(log.contains("ZmlExpression::eval: failed to eval res=10/x, where x=0"));
  EXPECT_EQ(r[3].value, Value("2015-06-01T10:20:30.000+00:00"));
  // A time difference is finished by the referenced format.
  EXPECT_EQ(r[4].value, Value("2015-06-01T10:21:00.000+00:00"));
  EXPECT_EQ(r[5].value, Value("a"));
  EXPECT_TRUE(r[6].value.is_null());
  EXPECT_TRUE(
      log.contains("DecoderBase::getValueFromChunk: d0 type is not supported with string types"));
}

// Precision rounds as printing with "%.*f" and reading the text back does,
// to the bit, for numbers of every size and for the halfway, tiny, huge and
// special cases.
TEST(Decoder, PrecisionMatchesThePrintedRoundTrip) {
  // One definition per precision, 0 to 25, with the id one above the precision. Every value is
  // sent through all of them, and the result must match the C library bit for bit.
  ZmlParser parser;
  ZmlDescriptor& set = *parser.getDescriptor();
  constexpr int kPrecisions = 26;
  for (int p = 0; p < kPrecisions; ++p)
    ASSERT_TRUE(define(set, static_cast<std::uint16_t>(p + 1),
                       {"<PTH>V", "<FRM>float64,prec=" + std::to_string(p)}));
  // Chosen where shortcuts in rounding go wrong: exact halves such as 2.5 and 0.125, decimals such
  // as 0.15 that only look like halves because binary cannot hold them, both zeros, the smallest
  // subnormal, integers around 2^53 and the values that are not finite.
  std::vector<double> values = {0.0,     -0.0,    0.5,      1.5,    2.5,     -2.5,   0.05,
                                0.15,    0.25,    0.35,     1e-300, -1e-300, 5e-324, 1e300,
                                -1e300,  1e22,    9e15,     9.007199254740993e15,
                                1.0 / 3, 2.0 / 3, 20.1,     -20.1,  123.456, 0.125,  0.375,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  // A xorshift generator with a fixed start gives the same numbers in each run, so a failure can
  // be repeated. The state must not be zero, because zero would only ever produce zero.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  const auto next = [&state] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 2000; ++i) {
    // The remainder lies in 0 to 2000000, so the result is a whole number from -1000000 to
    // 1000000. Dividing by a power of ten from 1 to 100000000 gives decimals of ordinary size.
    const double scaled = static_cast<double>(static_cast<std::int64_t>(next() % 2000001) - 1000000);
    values.push_back(scaled / std::pow(10.0, static_cast<int>(next() % 9)));
    // Puts the value next to a rounding border for one decimal: 123 becomes 12.3 + 0.05, about
    // 12.35. Whether it goes to 12.3 or 12.4 depends on the exact binary value.
    values.push_back(scaled / 10 + 0.05);
    // Sixty-four random bits read as a double reach all exponents, and with them subnormals,
    // infinities and NaNs that scaled integers do not produce.
    std::uint64_t bits = next();
    double any = 0;
    std::memcpy(&any, &bits, sizeof any);
    values.push_back(any);
  }
  MessageWriter m("0102");
  // Values run in the outer loop and precisions in the inner one. The check below walks the
  // records with a single counter, so both loops must keep this order.
  for (double v : values)
    for (int p = 0; p < kPrecisions; ++p) m.chunk(static_cast<std::uint16_t>(p + 1), f64(v));
  RecordingDecoder decoder(parser.getDescriptor());
  parser.decodeWith(decoder, m.bytes().data(), m.bytes().size());
  const auto& r = decoder.records();
  ASSERT_EQ(r.size(), values.size() * kPrecisions);
  std::size_t at = 0;
  for (double v : values) {
    for (int p = 0; p < kPrecisions; ++p, ++at) {
      // Room for the longest result: a sign, 309 digits before the point for the largest double,
      // the point, 25 decimals and the NUL make 337 characters.
      char text[640];
      std::snprintf(text, sizeof text, "%.*f", p, v);
      const double expected = std::strtod(text, nullptr);
      ASSERT_EQ(r[at].value.type(), Value::DoubleType);
      const double got = r[at].value.get_double();
      // Comparing bits also tells -0.0 from 0.0, which == does not: -0.04 with one decimal prints
      // as -0.0 and must keep its sign. NaN is checked on its own, because its bit pattern may
      // differ between two correct results.
      std::uint64_t gotBits = 0, expectedBits = 0;
      std::memcpy(&gotBits, &got, sizeof got);
      std::memcpy(&expectedBits, &expected, sizeof expected);
      if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(got)) << text;
      else
        EXPECT_EQ(gotBits, expectedBits) << "value " << text << " precision " << p;
    }
  }
}

// A group chunk is a row of records without separators, so each member's width decides where the
// next one starts. A member that cannot be read ends the rest of the chunk, since the position of
// what follows is no longer known.
TEST(Decoder, GroupRecords) {
  LogCapture log;
  ZmlParser parser;
  ZmlDescriptor& set = *parser.getDescriptor();
  ASSERT_TRUE(define(set, 1, {"<PTH>R.N", "<FRM>uint8"}));
  ASSERT_TRUE(define(set, 2, {"<PTH>R.S", "<FRM>utf8"}));
  ASSERT_TRUE(define(set, 3, {"<PTH>R.B", "<FRM>uint16"}));
  ASSERT_TRUE(define(set, 4, {"<GRP>1,2,3"}));
  ASSERT_TRUE(define(set, 5, {"<PTH>R.D", "<FRM>d0"}));
  ASSERT_TRUE(define(set, 6, {"<GRP>1,5"}));
  ASSERT_TRUE(define(set, 7, {"<GRP>1,4"}));  // a group inside a group
  ASSERT_TRUE(define(set, 9, {"<PTH>R.X", "<FRM>uint8"}));
  // Id 9 is defined as a number first, then used by groups 8 and 10, and then redefined as a text.
  // The groups store ids, so their records have to follow the newer definition.
  ASSERT_TRUE(define(set, 8, {"<GRP>1,9"}));
  ASSERT_TRUE(define(set, 10, {"<GRP>1,9"}));
  ASSERT_TRUE(define(set, 9, {"<PTH>R.X", "<FRM>utf8"}));

  // "ab" and its NUL take 3 bytes; the second record's text has no NUL
  // within the chunk, so the record ends there.
  MessageWriter m("0102");
  m.chunk(4, cat({u8(1), cstr("ab"), le16(7), u8(2), VexaTestKit::text("cd")}));
  // The d0 member takes no bytes, even at the end of the chunk.
  m.chunk(6, cat({u8(3), u8(4)}));
  // The inner group is read in place: 05 is the outer R.N, then 06, a lone NUL and 08 00 are the
  // three members of group 4.
  m.chunk(7, cat({u8(5), u8(6), cstr(""), le16(8)}));
  // Group 10's member 9 is now a text: the record reads it as one.
  m.chunk(10, cat({u8(9), cstr("t")}));
  EXPECT_EQ(decodeText(parser, m.bytes()),
            "R.N=1\nR.S=ab\nR.B=7\nR.N=2\n"
            "R.N=3\nR.D=0\nR.N=4\nR.D=0\n"
            "R.N=5\nR.N=6\nR.S=\nR.B=8\n"
            "R.N=9\nR.X=t\n");

  // A member that is no longer defined ends the record and its chunk.
  EXPECT_FALSE(define(set, 9, {"<PTH>a+b+c"}));
  MessageWriter n("0102");
  // The rejected definition has also removed the earlier one of id 9. Four bytes are offered, but
  // R.N=1 is the sole output: reading does not skip the missing member and carry on with the 2.
  n.chunk(8, cat({u8(1), u8(2), u8(3), u8(4)}));
  EXPECT_EQ(decodeText(parser, n.bytes()), "R.N=1\n");
}

TEST(Decoder, FifteenBytesOfAThreeByteGroupAreFiveRecords) {
  ZmlParser parser;
  ZmlDescriptor& set = *parser.getDescriptor();
  ASSERT_TRUE(define(set, 1, {"<PTH>A", "<FRM>uint8"}));
  ASSERT_TRUE(define(set, 2, {"<PTH>B", "<FRM>int16"}));
  ASSERT_TRUE(define(set, 3, {"<GRP>1,2"}));
  MessageWriter m("0102");
  m.chunk(3, Bytes(15, 1));
  RecordingDecoder decoder(parser.getDescriptor());
  parser.decodeWith(decoder, m.bytes().data(), m.bytes().size());
  // records() counts values and not group records: 15 bytes at 1 + 2 bytes per record make five
  // records of two members, hence ten entries.
  EXPECT_EQ(decoder.records().size(), 10u);
  for (const auto& record : decoder.records()) EXPECT_TRUE(record.inGroup);
}

// A counted-array message of version 0113 with a group record of a
// duration and laps of (time, heart rate), the count stored as the format.
Bytes lapsMessage(const std::string& countFormat, const Bytes& record) {
  MessageWriter m("0113");
  // The path of id 4 says that its elements are records of id 3, and its format says how their
  // number is stored in front of them. In group 6 the duration follows the last lap, so it is
  // found correctly only if the count was read correctly.
  m.definition(1, {"<PTH>Laps.Lap.Time", "<FRM>uint16"})
      .definition(2, {"<PTH>Laps.Lap.HR", "<FRM>uint8"})
      .definition(3, {"<GRP>1,2"})
      .definition(4, {"<FRM>" + countFormat, "<PTH>Laps[&3"})
      .definition(5, {"<PTH>Log.Duration", "<FRM>uint32"})
      .definition(6, {"<GRP>4,5"})
      .chunk(6, record);
  return m.bytes();
}

// A count comes from the data, so it is held against the bytes left in the chunk before an element
// is read. A lap takes at least three bytes.
TEST(Decoder, CountedArraysInGroupDataAreBoundedByTheChunk) {
  LogCapture log;
  const std::string laps = "Laps.Lap.Time=60\nLaps.Lap.HR=120\nLaps.Lap.Time=61\nLaps.Lap.HR=121\n";
  const Bytes twoLaps = cat({le16(60), u8(120), le16(61), u8(121)});
  struct Row {
    const char* format;
    Bytes record;
    std::string expected;
  };
  // The 2 is accepted because two laps need 6 bytes. The 5 needs 15 bytes while 6 + 4 = 10 are
  // left, so not even the line "Laps[5" appears. Negative counts, NaN and 4294967295 are refused
  // the same way, whereas a count of 0 is valid and the duration follows at once.
  const Row rows[] = {
      {"uint8", cat({u8(2), twoLaps, le32(9)}), "Laps[2\n" + laps + "Log.Duration=9\n"},
      {"uint8", cat({u8(0), le32(9)}), "Laps[0\nLog.Duration=9\n"},
      {"float32", cat({f32(2.0f), twoLaps, le32(9)}), "Laps[2\n" + laps + "Log.Duration=9\n"},
      // Counts that cannot fit end the record unread.
      {"uint8", cat({u8(5), twoLaps, le32(9)}), ""},
      {"int8", cat({u8(0xFF), twoLaps}), ""},
      {"float32", cat({f32(-1.0f), twoLaps}), ""},
      {"float32", cat({f32(std::nanf("")), twoLaps}), ""},
      {"uint32", cat({le32(0xFFFFFFFFu), twoLaps}), ""},
      // The count itself does not fit.
      {"uint32", {0x02, 0x00}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.format) + " " + VexaTestKit::hex(row.record));
    EXPECT_EQ(decodeText(lapsMessage(row.format, row.record)), row.expected);
  }
}

// Two limits are needed because the chunk's size does not bound everything: groups in groups use
// up no bytes by themselves, and neither do members that are stored without bytes.
TEST(Decoder, NestingAndMembersWithoutBytesAreBounded) {
  LogCapture log;
  ZmlParser parser;
  ZmlDescriptor& set = *parser.getDescriptor();
  // Groups 100 .. 139 each hold the next; the innermost holds a value.
  ASSERT_TRUE(define(set, 1, {"<PTH>Deep.V", "<FRM>uint8"}));
  ASSERT_TRUE(define(set, 139, {"<GRP>1"}));
  // Runs from the inside out, so that each group names a member that is already in the set.
  for (int id = 138; id >= 100; --id)
    ASSERT_TRUE(define(set, static_cast<std::uint16_t>(id), {"<GRP>" + std::to_string(id + 1)}));
  MessageWriter deep("0102");
  // The chunk that goes too deep is given up with an error, but the message is not: the following
  // chunk is still decoded and supplies the only value.
  deep.chunk(100, u8(1)).chunk(110, u8(2));
  // From group 100 the value lies below 40 groups: too deep; from 110
  // below 30.
  EXPECT_EQ(decodeText(parser, deep.bytes()), "Deep.V=2\n");
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "records nested deeper than 32 levels"));

  // Counted arrays of elements that take no bytes, with huge counts.
  set.setVersion(kVersion0113);
  // An element without bytes fits any number of times, so the check of the count against the
  // remaining bytes cannot stop 4294967295 of them. The allowance for free steps does.
  ASSERT_TRUE(define(set, 200, {"<PTH>Z.D", "<FRM>d0"}));
  ASSERT_TRUE(define(set, 201, {"<FRM>uint32", "<PTH>Zs[&200"}));
  ASSERT_TRUE(define(set, 202, {"<GRP>201"}));
  MessageWriter zero("0113");
  for (int i = 0; i < 40; ++i) zero.chunk(202, le32(0xFFFFFFFFu));
  VexaTestKit::RecordingDecoder counter(parser.getDescriptor(), false, false);
  parser.decodeWith(counter, zero.bytes().data(), zero.bytes().size());
  // The allowance has a fixed part and a part that grows with the message. It is shared by all 40
  // chunks: given to each of them afresh, it would let far more records through than the upper
  // bound permits.
  const std::uint64_t allowance =
      DecoderBase::kFreeStepsBase + DecoderBase::kFreeStepsPerByte * zero.bytes().size();
  // The upper bound leaves a margin of 100 so the test does not depend on the exact step at which
  // reading stops. The lower bound shows that the allowance can really be used up.
  EXPECT_LE(counter.count(), allowance + 100);
  EXPECT_GE(counter.count(), allowance);
  EXPECT_EQ(log.count("too many members without data"), 1u);
}

TEST(Decoder, CountedArraysThatNameEachOtherEnd) {
  LogCapture log;
  ZmlParser parser;
  ZmlDescriptor& set = *parser.getDescriptor();
  set.setVersion(kVersion0113);
  // 6 holds elements of 5; 5 is then redefined to hold elements of 6.
  ASSERT_TRUE(define(set, 5, {"<PTH>X", "<FRM>uint8"}));
  // The order matters: id 6 is defined while 5 is still a plain number, and the cycle closes only
  // when 5 is defined again below.
  ASSERT_TRUE(define(set, 6, {"<FRM>uint8", "<PTH>Ys[&5"}));
  ASSERT_TRUE(define(set, 5, {"<FRM>uint8", "<PTH>Zs[&6"}));
  ASSERT_TRUE(define(set, 7, {"<GRP>5"}));
  MessageWriter m("0113");
  // Each byte is a count of 1, so every level opens exactly one element of the other array and the
  // nesting would go on as long as there is data.
  m.chunk(7, Bytes(200, 1));
  VexaTestKit::RecordingDecoder decoder(parser.getDescriptor());
  parser.decodeWith(decoder, m.bytes().data(), m.bytes().size());
  // Each level's count takes a byte; below the nesting limit no element is
  // read, so the records end with the chunk.
  EXPECT_GT(decoder.records().size(), DecoderBase::kMaxNesting);
  EXPECT_LE(decoder.records().size(), 200u);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "arrays nested deeper than 32 levels"));
}

TEST(Decoder, SmallestRecordsAndFits) {
  ZmlParser parser;
  ZmlDescriptor& set = *parser.getDescriptor();
  set.setVersion(kVersion0113);
  ASSERT_TRUE(define(set, 1, {"<PTH>A", "<FRM>uint32"}));
  ASSERT_TRUE(define(set, 2, {"<PTH>B", "<FRM>utf8"}));
  ASSERT_TRUE(define(set, 3, {"<PTH>C", "<FRM>d0"}));
  ASSERT_TRUE(define(set, 4, {"<FRM>uint16", "<PTH>Cs[&3"}));
  ASSERT_TRUE(define(set, 5, {"<GRP>1,2,3,4"}));
  RecordingDecoder decoder(parser.getDescriptor());
  // The least a record can take: four bytes for the uint32, one for the NUL of an empty text, none
  // for the d0, and two for the count of an array that may be empty.
  EXPECT_EQ(decoder.minimumWidth(*set.getDescriptor(5)), 4u + 1u + 0u + 2u);
  // Three records of at least 7 bytes need 21, so 21 bytes are just enough and 20 are not.
  EXPECT_TRUE(decoder.elementsFit(*set.getDescriptor(5), Value(3), 21));
  EXPECT_FALSE(decoder.elementsFit(*set.getDescriptor(5), Value(3), 20));
  EXPECT_TRUE(decoder.elementsFit(*set.getDescriptor(5), Value::null, 0));
  // A text is not accepted as a count, even though 3 * 7 = 21 bytes would fit into 100. A null
  // count, in contrast, passes with no bytes left.
  EXPECT_FALSE(decoder.elementsFit(*set.getDescriptor(5), Value("3"), 100));
  // With a smallest width of zero a million elements fit into nothing. This check alone therefore
  // does not limit such arrays.
  EXPECT_TRUE(decoder.elementsFit(*set.getDescriptor(3), Value(1000000), 0));
}

TEST(Decoder, PrePassAndSharedSets) {
  class CountingDecoder : public RecordingDecoder {
   public:
    using RecordingDecoder::RecordingDecoder;
    // Counts the calls and passes them on, so the set is filled as usual. The count reveals how
    // often the definitions of a message are parsed.
    bool handleDescriptor(const std::uint8_t* data, std::size_t size) override {
      ++definitions;
      return RecordingDecoder::handleDescriptor(data, size);
    }
    int definitions = 0;
  };
  MessageWriter defs("0102");
  defs.definition(1, {"<PTH>X.A", "<FRM>uint8"}).definition(2, {"<PTH>X.B", "<FRM>uint8"});
  MessageWriter values("0102");
  values.chunk(1, u8(4)).chunk(2, u8(5));
  MessageWriter both("0102");
  // The first eight bytes of each message are its header. They are cut off so that the joined
  // message has one header, followed by the definitions and then the values.
  both.raw(Bytes(defs.bytes().begin() + 8, defs.bytes().end()))
      .raw(Bytes(values.bytes().begin() + 8, values.bytes().end()));

  {
    ZmlParser parser;
    CountingDecoder onlyDefs(parser.getDescriptor(), true);
    parser.decodeWith(onlyDefs, defs.bytes().data(), defs.bytes().size());
    EXPECT_EQ(onlyDefs.definitions, 2);  // the pre-pass alone
    CountingDecoder loop(parser.getDescriptor(), false);
    parser.decodeWith(loop, defs.bytes().data(), defs.bytes().size());
    EXPECT_EQ(loop.definitions, 2);
  }
  {
    ZmlParser parser;
    CountingDecoder decoder(parser.getDescriptor(), true);
    parser.decodeWith(decoder, both.bytes().data(), both.bytes().size());
    EXPECT_EQ(decoder.definitions, 4);  // pre-pass and loop
    EXPECT_EQ(decoder.text(), "X.A=4\nX.B=5\n");
    // The definitions were parsed twice, but the set still has two entries: the same id replaces
    // its entry and does not add another.
    EXPECT_EQ(parser.getDescriptor()->size(), 2u);
  }
  {
    // A shared set keeps the definitions of the first message for the
    // second, and the message version raises the set's.
    auto set = std::make_shared<ZmlDescriptor>();
    ZmlParser first(set);
    ZmlParser second(set);
    EXPECT_EQ(decodeText(first, defs.bytes()), "");
    EXPECT_EQ(set->getVersion(), kVersion0102);
    // This message contains no definitions. Its values can be named only because both parsers hold
    // the same set, which the first message has filled.
    EXPECT_EQ(decodeText(second, values.bytes()), "X.A=4\nX.B=5\n");
    MessageWriter later("0113");
    later.definition(3, {"<PTH>X.C"});
    decodeText(second, later.bytes());
    EXPECT_EQ(set->getVersion(), kVersion0113);
  }
}

TEST(Decoder, ADescriptorSetThatHasGone) {
  std::weak_ptr<ZmlDescriptor> gone;
  // Built by hand and outside the block, because a definition taken from the set would be
  // destroyed along with it.
  PathDescriptor group(5);
  {
    auto set = std::make_shared<ZmlDescriptor>();
    ASSERT_TRUE(define(*set, 1, {"<PTH>A", "<FRM>uint8"}));
    ASSERT_TRUE(define(*set, 5, {"<GRP>1"}));
    group.kind = KindGroup;
    group.groupIds = {1};
    // The set has just one owner, so it is destroyed at the closing brace and the weak pointer
    // expires.
    gone = set;
  }
  RecordingDecoder decoder(gone);
  decoder.setMessageVersion(kVersion0113);
  const std::uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(decoder.arraySupport(), kArraysNone);
  EXPECT_EQ(decoder.getDescriptor(1), nullptr);
  EXPECT_FALSE(decoder.handleDescriptor(bytes, sizeof bytes));
  // The group handler reports 0 bytes read, as it cannot look up a member. The chunk handler
  // reports all 3, so a caller can step over the chunk and go on, and does the same for a chunk
  // without a definition.
  EXPECT_EQ(decoder.handleGroupChunk(group, bytes, sizeof bytes), 0u);
  EXPECT_EQ(decoder.handleChunk(&group, bytes, sizeof bytes), 3u);
  EXPECT_EQ(decoder.handleChunk(nullptr, bytes, sizeof bytes), 3u);
  EXPECT_TRUE(decoder.records().empty());

  // A parser whose set has gone decodes nothing but does not fail.
  ZmlParser parser;
  MessageWriter m("0102");
  m.definition(1, {"<PTH>A", "<FRM>uint8"}).chunk(1, u8(1));
  LogCapture log;
  parser.decodeWith(decoder, m.bytes().data(), m.bytes().size());
  EXPECT_TRUE(decoder.records().empty());
}

// The set stays the same, with version 0113 and an array marker defined. Only the version of the
// message changes, so a set prepared for arrays does not switch them on for an older message.
TEST(Decoder, ArraySupportFollowsTheMessageVersion) {
  auto set = std::make_shared<ZmlDescriptor>();
  set->setVersion(kVersion0113);
  ASSERT_TRUE(define(*set, 1, {"<PTH>["}));
  RecordingDecoder decoder(set);
  decoder.setMessageVersion(kVersion0102);
  EXPECT_EQ(decoder.arraySupport(), kArraysNone);
  decoder.setMessageVersion(kVersion0113);
  EXPECT_EQ(decoder.arraySupport(), kArraysCounted | kArraysMarkers);
}

}  // namespace

namespace {

// Compares the stored files with the goldens byte by byte, so a changed golden cannot leave an
// outdated file behind unnoticed. Additional files in the folder are not looked at.
TEST(Decoder, FuzzSeedCorpusHoldsTheGoldenMessages) {
  const std::filesystem::path corpus =
      TestSupport::sourceDir() / "fuzz" / "vexa_decoder" / "corpus";
  for (const VexaTestKit::Golden& golden : VexaTestKit::goldenMessages()) {
    const std::string file = TestSupport::readFile(corpus / golden.name);
    EXPECT_EQ(VexaTestKit::Bytes(file.begin(), file.end()), golden.message)
        << golden.name << ": rewrite the corpus with vexa_make_corpus";
  }
}

}  // namespace
