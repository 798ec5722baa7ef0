// The NSP device commands against the emulated device, over every way the
// device can be reached (each transport with its frames): identification,
// the connection id, silence, retries, error flags, the port going away,
// and what login, clock, battery, reset and update mode leave in the
// device. Then the request layouts and the reply checks in detail.
#include "tasks/NspDeviceCommands.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <tuple>

#include "EmulatedConnection.h"
#include "EmulatedWays.h"
#include "TaskTestSupport.h"
#include "core/Version.h"
#include "support/LogCapture.h"
#include "tessarine/NspVersion.h"

namespace {

using namespace TaskTest;
using namespace Task::NSP;
using NspEmu::Framing;
using NspEmu::Transport;
using Task::TaskResult;
using TestSupport::LogCapture;
namespace bpt = boost::posix_time;
namespace bg = boost::gregorian;

TEST_P(OverEveryWay, QueryTakesTheExtendedRecordAndTheConnectionId) {
  NspEmu::DeviceModel model;
  model.identity.name = "WATCH-16-LETTERS";  // fills the field: no NUL
  model.identity.serial = "0123456789ABCDEF";
  model.identity.software = {2, 5, 300};
  model.identity.hardware = {'G', 1, 0};
  model.identity.bootLoader = {1, 0, 7};
  model.identity.maxPacketSize = 512;
  model.assignedConnectionId = 0x1234;
  auto c = connect(model);
  QueryDevice query(c->device());
  ASSERT_EQ(query.runTask(), TaskResult::OK);
  const NspExtendedDeviceInfo& info = query.getInfo();
  EXPECT_EQ(info.getName(), "WATCH-16-LETTERS");
  EXPECT_EQ(info.getSerial(), "0123456789ABCDEF");
  EXPECT_EQ(info.swVersion, (NspVersion{2, 5, 300}));
  EXPECT_EQ(info.hwVersion.toString(), "71.1.0");
  EXPECT_EQ(info.bslVersion, (NspVersion{1, 0, 7}));
  EXPECT_EQ(info.maxPacketSize, 512u);
  EXPECT_EQ(query.getConnectionId(), 0x1234);
  EXPECT_EQ(c->host().getConnectionId(), 0x1234);

  const auto requests = c->emulator().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].flags, 0x01);  // no acknowledgement asked for
  EXPECT_EQ(requests[0].connectionId, 0);
  const NspVersion own = NspVersion::fromString(Holvine::getVersionString());
  const auto sent = c->emulator().state().hostVersion;
  EXPECT_EQ((NspVersion{sent.major, sent.minor, sent.patch}), own);
}

TEST_P(OverEveryWay, BasicQueryReplyFillsInTheDefaults) {
  NspEmu::DeviceModel model;
  model.identity.extendedQuery = false;
  model.identity.serial = "SHORT";
  auto c = connect(model);
  QueryDevice query(c->device());
  ASSERT_EQ(query.runTask(), TaskResult::OK);
  EXPECT_EQ(query.getInfo().bslVersion, NspVersion());
  EXPECT_EQ(query.getInfo().maxPacketSize, 1024u);
  EXPECT_EQ(query.getInfo().getSerial(), "SHORT");
  EXPECT_EQ(query.getInfo().swVersion, (NspVersion{1, 2, 3}));
}

TEST_P(OverEveryWay, AfterTheQueryEveryRequestCarriesTheConnectionAndOthersAreDropped) {
  LogCapture log(LOG_LEVEL_DEBUG);
  auto c = connect();
  ASSERT_EQ(QueryDevice(c->device()).runTask(), TaskResult::OK);
  NspEmu::Behaviour decoys;
  decoys.decoyOtherConnection = true;
  c->emulator().setBehaviour(decoys);

  GetBatteryStatus battery(c->device());
  ASSERT_EQ(battery.runTask(), TaskResult::OK);
  EXPECT_EQ(battery.getData()[1], 80);  // not the decoy's inverted level
  EXPECT_TRUE(log.contains("NspHost: Connection is not ours, ignoring"));
  ASSERT_EQ(IsAlive(c->device()).runTask(), TaskResult::OK);
  ASSERT_EQ(SystemReset(c->device()).runTask(), TaskResult::OK);

  const auto requests = c->emulator().requests();
  ASSERT_EQ(requests.size(), 4u);
  for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].connectionId, 0x1234);
}

