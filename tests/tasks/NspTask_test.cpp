// The NSP task base against a scripted device: packet number checks,
// error and retry flags, the bounded retry refills, the repeat budget,
// the time-out setting, and the port going away.
#include "tasks/NspTask.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "TaskTestSupport.h"
#include "core/Exceptions.h"
#include "support/LogCapture.h"
#include "tasks/NspDeviceCommands.h"

namespace {

using namespace TaskTest;
using Task::TaskResult;
using TestSupport::LogCapture;

// A plain command: message 2, sub-id 0 (the system reset).
struct Command : Task::NspCommandTask {
  explicit Command(EndDevice* device) : NspCommandTask(2, 0, device) {}
};

// The script answers each request at once with a plain acknowledgement, so the run needs one
// request and never uses up its wait. No setting is made here, which is why the time-out read back
// at the end is the default of 5000 ms.
TEST(NspTask, AcknowledgedCommandEndsOkWithOneNumberedRequest) {
  ScriptedConnection c(
      [](const WireMessage& r) { return std::vector<WireMessage>{ScriptedConnection::ackOf(r)}; });
  Command task(c.device());
  EXPECT_EQ(task.runTask(), TaskResult::OK);
  const auto requests = c.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].id, 2);
  EXPECT_EQ(requests[0].subId, 0);
  EXPECT_EQ(requests[0].flags, 0x05);  // require-ack, stamped as the computer's
  EXPECT_TRUE(requests[0].data.empty());
  EXPECT_EQ(task.mTimeout, 5000u);
  // The handler is gone after the run.
  NspPacket packet{};
  // Message id 2 is the one the task listened for. A false return shows that no handler takes it
  // any more, so a late reply cannot reach a task that has already returned.
  packet.header.id = 2;
  EXPECT_FALSE(c.host().routePacket(packet));
}

// With no reply at all, the task uses up its whole budget: four requests, 200 ms apart. Repeats
// keep the first request's number, so a late answer to an earlier copy would still match.
TEST(NspTask, SilentDeviceGetsFourRequestsWithOneNumberThenTimeout) {
  LogCapture log(LOG_LEVEL_DEBUG);
  ScriptedConnection c([](const WireMessage&) { return std::vector<WireMessage>{}; });
  SettingScope timeout(c.host(), "NSPTasks.defaultTimeout", "200");
  Command task(c.device());
  EXPECT_EQ(task.runTask(), TaskResult::ERROR_TIMEOUT);
  const auto requests = c.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const WireMessage& r : requests) EXPECT_EQ(r.packetNumber, requests[0].packetNumber);
  // The protocol's counter moved on by one although four messages went out, so a repeat must not
  // draw a new number.
  EXPECT_EQ(c.protocol().getPacketNumber(), requests[0].packetNumber + 1);  // one numbered
  // The logged figure still includes the request that just timed out: 4 after the first wait and 1
  // after the last. Four requests therefore give four lines, and none says 0.
  for (int left = 4; left >= 1; --left)
    EXPECT_EQ(log.count("NspTask::runTask: timeout of NspCommandTask, " + std::to_string(left) +
                        " retries remaining"),
              1u);
  EXPECT_TRUE(
      log.contains("Task 'NspCommandTask' failed with code: -3 (TASK_RESULT_ERROR_TIMEOUT)"));
}

TEST(NspTask, RepliesWithAnotherPacketNumberAreIgnored) {
  LogCapture log(LOG_LEVEL_DEBUG);
  ScriptedConnection c([](const WireMessage& r) {
    WireMessage stale = ScriptedConnection::ackOf(r);
    // The cast matters for the first task, whose request has number 0: one less wraps to 65535.
    // The second task's request has number 1, so its stale reply has 0, the figure the log check
    // looks for.
    stale.packetNumber = static_cast<std::uint16_t>(r.packetNumber - 1);
    return std::vector<WireMessage>{stale, ScriptedConnection::ackOf(r)};
  });
  // Start from a number above 0 so one less is a real number.
  Command first(c.device());
  ASSERT_EQ(first.runTask(), TaskResult::OK);
  Command task(c.device());
  EXPECT_EQ(task.runTask(), TaskResult::OK);
  EXPECT_TRUE(log.contains("NspTask::processPacket: Ignore packet 0, expecting 1."));
}

