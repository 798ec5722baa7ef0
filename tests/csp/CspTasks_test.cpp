// The CSP command tasks in process: the emulated dive computer (or a
// script written from the reply table) answers every request at once and
// every wait counts as expired, so retries and time-outs run without the
// clock. Covers the reply checks, the chunking, the bounds on what a
// reply may carry, and the failures of host and port.
#include "tasks/CspTasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CspConnection.h"
#include "CspWire.h"
#include "core/Exceptions.h"
#include "serial-emulation/QuickTask.h"
#include "serial-emulation/ScriptedPort.h"
#include "support/LogCapture.h"

namespace {

using CspEmu::Bytes;
using CspEmu::CspInProcess;
using CspEmu::Frame;
using SerialEmu::QuickTask;
using Task::TaskResult;
using TestSupport::LogCapture;
namespace CSP = Task::CSP;
namespace Ids = Tessarine;

// A task's runTask writes request frames to a scripted port, the emulator or a ScriptedDevice
// answers them, and the CSP host routes the replies back to the task by message id. The task then
// accepts a reply, asks for the next chunk or lets the attempt count as failed. With the default
// budget an unanswered request goes out four times before ERROR_TIMEOUT, which is why many tests
// expect 4 requests. Tests compare the task's result with the requests sent, the device state and
// the log.
Bytes slice(const Bytes& image, std::size_t at, std::size_t count) {
  return Bytes(image.begin() + static_cast<std::ptrdiff_t>(at),
               image.begin() + static_cast<std::ptrdiff_t>(at + count));
}

// A device written as a script: each request frame gets the frames the
// function gives.
struct ScriptedDevice {
  using Answer = std::function<std::vector<Frame>(const Frame& request)>;
  // Splits the written bytes into frames, asks the script about each one and joins the replies
  // into a single byte stream. The script itself is kept by value, but tests often capture locals
  // by reference in it, and those locals have to live as long as the device.
  explicit ScriptedDevice(Answer answer)
      : link(std::make_shared<Tessarine::CspProtocol>(), host, [answer](const Bytes& written) {
          Bytes stream = written;
          Bytes out;
          for (const Frame& request : Frame::take(stream))
            for (const Frame& reply : answer(request)) {
              const Bytes b = reply.bytes();
              out.insert(out.end(), b.begin(), b.end());
            }
          return out;
        }) {}
  // Rebuilt from the port's record of writes at every call, so it covers everything sent so far.
  // One write may hold several frames, and they are listed separately.
  std::vector<Frame> requests() {
    std::vector<Frame> all;
    for (const Bytes& written : link.port().writes()) {
      Bytes stream = written;
      for (const Frame& f : Frame::take(stream)) all.push_back(f);
    }
    return all;
  }
  // Has to stand before link, whose initialiser uses it; members are initialised in declaration
  // order.
  std::shared_ptr<Tessarine::CspHost> host = std::make_shared<Tessarine::CspHost>();
  SerialEmu::ScriptedLink link;
};

TEST(CspTasks, QueryFillsTheRecordFromTheModelTable) {
  struct Case {
    std::uint8_t code;
    const char* name;
    std::uint8_t serialAddress;
    std::uint32_t maxPacket;
    std::uint8_t hardwareMajor;
    const char* log;
  };
  // For codes 17 and 20 the model code itself is expected as the hardware major version, and both
  // are named Ravik3. The other rows expect a hardware version of 0.0.0.
  const Case cases[] = {
      {27, "Kalder2", 36, 240, 0, "taskQueryDevice: found a Kalder2"},
      {0, "NerioProd", 36, 240, 0, "taskQueryDevice: found a NerioProd"},
      {14, "Kalder", 35, 120, 0, "taskQueryDevice: found a Kalder"},
      {17, "Ravik3", 35, 120, 17, "taskQueryDevice: found a Ravik2/3 or Brisca2/Lite "},
      {20, "Ravik3", 35, 120, 20, "taskQueryDevice: found a Ravik2/3 or Brisca2/Lite "},
      {30, "TulloZenk", 36, 240, 0, "taskQueryDevice: found a TulloZenk"},
      {31, "TulloZenkRental", 36, 240, 0, "taskQueryDevice: found a TulloZenkRental"},
      {32, "LumarF", 36, 240, 0, "taskQueryDevice: found a LumarF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    CspEmu::CspDeviceModel model;
    model.modelCode = c.code;
    model.swMajor = 2;
    model.swMinor = 5;
    // 200 does not fit a signed byte, so a sign error in decoding the version would show in the
    // expected 2.5.200.
    model.swBuild = 200;
    CspInProcess link(model);
    QuickTask<CSP::QueryDevice> query(link.device());
    ASSERT_EQ(query.runTask(), TaskResult::OK);
    const NspExtendedDeviceInfo& info = query.getDeviceInfo();
    EXPECT_EQ(info.getName(), c.name);
    EXPECT_EQ(query.getSerialAddress(), c.serialAddress);
    EXPECT_EQ(info.getSerial(), "") << "the serial field carries no address";
    EXPECT_EQ(info.maxPacketSize, c.maxPacket);
    EXPECT_EQ(info.swVersion.toString(), "2.5.200");
    EXPECT_EQ(info.hwVersion.toString(), std::to_string(c.hardwareMajor) + ".0.0");
    EXPECT_EQ(info.bslVersion.toString(), "0.0.0");
    EXPECT_TRUE(log.has(LOG_LEVEL_TRACE, c.log));
    EXPECT_TRUE(log.has(LOG_LEVEL_TRACE, "taskQueryDevice:processPacket"));
  }
}

TEST(CspTasks, QueryIgnoresUnknownCodesShortRepliesAndTheUnservedModel) {
  struct Case {
    Bytes payload;
    const char* log;
  };
  // Three ways to be turned down: code 33 is not in the table, code 9 is recognised and logged but
  // not accepted, and the last payload has a known code but three bytes instead of four. In each
  // case the request is repeated until the budget is used up and the record stays empty.
  const Case cases[] = {{{33, 1, 0, 0}, "Unknow device ID 33"},
                        {{9, 1, 0, 0}, "taskQueryDevice: found a Zephra"},
                        {{27, 1, 0}, "taskQueryDevice:processPacket"}};
  for (const Case& c : cases) {
    LogCapture log;
    ScriptedDevice device([&c](const Frame& r) {
      return std::vector<Frame>{{r.id, 0, c.payload}};
    });
    QuickTask<CSP::QueryDevice> query(device.link.device());
    EXPECT_EQ(query.runTask(), TaskResult::ERROR_TIMEOUT);
    EXPECT_EQ(device.requests().size(), 4u);
    EXPECT_EQ(log.count(c.log), 4u) << c.log;
    EXPECT_EQ(query.getDeviceInfo().getName(), "");
  }
}

TEST(CspTasks, RetryBudgetOfTwoSendsOneQuery) {
  ScriptedDevice device([](const Frame&) { return std::vector<Frame>{}; });
  QuickTask<CSP::QueryDevice> query(device.link.device());
  // The budget and the count still left are set together before the run. A value of 2 gives one
  // request, not two.
  query.mRetries = query.mRetriesLeft = 2;
  EXPECT_EQ(query.runTask(), TaskResult::ERROR_TIMEOUT);
  EXPECT_EQ(device.requests().size(), 1u);
}

TEST(CspTasks, StatusRepliesAreLoggedAndOnlyStatusOneEndsTheCommand) {
  struct Status {
    std::uint8_t value;
    const char* log;
  };
  // The texts for 0 and 3 start alike; the trailing blank in one and the comma in the other tell
  // them apart.
  const Status statuses[] = {{1, "CSP OK response"},
                             {0, "CSP_ERROR_UNKNOWN "},
                             {2, "CSP ERROR QUERY SIZE"},
                             {4, "CSP ERROR CHECKSUM"},
                             {5, "CSP Timeout error"},
                             {6, "CSP Communication layer error"},
                             {3, "CSP_ERROR_UNKNOWN, bad command? "}};
  for (const Status& status : statuses) {
    // Three different commands go through the same status check, so every status is tried with
    // each of them on a fresh link and log.
    for (int command = 0; command < 3; ++command) {
      LogCapture log;
      CspInProcess link;
      CspEmu::CspBehaviour behaviour;
      behaviour.status = status.value;
      link.emulator().setBehaviour(behaviour);
      // Held through the base class so that one set of checks serves all three task types.
      std::unique_ptr<Task::CspTask> task;
      if (command == 0)
        task = std::make_unique<QuickTask<CSP::SetDateAndTime>>(
            boost::gregorian::date(2014, 3, 7), boost::posix_time::hours(13), link.device());
      else if (command == 1)
        task = std::make_unique<QuickTask<CSP::ClearHistMaxDep>>(link.device());
      else
        task = std::make_unique<QuickTask<CSP::WriteDiveMode>>(2, link.device());
      SCOPED_TRACE(std::string(task->getName()) + " status " + std::to_string(status.value));
      const bool ok = status.value == 1;
      EXPECT_EQ(task->runTask(), ok ? TaskResult::OK : TaskResult::ERROR_TIMEOUT);
      // Status 1 ends the command after one request. Any other status in the table is logged and
      // then treated like a missing reply, giving four requests and four log entries.
      EXPECT_EQ(link.emulator().requests().size(), ok ? 1u : 4u);
      EXPECT_EQ(log.count(status.log), ok ? 1u : 4u);
    }
  }
}

TEST(CspTasks, StatusCheckNeedsAPayload) {
  // The reply has the right id and a good checksum but no status byte, so the check has to look at
  // the length before reading the first byte.
  ScriptedDevice device([](const Frame& r) { return std::vector<Frame>{{r.id, 0, {}}}; });
  QuickTask<CSP::ClearHistMaxDep> clear(device.link.device());
  EXPECT_EQ(clear.runTask(), TaskResult::ERROR_TIMEOUT);
}

TEST(CspTasks, EepromReadIsCutIntoChunksOfTheLargestPacket) {
  // With a largest packet of 120, the 300 bytes are read as 120, 120 and 60. The addresses advance
  // by 0x78: 0x1234, 0x12AC, 0x1324. Each request carries the address, high byte first, and then
  // the count.
  CspInProcess link({}, 120);
  QuickTask<CSP::ReadEeprom> read(Ids::CSP_MSG_ID_READ_EEPROM, 0x1234, 300, link.device());
  std::vector<float> progress;
  read.mProgressContext = &progress;
  // The lambda captures nothing, so the vector reaches it through the context pointer and has to
  // outlive the run.
  read.mProgressCB = [](void* context, Task::DeviceTask*, float value) {
    static_cast<std::vector<float>*>(context)->push_back(value);
  };
  ASSERT_EQ(read.runTask(), TaskResult::OK);
  const auto requests = link.emulator().requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].payload, (Bytes{0x12, 0x34, 120}));
  EXPECT_EQ(requests[1].payload, (Bytes{0x12, 0xAC, 120}));
  EXPECT_EQ(requests[2].payload, (Bytes{0x13, 0x24, 60}));
  Bytes data(300);
  EXPECT_EQ(read.getData(data.data(), 300), 300u);
  EXPECT_EQ(data, slice(link.emulator().state().eeprom, 0x1234, 300));
  EXPECT_EQ(progress.front(), 0.0f);
  EXPECT_EQ(progress.back(), 1.0f);
  // Progress starts at 0, ends at 1 and does not step back between chunks.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // A smaller caller buffer gets only what it holds.
  Bytes small(10, 0xCC);
  EXPECT_EQ(read.getData(small.data(), 4), 4u);
  EXPECT_EQ(small[4], 0xCC);
}