TEST_P(OverEveryWay, SilentDeviceGetsFourRequestsThenTheTaskTimesOut) {
  auto c = connect();
  SettingScope timeout(c->host(), "NSPTasks.defaultTimeout", "300");
  NspEmu::Behaviour silent;
  silent.silent = true;
  c->emulator().setBehaviour(silent);
  const std::uint16_t first = c->protocol().getPacketNumber();
  EXPECT_EQ(SystemReset(c->device()).runTask(), TaskResult::ERROR_TIMEOUT);
  ASSERT_TRUE(c->emulator().waitForRequests(4, 10s));
  const auto requests = c->emulator().requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.packetNumber, first);
    EXPECT_EQ(r.id, 2);
    EXPECT_EQ(r.subId, 0);
  }
  EXPECT_EQ(c->emulator().state().resets, 0u);
}

TEST_P(OverEveryWay, RetryFlagRenumbersTheRequest) {
  auto c = connect();
  SettingScope timeout(c->host(), "NSPTasks.defaultTimeout", "1500");
  NspEmu::Behaviour retryOnce;
  retryOnce.retryReplies[{3, 6}] = 1;
  c->emulator().setBehaviour(retryOnce);
  GetBatteryStatus battery(c->device());
  ASSERT_EQ(battery.runTask(), TaskResult::OK);
  EXPECT_EQ(battery.getData()[1], 80);
  const auto requests = c->emulator().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].packetNumber, requests[0].packetNumber + 1);
}

TEST_P(OverEveryWay, ErrorFlagsMapToTaskAndDeviceResults) {
  struct Case {
    std::uint8_t errorFlags;
    TaskResult task;
    DeviceResult device;
  };
  const Case cases[] = {{0x01, TaskResult::ERROR, DeviceResult::ERROR},
                        {0x02, TaskResult::NOT_SUPPORTED, DeviceResult::NOT_SUPPORTED},
                        {0x03, TaskResult::NOT_SUPPORTED, DeviceResult::NOT_SUPPORTED}};
  auto c = connect();
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.errorFlags));
    NspEmu::Behaviour failing;
    failing.errorReplies[{2, 2}] = k.errorFlags;
    c->emulator().setBehaviour(failing);
    const TaskResult result = SystemUpdateMode(c->device()).runTask();
    EXPECT_EQ(result, k.task);
    EXPECT_EQ(EndDevice::taskResultToDeviceResult(result), k.device);
  }
  EXPECT_FALSE(c->emulator().state().updateMode);
}

TEST_P(OverEveryWay, ClosingThePortDuringAWaitGivesPortError) {
  auto c = connect();
  SettingScope timeout(c->host(), "NSPTasks.defaultTimeout", "60000");
  NspEmu::Behaviour silent;
  silent.silent = true;
  c->emulator().setBehaviour(silent);
  GetDate task(c->device());
  auto result = std::async(std::launch::async, [&] { return task.runTask(); });
  ASSERT_TRUE(c->emulator().waitForRequests(1, 20s));
  c->closeHostPort();
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(result.get(), TaskResult::PORT_ERROR);
  EXPECT_EQ(EndDevice::taskResultToDeviceResult(TaskResult::PORT_ERROR), DeviceResult::PORT_ERROR);
}

