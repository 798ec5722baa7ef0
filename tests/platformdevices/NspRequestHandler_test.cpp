// The watch's own path requests: which packets the handler takes, the
// replies it gives for short, malformed and undecodable requests, for a
// callback that refuses, answers nothing or answers with markup, and an
// answer of several pieces sent on the poll thread, each piece after the
// watch acknowledged the one before, while the thread keeps delivering.
#include "platformdevices/pivra/NspRequestHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "EmulatedConnection.h"
#include "MessageWriter.h"
#include "ZmlFixtures.h"
#include "devicebase/NspEndDevice.h"
#include "storage/LogLibrary.h"
#include "support/TempDir.h"
#include "tasks/NspBlockWalk.h"
#include "tasks/NspDeviceCommands.h"
#include "tasks/NspPathTasks.h"

namespace {

using NspEmu::Bytes;
using NspEmu::WireMessage;
using Task::TaskResult;

constexpr auto kHang = std::chrono::seconds(30);  // ends a hung test only

class MarkupWatch : public NspEndDevice {
 public:
  using NspEndDevice::NspEndDevice;
  std::string getDeviceFamily() override { return "test"; }
};

// What the owner's callback saw and how it answers.
struct Owner {
  bool result = true;
  std::string answer;
  int calls = 0;
  bool lastSet = false;
  std::string lastRequest;
  std::thread::id thread;
  std::mutex mutex;
  std::condition_variable called;

  static bool callback(void* context, bool set, const std::string& request, std::string& response) {
    auto* self = static_cast<Owner*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    ++self->calls;
    self->lastSet = set;
    self->lastRequest = request;
    self->thread = std::this_thread::get_id();
    response = self->answer;
    self->called.notify_all();
    return self->result;
  }
  bool waitForCall() {
    std::unique_lock<std::mutex> lock(mutex);
    return called.wait_for(lock, kHang, [&] { return calls > 0; });
  }
};

NspEmu::DeviceModel markupModel() {
  NspEmu::DeviceModel model;
  NspEmu::addZmlSettings(model);
  return model;
}

// The payload of a path request: four bytes left alone, the two marks,
// then the message.
Bytes requestPayload(const Bytes& message, std::uint8_t mark4 = 1, std::uint8_t mark5 = 1) {
  // Sized once and filled in place: GCC's bounds check at -O2 misreads an
  // insert at the end of a six-byte vector as a write past it.
  Bytes payload(6 + message.size());
  payload[4] = mark4;
  payload[5] = mark5;
  std::copy(message.begin(), message.end(), payload.begin() + 6);
  return payload;
}

std::string decodedText(const std::shared_ptr<BZML::ZmlDescriptor>& descriptors,
                        const Bytes& message) {
  BZML::ZmlParser parser(descriptors);
  std::ostringstream text;
  parser.decodeToZml(message.data(), message.size(), text);
  return text.str();
}

class RequestHandler : public ::testing::Test {
 protected:
  RequestHandler() : connection(NspEmu::Framing::None, markupModel()) {
    library.load(dir.path());
    watch = std::make_shared<MarkupWatch>(connection.sharedHost(), true);
    watch->setLogLibrary(&library);
    handler.mRequestCallback = &Owner::callback;
    handler.mCallbackContext = &owner;
  }
  // The messages with the path id that reached the watch since `from`,
  // once a liveness request sent after them has been answered.
  std::vector<WireMessage> pathMessagesSince(std::size_t from) {
    EXPECT_EQ(Task::NSP::IsAlive(watch.get()).runTask(), TaskResult::OK);
    std::vector<WireMessage> found;
    const auto all = connection.emulator().requests();
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].id == Task::NSP::kPathMsgId) found.push_back(all[i]);
    return found;
  }

  TestSupport::TempDir dir;
  Holvine::LogLibrary library;
  NspEmu::EmulatedConnection connection;
  std::shared_ptr<MarkupWatch> watch;
  Owner owner;
  NspRequestHandler handler;
};

NspPacket packetOf(std::uint8_t subId, std::uint8_t flags, const Bytes& payload,
                   std::uint16_t number = 0x0400) {
  NspPacket packet{};
  packet.header.id = 18;
  packet.header.subId = subId;
  packet.header.flags = flags;
  packet.header.packetNumber = number;
  packet.header.dataSize = static_cast<std::uint32_t>(payload.size());
  std::copy(payload.begin(), payload.end(), packet.data);
  return packet;
}

constexpr std::uint8_t kAsks = NSP_FLAG_DEVICE | NSP_FLAG_REQUIRE_ACK;

enum class Reply { None, Ack, Error, Answer };

