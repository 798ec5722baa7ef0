// The emulated device's stores on their own, spoken to with messages
// built from the header table: the file system (a file written, read
// back, sized and listed in batches; a repeated request changes
// nothing), the block saves (position words and the first flag), the
// items by path, the firmware sink in update mode only, and the device's
// own request answered in pieces.
#include <gtest/gtest.h>

#include "NspEmulator.h"
#include "NspWire.h"

namespace {

using NspEmu::Bytes;
using NspEmu::WireMessage;

class Device {
 public:
  explicit Device(NspEmu::DeviceModel model = {}) : emulator(std::move(model)) {
    NspEmu::Behaviour open;
    open.requireConnection = false;
    emulator.setBehaviour(open);
  }

  std::vector<WireMessage> send(const WireMessage& message) {
    Bytes replies;
    const Bytes bytes = message.bytes();
    emulator.receive(bytes.data(), bytes.size(), [&](const Bytes& reply) {
      replies.insert(replies.end(), reply.begin(), reply.end());
    });
    return WireMessage::parseAll(replies);
  }

  // One request, numbered anew, and its one reply.
  WireMessage ask(std::uint8_t id, std::uint8_t subId, Bytes data = {}) {
    WireMessage m;
    m.id = id;
    m.subId = subId;
    m.flags = 0x05;
    m.packetNumber = ++number;
    m.data = std::move(data);
    last = m;
    const auto replies = send(m);
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? WireMessage{} : replies[0];
  }

  NspEmu::NspEmulator emulator;
  std::uint16_t number = 0;
  WireMessage last;
};

Bytes le32(std::uint32_t v) {
  Bytes b;
  NspEmu::put32(b, v);
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes text(const std::string& s, bool nul = true) {
  Bytes b(s.begin(), s.end());
  if (nul) b.push_back(0);
  return b;
}

constexpr std::uint8_t kFailed = 0x01;

TEST(NspEmulatorStores, FileSystem) {
  NspEmu::DeviceModel model;
  model.fileSystem.directories.insert("/d");
  model.fileSystem.entriesPerBatch = 2;
  Device device(model);

  EXPECT_EQ(device.ask(16, 0, cat({le32(1), text("/nodir/f")})).errorFlags, kFailed);
  EXPECT_EQ(device.ask(16, 0, cat({le32(1), text("/d/f")})).flags, 0x0A);
  EXPECT_EQ(device.ask(16, 2, cat({le32(0), le32(3), {'a', 'b', 'c'}})).errorFlags, 0);
  // The same request again (its reply was lost): answered, not written twice.
  const auto again = device.send(device.last);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].flags, 0x0A);
  EXPECT_EQ(device.ask(16, 2, cat({le32(0), le32(2), {'d', 'e'}})).errorFlags, 0);
  EXPECT_EQ(device.ask(16, 2, cat({le32(0), le32(9), {'x'}})).errorFlags, kFailed);  // short
  device.ask(16, 5);
  EXPECT_EQ(device.emulator.state().fileSystem.files["/d/f"], text("abcde", false));

  device.ask(16, 0, cat({le32(0), text("/d/f")}));
  EXPECT_EQ(device.ask(16, 7).data, cat({le32(0), le32(5)}));
  EXPECT_EQ(device.ask(16, 1, cat({le32(1), le32(100)})).data,
            cat({le32(1), le32(4), text("bcde", false)}));
  EXPECT_EQ(device.ask(16, 1, cat({le32(6), le32(1)})).errorFlags, kFailed);
  device.ask(16, 5);

  for (const char* name : {"/d/g", "/d/h"}) {
    device.ask(16, 0, cat({le32(1), text(name)}));
    device.ask(16, 5);
  }
  EXPECT_EQ(device.ask(16, 11, cat({le32(0), text("/d/sub")})).errorFlags, 0);
  EXPECT_EQ(device.ask(16, 8, cat({le32(0), text("/d/")})).errorFlags, 0);
  const auto first = device.ask(16, 9);
  EXPECT_EQ(first.data,
            cat({le32(2), le32(0), le32(2), le32(3), text("sub"), le32(1), le32(1), text("f")}));
  const auto second = device.ask(16, 9);
  EXPECT_EQ(second.data,
            cat({le32(2), le32(1), le32(1), le32(1), text("g"), le32(1), le32(1), text("h")}));

  EXPECT_EQ(device.ask(16, 4, cat({le32(0), text("/d")})).errorFlags, kFailed);  // not empty
  EXPECT_EQ(device.ask(16, 4, cat({le32(0), text("/d/sub")})).errorFlags, 0);
}

Bytes savePiece(std::uint32_t position, bool last, bool first, const Bytes& header,
                const Bytes& piece) {
  return cat({le32(position),
              {static_cast<std::uint8_t>(last), static_cast<std::uint8_t>(first)},
              header,
              piece});
}