TEST_P(OverEveryWay, CommandsChangeTheDevice) {
  auto c = connect();
  ASSERT_EQ(QueryDevice(c->device()).runTask(), TaskResult::OK);

  const std::uint8_t code[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_EQ(Login(code, c->device()).runTask(), TaskResult::OK);
  auto state = c->emulator().state();
  EXPECT_TRUE(state.loggedIn);
  EXPECT_EQ(state.loginCode, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(Logout(c->device()).runTask(), TaskResult::OK);
  EXPECT_FALSE(c->emulator().state().loggedIn);

  ASSERT_EQ(SetDate(bg::date(2024, 2, 29), c->device()).runTask(), TaskResult::OK);
  ASSERT_EQ(SetTime(bpt::time_duration(13, 45, 30) + bpt::milliseconds(750), c->device()).runTask(),
            TaskResult::OK);
  state = c->emulator().state();
  EXPECT_EQ(state.clock.year, 2024);
  EXPECT_EQ(state.clock.month, 2);
  EXPECT_EQ(state.clock.day, 29);
  EXPECT_EQ(state.clock.hours, 13);
  EXPECT_EQ(state.clock.minutes, 45);
  EXPECT_EQ(state.clock.milliseconds, 30000);
  GetDate date(c->device());
  ASSERT_EQ(date.runTask(), TaskResult::OK);
  EXPECT_EQ(date.getDate(), bg::date(2024, 2, 29));
  GetTime time(c->device());
  ASSERT_EQ(time.runTask(), TaskResult::OK);
  EXPECT_EQ(time.getTime(), bpt::time_duration(13, 45, 30));

  c->emulator().update([](NspEmu::DeviceModel& m) {
    m.batteryLevel = 250;
    m.appStatus[0] = 0xDEADBEEF;
    m.appStatus[1] = 7;
  });
  GetBatteryStatus battery(c->device());
  ASSERT_EQ(battery.runTask(), TaskResult::OK);
  EXPECT_EQ(battery.getData()[1], 250);
  AppStatus status(NSP_MSG_ID_APP_CUSTOM, 38, c->device());
  ASSERT_EQ(status.runTask(), TaskResult::OK);
  EXPECT_EQ(status.getWord(0), 0xDEADBEEFu);
  EXPECT_EQ(status.getWord(1), 7u);

  EXPECT_EQ(IsAlive(c->device()).runTask(), TaskResult::OK);
  ASSERT_EQ(SystemReset(c->device()).runTask(), TaskResult::OK);
  EXPECT_EQ(c->emulator().state().resets, 1u);
  EXPECT_FALSE(c->emulator().state().updateMode);
  ASSERT_EQ(SystemUpdateMode(c->device()).runTask(), TaskResult::OK);
  EXPECT_TRUE(c->emulator().state().updateMode);
}

INSTANTIATE_TEST_SUITE_P(Nsp, OverEveryWay,
                         testing::Values(Way{Transport::InProcess, Framing::None},
                                         Way{Transport::InProcess, Framing::Usb},
                                         Way{Transport::InProcess, Framing::SerialCrc32},
                                         Way{Transport::Tcp, Framing::None},
                                         Way{Transport::Tcp, Framing::SerialCrc32},
                                         Way{Transport::Pty, Framing::SerialCrc32}),
                         wayName);

// --- Request layouts and reply checks, against scripted replies ---------

TEST(NspDeviceCommands, RequestLayouts) {
  ScriptedConnection c(
      [](const WireMessage& r) { return std::vector<WireMessage>{ScriptedConnection::ackOf(r)}; });
  const std::uint8_t code[16] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8,
                                 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8};
  ASSERT_EQ(Login(code, c.device()).runTask(), TaskResult::OK);
  ASSERT_EQ(SetTime(bpt::time_duration(13, 45, 30) + bpt::milliseconds(750), c.device()).runTask(),
            TaskResult::OK);
  ASSERT_EQ(SetDate(bg::date(2015, 12, 31), c.device()).runTask(), TaskResult::OK);
  ASSERT_EQ(Logout(c.device()).runTask(), TaskResult::OK);
  const auto r = c.requests();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].data, (Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8}));
  EXPECT_EQ(r[0].flags, 0x05);
  EXPECT_EQ(r[1].data, (Bytes{0, 0, 0, 0, 13, 45, 0x30, 0x75}));
  EXPECT_EQ(r[2].data, (Bytes{0xDF, 0x07, 12, 31, 0, 0, 0, 0}));
  EXPECT_TRUE(r[3].data.empty());
  EXPECT_EQ(r[3].subId, 1);
}

TEST(NspDeviceCommands, TimeOfDayDropsTheMilliseconds) {
  ScriptedConnection c([](const WireMessage& r) {
    return std::vector<WireMessage>{ScriptedConnection::ackOf(r, {8, 5, 0x5F, 0xEA})};  // 59999
  });
  GetTime time(c.device());
  ASSERT_EQ(time.runTask(), TaskResult::OK);
  EXPECT_EQ(time.getTime(), bpt::time_duration(8, 5, 59));
}

TEST(NspDeviceCommands, ImpossibleDateThrowsAndEndsTheTask) {
  ScriptedConnection c([](const WireMessage& r) {
    return std::vector<WireMessage>{ScriptedConnection::ackOf(r, {0xDF, 0x07, 2, 30})};
  });
  GetDate date(c.device());
  EXPECT_THROW(date.runTask(), std::out_of_range);
  EXPECT_TRUE(date.getDate().is_not_a_date());
  NspPacket packet{};
  packet.header.id = NSP_MSG_ID_SET;
  EXPECT_FALSE(c.host().routePacket(packet));  // the handler is gone
  // The host goes on serving the next task.
  EXPECT_EQ(SystemReset(c.device()).runTask(), TaskResult::OK);
}