TEST_F(RequestHandler, EdgeCasesAsTable) {
  ASSERT_TRUE(handler.startListening(watch.get()));
  const Bytes message = NspEmu::zmlHistoryAnswer();
  const std::string requestText = decodedText(watch->getDescriptors(), message);
  ASSERT_FALSE(requestText.empty());
  Bytes fourteen = requestPayload(message);
  fourteen.resize(14);
  Bytes notMarkup = requestPayload(Bytes(20, 0x41));

  struct Case {
    const char* name;
    std::uint8_t subId;
    std::uint8_t flags;
    Bytes payload;
    bool callbackResult;
    std::string answer;
    bool taken;
    int calls;
    Reply reply;
  };
  const std::vector<Case> cases = {
      {"acknowledgement flag: not a request", 0, kAsks | NSP_FLAG_ACK, requestPayload(message),
       true, "", false, 0, Reply::None},
      {"sub-id 2: not taken", 2, kAsks, requestPayload(message), true, "", false, 0, Reply::None},
      {"from the computer: not taken", 0, NSP_FLAG_PC | NSP_FLAG_REQUIRE_ACK,
       requestPayload(message), true, "", false, 0, Reply::None},
      {"payload of 14 bytes: error reply", 0, kAsks, fourteen, true, "", true, 0, Reply::Error},
      {"byte 4 zero: error reply", 0, kAsks, requestPayload(message, 0, 1), true, "", true, 0,
       Reply::Error},
      {"byte 5 zero: error reply", 1, kAsks, requestPayload(message, 1, 0), true, "", true, 0,
       Reply::Error},
      {"not a message: error reply", 0, kAsks, notMarkup, true, "", true, 0, Reply::Error},
      {"callback refuses: error reply", 1, kAsks, requestPayload(message), false, "", true, 1,
       Reply::Error},
      {"empty answer: plain acknowledgement", 0, kAsks, requestPayload(message), true, "", true, 1,
       Reply::Ack},
      {"no acknowledgement asked: answer dropped", 0, NSP_FLAG_DEVICE, requestPayload(message),
       true, requestText, true, 1, Reply::None},
      {"answer that is no markup: error reply", 0, kAsks, requestPayload(message), true,
       "not <markup", true, 1, Reply::Error},
      {"markup answer: encoded and sent", 0, kAsks, requestPayload(message), true, requestText,
       true, 1, Reply::Answer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner.calls = 0;
    owner.result = c.callbackResult;
    owner.answer = c.answer;
    const std::size_t before = connection.emulator().requests().size();
    NspPacket packet = packetOf(c.subId, c.flags, c.payload);
    EXPECT_EQ(handler.processPacket(packet), c.taken);
    EXPECT_EQ(owner.calls, c.calls);
    if (c.calls > 0) {
      EXPECT_EQ(owner.lastSet, c.subId == 1);
      EXPECT_EQ(owner.lastRequest, requestText);
    }
    const auto sent = pathMessagesSince(before);
    if (c.reply == Reply::None) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    const WireMessage& reply = sent[0];
    EXPECT_EQ(reply.subId, c.subId);
    EXPECT_EQ(reply.packetNumber, 0x0400);
    EXPECT_TRUE(reply.flags & NSP_FLAG_PC);
    EXPECT_EQ((reply.flags & NSP_FLAG_ACK) != 0, c.reply != Reply::Error);
    switch (c.reply) {
      case Reply::Ack:
        EXPECT_EQ(reply.errorFlags, 0);
        EXPECT_TRUE(reply.data.empty());
        break;
      case Reply::Error:
        EXPECT_EQ(reply.errorFlags, NSP_ERROR_FLAG_FAILED);
        EXPECT_TRUE(reply.data.empty());
        break;
      case Reply::Answer: {
        BZML::ZmlParser parser(watch->getDescriptors());
        ASSERT_GT(parser.encode(c.answer, "", 0), 0u);
        ASSERT_GE(reply.data.size(), Task::NSP::PathRequestAck::kOverhead);
        EXPECT_EQ(reply.data[4], 1);  // the last piece
        EXPECT_EQ(Bytes(reply.data.begin() + Task::NSP::PathRequestAck::kOverhead,
                        reply.data.end()),
                  parser.getData());
        break;
      }
      case Reply::None:
        break;
    }
  }
}

TEST_F(RequestHandler, WithoutDeviceOrCallback) {
  EXPECT_FALSE(handler.startListening(nullptr));
  handler.stopListening();  // not listening: nothing to do

  // Without a callback a valid request is acknowledged plainly.
  NspRequestHandler bare;
  ASSERT_TRUE(bare.startListening(watch.get()));
  const std::size_t before = connection.emulator().requests().size();
  NspPacket packet = packetOf(0, kAsks, requestPayload(NspEmu::zmlHistoryAnswer()));
  EXPECT_TRUE(bare.processPacket(packet));
  const auto sent = pathMessagesSince(before);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].errorFlags, 0);
  EXPECT_TRUE(sent[0].data.empty());
}