TEST(CspTasks, RamReadUsesItsOwnIdAndName) {
  // The 20 bytes fit in one packet of 240, so a single request is enough.
  CspInProcess link({}, 240);
  QuickTask<CSP::ReadRam> read(Ids::CSP_MSG_ID_READ_RAM, 16, 20, link.device());
  ASSERT_EQ(read.runTask(), TaskResult::OK);
  EXPECT_STREQ(read.getName(), "CSP::ReadRam");
  EXPECT_EQ(link.emulator().requests().at(0).id, 2);
  Bytes data(20);
  read.getData(data.data(), 20);
  EXPECT_EQ(data, slice(link.emulator().state().ram, 16, 20));
}

TEST(CspTasks, ReadChunkStaysWithinWhatOneRequestCarries) {
  // A largest packet of 0 or above 255 would make the one-byte count
  // wrong; the read uses 1 and 255.
  for (const std::uint32_t size : {0u, 1024u}) {
    CspInProcess link({}, size);
    QuickTask<CSP::ReadEeprom> read(Ids::CSP_MSG_ID_READ_EEPROM, 0, 300, link.device());
    ASSERT_EQ(read.runTask(), TaskResult::OK) << size;
    const auto requests = link.emulator().requests();
    EXPECT_EQ(requests.at(0).payload[2], size == 0 ? 1 : 255);
  }
}

