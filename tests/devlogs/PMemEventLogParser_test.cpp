// The device event log parser over event log areas and records made by the
// event log fixtures: the area walk (newest slice first, open and damaged
// areas), record decoding by type and size, time stamps from the start
// time and the ticks, and damaged start time records.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "devlogs/EventLogFixture.h"
#include "devlogs/PMemEventLogParser.h"
#include "support/LogCapture.h"

namespace {

using namespace EventLogFixture;
using Logging::PMemEventLogParser;
using TestSupport::LogCapture;
namespace pt = boost::property_tree;

// A default ptime is not-a-date-time. Its text is taken from the parser's own formatter, so the
// tests do not fix how an unknown time is spelled.
const std::string kUnknownTime = PMemEventLogParser::TimeToString(boost::posix_time::ptime());

// The name ev comes back as the bracketed prefix of the log messages that the tests look for. The
// base must be the one the image was built with.
bool parse(pt::ptree& out, const Bytes& image, unsigned base = 0) {
  return PMemEventLogParser::parseArea(out, base, image.data(), static_cast<unsigned>(image.size()),
                                       "ev");
}

// The records decoded into one slice, as the parser files them.
pt::ptree decode(const std::vector<Bytes>& records) {
  // Feeds the records straight to the parser, with no area around them. newSlice has to come
  // first, as it makes the node that the records are filed under; the return value is a copy, so
  // it outlives the parser.
  PMemEventLogParser parser;
  parser.newSlice(0);
  for (const Bytes& r : records)
    parser.processDataBuffer(r.data(), static_cast<unsigned>(r.size()));
  return parser.getLog().get_child("EventLog.Slice");
}

TEST(PMemEventLogArea, OneSliceGivesItsStartTimeAndTimeStamps) {
  // The same area is built and read at two base addresses, and the decoded result must not depend
  // on the base.
  for (const unsigned base : {0u, 0x1000u}) {
    SCOPED_TRACE(base);
    // The event comes 65536 - 32768 = 32768 ticks after the start record. At 32768 ticks a second
    // that is 1 s, so 10:20:30 becomes 10:20:31.
    const Bytes image =
        areaImage({{startTime(32768, 2024, 3, 5, 10, 20, 30), record(kAntError, 65536)}}, base);
    pt::ptree out;
    LogCapture log;
    ASSERT_TRUE(parse(out, image, base));
    EXPECT_TRUE(
        log.has(LOG_LEVEL_DEBUG, "[ev] PMemEventLogParser::parseArea: Number of log entries 1"));
    // EventLog is the only node added at the top; the slices hang below it.
    ASSERT_EQ(out.size(), 1u);
    const pt::ptree& eventLog = out.get_child("EventLog");
    ASSERT_EQ(eventLog.count("Slice"), 1u);
    const pt::ptree& slice = eventLog.get_child("Slice");
    EXPECT_EQ(slice.get<std::string>("SliceNumber"), "0");
    EXPECT_EQ(slice.get<std::string>("StartTime"), "2024-03-05 10:20:30");
    EXPECT_EQ(slice.get<std::string>("AntError.TimeStamp"), "2024-03-05 10:20:31");
    // In record order.
    auto it = slice.begin();
    EXPECT_EQ((it++)->first, "SliceNumber");
    EXPECT_EQ((it++)->first, "StartTime");
    EXPECT_EQ((it++)->first, "AntError");
    EXPECT_EQ(it, slice.end());
  }
}

// No slices is a success, not an error, and not even an empty EventLog node is added.
TEST(PMemEventLogArea, EmptyAreaLeavesTheOutputAsItWas) {
  pt::ptree out;
  out.put("kept", "yes");
  EXPECT_TRUE(parse(out, areaImage({})));
  EXPECT_EQ(out.get<std::string>("kept"), "yes");
  EXPECT_EQ(out.size(), 1u);
}

TEST(PMemEventLogArea, DamagedOrTooSmallAreaFailsAndLeavesTheOutput) {
  Bytes badCheck = areaImage({{record(kAntError, 1)}});
  // Inverting one byte ahead of the slices is enough for the checksum test to fail.
  badCheck[17] ^= 0xFF;
  const Bytes tooSmall(18, 0);
  // The cast gives both pointers the type const Bytes*; without it the list would mix two pointer
  // types and the loop would not compile.
  for (const Bytes* image : {static_cast<const Bytes*>(&badCheck), &tooSmall}) {
    pt::ptree out;
    out.put("kept", "yes");
    LogCapture log;
    EXPECT_FALSE(parse(out, *image));
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR,
                        "[ev] PMemEventLogParser::parseArea: Invalid PMem dump (checksum failed)"));
    EXPECT_EQ(out.get<std::string>("kept"), "yes");
  }
  pt::ptree out;
  // A null pointer is refused whatever size comes with it.
  EXPECT_FALSE(PMemEventLogParser::parseArea(out, 0, nullptr, 100, "ev"));
}

