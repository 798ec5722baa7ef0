// The NSP host on a stack that can be waited on: a task waiting for its
// reply reads the port itself. What it reads still goes where the host's
// rules send it: its own reply to it, other threads' replies to their
// queues, requests to the handlers on the poll thread (before whatever
// followed them); detaching and the port going away end its wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// What the handlers saw, in order, and on which threads.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<std::thread::id> threads;

  void add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
    threads.push_back(std::this_thread::get_id());
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  std::thread::id threadOf(std::size_t index) {
    std::lock_guard<std::mutex> lock(mutex);
    return threads.at(index);
  }
};

bool logReply(void* context, NspPacket& packet, const std::shared_ptr<NspHost>&) {
  static_cast<Journal*>(context)->add("reply " + std::to_string(packet.header.id));
  return true;
}

bool logRequest(void* context, NspPacket& packet, const std::shared_ptr<NspHost>&) {
  static_cast<Journal*>(context)->add("request " + std::to_string(packet.header.id));
  return true;
}

// A host over the in-process pair that records which threads waited on
// the port and which thread's read took bytes that had arrived.
struct ReadingHost {
  Tessarine::Loopback::PortPair pair = Tessarine::Loopback::PortPair::create();
  std::shared_ptr<NspProtocol> protocol = std::make_shared<NspProtocol>();
  std::shared_ptr<NspHost> host = std::make_shared<NspHost>();
  std::mutex mutex;
  std::vector<std::thread::id> waiters;  // guarded by mutex
  std::vector<std::thread::id> takers;   // guarded by mutex
  // While holding, the next pass at the port stops inside it until
  // released (see holdNextPass).
  std::condition_variable gate;
  bool holding = false;  // guarded by mutex
  bool inside = false;   // guarded by mutex

  ReadingHost() {
    Tessarine::linkLayers(pair.host, protocol);
    auto port = pair.host;
    host->attachStack(
        port,
        [this, port] {
          // The port's poll, with a count of what it handed up.
          {
            std::unique_lock<std::mutex> lock(mutex);
            if (holding) {
              inside = true;
              gate.notify_all();
              gate.wait(lock, [this] { return !holding; });
            }
          }
          if (port->isClosed()) return false;
          if (port->deliver() != 0) {
            std::lock_guard<std::mutex> lock(mutex);
            takers.push_back(std::this_thread::get_id());
          }
          return true;
        },
        false,
        [this, port](std::chrono::microseconds limit) {
          {
            std::lock_guard<std::mutex> lock(mutex);
            if (std::find(waiters.begin(), waiters.end(), std::this_thread::get_id()) ==
                waiters.end())
              waiters.push_back(std::this_thread::get_id());
          }
          port->waitForData(limit);
        });
  }
  ~ReadingHost() {
    host->releasePort();
    Tessarine::unlinkLayersAbove(pair.host);
    pair.host->setUpperLayer(nullptr);
  }

  // Stops the next pass at the port inside it (with no task polling, the
  // poll thread's) and returns once it is there.
  void holdNextPass() {
    std::unique_lock<std::mutex> lock(mutex);
    holding = true;
    gate.wait(lock, [this] { return inside; });
  }
  void releasePass() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      holding = false;
    }
    gate.notify_all();
  }

  bool waitedOn(std::thread::id thread) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(waiters.begin(), waiters.end(), thread) != waiters.end();
  }
  std::vector<std::thread::id> readers() {
    std::lock_guard<std::mutex> lock(mutex);
    return takers;
  }

  void deviceSends(std::uint8_t id) {
    NspEmu::WireMessage m;
    m.id = id;
    m.flags = 0x0A;
    const auto bytes = m.bytes();
    Tessarine::ProtocolPacket packet(bytes.data(), static_cast<unsigned int>(bytes.size()));
    pair.device->transmitPacket(&packet);
  }
};

// A task thread that registers a reply handler for `id` and then polls
// once, by default with a long wait; it reports its id before polling.
struct WaitingTask {
  std::promise<std::thread::id> started;
  std::future<std::uint32_t> result;

  WaitingTask(ReadingHost& h, std::uint8_t id, Journal& journal, unsigned int wait = 60000) {
    result = std::async(std::launch::async, [this, &h, id, &journal, wait] {
      h.host->addHandler(id, &logReply, &journal);
      started.set_value(std::this_thread::get_id());
      return h.host->poll(wait);
    });
  }
  // Waits until the task reads the port itself (it waits on the port).
  std::thread::id readingIn(ReadingHost& h) {
    const std::thread::id thread = started.get_future().get();
    EXPECT_TRUE(eventually([&] { return h.waitedOn(thread); }));
    return thread;
  }
  std::uint32_t get() {
    EXPECT_EQ(result.wait_for(30s), std::future_status::ready);
    return result.get();
  }
};

// The device answers the task's message 3: the task's own read takes the
// reply to its handler on its thread, and no other thread took bytes.
void expectReplyReadByTask(ReadingHost& h, WaitingTask& task, Journal& journal,
                           std::thread::id taskThread) {
  h.deviceSends(3);
  EXPECT_EQ(task.get(), Tessarine::kNspPollOk);
  ASSERT_EQ(journal.seen(), std::vector<std::string>{"reply 3"});
  EXPECT_EQ(journal.threadOf(0), taskThread);
  EXPECT_EQ(h.readers(), std::vector<std::thread::id>{taskThread});
}

TEST(NspHostReading, AWaitingTaskTakesItsReplyFromThePortItself) {
  ReadingHost h;
  Journal journal;
  WaitingTask task(h, 3, journal);
  const std::thread::id taskThread = task.readingIn(h);
  expectReplyReadByTask(h, task, journal, taskThread);
}