// A request the watch sends on its own reaches the callback on the poll
// thread; the answer, cut small, goes out piece by piece as the watch
// acknowledges each, and liveness requests keep being answered meanwhile.
TEST_F(RequestHandler, AnswerInPiecesGoesOutOnThePollThread) {
  ASSERT_TRUE(handler.startListening(watch.get()));
  const Bytes message = NspEmu::zmlHistoryAnswer();
  const std::string requestText = decodedText(watch->getDescriptors(), message);
  owner.answer = requestText;
  BZML::ZmlParser parser(watch->getDescriptors());
  ASSERT_GT(parser.encode(requestText, "", 0), 0u);
  const Bytes expected = parser.getData();

  // Pieces of one value each: the header and the first value, then the
  // second.
  watch->setMaxPacketSize(Task::NSP::PathRequestAck::kOverhead + Task::NSP::kBlockHeaderSize + 4);

  WireMessage own;
  own.id = 18;
  own.subId = 0;
  own.flags = kAsks;
  own.packetNumber = 0x0600;
  own.data = requestPayload(message);
  connection.emulator().update([&](NspEmu::DeviceModel& m) { m.queuedRequests.push_back(own); });
  ASSERT_EQ(Task::NSP::IsAlive(watch.get()).runTask(), TaskResult::OK);  // it speaks after a reply
  ASSERT_TRUE(owner.waitForCall());
  EXPECT_NE(owner.thread, std::this_thread::get_id());
  EXPECT_EQ(owner.lastRequest, requestText);

  // The last piece is acknowledged too: wait until the watch holds it all.
  const auto deadline = std::chrono::steady_clock::now() + kHang;
  NspEmu::DeviceRequest done;
  for (std::size_t seen = connection.emulator().requests().size();;) {
    const auto state = connection.emulator().state();
    done = state.deviceRequests.at(0x0600);
    if (done.complete || std::chrono::steady_clock::now() > deadline) break;
    connection.emulator().waitForRequests(++seen, kHang);
  }
  ASSERT_TRUE(done.complete);
  EXPECT_EQ(done.answer, expected);
  EXPECT_GE(done.pieces, 2u);
  EXPECT_EQ(Task::NSP::IsAlive(watch.get()).runTask(), TaskResult::OK);
}

// A request of the watch may carry definitions of its own. They change how
// that request reads, never the device's set: the host's reads running at
// the same time (on this thread, while the poll thread decodes the
// requests) keep decoding the watch's own settings.
TEST_F(RequestHandler, DefinitionsInARequestNeverReachTheDevicesSet) {
  ASSERT_TRUE(handler.startListening(watch.get()));
  VexaTestKit::MessageWriter writer("0113");
  writer.definition(1, {"<PTH>zml.Planted.ByTheWatch", "<FRM>uint8"})
      .definition(2, {"<PTH>zml.Planted.Other", "<FRM>uint16"})
      .chunk(1, VexaTestKit::u8(9))
      .end();
  const Bytes planted = writer.bytes();

  NspPacket packet = packetOf(0, kAsks, requestPayload(planted));
  EXPECT_TRUE(handler.processPacket(packet));
  EXPECT_NE(owner.lastRequest.find("Planted"), std::string::npos) << owner.lastRequest;
  const std::string settings = decodedText(watch->getDescriptors(), NspEmu::zmlSettingsBlock());
  EXPECT_NE(settings.find("DeviceSettings"), std::string::npos) << settings;
  EXPECT_EQ(settings.find("Planted"), std::string::npos) << settings;

  constexpr int kRounds = 20;
  connection.emulator().update([&](NspEmu::DeviceModel& m) {
    for (int i = 0; i < kRounds; ++i) {
      WireMessage own;
      own.id = 18;
      own.subId = 0;
      own.flags = kAsks;
      own.packetNumber = static_cast<std::uint16_t>(0x0700 + i);
      own.data = requestPayload(planted);
      m.queuedRequests.push_back(own);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    std::string text;
    ASSERT_EQ(watch->getZmlData("<zml.DeviceSettings/>", text), DeviceResult::OK) << i;
    EXPECT_NE(text.find("<Depth>3</Depth>"), std::string::npos) << text;
    EXPECT_EQ(text.find("Planted"), std::string::npos) << text;
  }
  std::unique_lock<std::mutex> lock(owner.mutex);
  EXPECT_TRUE(owner.called.wait_for(lock, kHang, [&] { return owner.calls > kRounds; }));
}

}  // namespace
