// The log ring of DiveAbs over images from the ring image builder: the ring
// header and its check, the forward walk, the reverse walk after a broken
// link, slices across the wrap, and the chains that must end the walk.
#include <gtest/gtest.h>

#include <cstring>

#include "DiveTestSupport.h"
#include "support/LogCapture.h"
#include "tessarine/CspHost.h"

namespace DiveTest {
namespace {

using TestSupport::LogCapture;

constexpr std::uint32_t kDataStart = 410;
constexpr std::uint32_t kDataEnd = 60400;

RingImageBuilder fiveDives() {
  RingImageBuilder ring(modelLayout());
  for (int i = 1; i <= 5; ++i) ring.addDive(minuteDive(i));
  return ring;
}

TEST(DiveRing, FiveDivesComeInForwardOrder) {
  auto model = modelWith(fiveDives().image());
  const pt::ptree logs = parse(*model);
  EXPECT_EQ(minutes(logs), (std::vector<int>{1, 2, 3, 4, 5}));
  const pt::ptree& first = logs.begin()->second;
  EXPECT_EQ(first.get<std::string>("header.DateTime"), "2020-06-01T10:01:00");
  EXPECT_EQ(first.get<std::string>("Device.serial"), "12345678");
}

TEST(DiveRing, BrokenBackLinkTurnsToTheReverseWalk) {
  RingImageBuilder ring = fiveDives();
  const auto& s = ring.slices();
  ring.putSliceHeader(s[3], static_cast<std::uint16_t>(s[1]), static_cast<std::uint16_t>(s[4]));
  LogCapture log;
  auto model = modelWith(ring.image());
  EXPECT_EQ(minutes(parse(*model)), (std::vector<int>{1, 2, 3, 5, 4}));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Invalid previous slice offset " + std::to_string(s[2]) +
                                           "/" + std::to_string(s[1])));
}

TEST(DiveRing, BrokenReverseChainKeepsWhatWasFound) {
  RingImageBuilder ring = fiveDives();
  const auto& s = ring.slices();
  // Dive 3 breaks the forward walk; dive 4 does not link to dive 5.
  ring.putSliceHeader(s[2], 7, static_cast<std::uint16_t>(s[3]));
  ring.putSliceHeader(s[3], static_cast<std::uint16_t>(s[2]), static_cast<std::uint16_t>(s[0]));
  LogCapture log;
  auto model = modelWith(ring.image());
  EXPECT_EQ(minutes(parse(*model)), (std::vector<int>{1, 2, 5}));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Invalid next slice offset " + std::to_string(s[4])));
}

TEST(DiveRing, RingHeaderCheckOffByOneGivesNoDives) {
  for (int delta : {1, -1}) {
    RingImageBuilder ring = fiveDives();
    ring.checkDelta(delta);
    LogCapture log;
    auto model = modelWith(ring.image());
    EXPECT_TRUE(parse(*model).empty()) << delta;
    EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "Fart CRC failed")) << delta;
  }
}

TEST(DiveRing, NoLogsGivesNoDivesAndNoReverseWalk) {
  RingImageBuilder ring = fiveDives();
  ring.logs(0);
  LogCapture log;
  auto model = modelWith(ring.image());
  EXPECT_TRUE(parse(*model).empty());
  EXPECT_FALSE(log.contains("ReverseLog"));
}

TEST(DiveRing, RingHeaderFieldsAndCheckAreRead) {
  RingImageBuilder ring = fiveDives();
  auto model = modelWith(ring.image());
  const auto fart = model->GetFart();
  ASSERT_TRUE(fart.has_value());
  EXPECT_EQ(fart->tail, ring.slices().front());
  EXPECT_EQ(fart->last, ring.slices().back());
  EXPECT_EQ(fart->logs, 5);
}

TEST(DiveRing, SliceStartingTwoBytesBeforeTheEndIsReadAcrossTheWrap) {
  RingImageBuilder ring(modelLayout());
  ring.startAt(kDataEnd - 2);
  ring.addDive(minuteDive(7, 3));
  ring.addDive(minuteDive(8, 1));
  const Bytes image = ring.image();
  // The slice header straddles the end; the dive data begin two bytes
  // after the data area's first byte.
  EXPECT_EQ(image[kDataStart + 2], 0);  // block id of the header
  auto model = modelWith(image);
  const pt::ptree logs = parse(*model);
  EXPECT_EQ(minutes(logs), (std::vector<int>{7, 8}));
  EXPECT_EQ(logs.begin()->second.get_child("Samples").size(), 4u);  // first sample and 3 rows
}

