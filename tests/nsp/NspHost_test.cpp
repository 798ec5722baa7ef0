// The NSP host over an in-process port pair: routing of replies to the
// queue of the registering thread, the connection filter, request
// handlers, waiting in poll, the port going away and detaching.
#include "tessarine/NspHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "FedPort.h"
#include "NspWire.h"
#include "loopback/LoopbackPort.h"
#include "support/Eventually.h"
#include "support/LogCapture.h"
#include "tessarine/IPort.h"
#include "tessarine/NspProtocol.h"
#include "tessarine/ProtocolPacket.h"

namespace {

using namespace std::chrono_literals;
using NspEmu::WireMessage;
using Tessarine::NspHost;
using Tessarine::NspProtocol;
using TestSupport::eventually;
using TestSupport::LogCapture;

// Context for the handlers below. Handlers can run on the host's poll thread while the test thread
// is counting, so the vectors are filled under the mutex.
struct Recorder {
  std::mutex mutex;
  std::vector<NspPacket> packets;
  std::vector<std::thread::id> threads;
  // What handle returns. As a request handler's answer, false lets the message go on to the reply
  // handler registered for its id.
  bool answer = true;

  // Static, so that it can be registered as a plain function with the recorder as its context. It
  // stores a copy of the packet, which the test can still look at after the call has ended.
  static bool handle(void* context, NspPacket& packet, const std::shared_ptr<NspHost>& host) {
    auto* self = static_cast<Recorder*>(context);
    EXPECT_TRUE(host != nullptr);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->packets.push_back(packet);
    self->threads.push_back(std::this_thread::get_id());
    return self->answer;
  }
  // Locks, so it may be called in a loop while handlers run. The tests index packets and threads
  // directly once the calls they expect have been counted.
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return packets.size();
  }
};

// One end of the pair carries the NSP layer and the host; the other end plays the device.
struct HostOnPair {
  Tessarine::Loopback::PortPair pair = Tessarine::Loopback::PortPair::create();
  std::shared_ptr<NspProtocol> protocol = std::make_shared<NspProtocol>();
  std::shared_ptr<NspHost> host;

  // A test may hand in its own host, for instance one with a special deleter. The layers are
  // linked first, so the stack is whole when the host gets it.
  explicit HostOnPair(bool dataEventing = false,
                      std::shared_ptr<NspHost> given = std::make_shared<NspHost>())
      : host(std::move(given)) {
    Tessarine::linkLayers(pair.host, protocol);
    auto port = pair.host;
    host->attachStack(
        port, [port] { return port->poll(); }, dataEventing);
  }
  ~HostOnPair() {
    // The host is null if a test has let go of it already. Detaching comes before unlinking, so
    // that the poll thread does not read through layers that are being taken apart.
    if (host) host->releasePort();
    Tessarine::unlinkLayersAbove(pair.host);
    pair.host->setUpperLayer(nullptr);
  }

  void deviceSends(std::uint8_t id, std::uint8_t subId, std::uint16_t connectionId = 0,
                   std::uint16_t packetNumber = 0) {
    WireMessage m;
    m.id = id;
    m.subId = subId;
    // The low two bits name the sending side, 2 here. The host's NSP layer has own address 1 by
    // default, so it does not drop these messages as its own echo.
    m.flags = 0x0A;
    m.connectionId = connectionId;
    m.packetNumber = packetNumber;
    const auto bytes = m.bytes();
    Tessarine::ProtocolPacket packet(bytes.data(), static_cast<unsigned int>(bytes.size()));
    pair.device->transmitPacket(&packet);
  }

  // The default argument is evaluated where the call is written, so it means the calling thread's
  // queue. The poll thread adds to messages, hence the queue lock.
  std::size_t queued(std::thread::id thread = std::this_thread::get_id()) {
    NspHost::ThreadQ& q = host->getThreadQ(thread);
    std::lock_guard<std::mutex> lock(q.queueMutex);
    return q.messages.size();
  }
};

TEST(NspHost, ReplyWithoutHandlerIsDropped) {
  LogCapture log(LOG_LEVEL_DEBUG);
  HostOnPair h;
  h.deviceSends(5, 1);
  // The log text shows that the poll thread has dealt with the message. An empty queue proves
  // nothing before that, as the message might not have been read yet.
  EXPECT_TRUE(eventually([&] {
    return log.contains("NspHost::pollThread: Cannot find handler for packet with id 5, subid 1");
  }));
  EXPECT_EQ(h.queued(), 0u);
}

