// The ACW layer over a loopback port: the request bytes of each command,
// the reply forms however the bytes arrive, replies that cannot be
// verified, and the pause after each reply frame.
#include "tessarine/AcwProtocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "AcwWire.h"
#include "loopback/InputSplits.h"
#include "loopback/LayerStack.h"
#include "support/LogCapture.h"
#include "tessarine/ProtocolPacket.h"

namespace {

using AcwEmu::Bytes;
using Tessarine::AcwPacket;
using Tessarine::AcwProtocol;
using Tessarine::Loopback::SingleLayerStack;
using TestSupport::LogCapture;

// The pause defaults to zero because it is spent inside the inject call, so tests that do not
// measure it need not wait for it.
struct AcwStack : SingleLayerStack<AcwProtocol> {
  explicit AcwStack(std::chrono::milliseconds pause = std::chrono::milliseconds(0))
      : SingleLayerStack(std::make_shared<AcwProtocol>()) {
    layer->setReplyPause(pause);
  }

  // Empties the layer's receive queue, so a test can count the packets as well as compare them.
  std::vector<AcwPacket> drain() {
    std::vector<AcwPacket> out;
    AcwPacket p;
    while (layer->getReceivedPacket(p)) out.push_back(p);
    return out;
  }
};

Bytes recordOf(const AcwPacket& p, std::size_t size) { return Bytes(p.bytes, p.bytes + size); }

// Fills a packet from its front: command, address high and low, count, then data. The copy has no
// bounds check, so the bytes given must fit the packet.
AcwPacket record(const Bytes& bytes) {
  AcwPacket p;
  std::copy(bytes.begin(), bytes.end(), p.bytes);
  return p;
}

TEST(AcwProtocol, EachCommandSendsItsOwnBytes) {
  struct Case {
    Bytes record;
    Bytes wire;
  };
  // The last wire byte is the XOR of those before it: 0x05 ^ 0x01 ^ 0x02 ^ 0x20 = 0x26. Commands 8
  // and 9 send 0xA5 whatever the record holds, so 0x11, 0x22 and 0x33 stay off the wire; command 2
  // goes out as a lone zero with no checksum.
  const Case cases[] = {
      {{5, 0x01, 0x02, 0x20}, {0x05, 0x01, 0x02, 0x20, 0x26}},
      {{6, 0x00, 0x10, 0x02, 0xAA, 0x55}, {0x06, 0x00, 0x10, 0x02, 0xAA, 0x55, 0xEB}},
      {{7, 0, 0, 0xA5}, {0x07, 0xA5, 0xA2}},
      {{8}, {0x08, 0xA5, 0xAD}},
      {{9, 0x11, 0x22, 0x33}, {0x09, 0xA5, 0xAC}},
      {{2, 0x01, 0x02, 0x10}, {0x00}},
  };
  for (const Case& c : cases) {
    AcwStack s;
    AcwPacket packet = record(c.record);
    ASSERT_EQ(s.layer->transmitPacket(&packet), Tessarine::kProtocolSuccess);
    ASSERT_EQ(s.port->writes().size(), 1u);
    EXPECT_EQ(s.port->writes()[0], c.wire);
  }
}

TEST(AcwProtocol, WriteLongerThanTheRecordIsNotSent) {
  LogCapture log;
  AcwStack s;
  AcwPacket packet = record({6, 0, 0, 35});
  EXPECT_EQ(s.layer->transmitPacket(&packet), Tessarine::kProtocolFailure);
  EXPECT_TRUE(s.port->writes().empty());
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "ACWProt: a write of 35 bytes does not fit"));
  // 34 data bytes is the largest write that fits: 4 header bytes, 34 data bytes and the checksum
  // make the 39 on the wire.
  packet = record({6, 0, 0, 34});
  EXPECT_EQ(s.layer->transmitPacket(&packet), Tessarine::kProtocolSuccess);
  EXPECT_EQ(s.port->writes().at(0).size(), 39u);

  // The stack above has just accepted this same packet, so the failure comes from the missing port
  // alone. The plain packet below is the reverse case: the port is there, but the packet is no
  // AcwPacket.
  AcwProtocol alone;
  EXPECT_EQ(alone.transmitPacket(&packet), Tessarine::kProtocolFailure);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "ACWProt: missing lower layer"));
  Tessarine::ProtocolPacket plain(1);
  EXPECT_EQ(s.layer->transmitPacket(&plain), Tessarine::kProtocolFailure);
}

