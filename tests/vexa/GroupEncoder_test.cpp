// Group records: packing into chunks within the limit, the first chunk's
// offset, rejected values and records, member order in multi-group mode,
// counted arrays inside records, flattened member groups and repeat counts
// given as JSON.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "CodecFixture.h"
#include "support/LogCapture.h"
#include "vexa/GroupEncoder.h"

namespace {

using namespace BZML;
using boost::property_tree::ptree;
using VexaTest::define;
using VexaTestKit::hex;
namespace Json = Util::Json;

class GroupEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(define(*set, 1, {"<PTH>R.A", "<FRM>uint8"}));
    ASSERT_TRUE(define(*set, 2, {"<PTH>R.B", "<FRM>uint8"}));
    ASSERT_TRUE(define(*set, 10, {"<GRP>1,2"}));
  }

  std::vector<const PathDescriptor*> of(std::uint16_t id) const { return {set->getDescriptor(id)}; }

  // Adds value after value, each to the member expected next.
  static void addAll(GroupEncoder& g, const std::vector<std::pair<const PathDescriptor*, int>>& v,
                     std::uint64_t offset = 0) {
    for (const auto& [d, value] : v)
      ASSERT_TRUE(g.add({d}, ptree(std::to_string(value)), offset)) << d->id << "=" << value;
  }

  std::shared_ptr<ZmlDescriptor> set = std::make_shared<ZmlDescriptor>();
};

TEST_F(GroupEncoderTest, RecordsShareOneChunkWithoutLimit) {
  GroupEncoder g(set, set->getDescriptor(10), 0, false);
  const PathDescriptor* a = set->getDescriptor(1);
  const PathDescriptor* b = set->getDescriptor(2);
  addAll(g, {{a, 5}, {b, 6}, {a, 7}, {b, 8}});
  EXPECT_EQ(g.state(), GroupEncoder::Complete);
  EXPECT_TRUE(g.isReady());
  EXPECT_EQ(hex(g.getData()), "0A 04 05 06 07 08");
}

TEST_F(GroupEncoderTest, TheLimitSplitsChunksBetweenRecords) {
  const PathDescriptor* a = set->getDescriptor(1);
  const PathDescriptor* b = set->getDescriptor(2);
  GroupEncoder g(set, set->getDescriptor(10), 5, false);
  addAll(g, {{a, 5}, {b, 6}, {a, 7}, {b, 8}});
  EXPECT_EQ(hex(g.getData()), "0A 02 05 06 0A 02 07 08");

  // With 3 bytes of chunk data before it and a limit of 8, the first chunk
  // may take 5 bytes; later ones the whole limit.
  GroupEncoder offset(set, set->getDescriptor(10), 8, false);
  addAll(offset, {{a, 5}, {b, 6}, {a, 7}, {b, 8}, {a, 9}, {b, 10}}, 3);
  EXPECT_EQ(hex(offset.getData()), "0A 02 05 06 0A 04 07 08 09 0A");
}

TEST_F(GroupEncoderTest, ARecordThatCanNeverFitIsRejected) {
  ASSERT_TRUE(define(*set, 3, {"<PTH>W.A", "<FRM>uint32"}));
  ASSERT_TRUE(define(*set, 4, {"<PTH>W.B", "<FRM>uint32"}));
  ASSERT_TRUE(define(*set, 11, {"<GRP>3,4"}));
  GroupEncoder g(set, set->getDescriptor(11), 9, false);
  EXPECT_TRUE(g.add(of(3), ptree("1"), 0));
  EXPECT_FALSE(g.add(of(4), ptree("2"), 0));  // 8 bytes of data: a chunk of 10
  EXPECT_EQ(g.state(), GroupEncoder::Rejected);
}

TEST_F(GroupEncoderTest, OrderedModeRejectsMembersOutOfTurn) {
  GroupEncoder g(set, set->getDescriptor(10), 0, false);
  EXPECT_FALSE(g.add(of(2), ptree("6"), 0));
  EXPECT_EQ(g.state(), GroupEncoder::Rejected);
  EXPECT_FALSE(g.add(of(7), ptree("6"), 0));  // no such member at all

  // A rejected value after a complete record leaves the record complete.
  GroupEncoder complete(set, set->getDescriptor(10), 0, false);
  EXPECT_TRUE(complete.add(of(1), ptree("5"), 0));
  EXPECT_TRUE(complete.add(of(2), ptree("6"), 0));
  EXPECT_FALSE(complete.add(of(2), ptree("6"), 0));
  EXPECT_EQ(complete.state(), GroupEncoder::Complete);
  EXPECT_EQ(hex(complete.getData()), "0A 02 05 06");
}

TEST_F(GroupEncoderTest, MultiGroupModePlacesValuesAtTheirMember) {
  GroupEncoder g(set, set->getDescriptor(10), 0, true);
  EXPECT_TRUE(g.add(of(2), ptree("6"), 0));
  EXPECT_TRUE(g.add(of(1), ptree("5"), 0));
  EXPECT_TRUE(g.exactMatch() == false);  // added 2, then 1
  EXPECT_EQ(hex(g.getData()), "0A 02 05 06");
  GroupEncoder ordered(set, set->getDescriptor(10), 0, true);
  EXPECT_TRUE(ordered.add(of(1), ptree("5"), 0));
  EXPECT_TRUE(ordered.add(of(2), ptree("6"), 0));
  EXPECT_TRUE(ordered.exactMatch());
}

