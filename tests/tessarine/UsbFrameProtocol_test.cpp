// The USB frame layer: subframes on the wire, reassembly whatever the
// split of the input, and the handling of broken, duplicated, missing
// and hostile subframes.
#include "tessarine/UsbFrameProtocol.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "TestHelpers.h"
#include "loopback/InputSplits.h"
#include "tessarine/ProtocolPacket.h"

using namespace Tessarine;
using namespace TessarineTest;

namespace {

struct UsbStack : Stack<UsbFrameProtocol> {
  UsbStack() : Stack<UsbFrameProtocol>(std::make_shared<UsbFrameProtocol>(64)) {}
};

Bytes wire(const std::vector<Bytes>& frames) {
  Bytes all;
  for (const Bytes& f : frames) all.insert(all.end(), f.begin(), f.end());
  return all;
}

}  // namespace

TEST(UsbFrameProtocol, TwelveByteMessageIsOneTwentyByteSubframe) {
  UsbStack stack;
  EXPECT_EQ(stack.top->send(sequence(12)), kProtocolSuccess);
  const Bytes expected{0x5D, 0x0C, 0x01, 0x00, 0x2D, 0x8E, 0x00, 0x01, 0x02, 0x03,
                       0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x47, 0xC9};
  ASSERT_EQ(stack.port->writes().size(), 1u);
  EXPECT_EQ(stack.port->writes()[0], expected);
}

TEST(UsbFrameProtocol, MessagesAreCutIntoSubframesOf54Bytes) {
  for (std::size_t length : {1, 53, 54, 55, 108, 109, 120, 1056}) {
    UsbStack stack;
    const Bytes message = sequence(length, 0x40);
    EXPECT_EQ(stack.top->send(message), kProtocolSuccess);
    const std::vector<Bytes> expected = usbSubframes(message);
    EXPECT_EQ(stack.port->writes(), expected) << length;
    EXPECT_EQ(expected.size(), (length + 53) / 54);
  }
  // The 55-byte case in detail: 54 bytes with count 2, then 1 byte.
  UsbStack stack;
  stack.top->send(sequence(55));
  const auto writes = stack.port->writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(Bytes(writes[0].begin(), writes[0].begin() + 4), (Bytes{0x5D, 54, 2, 0}));
  EXPECT_EQ(Bytes(writes[1].begin(), writes[1].begin() + 4), (Bytes{0x5E, 1, 1, 0}));
  EXPECT_EQ(writes[1].size(), 9u);
}

TEST(UsbFrameProtocol, SubframeCountFollowsTheBytesSentNotTheRoom) {
  // A packet with spare room announces only the subframes it sends.
  UsbStack stack;
  ProtocolPacket packet(500);
  const Bytes message = sequence(12);
  packet.put(message.data(), 12);
  packet.get();  // the layer sends from the first byte whatever was read
  EXPECT_EQ(stack.layer->transmitPacket(&packet), kProtocolSuccess);
  EXPECT_EQ(stack.port->writes(), usbSubframes(message));
}

TEST(UsbFrameProtocol, EmptyMessageSendsNothing) {
  UsbStack stack;
  ProtocolPacket empty(64);
  EXPECT_EQ(stack.layer->transmitPacket(&empty), kProtocolSuccess);
  EXPECT_TRUE(stack.port->writes().empty());
}

TEST(UsbFrameProtocol, FailingSubframeStopsTheMessage) {
  UsbStack stack;
  stack.port->failWritesFrom(1, 0x1234);
  EXPECT_EQ(stack.top->send(sequence(120)), 0x1234u);
  EXPECT_EQ(stack.port->writes().size(), 1u);
}

TEST(UsbFrameProtocol, ReassemblesWhateverTheSplit) {
  for (std::size_t length : {12, 54, 55, 120}) {
    const Bytes message = sequence(length, 0x5D);  // data full of markers
    const Bytes input = concat({{0x00, 0x5E, 0x11}, wire(usbSubframes(message))});
    for (const auto& cuts : Loopback::everySplit(input.size(), 40)) {
      UsbStack stack;
      EXPECT_EQ(stack.port->injectInPieces(input, cuts), kProtocolSuccess);
      ASSERT_EQ(stack.top->received().size(), 1u) << length;
      EXPECT_EQ(stack.top->received()[0], message) << length;
    }
  }
}

TEST(UsbFrameProtocol, RoundTripThroughTwoStacks) {
  UsbStack sender;
  UsbStack receiver;
  for (std::size_t length = 1; length <= 200; ++length) {
    sender.port->clearWrites();
    const Bytes message = sequence(length, static_cast<std::uint8_t>(length));
    ASSERT_EQ(sender.top->send(message), kProtocolSuccess);
    receiver.port->inject(sender.port->written());
  }
  const auto received = receiver.top->received();
  ASSERT_EQ(received.size(), 200u);
  for (std::size_t length = 1; length <= 200; ++length)
    EXPECT_EQ(received[length - 1], sequence(length, static_cast<std::uint8_t>(length)));
}

