// Random messages through the markup and JSON decoders (and back through
// their encoders) end, raise nothing but the codec's exception or a refused
// value, and read nothing outside the message: the golden and structure
// messages cut at every length, mutated and spliced at random (fixed
// seeds), and random bytes after a header. Under AddressSanitizer every
// message lies in a buffer of exactly its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <typeinfo>
#include <stdexcept>
#include <string>
#include <vector>

#include "CodecFixture.h"
#include "DecoderWorkout.h"
#include "Goldens.h"
#include "Mutations.h"
#include "StructureMessages.h"
#include "support/LogCapture.h"
#include "vexa/JsonDecoder.h"
#include "vexa/ZmlDecoder.h"

namespace {

using VexaTestKit::Bytes;
using VexaTestKit::Outcome;

std::vector<Bytes> seeds() {
  std::vector<Bytes> all;
  for (const auto& g : VexaTestKit::goldenMessages()) all.push_back(g.message);
  for (const auto& s : VexaTestKit::structureMessages()) all.push_back(s.message);
  return all;
}

// Both decoders on one message; fails the test on an unexpected exception.
void workBoth(const Bytes& message, int& decoded) {
  const VexaTest::ExactBuffer exact(message);
  std::string what;
  const Outcome markup = VexaTestKit::workMarkupDecoder(exact.data(), exact.size(), &what);
  ASSERT_NE(markup, Outcome::Unexpected) << what << " in " << VexaTestKit::hex(message);
  const Outcome json = VexaTestKit::workJsonDecoder(exact.data(), exact.size(), &what);
  ASSERT_NE(json, Outcome::Unexpected) << what << " in " << VexaTestKit::hex(message);
  decoded += (markup == Outcome::Decoded) + (json == Outcome::Decoded);
}

TEST(DecoderRobustness, SeedMessagesDecodeWhole) {
  TestSupport::LogCapture log;
  for (const auto& s : VexaTestKit::structureMessages()) {
    const VexaTest::ExactBuffer exact(s.message);
    std::string what;
    EXPECT_EQ(VexaTestKit::workMarkupDecoder(exact.data(), exact.size(), &what), Outcome::Decoded)
        << s.name << ": " << what;
    EXPECT_EQ(VexaTestKit::workJsonDecoder(exact.data(), exact.size(), &what), Outcome::Decoded)
        << s.name << ": " << what;
  }
}

// A message of many sample records for the kept walks: '+' lists, a
// nested group, a modifier with precision, a text, a redefinition half way
// and a value that replaces a node the records lead through.
Bytes manyRecords() {
  VexaTestKit::MessageWriter m("0102");
  m.definition(1, {"<PTH>Log.Samples+Sample.Time", "<FRM>uint16"})
      .definition(2, {"<PTH>Log.Samples.Sample.HR", "<FRM>uint8,nill=255"})
      .definition(3, {"<PTH>Log.Samples.Sample.Temp", "<FRM>int16,prec=1", "<MOD>x/10,y*10"})
      .definition(4, {"<PTH>Log.Samples.Sample.Pos.Lat", "<FRM>int32"})
      .definition(5, {"<PTH>Log.Name", "<FRM>utf8"})
      .definition(6, {"<GRP>4"})
      .definition(7, {"<GRP>1,2,3,6"});
  Bytes records;
  for (int i = 0; i < 12; ++i)
    records = VexaTestKit::cat({records, VexaTestKit::le16(static_cast<std::uint16_t>(i)),
                                VexaTestKit::u8(static_cast<std::uint8_t>(i == 3 ? 255 : 90 + i)),
                                VexaTestKit::le16(static_cast<std::uint16_t>(200 + i)),
                                VexaTestKit::le32(static_cast<std::uint32_t>(1000 * i))});
  m.chunk(7, records).chunk(5, VexaTestKit::cstr("run")).chunk(7, records);
  m.definition(2, {"<PTH>Log.Samples.Sample.Pulse", "<FRM>uint8"});
  m.definition(8, {"<PTH>Log.Samples", "<FRM>uint8"});
  m.chunk(7, records).chunk(8, VexaTestKit::u8(1)).chunk(7, records);
  return m.bytes();
}

// Records whose members go into their element together: a member twice in
// one record, a long key, a nested member and a text member, records of
// more members than are gathered at once, records that only replace
// members of the last element, and values beside them outside the list.
Bytes gatheringRecords() {
  VexaTestKit::MessageWriter m("0102");
  m.definition(1, {"<PTH>Log.Samples+Sample.Time", "<FRM>uint16"})
      .definition(2, {"<PTH>Log.Samples.Sample.HR", "<FRM>uint8"})
      .definition(3, {"<PTH>Log.Samples.Sample.AMemberOfALongName", "<FRM>uint8"})
      .definition(4, {"<PTH>Log.Samples.Sample.B", "<FRM>uint8"})
      .definition(5, {"<PTH>Log.Samples.Sample.Pos.Lat", "<FRM>int32"})
      .definition(6, {"<PTH>Log.Samples.Sample.Name", "<FRM>utf8"})
      .definition(7, {"<PTH>Log.Count", "<FRM>uint8"})
      .definition(10, {"<GRP>1,2,3,4,2"})
      .definition(12, {"<GRP>1,4,5,6,2"})
      .definition(13, {"<GRP>4,2,3"});
  std::string wide = "1";
  for (int i = 0; i < 40; ++i) {
    const auto id = static_cast<std::uint16_t>(20 + i);
    std::string path = "<PTH>Log.Samples.Sample.M";
    path += std::to_string((i * 7) % 40);
    m.definition(id, {path, "<FRM>uint8"});
    wide += ',';
    wide += std::to_string(id);
  }
  m.definition(11, {std::string("<GRP>").append(wide)});
  Bytes record10, record11, record12;
  for (int i = 0; i < 6; ++i) {
    const auto n = static_cast<std::uint8_t>(i);
    record10 = VexaTestKit::cat({record10, VexaTestKit::le16(n), VexaTestKit::u8(60 + n),
                                 VexaTestKit::u8(n), VexaTestKit::u8(7), VexaTestKit::u8(90 + n)});
    record12 = VexaTestKit::cat({record12, VexaTestKit::le16(100 + n), VexaTestKit::u8(n),
                                 VexaTestKit::le32(1000u * n), VexaTestKit::cstr("n"),
                                 VexaTestKit::u8(n)});
  }
  record11 = VexaTestKit::le16(200);
  for (int i = 0; i < 40; ++i)
    record11 = VexaTestKit::cat({record11, VexaTestKit::u8(static_cast<std::uint8_t>(i))});
  m.chunk(10, record10).chunk(11, record11).chunk(13, {1, 2, 3, 4, 5, 6}).chunk(12, record12);
  m.chunk(7, VexaTestKit::u8(3)).chunk(2, VexaTestKit::u8(9)).chunk(10, record10);
  m.chunk(11, VexaTestKit::cat({record11, record11})).chunk(13, {8, 9, 10});
  return m.bytes();
}

// Hands over every message of the pool, each cut every third byte from
// its header on, and then rounds of mutated ones (seeded), until a check
// fails; returns how many were handed over.
std::size_t forEachVariant(const std::vector<Bytes>& pool, std::uint32_t seed, int rounds,
                           const std::function<void(const Bytes&)>& visit) {
  std::size_t visited = 0;
  const auto one = [&](const Bytes& message) {
    visit(message);
    ++visited;
  };
  for (const Bytes& message : pool) {
    one(message);
    for (std::size_t length = 8; length < message.size(); length += 3)
      one(Bytes(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(length)));
  }
  VexaTestKit::Mutator mutator(pool, seed);
  for (int round = 0; round < rounds && !::testing::Test::HasFailure(); ++round)
    one(mutator.next());
  return visited;
}

// The JSON text of decoding the message twice into one decoder (the text
// after each), or what was raised.
std::string jsonTwice(const Bytes& message, bool keepWalks, bool gatherMembers = true,
                      bool waitMembers = true) {
  const VexaTest::ExactBuffer exact(message);
  BZML::ZmlParser parser;
  BZML::JsonDecoder decoder(parser.getDescriptor());
  decoder.keepWalks(keepWalks);
  decoder.gatherMembers(gatherMembers);
  decoder.waitMembers(waitMembers);
  std::ostringstream out;
  try {
    for (int pass = 0; pass < 2; ++pass) {
      parser.decodeWith(decoder, exact.data(), exact.size());
      decoder.get(out);
      out << '\n';
    }
  } catch (const std::exception& e) {
    out << "raised: " << e.what();
  }
  return out.str();
}

// The kept walks place every value where walking its path in full does.
TEST(DecoderRobustness, KeptWalksMatchTheFullWalk) {
  TestSupport::LogCapture log;
  std::vector<Bytes> pool = seeds();
  pool.push_back(manyRecords());
  const std::size_t compared = forEachVariant(pool, 7, 3000, [](const Bytes& message) {
    EXPECT_EQ(jsonTwice(message, true), jsonTwice(message, false)) << VexaTestKit::hex(message);
  });
  EXPECT_GT(compared, 3000u);
  EXPECT_NE(jsonTwice(manyRecords(), true).find("\"Pulse\":"), std::string::npos);
}

// Members gathered per element come out as inserting each at once does.
TEST(DecoderRobustness, GatheredMembersMatchInsertsOneByOne) {
  TestSupport::LogCapture log;
  std::vector<Bytes> pool = seeds();
  pool.push_back(manyRecords());
  pool.push_back(gatheringRecords());
  const std::size_t compared = forEachVariant(pool, 13, 3000, [](const Bytes& message) {
    EXPECT_EQ(jsonTwice(message, true), jsonTwice(message, true, false))
        << VexaTestKit::hex(message);
  });
  EXPECT_GT(compared, 3000u);
  const std::string text = jsonTwice(gatheringRecords(), true);
  for (const char* member : {"\"M39\":", "\"AMemberOfALongName\":", "\"Lat\":", "\"Count\":3"})
    EXPECT_NE(text.find(member), std::string::npos) << member;
}

// Messages of one object taking many keys out of order, among values that
// reach into it, beside it and above it: nested objects, siblings, lists,
// a separator, values at the object's own path and its parent's, repeated
// keys, and a second object on the same walk.
Bytes wideObjects(std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto pick = [&random](std::size_t n) {
    return static_cast<std::size_t>(random() % static_cast<std::uint32_t>(n));
  };
  const char* versions[] = {"0102", "0113"};
  VexaTestKit::MessageWriter m(versions[pick(2)]);
  // '#' stands for a number of the key.
  const char* shapes[] = {"Top.Obj.K#",   "Top.Obj.K#",   "Top.Obj.K#",     "Top.Obj.S#.x",
                          "Top.Other.K#", "Top.K#",       "Top.Obj",        "Top",
                          "Top.Obj.,",    "Top.Obj+L.K#", "Top.Obj.Sub.K#", "Top.Obj.K#.y"};
  constexpr int kDefinitions = 60;
  for (int id = 1; id <= kDefinitions; ++id) {
    std::string path = shapes[pick(std::size(shapes))];
    const std::size_t mark = path.find('#');
    if (mark != std::string::npos) path.replace(mark, 1, std::to_string(pick(90)));
    m.definition(static_cast<std::uint16_t>(id), {"<PTH>" + path, "<FRM>uint8"});
  }
  for (int i = 0; i < 200; ++i) {
    const auto id = static_cast<std::uint16_t>(1 + pick(kDefinitions));
    m.chunk(id, VexaTestKit::u8(static_cast<std::uint8_t>(pick(250))));
  }
  return m.bytes();
}

// Members that wait beside their object come out as inserting each at
// once does.
TEST(DecoderRobustness, WaitingMembersMatchInsertsOneByOne) {
  TestSupport::LogCapture log;
  std::vector<Bytes> pool;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) pool.push_back(wideObjects(seed));
  std::size_t compared = 0;
  for (const Bytes& message : pool) {
    EXPECT_EQ(jsonTwice(message, true), jsonTwice(message, true, true, false))
        << VexaTestKit::hex(message);
    EXPECT_EQ(jsonTwice(message, false), jsonTwice(message, false, true, false))
        << VexaTestKit::hex(message);
    ++compared;
    if (HasFailure()) return;
  }
  VexaTestKit::Mutator mutator(pool, 19);
  for (int round = 0; round < 600 && !HasFailure(); ++round) {
    const Bytes message = mutator.next();
    EXPECT_EQ(jsonTwice(message, true), jsonTwice(message, true, true, false))
        << VexaTestKit::hex(message);
    ++compared;
  }
  EXPECT_EQ(compared, 900u);
  // The objects are wide enough for new members to wait: dozens of keys
  // out of order.
  std::size_t widest = 0;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    const std::string text = jsonTwice(wideObjects(seed), true);
    std::size_t keys = 0;
    for (std::size_t at = text.find("\"K"); at != std::string::npos; at = text.find("\"K", at + 1))
      ++keys;
    widest = std::max(widest, keys);
  }
  EXPECT_GT(widest, 30u);
}