TEST(NspHost, RepliesGoToTheThreadOfTheFirstRegistration) {
  HostOnPair h;
  Recorder first, second;
  h.host->addHandler(3, &Recorder::handle, &first);
  std::thread::id otherThread;
  std::thread([&] {
    otherThread = std::this_thread::get_id();
    // The same id registered again from another thread: it neither replaces the first handler nor
    // moves the replies to the second thread.
    h.host->addHandler(3, &Recorder::handle, &second);
  }).join();
  h.deviceSends(3, 1);
  // Once the reply is in this thread's queue its routing is over, so the zero for the other thread
  // is final.
  ASSERT_TRUE(eventually([&] { return h.queued() == 1; }));
  EXPECT_EQ(h.queued(otherThread), 0u);
  // With a time of 0 poll does not wait, but still hands out what is queued.
  EXPECT_EQ(h.host->poll(0), 0u);
  EXPECT_EQ(first.count(), 1u);
  EXPECT_EQ(second.count(), 0u);
  // Handed over on the polling thread, not the host's own.
  EXPECT_EQ(first.threads[0], std::this_thread::get_id());
}

TEST(NspHost, RepliesOfOtherConnectionsAreDroppedOnceTheConnectionIsKnown) {
  LogCapture log(LOG_LEVEL_DEBUG);
  HostOnPair h;
  Recorder replies;
  h.host->addHandler(0, &Recorder::handle, &replies);
  h.host->addHandler(3, &Recorder::handle, &replies);
  // Before the query every connection id passes.
  h.deviceSends(3, 1, 0x55);
  ASSERT_TRUE(eventually([&] { return h.queued() == 1; }));

  // The filter works as messages are read, not as poll hands them out: the reply with connection
  // 0x55 queued above is still delivered below.
  h.host->setConnectionId(0x1234);
  EXPECT_EQ(h.host->getConnectionId(), 0x1234);
  EXPECT_EQ(h.protocol->getConnectionId(), 0x1234);
  h.deviceSends(3, 2, 0x55);  // dropped
  h.deviceSends(0, 2, 0x55);  // a query reply passes
  h.deviceSends(3, 3, 0x1234);
  // One reply from before plus two of the three just sent. The messages are read in order, so when
  // the last is queued the dropped one has been decided on too.
  ASSERT_TRUE(eventually([&] { return h.queued() == 3; }));
  EXPECT_TRUE(log.contains("NspHost: Connection is not ours, ignoring"));
  h.host->poll(0);
  ASSERT_EQ(replies.count(), 3u);
  EXPECT_EQ(replies.packets[0].header.subId, 1);
  EXPECT_EQ(replies.packets[1].header.id, 0);
  EXPECT_EQ(replies.packets[2].header.subId, 3);
}

TEST(NspHost, RequestHandlersRunOnThePollThreadAndMayPassMessagesOn) {
  LogCapture log(LOG_LEVEL_DEBUG);
  HostOnPair h;
  Recorder passing, consuming, replies;
  // Message 11 has both kinds of handler. The request handler answers false, so the message is
  // queued for this thread as a reply as well; message 12 is answered with true.
  passing.answer = false;
  h.host->addRequestHandler(11, &Recorder::handle, &passing);
  h.host->addHandler(11, &Recorder::handle, &replies);
  h.host->addRequestHandler(12, &Recorder::handle, &consuming);

  h.deviceSends(11, 1);
  h.deviceSends(12, 1);
  // No poll is needed for these counts to rise, because request handlers are called as the message
  // is read and not from a thread's queue.
  ASSERT_TRUE(eventually([&] { return passing.count() == 1 && consuming.count() == 1; }));
  ASSERT_TRUE(eventually([&] { return h.queued() == 1; }));
  EXPECT_NE(passing.threads[0], std::this_thread::get_id());
  h.host->poll(0);
  EXPECT_EQ(replies.count(), 1u);

  // A request of another connection is not offered to the handlers.
  h.host->setConnectionId(0x1234);
  h.deviceSends(12, 2, 0x99);
  // Message 12 has no reply handler to fall back on, so a request that skips the request handlers
  // ends in this text.
  EXPECT_TRUE(eventually([&] {
    return log.contains("NspHost::pollThread: Cannot find handler for packet with id 12, subid 2");
  }));
  EXPECT_EQ(consuming.count(), 1u);

  h.host->removeRequestHandler(12);
  // Sent with the right connection, so it is the removal that makes it end up without a handler.
  // Subid 3 keeps its log text apart from the one above.
  h.deviceSends(12, 3, 0x1234);
  EXPECT_TRUE(eventually([&] {
    return log.contains("NspHost::pollThread: Cannot find handler for packet with id 12, subid 3");
  }));
  EXPECT_EQ(consuming.count(), 1u);
}