TEST(CspTasks, ReadOfNothingEndsWithoutARequest) {
  CspInProcess link;
  QuickTask<CSP::ReadEeprom> read(Ids::CSP_MSG_ID_READ_EEPROM, 0, 0, link.device());
  // The task sees that it is complete before the first request, so nothing is sent, and getData
  // copies nothing into the caller's byte.
  EXPECT_EQ(read.runTask(), TaskResult::OK);
  EXPECT_TRUE(link.emulator().requests().empty());
  std::uint8_t byte = 0x55;
  EXPECT_EQ(read.getData(&byte, 1), 0u);
  EXPECT_EQ(byte, 0x55);
}

TEST(CspTasks, ReadReplyWithoutDataIsAskedAgain) {
  // Counts the answers across requests, so the script can treat the first one differently. It is
  // captured by reference and is therefore declared before the device.
  int replies = 0;
  ScriptedDevice device([&replies](const Frame& r) {
    // The first answer echoes the address and count but carries no data.
    if (replies++ == 0) return std::vector<Frame>{{r.id, 0, r.payload}};
    // A valid reply repeats the address and count from the request and appends that many data
    // bytes, here 8.
    Frame reply{r.id, 0, r.payload};
    for (int i = 0; i < r.payload[2]; ++i) reply.payload.push_back(static_cast<std::uint8_t>(i));
    return std::vector<Frame>{reply};
  });
  // The scripted device is given its packet limit by hand, since its constructor takes nothing but
  // the script.
  device.link.device()->setMaxPacketSize(240);
  QuickTask<CSP::ReadEeprom> read(Ids::CSP_MSG_ID_READ_EEPROM, 0, 8, device.link.device());
  EXPECT_EQ(read.runTask(), TaskResult::OK);
  // The empty reply used up one attempt without ending the read or moving it on; the second
  // request got the data.
  EXPECT_EQ(device.requests().size(), 2u);
}

