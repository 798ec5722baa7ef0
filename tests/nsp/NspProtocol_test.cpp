// The NSP layer over a loopback port: reassembly of messages however the
// bytes arrive, the size limit, echo filtering, stamping and numbering,
// acknowledgements and error replies, and the header log texts.
#include "tessarine/NspProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "NspWire.h"
#include "loopback/InputSplits.h"
#include "loopback/LayerStack.h"
#include "support/LogCapture.h"
#include "tessarine/ProtocolPacket.h"

namespace {

using NspEmu::Bytes;
using NspEmu::WireMessage;
using Tessarine::NspProtocol;
using Tessarine::Loopback::SingleLayerStack;
using TestSupport::LogCapture;

// The tests check the layer's queue right after inject returns: the bytes pass through the layer
// during that call, with no thread or wait involved.
struct NspStack : SingleLayerStack<NspProtocol> {
  NspStack() : SingleLayerStack(std::make_shared<NspProtocol>()) {}

  // Taking a packet removes it from the layer's queue, so a second drain returns just what arrived
  // since the first.
  std::vector<NspPacket> drain() {
    std::vector<NspPacket> out;
    NspPacket p;
    while (layer->getReceivedPacket(p)) out.push_back(p);
    return out;
  }
};

// The data array has a fixed size; bytes past dataSize are not part of the message and must not be
// compared.
Bytes dataOf(const NspPacket& p) { return Bytes(p.data, p.data + p.header.dataSize); }

WireMessage deviceMessage(std::uint8_t id, std::uint8_t subId, Bytes data = {}) {
  WireMessage m;
  m.id = id;
  m.subId = subId;
  m.flags = 0x0A;
  // The two bytes of each value differ, so a swapped byte order would show up in the header
  // checks.
  m.connectionId = 0x0102;
  m.packetNumber = 0x0304;
  m.data = std::move(data);
  return m;
}

TEST(NspProtocol, EmptyMessageIsQueuedWithItsTwelfthByte) {
  NspStack s;
  const Bytes bytes = deviceMessage(3, 6).bytes();
  // The header is 12 bytes long. With a data size of 0 the message is complete at its last header
  // byte; a layer that waited for data before queueing would hold it back until the next message.
  s.port->inject(Bytes(bytes.begin(), bytes.begin() + 11));
  EXPECT_FALSE(s.layer->hasReceivedPackets());
  s.port->inject(Bytes(bytes.begin() + 11, bytes.end()));
  const auto got = s.drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header.id, 3);
  EXPECT_EQ(got[0].header.subId, 6);
  EXPECT_EQ(got[0].header.flags, 0x0A);
  EXPECT_EQ(got[0].header.connectionId, 0x0102);
  EXPECT_EQ(got[0].header.packetNumber, 0x0304);
  EXPECT_EQ(got[0].header.dataSize, 0u);
}

TEST(NspProtocol, MessageIsWholeHoweverItsBytesArrive) {
  const WireMessage message = deviceMessage(4, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  const Bytes bytes = message.bytes();
  // The message has 12 header and 9 data bytes, 21 in all, so the cuts fall inside the header as
  // well as the data. A new stack for each split keeps leftovers of one from helping the next.
  for (const auto& cuts : Tessarine::Loopback::everySplit(bytes.size())) {
    NspStack s;
    s.port->injectInPieces(bytes, cuts);
    const auto got = s.drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(dataOf(got[0]), message.data);
  }
}

TEST(NspProtocol, SeveralMessagesInOneCallQueueOldestFirst) {
  NspStack s;
  Bytes all;
  for (std::uint8_t i = 0; i < 3; ++i) {
    // Bytes(i, i) is i bytes of value i: none, then {1}, then {2, 2}. The messages are 12, 13 and
    // 14 bytes long, so each start depends on the size in the header before it.
    const Bytes b = deviceMessage(1, i, Bytes(i, i)).bytes();
    all.insert(all.end(), b.begin(), b.end());
  }
  s.port->inject(all);
  const auto got = s.drain();
  ASSERT_EQ(got.size(), 3u);
  for (std::uint8_t i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].header.subId, i);
    EXPECT_EQ(dataOf(got[i]), Bytes(i, i));
  }
}