TEST_F(GroupEncoderTest, CountedArraysInsideRecordsMayStayShort) {
  ASSERT_TRUE(define(*set, 6, {"<PTH>Lap.Time", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 7, {"<PTH>Split", "<FRM>uint8"}));
  set->setVersion(kVersion0113);
  ASSERT_TRUE(define(*set, 8, {"<FRM>uint8", "<PTH>Splits[&7"}));
  ASSERT_TRUE(define(*set, 12, {"<GRP>6,8"}));
  GroupEncoder g(set, set->getDescriptor(12), 0, false);
  EXPECT_TRUE(g.add(of(6), ptree("1"), 0));
  EXPECT_TRUE(g.add(of(8), ptree("3"), 0));
  EXPECT_EQ(std::vector<std::uint16_t>(g.queue().begin(), g.queue().end()),
            (std::vector<std::uint16_t>{7, 7, 7}));
  EXPECT_TRUE(g.add(of(7), ptree("10"), 0));
  EXPECT_TRUE(g.add(of(7), ptree("11"), 0));
  // The third element is missing: the record may still be written.
  EXPECT_TRUE(g.isValid());
  EXPECT_TRUE(g.isReady());
  EXPECT_EQ(hex(g.getData()), "0C 04 01 03 0A 0B");
  // A member missing other than a repetition makes the record invalid.
  GroupEncoder early(set, set->getDescriptor(12), 0, false);
  EXPECT_TRUE(early.add(of(6), ptree("1"), 0));
  EXPECT_FALSE(early.isValid());
  EXPECT_EQ(hex(early.getData()), "");
}

TEST_F(GroupEncoderTest, MemberGroupsAreFlattened) {
  ASSERT_TRUE(define(*set, 3, {"<PTH>R.C", "<FRM>uint8"}));
  ASSERT_TRUE(define(*set, 13, {"<GRP>3,10"}));
  GroupEncoder g(set, set->getDescriptor(13), 0, false);
  EXPECT_EQ(std::vector<std::uint16_t>(g.queue().begin(), g.queue().end()),
            (std::vector<std::uint16_t>{3, 1, 2}));
  EXPECT_TRUE(g.add(of(3), ptree("1"), 0));
  EXPECT_TRUE(g.add(of(1), ptree("2"), 0));
  EXPECT_TRUE(g.add(of(2), ptree("3"), 0));
  EXPECT_EQ(hex(g.getData()), "0D 03 01 02 03");
}

TEST_F(GroupEncoderTest, GroupsThatContainThemselvesEnd) {
  // 21 holds 20, and 20 is redefined to hold 21: the groups nest without
  // end, and the queue stops at the nesting bound.
  ASSERT_TRUE(define(*set, 20, {"<GRP>1"}));
  ASSERT_TRUE(define(*set, 21, {"<GRP>2,20"}));
  ASSERT_TRUE(define(*set, 20, {"<GRP>1,21"}));
  GroupEncoder g(set, set->getDescriptor(21), 0, false);
  EXPECT_LE(g.queue().size(), 2 * (GroupEncoder::kMaxNesting + 2));
  EXPECT_EQ(g.queue().front(), 2);
}

TEST_F(GroupEncoderTest, RepeatCountsFromJson) {
  ASSERT_TRUE(define(*set, 7, {"<PTH>Split", "<FRM>uint8"}));
  set->setVersion(kVersion0113);
  ASSERT_TRUE(define(*set, 8, {"<FRM>uint64", "<PTH>Splits[&7"}));
  ASSERT_TRUE(define(*set, 14, {"<GRP>1,8"}));
  struct Case {
    Json::Value count;
    std::size_t repeats;
  };
  const Case cases[] = {
      {Json::Value(2), 2},
      {Json::Value(std::uint64_t{1} << 32), 0},
      {Json::Value((std::uint64_t{1} << 32) + 3), 3},
      {Json::Value(-2), 0},
      {Json::Value(2.0), 0},
      {Json::Value("2"), 0},
  };
  for (const Case& c : cases) {
    GroupEncoder g(set, set->getDescriptor(14), 0, true);
    ASSERT_TRUE(g.add(of(1), Json::Value(1), 0));
    ASSERT_TRUE(g.add(of(8), c.count, 0)) << Json::write(c.count);
    if (c.repeats == 0) {
      EXPECT_EQ(g.state(), GroupEncoder::Complete) << Json::write(c.count);
    } else {
      EXPECT_EQ(g.state(), GroupEncoder::Filling);
      EXPECT_EQ(std::vector<std::uint16_t>(g.queue().begin(), g.queue().end()),
                std::vector<std::uint16_t>(c.repeats, 7))
          << Json::write(c.count);
    }
  }
  // A count beyond what a record can hold rejects the value.
  TestSupport::LogCapture log;
  GroupEncoder huge(set, set->getDescriptor(14), 0, true);
  ASSERT_TRUE(huge.add(of(1), Json::Value(1), 0));
  EXPECT_FALSE(huge.add(of(8), Json::Value(0x7FFFFFFF), 0));
  EXPECT_EQ(huge.state(), GroupEncoder::Rejected);
}

TEST_F(GroupEncoderTest, ResetAndIdleState) {
  GroupEncoder idle(set);
  EXPECT_EQ(idle.state(), GroupEncoder::Idle);
  EXPECT_FALSE(idle.add(of(1), ptree("1"), 0));
  EXPECT_FALSE(idle.isReady());
  idle.setGroup(set->getDescriptor(10));
  EXPECT_EQ(idle.state(), GroupEncoder::GroupSet);
  EXPECT_TRUE(idle.add(of(1), ptree("1"), 0));
  EXPECT_EQ(idle.state(), GroupEncoder::Filling);
  idle.reset();
  EXPECT_EQ(idle.state(), GroupEncoder::Idle);
  EXPECT_EQ(idle.group(), nullptr);
  EXPECT_TRUE(idle.queue().empty());
  EXPECT_TRUE(idle.getData().empty());
}

}  // namespace