TEST(NspHost, OnePollRoutesEveryQueuedReplyOldestFirst) {
  HostOnPair h;
  Recorder replies;
  h.host->addHandler(4, &Recorder::handle, &replies);
  for (std::uint16_t n = 0; n < 3; ++n) h.deviceSends(4, 0, 0, n);
  // All three must be queued first; a poll with time 0 could otherwise return after handing out
  // fewer.
  ASSERT_TRUE(eventually([&] { return h.queued() == 3; }));
  EXPECT_EQ(h.host->poll(0), 0u);
  ASSERT_EQ(replies.count(), 3u);
  for (std::uint16_t n = 0; n < 3; ++n) EXPECT_EQ(replies.packets[n].header.packetNumber, n);
}

// Running out of time is not an error: poll answers 0, the same as after handing out replies.
TEST(NspHost, PollReturnsAfterItsTimeWhenNothingComes) {
  HostOnPair h;
  EXPECT_EQ(h.host->poll(20), 0u);
  EXPECT_EQ(h.host->poll(0), 0u);
}

TEST(NspHost, PortGoingAwayClosesEveryQueueAtOnce) {
  HostOnPair h;
  Recorder replies;
  h.host->addHandler(3, &Recorder::handle, &replies);
  std::thread::id waiter;
  std::promise<void> polling;
  auto result = std::async(std::launch::async, [&] {
    waiter = std::this_thread::get_id();
    // Asks for the queue before the port closes. It does not matter whether poll is already
    // waiting by then, as a closed queue ends a later wait too.
    h.host->getThreadQ(waiter);
    polling.set_value();
    return h.host->poll(60000);
  });
  polling.get_future().wait();
  h.pair.host->close();
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(result.get(), Tessarine::kNspPollClosed);
  // Later waits do not wait, on any thread.
  EXPECT_EQ(h.host->poll(60000), Tessarine::kNspPollClosed);
  // This thread is new to the host, so the case covers a queue that is first asked for after the
  // port has closed.
  EXPECT_EQ(std::async(std::launch::async, [&] { return h.host->poll(60000); }).get(),
            Tessarine::kNspPollClosed);
}

TEST(NspHost, ReleaseWhileATaskWaitsEndsItsWait) {
  HostOnPair h;
  // Nothing makes sure that poll starts before the release. Both orders have to end with the
  // closed result.
  auto result = std::async(std::launch::async, [&] { return h.host->poll(60000); });
  h.host->releasePort();
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(result.get(), Tessarine::kNspPollClosed);
  // With the protocol gone there is no connection id to ask for, so it reads as 0.
  EXPECT_EQ(h.host->getProtocol(), nullptr);
  EXPECT_EQ(h.host->getConnectionId(), 0);
  h.host->releasePort();  // again: nothing to do
}

