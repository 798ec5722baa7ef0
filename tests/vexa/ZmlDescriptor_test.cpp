// The descriptor set: definition text (paths, arrays, aliases, formats,
// references, groups, queries), the line grammar and its errors,
// redefinitions with references to them, the marker look-ups and array
// model flags, copies, and parsing from several threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "CodecFixture.h"
#include "support/LogCapture.h"
#include "vexa/VexaException.h"
#include "vexa/ZmlDescriptor.h"

namespace {

using namespace BZML;
using TestSupport::LogCapture;
using VexaTest::define;

TEST(ZmlDescriptor, PathsGiveKindsMarksAndExplicitTags) {
  struct Row {
    const char* attribute;
    std::uint32_t kind;
    const char* path;
    bool hasPlus;
    // A path without a mark has position 0 too, so the position means something only together with
    // hasPlus: "+Sample.Time" really has its mark at 0.
    std::uint64_t plusPosition;
    const char* alias;
  };
  // A '+' inside a path is stored as a dot and its offset kept: "Log.Samples" has 11 characters,
  // hence 11. A leading '+' is removed. In "Log.Samples{S+" the mark is at offset 13, past the 11
  // characters left once the alias is split off, and the dot that replaced it ends up in the alias
  // name.
  const Row rows[] = {
      {"Settings.Name", KindValue, "Settings.Name", false, 0, ""},
      {"a.b.", KindValue, "a.b.__HOLVINE_EXPLICIT_TAG__", false, 0, ""},
      {"Log.Samples+Sample.Time", KindValue, "Log.Samples.Sample.Time", true, 11, ""},
      {"+Sample.Time", KindValue, "Sample.Time", true, 0, ""},
      {"Samples.Sample{S", KindAliasOpener, "Samples.Sample", false, 0, "S"},
      {"Log+Samples.Sample{S", KindAliasOpener, "Log.Samples.Sample", true, 3, "S"},
      // The mark lies beyond the shortened path: it is dropped.
      {"Log.Samples{S+", KindAliasOpener, "Log.Samples", false, 0, "S."},
      {"}", KindAliasCloser, "}", false, 0, ""},
      {"]", KindArrayCloser, "]", false, 0, ""},
      {",", KindArraySeparator, ",", false, 0, ""},
      {"[", KindArrayOpener, "[", false, 0, ""},
  };
  std::uint16_t id = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attribute);
    ZmlDescriptor set;
    // Array marks are defined in older sets as well, but with a logged warning. Version 0113 keeps
    // these rows free of that.
    set.setVersion(kVersion0113);
    ASSERT_TRUE(define(set, id, {std::string("<PTH>") + row.attribute}));
    const PathDescriptor* d = set.getDescriptor(id);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kind, row.kind);
    EXPECT_EQ(d->path, row.path);
    EXPECT_EQ(d->hasPlus, row.hasPlus);
    EXPECT_EQ(d->plusPosition, row.plusPosition);
    EXPECT_EQ(d->aliasName, row.alias);
    // Look-ups by path and by id must lead to the same object, not to an equal copy. This also
    // covers the markers, which are listed under their own sign.
    EXPECT_EQ(set.getDescriptor(std::string(row.path)), d);
    // Openers carry no value, so they get the format none even though the definition has no FRM
    // line.
    if (row.kind == KindAliasOpener || row.kind == KindArrayOpener) {
      EXPECT_EQ(d->format, FormatNone);
    }
    ++id;
  }
}

TEST(ZmlDescriptor, SecondPlusDropsTheDefinition) {
  LogCapture log;
  ZmlDescriptor set;
  // Id 4 is valid first, so the failed redefinition has something to destroy: neither the old
  // definition nor the new one remains. "A.B+C" is the text after the first '+' has become a dot,
  // and nothing may be listed under that half-finished path either.
  ASSERT_TRUE(define(set, 4, {"<PTH>old"}));
  EXPECT_FALSE(define(set, 4, {"<PTH>A+B+C"}));
  EXPECT_EQ(set.getDescriptor(4), nullptr);
  EXPECT_TRUE(set.getDescriptors("A.B+C").empty());
  EXPECT_TRUE(set.getDescriptors("old").empty());
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "More than one '+' sign in descriptor path (id:4)"));
}

