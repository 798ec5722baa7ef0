// Writing messages: chunk sizes and headers against the byte-by-byte
// writer, the chunk limit and insert positions, values of tree nodes by
// format (rounding, nil, placeholders, names, times, modifiers), the
// encoder base (version choice, membership and leaf maps, paths), and every
// fixed-width format through the decoder and back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "CodecFixture.h"
#include "support/LogCapture.h"
#include "vexa/BZmlBuilder.h"
#include "vexa/EncoderBase.h"

namespace {

using namespace BZML;
using boost::property_tree::ptree;
using TestSupport::LogCapture;
using VexaTest::define;
using VexaTestKit::Bytes;
using VexaTestKit::cat;
using VexaTestKit::hex;

Bytes bytesOf(const BZmlBuilder& builder) { return builder.data(); }

// A chunk is its payload plus the header: an id takes 1 byte up to 254 and 3 from 255 on, a size
// takes 1 or 5 with the same border. For id 300 and 70000 bytes that is 3 + 5 + 70000 = 70008.
TEST(BZmlBuilder, ChunkSizes) {
  EXPECT_EQ(BZmlBuilder::calcChunkSize(254, 254), 256u);
  EXPECT_EQ(BZmlBuilder::calcChunkSize(255, 254), 258u);
  EXPECT_EQ(BZmlBuilder::calcChunkSize(254, 255), 261u);
  EXPECT_EQ(BZmlBuilder::calcChunkSize(300, 70000), 70008u);
  EXPECT_EQ(BZmlBuilder::calcChunkSize(0, 0), 2u);
}

TEST(BZmlBuilder, ChunkHeadersMatchTheFormatTable) {
  // The ids and sizes lie on both sides of the border between 254 and 255, where the escape byte
  // comes in, and at the largest value each field can hold.
  const std::uint16_t ids[] = {0, 1, 254, 255, 300, 65535};
  const std::uint32_t sizes[] = {0, 1, 254, 255, 256, 70000, 0xFFFFFFFFu};
  for (std::uint16_t id : ids) {
    for (std::uint32_t size : sizes) {
      BZmlBuilder builder;
      ASSERT_TRUE(builder.addChunkHeader(id, size));
      EXPECT_EQ(hex(bytesOf(builder)), hex(VexaTestKit::chunkHeader(id, size)))
          << id << " " << size;
      EXPECT_EQ(builder.size() + size, BZmlBuilder::calcChunkSize(id, size));
    }
  }
  LogCapture log;
  BZmlBuilder builder;
  // 2^32 is one more than the four size bytes can hold. The header is refused before a byte is
  // written, so the buffer stays usable.
  EXPECT_FALSE(builder.addChunkHeader(1, 0x100000000ull));
  EXPECT_EQ(builder.size(), 0u);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "does not fit a chunk header"));
}

TEST(BZmlBuilder, MessageHeader) {
  BZmlBuilder builder;
  builder.addMsgHeader(kMessageMagic, kVersion0113);
  EXPECT_EQ(bytesOf(builder), VexaTestKit::text("VEXA0113"));
}

TEST(BZmlBuilder, ChunkLimit) {
  LogCapture log;
  PathDescriptor text(3);
  text.kind = KindValue;
  text.format = FormatUtf8;
  BZmlBuilder builder;
  builder.setLimit(10);
  // The limit covers the whole chunk: 8 letters, the NUL and 2 header bytes make 11. The chunk is
  // left out entirely and the result is 0. One letter less makes 10, which is still allowed.
  EXPECT_EQ(builder.add(&text, ptree("12345678")), 0u);  // payload 9, total 11
  EXPECT_EQ(builder.size(), 0u);
  EXPECT_TRUE(
      log.has(LOG_LEVEL_ERROR, "ZmlEncoder::BZmlBuilder: Chunk (3) size (11) exceeds max (10)"));
  EXPECT_EQ(builder.add(&text, ptree("1234567")), 10u);
  EXPECT_EQ(hex(bytesOf(builder)), "03 08 31 32 33 34 35 36 37 00");
  // Without headers there is no limit: the bare value is written.
  builder.reset();
  builder.setHeaders(false);
  EXPECT_EQ(builder.add(&text, ptree("12345678")), 9u);
  EXPECT_EQ(hex(bytesOf(builder)), "31 32 33 34 35 36 37 38 00");
}