// Detaching waits for running polls to end. A poll that is about to hand
// a reply to its handler needs the host lock for that, so detaching must
// not hold the host lock while it waits. Here this thread plays such a
// poll: it holds its queue's busy lock and routes once the queue closed.
TEST(NspHost, DetachingDoesNotHoldTheHostLockWhileItWaitsForAPoll) {
  HostOnPair h;
  Recorder replies;
  h.host->addHandler(4, &Recorder::handle, &replies);
  NspHost::ThreadQ& queue = h.host->getThreadQ(std::this_thread::get_id());
  std::unique_lock<std::mutex> busy(queue.busyMutex);
  // Needs a thread of its own, since releasePort blocks until the busy lock below is given up.
  std::thread releaser([&] { h.host->releasePort(); });
  // A closed queue shows that detaching is under way and has come to the part where it waits for
  // polls.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(queue.queueMutex);
    return queue.mClosed;
  }));
  // Runs apart from this thread so that a blocked host lock shows as a timeout, not as a hanging
  // test.
  auto routed = std::async(std::launch::async, [&] {
    NspPacket packet{};
    packet.header.id = 4;
    return h.host->routePacket(packet);
  });
  // Must be measured before busy is unlocked. After that detaching can finish and even a blocked
  // route would get through, hiding the failure.
  const bool inTime = routed.wait_for(20s) == std::future_status::ready;
  busy.unlock();
  releaser.join();
  EXPECT_TRUE(inTime) << "the reply could not be routed while detaching waited";
  EXPECT_TRUE(routed.get());
  // The handler is still found although the queue is already closed.
  EXPECT_EQ(replies.count(), 1u);
}

TEST(NspHost, RoutePacketWithoutHandlerAnswersFalse) {
  LogCapture log(LOG_LEVEL_DEBUG);
  HostOnPair h;
  // routePacket takes the packet straight to its handler without a queue, so a zeroed packet with
  // just an id is enough.
  NspPacket packet{};
  packet.header.id = 9;
  EXPECT_FALSE(h.host->routePacket(packet));
  EXPECT_TRUE(
      log.contains("NspHost::routePacket: Cannot find handler for packet with id 9, subid 0"));
  Recorder replies;
  h.host->addHandler(9, &Recorder::handle, &replies);
  EXPECT_TRUE(h.host->routePacket(packet));
  h.host->removeHandler(9);
  EXPECT_FALSE(h.host->routePacket(packet));
}

TEST(NspHost, HandlersMayCallTheHost) {
  HostOnPair h;
  struct SelfRemoving {
    static bool handle(void*, NspPacket& packet, const std::shared_ptr<NspHost>& host) {
      // Runs inside poll and calls back into the host. If the host kept an ordinary mutex locked
      // around the handler, these calls would block for good.
      host->removeHandler(packet.header.id);
      host->setConnectionId(0x4321);
      return true;
    }
  };
  h.host->addHandler(2, &SelfRemoving::handle, nullptr);
  h.deviceSends(2, 0);
  ASSERT_TRUE(eventually([&] { return h.queued() == 1; }));
  h.host->poll(0);
  EXPECT_EQ(h.host->getConnectionId(), 0x4321);
  NspPacket packet{};
  packet.header.id = 2;
  EXPECT_FALSE(h.host->routePacket(packet));
}

// A request handler that detaches leaves the poll thread to end by itself.
// The device may let go of the host while that handler still runs; the
// host then lives until the poll thread has ended with it. (Its memory is
// its own allocation, freed by the deleter, so a later use is seen.)
TEST(NspHost, AHandlerThatDetachesKeepsTheHostUntilThePollThreadHasEnded) {
  auto gone = std::make_shared<std::promise<void>>();
  std::future<void> destroyed = gone->get_future();
  std::shared_ptr<NspHost> host(new NspHost, [gone](NspHost* p) {
    // The signal follows the delete, so whoever waits for it knows that the host's destructor has
    // finished.
    delete p;
    gone->set_value();
  });
  struct Detaching {
    std::promise<void> released;
    std::shared_future<void> dropped;
    static bool handle(void* context, NspPacket&, const std::shared_ptr<NspHost>& host) {
      auto* self = static_cast<Detaching*>(context);
      // Called on the poll thread itself, which therefore cannot wait here for its own end.
      host->releasePort();
      self->released.set_value();
      // Keeps the handler running until the test has let go of its last reference.
      self->dropped.wait();
      return true;
    }
  };
  std::promise<void> dropped;
  Detaching detaching;
  detaching.dropped = dropped.get_future().share();
  {
    HostOnPair h(false, host);
    // From here h holds the test's one reference, so resetting it below leaves the host to the
    // poll thread.
    host.reset();
    h.host->addRequestHandler(7, &Detaching::handle, &detaching);
    h.deviceSends(7, 1);
    detaching.released.get_future().wait();
    // The device lets go while the handler still runs.
    h.host.reset();
    dropped.set_value();
    // Waited for inside the block, while the port pair still exists, since the poll thread may use
    // the port until it ends.
    ASSERT_EQ(destroyed.wait_for(30s), std::future_status::ready);
  }
}