TEST(ZmlDescriptor, CountedArraysNameTheirElements) {
  ZmlDescriptor set;
  set.setVersion(kVersion0113);
  // The element has to be defined before the array that names it: "&7" is looked up while the
  // array is parsed, and the path Lap is copied from id 7 into elementPath.
  ASSERT_TRUE(define(set, 7, {"<PTH>Lap", "<FRM>uint8"}));
  ASSERT_TRUE(define(set, 8, {"<FRM>uint16", "<PTH>Laps[&7"}));
  const PathDescriptor* laps = set.getDescriptor(8);
  EXPECT_EQ(laps->kind, KindCountedArray);
  EXPECT_EQ(laps->path, "Laps");
  EXPECT_EQ(laps->elementId, 7);
  EXPECT_EQ(laps->elementPath, "Lap");
  EXPECT_EQ(laps->format, FormatUint16);

  // A group can be an element as well. It has no path of its own, so elementPath stays empty and
  // the id alone identifies the element.
  ASSERT_TRUE(define(set, 9, {"<GRP>7"}));
  ASSERT_TRUE(define(set, 10, {"<PTH>Rounds[&9"}));
  EXPECT_EQ(set.getDescriptor(10)->elementId, 9);
  EXPECT_EQ(set.getDescriptor(10)->elementPath, "");

  // Without '&' the text after '[' is taken as a path. No descriptor is tied to it, which
  // elementId 0 expresses.
  ASSERT_TRUE(define(set, 11, {"<PTH>Marks[Mark"}));
  EXPECT_EQ(set.getDescriptor(11)->elementPath, "Mark");
  EXPECT_EQ(set.getDescriptor(11)->elementId, 0);

  LogCapture log;
  // An id that is not defined makes the whole array definition fail, so nothing is stored for id
  // 12.
  EXPECT_FALSE(define(set, 12, {"<PTH>Laps[&99"}));
  EXPECT_EQ(set.getDescriptor(12), nullptr);
  EXPECT_TRUE(
      log.contains("Descriptor ID (99) specified in the array descriptor (id:12) does not exist"));
}

TEST(ZmlDescriptor, ArrayFormatsAndVersionWarnings) {
  LogCapture log;
  ZmlDescriptor set;  // version 0: arrays are still defined, with a warning
  // Text cannot serve as a count. The array is still defined, but its format falls back to none,
  // and the log gets two messages: one for the format and one for the version.
  ASSERT_TRUE(define(set, 1, {"<FRM>utf8", "<PTH>Names[Name"}));
  EXPECT_EQ(set.getDescriptor(1)->format, FormatNone);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Invalid format for array descriptor (id:1)"));
  EXPECT_TRUE(log.contains("Vexa 1.13 specification array descriptor introduced"));
  ASSERT_TRUE(define(set, 2, {"<PTH>["}));
  EXPECT_TRUE(log.contains("Vexa 1.12 specification array descriptor introduced"));
  EXPECT_EQ(set.getDescriptor(2)->kind, KindArrayOpener);

  // The log is emptied and the version raised, so the final check covers just the two arrays
  // below. Neither a missing count format nor a float64 one is worth a message.
  log.clear();
  set.setVersion(kVersion0113);
  ASSERT_TRUE(define(set, 3, {"<PTH>Laps[Lap"}));
  EXPECT_EQ(set.getDescriptor(3)->format, FormatNone);
  ASSERT_TRUE(define(set, 4, {"<FRM>float64", "<PTH>Speeds[Speed"}));
  EXPECT_EQ(set.getDescriptor(4)->format, FormatFloat64);
  EXPECT_EQ(log.lines().size(), 0u) << VexaTest::logText(log);
}

TEST(ZmlDescriptor, ArraysThatContainThemselvesAreRejected) {
  LogCapture log;
  ZmlDescriptor set;
  set.setVersion(kVersion0113);
  // An array whose element path is its own path.
  EXPECT_FALSE(define(set, 1, {"<PTH>A[A"}));
  EXPECT_TRUE(log.contains("Recursive array descriptors (id:1)"));
  // A chain that closes on the new array.
  ASSERT_TRUE(define(set, 2, {"<PTH>B[C"}));
  ASSERT_TRUE(define(set, 3, {"<PTH>C[D"}));
  EXPECT_FALSE(define(set, 4, {"<PTH>D[B"}));
  // The same element path reached along several arrays is walked once.
  for (std::uint16_t id = 10; id < 60; ++id)
    ASSERT_TRUE(define(set, id, {"<PTH>P[Q" + std::to_string(id % 3)}));
  // P now leads to Q0, Q1 and Q2 through 50 arrays, and these lead to R through 50 more. Followed
  // one by one, that makes 833 routes from P to R, and more layers would multiply them, hence the
  // need to visit a path once.
  for (std::uint16_t id = 60; id < 110; ++id)
    ASSERT_TRUE(define(set, id, {"<PTH>Q" + std::to_string(id % 3) + "[R"}));
  // X holds P, so R[X would close the loop X, P, Q, R, X. It must be found behind all those
  // parallel arrays.
  ASSERT_TRUE(define(set, 200, {"<PTH>X[P"}));
  EXPECT_FALSE(define(set, 201, {"<PTH>R[X"}));
  // Later arrays over a rejected one are fine.
  EXPECT_TRUE(define(set, 202, {"<PTH>Y[A"}));
}

