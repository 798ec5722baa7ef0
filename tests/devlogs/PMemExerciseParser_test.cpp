// The exercise log parser over blocks, stored slices and memory images made
// by the exercise fixtures and the PMEM image builder: block dispatch, the
// descriptors block, slice framing and the parse summary, the dump walk,
// the sample definition lookups and the app record store.
#include <gtest/gtest.h>

#include <boost/property_tree/exceptions.hpp>
#include <sstream>

#include "HolvinePMem.h"
#include "core/Exceptions.h"
#include "devlogs/ExerciseFixture.h"
#include "devlogs/PMemExerciseParser.h"
#include "devlogs/PMemImageBuilder.h"
#include "support/LogCapture.h"

namespace {

using namespace ExerciseFixture;
using Holvine::LogContainer;
using Holvine::LogContainerFactory;
using Logging::PMemExerciseParser;
using TestSupport::LogCapture;
namespace pt = boost::property_tree;

// Built from the iterator range, so zero bytes in the slice are kept and do not end the text.
std::string sliceText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(PMemExerciseDispatch, BlocksReachTheirHandlers) {
  LogCapture log;
  PMemExerciseParser parser(builtinLogOptions(), "p");
  // The first byte of a block is its id and selects the handler; the handler gets the bytes after
  // it.
  const Bytes descriptors = descriptorsBlock({{5, 0, 1}});
  parser.processDataBuffer(descriptors.data(), static_cast<unsigned>(descriptors.size()));
  ASSERT_EQ(parser.paramDescriptors().size(), 1u);
  // Only the block id, so the handler for periodic data is reached with a size of 0 and reports
  // that.
  const unsigned char periodicWithoutRecord[] = {2};
  parser.processDataBuffer(periodicWithoutRecord, 1);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "[p] PMemExerciseParser::processPeriodic: size == 0"));
  // An id without a handler is traced and skipped; it is not an error.
  const unsigned char unknown[] = {9, 1, 2};
  parser.processDataBuffer(unknown, 3);
  EXPECT_TRUE(log.has(LOG_LEVEL_TRACE,
                      "[p] PMemExerciseParser::processDataBuffer: unhandled data block id 9"));
  // With a size of 0 there is not even an id to read, and the call must simply return.
  parser.processDataBuffer(unknown, 0);
  // None of these calls decoded a sample, so no Samples node may exist.
  EXPECT_FALSE(parser.getLog()->hasProperty("Samples"));
}

struct DescriptorCase {
  const char* name;
  Bytes payload;  // after the block id
  std::size_t expected;
};

class DescriptorsBlock : public ::testing::TestWithParam<DescriptorCase> {};

// A first call stores one descriptor, so the cases that expect 0 show that the old table was
// dropped and not just left empty.
TEST_P(DescriptorsBlock, TakesTheEntriesThatFit) {
  PMemExerciseParser parser(builtinLogOptions(), "d");
  // The + 1 steps over the block id, as processDescriptors takes the payload alone. The 8 bytes
  // are a two-byte count and one six-byte entry. The temporary block lives until the call has
  // returned.
  parser.processDescriptors(descriptorsBlock({{1, 0, 4}}).data() + 1, 8);  // replaced below
  ASSERT_EQ(parser.paramDescriptors().size(), 1u);
  const Bytes& p = GetParam().payload;
  parser.processDescriptors(p.data(), static_cast<unsigned>(p.size()));
  EXPECT_EQ(parser.paramDescriptors().size(), GetParam().expected);
}

// Writes the count low byte first and fills the rest with each byte's own index. The size must be
// at least 2, since the count is written in any case.
Bytes payload(std::uint16_t count, std::size_t size) {
  Bytes p(size, 0);
  p[0] = static_cast<std::uint8_t>(count);
  p[1] = static_cast<std::uint8_t>(count >> 8);
  for (std::size_t i = 2; i < size; ++i) p[i] = static_cast<std::uint8_t>(i);
  return p;
}