TEST(NspProtocol, DataAreaLimitIs1044Bytes) {
  NspStack s;
  // Exactly the limit, which is still accepted; the header below declares one byte more.
  s.port->inject(deviceMessage(7, 0, Bytes(1044, 0x5A)).bytes());
  auto got = s.drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header.dataSize, 1044u);

  LogCapture log(LOG_LEVEL_ERROR);
  WireMessage tooBig = deviceMessage(7, 0);
  tooBig.declaredSize = 1045;
  // Compared as a difference, so resets from before this point do not matter.
  const std::size_t resetsBefore = s.port->resetReceiveCount();
  // The bad header, then a good message right behind it.
  Bytes bytes = tooBig.bytes();
  const Bytes good = deviceMessage(3, 1, {0xEE}).bytes();
  bytes.insert(bytes.end(), good.begin(), good.end());
  s.port->inject(bytes);
  EXPECT_TRUE(log.contains(
      "NspProtocol: received packet has invalid data size in header, ignoring 1045 bytes."));
  // Just the 12 header bytes are thrown away. Skipping the 1045 declared bytes too would swallow
  // the good message, which is 13 bytes long.
  EXPECT_EQ(s.port->resetReceiveCount(), resetsBefore + 1);
  got = s.drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header.subId, 1);
  EXPECT_EQ(dataOf(got[0]), Bytes{0xEE});
}

TEST(NspProtocol, DropsItsOwnSidesMessages) {
  struct Case {
    std::uint8_t ownAddress;
    std::uint8_t flags;
    bool queued;
  };
  // The low two bits of the flags are compared with the own address as a value, not bit by bit.
  // For address 1, 0x05 has 1 there and is dropped, while 0x03 has 3 and is queued. Address 0
  // drops flags 0x00.
  const Case cases[] = {{1, 0x01, false}, {1, 0x05, false}, {1, 0x02, true}, {1, 0x03, true},
                        {1, 0x00, true},  {0, 0x00, false}, {0, 0x01, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "own " << int(c.ownAddress) << " flags " << int(c.flags));
    NspStack s;
    s.layer->setOwnAddress(c.ownAddress);
    WireMessage m = deviceMessage(1, 3);
    m.flags = c.flags;
    s.port->inject(m.bytes());
    EXPECT_EQ(s.layer->hasReceivedPackets(), c.queued);
  }
}

TEST(NspProtocol, ResetReceiveDropsTheMessageInProgress) {
  NspStack s;
  const Bytes bytes = deviceMessage(4, 0, {1, 2, 3}).bytes();
  // The header and one of the three data bytes. Without the reset, the first two bytes of the next
  // message would complete this one.
  s.port->inject(Bytes(bytes.begin(), bytes.begin() + 13));
  s.layer->resetReceive();
  // The reset is passed down to the port as well.
  EXPECT_EQ(s.port->resetReceiveCount(), 1u);
  s.port->inject(deviceMessage(2, 0).bytes());
  const auto got = s.drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header.id, 2);
}

NspPacket request(std::uint8_t id, std::uint8_t subId, std::uint8_t flags, Bytes data = {}) {
  // Zeroed, so that a connection id or number found later was put there by the layer. The data
  // must fit the packet's data area; it is not checked here.
  NspPacket p{};
  p.header.id = id;
  p.header.subId = subId;
  p.header.flags = flags;
  p.header.dataSize = static_cast<std::uint32_t>(data.size());
  // An empty vector may have a null data pointer, which memcpy must not be given even for a size
  // of 0.
  if (!data.empty()) std::memcpy(p.data, data.data(), data.size());
  return p;
}