// Positions are byte offsets into the buffer as it is at the moment of the call, so an insertion
// moves all that lies behind it. The caller has to pass the start of a chunk to keep the chunks
// whole.
TEST(BZmlBuilder, PositionsInsertWholeChunks) {
  BZmlBuilder builder;
  builder.addByteChunk(1, 0xAA);
  builder.addByteChunk(2, 0xBB);
  // Id, width, value and position. The result is the number of bytes inserted, 3 + 1 + 2 = 6, by
  // which the two older chunks move back.
  EXPECT_EQ(builder.addValueChunk(300, 2, 0x1234, 0), 6u);
  EXPECT_EQ(hex(bytesOf(builder)), "FF 2C 01 02 34 12 01 01 AA 02 01 BB");
  // Offset 9 lies behind the 6 bytes of chunk 300 and the 3 of chunk 1, so the text goes in front
  // of chunk 2. The position 1000 used next is past the end and appends.
  builder.addStringChunk(4, "x", 9);
  EXPECT_EQ(hex(bytesOf(builder)), "FF 2C 01 02 34 12 01 01 AA 04 02 78 00 02 01 BB");
  builder.addFloatChunk(5, 4, 1.0, 1000);
  EXPECT_EQ(hex(Bytes(builder.data().end() - 6, builder.data().end())), "05 04 00 00 80 3F");
  builder.addByte(0x11, 0);
  builder.addValue(0x0102, 2, 1);
  EXPECT_EQ(hex(Bytes(builder.data().begin(), builder.data().begin() + 4)), "11 02 01 FF");
}

// Makes a value definition without a set or a path, so that the tests below depend on the format
// alone.
PathDescriptor value(std::uint32_t format, std::uint16_t id = 1) {
  PathDescriptor d(id);
  d.kind = KindValue;
  d.format = format;
  return d;
}

// The chunk one tree node text makes for the definition.
std::string chunkOf(const PathDescriptor& d, const std::string& text) {
  // A fresh builder for each text, so the result shows one chunk from its first byte. An empty
  // string means that nothing was written, which differs from "01 00", a chunk without payload.
  BZmlBuilder builder;
  builder.add(&d, ptree(text));
  return hex(bytesOf(builder));
}