// The reply with sub-id 7 carries the right number 0, so it passes the number check and the task
// then expects 1. It does not complete the task, because its sub-id is not the one that was asked
// for.
TEST(NspTask, AReplyWithAnotherSubIdMovesTheExpectedNumberOn) {
  LogCapture log(LOG_LEVEL_DEBUG);
  ScriptedConnection c([](const WireMessage& r) {
    WireMessage other = ScriptedConnection::ackOf(r);
    other.subId = 7;
    return std::vector<WireMessage>{other, ScriptedConnection::ackOf(r)};
  });
  // The run has to wait out the whole budget, so a short time-out keeps the test quick.
  SettingScope timeout(c.host(), "NSPTasks.defaultTimeout", "200");
  Command task(c.device());
  // The right acknowledgement behind it carries the old number and is
  // ignored; so are the answers to the repeats.
  EXPECT_EQ(task.runTask(), TaskResult::ERROR_TIMEOUT);
  EXPECT_TRUE(log.contains("NspTask::processPacket: Ignore packet 0, expecting 1."));
}

// The combined values fix which bit wins. 0x02 beats the others (0x03 and 0x07 give
// NOT_SUPPORTED), and 0x01 beats the retry bit 0x04 (0x05 gives ERROR). One request per case shows
// that none of these replies leads to a repeat.
TEST(NspTask, ErrorFlagsEndTheTask) {
  struct Case {
    std::uint8_t errorFlags;
    TaskResult result;
  };
  const Case cases[] = {{0x01, TaskResult::ERROR},
                        {0x02, TaskResult::NOT_SUPPORTED},
                        {0x03, TaskResult::NOT_SUPPORTED},
                        {0x07, TaskResult::NOT_SUPPORTED},
                        {0x05, TaskResult::ERROR}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.errorFlags));
    ScriptedConnection c([&](const WireMessage& r) {
      WireMessage reply = ScriptedConnection::ackOf(r);
      reply.errorFlags = k.errorFlags;
      return std::vector<WireMessage>{reply};
    });
    Command task(c.device());
    EXPECT_EQ(task.runTask(), k.result);
    EXPECT_EQ(c.requests().size(), 1u);
  }
}

// Only the first reply carries the retry bit 0x04. The task must then send again under the next
// number, unlike a repeat after silence, which keeps the old one.
TEST(NspTask, RetryFlagMakesTheNextRequestANewOne) {
  LogCapture log(LOG_LEVEL_DEBUG);
  int seen = 0;
  ScriptedConnection c([&](const WireMessage& r) {
    WireMessage reply = ScriptedConnection::ackOf(r);
    if (seen++ == 0) reply.errorFlags = 0x04;
    return std::vector<WireMessage>{reply};
  });
  SettingScope timeout(c.host(), "NSPTasks.defaultTimeout", "1500");
  Command task(c.device());
  EXPECT_EQ(task.runTask(), TaskResult::OK);
  const auto requests = c.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].packetNumber, requests[0].packetNumber + 1);
  EXPECT_TRUE(log.contains("NspTask::processPacket: Retry after"));
  // A fresh request: the budget was full again.
  EXPECT_EQ(task.mRetriesLeft, task.mRetries - 1);
}