TEST(AcwProtocol, RepliesAreBroughtIntoTheRecordShape) {
  Bytes profile(32);
  for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<std::uint8_t>(i + 1);
  struct Case {
    Bytes wire;
    Bytes record;
  };
  Bytes profileRecord{8, 0, 0, 32};
  profileRecord.insert(profileRecord.end(), profile.begin(), profile.end());
  const Case cases[] = {
      // The write's reply keeps its length byte as data byte 0, then the
      // checksum.
      {{0x06, 0x00, 0x10, 0x02, 0x14}, {0x06, 0x00, 0x10, 0x02, 0x02, 0x14}},
      // The write enable's reply carries no address and no length.
      {{0x07, 0xA5, 0xA2}, {0x07, 0x00, 0xA5, 0x00}},
      {AcwEmu::readReply(5, 0x0102, {9, 8, 7}), {5, 1, 2, 3, 9, 8, 7}},
      {AcwEmu::profileReply(8, profile), profileRecord},
      {AcwEmu::profileReply(9, {}), {9, 0, 0, 0, 9}},
  };
  for (const Case& c : cases) {
    for (const auto& cuts : Tessarine::Loopback::everySplit(c.wire.size(), 8)) {
      // A fresh stack for each split keeps bytes left over from one cut from completing the reply
      // of the next.
      AcwStack s;
      s.port->injectInPieces(c.wire, cuts);
      const auto got = s.drain();
      ASSERT_EQ(got.size(), 1u) << int(c.wire[0]);
      EXPECT_EQ(recordOf(got[0], c.record.size()), c.record);
    }
  }
}

TEST(AcwProtocol, UnknownFirstBytesAndBadChecksumsAreDropped) {
  AcwStack s;
  Bytes stream{0x03, 0x42};
  const Bytes bad = AcwEmu::readReply(5, 0, {1, 2}, true);
  const Bytes good = AcwEmu::enableReply();
  stream.insert(stream.end(), bad.begin(), bad.end());
  // The good reply goes last: it arrives only if the layer finds a frame start again after the
  // unknown bytes and the bad frame, without swallowing bytes that follow them.
  stream.insert(stream.end(), good.begin(), good.end());
  s.port->inject(stream);
  const auto got = s.drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].command(), 7);
}

TEST(AcwProtocol, LengthBeyondTheDataAreaIsNeverQueued) {
  LogCapture log;
  for (const std::size_t length : {35u, 36u, 200u, 255u}) {
    AcwStack s;
    Bytes stream = AcwEmu::readReply(5, 0x10, Bytes(length, 0x5A));
    const Bytes next = AcwEmu::readReply(5, 0x20, {1});
    stream.insert(stream.end(), next.begin(), next.end());
    s.port->inject(stream);
    const auto got = s.drain();
    ASSERT_EQ(got.size(), 1u) << length;
    // The address tells the two replies apart: 0x10 belongs to the overlong one, 0x20 to the valid
    // one behind it.
    EXPECT_EQ(got[0].address(), 0x20);
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "34: AcwProtocol - Serial port errors !"));
  }
  // 34 data bytes fill the record and are verified.
  AcwStack s;
  s.port->inject(AcwEmu::readReply(5, 0x10, Bytes(34, 0x5A)));
  ASSERT_EQ(s.drain().size(), 1u);
}

TEST(AcwProtocol, EachReplyFrameIsFollowedByThePause) {
  AcwStack s(std::chrono::milliseconds(30));
  Bytes stream = AcwEmu::enableReply();
  const Bytes bad = AcwEmu::enableReply(true);
  stream.insert(stream.end(), bad.begin(), bad.end());
  const auto start = std::chrono::steady_clock::now();
  // The pauses block inside this call, so the clock is read right after it: two frames at 30 ms
  // each give at least 60 ms. The bad frame costs its pause too, though just one packet is queued.
  s.port->inject(stream);
  // Two frames, good or not: at least two pauses (a lower bound only).
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  EXPECT_EQ(s.drain().size(), 1u);
}

}  // namespace