// The result is the smaller of the count and (size - 2) / 6, rounded down. Five counted in 14
// bytes give 2, two counted in 20 bytes give 2 although three would fit, and 0xFFFF counted in 62
// bytes give 10. One byte is too short for the count and gives none.
INSTANTIATE_TEST_SUITE_P(Sizes, DescriptorsBlock,
                         ::testing::Values(DescriptorCase{"Empty", {}, 0},
                                           DescriptorCase{"OneByte", {3}, 0},
                                           DescriptorCase{"CountOnly", payload(1, 2), 0},
                                           DescriptorCase{"CountZero", payload(0, 20), 0},
                                           DescriptorCase{"FiveInFourteen", payload(5, 14), 2},
                                           DescriptorCase{"TwoInTwenty", payload(2, 20), 2},
                                           DescriptorCase{"ManyCounted", payload(0xFFFF, 62), 10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PMemExerciseDispatch, DescriptorEntriesAreDecoded) {
  LogCapture log;
  PMemExerciseParser parser(builtinLogOptions(), "d");
  // The values have different low and high bytes, so reading 0x0102 in the wrong byte order would
  // give 0x0201 and fail.
  const Bytes block = descriptorsBlock({{26, 0x0102, 1}, {0x1234, 7, 0x0504}});
  parser.processDataBuffer(block.data(), static_cast<unsigned>(block.size()));
  ASSERT_EQ(parser.paramDescriptors().size(), 2u);
  EXPECT_EQ(parser.paramDescriptors()[0].sampleId, 26);
  EXPECT_EQ(parser.paramDescriptors()[0].offset, 0x0102);
  EXPECT_EQ(parser.paramDescriptors()[1].sampleId, 0x1234);
  EXPECT_EQ(parser.paramDescriptors()[1].size, 0x0504);
  // An empty payload is reported as an error and still clears the two descriptors stored before.
  parser.processDescriptors(block.data(), 0);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "[d] PMemExerciseParser::processDescriptors: size == 0"));
  EXPECT_TRUE(parser.paramDescriptors().empty());
}

// ---- Stored slices ---------------------------------------------------------

struct SliceCase {
  const char* name;
  Bytes bytes;
  bool ok;
  // Bytes taken from the slice, counting the two-byte lengths, up to where reading stopped.
  unsigned parsed;
};

class StoredSlice : public ::testing::TestWithParam<SliceCase> {};

// Runs each slice through both overloads of parseSlice, from memory in the raw layout and from a
// stream in the zml layout. Both must agree on success and on the number of bytes parsed, and both
// write a summary, even for a slice that fails.
TEST_P(StoredSlice, FramingAndSummaryFromBufferAndStream) {
  const SliceCase& c = GetParam();
  const pt::ptree options = builtinLogOptions();
  for (const auto kind : {LogContainer::CONTAINER_PTREE, LogContainer::CONTAINER_JSON}) {
    auto root = LogContainerFactory::create(kind);
    EXPECT_EQ(
        PMemExerciseParser::parseSlice(root, c.bytes.data(), c.bytes.size(), options, "s", false),
        c.ok);
    EXPECT_EQ(root->getUint("zml.DeviceLog.parsingResume.binarySize"), c.bytes.size());
    EXPECT_EQ(root->getUint("zml.DeviceLog.parsingResume.parsedSize"), c.parsed);

    auto streamed = LogContainerFactory::create(kind);
    std::istringstream in(sliceText(c.bytes));
    EXPECT_EQ(PMemExerciseParser::parseSlice(streamed, in, c.bytes.size(), options, "s", true),
              c.ok);
    EXPECT_EQ(streamed->getUint("zml.DeviceLog.parsingResume.parsedSize"), c.parsed);
  }
}

// A slice is a row of records, each a two-byte length, low byte first, and that many bytes; length
// 0 ends it. RecordThenEnd takes 2 + 3 + 2 = 7 bytes. RecordCutShort announces 5 bytes with one
// left, so only its length counts: 2. LengthPastEnd has a whole record of 3 bytes and then a
// length that cannot be met, so 5. A slice may end without the zero length, and bytes after that
// length are ignored.
INSTANTIATE_TEST_SUITE_P(
    Framing, StoredSlice,
    ::testing::Values(SliceCase{"RecordThenEnd", {3, 0, 9, 1, 2, 0, 0}, true, 7},
                      SliceCase{"RecordCutShort", {5, 0, 0x41}, false, 2},
                      SliceCase{"SingleByte", {3}, false, 0},
                      SliceCase{"NoTerminator", {1, 0, 9}, true, 3},
                      SliceCase{"EndBeforeTrailingBytes", {0, 0, 7, 7, 7}, true, 2},
                      SliceCase{"LengthPastEnd", {1, 0, 9, 0xFF, 0xFF, 1}, false, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoredSliceSummary, EmptySliceFailsAndBufferZmlWritesNoSummary) {
  LogCapture log;
  const pt::ptree options = builtinLogOptions();
  auto root = LogContainerFactory::create(LogContainer::CONTAINER_PTREE);
  EXPECT_FALSE(PMemExerciseParser::parseSlice(root, nullptr, 0, options, "e", false));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "[e] PMemExerciseParser::parseSlice: Sanity check failed"));
  // The check comes before anything is written, so the same root can serve the next call.
  EXPECT_TRUE(root->empty());

  // The slice is 133 bytes long: a length of 2, the block id, 128 bytes of header and the closing
  // length of 2.
  const Bytes slice = storedSlice({headerBlock({}, HeaderLayout::V128)});
  EXPECT_TRUE(PMemExerciseParser::parseSlice(root, slice.data(), slice.size(), options, "e", true));
  EXPECT_TRUE(root->hasProperty("zml.DeviceLog.Header"));
  // This pairing, a buffer with the zml layout, is the one that leaves the summary out; the counts
  // go to the debug log only.
  EXPECT_FALSE(root->hasProperty("zml.DeviceLog.parsingResume"));
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG,
                      "[e] PMemExerciseParser::parseSlice: Receiced=133 Parsed=133 bytes"));
}