TEST(ZmlDescriptor, FormatAttributes) {
  struct Row {
    const char* attribute;
    std::uint32_t format;
    bool nillable;
    const char* nilValue;
    // The value 255 means that no precision was given, as the rows without a readable prec=
    // expect. Precision 0 thus remains a real setting.
    std::uint8_t precision;
    bool baseOnly;
    const char* logged;
  };
  // Extras are read one after the other, and a bad one does not undo those before it: nill=7
  // survives the incomplete prec. The precision is kept in 8 bits, so 300 becomes 300 - 256 = 44.
  // An unknown format name ends the parsing at once, which is why bogus is not nillable.
  const Row rows[] = {
      {"uint8,nill=255,prec=1", FormatUint8, true, "255", 1, false, nullptr},
      {"uint16,prec=2", FormatUint16, false, "", 2, false, nullptr},
      {"float32,nill=-1", FormatFloat32, true, "-1", 255, false, nullptr},
      {"int8,baseonly", FormatInt8, false, "", 255, true, nullptr},
      {"uint8,prec", FormatUint8, false, "", 255, false,
       "ZmlDescriptor::parseFormat: unidentified additional 'prec'"},
      {"uint8,nill", FormatUint8, false, "", 255, false,
       "ZmlDescriptor::parseFormat: unidentified additional 'nill'"},
      {"uint8,nill=7,prec", FormatUint8, true, "7", 255, false, "unidentified additional 'prec'"},
      {"uint8,other1,prec=3", FormatUint8, false, "", 3, false, nullptr},
      {"uint8,prec=300", FormatUint8, false, "", 44, false, nullptr},
      {"bogus,nill=1", FormatUnset, false, "", 255, false,
       "ZmlDescriptor::parseFormat: unidentified format 'bogus'"},
      // With a ':' no extras are read.
      {"uint8:nill=1", FormatUint8, false, "", 255, false, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attribute);
    LogCapture log;
    ZmlDescriptor set;
    ASSERT_TRUE(define(set, 1, {"<PTH>V", std::string("<FRM>") + row.attribute}));
    const PathDescriptor* d = set.getDescriptor(1);
    EXPECT_EQ(d->format, row.format);
    EXPECT_EQ(d->nillable, row.nillable);
    EXPECT_EQ(d->nilValue, row.nilValue);
    EXPECT_EQ(d->precision, row.precision);
    EXPECT_EQ(d->baseOnly, row.baseOnly);
    // A row without an expected message demands an empty log, so an unknown extra such as other1
    // has to be passed over in silence.
    if (row.logged)
      EXPECT_TRUE(log.contains(row.logged)) << VexaTest::logText(log);
    else
      EXPECT_EQ(log.lines().size(), 0u) << VexaTest::logText(log);
  }
}

TEST(ZmlDescriptor, EnumerationNames) {
  LogCapture log;
  ZmlDescriptor set;
  ASSERT_TRUE(define(set, 1, {"<PTH>Mode", "<FRM>enum:0=Off,1=On,,257=Low"}));
  const PathDescriptor* d = set.getDescriptor(1);
  EXPECT_EQ(d->format, FormatEnum);
  // The two maps may disagree after a clash. 257 - 256 = 1, so Low replaces On for the value 1,
  // while both names still lead to 1. The empty item between the two commas is skipped without
  // ending the list.
  EXPECT_EQ(d->enumByValue.at(0), "Off");
  EXPECT_EQ(d->enumByValue.at(1), "Low");  // 257 is kept modulo 256, the last one wins
  EXPECT_EQ(d->enumByName.at("On"), 1);
  EXPECT_EQ(d->enumByName.at("Low"), 1);

  ASSERT_TRUE(define(set, 2, {"<PTH>Mode2", "<FRM>enum:1=On,bad,2=Off"}));
  // Parsing stops at the first item without '='. On is kept, and the valid 2=Off after the bad
  // item is not reached.
  EXPECT_EQ(set.getDescriptor(2)->enumByValue.size(), 1u);
  EXPECT_TRUE(log.contains("ZmlDescriptor::parseFormatEnum: invalid enumeration 'bad'"));

  // Without ':' the items follow the first ','.
  ASSERT_TRUE(define(set, 3, {"<PTH>Mode3", "<FRM>enum,5=Five,6=Six"}));
  EXPECT_EQ(set.getDescriptor(3)->enumByValue.at(6), "Six");
  // Names only mean something for "enum".
  ASSERT_TRUE(define(set, 4, {"<PTH>Mode4", "<FRM>uint8:0=Off"}));
  EXPECT_TRUE(set.getDescriptor(4)->enumByValue.empty());
}