TEST(BZmlBuilder, TreeNodeValuesByFormat) {
  struct Row {
    std::uint32_t format;
    const char* text;
    const char* chunk;
  };
  // Halves round away from zero: -2.5 becomes -3, which is FD FF. Too large a number is cut to its
  // low byte for uint8, where 300 = 0x12C leaves 2C, but the 64-bit formats stop at their limits.
  // An empty text gives an empty chunk for a number and a lone NUL for utf8. The time64 row begins
  // with the same four bytes as the utc32 row: the clock time is stored as it reads, without the
  // half second, and the offset follows.
  const Row rows[] = {
      {FormatInt16, "-2.5", "01 02 FD FF"},
      {FormatInt16, "2.5", "01 02 03 00"},
      {FormatInt16, "2.4999", "01 02 02 00"},
      {FormatUint8, "300", "01 01 2C"},
      {FormatUint8, "abc", "01 01 00"},
      {FormatUint32, "4294967295", "01 04 FF FF FF FF"},
      {FormatUint64, "18446744073709551615", "01 08 FF FF FF FF FF FF FF FF"},
      {FormatUint64, "1e300", "01 08 FF FF FF FF FF FF FF FF"},
      {FormatInt64, "-1e300", "01 08 00 00 00 00 00 00 00 80"},
      {FormatInt32, "nan", "01 04 00 00 00 00"},
      {FormatDint8, "-3", "01 01 FD"},
      {FormatBool, "true", "01 01 01"},
      {FormatBool, "1", "01 01 01"},
      {FormatBool, "false", "01 01 00"},
      {FormatBool, "yes", "01 01 00"},
      {FormatFloat32, "1.5", "01 04 00 00 C0 3F"},
      {FormatFloat64, "-2", "01 08 00 00 00 00 00 00 00 C0"},
      {FormatDfloat32, "0.5", "01 04 00 00 00 3F"},
      {FormatUtf8, "Ann", "01 04 41 6E 6E 00"},
      {FormatUtf8, "", "01 01 00"},
      {FormatUint8, "", "01 00"},
      {FormatD0, "5", "01 00"},
      {FormatNone, "5", ""},
      {FormatNone, BZmlBuilder::kNilValue, "01 00"},
      {FormatUint8, BZmlBuilder::kPlaceholder, ""},
      {FormatUtc32, "2015-06-01T10:20:30", "01 04 EE 31 6C 55"},
      {FormatTime64, "2015-06-01T10:20:30.5+02:00", "01 08 EE 31 6C 55 00 00 02 00"},
      {FormatUtc64, "2015-06-01", "01 08 00 00 00 00 00 00 00 00"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(chunkOf(value(row.format), row.text), row.chunk) << row.format << " " << row.text;
  }
  // A query without format writes an empty chunk whatever the node holds.
  PathDescriptor query = value(FormatUnset);
  query.kind = KindQuery;
  EXPECT_EQ(chunkOf(query, "x"), "01 00");
  // Without a definition there is neither id nor format, so nothing is written and the result is
  // 0.
  EXPECT_EQ(BZmlBuilder().add(nullptr, ptree("1")), 0u);
  // A time text that is no date raises to the caller.
  EXPECT_THROW(chunkOf(value(FormatUtc32), "2015-13-45T99:99:99"), std::exception);
}

// The nil marker is written as the definition's nil value in the width of its format. If there is
// no nil text, or the value is not nillable, the bytes are zero, and a text becomes just its NUL.
TEST(BZmlBuilder, NilMarkerNamesAndModifiers) {
  PathDescriptor hr = value(FormatUint8);
  hr.nillable = true;
  hr.nilValue = "255";
  EXPECT_EQ(chunkOf(hr, BZmlBuilder::kNilValue), "01 01 FF");
  EXPECT_EQ(chunkOf(value(FormatUint8), BZmlBuilder::kNilValue), "01 01 00");
  PathDescriptor name = value(FormatUtf8);
  name.nillable = true;
  EXPECT_EQ(chunkOf(name, BZmlBuilder::kNilValue), "01 01 00");
  PathDescriptor noText = value(FormatUint16);
  noText.nillable = true;
  EXPECT_EQ(chunkOf(noText, BZmlBuilder::kNilValue), "01 02 00 00");

  ZmlDescriptor set;
  ASSERT_TRUE(define(set, 1, {"<PTH>Mode", "<FRM>enum:0=Off,1=On"}));
  // Writing uses the second expression, in y: 12.3 * 10 = 123 = 0x7B. It is the reverse of the x /
  // 10 that decoding applies.
  ASSERT_TRUE(define(set, 2, {"<PTH>T", "<FRM>uint16,nill=0", "<MOD>x/10,y*10"}));
  ASSERT_TRUE(define(set, 3, {"<PTH>F", "<FRM>float32", "<MOD>x/2,y*2"}));
  EXPECT_EQ(chunkOf(*set.getDescriptor(1), "On"), "01 01 01");
  // A text that is not one of the names is tried as a number, so "7" writes the code 7 although no
  // name belongs to it. "Maybe" is neither and becomes 0.
  EXPECT_EQ(chunkOf(*set.getDescriptor(1), "7"), "01 01 07");
  EXPECT_EQ(chunkOf(*set.getDescriptor(1), "Maybe"), "01 01 00");
  EXPECT_EQ(chunkOf(*set.getDescriptor(2), "12.3"), "02 02 7B 00");
  // A nil value is written as its nil text, without the modifier.
  EXPECT_EQ(chunkOf(*set.getDescriptor(2), BZmlBuilder::kNilValue), "02 02 00 00");
  EXPECT_EQ(chunkOf(*set.getDescriptor(3), "0.75"), "03 04 00 00 C0 3F");

  // Readings of another source (a JSON value) go through the same writer.
  BZmlBuilder builder;
  // The text "x" is no name in this definition, so the separate code 0x37 is what gets written.
  BZmlBuilder::Reading reading;
  reading.text = "x";
  reading.enumCode = 0x37;
  builder.addReading(*set.getDescriptor(1), reading, false);
  EXPECT_EQ(hex(bytesOf(builder)), "01 01 37");
}

// Encodes "path=value" lines: each by the first definition of its path.
class LineEncoder : public EncoderBase {
 public:
  using EncoderBase::EncoderBase;
  // init comes first, as it starts the message with its header. The set is locked for the whole
  // run. If it has gone, or a path is unknown, the builder receives a null definition and writes
  // nothing for that line. A line is expected to contain '='; later ones belong to the value.
  std::uint64_t encode(const std::string& input, std::uint64_t limit) override {
    init(limit);
    std::shared_ptr<ZmlDescriptor> set = mDescriptor.lock();
    std::istringstream lines(input);
    std::string line;
    while (std::getline(lines, line)) {
      const std::size_t equals = line.find('=');
      const PathDescriptor* d = set ? set->getDescriptor(line.substr(0, equals)) : nullptr;
      mBuilder.add(d, ptree(line.substr(equals + 1)));
    }
    return getDataSize();
  }
};

TEST(EncoderBase, VersionFollowsArraySupport) {
  struct Row {
    std::uint32_t version;
    bool opener;
    const char* header;
  };
  // The version depends on what the set contains. 0112 is kept only if an array opener is defined
  // and falls back to 0102 otherwise, 0113 is kept either way, and an opener does not raise an
  // older set.
  const Row rows[] = {
      {0, false, "VEXA0102"},
      {kVersion0102, true, "VEXA0102"},
      {kVersion0112, false, "VEXA0102"},
      {kVersion0112, true, "VEXA0112"},
      {kVersion0113, false, "VEXA0113"},
      {kVersion0113, true, "VEXA0113"},
  };
  LogCapture log;
  for (const Row& row : rows) {
    auto set = std::make_shared<ZmlDescriptor>();
    set->setVersion(row.version);
    if (row.opener) {
      ASSERT_TRUE(define(*set, 1, {"<PTH>["}));
    }
    LineEncoder encoder(set);
    EXPECT_EQ(encoder.encode("", 0), 8u);
    EXPECT_EQ(encoder.getData(), VexaTestKit::text(row.header)) << row.header;
  }
  // The braces are needed: with round ones the line would declare a function. Without a set the
  // encoder still writes a valid header and looks up nothing.
  LineEncoder orphan{std::weak_ptr<ZmlDescriptor>()};
  orphan.encode("A=1", 0);
  EXPECT_EQ(orphan.getData(), VexaTestKit::text("VEXA0102"));
  EXPECT_TRUE(orphan.arrayLeaves().empty());
  EXPECT_EQ(orphan.pathFromDescriptor("A.B"), "A.B");
}

TEST(EncoderBase, MembershipLeavesAndPaths) {
  auto set = std::make_shared<ZmlDescriptor>();
  ASSERT_TRUE(define(*set, 1, {"<PTH>Log.Samples+Sample.Time", "<FRM>uint32"}));
  ASSERT_TRUE(define(*set, 2, {"<PTH>Log.Samples+Sample.HR", "<FRM>uint8"}));
  // Member 1 appears twice in this group, but the map from members to groups lists the group once
  // for it. Member 2 is in two groups, which are listed in the order of their ids.
  ASSERT_TRUE(define(*set, 3, {"<GRP>1,2,1"}));
  ASSERT_TRUE(define(*set, 4, {"<GRP>2"}));
  ASSERT_TRUE(define(*set, 5, {"<PTH>Moves+Move", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 6, {"<PTH>Moves+Other", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 7, {"<PTH>+Top", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 8, {"<PTH>Log+Samples.Sample{S"}));
  ASSERT_TRUE(define(*set, 9, {"<PTH>Laps.Lap", "<FRM>uint8"}));
  LineEncoder encoder(set);
  EXPECT_EQ(encoder.groupsOfMember().at(1), (std::vector<std::uint16_t>{3}));
  EXPECT_EQ(encoder.groupsOfMember().at(2), (std::vector<std::uint16_t>{3, 4}));
  EXPECT_EQ(encoder.groupsOfMember().count(5), 0u);
  // Both 5 and 6 have the parent Moves, and the first definition wins. A path that starts with '+'
  // has an empty parent. Definitions 1 and 2 are absent, because a further level follows their '+'
  // part.
  const std::map<std::string, std::string> leaves = {{"Moves", "Move"}, {"", "Top"}};
  EXPECT_EQ(encoder.arrayLeaves(), leaves);
  // The lookup matches the path with its '+' read as a dot, and returns the name behind the '{'.
  // Paths without such a name, or without a definition, come back unchanged.
  EXPECT_EQ(encoder.pathFromDescriptor("Log.Samples.Sample"), "S");
  EXPECT_EQ(encoder.pathFromDescriptor("Laps.Lap"), "Laps.Lap");
  EXPECT_EQ(encoder.pathFromDescriptor("Unknown.Path"), "Unknown.Path");
}

TEST(EncoderBase, EveryFixedWidthFormatRoundTripsThroughTheDecoder) {
  struct Row {
    const char* format;
    const char* text;
    const char* decoded;
  };
  // Each format has its own id and occurs once, so the difference formats find no base and decode
  // to the number that was written. The float64 row comes back with 17 digits, which identify the
  // same double.
  const Row rows[] = {
      {"bool", "1", "true"},
      {"uint8", "200", "200"},
      {"uint16", "65000", "65000"},
      {"uint32", "4000000000", "4000000000"},
      {"uint64", "1234567890123", "1234567890123"},
      {"int8", "-5", "-5"},
      {"int16", "-30000", "-30000"},
      {"int32", "-2000000000", "-2000000000"},
      {"int64", "-1234567890123", "-1234567890123"},
      {"duint8", "17", "17"},
      {"duint16", "1000", "1000"},
      {"dint8", "-100", "-100"},
      {"dint16", "-1000", "-1000"},
      {"float32", "1.25", "1.25"},
      {"float64", "0.1", "0.10000000000000001"},
      {"dfloat32", "-2.5", "-2.5"},
      {"enum", "On", "On"},
      {"time64", "2015-06-01T10:20:30.000-05:30", "2015-06-01T10:20:30.000-05:30"},
      {"utc32", "2015-06-01T10:20:30.000+00:00", "2015-06-01T10:20:30.000+00:00"},
      {"utc64", "2017-07-14T02:40:00.123+00:00", "2017-07-14T02:40:00.123+00:00"},
      {"local64", "2015-06-01T10:20:30.500+05:45", "2015-06-01T10:20:30.500+05:45"},
      {"utf8", "Tom", "Tom"},
  };
  auto set = std::make_shared<ZmlDescriptor>();
  std::string input;
  std::string expected;
  // The 22 rows take the ids 250 to 271, so the first five use the single id byte and the others
  // the escaped form.
  std::uint16_t id = 250;  // ids on both sides of the escape
  for (const Row& row : rows) {
    const std::string path = std::string("R.") + row.format;
    ASSERT_TRUE(define(*set, id,
                       {"<PTH>" + path, std::string("<FRM>") + row.format +
                                            (std::string(row.format) == "enum" ? ":1=On" : "")}));
    input += path + "=" + row.text + "\n";
    expected += path + "=" + row.decoded + "\n";
    ++id;
  }
  LineEncoder encoder(set);
  encoder.encode(input, 0);
  ZmlParser parser(set);
  // Hands the finished message to the parser, which then decodes its own stored bytes with the
  // same set that was used for writing.
  EXPECT_EQ(parser.keepEncoded(encoder), encoder.getDataSize());
  EXPECT_EQ(VexaTest::decodeText(parser, parser.getData()), expected);
  EXPECT_EQ(Bytes(parser.getData().begin(), parser.getData().begin() + 8),
            VexaTestKit::text("VEXA0102"));
}

// Encoding happens in the encoder's own buffer, and the parser takes over a message only through
// keepEncoded. An exception on the way therefore leaves the parser's bytes untouched.
TEST(EncoderBase, AFailedEncodeKeepsThePreviousMessage) {
  auto set = std::make_shared<ZmlDescriptor>();
  ASSERT_TRUE(define(*set, 1, {"<PTH>T", "<FRM>utc32"}));
  ZmlParser parser(set);
  LineEncoder good(set);
  good.encode("T=2015-06-01T10:20:30", 0);
  parser.keepEncoded(good);
  LineEncoder bad(set);
  EXPECT_THROW(bad.encode("T=2015-06-01T10:20:3x", 0), std::exception);
  // Still the first message: 8 bytes of header, 2 of chunk header and 4 for the utc32 value.
  EXPECT_EQ(parser.getDataSize(), 14u);
}

}  // namespace
