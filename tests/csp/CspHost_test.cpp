// The CSP host over a scripted serial port: routing by message id, the
// handler table, polling without a port and the activity timer.
#include "tessarine/CspHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "CspWire.h"
#include "serial-emulation/ScriptedPort.h"
#include "support/LogCapture.h"
#include "tessarine/CspProtocol.h"

namespace {

using CspEmu::Bytes;
using CspEmu::Frame;
using Tessarine::CspHost;
using Tessarine::CspPacket;
using TestSupport::LogCapture;

// Frames injected into a scripted port travel through the CSP layer to the host's poll, which
// hands each packet to the handler registered for its id. The handler here is one function,
// record, and its context pointer leads to a Seen that collects what arrived. The Seen therefore
// has to outlive its registration. Tests that build the stack by hand also take it apart by hand,
// with the host letting go of the port first.
struct Seen {
  std::vector<Bytes> payloads;
  std::vector<bool> hostGiven;
  bool answer = true;
  CspHost* removeOnCall = nullptr;
};

// Copies the payload out, since the packet belongs to the caller. The optional removal comes after
// the copy, so a handler that unregisters itself still leaves a record of the packet that
// triggered it. The return value becomes the answer of routePacket.
bool record(void* context, CspPacket& packet, const std::shared_ptr<CspHost>& host) {
  Seen& seen = *static_cast<Seen*>(context);
  seen.payloads.emplace_back(packet.payload(), packet.payload() + packet.length());
  seen.hostGiven.push_back(host != nullptr);
  if (seen.removeOnCall) seen.removeOnCall->removeHandler(packet.id());
  return seen.answer;
}

struct HostFixture {
  // Declared ahead of link because link's initialiser passes host on, and members are initialised
  // in declaration order.
  std::shared_ptr<CspHost> host = std::make_shared<CspHost>();
  SerialEmu::ScriptedLink link{std::make_shared<Tessarine::CspProtocol>(), host};
};

TEST(CspHost, RoutesEachReplyToTheHandlerOfItsId) {
  HostFixture f;
  Seen five, fifteen;
  f.host->addHandler(5, &record, &five);
  f.host->addHandler(15, &record, &fifteen);
  Bytes stream = Frame{15, 0, {27, 1, 2, 3}}.bytes();
  for (const Bytes& more : {Frame{5, 0, {0, 0, 1, 42}}.bytes(), Frame{5, 0, {0, 1, 1, 43}}.bytes()})
    stream.insert(stream.end(), more.begin(), more.end());
  f.link.port().inject(stream);
  // All three frames lie in one stream, id 15 first and then two of id 5. A single poll routes
  // them all and keeps the order within an id.
  EXPECT_EQ(f.host->poll(0), Tessarine::kPolledHostOk);
  EXPECT_EQ(fifteen.payloads, (std::vector<Bytes>{{27, 1, 2, 3}}));
  EXPECT_EQ(five.payloads, (std::vector<Bytes>{{0, 0, 1, 42}, {0, 1, 1, 43}}));
  EXPECT_EQ(five.hostGiven, (std::vector<bool>{true, true}));
}

TEST(CspHost, ReplySplitOverPollsIsRoutedOnceWhole) {
  HostFixture f;
  Seen seen;
  f.host->addHandler(16, &record, &seen);
  // The frame is 7 bytes: three of header, three of payload and a checksum. At 2 bytes a poll, the
  // first three polls bring 6 and the fourth completes it.
  f.link.port().setChunkSize(2);
  f.link.port().inject(Frame{16, 0, {1, 2, 3}}.bytes());
  for (int i = 0; i < 3; ++i) {
    f.host->poll(0);
    EXPECT_TRUE(seen.payloads.empty());
  }
  f.host->poll(0);
  EXPECT_EQ(seen.payloads, (std::vector<Bytes>{{1, 2, 3}}));
}

TEST(CspHost, ReplyWithoutHandlerIsLoggedAndDropped) {
  LogCapture log;
  HostFixture f;
  CspPacket packet = CspPacket::request(16);
  // routePacket is called directly, so neither the port nor the protocol layer takes part.
  EXPECT_FALSE(f.host->routePacket(packet));
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "CspHost: Cannot find handler for packet with id 16"));
  Seen seen;
  seen.answer = false;
  f.host->addHandler(16, &record, &seen);
  EXPECT_FALSE(f.host->routePacket(packet));  // the handler's own answer
  EXPECT_EQ(seen.payloads.size(), 1u);
}

TEST(CspHost, FirstRegistrationOfAnIdStaysUntilRemoved) {
  HostFixture f;
  Seen first, second;
  f.host->addHandler(48, &record, &first);
  // The second registration of id 48 is ignored without replacing the first, so a caller that
  // wants to take over an id has to remove the old handler beforehand.
  f.host->addHandler(48, &record, &second);
  CspPacket packet = CspPacket::request(48);
  f.host->routePacket(packet);
  EXPECT_EQ(first.payloads.size(), 1u);
  EXPECT_TRUE(second.payloads.empty());
  f.host->removeHandler(48);
  EXPECT_FALSE(f.host->hasHandler(48));
  f.host->addHandler(48, &record, &second);
  f.host->routePacket(packet);
  EXPECT_EQ(second.payloads.size(), 1u);
}