TEST(ZmlDescriptor, ModifiersAndReferences) {
  LogCapture log;
  ZmlDescriptor set;
  ASSERT_TRUE(define(set, 1, {"<PTH>S.HR", "<FRM>uint8"}));
  // Id 2 has no PTH line. Path and kind come from its target, yet it is not listed under that
  // path: a look-up of S.HR must find the value itself and not the delta.
  ASSERT_TRUE(define(set, 2, {"<FRM>dint8", "<DELTAREF>1"}));
  const PathDescriptor* delta = set.getDescriptor(2);
  EXPECT_EQ(delta->referenceType, PathDescriptor::DeltaReference);
  EXPECT_EQ(delta->reference(), set.getDescriptor(1));
  EXPECT_EQ(delta->path, "S.HR");
  EXPECT_EQ(delta->kind, KindValue);
  EXPECT_TRUE(set.getDescriptors("S.HR").size() == 1);  // a reference is not listed

  // A DELTAREF may not be combined with a modifier or a precision. The definition is still
  // accepted and keeps its modifier, but the reference is dropped. A plain REF, as in id 5, does
  // allow a precision.
  ASSERT_TRUE(define(set, 3, {"<FRM>dint8", "<MOD>x/10,y*10", "<DELTAREF>1"}));
  EXPECT_FALSE(set.getDescriptor(3)->hasReference());
  EXPECT_TRUE(set.getDescriptor(3)->hasDecodeModifier());
  EXPECT_TRUE(log.contains("delta reference should not have modifier or precision defined"));
  ASSERT_TRUE(define(set, 4, {"<FRM>dint8,prec=1", "<DELTAREF>1"}));
  EXPECT_FALSE(set.getDescriptor(4)->hasReference());
  ASSERT_TRUE(define(set, 5, {"<FRM>dint8,prec=1", "<REF>1"}));
  EXPECT_TRUE(set.getDescriptor(5)->hasReference());

  log.clear();
  // Id 2 is itself a reference, and chains are not followed. Both bad references below are logged
  // but do not make the definition fail; the descriptor is stored without a target.
  ASSERT_TRUE(define(set, 6, {"<REF>2"}));
  EXPECT_TRUE(log.contains("ZmlDescriptor::parseReference: illegal reference to reference"));
  ASSERT_TRUE(define(set, 7, {"<REF>77"}));
  EXPECT_TRUE(log.contains("ZmlDescriptor::parseReference: reference to unknown id 77"));
  EXPECT_FALSE(set.getDescriptor(7)->hasReference());

  // A modifier needs both directions, x for decoding and y for encoding. With one missing, none is
  // set, so values are not changed in one direction only.
  ASSERT_TRUE(define(set, 8, {"<PTH>T", "<MOD>x*2"}));
  EXPECT_FALSE(set.getDescriptor(8)->hasDecodeModifier());
  EXPECT_TRUE(log.contains("encoding and decoding modifiers required, got [x*2]"));
  ASSERT_TRUE(define(set, 9, {"<PTH>U", "<MOD>x/10,y*10"}));
  // Decoding computes 123 / 10 = 12.3, and encoding takes it back with 12.3 * 10 = 123.
  EXPECT_DOUBLE_EQ(set.getDescriptor(9)->decode(123), 12.3);
  EXPECT_DOUBLE_EQ(set.getDescriptor(9)->encode(12.3), 123);
}