TEST(NspHost, MessagesRestartTheActivityTimer) {
  HostOnPair h;
  // Further back than the timeout, as the next check shows, so the test need not wait for it to
  // run out.
  const auto setBack = Timer::Clock::now() - 100s;
  h.host->getActivityTimer().setStart(setBack);
  EXPECT_TRUE(h.host->isActivityTimeouted());
  Recorder replies;
  h.host->addHandler(1, &Recorder::handle, &replies);
  h.deviceSends(1, 3);
  ASSERT_TRUE(eventually([&] { return h.queued() == 1; }));
  EXPECT_FALSE(h.host->isActivityTimeouted());
  EXPECT_GT(h.host->getActivityTimer().getStart(), setBack) << "restarted";
}

TEST(NspHost, WithDataEventsThePollThreadWaitsToBeWoken) {
  HostOnPair h(true);
  Recorder replies;
  h.host->addHandler(3, &Recorder::handle, &replies);
  h.deviceSends(3, 1);
  EXPECT_TRUE(eventually([&] {
    // Called again on each try, so the test does not depend on a single wake-up finding the thread
    // already waiting.
    NspHost::dataAvailableCallback(h.host.get());
    return h.queued() == 1;
  }));
  // Detaching wakes the waiting thread (the destructor would hang if not).
}

// The stack is a bare port with nothing linked above it. The host still attaches, reads its
// connection id as 0 and ignores an attempt to set one.
TEST(NspHost, StackWithoutNspOnTopHasNoProtocol) {
  auto port = std::make_shared<Tessarine::Loopback::LoopbackPort>();
  auto host = std::make_shared<NspHost>();
  host->attachStack(port, [port] { return port->poll(); });
  EXPECT_EQ(host->getProtocol(), nullptr);
  EXPECT_EQ(host->getConnectionId(), 0);
  host->setConnectionId(7);  // nothing to set it on
  EXPECT_EQ(host->getConnectionId(), 0);
}

// A fed port that offers data events.
class EventPort : public NspTest::FedPort {
 public:
  bool isDataEventingSupported() override { return true; }
  void arrive(const std::vector<std::uint8_t>& bytes) override {
    // The bytes go in before the signal, so that the woken thread finds them. The callback is null
    // until a host registers one and again after it detaches.
    FedPort::arrive(bytes);
    if (mDataAvailableCallback) mDataAvailableCallback(mDataAvailableContext);
  }
  Tessarine::IPort::DataAvailableCallback callback() const { return mDataAvailableCallback; }
  void* context() const { return mDataAvailableContext; }
};

TEST(NspHost, OnAPortWithDataEventsItIsWokenByThePort) {
  auto port = std::make_shared<EventPort>();
  auto protocol = std::make_shared<NspProtocol>();
  Tessarine::linkLayers(port, protocol);
  auto host = std::make_shared<NspHost>();
  // The port says it supports data events, so the host registers its callback there, with itself
  // as the context.
  host->initForPort(port);
  EXPECT_EQ(host->getPort(), port);
  EXPECT_EQ(port->callback(), &NspHost::dataAvailableCallback);
  EXPECT_EQ(port->context(), host.get());
  EXPECT_EQ(host->getProtocol(), protocol);

  Recorder replies;
  host->addHandler(3, &Recorder::handle, &replies);
  WireMessage m;
  m.id = 3;
  m.flags = 0x0A;
  port->arrive(m.bytes());
  ASSERT_TRUE(eventually([&] {
    NspHost::ThreadQ& q = host->getThreadQ(std::this_thread::get_id());
    std::lock_guard<std::mutex> lock(q.queueMutex);
    return q.messages.size() == 1;
  }));
  host->releasePort();
  // The context is a bare pointer to the host, so the port must have forgotten the callback before
  // the host goes away.
  EXPECT_EQ(port->callback(), nullptr);
  EXPECT_EQ(host->getPort(), nullptr);
  port->deleteProtocols();
}

}  // namespace