TEST(StoredSliceSummary, StreamEndingEarlyIsACutSlice) {
  const Bytes slice = storedSlice({headerBlock({}, HeaderLayout::V128)});
  // The call below announces the full 133 bytes, but the stream ends after 40.
  std::istringstream in(sliceText(slice).substr(0, 40));
  auto root = LogContainerFactory::create(LogContainer::CONTAINER_PTREE);
  EXPECT_FALSE(
      PMemExerciseParser::parseSlice(root, in, slice.size(), builtinLogOptions(), "s", false));
  EXPECT_FALSE(root->hasProperty("header"));
  // Only the length of the first record was taken. The record itself is incomplete, so no part of
  // the header is decoded from it.
  EXPECT_EQ(root->getUint("zml.DeviceLog.parsingResume.parsedSize"), 2u);
}

TEST(StoredSliceLayout, RawAndZmlPlacement) {
  const Bytes slice = storedSlice({headerBlock({}, HeaderLayout::V128)});
  const pt::ptree options = builtinLogOptions();
  for (const auto kind : {LogContainer::CONTAINER_PTREE, LogContainer::CONTAINER_JSON}) {
    auto raw = LogContainerFactory::create(kind);
    ASSERT_TRUE(
        PMemExerciseParser::parseSlice(raw, slice.data(), slice.size(), options, "", false));
    EXPECT_TRUE(raw->hasProperty("header.DateTime"));
    // Sections for which the slice had no data are left out instead of being written as empty
    // arrays.
    EXPECT_FALSE(raw->hasProperty("Samples"));
    EXPECT_FALSE(raw->hasProperty("Apps"));
    EXPECT_FALSE(raw->hasProperty("IBI"));

    auto zml = LogContainerFactory::create(kind);
    zml->setInt("zml.DeviceLog.old", 1);  // replaced by the parser
    ASSERT_TRUE(PMemExerciseParser::parseSlice(zml, slice.data(), slice.size(), options, "", true));
    EXPECT_TRUE(zml->hasProperty("zml.DeviceLog.Header.DateTime"));
    // The zml layout spells the name Header with a capital; the lower-case name belongs to the raw
    // layout.
    EXPECT_FALSE(zml->hasProperty("zml.DeviceLog.header"));
    EXPECT_FALSE(zml->hasProperty("zml.DeviceLog.old"));
    EXPECT_FALSE(zml->hasProperty("zml.DeviceLog.R-R"));
  }
}

TEST(StoredSliceLayout, HeaderBlockIsReadableBeforeFinalize) {
  PMemExerciseParser parser(builtinLogOptions(), "h");
  // Null until a header block has been processed, so a caller has to check for it.
  EXPECT_EQ(parser.getHeaderBlock(), nullptr);
  const Bytes block = headerBlock({}, HeaderLayout::V128);
  parser.processDataBuffer(block.data(), static_cast<unsigned>(block.size()));
  ASSERT_NE(parser.getHeaderBlock(), nullptr);
  EXPECT_EQ(parser.getHeaderBlock()->getString("DateTime"), "2024-06-15T08:30:05");
}

// ---- Memory images ---------------------------------------------------------

constexpr std::uint32_t kDataSize = 4096;

