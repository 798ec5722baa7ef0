// The in-process port harness itself: write capture, scheduled failures,
// injection in pieces and the split patterns.
#include "loopback/LoopbackPort.h"

#include <gtest/gtest.h>

#include <set>

#include "TestHelpers.h"
#include "loopback/InputSplits.h"

using namespace Tessarine;
using namespace TessarineTest;

TEST(Loopback, CapturesWritesAndFailsOnSchedule) {
  auto port = std::make_shared<Loopback::LoopbackPort>();
  auto top = std::make_shared<Loopback::RecordingLayer>();
  linkLayers(port, top);
  EXPECT_EQ(top->send({1, 2}), kProtocolSuccess);
  EXPECT_EQ(top->send({3}), kProtocolSuccess);
  EXPECT_EQ(port->writes(), (std::vector<Bytes>{{1, 2}, {3}}));
  port->failWritesFrom(3, 99);
  EXPECT_EQ(top->send({4}), kProtocolSuccess);
  EXPECT_EQ(top->send({5}), 99u);
  EXPECT_EQ(port->written(), (Bytes{1, 2, 3, 4}));

  EXPECT_EQ(port->injectInPieces({1, 2, 3, 4, 5}, {1, 3}), kProtocolSuccess);
  EXPECT_EQ(top->received(), (std::vector<Bytes>{{1}, {2, 3}, {4, 5}}));
  unlinkLayersAbove(port);
}

TEST(Loopback, EverySplitCoversSingleAndDoubleCuts) {
  const auto splits = Loopback::everySplit(5);
  const std::set<std::vector<std::size_t>> unique(splits.begin(), splits.end());
  EXPECT_TRUE(unique.count({}));
  EXPECT_TRUE(unique.count({1, 2, 3, 4}));
  for (std::size_t i = 1; i < 5; ++i) EXPECT_TRUE(unique.count({i}));
  EXPECT_TRUE(unique.count({1, 4}));
  EXPECT_EQ(Loopback::everySplit(100, 64).size(), 2u + 99u);
}