TEST(NspEmulatorStores, SettingsSaveChecksItsPieces) {
  Device device;
  const Bytes header = text("VEXA0113", false);
  const Bytes a = {1, 2, 'x', 'y'}, b = {2, 1, 'z'};
  EXPECT_EQ(device.ask(17, 1, savePiece(0, false, true, header, a)).errorFlags, 0);
  // The next piece must say where it starts, less the 8 header bytes.
  EXPECT_EQ(device.ask(17, 1, savePiece(5, true, false, header, b)).errorFlags, kFailed);
  EXPECT_EQ(device.ask(17, 1, savePiece(4, true, false, header, b)).errorFlags, 0);
  EXPECT_EQ(device.emulator.state().blocks.settings, cat({header, a, b}));
  // Without a first piece there is nothing to add to.
  EXPECT_EQ(device.ask(17, 1, savePiece(7, true, false, header, b)).errorFlags, kFailed);

  // Loaded back in pieces: next position word, last flag, the piece.
  NspEmu::DeviceModel model;
  model.blocks.settings = cat({header, a, b});
  model.blocks.pieceSize = 10;
  Device loader(model);
  EXPECT_EQ(loader.ask(17, 0, le32(0)).data, cat({le32(10), {0, 0}, header, {1, 2}}));
  EXPECT_EQ(loader.ask(17, 0, le32(10)).data, cat({le32(15), {1, 0}, {'x', 'y', 2, 1, 'z'}}));
  EXPECT_EQ(loader.ask(17, 0, le32(16)).errorFlags, kFailed);
}

TEST(NspEmulatorStores, PathItems) {
  NspEmu::DeviceModel model;
  model.blocks.pathItems["/x"] = {9, 8, 7};
  Device device(model);
  const Bytes get = cat({le32(0), {1, 0, 2, 0}, text("/x", false)});
  EXPECT_EQ(device.ask(18, 0, get).data, cat({le32(3), {1, 0}, {9, 8, 7}}));
  EXPECT_EQ(device.ask(18, 0, cat({le32(0), {1, 0, 9, 0}, text("/x", false)})).errorFlags,
            kFailed);  // length past the data

  // A set: every piece before the last names its end less 8, the last
  // repeats the word before it.
  const Bytes header = text("VEXA0113", false);
  const auto set = [&](std::uint32_t word, bool last, const Bytes& piece) {
    return cat({le32(word), {static_cast<std::uint8_t>(last), 0}, header, piece});
  };
  EXPECT_EQ(device.ask(18, 1, set(3, false, {1, 1, 'a'})).errorFlags, 0);
  EXPECT_EQ(device.ask(18, 1, set(5, false, {2, 0})).errorFlags, 0);
  EXPECT_EQ(device.ask(18, 1, set(5, true, {})).errorFlags, 0);
  auto sets = device.emulator.state().blocks.pathSets;
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0], cat({header, {1, 1, 'a', 2, 0}}));
  EXPECT_EQ(device.ask(18, 1, set(0, false, {1, 1, 'a'})).errorFlags, kFailed);
}

TEST(NspEmulatorStores, FirmwareOnlyInUpdateMode) {
  Device device;
  const Bytes header(40, 0x11);
  EXPECT_EQ(device.ask(14, 0, cat({le32(0), le32(40), header})).errorFlags, kFailed);
  device.ask(2, 2);
  EXPECT_EQ(device.ask(14, 1, {1}).errorFlags, kFailed);  // no start yet
  EXPECT_EQ(device.ask(14, 0, cat({le32(0), le32(40), header})).errorFlags, 0);
  device.ask(14, 1, {1, 2});
  device.send(device.last);  // a repeat is not stored twice
  device.ask(14, 1, {3});
  device.ask(14, 2, text("hello"));
  device.ask(14, 3);
  const auto firmware = device.emulator.state().firmware;
  EXPECT_EQ(firmware.header, header);
  EXPECT_EQ(firmware.image, (Bytes{1, 2, 3}));
  EXPECT_EQ(firmware.pieces, 2u);
  EXPECT_EQ(firmware.messages, std::vector<std::string>{"hello"});
  EXPECT_TRUE(firmware.finished);
  EXPECT_EQ(device.ask(14, 1, {4}).errorFlags, kFailed);  // after the end
}

TEST(NspEmulatorStores, OwnRequestAnsweredInPieces) {
  Device device;
  WireMessage own;
  own.id = 18;
  own.subId = 4;
  own.flags = 0x06;
  own.packetNumber = 0x500;
  device.emulator.update([&](NspEmu::DeviceModel& m) { m.queuedRequests.push_back(own); });
  WireMessage alive;
  alive.id = 1;
  alive.subId = 2;
  alive.flags = 0x01;
  const auto out = device.send(alive);
  ASSERT_EQ(out.size(), 2u);  // the reply, then the device's request
  EXPECT_EQ(out[1].packetNumber, 0x500);
  EXPECT_EQ(out[1].flags, 0x06);

  const auto answer = [&](bool last, const Bytes& piece) {
    WireMessage m;
    m.id = 18;
    m.subId = 4;
    m.flags = 0x09;
    m.packetNumber = 0x500;
    m.data = cat({le32(0), {static_cast<std::uint8_t>(last), 0}, piece});
    return device.send(m);
  };
  auto acks = answer(false, {1, 1, 'a'});
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].packetNumber, 0x500);
  EXPECT_EQ(acks[0].flags, 0x0A);
  acks = answer(true, {2, 0});
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].packetNumber, 0x501);
  const auto request = device.emulator.state().deviceRequests.at(0x500);
  EXPECT_TRUE(request.complete);
  EXPECT_EQ(request.answer, (Bytes{1, 1, 'a', 2, 0}));
  EXPECT_TRUE(answer(true, {3, 0}).empty());  // nothing more is taken
}

}  // namespace