// Places the ring right behind the first 18 bytes and makes the image just long enough for both.
// The slices are given oldest first, each as a list of blocks.
PMemFixture::ImageBuilder imageWith(const std::vector<std::vector<Bytes>>& slices,
                                    bool open = false) {
  PMemFixture::ImageBuilder image(18 + kDataSize, 0, kDataSize);
  std::vector<PMemFixture::SliceSpec> specs;
  for (const auto& entries : slices) specs.push_back({entries});
  image.putRing(18, specs, open);
  return image;
}

// Parses the whole image from base 0 with its real length for both size arguments. Exceptions pass
// through to the test.
bool walk(const PMemFixture::ImageBuilder& image, pt::ptree& out, const pt::ptree& options) {
  // An exact-size copy, so a read past the image is caught by the sanitizer.
  std::vector<unsigned char> bytes(image.image().begin(), image.image().end());
  return PMemExerciseParser::parseDump(out, bytes.data(), 0, static_cast<unsigned>(bytes.size()),
                                       static_cast<unsigned>(bytes.size()), options, "dump");
}

TEST(PMemExerciseDump, EmptyRingLeavesOutUnchanged) {
  LogCapture log;
  pt::ptree out;
  out.put("kept", 1);
  EXPECT_TRUE(walk(imageWith({}), out, builtinLogOptions()));
  EXPECT_EQ(out.size(), 1u);
  EXPECT_TRUE(
      log.has(LOG_LEVEL_INFO, "[dump] PMemExerciseParser::parseDump: Number of exercises: 0"));
}

TEST(PMemExerciseDump, TwoClosedSlicesGiveTwoLogsOldestFirst) {
  LogCapture log;
  HeaderFields older, newer;
  older.day = 1;
  newer.day = 2;
  StandardValues values;
  // Milliseconds; the sample has to show 2.0 s.
  values.timeMs = 2000;
  const auto image = imageWith({
      {headerBlock(older, HeaderLayout::V128), descriptorsBlock(standardDescriptors()),
       standardPeriodicBlock(values)},
      {headerBlock(newer, HeaderLayout::V128)},
  });
  pt::ptree out;
  out.put("kept", 1);
  ASSERT_TRUE(walk(image, out, builtinLogOptions()));
  ASSERT_EQ(out.count("log"), 2u);
  // Points at the kept node, which was there first, so the increment below moves on to the first
  // log.
  auto it = out.begin();
  EXPECT_EQ((++it)->second.get<std::string>("header.DateTime"), "2024-06-01T08:30:05");
  EXPECT_DOUBLE_EQ(it->second.get<double>("Samples.Sample.Time"), 2.0);
  // The logs come oldest first, 1 June before 2 June, unlike the slices of the event log.
  EXPECT_EQ((++it)->second.get<std::string>("header.DateTime"), "2024-06-02T08:30:05");
  // The second slice has no periodic block, so the samples of the first must not carry over into
  // its log.
  EXPECT_FALSE(it->second.get_child_optional("Samples"));
  // The iterator reports the end of the ring as an error code. It is logged at debug level only,
  // and the walk still succeeds.
  EXPECT_TRUE(log.has(
      LOG_LEVEL_DEBUG,
      "[dump] PMemExerciseParser::parseDump: errPMemSliceIterator_Next returned ERROR #7."));
  EXPECT_EQ(log.count("Device: ------------ New log."), 2u);
  EXPECT_EQ(PMem_Size(), 0u);  // no store is left current
}

TEST(PMemExerciseDump, OpenSliceIsReported) {
  LogCapture log;
  const auto image = imageWith({{headerBlock({}, HeaderLayout::V128)}}, true);
  pt::ptree out;
  // An unfinished recording is logged as an error but does not fail the parse, and its log is
  // kept.
  ASSERT_TRUE(walk(image, out, builtinLogOptions()));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "logger was not stopped and it may contain corrupt data"));
  EXPECT_EQ(out.count("log"), 1u);
}

TEST(PMemExerciseDump, OpenRingOfTwoSlicesGivesOneEmptyLog) {
  const auto image = imageWith(
      {{headerBlock({}, HeaderLayout::V128)}, {headerBlock({}, HeaderLayout::V128)}}, true);
  pt::ptree out;
  ASSERT_TRUE(walk(image, out, builtinLogOptions()));
  ASSERT_EQ(out.count("log"), 1u);
  EXPECT_TRUE(out.get_child("log").empty());
}