// Sample rows of one- and two-byte values across the data area's end, at
// every byte of a row: the dive decodes as it does away from the end.
TEST(DiveRing, SampleRowsReadAcrossTheWrapAtEveryByte) {
  DiveData::TestHeader header;
  header.descriptors = {DiveRing::descriptor('d', 1, 0x11), DiveRing::descriptor('t', 2, 0x80),
                        DiveRing::descriptor('h', 3, 0x19)};
  Bytes rows;
  for (int index = 1; index <= 12; ++index) {
    DiveRing::putU16(rows, static_cast<std::uint16_t>(index * 301));
    if (index % 2 == 0) rows.push_back(static_cast<std::uint8_t>(20 - index));
    if (index % 3 == 0) DiveRing::putU16(rows, static_cast<std::uint16_t>(index * 4099));
  }
  DiveData data;
  data.testHeader(header).samples(1, 12, rows).state(0x01, 4);
  RingImageBuilder plain(modelLayout());
  plain.addDive(data);
  const pt::ptree expected = parse(*modelWith(plain.image()));
  ASSERT_EQ(expected.size(), 1u);
  const std::size_t diveBytes = 4 + data.bytes().size();
  for (std::size_t before = 1; before < diveBytes; ++before) {
    RingImageBuilder ring(modelLayout());
    ring.startAt(static_cast<std::uint32_t>(kDataEnd - before));
    ring.addDive(data);
    EXPECT_TRUE(parse(*modelWith(ring.image())) == expected) << before;
  }
}

TEST(DiveRing, SliceThatEndsAtItselfStartsTheReverseWalk) {
  RingImageBuilder ring = fiveDives();
  const auto& s = ring.slices();
  ring.putSliceHeader(s[2], static_cast<std::uint16_t>(s[1]), static_cast<std::uint16_t>(s[2]));
  LogCapture log;
  auto model = modelWith(ring.image());
  EXPECT_EQ(minutes(parse(*model)), (std::vector<int>{1, 2, 5, 4}));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Corrupted log chain (battery died middle of dive)"));
}

TEST(DiveRing, SliceOfOnlyItsHeaderAddsAnEmptyLog) {
  RingImageBuilder ring(modelLayout());
  ring.addDive(minuteDive(1));
  ring.addDive(Bytes{});
  ring.addDive(minuteDive(3));
  auto model = modelWith(ring.image());
  const pt::ptree logs = parse(*model);
  ASSERT_EQ(logs.size(), 3u);
  auto it = std::next(logs.begin());
  EXPECT_EQ(it->first, "log");
  EXPECT_TRUE(it->second.empty());
}

// A slice of 1 to 3 bytes cannot hold its own header: its dive size would
// wrap round to nearly 65,536 bytes. The forward walk treats it as a broken
// chain and the newer dives still come through the reverse walk.
TEST(DiveRing, SliceShorterThanItsHeaderIsABrokenChain) {
  for (std::uint16_t shortSize : {1, 2, 3}) {
    RingImageBuilder ring = fiveDives();
    const auto& s = ring.slices();
    ring.putSliceHeader(s[2], static_cast<std::uint16_t>(s[1]),
                        static_cast<std::uint16_t>(s[2] + shortSize));
    LogCapture log;
    auto model = modelWith(ring.image());
    EXPECT_EQ(minutes(parse(*model)), (std::vector<int>{1, 2, 5, 4})) << shortSize;
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "shorter than its header")) << shortSize;
  }
}

TEST(DiveRing, ShortSliceAlsoStopsTheReverseWalk) {
  RingImageBuilder ring = fiveDives();
  const auto& s = ring.slices();
  ring.tail(100);  // no forward walk
  ring.putSliceHeader(s[4], static_cast<std::uint16_t>(s[3]), static_cast<std::uint16_t>(s[4] + 3));
  LogCapture log;
  auto model = modelWith(ring.image());
  EXPECT_TRUE(parse(*model).empty());
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "shorter than its header"));
}

// A variable-size block whose declared body runs past the dive's end would
// underflow the bytes left; the dive fails, the others stay.
TEST(DiveRing, BlockRunningPastItsDiveDropsThatDiveOnly) {
  RingImageBuilder ring(modelLayout());
  ring.addDive(minuteDive(1));
  DiveData broken = minuteDive(2);
  broken.variableSize(200, 0, {1, 2, 3});
  ring.addDive(broken);
  ring.addDive(minuteDive(3));
  LogCapture log;
  auto model = modelWith(ring.image());
  EXPECT_EQ(minutes(parse(*model)), (std::vector<int>{1, 3}));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Variable size block of 202 bytes runs past the end"));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Log too small for log block ID 7"));
}