TEST(CspTasks, ReadReplyCarryingMoreThanRemainsIsIgnored) {
  LogCapture log;
  CspInProcess link({}, 120);
  CspEmu::CspBehaviour behaviour;
  // The device adds 7 bytes to the 100 asked for. The reply is dropped whole instead of being cut
  // to fit, so it can neither overrun the buffer nor count as progress, and getData reports 0
  // bytes afterwards.
  behaviour.extraReadBytes = 7;
  link.emulator().setBehaviour(behaviour);
  QuickTask<CSP::ReadEeprom> read(Ids::CSP_MSG_ID_READ_EEPROM, 0, 100, link.device());
  EXPECT_EQ(read.runTask(), TaskResult::ERROR_TIMEOUT);
  EXPECT_EQ(link.emulator().requests().size(), 4u);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "reply carries 107 data bytes where 100 remain, ignored"));
  Bytes data(100, 0xCC);
  EXPECT_EQ(read.getData(data.data(), 100), 0u);
}

TEST(CspTasks, ShortReadRepliesMoveTheReadOnByWhatTheyCarry) {
  CspInProcess link({}, 120);
  CspEmu::CspBehaviour behaviour;
  // Each reply falls short of its count. The first request asks for 120 bytes and gets 70, so the
  // next has to start at 40 + 70 = 110, not at 160. Moving on by the count asked for would leave
  // gaps, which the comparison with the image would show.
  behaviour.extraReadBytes = -50;
  link.emulator().setBehaviour(behaviour);
  QuickTask<CSP::ReadEeprom> read(Ids::CSP_MSG_ID_READ_EEPROM, 40, 200, link.device());
  ASSERT_EQ(read.runTask(), TaskResult::OK);
  Bytes data(200);
  read.getData(data.data(), 200);
  EXPECT_EQ(data, slice(link.emulator().state().eeprom, 40, 200));
}

TEST(CspTasks, EepromWriteInChunksEndsOnEveryAcknowledgement) {
  Bytes data(30);
  // Consecutive values make each byte's place recognisable in the requests and in the device's
  // memory.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0xA0 + i);
  CspInProcess link({}, 12);
  QuickTask<CSP::WriteEeprom> write(Ids::CSP_MSG_ID_WRITE_EEPROM, 0x0100, data.data(), 30,
                                    link.device());
  ASSERT_EQ(write.runTask(), TaskResult::OK);
  const auto requests = link.emulator().requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].payload[2], 12);
  // The 30 bytes go out as 12, 12 and 6. The last chunk starts at offset 24, so its address is
  // 0x0100 + 0x18 = 0x0118 and its first byte is 0xA0 + 24 = 0xB8.
  EXPECT_EQ(requests[2].payload, (Bytes{0x01, 0x18, 6, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD}));
  EXPECT_EQ(slice(link.emulator().state().eeprom, 0x100, 30), data);
}