// The examples of the formats, decoded from one image: header repairs and
// units, the periodic units and a wrap of the time counter.
TEST(PMemExerciseDump, ExamplesDecodeFromAnImage) {
  HeaderFields header;
  // A year outside the accepted range resets the whole date to 1 January 1980, not just the year;
  // the time of day, 08:30:05, is kept.
  header.year = 2101;
  header.month = 5;
  header.day = 5;
  StandardValues first;
  first.timeMs = 131070000;
  first.hr = 120;
  first.speed = 500;
  first.latitude = 600000000;
  first.temperature = 215;
  // Starts as a copy, so the second sample differs from the first only in the fields set below.
  StandardValues second = first;
  second.timeMs = 2000;
  second.hr = 255;
  second.speed = 65535;
  second.latitude = 1000000000;
  second.temperature = -1001;
  const auto image =
      imageWith({{headerBlock(header, HeaderLayout::V128), descriptorsBlock(standardDescriptors()),
                  standardPeriodicBlock(first), standardPeriodicBlock(second)}});
  pt::ptree out;
  // Uses another option set than the default one; the expected units below belong to it.
  ASSERT_TRUE(walk(image, out, builtinLogOptions("2.0")));
  const pt::ptree& log = out.get_child("log");
  EXPECT_EQ(log.get<std::string>("header.DateTime"), "1980-01-01T08:30:05");
  EXPECT_DOUBLE_EQ(log.get<double>("header.HR.Avg"), 2.0);
  EXPECT_NEAR(log.get<double>("header.Speed.Avg"), 3.0, 1e-12);
  std::vector<const pt::ptree*> samples;
  for (const auto& child : log.get_child("Samples")) samples.push_back(&child.second);
  ASSERT_EQ(samples.size(), 2u);
  // 120 beats a minute are 2 a second, and a stored speed of 500 gives 5.0.
  EXPECT_DOUBLE_EQ(samples[0]->get<double>("HR"), 2.0);
  EXPECT_DOUBLE_EQ(samples[0]->get<double>("Speed"), 5.0);
  // 600000000 is 60 degrees in steps of 1e-7, or pi / 3 in radians.
  EXPECT_NEAR(samples[0]->get<double>("Latitude"), 1.0471975511965976, 1e-12);
  // 215 is 21.5 degrees Celsius in tenths; adding 273.15 gives 294.65 kelvin.
  EXPECT_NEAR(samples[0]->get<double>("Temperature"), 294.65, 1e-9);
  // The time fell from 131070000 to 2000 ms, which is taken as one wrap of a 32-bit counter at
  // 32768 ticks a second: 131072 s are added to the 2 s.
  EXPECT_DOUBLE_EQ(samples[1]->get<double>("Time"), 131074.0);
  // Values that mean no reading or are out of range give no property at all: 255 and 65535 are the
  // largest that one and two bytes can hold, 1000000000 would be a latitude of 100 degrees, and
  // -1001 would be -100.1 degrees Celsius.
  for (const char* dropped : {"HR", "Speed", "Latitude", "Temperature"})
    EXPECT_FALSE(samples[1]->get_child_optional(dropped)) << dropped;
}

// Unlike the event log parser, which returns false for a damaged area, parseDump throws here, so
// callers need a handler as well as a check of the result.
TEST(PMemExerciseDump, BadRatRaisesTheDumpError) {
  auto image = imageWith({{headerBlock({}, HeaderLayout::V128)}});
  image.image()[17] ^= 0x55;
  pt::ptree out;
  try {
    walk(image, out, builtinLogOptions());
    // Reached only if the walk returned normally.
    FAIL() << "no exception";
  } catch (const DeviceException& e) {
    EXPECT_STREQ(e.what(), "Invalid PMem dump. checksum failed");
  }
  std::vector<unsigned char> tiny(10, 0);
  EXPECT_THROW(PMemExerciseParser::parseDump(out, tiny.data(), 0, 10, 10, builtinLogOptions(), ""),
               DeviceException);
  EXPECT_THROW(PMemExerciseParser::parseDump(out, tiny.data(), 4, 10, 18, builtinLogOptions(), ""),
               DeviceException);
  // None of the three failed calls may have added anything.
  EXPECT_TRUE(out.empty());
}

// ---- Lookups and app records -------------------------------------------------