TEST(NspTask, ADeviceThatAlwaysAsksForARetryDoesNotHoldTheTask) {
  LogCapture log(LOG_LEVEL_DEBUG);
  ScriptedConnection c([](const WireMessage& r) {
    WireMessage reply = ScriptedConnection::ackOf(r);
    reply.errorFlags = 0x04;
    return std::vector<WireMessage>{reply};
  });
  SettingScope settings(c.host(), "NSPTasks.defaultTimeout", "100");
  // This goes into the same settings tree as the time-out, so both values hold together until the
  // scope ends.
  settings.put("NSPTasks.maxRetryFlags", "3");
  Command task(c.device());
  EXPECT_EQ(task.runTask(), TaskResult::ERROR_TIMEOUT);
  EXPECT_TRUE(
      log.contains("NspTask::processPacket: Max number of NSP_ERROR_FLAG_RETRY seen, timeouting."));
  // Three flags are allowed and each brings a refill; the fourth goes over the limit and ends the
  // refills. That makes the first request plus three fresh ones, four numbers in all.
  EXPECT_EQ(task.mRetryFlagCount, 4u);
  // A set is used because a request may be repeated under its own number; only distinct numbers
  // tell how many fresh requests were made.
  std::set<std::uint16_t> numbers;
  for (const WireMessage& r : c.requests()) numbers.insert(r.packetNumber);
  EXPECT_EQ(numbers.size(), 4u);  // every refill sent a fresh request
}

TEST(NspTask, CallersMaximumOfRetryFlagsAndTheirDelay) {
  LogCapture log(LOG_LEVEL_DEBUG);
  const auto alwaysRetry = [](const WireMessage& r) {
    WireMessage reply = ScriptedConnection::ackOf(r);
    reply.errorFlags = 0x04;
    return std::vector<WireMessage>{reply};
  };
  {
    ScriptedConnection c(alwaysRetry);
    SettingScope settings(c.host(), "NSPTasks.defaultTimeout", "100");
    Command task(c.device());
    // With a maximum of 0 the very first flag is already over the limit, so the count stops at 1.
    task.mMaxRetryFlags = 0;
    EXPECT_EQ(task.runTask(), TaskResult::ERROR_TIMEOUT);
    EXPECT_TRUE(log.contains(
        "NspTask::processPacket: Max number of NSP_ERROR_FLAG_RETRY seen, timeouting."));
    EXPECT_EQ(task.mRetryFlagCount, 1u);
  }
  {
    // Under the caller's maximum the budget is not refilled: the request
    // is repeated with its number, whose answers no longer count.
    ScriptedConnection c(alwaysRetry);
    SettingScope settings(c.host(), "NSPTasks.defaultTimeout", "100");
    Command task(c.device());
    task.mMaxRetryFlags = 5;
    task.mRetryDelay = 10;
    EXPECT_EQ(task.runTask(), TaskResult::ERROR_TIMEOUT);
    EXPECT_TRUE(log.contains("NspTask::processPacket: Retry after 10 ms."));
    // The count stays at 1 although the device flags every request: after the first flag the task
    // expects another number, and the answers to the repeats still carry 0.
    EXPECT_EQ(task.mRetryFlagCount, 1u);
    // The caller's delay has replaced the 100 ms from the settings as the time-out.
    EXPECT_EQ(task.mTimeout, 10u);
    for (const WireMessage& r : c.requests()) EXPECT_EQ(r.packetNumber, 0);
  }
}

TEST(NspTask, TimeoutSettingIsUsedWhenItIsANumber) {
  const auto run = [](const char* value) {
    ScriptedConnection c([](const WireMessage& r) {
      return std::vector<WireMessage>{ScriptedConnection::ackOf(r)};
    });
    std::unique_ptr<SettingScope> setting;
    // The scope is created after the connection, so it is destroyed first and can still put the
    // old settings back into a living host. For a null value no scope is made, which leaves the
    // default in force.
    if (value) setting = std::make_unique<SettingScope>(c.host(), "NSPTasks.defaultTimeout", value);
    Command task(c.device());
    EXPECT_EQ(task.runTask(), TaskResult::OK);
    return task.mTimeout;
  };
  EXPECT_EQ(run("1500"), 1500u);
  // Text, a negative number and a fraction are not accepted as a time-out; the run falls back to
  // 5000 ms instead of failing or using part of the value.
  EXPECT_EQ(run("fast"), 5000u);
  EXPECT_EQ(run("-3"), 5000u);
  EXPECT_EQ(run("12.5"), 5000u);
  EXPECT_EQ(run(nullptr), 5000u);
}