TEST(NspDeviceCommands, OnlyTheRightReplyIsAccepted) {
  // The alive check wants sub-id 3; sub-id 2 (its own request's) is not it.
  for (std::uint8_t subId : {2, 3}) {
    ScriptedConnection c([&](const WireMessage& r) {
      WireMessage reply = ScriptedConnection::ackOf(r);
      reply.subId = subId;
      return std::vector<WireMessage>{reply};
    });
    SettingScope timeout(c.host(), "NSPTasks.defaultTimeout", "200");
    EXPECT_EQ(IsAlive(c.device()).runTask(),
              subId == 3 ? TaskResult::OK : TaskResult::ERROR_TIMEOUT);
  }
  // A battery reply without the acknowledgement flag is not the answer.
  ScriptedConnection c([](const WireMessage& r) {
    WireMessage reply = ScriptedConnection::ackOf(r, {0, 50, 0, 0});
    reply.flags = 0x02;
    return std::vector<WireMessage>{reply};
  });
  SettingScope timeout(c.host(), "NSPTasks.defaultTimeout", "200");
  EXPECT_EQ(GetBatteryStatus(c.device()).runTask(), TaskResult::ERROR_TIMEOUT);
}

TEST(NspDeviceCommands, RepliesTooShortForWhatTheyMustCarryAreRejected) {
  LogCapture log(LOG_LEVEL_ERROR);
  struct Case {
    const char* name;
    std::uint8_t replySubId;  // 0xFF: the request's
    std::size_t size;
    std::function<TaskResult(EndDevice*)> run;
  };
  const Case cases[] = {
      {"basic query", 1, 39, [](EndDevice* d) { return QueryDevice(d).runTask(); }},
      {"extended query", 2, 47, [](EndDevice* d) { return QueryDevice(d).runTask(); }},
      {"time", 0xFF, 3, [](EndDevice* d) { return GetTime(d).runTask(); }},
      {"date", 0xFF, 3, [](EndDevice* d) { return GetDate(d).runTask(); }},
      {"battery", 0xFF, 3, [](EndDevice* d) { return GetBatteryStatus(d).runTask(); }},
      {"app status", 0xFF, 7,
       [](EndDevice* d) { return AppStatus(NSP_MSG_ID_APP_CUSTOM, 38, d).runTask(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ScriptedConnection c([&](const WireMessage& r) {
      WireMessage reply = ScriptedConnection::ackOf(r, Bytes(k.size, 0x31));
      if (k.replySubId != 0xFF) reply.subId = k.replySubId;
      return std::vector<WireMessage>{reply};
    });
    EXPECT_EQ(k.run(c.device()), TaskResult::PROTOCOL_ERROR);
    EXPECT_EQ(c.host().getConnectionId(), 0);  // a rejected query sets nothing
  }
  EXPECT_TRUE(log.contains("NSP::QueryDevice: reply carries 39 data bytes where 40 are needed"));
  EXPECT_TRUE(log.contains("NSP::AppStatus: reply carries 7 data bytes where 8 are needed"));
}

TEST(NspDeviceCommands, QueryRefusedByTheDeviceIsNotSupported) {
  ScriptedConnection c([](const WireMessage& r) {
    WireMessage reply = ScriptedConnection::ackOf(r);
    reply.errorFlags = 0x02;
    return std::vector<WireMessage>{reply};
  });
  EXPECT_EQ(QueryDevice(c.device()).runTask(), TaskResult::NOT_SUPPORTED);
}

TEST(NspDeviceCommands, ReportedPacketSizeIsMadeSafeToUse) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {1024, 1024}, {120, 120}, {15, 15},   {1036, 1036}, {1037, 1036},
      {5000, 1036}, {0, 1024},  {14, 1024}, {1, 1024},    {0xFFFFFFFF, 1036},
  };
  for (const auto& [reported, used] : cases)
    EXPECT_EQ(validatedMaxPacketSize(reported), used) << reported;

  LogCapture log(LOG_LEVEL_INFO);
  for (const auto& [reported, used] : {cases[5], cases[6]}) {
    NspEmu::DeviceModel model;
    model.identity.maxPacketSize = reported;
    NspEmu::EmulatedConnection c(Framing::None, model);
    QueryDevice query(c.device());
    ASSERT_EQ(query.runTask(), TaskResult::OK);
    EXPECT_EQ(query.getInfo().maxPacketSize, used) << reported;
  }
  EXPECT_TRUE(log.contains("Device reports 5000 bytes per request; using 1036"));
  EXPECT_TRUE(log.contains("Device reports an unusable 0 bytes per request; using 1024 instead"));
}

}  // namespace