TEST(PMemExerciseLookups, SampleDefinitionsByIdAndName) {
  const PMemExerciseParser parser(builtinLogOptions(), "");
  const pt::ptree* cadence = parser.getPeriodicSampleDescriptor(26);
  ASSERT_NE(cadence, nullptr);
  EXPECT_EQ(cadence->get<std::string>("name"), "Cadence");
  // An id that is not defined gives null. Exceptions are for options that are themselves
  // malformed, as below.
  EXPECT_EQ(parser.getPeriodicSampleDescriptor(27), nullptr);
  ASSERT_NE(parser.getPeriodicSampleDescriptor("HR"), nullptr);
  EXPECT_EQ(parser.getPeriodicSampleDescriptor("HR")->get<unsigned>("id"), 5u);
  EXPECT_EQ(parser.getEpisodicSampleDescriptor(1), nullptr);

  pt::ptree broken = builtinLogOptions();
  // Put in front, so the lookup for id 5 meets the sample without an id before it can reach the
  // right one.
  broken.get_child("training.periodic").push_front({"sample", pt::ptree()});
  EXPECT_THROW(PMemExerciseParser(broken, "").getPeriodicSampleDescriptor(5), pt::ptree_bad_path);
  // The id is now present but is not a number, which changes the exception from a missing path to
  // bad data.
  broken.get_child("training.periodic").front().second.put("id", "x");
  EXPECT_THROW(PMemExerciseParser(broken, "").getPeriodicSampleDescriptor(5), pt::ptree_bad_data);
  EXPECT_THROW(PMemExerciseParser(pt::ptree(), "").getPeriodicSampleDescriptor(5),
               pt::ptree_bad_path);
}

TEST(PMemExerciseLookups, AppNumbersFollowStoringOrder) {
  LogCapture log;
  PMemExerciseParser parser(builtinLogOptions(), "a");
  // Each record is handed over to the parser as a unique_ptr, so every call has to make a new one.
  auto app = [](std::uint32_t id) {
    auto a = std::make_unique<PMemExerciseParser::AppData>();
    a->ruleId = id;
    a->name = "rule" + std::to_string(id);
    return a;
  };
  EXPECT_EQ(parser.storeAppData(app(7)), 1);
  // The number is the place in the storing order, counted from 1, and does not depend on the rule
  // id.
  EXPECT_EQ(parser.storeAppData(app(3)), 2);
  // 0 means the record was refused because its id is taken; being no valid number, it can be told
  // from success.
  EXPECT_EQ(parser.storeAppData(app(7)), 0);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR,
                      "[a] PMemExerciseParser::storeAppData: ruleId 7 is already stored!"));
  // The lookup goes by rule id, not by the number returned on storing, and the refused duplicate
  // does not disturb the entry.
  EXPECT_EQ(parser.getAppDataById(7)->name, "rule7");
  EXPECT_EQ(parser.getAppDataById(5), nullptr);
}

TEST(PMemExerciseLookups, FinalizeListsAppsInNumberOrder) {
  PMemExerciseParser parser(builtinLogOptions(), "a");
  auto first = std::make_unique<PMemExerciseParser::AppData>();
  first->ruleId = 9;
  first->name = "Pace";
  // Format -1 is written as Time, and the 10 of the second app as Float.
  first->format = -1;
  first->postfix = "/km";
  first->logged = true;
  auto second = std::make_unique<PMemExerciseParser::AppData>();
  second->ruleId = 2;
  second->name = "Power";
  second->format = 10;
  parser.storeAppData(std::move(first));
  parser.storeAppData(std::move(second));
  // The Apps array is read only after finalize, which turns the stored records into log entries.
  ASSERT_TRUE(parser.finalize());
  const auto apps = parser.getLog()->getArray("Apps");
  ASSERT_EQ(apps->size(), 2u);
  // The app stored first is first in the list although its id, 9, is the higher one.
  const auto pace = apps->getContainer(0);
  EXPECT_EQ(pace->getString("Name"), "Pace");
  EXPECT_EQ(pace->getUint("AppId"), 9u);
  EXPECT_EQ(pace->getString("Format"), "Time");
  EXPECT_EQ(pace->getString("Postfix"), "/km");
  // The prefix was never set, and an empty one is not written.
  EXPECT_FALSE(pace->hasProperty("Prefix"));
  EXPECT_EQ(pace->getString("Logged"), "True");
  // Flags are written as the texts True and False, and a flag that is off is still listed.
  EXPECT_EQ(pace->getString("Running"), "False");
  EXPECT_EQ(apps->getContainer(1)->getString("Format"), "Float");
}

}  // namespace
