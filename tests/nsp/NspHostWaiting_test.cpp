// How the NSP host's poll thread waits between passes: on the port's
// readiness for at most the pass pause, so a reply is taken as soon as it
// arrives, and a plain pause for a stack that has no way to wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "FedPort.h"
#include "NspWire.h"
#include "loopback/LoopbackPort.h"
#include "support/Eventually.h"
#include "tessarine/IPort.h"
#include "tessarine/NspHost.h"
#include "tessarine/NspProtocol.h"
#include "tessarine/ProtocolPacket.h"

namespace {

using namespace std::chrono_literals;
using Tessarine::NspHost;
using Tessarine::NspProtocol;
using TestSupport::eventually;

// The limits the poll thread waited with.
struct Waits {
  std::mutex mutex;
  std::vector<std::chrono::microseconds> limits;
  void add(std::chrono::microseconds limit) {
    std::lock_guard<std::mutex> lock(mutex);
    limits.push_back(limit);
  }
  std::vector<std::chrono::microseconds> taken() {
    std::lock_guard<std::mutex> lock(mutex);
    return limits;
  }
};

bool countReply(void* context, NspPacket&, const std::shared_ptr<NspHost>&) {
  ++*static_cast<std::atomic<int>*>(context);
  return true;
}

std::vector<std::uint8_t> replyBytes(std::uint8_t id) {
  NspEmu::WireMessage m;
  m.id = id;
  m.flags = 0x0A;
  return m.bytes();
}

// The device end sends a reply; the host's poll hands it to its handler,
// which counts into replies (it stays registered while the host lives).
void expectReplyHandled(NspHost& host, Tessarine::Loopback::PortPair& pair,
                        std::atomic<int>& replies) {
  host.addHandler(3, &countReply, &replies);
  const auto bytes = replyBytes(3);
  Tessarine::ProtocolPacket packet(bytes.data(), static_cast<unsigned int>(bytes.size()));
  pair.device->transmitPacket(&packet);
  EXPECT_EQ(host.poll(20000), Tessarine::kNspPollOk);
  EXPECT_EQ(replies.load(), 1);
}

TEST(NspHostWaiting, BetweenPassesTheThreadWaitsOnTheStackForAtMostThePassPause) {
  auto pair = Tessarine::Loopback::PortPair::create();
  auto protocol = std::make_shared<NspProtocol>();
  Tessarine::linkLayers(pair.host, protocol);
  auto host = std::make_shared<NspHost>();
  Waits waits;
  auto port = pair.host;
  host->attachStack(
      port, [port] { return port->poll(); }, false,
      [port, &waits](std::chrono::microseconds limit) {
        waits.add(limit);
        port->waitForData(limit);
      });
  std::atomic<int> replies{0};
  expectReplyHandled(*host, pair, replies);
  ASSERT_TRUE(eventually([&] { return waits.taken().size() >= 3; }));
  host->releasePort();
  for (const auto limit : waits.taken()) EXPECT_EQ(limit, NspHost::kPassPause);
  Tessarine::unlinkLayersAbove(pair.host);
  pair.host->setUpperLayer(nullptr);
}

// A fed port that counts its waits.
class WaitingPort : public NspTest::FedPort {
 public:
  void waitForData(std::chrono::microseconds limit) override {
    waits.add(limit);
    IPort::waitForData(limit);
  }
  Waits waits;
};

TEST(NspHostWaiting, OnAPortTheThreadWaitsThroughThePortsOwnWait) {
  auto port = std::make_shared<WaitingPort>();
  auto protocol = std::make_shared<NspProtocol>();
  Tessarine::linkLayers(port, protocol);
  auto host = std::make_shared<NspHost>();
  host->initForPort(port);
  std::atomic<int> replies{0};
  host->addHandler(3, &countReply, &replies);
  port->arrive(replyBytes(3));
  EXPECT_EQ(host->poll(20000), Tessarine::kNspPollOk);
  EXPECT_EQ(replies.load(), 1);
  ASSERT_TRUE(eventually([&] { return port->waits.taken().size() >= 3; }));
  host->releasePort();
  for (const auto limit : port->waits.taken()) EXPECT_EQ(limit, NspHost::kPassPause);
  port->deleteProtocols();
}

TEST(NspHostWaiting, AStackWithoutAWayToWaitIsStillPolledEveryPause) {
  auto pair = Tessarine::Loopback::PortPair::create();
  auto protocol = std::make_shared<NspProtocol>();
  Tessarine::linkLayers(pair.host, protocol);
  auto host = std::make_shared<NspHost>();
  std::atomic<int> polls{0};
  auto port = pair.host;
  host->attachStack(port, [port, &polls] {
    ++polls;
    return port->poll();
  });
  std::atomic<int> replies{0};
  expectReplyHandled(*host, pair, replies);
  EXPECT_TRUE(eventually([&] { return polls.load() >= 3; }));
  host->releasePort();
  Tessarine::unlinkLayersAbove(pair.host);
  pair.host->setUpperLayer(nullptr);
}

}  // namespace