TEST(CspTasks, WriteOfFiveBytesIsOneRequestAndAnyStatusOfLengthThreeAcknowledges) {
  const Bytes data{1, 2, 3, 4, 5};
  // The three nines are no success status. The write is acknowledged by the reply's second byte
  // being zero and its length being three, whatever the payload says.
  ScriptedDevice device([](const Frame& r) { return std::vector<Frame>{{r.id, 0, {9, 9, 9}}}; });
  device.link.device()->setMaxPacketSize(240);
  QuickTask<CSP::WriteEeprom> write(Ids::CSP_MSG_ID_WRITE_EEPROM, 0x10, data.data(), 5,
                                    device.link.device());
  EXPECT_EQ(write.runTask(), TaskResult::OK);
  ASSERT_EQ(device.requests().size(), 1u);
  EXPECT_EQ(device.requests()[0].payload, (Bytes{0x00, 0x10, 5, 1, 2, 3, 4, 5}));
}

TEST(CspTasks, WriteAcknowledgementNeedsSecondByteZeroAndLengthThree) {
  // Each reply breaks one of the two conditions: the first has the right length but a second byte
  // of 1, the other a second byte of 0 but just two payload bytes.
  for (const Frame& reply : {Frame{6, 1, {0, 0, 1}}, Frame{6, 0, {0, 0}}}) {
    ScriptedDevice device([&reply](const Frame&) { return std::vector<Frame>{reply}; });
    const Bytes data{1};
    QuickTask<CSP::WriteEeprom> write(Ids::CSP_MSG_ID_WRITE_EEPROM, 0, data.data(), 1,
                                      device.link.device());
    EXPECT_EQ(write.runTask(), TaskResult::ERROR_TIMEOUT);
    EXPECT_EQ(device.requests().size(), 4u);
  }
}

TEST(CspTasks, DateAndTimeGoOutAsYearMonthDayAndTime) {
  LogCapture log;
  CspInProcess link;
  QuickTask<CSP::SetDateAndTime> set(
      boost::gregorian::date(2014, 3, 7),
      boost::posix_time::hours(13) + boost::posix_time::minutes(5) + boost::posix_time::seconds(9),
      link.device());
  ASSERT_EQ(set.runTask(), TaskResult::OK);
  // The year takes two bytes, high byte first: 7 * 256 + 222 = 2014. Month, day, hours, minutes
  // and seconds follow with one byte each.
  EXPECT_EQ(link.emulator().requests().at(0).payload, (Bytes{7, 222, 3, 7, 13, 5, 9}));
  const CspEmu::Clock clock = link.emulator().state().clock;
  EXPECT_EQ(clock.year, 2014);
  EXPECT_EQ(clock.seconds, 9);

  // A date that is not a date cannot be encoded, so the task ends with ERROR at once instead of
  // timing out. The request count stays at the 1 left by the valid run above.
  QuickTask<CSP::SetDateAndTime> invalid(boost::gregorian::date(boost::gregorian::not_a_date_time),
                                         boost::posix_time::hours(1), link.device());
  EXPECT_EQ(invalid.runTask(), TaskResult::ERROR);
  EXPECT_EQ(link.emulator().requests().size(), 1u);
}

TEST(CspTasks, MixturesAreReadWholeAndWrittenInOneRequest) {
  CspInProcess link;
  // The mixtures are not read in chunks: one request is expected to bring all 48 bytes in one
  // reply.
  QuickTask<CSP::ReadOcMixtures> readOc(Ids::CSP_MSG_ID_READ_OC_MIXTURES, 48, link.device());
  ASSERT_EQ(readOc.runTask(), TaskResult::OK);
  Bytes oc(48);
  EXPECT_EQ(readOc.getData(oc.data(), 48), 48u);
  EXPECT_EQ(oc, link.emulator().state().ocMixtures);
  EXPECT_EQ(link.emulator().requests().at(0).payload.size(), 3u);

  const Bytes diluents(18, 0x42);
  // The block is 18 bytes, shorter than the 48 asked for in the read below, which sets up the
  // short reply.
  QuickTask<CSP::WriteCcMixtures> writeCc(Ids::CSP_MSG_ID_WRITE_CC_MIXTURES, diluents.data(), 18,
                                          link.device());
  ASSERT_EQ(writeCc.runTask(), TaskResult::OK);
  EXPECT_EQ(link.emulator().state().ccMixtures, diluents);

  QuickTask<CSP::ReadCcMixtures> readCc(Ids::CSP_MSG_ID_READ_CC_MIXTURES, 48, link.device());
  ASSERT_EQ(readCc.runTask(), TaskResult::OK);
  Bytes cc(48, 0);
  // A reply shorter than asked is accepted here, and getData returns the 18 bytes that came, not
  // the 48 requested. Callers have to use the returned count.
  EXPECT_EQ(readCc.getData(cc.data(), 48), 18u);
  EXPECT_EQ(slice(cc, 0, 18), diluents);
}