// A model's block parser that claims more bytes than are left fails its
// dive in the same way.
class OverreachingModel : public TestDiveModel {
 public:
  using TestDiveModel::TestDiveModel;
  std::uint32_t ParseState(std::uint32_t, std::uint32_t size, ptree&) override { return size + 1; }
};

TEST(DiveRing, ParserResultBeyondTheDiveFailsTheDive) {
  RingImageBuilder ring(modelLayout());
  DiveData withState = minuteDive(1);
  withState.state(1, 0);
  ring.addDive(withState);
  ring.addDive(minuteDive(2));
  const Bytes image = ring.image();
  OverreachingModel model;
  model.loadImage(image.data(), image.size());
  LogCapture log;
  EXPECT_EQ(minutes(parse(model)), (std::vector<int>{2}));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "runs past the end of the dive"));
}

// Slices that name each other both ways make a chain round the ring: the
// walk ends at the slice it has walked before instead of repeating dives
// up to the header's count.
TEST(DiveRing, ChainThatComesBackEndsTheWalkWithoutRepeats) {
  DiveAbs::Config small = TestDiveModel::defaultConfig();
  small.logAreaSize = 300;
  RingImageBuilder ring(modelLayout(small));
  const std::uint32_t a = ring.addDive(minuteDive(1));
  const std::uint32_t b = ring.addDive(minuteDive(2));
  ring.putSliceHeader(a, static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(b));
  ring.putSliceHeader(b, static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(a));
  ring.logs(200);
  LogCapture log;
  auto model = modelWith(ring.image(), small);
  // b now runs on over the zeroed rest of the ring up to a, and fails.
  EXPECT_EQ(minutes(parse(*model)), (std::vector<int>{1}));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Log chain returns to slice " + std::to_string(a)));
  EXPECT_EQ(log.count("ReverseLog: "), 1u);  // the newest is a, walked already
}

TEST(DiveRing, SlicesCoveringMoreThanTheRingEndTheWalk) {
  RingImageBuilder ring(modelLayout());
  const std::uint32_t a = ring.addDive(minuteDive(1));
  const std::uint32_t b = ring.addDive(minuteDive(2));
  // b claims almost all of the ring: a's bytes would be covered twice.
  ring.putSliceHeader(b, static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(a + 2));
  LogCapture log;
  auto model = modelWith(ring.image());
  EXPECT_EQ(minutes(parse(*model)), (std::vector<int>{1}));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Log slices cover more than the ring"));
}

// Rows without values take no bytes: a samples block of a few bytes may
// claim 65,535 rows. One walk decodes at most as many rows as the ring has
// data bytes; the dive that would exceed it is dropped.
TEST(DiveRing, SampleRowsAreBoundedByTheRingSize) {
  DiveAbs::Config small = TestDiveModel::defaultConfig();
  small.logAreaSize = 310;  // 300 data bytes
  RingImageBuilder ring(modelLayout(small));
  DiveData empty;
  empty.testHeader(DiveData::TestHeader{});
  DiveData first = empty;
  first.samples(0, 200, {});
  DiveData second = empty;
  second.samples(0, 101, {});
  ring.addDive(first);
  ring.addDive(second);
  LogCapture log;
  auto model = modelWith(ring.image(), small);
  const pt::ptree logs = parse(*model);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs.begin()->second.get_child("Samples").size(), 201u);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Log holds more samples than its ring has bytes (300)"));

  // Rows of a dive without a header count as well.
  RingImageBuilder bare(modelLayout(small));
  DiveData headless;
  headless.samples(0, 65535, {});
  bare.addDive(headless);
  auto other = modelWith(bare.image(), small);
  EXPECT_TRUE(parse(*other).empty());
}

TEST(DiveRing, TailOutsideTheDataAreaFallsBackToTheNewest) {
  RingImageBuilder ring = fiveDives();
  ring.tail(100);
  LogCapture log;
  auto model = modelWith(ring.image());
  EXPECT_EQ(minutes(parse(*model)), (std::vector<int>{5, 4, 3, 2, 1}));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Invalid next slice offset 100"));
}

TEST(DiveRing, ConfigurationOutsideTheImageGivesNoDives) {
  DiveAbs::Config config = TestDiveModel::defaultConfig();
  config.logAreaStart = 60000;
  config.logAreaSize = 6000;  // would end past 65,536
  TestDiveModel model(config);
  std::memset(model.GetMemoryPointer(), 0xFF, DiveAbs::kMemorySize);
  LogCapture log;
  EXPECT_TRUE(parse(model).empty());
  EXPECT_FALSE(model.IsValidLogOffset(60010));
  std::uint8_t byte = 1;
  model.ReadLog(&byte, 60010, 1);
  EXPECT_EQ(byte, 0);
}

