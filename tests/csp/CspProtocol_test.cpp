// The CSP layer over a loopback port: request frames, replies however the
// bytes arrive, checksum failures and the resynchronisation after them,
// and the XOR checksum itself.
#include "tessarine/CspProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "CspWire.h"
#include "loopback/InputSplits.h"
#include "loopback/LayerStack.h"
#include "support/LogCapture.h"
#include "tessarine/ProtocolPacket.h"
#include "tessarine/XorChecksum.h"

namespace {

using CspEmu::Bytes;
using CspEmu::Frame;
using Tessarine::CspPacket;
using Tessarine::CspProtocol;
using Tessarine::Loopback::SingleLayerStack;
using TestSupport::LogCapture;

// Runs a single CspProtocol on a loopback port, so that written frames can be compared byte by
// byte and injected bytes come back as packets. A frame is the id, a second byte, the payload
// length, the payload and the XOR of all bytes before it. Complete replies wait in the layer's
// queue, and drain empties that queue in order through getReceivedPacket.
struct CspStack : SingleLayerStack<CspProtocol> {
  CspStack() : SingleLayerStack(std::make_shared<CspProtocol>()) {}

  std::vector<CspPacket> drain() {
    std::vector<CspPacket> out;
    CspPacket p;
    while (layer->getReceivedPacket(p)) out.push_back(p);
    return out;
  }
};

Bytes payloadOf(const CspPacket& p) { return Bytes(p.payload(), p.payload() + p.length()); }

// The length is stored in one byte, so a payload may have at most 255 bytes; a longer one would be
// cut by the cast.
CspPacket request(std::uint8_t id, const Bytes& payload) {
  CspPacket p = CspPacket::request(id);
  std::copy(payload.begin(), payload.end(), p.payload());
  p.setLength(static_cast<std::uint8_t>(payload.size()));
  return p;
}

TEST(XorChecksum, StartsFromTheInitialByte) {
  const std::uint8_t bytes[] = {0x10, 0x00, 0x02, 0x07, 0xE0};
  // 0x10 ^ 0x00 ^ 0x02 ^ 0x07 ^ 0xE0 is 0xF5. Starting from that value gives zero, because XOR
  // with the same bytes cancels out.
  EXPECT_EQ(Util::xorChecksum(bytes, 5), 0xF5);
  EXPECT_EQ(Util::xorChecksum(0xF5, bytes, 5), 0x00);
  // With a length of zero the pointer is not read, so null is allowed and the initial byte comes
  // back.
  EXPECT_EQ(Util::xorChecksum(0x42, nullptr, 0), 0x42);
  EXPECT_EQ(Util::xorChecksum(nullptr, 0), 0x00);
}

TEST(CspProtocol, RequestsGoOutAsHeaderPayloadAndChecksum) {
  struct Case {
    CspPacket packet;
    Bytes wire;
  };
  // The longest payload the length byte can express, with a different value at every position so
  // that a shifted or repeated byte would show.
  Bytes big(255);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i);
  // Made at its final size, so the compiler sees the copy's bounds.
  Bytes bigWire(3 + big.size() + 1);
  bigWire[0] = 6;
  bigWire[1] = 0;
  bigWire[2] = 255;
  std::copy(big.begin(), big.end(), bigWire.begin() + 3);
  bigWire.back() = CspEmu::xorOf(bigWire.data(), bigWire.size() - 1);
  const std::vector<Case> cases = {
      {request(15, {}), {0x0F, 0x00, 0x00, 0x0F}},
      {request(5, {0x01, 0x02, 0x78}), {0x05, 0x00, 0x03, 0x01, 0x02, 0x78, 0x7D}},
      {request(6, big), bigWire},
  };
  for (const Case& c : cases) {
    CspStack s;
    CspPacket packet = c.packet;
    // Bytes beyond the payload length never go out.
    packet.payload()[packet.length()] = 0xEE;
    ASSERT_EQ(s.layer->transmitPacket(&packet), Tessarine::kProtocolSuccess);
    ASSERT_EQ(s.port->writes().size(), 1u);
    EXPECT_EQ(s.port->writes()[0], c.wire);
  }
}