TEST(CspTasks, MixtureReadLongerThanAskedIsIgnored) {
  LogCapture log;
  CspInProcess link;
  // The device holds 48 bytes and the caller asks for 18. The longer reply is ignored as a whole,
  // so none of it reaches the caller.
  QuickTask<CSP::ReadOcMixtures> read(Ids::CSP_MSG_ID_READ_OC_MIXTURES, 18, link.device());
  EXPECT_EQ(read.runTask(), TaskResult::ERROR_TIMEOUT);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "reply carries 48 bytes where 18 were asked, ignored"));
  Bytes data(18, 0xCC);
  EXPECT_EQ(read.getData(data.data(), 18), 0u);
}

TEST(CspTasks, MixtureWriteAcceptsItsOwnIdAsReply) {
  LogCapture log;
  struct Case {
    Frame reply;
    TaskResult result;
  };
  // A reply whose first byte equals the message id, 49, is accepted with one byte or with three.
  // Status 1 is accepted when it stands alone, so {1, 0} times out, as does an empty payload.
  const Case cases[] = {{{49, 0, {49}}, TaskResult::OK},
                        {{49, 0, {49, 7, 7}}, TaskResult::OK},
                        {{49, 0, {1}}, TaskResult::OK},
                        {{49, 0, {1, 0}}, TaskResult::ERROR_TIMEOUT},
                        {{49, 0, {}}, TaskResult::ERROR_TIMEOUT}};
  for (const Case& c : cases) {
    ScriptedDevice device([&c](const Frame&) { return std::vector<Frame>{c.reply}; });
    const Bytes block(6, 1);
    QuickTask<CSP::WriteOcMixtures> write(Ids::CSP_MSG_ID_WRITE_OC_MIXTURES, block.data(), 6,
                                          device.link.device());
    EXPECT_EQ(write.runTask(), c.result);
  }
  // A block longer than a payload can carry is refused unsent.
  ScriptedDevice device([](const Frame& r) { return std::vector<Frame>{{r.id, 0, {1}}}; });
  // One byte more than the length field can express; 256 cut to one byte would go out as a length
  // of 0. The task returns ERROR without sending anything.
  const Bytes block(256, 1);
  QuickTask<CSP::WriteOcMixtures> write(Ids::CSP_MSG_ID_WRITE_OC_MIXTURES, block.data(), 256,
                                        device.link.device());
  EXPECT_EQ(write.runTask(), TaskResult::ERROR);
  EXPECT_TRUE(device.requests().empty());
}

TEST(CspTasks, FixedSizeReadsTakeExactlyTheirReply) {
  CspInProcess link;
  // Gives the device known values under index 8 for the alarms and index 0 for the tissue
  // settings, the same indexes the reads below pass.
  link.emulator().update([](CspEmu::CspDeviceModel& m) {
    m.alarms[8] = {10, 20, 30, 40};
    m.tissueSettings[0] = {1, 2, 3};
  });
  QuickTask<CSP::ReadAlarms> alarms(8, 4, link.device());
  ASSERT_EQ(alarms.runTask(), TaskResult::OK);
  Bytes a(4);
  EXPECT_EQ(alarms.getData(a.data(), 4), 4u);
  EXPECT_EQ(a, (Bytes{10, 20, 30, 40}));
  // The index is the whole request payload. The set point read further down has no index and sends
  // an empty payload.
  EXPECT_EQ(link.emulator().requests().back().payload, (Bytes{8}));

  QuickTask<CSP::ReadTissueCalcSetting> tissue(0, 3, link.device());
  ASSERT_EQ(tissue.runTask(), TaskResult::OK);
  Bytes t(3);
  tissue.getData(t.data(), 3);
  EXPECT_EQ(t, (Bytes{1, 2, 3}));

  QuickTask<CSP::ReadSetPoint> setPoint(8, link.device());
  ASSERT_EQ(setPoint.runTask(), TaskResult::OK);
  Bytes s(8);
  setPoint.getData(s.data(), 8);
  EXPECT_EQ(s, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(link.emulator().requests().back().payload.empty());
}

TEST(CspTasks, FixedSizeReplyThatDoesNotFitIsIgnored) {
  {
    // The caller's buffer is smaller than the reply.
    LogCapture log;
    CspInProcess link;
    // The task is given room for 2 bytes while the device answers with 4. The reply is refused
    // rather than cut, and the run times out.
    QuickTask<CSP::ReadAlarms> alarms(8, 2, link.device());
    EXPECT_EQ(alarms.runTask(), TaskResult::ERROR_TIMEOUT);
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "reply of 4 bytes does not fit the 2-byte buffer"));
    Bytes a(4, 0xCC);
    // getData returns the buffer's size here even though the run failed, and the two bytes are
    // zeros, not device data. The count therefore does not show success as it does for the chunked
    // reads; the result of runTask has to be checked.
    EXPECT_EQ(alarms.getData(a.data(), 4), 2u);
    EXPECT_EQ(a, (Bytes{0, 0, 0xCC, 0xCC}));
  }
  {
    // The device answers more than the reply's size.
    CspInProcess link;
    CspEmu::CspBehaviour behaviour;
    // The reply becomes 8 + 3 = 11 bytes, more than the 8 the task has room for, so all four
    // attempts are refused.
    behaviour.extraFixedBytes = 3;
    link.emulator().setBehaviour(behaviour);
    QuickTask<CSP::ReadSetPoint> setPoint(8, link.device());
    EXPECT_EQ(setPoint.runTask(), TaskResult::ERROR_TIMEOUT);
    EXPECT_EQ(link.emulator().requests().size(), 4u);
  }
}