TEST(ZmlDescriptor, GroupsAndQueries) {
  LogCapture log;
  ZmlDescriptor set;
  ASSERT_TRUE(define(set, 1, {"<PTH>A", "<FRM>uint8"}));
  ASSERT_TRUE(define(set, 2, {"<PTH>B", "<FRM>uint8"}));
  // Order and duplicates are kept, since the list describes how the values follow one another in a
  // record: id 1 appears twice.
  ASSERT_TRUE(define(set, 3, {"<GRP>1,2,1"}));
  EXPECT_EQ(set.getDescriptor(3)->kind, KindGroup);
  EXPECT_EQ(set.getDescriptor(3)->groupIds, (std::vector<std::uint16_t>{1, 2, 1}));

  // A descriptor that has a path already stays a value when a group is added. The unknown id 9
  // ends the list, so id 2 is not taken although it is defined.
  ASSERT_TRUE(define(set, 4, {"<PTH>C", "<GRP>1,9,2"}));
  EXPECT_EQ(set.getDescriptor(4)->kind, KindValue);
  EXPECT_EQ(set.getDescriptor(4)->groupIds, (std::vector<std::uint16_t>{1}));
  EXPECT_TRUE(log.contains("ZmlDescriptor::parseGroups: unidentified id 9 in group"));
  // An empty item reads as id 0.
  ASSERT_TRUE(define(set, 5, {"<GRP>1,,2"}));
  EXPECT_TRUE(log.contains("unidentified id 0 in group"));

  // QRY turns the value into a query even with an empty attribute. Text after the tag is read by
  // the rules of FRM, extras included, as id 7 shows.
  ASSERT_TRUE(define(set, 6, {"<PTH>Q", "<QRY>"}));
  EXPECT_EQ(set.getDescriptor(6)->kind, KindQuery);
  EXPECT_EQ(set.getDescriptor(6)->format, FormatUnset);
  ASSERT_TRUE(define(set, 7, {"<PTH>Q2", "<QRY>uint16,prec=1"}));
  EXPECT_EQ(set.getDescriptor(7)->kind, KindQuery);
  EXPECT_EQ(set.getDescriptor(7)->format, FormatUint16);
  EXPECT_EQ(set.getDescriptor(7)->precision, 1);
}

// A definition chunk payload: the id and raw text bytes.
VexaTest::Bytes rawDefinition(std::uint16_t id, const std::string& text) {
  // The id goes first, low byte first. No line end is added after the text, so that tests can pass
  // unfinished lines and stray bytes exactly as they write them.
  VexaTest::Bytes payload = VexaTestKit::le16(id);
  payload.insert(payload.end(), text.begin(), text.end());
  return payload;
}

bool parseRaw(ZmlDescriptor& set, const VexaTest::Bytes& payload) {
  return set.parseDescriptor(payload.data(), payload.size());
}

TEST(ZmlDescriptor, LineGrammar) {
  LogCapture log;
  ZmlDescriptor set;
  // NUL ends lines too; empty lines are skipped; one trailing byte after
  // the last terminator is ignored.
  ASSERT_TRUE(parseRaw(set, rawDefinition(1, std::string("<PTH>A.B\0\n\n<FRM>uint8\n\0", 23))));
  // The length 23 had to be spelled out because the literal contains NULs, at which a plain C
  // string would end: 8 for the path line, 1 NUL, 2 empty lines, 10 for the format line, its line
  // end and the stray NUL.
  EXPECT_EQ(set.getDescriptor(1)->path, "A.B");
  EXPECT_EQ(set.getDescriptor(1)->format, FormatUint8);

  // Three faulty lines come before a good one. Each is logged and skipped, and the path at the end
  // is still read, so a bad line does not cost the rest of the definition.
  ASSERT_TRUE(parseRaw(set, rawDefinition(2, "<>x\n<XYZ>1\n<FRM>\n<PTH>C\n")));
  EXPECT_TRUE(log.contains("ZmlDescriptor::parseDescriptor: empty tag"));
  EXPECT_TRUE(log.contains("ZmlDescriptor::parseDescriptor: skipping unknown tag <XYZ>"));
  EXPECT_TRUE(log.contains("ZmlDescriptor::parseDescriptor: empty attribute for <FRM>"));
  EXPECT_EQ(set.getDescriptor(2)->path, "C");

  // Tags are case-sensitive.
  ASSERT_TRUE(parseRaw(set, rawDefinition(3, "<pth>D\n")));
  // <pth> counts as an unknown tag and is skipped like one. The definition is accepted, just
  // without a path.
  EXPECT_EQ(set.getDescriptor(3)->path, "");

  // A definition of 2 or 3 bytes has an id only.
  ASSERT_TRUE(parseRaw(set, {4, 0}));
  ASSERT_TRUE(parseRaw(set, {5, 0, '<'}));
  EXPECT_EQ(set.getDescriptor(5)->kind, KindUnset);
  EXPECT_EQ(set.getDescriptor(5)->path, "");

  // One byte carries no id: rejected.
  const std::uint8_t one = 6;
  // Too little data is reported by the return value and the log, not by an exception. The size
  // decides, so a null pointer with size 0 is never read.
  EXPECT_FALSE(set.parseDescriptor(&one, 1));
  EXPECT_FALSE(set.parseDescriptor(nullptr, 0));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "has no id"));
}