TEST(UsbFrameProtocol, LargestMessageRoundTrips) {
  UsbStack sender;
  UsbStack receiver;
  const Bytes message = sequence(UsbFrameProtocol::kMaxMessageSize, 0x21);
  ASSERT_EQ(sender.top->send(message), kProtocolSuccess);
  EXPECT_EQ(sender.port->writes().size(), UsbFrameProtocol::kMaxSubframes);
  receiver.port->inject(sender.port->written());
  ASSERT_EQ(receiver.top->received().size(), 1u);
  EXPECT_EQ(receiver.top->received()[0], message);
}

TEST(UsbFrameProtocol, ReceiverTakesAnyLengthByte) {
  // Up to 255 data bytes in one subframe; length 0 on a first subframe
  // still takes one data byte.
  UsbStack stack;
  const Bytes big = sequence(255, 1);
  stack.port->inject(usbSubframe(0x5D, 1, big));
  stack.port->inject(usbSubframe(0x5D, 1, {0xAB}, 0));
  const auto received = stack.top->received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], big);
  EXPECT_EQ(received[1], (Bytes{0xAB}));
}

// A message as a device could send it: subframes of up to per bytes each
// (the receiver takes up to 255).
Bytes subframesOf(const Bytes& message, std::size_t per) {
  const std::size_t count = (message.size() + per - 1) / per;
  Bytes all;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t from = i * per;
    const Bytes piece(message.begin() + static_cast<std::ptrdiff_t>(from),
                      message.begin() + static_cast<std::ptrdiff_t>(std::min(message.size(), from + per)));
    const Bytes frame = usbSubframe(i == 0 ? 0x5D : 0x5E,
                                    static_cast<std::uint16_t>(i == 0 ? count : i), piece);
    all.insert(all.end(), frame.begin(), frame.end());
  }
  return all;
}

TEST(UsbFrameProtocol, MessagesAreBoundByTheirBytesNotTheirSubframes) {
  const Bytes good = usbSubframe(0x5D, 1, {0x42});
  struct Case {
    std::size_t length;
    std::size_t per;
    bool delivered;
  };
  const Case cases[] = {
      {UsbFrameProtocol::kMaxMessageSize, 255, true},
      {UsbFrameProtocol::kMaxMessageSize + 1, 255, false},
      {UsbFrameProtocol::kMaxMessageSize + 1, 54, false},  // count over the limit as well
      {UsbFrameProtocol::kMaxSubframes * 255, 255, false},  // the most subframes, all full
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    LogCapture log;
    UsbStack stack;
    const Bytes message = sequence(c.length, 7);
    stack.port->inject(subframesOf(message, c.per));
    if (c.delivered) {
      ASSERT_EQ(stack.top->received().size(), 1u);
      EXPECT_EQ(stack.top->received()[0], message);
    } else {
      EXPECT_TRUE(stack.top->received().empty());
    }
    // The layer goes on with the next message.
    stack.top->clear();
    stack.port->inject(good);
    ASSERT_EQ(stack.top->received().size(), 1u);
    EXPECT_EQ(stack.top->received()[0], (Bytes{0x42}));
  }

  // A repeated subframe replaces its slot and does not count twice: 300
  // copies of the second of 300 subframes end the message with a gap, and
  // what came before the gap is handed up.
  LogCapture log;
  UsbStack stack;
  const Bytes first = sequence(255, 1), second = sequence(255, 2);
  Bytes input = usbSubframe(0x5D, 300, first);
  for (int i = 0; i < 299; ++i) input = concat({input, usbSubframe(0x5E, 1, second)});
  stack.port->inject(input);
  ASSERT_EQ(stack.top->received().size(), 1u);
  EXPECT_EQ(stack.top->received()[0], concat({first, second}));
  EXPECT_TRUE(log.contains("UsbFrameProtocol: subframe data is missing"));
}

TEST(UsbFrameProtocol, DuplicateAndMissingSubframes) {
  LogCapture log;
  UsbStack stack;
  const Bytes a = sequence(54, 0), b = sequence(54, 100), c = sequence(10, 200);
  // The second subframe twice, the third never: the gap is reported and
  // what came before it is handed up.
  stack.port->inject(
      wire({usbSubframe(0x5D, 3, a), usbSubframe(0x5E, 1, b), usbSubframe(0x5E, 1, b)}));
  ASSERT_EQ(stack.top->received().size(), 1u);
  EXPECT_EQ(stack.top->received()[0], concat({a, b}));
  EXPECT_TRUE(log.contains("UsbFrameProtocol: subframe data is missing"));

  // Subframes out of order are put in place by their sequence number.
  stack.top->clear();
  stack.port->inject(
      wire({usbSubframe(0x5D, 3, a), usbSubframe(0x5E, 2, c), usbSubframe(0x5E, 1, b)}));
  ASSERT_EQ(stack.top->received().size(), 1u);
  EXPECT_EQ(stack.top->received()[0], concat({a, b, c}));
}