// --- The ring's arithmetic ----------------------------------------------------

TEST(DiveRingArithmetic, OffsetsRunOnThroughTheRing) {
  TestDiveModel model;
  EXPECT_EQ(model.AddLogOffset(kDataEnd - 1, 1), kDataStart);
  EXPECT_EQ(model.AddLogOffset(kDataEnd - 2, 5), kDataStart + 3);
  EXPECT_EQ(model.AddLogOffset(kDataStart, 10), kDataStart + 10);
  LogCapture log;
  EXPECT_EQ(model.AddLogOffset(100, 5), 100u);  // outside: unchanged
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "Invalid log offset 410 <= 100 < 60400"));
  EXPECT_TRUE(model.IsValidLogOffset(kDataStart));
  EXPECT_FALSE(model.IsValidLogOffset(kDataEnd));
  EXPECT_FALSE(model.IsValidLogOffset(kDataStart - 1));
}

TEST(DiveRingArithmetic, SizesAndReadsWrap) {
  TestDiveModel model;
  EXPECT_EQ(model.CalculateLogSize(500, 600), 100);
  EXPECT_EQ(model.CalculateLogSize(kDataEnd - 2, kDataStart + 2), 4);
  std::uint8_t* memory = model.GetMemoryPointer();
  memory[kDataEnd - 1] = 0xA1;
  memory[kDataStart] = 0xB2;
  std::uint8_t bytes[2] = {};
  model.ReadLog(bytes, kDataEnd - 1, 2);
  EXPECT_EQ(bytes[0], 0xA1);
  EXPECT_EQ(bytes[1], 0xB2);
  // Offsets outside the data area are reduced into it.
  std::uint8_t far = 0;
  model.ReadLog(&far, kDataEnd + (kDataEnd - kDataStart) - 1, 1);
  EXPECT_EQ(far, 0xA1);
  model.ReadLog(&far, kDataStart - 1, 1);
  EXPECT_EQ(far, 0xA1);
}

TEST(DiveRingArithmetic, HistoryChecksums) {
  TestDiveModel model;
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 1};
  EXPECT_EQ(model.CalcCRC(bytes, 6), 1);
  EXPECT_TRUE(model.IsCrcOk(bytes, 6));
  const std::uint8_t wrong[] = {1, 2, 3, 4, 5, 6, 2};
  EXPECT_FALSE(model.IsCrcOk(wrong, 6));
  EXPECT_EQ(model.CalcCRC(bytes, 0), 0);
  EXPECT_EQ(model.CalcCRC(bytes, -3), static_cast<std::uint8_t>(-3));
}

TEST(DiveRingArithmetic, DeviceAlarmPositions) {
  TestDiveModel model;
  model.setAlarmIds({4, 9, 17});
  EXPECT_EQ(model.toDeviceAlarm(9), 1u);
  EXPECT_EQ(model.toDeviceAlarm(4), 0u);
  EXPECT_EQ(model.toDeviceAlarm(5), 0xFFFFFFFFu);
}

// A model made over a host alone.
class HostOnlyModel : public DiveAbs {
 public:
  HostOnlyModel() : DiveAbs(std::make_shared<Tessarine::CspHost>(), false) {}
  const Config& GetDeviceConfig() const override { return mConfig; }
  std::string getDeviceFamily() override { return "TestDive"; }
  std::uint32_t ParseLogHeader(std::uint32_t, std::uint32_t, ptree&) override { return 0; }

 private:
  Config mConfig = TestDiveModel::defaultConfig();
};

TEST(DiveRingArithmetic, VersionSerialAndCopies) {
  TestDiveModel model;
  EXPECT_EQ(model.GetDeviceSerialNumber(), "");
  model.SetVersion(1, 12, 3);
  EXPECT_EQ(model.GetDeviceVersion(), "1.12.3");
  model.GetMemoryPointer()[1234] = 0x5A;
  model.setSerialText("A1");
  model.setParamCount(3);
  TestDiveModel copy;
  copy = model;
  EXPECT_EQ(copy.GetMemoryPointer()[1234], 0x5A);
  EXPECT_EQ(copy.GetDeviceVersion(), "1.12.3");
  EXPECT_EQ(copy.GetDeviceSerialNumber(), "A1");
  EXPECT_EQ(copy.paramCount(), 3u);

  HostOnlyModel overHost;
  EXPECT_EQ(overHost.GetDeviceSerialNumber(), "xxxxxxxx");
}

}  // namespace
}  // namespace DiveTest