TEST(ZmlDescriptor, CorruptTextRaisesAndLeavesNoTrace) {
  struct Row {
    std::string text;
    const char* message;
  };
  // Each text begins with a good PTH line, so A.B is already set when the parsing breaks off. The
  // last row leaves two bytes without a line end, which is an error, whereas a single stray byte
  // is ignored.
  const Row rows[] = {
      {"<PTH>A.B\nPTH>C\n", "missing '<', corrupted descriptor data?"},
      {"<PTH>A.B\n<FRM>uint8", "Description attribute with no end, log corrupted?"},
      {"<PTH>A.B\nxy", "Description attribute with no end, log corrupted?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    LogCapture log;
    ZmlDescriptor set;
    ASSERT_TRUE(define(set, 1, {"<PTH>Keep"}));
    // Id 2 already exists under the same path. The failed parse must therefore take away the older
    // definition too, not just the half-read one.
    ASSERT_TRUE(define(set, 2, {"<PTH>A.B"}));
    // A catch block is used in place of EXPECT_THROW because the message has to be compared as
    // well. FAIL() covers the case in which nothing is thrown.
    try {
      parseRaw(set, rawDefinition(2, row.text));
      FAIL() << "no exception";
    } catch (const VexaException& error) {
      EXPECT_STREQ(error.what(), row.message);
    }
    // The definitions before stay; the one being parsed is gone, also
    // from the path it was listed under.
    EXPECT_NE(set.getDescriptor(1), nullptr);
    EXPECT_EQ(set.getDescriptor(2), nullptr);
    EXPECT_TRUE(set.getDescriptors("A.B").empty());
  }
  LogCapture log;
  ZmlDescriptor set;
  EXPECT_THROW(parseRaw(set, rawDefinition(1, "PTH\n")), VexaException);
  EXPECT_TRUE(log.has(LOG_LEVEL_INFO, "ZmlDescriptor::parseDescriptor: missing '<'"));
}

TEST(ZmlDescriptor, RedefinitionReplacesOnlyItsOwnPathEntry) {
  ZmlDescriptor set;
  ASSERT_TRUE(define(set, 1, {"<PTH>Shared", "<FRM>uint8"}));
  ASSERT_TRUE(define(set, 2, {"<PTH>Shared", "<FRM>uint16"}));
  ASSERT_TRUE(define(set, 3, {"<PTH>Shared", "<FRM>uint32"}));
  // Id 2 sits in the middle of the list for Shared. Moving it to Other must leave ids 1 and 3
  // there, in their old order.
  ASSERT_TRUE(define(set, 2, {"<PTH>Other", "<FRM>int8"}));
  const std::vector<const PathDescriptor*> shared = set.getDescriptors("Shared");
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_EQ(shared[0]->id, 1);
  EXPECT_EQ(shared[1]->id, 3);
  EXPECT_EQ(set.getDescriptor(2)->format, FormatInt8);
  EXPECT_EQ(set.getDescriptor(std::string("Other"))->id, 2);
  // A definition with two PTH lines is listed under both; a redefinition
  // takes it out of both.
  ASSERT_TRUE(define(set, 4, {"<PTH>First", "<PTH>Second"}));
  EXPECT_EQ(set.getDescriptors("First").size(), 1u);
  EXPECT_EQ(set.getDescriptors("Second").size(), 1u);
  ASSERT_TRUE(define(set, 4, {"<PTH>Third"}));
  EXPECT_TRUE(set.getDescriptors("First").empty());
  EXPECT_TRUE(set.getDescriptors("Second").empty());
  // The size counts ids, not path entries or definitions made: ids 1 to 4 give 4, however often
  // they were redefined.
  EXPECT_EQ(set.size(), 4u);
}

TEST(ZmlDescriptor, PathListsStayInRegistrationOrderAcrossRedefinitions) {
  ZmlDescriptor set;
  ASSERT_TRUE(define(set, 1, {"<PTH>A", "<FRM>uint8"}));
  EXPECT_EQ(set.getDescriptors("A").size(), 1u);
  // Many definitions parsed again and again between look-ups by path.
  for (int round = 0; round < 50; ++round)
    for (std::uint16_t id = 2; id <= 40; ++id)
      ASSERT_TRUE(define(set, id, {id % 2 ? "<PTH>A" : "<PTH>B", "<FRM>uint16"}));
  // Each round moves the ids to the end of their lists, so A holds the 19 odd ids from 3 to 39
  // after the loops. Redefining id 1 puts it behind them, which makes 20 entries with 39 at index
  // 18 and 1 at the back.
  ASSERT_TRUE(define(set, 1, {"<PTH>A", "<FRM>int8"}));
  const std::vector<const PathDescriptor*> a = set.getDescriptors("A");
  ASSERT_EQ(a.size(), 20u);
  EXPECT_EQ(a.front()->id, 3);
  EXPECT_EQ(a[18]->id, 39);
  EXPECT_EQ(a.back()->id, 1);  // defined last
  EXPECT_EQ(set.getDescriptors("B").size(), 20u);
  EXPECT_EQ(set.getDescriptor(std::string("B"))->id, 2);

  // A reference after the path takes its target's path but stays listed
  // under its own; a copy lists what the set has not listed yet.
  ASSERT_TRUE(define(set, 50, {"<PTH>C", "<FRM>dint8", "<REF>1"}));
  ZmlDescriptor copy;
  copy.copy(set);
  // Set and copy must agree. Id 50 is found under C although its path now reads A, and it does not
  // add to the 20 entries of A.
  for (const ZmlDescriptor* s : {&set, &copy}) {
    ASSERT_EQ(s->getDescriptors("C").size(), 1u);
    EXPECT_EQ(s->getDescriptors("C")[0]->path, "A");
    EXPECT_EQ(s->getDescriptors("A").size(), 20u);
  }
}

TEST(ZmlDescriptor, ReferencesFollowRedefinitionsOfTheirTarget) {
  LogCapture log;
  ZmlDescriptor set;
  ASSERT_TRUE(define(set, 1, {"<PTH>S.HR", "<FRM>uint8"}));
  ASSERT_TRUE(define(set, 2, {"<FRM>dint8", "<REF>1"}));
  // This pointer is kept while id 1 is replaced, dropped and defined again below. Id 2 itself is
  // not redefined, so its descriptor stays, and reference() has to find the current target on each
  // call.
  const PathDescriptor* referrer = set.getDescriptor(2);
  ASSERT_EQ(referrer->reference(), set.getDescriptor(1));

  // Redefined: the reference names the new definition.
  ASSERT_TRUE(define(set, 1, {"<PTH>S.HR", "<FRM>uint16"}));
  ASSERT_NE(referrer->reference(), nullptr);
  EXPECT_EQ(referrer->reference(), set.getDescriptor(1));
  EXPECT_EQ(referrer->reference()->format, FormatUint16);

  // Dropped: no reference while the id is undefined.
  EXPECT_FALSE(define(set, 1, {"<PTH>a+b+c"}));
  EXPECT_EQ(set.getDescriptor(1), nullptr);
  EXPECT_EQ(referrer->reference(), nullptr);
  EXPECT_FALSE(referrer->hasReference());

  // Redefined with a reference of its own: a reference to a reference is
  // not followed.
  ASSERT_TRUE(define(set, 5, {"<PTH>Base", "<FRM>uint8"}));
  // Id 1 is now a reference to id 5, which would make id 2 a reference to a reference. It reports
  // no target until id 1 is a plain value again, and then recovers without being redefined.
  ASSERT_TRUE(define(set, 1, {"<REF>5"}));
  EXPECT_EQ(referrer->reference(), nullptr);
  ASSERT_TRUE(define(set, 1, {"<PTH>S.HR", "<FRM>uint8"}));
  EXPECT_EQ(referrer->reference(), set.getDescriptor(1));

  set.clear();
  EXPECT_EQ(set.size(), 0u);
  EXPECT_TRUE(set.getDescriptors("S.HR").empty());
}

TEST(ZmlDescriptor, ArraySupportAndMarkers) {
  struct Row {
    const char* version;
    bool opener;
    std::uint8_t flags;
  };
  // The flags are bits that add up. In these rows 2 needs an opener and at least 0112, 4 needs at
  // least 0113, and 1 appears when neither holds. "0113" with an opener therefore gives 4 + 2 = 6,
  // while an opener under 0102 changes nothing.
  const Row rows[] = {
      {"0102", false, 1}, {"0102", true, 1}, {"0112", false, 1}, {"0112", true, 2},
      {"0113", false, 4}, {"0113", true, 6}, {"0200", true, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.version) + (row.opener ? " with opener" : ""));
    ZmlDescriptor set;
    const char* v = row.version;
    // The four characters are packed with the first in the highest byte, so "0113" becomes
    // 0x30313133. Versions packed like this compare as numbers in the same order as their texts.
    set.setVersion((static_cast<std::uint32_t>(v[0]) << 24) |
                   (static_cast<std::uint32_t>(v[1]) << 16) |
                   (static_cast<std::uint32_t>(v[2]) << 8) | static_cast<std::uint32_t>(v[3]));
    if (row.opener) {
      ASSERT_TRUE(define(set, 9, {"<PTH>["}));
    }
    EXPECT_EQ(set.arraySupport(), row.flags);
  }

  ZmlDescriptor set;
  set.setVersion(kVersion0113);
  set.setVersion(kVersion0102);  // never lowered
  EXPECT_EQ(set.getVersion(), kVersion0113);
  EXPECT_EQ(set.getArrayOpener(), nullptr);
  // Id 20 is defined before id 10, yet 10 is expected as the closer: among several markers of one
  // kind the lowest id wins, not the first defined.
  ASSERT_TRUE(define(set, 20, {"<PTH>]"}));
  ASSERT_TRUE(define(set, 10, {"<PTH>]"}));
  ASSERT_TRUE(define(set, 30, {"<PTH>,"}));
  ASSERT_TRUE(define(set, 31, {"<PTH>}"}));
  ASSERT_TRUE(define(set, 40, {"<PTH>["}));
  EXPECT_EQ(set.getArrayCloser()->id, 10);
  EXPECT_EQ(set.getArraySeparator()->id, 30);
  EXPECT_EQ(set.getAliasCloser()->id, 31);
  EXPECT_EQ(set.getArrayOpener()->id, 40);
  // Once id 10 is an ordinary path, the look-up must fall back to the remaining closer, 20, and
  // not return the former one.
  ASSERT_TRUE(define(set, 10, {"<PTH>X"}));
  EXPECT_EQ(set.getArrayCloser()->id, 20);
}