// The markup trees of decoding the message twice into one decoder, with
// records kept (the tree made from them) or the tree built as values come:
// the XML text and the node count after each, or what was raised.
std::string treesTwice(const Bytes& message, bool keepRecords) {
  const VexaTest::ExactBuffer exact(message);
  BZML::ZmlParser parser;
  BZML::ZmlDecoder decoder(parser.getDescriptor(), keepRecords);
  std::ostringstream out;
  const std::function<std::size_t(const boost::property_tree::ptree&)> count =
      [&count](const boost::property_tree::ptree& tree) {
        std::size_t n = 1;
        for (const auto& child : tree) n += count(child.second);
        return n;
      };
  try {
    for (int pass = 0; pass < 2; ++pass) {
      parser.decodeWith(decoder, exact.data(), exact.size());
      const boost::property_tree::ptree tree = decoder.getData();
      out << count(tree) << ' ' << BZML::ZmlDecoder::treeToStr(tree) << '\n';
    }
  } catch (const std::exception& e) {
    out << "raised: " << typeid(e).name();
  }
  return out.str();
}

// The tree built as values come is the tree made from the records.
TEST(DecoderRobustness, TreeAsValuesComeMatchesTheTreeOfRecords) {
  TestSupport::LogCapture log;
  std::vector<Bytes> pool = seeds();
  pool.push_back(manyRecords());
  pool.push_back(gatheringRecords());
  const std::size_t compared = forEachVariant(pool, 17, 2000, [](const Bytes& message) {
    EXPECT_EQ(treesTwice(message, false), treesTwice(message, true)) << VexaTestKit::hex(message);
  });
  EXPECT_GT(compared, 2000u);
}

TEST(DecoderRobustness, MessagesCutAtEveryLength) {
  TestSupport::LogCapture log;
  int decoded = 0;
  for (const Bytes& seed : seeds())
    for (std::size_t length = 0; length <= seed.size(); ++length) {
      workBoth(Bytes(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(length)), decoded);
      if (HasFatalFailure()) return;
    }
  EXPECT_GT(decoded, 0);
}

TEST(DecoderRobustness, MutatedAndSplicedMessages) {
  TestSupport::LogCapture log;
  VexaTestKit::Mutator mutator(seeds(), 20241231);
  int decoded = 0;
  for (int round = 0; round < 3000; ++round) {
    workBoth(mutator.next(), decoded);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(decoded, 0);
}

TEST(DecoderRobustness, RandomBytesAfterAHeader) {
  TestSupport::LogCapture log;
  VexaTestKit::Mutator mutator({}, 11);
  const char* headers[] = {"VEXA0102", "VEXA0112", "VEXA0113"};
  int decoded = 0;
  for (int round = 0; round < 1500; ++round) {
    workBoth(mutator.randomAfter(headers[round % 3], 300), decoded);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(decoded, 0);
}

}  // namespace