TEST(CspTasks, FixedSizeWritesSendExactlyTheirSizeAndRefuseShortData) {
  CspInProcess link;
  // Longer than any of the three commands needs, so the test shows that a write sends its own
  // fixed size and not the length it was given.
  const Bytes ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  QuickTask<CSP::WriteAlarms> alarms(8, ten.data(), 10, link.device());
  ASSERT_EQ(alarms.runTask(), TaskResult::OK);
  // Four of the ten bytes go out. The first argument, 8, does not appear in the payload.
  EXPECT_EQ(link.emulator().requests().back().payload, (Bytes{1, 2, 3, 4}));
  QuickTask<CSP::WriteTissueCalcSetting> tissue(0, ten.data(), 3, link.device());
  ASSERT_EQ(tissue.runTask(), TaskResult::OK);
  EXPECT_EQ(link.emulator().requests().back().payload, (Bytes{1, 2, 3}));
  QuickTask<CSP::WriteSetPoint> setPoint(ten.data(), 8, link.device());
  ASSERT_EQ(setPoint.runTask(), TaskResult::OK);
  EXPECT_EQ(link.emulator().requests().back().payload, slice(ten, 0, 8));
  // Taken before the refused writes, so the later comparison proves that none of them reached the
  // port.
  const std::size_t sent = link.emulator().requests().size();

  LogCapture log;
  // Each of these is given one byte too few: 3 of 4, 2 of 3 and 7 of 8. The length is checked
  // before sending, since filling up the payload would mean reading past the caller's data.
  QuickTask<CSP::WriteAlarms> shortAlarms(8, ten.data(), 3, link.device());
  EXPECT_EQ(shortAlarms.runTask(), TaskResult::ERROR);
  QuickTask<CSP::WriteTissueCalcSetting> shortTissue(0, ten.data(), 2, link.device());
  EXPECT_EQ(shortTissue.runTask(), TaskResult::ERROR);
  QuickTask<CSP::WriteSetPoint> shortSetPoint(ten.data(), 7, link.device());
  EXPECT_EQ(shortSetPoint.runTask(), TaskResult::ERROR);
  EXPECT_EQ(link.emulator().requests().size(), sent);
  EXPECT_TRUE(
      log.has(LOG_LEVEL_ERROR, "CSP::WriteSetPoint: 7 data bytes given where 8 must be sent"));
}

TEST(CspTasks, FixedSizeWritesAcceptTheirReplies) {
  struct Case {
    int task;
    Frame reply;
    TaskResult result;
  };
  // The three commands have different ideas of a good reply. The alarms write takes a four-byte
  // reply or a single status 1, the tissue write takes three bytes but not a lone 1, and the set
  // point write takes a lone 1 but not eight bytes. The checks cannot be merged into one without
  // changing a row.
  const Case cases[] = {
      {0, {51, 0, {0, 0, 0, 0}}, TaskResult::OK},
      {0, {51, 0, {1}}, TaskResult::OK},
      {0, {51, 0, {2}}, TaskResult::ERROR_TIMEOUT},
      {1, {53, 0, {7, 7, 7}}, TaskResult::OK},
      {1, {53, 0, {1}}, TaskResult::ERROR_TIMEOUT},
      {2, {55, 0, {1}}, TaskResult::OK},
      {2, {55, 0, {1, 1, 1, 1, 1, 1, 1, 1}}, TaskResult::ERROR_TIMEOUT},
  };
  // Eight bytes are enough for the largest of the three writes; the others pass a smaller length
  // for the same data.
  const Bytes data(8, 3);
  for (const Case& c : cases) {
    ScriptedDevice device([&c](const Frame&) { return std::vector<Frame>{c.reply}; });
    EndDevice* d = device.link.device();
    std::unique_ptr<Task::CspTask> task;
    // The numbers in the table's first column pick the task type, and the three conditions exclude
    // each other.
    if (c.task == 0) task = std::make_unique<QuickTask<CSP::WriteAlarms>>(9, data.data(), 4, d);
    if (c.task == 1)
      task = std::make_unique<QuickTask<CSP::WriteTissueCalcSetting>>(0, data.data(), 3, d);
    if (c.task == 2) task = std::make_unique<QuickTask<CSP::WriteSetPoint>>(data.data(), 8, d);
    EXPECT_EQ(task->runTask(), c.result) << task->getName();
  }
}