TEST(ZmlDescriptor, DebugTextsAndCopies) {
  ZmlDescriptor set;
  ASSERT_TRUE(define(set, 5, {"<PTH>A", "<FRM>uint8", "<MOD>x/10,y*10"}));
  ASSERT_TRUE(define(set, 6, {"<FRM>dint8", "<REF>5"}));
  ASSERT_TRUE(define(set, 7, {"<PTH>A", "<FRM>uint16"}));
  // The last line is empty (the text ends in LF), then the others.
  EXPECT_EQ(set.getRawPathDescriptors()[0], "  5  <PTH>A <FRM>uint8 <MOD>x/10,y*10");

  ZmlDescriptor copy;
  copy.copy(set);
  // The source is emptied before the copy is examined. A reference, modifier or path entry that
  // still led into the source would show up in the checks below.
  set.clear();
  ASSERT_EQ(copy.size(), 3u);
  const PathDescriptor* referrer = copy.getDescriptor(6);
  EXPECT_EQ(referrer->reference(), copy.getDescriptor(5));
  EXPECT_DOUBLE_EQ(copy.getDescriptor(5)->decode(55), 5.5);
  ASSERT_EQ(copy.getDescriptors("A").size(), 2u);
  EXPECT_EQ(copy.getDescriptors("A")[1]->id, 7);
  // References in the copy follow redefinitions made in the copy, so they are resolved against its
  // own descriptors.
  ASSERT_TRUE(define(copy, 5, {"<PTH>A", "<FRM>int8"}));
  EXPECT_EQ(referrer->reference()->format, FormatInt8);
}