// areaImage takes the slices oldest first, while the parser numbers them from the newest, so the
// second slice given here comes out as number 0. An open area must give the same result as a
// closed one.
TEST(PMemEventLogArea, SlicesComeNewestFirstAndOlderOnesKeepTheStartTime) {
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open);
    // The older slice has no start time of its own: it takes the one of
    // the newer slice read before it, from a tick base of 0.
    const Bytes image =
        areaImage({{record(kAntNotify, 3 * 32768)},
                   {startTime(0, 2023, 12, 31, 23, 59, 0), record(kAntError, 32768)}},
                  0, open);
    pt::ptree out;
    ASSERT_TRUE(parse(out, image));
    // Pointers into the tree stay valid here because out is not changed after the parse.
    std::vector<const pt::ptree*> slices;
    for (const auto& [key, node] : out.get_child("EventLog")) {
      EXPECT_EQ(key, "Slice");
      slices.push_back(&node);
    }
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[0]->get<unsigned>("SliceNumber"), 0u);
    EXPECT_EQ(slices[0]->get<std::string>("AntError.TimeStamp"), "2023-12-31 23:59:01");
    EXPECT_EQ(slices[1]->get<unsigned>("SliceNumber"), 1u);
    // 3 * 32768 ticks from base 0 are 3 s after 23:59:00.
    EXPECT_EQ(slices[1]->get<std::string>("AntNotify.TimeStamp"), "2023-12-31 23:59:03");
  }
}

TEST(PMemEventLogArea, EverySliceGetsItsNodeEvenWithoutRecords) {
  const Bytes image = areaImage({{}, {record(kAntError, 0)}, {}});
  pt::ptree out;
  ASSERT_TRUE(parse(out, image));
  // Two of the three slices hold no records and still count.
  EXPECT_EQ(out.get_child("EventLog").count("Slice"), 3u);
}

TEST(PMemEventLogArea, InvalidStartTimeIsSkippedAndTheLogKept) {
  // 30 February: the record is logged and dropped; the events around it
  // stay, those after it without a known time until the next start time.
  const Bytes image = areaImage({{startTime(0, 2024, 3, 5, 10, 0, 0), record(kAntError, 32768),
                                  startTime(0, 2024, 2, 30, 8, 0, 0), record(kAntNotify, 32768),
                                  startTime(0, 2024, 3, 6, 9, 0, 0), record(kAntError, 65536)}});
  pt::ptree out;
  LogCapture log;
  ASSERT_TRUE(parse(out, image));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR,
                      "[ev] PMemEventLogParser::processDataBuffer: invalid start time 2024-2-30, "
                      "record skipped"));
  const pt::ptree& slice = out.get_child("EventLog.Slice");
  // Two of the three start records are filed; the one for 30 February leaves no node.
  EXPECT_EQ(slice.count("StartTime"), 2u);
  EXPECT_EQ(slice.count("AntError"), 2u);
  // The refused start time also ends the validity of the one before it: the event is not dated
  // from 5 March, which would be plausible but wrong.
  EXPECT_EQ(slice.get<std::string>("AntNotify.TimeStamp"), kUnknownTime);
  // A path lookup such as AntError.TimeStamp finds only the first child of that name, so both
  // stamps are collected by walking the slice.
  std::vector<std::string> stamps;
  for (const auto& [key, node] : slice)
    if (key == "AntError") stamps.push_back(node.get<std::string>("TimeStamp"));
  // 32768 ticks after 10:00:00 give 10:00:01, and 65536 ticks after the next valid start,
  // 09:00:00, give 09:00:02.
  EXPECT_EQ(stamps, (std::vector<std::string>{"2024-03-05 10:00:01", "2024-03-06 09:00:02"}));
}

struct StampCase {
  const char* name;
  // Tick count in the start record; the event's time is measured from here.
  std::uint32_t baseTick;
  std::uint32_t tick;
  const char* expected;
};

class PMemEventLogStamp : public ::testing::TestWithParam<StampCase> {};

// The stamp is the start time, 10:20:30 in all cases, plus (tick - baseTick) / 32768 seconds, cut
// to whole milliseconds.
TEST_P(PMemEventLogStamp, IsTheStartPlusTheTicks) {
  const StampCase& c = GetParam();
  const pt::ptree slice =
      decode({startTime(c.baseTick, 2024, 3, 5, 10, 20, 30), record(kAntError, c.tick)});
  EXPECT_EQ(slice.get<std::string>("AntError.TimeStamp"), c.expected);
}