TEST(CspProtocol, TransmitFailsWithoutLowerLayerOrForPlainPackets) {
  LogCapture log;
  CspProtocol layer;
  CspPacket packet = request(15, {});
  EXPECT_EQ(layer.transmitPacket(&packet), Tessarine::kProtocolFailure);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "CSP: missing lower layer"));

  CspStack s;
  Tessarine::ProtocolPacket plain(4);
  plain.put(0x0F);
  // The packet's type decides, not its content: a ProtocolPacket that is no CspPacket is refused
  // before anything is written to the port.
  EXPECT_EQ(s.layer->transmitPacket(&plain), Tessarine::kProtocolFailure);
  EXPECT_TRUE(s.port->writes().empty());
}

TEST(CspProtocol, ReplyWithGoodChecksumIsQueuedAndOneWithBadChecksumDropped) {
  CspStack s;
  s.port->inject({0x10, 0x00, 0x02, 0x07, 0xE0, 0xF5});
  auto got = s.drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id(), 0x10);
  EXPECT_EQ(payloadOf(got[0]), (Bytes{0x07, 0xE0}));

  // The same reply with the checksum one off, 0xF4 for 0xF5. The whole frame is consumed, not just
  // its first byte.
  s.port->inject({0x10, 0x00, 0x02, 0x07, 0xE0, 0xF4});
  EXPECT_TRUE(s.drain().empty());
  // The byte after a dropped reply starts the next one.
  s.port->inject(Frame{0x20, 0, {1}}.bytes());
  got = s.drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id(), 0x20);
}

TEST(CspProtocol, RepliesAreAssembledTheSameHoweverTheBytesArrive) {
  Bytes stream = Frame{5, 0, {0x00, 0x10, 0x04, 9, 8, 7, 6}}.bytes();
  const Bytes second = Frame{15, 0, {27, 1, 2, 3}}.bytes();
  stream.insert(stream.end(), second.begin(), second.end());
  for (const auto& cuts : Tessarine::Loopback::everySplit(stream.size(), 24)) {
    // A new stack for every split, so a half-assembled frame from one run cannot affect the next.
    CspStack s;
    s.port->injectInPieces(stream, cuts);
    const auto got = s.drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(payloadOf(got[0]), (Bytes{0x00, 0x10, 0x04, 9, 8, 7, 6}));
    EXPECT_EQ(payloadOf(got[1]), (Bytes{27, 1, 2, 3}));
  }
}

TEST(CspProtocol, EmptyReplyCarriesNothingOfTheReplyBeforeIt) {
  CspStack s;
  // The first reply fills the payload with ones, so anything left over from it would show up in
  // the empty reply that follows.
  s.port->inject(Frame{16, 0, {1, 1, 1}}.bytes());
  s.port->inject(Frame{16, 0, {}}.bytes());
  const auto got = s.drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].length(), 0);
  // The checksum lands after the (empty) payload; nothing else is left.
  EXPECT_EQ(got[1].payload()[0], 16);
  EXPECT_EQ(got[1].payload()[1], 0);
  EXPECT_EQ(got[1].payload()[2], 0);
}

TEST(CspProtocol, LongestReplyFitsAndTheQueueKeepsOrder) {
  CspStack s;
  Bytes payload(255, 0xAB);
  Bytes stream;
  for (std::uint8_t id = 1; id <= 3; ++id) {
    const Bytes frame = Frame{id, 0, payload}.bytes();
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  s.port->inject(stream);
  // Checked before draining, because drain takes the replies out. The three frames of 259 bytes
  // each were all assembled during one injection.
  EXPECT_EQ(s.layer->queuedReplies(), 3u);
  const auto got = s.drain();
  ASSERT_EQ(got.size(), 3u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].id(), i + 1);
    EXPECT_EQ(payloadOf(got[i]), payload);
  }
  // An empty queue gives false and leaves the caller's packet as it was, here with id 99.
  CspPacket untouched = request(99, {1});
  EXPECT_FALSE(s.layer->getReceivedPacket(untouched));
  EXPECT_EQ(untouched.id(), 99);
}

}  // namespace