TEST(ZmlDescriptor, DefinitionsFromSeveralThreads) {
  LogCapture log;
  ZmlDescriptor set;
  set.setVersion(kVersion0113);
  // The two writers use separate id ranges, 1000 to 1099 and 2000 to 2099, but share the paths
  // T.P0 to T.P6. With 300 rounds over 100 ids, each id is defined three times, so redefinitions
  // run in parallel too.
  auto writer = [&set](std::uint16_t first) {
    for (std::uint16_t i = 0; i < 300; ++i) {
      const std::uint16_t id = static_cast<std::uint16_t>(first + i % 100);
      define(set, id,
             {"<PTH>T.P" + std::to_string(i % 7), "<FRM>uint8", "<REF>" + std::to_string(first)});
    }
  };
  std::thread a(writer, 1000);
  std::thread b(writer, 2000);
  std::size_t seen = 0;
  // This thread reads while the writers change the set. How many entries it sees depends on
  // timing, so the sum is not checked; the point is that the calls run alongside the definitions.
  for (int round = 0; round < 200; ++round) {
    seen += set.getDescriptors("T.P3").size();
    set.arraySupport();
    set.getDescriptors();
  }
  // Both threads have to end before the size is read, and before the set they hold by reference
  // goes out of scope. Two ranges of 100 ids then give exactly 200.
  a.join();
  b.join();
  EXPECT_EQ(set.size(), 200u);
  (void)seen;
}

}  // namespace