TEST(NspProtocol, TransmitStampsAndSendsExactlyHeaderAndData) {
  NspStack s;
  s.layer->setConnectionId(0x1234);
  NspPacket p = request(3, 2, 0x04, {0xE8, 0x07, 2, 29, 0, 0, 0, 0});
  p.data[8] = 0x77;  // beyond dataSize: must not go out
  ASSERT_EQ(s.layer->transmitPacket(&p, true), 0u);
  const auto writes = s.port->writes();
  ASSERT_EQ(writes.size(), 1u);
  WireMessage expected;
  expected.id = 3;
  expected.subId = 2;
  // The 0x04 that was asked for plus the sending side, own address 1 by default.
  expected.flags = 0x05;
  expected.connectionId = 0x1234;
  expected.packetNumber = 0;
  expected.data = {0xE8, 0x07, 2, 29, 0, 0, 0, 0};
  EXPECT_EQ(writes[0], expected.bytes());
  // Stamped in place as well.
  EXPECT_EQ(p.header.connectionId, 0x1234);
  EXPECT_EQ(p.header.flags, 0x05);
}

TEST(NspProtocol, NumberedMessagesCountUpAndWrap) {
  NspStack s;
  NspPacket p = request(1, 2, 0);
  s.layer->transmitPacket(&p, true);
  EXPECT_EQ(p.header.packetNumber, 0);
  s.layer->transmitPacket(&p, true);
  EXPECT_EQ(p.header.packetNumber, 1);
  p.header.packetNumber = 0x4242;
  // Sent unnumbered: the packet keeps the number it carries and the counter stays at 2.
  s.layer->transmitPacket(&p, false);
  EXPECT_EQ(p.header.packetNumber, 0x4242);
  EXPECT_EQ(s.layer->getPacketNumber(), 2);
  // Numbers 0 and 1 are used up, so this loop sends 2 to 65535. The next message finds the 16-bit
  // counter back at 0.
  for (int i = 2; i < 65536; ++i) {
    s.layer->transmitPacket(&p, true);
    // The port records what is written; clearing now and then keeps that record small.
    if (i % 4096 == 0) s.port->clearWrites();
  }
  EXPECT_EQ(p.header.packetNumber, 65535);
  s.layer->transmitPacket(&p, true);
  EXPECT_EQ(p.header.packetNumber, 0);
}

TEST(NspProtocol, AcknowledgementAndErrorReplyAnswerTheMessage) {
  NspStack s;
  s.layer->setConnectionId(0x0707);
  NspPacket received = request(3, 6, 0x06, {1, 2, 3});
  received.header.connectionId = 0x0707;
  received.header.packetNumber = 0x0A0B;
  // Set so that the test can see it is not copied into the acknowledgement.
  received.header.errorFlags = 0x04;
  ASSERT_EQ(s.layer->transmitAckFor(&received), 0u);
  received.header.flags = 0x0E;
  ASSERT_EQ(s.layer->transmitErrorFor(&received, 0x02), 0u);
  const auto sent = WireMessage::parseAll(s.port->written());
  ASSERT_EQ(sent.size(), 2u);
  // The answer's flags are made new: 0x06 becomes 0x09, with the sending side changed from 2 to 1,
  // 0x04 left out and 0x08 set. 0x0E gives the same.
  EXPECT_EQ(sent[0].flags, 0x09);
  EXPECT_EQ(sent[0].errorFlags, 0);
  EXPECT_TRUE(sent[0].data.empty());
  // Answers carry the number of the message they answer instead of taking a new one, so the
  // counter does not move.
  EXPECT_EQ(sent[0].packetNumber, 0x0A0B);
  EXPECT_EQ(sent[0].id, 3);
  EXPECT_EQ(sent[0].subId, 6);
  EXPECT_EQ(sent[1].flags, 0x09);
  EXPECT_EQ(sent[1].errorFlags, 0x02);
  EXPECT_TRUE(sent[1].data.empty());
  EXPECT_EQ(sent[1].packetNumber, 0x0A0B);
  EXPECT_EQ(s.layer->getPacketNumber(), 0);  // neither was numbered
}