TEST(CspTasks, DiveModeAndHistoryClears) {
  CspInProcess link;
  QuickTask<CSP::WriteDiveMode> mode(3, link.device());
  ASSERT_EQ(mode.runTask(), TaskResult::OK);
  EXPECT_EQ(link.emulator().state().diveMode, 3);
  QuickTask<CSP::ClearHistMaxDep> maxDepth(link.device());
  ASSERT_EQ(maxDepth.runTask(), TaskResult::OK);
  EXPECT_TRUE(link.emulator().requests().back().payload.empty());
  // A length of 4 pads the value 15 with three zero bytes, while a length of 1 sends 15 alone.
  // Both forms are acknowledged.
  for (const std::uint8_t length : {4, 1}) {
    QuickTask<CSP::ClearHistFreeDive> freeDive(15, length, link.device());
    ASSERT_EQ(freeDive.runTask(), TaskResult::OK);
    EXPECT_EQ(link.emulator().state().lastFreeDiveRequest,
              length == 4 ? (Bytes{15, 0, 0, 0}) : (Bytes{15}));
  }
  EXPECT_EQ(link.emulator().state().maxDepthClears, 1u);
  // One link serves the whole test, so the device's counters add up: one clear of the maximum
  // depth and two of the free-dive history.
  EXPECT_EQ(link.emulator().state().freeDiveClears, 2u);
}

// That the query succeeds shows the handler was in place during the run, and the checks around it
// show it was absent before and after. The host keeps the first registration of an id, so an entry
// left behind would shut out the next task using the same id.
TEST(CspTasks, HandlerIsRegisteredOnlyWhileTheTaskRuns) {
  CspInProcess link;
  QuickTask<CSP::QueryDevice> query(link.device());
  EXPECT_FALSE(link.host().hasHandler(Ids::CSP_MSG_ID_QUERY));
  ASSERT_EQ(query.runTask(), TaskResult::OK);
  EXPECT_FALSE(link.host().hasHandler(Ids::CSP_MSG_ID_QUERY));
}

TEST(CspTasks, HostAndPortFailures) {
  {
    // A device whose host is not a CSP host.
    SerialEmu::BareDevice device(std::make_shared<Tessarine::ProtocolHost>());
    CSP::QueryDevice query(&device);
    // A host of the wrong type is treated as a programming error: runTask throws an
    // AssertException naming mpHost instead of returning a TaskResult.
    try {
      query.runTask();
      FAIL() << "no exception";
    } catch (const AssertException& e) {
      EXPECT_NE(std::string(e.what()).find("'mpHost'"), std::string::npos);
    }
  }
  {
    // The host has let go of its port.
    CspInProcess link;
    link.host().releasePort();
    QuickTask<CSP::QueryDevice> query(link.device());
    // Without a port in the host the task stops with PORT_ERROR. This differs from the closed port
    // in the next block, where the host still has its port and the failure comes from the write,
    // giving PROTOCOL_ERROR.
    EXPECT_EQ(query.runTask(), TaskResult::PORT_ERROR);
  }
  {
    // The port is gone: the request cannot be written.
    CspInProcess link;
    link.port().close();
    QuickTask<CSP::QueryDevice> query(link.device());
    EXPECT_EQ(query.runTask(), TaskResult::PROTOCOL_ERROR);
  }
  {
    // The stack has no CSP layer on top.
    auto host = std::make_shared<Tessarine::CspHost>();
    auto port = std::make_shared<SerialEmu::ScriptedPort>();
    host->initForPort(port);
    SerialEmu::BareDevice device(host);
    QuickTask<CSP::QueryDevice> query(&device);
    // Here the host does have a port, but getProtocol finds no CSP layer to send through, and that
    // case has a result of its own.
    EXPECT_EQ(query.runTask(), TaskResult::PORT_DISCONNECTED);
    // The stack was built by hand, so the host is told to let go of the port before both go out of
    // scope.
    host->releasePort();
  }
}

}  // namespace