// 32 ticks are 0.98 ms and vanish, 33 are 1.007 ms and give .001. 0xFFFF8000 ticks are 131071 s,
// or 36:24:31, which leads to 22:45:01 on the next day. In the wrapped case 0x8000 - 0xFFFF0000 is
// 0x18000 in unsigned 32-bit arithmetic, that is 3 s.
INSTANTIATE_TEST_SUITE_P(
    Ticks, PMemEventLogStamp,
    ::testing::Values(StampCase{"HalfSecond", 0, 16384, "2024-03-05 10:20:30.500"},
                      StampCase{"FractionBelowOneMillisecondDropped", 0, 32, "2024-03-05 10:20:30"},
                      StampCase{"MillisecondsTruncated", 0, 33, "2024-03-05 10:20:30.001"},
                      // Past 2^32 / 1000 ticks (about 131 s) a 32-bit product would overflow.
                      StampCase{"TwoHundredSeconds", 0, 200u * 32768u, "2024-03-05 10:23:50"},
                      StampCase{"NearlyThe32BitRange", 0, 0xFFFF8000u, "2024-03-06 22:45:01"},
                      // A counter that wrapped since the start time.
                      StampCase{"WrappedCounter", 0xFFFF0000u, 0x8000u, "2024-03-05 10:20:33"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PMemEventLogRecord, BeforeAnyStartTimeTheTimeIsUnknown) {
  const pt::ptree slice = decode({record(kAntError, 5)});
  EXPECT_EQ(slice.get<std::string>("AntError.TimeStamp"), kUnknownTime);
}

TEST(PMemEventLogRecord, StartTimeWithoutTimeOfDayIsMarked) {
  struct Case {
    // How many of hour, minute and second the record holds after the date. Those absent count as
    // zero, and only a record with none of them gets the asterisk.
    unsigned timeFields;
    const char* expected;
  };
  for (const Case& c : {Case{0, "2024-03-05 00:00:00*"}, Case{1, "2024-03-05 10:00:00"},
                        Case{2, "2024-03-05 10:20:00"}, Case{3, "2024-03-05 10:20:30"}}) {
    SCOPED_TRACE(c.timeFields);
    const pt::ptree slice = decode({startTime(0, 2024, 3, 5, 10, 20, 30, c.timeFields)});
    EXPECT_EQ(slice.get<std::string>("StartTime"), c.expected);
  }
  // Shorter than a date: only the tick base is taken.
  const pt::ptree slice =
      decode({startTime(0, 2024, 3, 5, 10, 20, 30), record(kStartTime, 32768, {0xE8, 0x07, 3}),
              record(kAntError, 65536)});
  // The short record adds no second StartTime node.
  EXPECT_EQ(slice.count("StartTime"), 1u);
  // The base moved to 32768 while the date stayed, so 65536 is 1 s after 10:20:30. With the old
  // base of 0 it would be 10:20:32.
  EXPECT_EQ(slice.get<std::string>("AntError.TimeStamp"), "2024-03-05 10:20:31");
}

struct FieldCase {
  const char* name;
  Bytes record;
  // Name of the child that the record must create in the slice.
  const char* key;
  std::vector<std::pair<std::string, std::string>> fields;  // besides TimeStamp
};

class PMemEventLogFields : public ::testing::TestWithParam<FieldCase> {};

// Compares the fields as an ordered list, so a missing, an extra and a misplaced field each fail.
// TimeStamp has to come first and is then skipped.
TEST_P(PMemEventLogFields, AreThoseTheRecordHolds) {
  const FieldCase& c = GetParam();
  const pt::ptree slice = decode({c.record});
  ASSERT_EQ(slice.count(c.key), 1u);
  const pt::ptree& node = slice.get_child(c.key);
  std::vector<std::pair<std::string, std::string>> got;
  auto it = node.begin();
  // Must stop the test here, as the next line reads through the iterator.
  ASSERT_NE(it, node.end());
  EXPECT_EQ(it->first, "TimeStamp");
  for (++it; it != node.end(); ++it) got.emplace_back(it->first, it->second.data());
  EXPECT_EQ(got, c.fields);
}

// Joins the pieces of a payload; a braced list such as {7} stands for single raw bytes.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Sizes in the case names include the five bytes ahead of the payload, so one payload byte makes
// six. A field is given only when it is complete: eight bytes hold the line number and half of the
// file number, and only LineNumber appears. In a ten-byte Trace the single byte after the two
// numbers is the Value, not a file name, and a zero there gives neither. A text built with false,
// the last thing in its record, still comes out whole.
INSTANTIATE_TEST_SUITE_P(
    Types, PMemEventLogFields,
    ::testing::Values(
        FieldCase{"BufferFullBare", record(kInternalBufferFull, 0, {1}), "InternalBufferFull", {}},
        FieldCase{"BufferFullCount",
                  record(kInternalBufferFull, 0, u16(513)),
                  "InternalBufferFull",
                  {{"Count", "513"}}},
        FieldCase{"AssertSixBytes", record(kAssert, 0, {1}), "Assert", {}},
        FieldCase{"AssertEightBytes",
                  record(kAssert, 0, cat({u16(42), {7}})),
                  "Assert",
                  {{"LineNumber", "42"}}},
        FieldCase{"AssertNineBytes",
                  record(kAssert, 0, cat({u16(42), u16(3)})),
                  "Assert",
                  {{"LineNumber", "42"}, {"FileNumber", "3"}}},
        FieldCase{"AssertFileName",
                  record(kAssert, 0, cat({u16(42), u16(3), text("main.c")})),
                  "Assert",
                  {{"LineNumber", "42"}, {"FileNumber", "3"}, {"FileName", "main.c"}}},
        FieldCase{"AssertFileNameToTheEnd",
                  record(kAssert, 0, cat({u16(1), u16(2), text("ab", false)})),
                  "Assert",
                  {{"LineNumber", "1"}, {"FileNumber", "2"}, {"FileName", "ab"}}},
        FieldCase{"TraceTenBytesValueOnly",
                  record(kTrace, 0, cat({u16(1), u16(2), {'V'}})),
                  "Trace",
                  {{"LineNumber", "1"}, {"FileNumber", "2"}, {"Value", "V"}}},
        FieldCase{"TraceTenBytesZero",
                  record(kTrace, 0, cat({u16(1), u16(2), {0}})),
                  "Trace",
                  {{"LineNumber", "1"}, {"FileNumber", "2"}}},
        FieldCase{"TraceFileNameAndValue",
                  record(kTrace, 0, cat({u16(1), u16(2), text("a.c"), text("x")})),
                  "Trace",
                  {{"LineNumber", "1"}, {"FileNumber", "2"}, {"FileName", "a.c"}, {"Value", "x"}}},
        FieldCase{"TraceFileNameOnly",
                  record(kTrace, 0, cat({u16(1), u16(2), text("a.c")})),
                  "Trace",
                  {{"LineNumber", "1"}, {"FileNumber", "2"}, {"FileName", "a.c"}}},
        FieldCase{"TraceValueToTheEnd",
                  record(kTrace, 0, cat({u16(1), u16(2), text("a.c"), text("xy", false)})),
                  "Trace",
                  {{"LineNumber", "1"}, {"FileNumber", "2"}, {"FileName", "a.c"}, {"Value", "xy"}}},
        FieldCase{"AntErrorExtraBytes", record(kAntError, 0, {1, 2, 3}), "AntError", {}},
        FieldCase{"AntNotify", record(kAntNotify, 0), "AntNotify", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PMemEventLogRecord, ShortAndUnknownRecordsChangeNothing) {
  // One byte less than the five that the smallest record takes.
  const Bytes four{kAntError, 0, 0, 0};
  const pt::ptree slice = decode({four, record(1, 0, {1, 2, 3}), record(8, 0), record(0, 0)});
  EXPECT_EQ(slice.size(), 1u);  // SliceNumber only
  PMemEventLogParser parser;
  // No slice was begun on this parser, and a null buffer must be ignored although its size is not
  // zero.
  parser.processDataBuffer(nullptr, 10);
  // The EventLog node is there before any slice, only without children.
  EXPECT_EQ(parser.getLog().get_child("EventLog").size(), 0u);
}

TEST(PMemEventLogRecord, SeveralOfOneKindAreSeveralChildren) {
  const pt::ptree slice =
      decode({record(kAntError, 0), record(kAntError, 1), record(kAntError, 2)});
  // Records of one type are added side by side; a later one does not replace an earlier one.
  EXPECT_EQ(slice.count("AntError"), 3u);
}

// Asking for the log twice gives equal trees, and the parser can still go on: a slice begun
// afterwards is added to the first.
TEST(PMemEventLogParserState, GetLogDoesNotChangeTheParser) {
  PMemEventLogParser parser;
  parser.newSlice(0);
  const Bytes r = record(kAntError, 0);
  parser.processDataBuffer(r.data(), static_cast<unsigned>(r.size()));
  EXPECT_EQ(parser.getLog(), parser.getLog());
  parser.newSlice(1);
  EXPECT_EQ(parser.getLog().get_child("EventLog").count("Slice"), 2u);
}

TEST(PMemEventLogTimeText, UsesABlankForTheT) {
  using namespace boost::posix_time;
  // 250 ms must show as three digits, .250.
  const ptime t(boost::gregorian::date(2024, 3, 5), hours(10) + milliseconds(250));
  EXPECT_EQ(PMemEventLogParser::TimeToString(t), "2024-03-05 10:00:00.250");
}

}  // namespace