TEST(NspProtocol, RefusesWhatItCannotSend) {
  LogCapture log(LOG_LEVEL_ERROR);
  NspStack s;
  // A data size past the data area would read beyond the message.
  NspPacket p = request(4, 1, 0x04);
  // One byte over the limit. Both ways of sending have to check this before they write, as the
  // empty write list shows.
  p.header.dataSize = 1045;
  EXPECT_EQ(s.layer->transmitPacket(&p, true), Tessarine::kProtocolFailure);
  EXPECT_EQ(s.layer->transmitRawPacket(&p), Tessarine::kProtocolFailure);
  EXPECT_TRUE(s.port->writes().empty());
  EXPECT_TRUE(log.contains("does not fit the data area"));
  // Plain packets from above are not NSP messages.
  Tessarine::ProtocolPacket plain(4);
  plain.put(1);
  // This call without the numbering argument takes a general packet, which has no NSP header to
  // stamp, so the layer refuses it.
  EXPECT_EQ(s.layer->transmitPacket(&plain), Tessarine::kProtocolFailure);
  // Without a lower layer.
  NspProtocol alone;
  NspPacket q = request(1, 2, 0);
  EXPECT_EQ(alone.transmitPacket(&q, true), Tessarine::kProtocolFailure);
  EXPECT_TRUE(log.contains("NSP: missing lower layer"));
}

TEST(NspProtocol, HeaderLogNamesFlagsAndMessages) {
  EXPECT_EQ(nspFlagNames(0x0C), "NSP_FLAG_ACK NSP_FLAG_REQUIRE_ACK ");
  EXPECT_EQ(nspFlagNames(0x3F),
            "NSP_FLAG_ACK NSP_FLAG_DEVICE NSP_FLAG_PC NSP_FLAG_REQUIRE_ACK NSP_FLAG_ENCRYPTED "
            "NSP_FLAG_DATA_CONTINUE ");
  // Each name is followed by a space, which is why even NONE ends in one.
  EXPECT_EQ(nspFlagNames(0x00), "NONE ");
  // The value is not zero but has no named bits, so the result is empty and not NONE.
  EXPECT_EQ(nspFlagNames(0xC0), "");
  EXPECT_EQ(nspErrorFlagNames(0x07),
            "NSP_ERROR_FLAG_FAILED NSP_ERROR_FLAG_NOT_SUPPORTED NSP_ERROR_FLAG_RETRY ");
  EXPECT_EQ(nspErrorFlagNames(0), "NONE ");
  EXPECT_EQ(nspMessageName(3, 6), "NSP_MSG_ID_SET, NSP_MSG_SUBID_GET_BATTERY_STATUS");
  // An unknown subid still shows the name of its id; an unknown id, as in the next checks,
  // replaces the whole text.
  EXPECT_EQ(nspMessageName(3, 5), "NSP_MSG_ID_SET, UNKNOWN");
  EXPECT_EQ(nspMessageName(12, 0), "UNKNOWN!");
  EXPECT_EQ(nspMessageName(18, 2), "UNKNOWN!");
  EXPECT_EQ(nspMessageName(8, 0), "NSP_MSG_ID_LOG, UNKNOWN");
  EXPECT_EQ(nspMessageName(6, 2), "NSP_MSG_ID_EEPROM, NSP_MSG_SUBID_ERASE");
  EXPECT_EQ(nspMessageName(16, 10), "NSP_MSG_ID_FILE, NSP_MSG_SUBID_FILE_DIRECTORY_CLOSE");

  LogCapture log(LOG_LEVEL_TRACE);
  NspHeader h;
  h.id = 3;
  h.subId = 6;
  h.flags = 0x0C;
  h.packetNumber = 0x2A;
  // Logged in decimal, unlike the packet number above, where 0x2A comes out as 0x2a.
  h.connectionId = 77;
  h.dataSize = 4;
  NspProtocol::debugHeader(h);
  EXPECT_TRUE(log.contains("NspHeader:"));
  EXPECT_TRUE(log.contains("Flags: 0x0c ( NSP_FLAG_ACK NSP_FLAG_REQUIRE_ACK )"));
  EXPECT_TRUE(log.contains("Errorflags: 0x00 ( NONE )"));
  EXPECT_TRUE(log.contains("PacketNumber: 0x2a"));
  EXPECT_TRUE(log.contains("ConnectionId: 77"));
  EXPECT_TRUE(
      log.contains("Id: 0x03, subId: 0x06 (NSP_MSG_ID_SET, NSP_MSG_SUBID_GET_BATTERY_STATUS)"));
  EXPECT_TRUE(log.contains("Data size: 4 bytes"));
}

}  // namespace
