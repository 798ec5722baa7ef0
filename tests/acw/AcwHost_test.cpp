// The ACW host over a scripted serial port: routing by command and the
// empty end packet after each poll that delivered replies.
#include "tessarine/AcwHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "AcwWire.h"
#include "serial-emulation/ScriptedPort.h"
#include "support/LogCapture.h"
#include "tessarine/AcwProtocol.h"

namespace {

using AcwEmu::Bytes;
using Tessarine::AcwHost;
using Tessarine::AcwPacket;
using TestSupport::LogCapture;

struct Seen {
  std::vector<Bytes> records;  // header and the data the length names
};

bool record(void* context, AcwPacket& packet, const std::shared_ptr<AcwHost>&) {
  const std::size_t size = AcwPacket::kHeaderSize + std::max<std::size_t>(packet.count(), 1);
  static_cast<Seen*>(context)->records.emplace_back(packet.bytes, packet.bytes + size);
  return true;
}

struct HostFixture {
  HostFixture() {
    protocol->setReplyPause(std::chrono::milliseconds(0));
    link = std::make_unique<SerialEmu::ScriptedLink>(protocol, host);
  }
  std::shared_ptr<Tessarine::AcwProtocol> protocol = std::make_shared<Tessarine::AcwProtocol>();
  std::shared_ptr<AcwHost> host = std::make_shared<AcwHost>();
  std::unique_ptr<SerialEmu::ScriptedLink> link;
};

TEST(AcwHost, PollThatDeliveredRepliesEndsWithAnEmptyCopyOfTheLast) {
  HostFixture f;
  Seen seen;
  f.host->addHandler(8, &record, &seen);
  Bytes data(32, 0x11);
  Bytes stream = AcwEmu::profileReply(8, data);
  const Bytes last = AcwEmu::profileReply(8, {1, 2, 3});
  stream.insert(stream.end(), last.begin(), last.end());
  f.link->port().inject(stream);
  EXPECT_EQ(f.host->poll(0), Tessarine::kPolledHostOk);
  ASSERT_EQ(seen.records.size(), 3u);
  EXPECT_EQ(seen.records[0].size(), 36u);
  EXPECT_EQ(seen.records[1], (Bytes{8, 0, 0, 3, 1, 2, 3}));
  EXPECT_EQ(seen.records[2], (Bytes{8, 0, 0, 0, 8}));

  // A poll that delivers nothing routes nothing.
  f.host->poll(0);
  EXPECT_EQ(seen.records.size(), 3u);
}

TEST(AcwHost, FullFrameIsFollowedUntilAShorterOneOrSilence) {
  const Bytes full = AcwEmu::profileReply(8, Bytes(32, 0x22));
  const Bytes shorter = AcwEmu::profileReply(8, {4, 5});
  const struct {
    const char* name;
    std::vector<Bytes> frames;
    std::size_t chunk;  // bytes per port read; 0: all at once
    std::vector<std::size_t> lengths;  // of the routed replies, end packet last
  } cases[] = {
      {"one frame per read", {full, full, shorter}, 36, {32, 32, 2, 0}},
      {"frames split inside", {full, shorter}, 5, {32, 2, 0}},
      {"a full frame, then silence", {full}, 0, {32, 0}},
      {"a short frame ends at once", {shorter, full}, 6, {2, 0}},
  };
  for (const auto& c : cases) {
    HostFixture f;
    f.host->setFollowUpWait(std::chrono::milliseconds(100));
    Seen seen;
    f.host->addHandler(8, &record, &seen);
    f.link->port().setChunkSize(c.chunk);
    Bytes stream;
    for (const Bytes& frame : c.frames) stream.insert(stream.end(), frame.begin(), frame.end());
    f.link->port().inject(stream);
    // Reads that end inside a frame route nothing yet; the poll that
    // completes the first frame takes what follows it.
    for (int poll = 0; poll < 100 && seen.records.empty(); ++poll) f.host->poll(0);
    std::vector<std::size_t> lengths;
    for (const Bytes& r : seen.records) lengths.push_back(r[3]);
    EXPECT_EQ(lengths, c.lengths) << c.name;
  }
}

TEST(AcwHost, RepliesOfOtherCommandsAreLoggedAndDropped) {
  LogCapture log;
  HostFixture f;
  Seen seen;
  f.host->addHandler(5, &record, &seen);
  f.link->port().inject(AcwEmu::enableReply());
  f.host->poll(0);
  EXPECT_TRUE(seen.records.empty());
  EXPECT_EQ(log.count("AcwHost: Cannot find handler for packet with id 7"), 2u);
  EXPECT_TRUE(log.contains("AcwHost: initialized for port"));
}

TEST(AcwHost, NoPortMeansNoPoll) {
  AcwHost host;
  EXPECT_EQ(host.poll(0), Tessarine::kPolledHostNoPort);
}

}  // namespace