// Both frames are in the port before the poll. The first call removes the entry for id 50 while
// that entry's handler is still running, and the second frame then finds no handler. Routing must
// therefore not rely on the table entry once the handler has been called.
TEST(CspHost, HandlerMayRemoveItselfWhileItRuns) {
  HostFixture f;
  Seen seen;
  seen.removeOnCall = f.host.get();
  f.host->addHandler(50, &record, &seen);
  Bytes twice = Frame{50, 0, {1}}.bytes();
  const Bytes again = Frame{50, 0, {2}}.bytes();
  twice.insert(twice.end(), again.begin(), again.end());
  f.link.port().inject(twice);
  f.host->poll(0);
  EXPECT_EQ(seen.payloads, (std::vector<Bytes>{{1}}));
}

TEST(CspHost, PollWithoutPortAndActivityTimer) {
  LogCapture log;
  auto host = std::make_shared<CspHost>();
  EXPECT_EQ(host->poll(10), Tessarine::kPolledHostNoPort);
  {
    SerialEmu::ScriptedLink link(std::make_shared<Tessarine::CspProtocol>(), host);
    EXPECT_TRUE(log.contains("CspHost: initialized for port"));
    ASSERT_NE(host->getProtocol(), nullptr);
    // A poll restarts the timer even when the port has failed and nothing
    // was routed.
    link.port().close();
    // Moving the start back an hour makes a restart visible without sleeping.
    const auto setBack = Timer::Clock::now() - std::chrono::hours(1);
    host->getActivityTimer().setStart(setBack);
    EXPECT_EQ(host->poll(0), Tessarine::kPolledHostOk);
    EXPECT_GT(host->getActivityTimer().getStart(), setBack) << "restarted";
  }
  // The link went out of scope with the block above and took the port from the host, so poll
  // reports no port again.
  EXPECT_EQ(host->getProtocol(), nullptr);
  EXPECT_EQ(host->poll(0), Tessarine::kPolledHostNoPort);
}

// A scripted port that notes how long each wait for data was allowed; a
// waking one says its wait ends when data arrive.
class WaitNotingPort : public SerialEmu::ScriptedPort {
 public:
  explicit WaitNotingPort(bool waking = false) : mWaking(waking) {}
  // Notes the limit and returns at once, so the long waits in the tables cost no real time.
  void waitForData(std::chrono::microseconds limit) override { waits.push_back(limit); }
  bool wakesOnData() const override { return mWaking; }
  std::vector<std::chrono::microseconds> waits;

 private:
  bool mWaking;
};

TEST(CspHost, APollThatTookNoReplyWaitsOnThePortForAtMostTheIdlePause) {
  using std::chrono::microseconds;
  auto host = std::make_shared<CspHost>();
  auto port = std::make_shared<WaitNotingPort>();
  Tessarine::linkLayers(port, std::make_shared<Tessarine::CspProtocol>());
  host->initForPort(port);
  Seen seen;
  host->addHandler(16, &record, &seen);
  struct Case {
    unsigned wait;
    bool replyWaiting;
    std::vector<microseconds> waits;
  };
  const Case cases[] = {
      {0, false, {}},                         // no wait asked: none taken
      {1, false, {CspHost::kIdlePause}},      // bounded by the pause...
      {20000, false, {CspHost::kIdlePause}},  // ...however long the caller waits
      {20000, true, {}},                      // a routed reply returns at once
  };
  for (const Case& c : cases) {
    // Port and host are shared by the cases, so the noted waits are cleared before each poll.
    port->waits.clear();
    if (c.replyWaiting) port->inject(Frame{16, 0, {1}}.bytes());
    EXPECT_EQ(host->poll(c.wait), Tessarine::kPolledHostOk);
    EXPECT_EQ(port->waits, c.waits) << "wait " << c.wait << ", reply " << c.replyWaiting;
  }
  // One case out of four injected a reply, and it was routed once.
  EXPECT_EQ(seen.payloads.size(), 1u);
  host->releasePort();
  port->deleteProtocols();
  port->setUpperLayer(nullptr);
}

TEST(CspHost, APortThatWakesOnDataIsWaitedOnForTheLongerPause) {
  using std::chrono::microseconds;
  auto host = std::make_shared<CspHost>();
  auto port = std::make_shared<WaitNotingPort>(true);
  Tessarine::linkLayers(port, std::make_shared<Tessarine::CspProtocol>());
  host->initForPort(port);
  // The expected wait is the smaller of the caller's wait and the waking pause. The first row also
  // shows that poll takes its argument in milliseconds.
  const std::pair<unsigned, microseconds> cases[] = {
      {1, std::chrono::milliseconds(1)},  // never longer than the caller's wait
      {20000, CspHost::kWakingPause},     // bounded by the waking pause
  };
  for (const auto& [wait, expected] : cases) {
    port->waits.clear();
    EXPECT_EQ(host->poll(wait), Tessarine::kPolledHostOk);
    EXPECT_EQ(port->waits, std::vector<microseconds>{expected}) << "wait " << wait;
  }
  host->releasePort();
  port->deleteProtocols();
  port->setUpperLayer(nullptr);
}

TEST(CspHost, StackWhoseTopIsNotCspGivesNoProtocol) {
  auto host = std::make_shared<CspHost>();
  auto port = std::make_shared<SerialEmu::ScriptedPort>();
  host->initForPort(port);
  EXPECT_EQ(host->getProtocol(), nullptr);
  // A missing CSP layer is not a missing port: poll still reports success here, while getProtocol
  // gives null. Callers have to check the two separately.
  EXPECT_EQ(host->poll(0), Tessarine::kPolledHostOk);
  host->releasePort();
}

}  // namespace