// A task that starts polling while the poll thread is in its pass at the
// port waits on its queue for that pass, then takes the port itself.
TEST(NspHostReading, ATaskThatFindsThePollThreadReadingTakesTheNextTurn) {
  ReadingHost h;
  Journal journal;
  h.holdNextPass();
  WaitingTask task(h, 3, journal);
  const std::thread::id taskThread = task.started.get_future().get();
  NspHost::ThreadQ& queue = h.host->getThreadQ(taskThread);
  EXPECT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(queue.queueMutex);
    return queue.mWaiting;
  }));
  h.releasePass();
  ASSERT_TRUE(eventually([&] { return h.waitedOn(taskThread); }));
  expectReplyReadByTask(h, task, journal, taskThread);
}

TEST(NspHostReading, ARequestReadByATaskRunsOnThePollThreadBeforeTheReplyAfterIt) {
  ReadingHost h;
  Journal journal;
  h.host->addRequestHandler(12, &logRequest, &journal);
  WaitingTask task(h, 3, journal);
  const std::thread::id taskThread = task.readingIn(h);
  h.deviceSends(12);
  h.deviceSends(3);
  EXPECT_EQ(task.get(), Tessarine::kNspPollOk);
  ASSERT_EQ(journal.seen(), (std::vector<std::string>{"request 12", "reply 3"}));
  EXPECT_NE(journal.threadOf(0), taskThread);
  EXPECT_NE(journal.threadOf(0), std::this_thread::get_id());
  EXPECT_EQ(journal.threadOf(1), taskThread);
}

TEST(NspHostReading, ReplyOfAnotherThreadReadByATaskReachesThatThread) {
  ReadingHost h;
  Journal journal;
  WaitingTask reader(h, 3, journal);
  const std::thread::id readerThread = reader.readingIn(h);
  // The second task finds the port taken and waits on its queue.
  WaitingTask other(h, 4, journal);
  const std::thread::id otherThread = other.started.get_future().get();
  h.deviceSends(4);
  EXPECT_EQ(other.get(), Tessarine::kNspPollOk);
  h.deviceSends(3);
  EXPECT_EQ(reader.get(), Tessarine::kNspPollOk);
  ASSERT_EQ(journal.seen(), (std::vector<std::string>{"reply 4", "reply 3"}));
  EXPECT_EQ(journal.threadOf(0), otherThread);
  EXPECT_EQ(journal.threadOf(1), readerThread);
  EXPECT_FALSE(h.waitedOn(otherThread));
}

TEST(NspHostReading, DetachingWhileATaskReadsEndsItsPoll) {
  ReadingHost h;
  Journal journal;
  WaitingTask task(h, 3, journal);
  task.readingIn(h);
  h.host->releasePort();
  EXPECT_EQ(task.get(), Tessarine::kNspPollClosed);
  EXPECT_EQ(h.host->getProtocol(), nullptr);
  EXPECT_TRUE(journal.seen().empty());
}

TEST(NspHostReading, ThePortGoingAwayWhileATaskReadsClosesEveryQueue) {
  ReadingHost h;
  Journal journal;
  WaitingTask task(h, 3, journal);
  task.readingIn(h);
  h.pair.host->close();
  EXPECT_EQ(task.get(), Tessarine::kNspPollClosed);
  EXPECT_EQ(h.host->poll(60000), Tessarine::kNspPollClosed);
  EXPECT_EQ(std::async(std::launch::async, [&] { return h.host->poll(60000); }).get(),
            Tessarine::kNspPollClosed);
}

// A request handler runs on the poll thread while that thread has the
// port; one that polls (which handlers should not do) waits on its own
// queue for its time, and is not left waiting for its own thread.
TEST(NspHostReading, ARequestHandlerThatPollsWaitsOnlyItsTime) {
  ReadingHost h;
  struct Polling {
    std::promise<std::uint32_t> result;
    static bool handle(void* context, NspPacket&, const std::shared_ptr<NspHost>& host) {
      static_cast<Polling*>(context)->result.set_value(host->poll(10));
      return true;
    }
  } polling;
  h.host->addRequestHandler(12, &Polling::handle, &polling);
  h.deviceSends(12);
  auto result = polling.result.get_future();
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(result.get(), Tessarine::kNspPollOk);
}

// Once tasks stop reading, the poll thread reads again: a reply that comes
// while no task polls is queued for its thread, whether the last turn
// ended with its reply or waited out its time (a long turn, which the
// poll thread waits out until the task ends it).
class NspHostReadingTurns : public ::testing::TestWithParam<bool> {};

TEST_P(NspHostReadingTurns, WithoutAWaitingTaskThePollThreadReadsAgain) {
  const bool endsWithReply = GetParam();
  ReadingHost h;
  Journal journal;
  {
    WaitingTask task(h, 3, journal, endsWithReply ? 60000 : 50);
    task.readingIn(h);
    if (endsWithReply) h.deviceSends(3);
    EXPECT_EQ(task.get(), Tessarine::kNspPollOk);
  }
  h.host->addHandler(5, &logReply, &journal);
  h.deviceSends(5);
  ASSERT_TRUE(eventually([&] {
    NspHost::ThreadQ& q = h.host->getThreadQ(std::this_thread::get_id());
    std::lock_guard<std::mutex> lock(q.queueMutex);
    return q.messages.size() == 1;
  }));
  EXPECT_EQ(h.host->poll(0), Tessarine::kNspPollOk);
  EXPECT_EQ(journal.seen().back(), "reply 5");
  EXPECT_EQ(journal.seen().size(), endsWithReply ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(LastTurn, NspHostReadingTurns, ::testing::Values(true, false),
                         [](const auto& info) {
                           return std::string(info.param ? "EndedByItsReply" : "EndedByItsTime");
                         });

}  // namespace