TEST(NspTask, PortGoingAwayDuringTheWaitGivesPortErrorAtOnce) {
  std::promise<void> sent;
  bool first = true;
  ScriptedConnection c([&](const WireMessage&) {
    // A promise can be set only once, and a second set_value would throw on the device thread, so
    // the flag lets only the first request through.
    if (first) sent.set_value();
    first = false;
    return std::vector<WireMessage>{};
  });
  // The 60 s time-out is longer than the 30 s the test is ready to wait, so a result that arrives
  // in time cannot come from an expired wait.
  SettingScope timeout(c.host(), "NSPTasks.defaultTimeout", "60000");
  Command task(c.device());
  auto result = std::async(std::launch::async, [&] { return task.runTask(); });
  // The port is closed only after the device has seen the request, so the task is past its send
  // when the port goes.
  sent.get_future().wait();
  c.closeHostPort();
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(result.get(), TaskResult::PORT_ERROR);
  NspPacket packet{};
  packet.header.id = 2;
  EXPECT_FALSE(c.host().routePacket(packet));  // handler removed
}

// Three ways to lack a usable host: a device with no host, a device whose host is a plain
// ProtocolHost, and no device at all. Each must throw before anything is sent.
TEST(NspTask, NeedsANspHost) {
  NspEmu::BareNspDevice withoutHost{std::shared_ptr<Tessarine::ProtocolHost>()};
  Command task(&withoutHost);
  EXPECT_THROW(task.runTask(), AssertException);
  NspEmu::BareNspDevice plainHost{std::make_shared<Tessarine::ProtocolHost>()};
  Command other(&plainHost);
  // The exception is caught by hand because its text is checked too: it has to name mpHost as the
  // failed condition.
  try {
    other.runTask();
    FAIL() << "no exception";
  } catch (const AssertException& e) {
    EXPECT_NE(std::string(e.what()).find("'mpHost'"), std::string::npos);
  }
  Command noDevice(nullptr);
  EXPECT_THROW(noDevice.runTask(), AssertException);
}

TEST(NspTask, HostWithoutNspLayerMeansThePortIsDisconnected) {
  auto port = std::make_shared<Tessarine::Loopback::LoopbackPort>();
  auto host = std::make_shared<Tessarine::NspHost>();
  // The port is attached without linking an NspProtocol above it, so the task finds a host but no
  // layer to send through. The lambda holds its own shared pointer, which keeps the port alive for
  // polling.
  host->attachStack(port, [port] { return port->poll(); });
  NspEmu::BareNspDevice device(host);
  Command task(&device);
  EXPECT_EQ(task.runTask(), TaskResult::PORT_DISCONNECTED);
}

TEST(NspTask, RefusedSendIsAProtocolError) {
  struct Oversized : Task::NspCommandTask {
    explicit Oversized(EndDevice* d) : NspCommandTask(4, 1, d) {}
    void preparePacket(NspPacket& p) override {
      // The base call comes first so that the size set after it is the one that reaches the send.
      NspCommandTask::preparePacket(p);
      p.header.dataSize = 2000;  // beyond the data area
    }
  };
  ScriptedConnection c([](const WireMessage&) { return std::vector<WireMessage>{}; });
  Oversized task(c.device());
  EXPECT_EQ(task.runTask(), TaskResult::PROTOCOL_ERROR);
  // The request was turned down before it reached the wire, so the result is a protocol error and
  // not a time-out after four tries.
  EXPECT_TRUE(c.requests().empty());
}

}  // namespace