TEST(UsbFrameProtocol, BrokenSubframesAbandonTheMessage) {
  const Bytes a = sequence(54, 0), b = sequence(20, 100);
  const Bytes good = wire({usbSubframe(0x5D, 1, {0x42})});

  Bytes badHeader = usbSubframe(0x5D, 1, a);
  badHeader[4] ^= 0x01;
  Bytes badFrame = usbSubframe(0x5D, 1, a);
  badFrame.back() ^= 0x80;
  Bytes badSecond = usbSubframe(0x5E, 1, b);
  badSecond[10] ^= 0xFF;

  struct Case {
    const char* what;
    Bytes input;
    const char* logLine;
  };
  const std::vector<Case> cases = {
      {"header checksum", badHeader, "UsbFrameProtocol: header checksum mismatch"},
      {"frame checksum", badFrame, "frame checksum mismatch"},
      {"second frame checksum", concat({usbSubframe(0x5D, 2, a), badSecond}),
       "frame checksum mismatch"},
      {"sequence number equal to count", concat({usbSubframe(0x5D, 2, a), usbSubframe(0x5E, 2, b)}),
       "UsbFrameProtocol: header packet num invalid 02 > 02"},
      {"sequence number above count", concat({usbSubframe(0x5D, 2, a), usbSubframe(0x5E, 9, b)}),
       "UsbFrameProtocol: header packet num invalid 09 > 02"},
      {"count of zero", usbSubframe(0x5D, 0, a), "UsbFrameProtocol: header subframe count invalid"},
      {"count beyond the limit", usbSubframe(0x5D, UsbFrameProtocol::kMaxSubframes + 1, a),
       "UsbFrameProtocol: header subframe count invalid"},
      {"largest count", usbSubframe(0x5D, 0xFFFF, a),
       "UsbFrameProtocol: header subframe count invalid"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    UsbStack stack;
    stack.port->inject(c.input);
    EXPECT_TRUE(stack.top->received().empty()) << c.what;
    EXPECT_TRUE(log.contains(c.logLine)) << c.what;
    // The layer hunts for the next message.
    stack.port->inject(good);
    ASSERT_EQ(stack.top->received().size(), 1u) << c.what;
    EXPECT_EQ(stack.top->received()[0], (Bytes{0x42})) << c.what;
  }
}

TEST(UsbFrameProtocol, WaitingForAContinuationIgnoresNewMessagesUntilReset) {
  UsbStack stack;
  stack.port->inject(usbSubframe(0x5D, 2, sequence(54)));
  stack.port->inject(usbSubframe(0x5D, 1, {0x42}));
  EXPECT_TRUE(stack.top->received().empty());

  stack.layer->resetReceive();
  EXPECT_EQ(stack.port->resetReceiveCount(), 1u);
  stack.port->inject(usbSubframe(0x5D, 1, {0x42}));
  ASSERT_EQ(stack.top->received().size(), 1u);
  EXPECT_EQ(stack.top->received()[0], (Bytes{0x42}));
}

TEST(UsbFrameProtocol, UpperLayerMayResetFromInsideTheDelivery) {
  UsbStack stack;
  stack.top->setHook([&](const Bytes&) { stack.layer->resetReceive(); });
  const Bytes input = wire({usbSubframe(0x5D, 1, {1}), usbSubframe(0x5D, 1, {2})});
  stack.port->inject(input);
  ASSERT_EQ(stack.top->received().size(), 2u);
  EXPECT_EQ(stack.top->received()[1], (Bytes{2}));
  stack.top->setHook(nullptr);
}

TEST(UsbFrameProtocol, RandomAndMutatedInputIsHandledSafely) {
  LogCapture quiet;  // keeps the expected error lines out of the output
  std::mt19937 random(42);
  const Bytes valid = wire(usbSubframes(sequence(150)));
  for (int round = 0; round < 300; ++round) {
    UsbStack stack;
    Bytes input = valid;
    if (round % 3 == 0) {
      for (auto& b : input) b = static_cast<std::uint8_t>(random());
      input[0] = 0x5D;
    } else {
      for (int flips = 0; flips < 1 + round % 5; ++flips)
        input[random() % input.size()] = static_cast<std::uint8_t>(random());
      input.resize(random() % (input.size() + 1));
    }
    EXPECT_EQ(stack.port->injectInPieces(input, {input.size() / 3, input.size() / 2}),
              kProtocolSuccess);
    for (const Bytes& m : stack.top->received()) EXPECT_LE(m.size(), input.size());
  }
}

TEST(UsbFrameProtocol, ConcurrentTransmissionsDoNotInterleave) {
  UsbStack sender;
  const Bytes first = sequence(300, 0), second = sequence(300, 128);
  std::thread a([&] {
    for (int i = 0; i < 50; ++i) sender.top->send(first);
  });
  std::thread b([&] {
    for (int i = 0; i < 50; ++i) sender.top->send(second);
  });
  a.join();
  b.join();
  UsbStack receiver;
  receiver.port->inject(sender.port->written());
  const auto received = receiver.top->received();
  ASSERT_EQ(received.size(), 100u);
  for (const Bytes& m : received) EXPECT_TRUE(m == first || m == second);
}
