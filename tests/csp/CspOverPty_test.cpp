// The CSP tasks against the emulated dive computer on a pseudo-terminal,
// through the library's own serial port, CSP layer and CSP host, with the
// tasks' real waits: identification, a chunked EEPROM read, the clock and
// a device that keeps answering a wrong status. The csp-emulator program
// is run once as a whole.
#include <gtest/gtest.h>

#include <string>

#include "CspConnection.h"
#include "serial-emulation/EmulatorProcess.h"
#include "support/LogCapture.h"
#include "tasks/CspTasks.h"

namespace {

using CspEmu::Bytes;
using CspEmu::CspConnection;
using Task::TaskResult;
using TestSupport::LogCapture;
namespace CSP = Task::CSP;

TEST(CspOverPty, QueryGoesOutAsTheBareRequestAndIdentifiesTheModel) {
  CspConnection connection;  // model code 27
  CSP::QueryDevice query(connection.device());
  ASSERT_EQ(query.runTask(), TaskResult::OK);
  // Usually one request; the wait counts from the start of a whole second,
  // so it may lapse before the reply is in and the request go out again.
  const auto requests = connection.emulator().requests();
  ASSERT_GE(requests.size(), 1u);
  for (const auto& request : requests) EXPECT_EQ(request.bytes(), (Bytes{0x0F, 0x00, 0x00, 0x0F}));
  EXPECT_EQ(query.getDeviceInfo().getName(), "Kalder2");
  EXPECT_EQ(query.getSerialAddress(), 36);
  EXPECT_EQ(query.getDeviceInfo().getSerial(), "");
  EXPECT_EQ(query.getDeviceInfo().maxPacketSize, 240u);
  EXPECT_EQ(query.getDeviceInfo().swVersion.toString(), "1.2.3");
}

TEST(CspOverPty, UnknownModelCodeTimesOut) {
  LogCapture log;
  CspEmu::CspDeviceModel model;
  model.modelCode = 33;
  CspConnection connection(model);
  CSP::QueryDevice query(connection.device());
  query.mRetries = query.mRetriesLeft = 2;  // one request, as at identification
  EXPECT_EQ(query.runTask(), TaskResult::ERROR_TIMEOUT);
  EXPECT_EQ(connection.emulator().requests().size(), 1u);
  EXPECT_TRUE(log.contains("Unknow device ID 33"));
}

TEST(CspOverPty, EepromReadAsksChunksOfTheLargestPacket) {
  CspConnection connection({}, 120);
  CSP::ReadEeprom read(Tessarine::CSP_MSG_ID_READ_EEPROM, 0x0400, 300, connection.device());
  ASSERT_EQ(read.runTask(), TaskResult::OK);
  const auto requests = connection.emulator().requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].payload, (Bytes{0x04, 0x00, 120}));
  EXPECT_EQ(requests[1].payload, (Bytes{0x04, 0x78, 120}));
  EXPECT_EQ(requests[2].payload, (Bytes{0x04, 0xF0, 60}));
  Bytes data(300);
  ASSERT_EQ(read.getData(data.data(), 300), 300u);
  const Bytes image = connection.emulator().state().eeprom;
  EXPECT_EQ(data, Bytes(image.begin() + 0x400, image.begin() + 0x400 + 300));
}

TEST(CspOverPty, DateAndTimeReachTheDevice) {
  CspConnection connection;
  CSP::SetDateAndTime set(
      boost::gregorian::date(2014, 3, 7),
      boost::posix_time::hours(13) + boost::posix_time::minutes(5) + boost::posix_time::seconds(9),
      connection.device());
  ASSERT_EQ(set.runTask(), TaskResult::OK);
  EXPECT_EQ(connection.emulator().requests().at(0).payload, (Bytes{7, 222, 3, 7, 13, 5, 9}));
  const CspEmu::Clock clock = connection.emulator().state().clock;
  EXPECT_EQ(clock.year, 2014);
  EXPECT_EQ(clock.month, 3);
  EXPECT_EQ(clock.day, 7);
  EXPECT_EQ(clock.hours, 13);
  EXPECT_EQ(clock.minutes, 5);
}

TEST(CspOverPty, WrongStatusGetsFourRequestsAndTimesOut) {
  LogCapture log;
  CspConnection connection;
  CspEmu::CspBehaviour behaviour;
  behaviour.status = 2;
  connection.emulator().setBehaviour(behaviour);
  CSP::ClearHistMaxDep clear(connection.device());
  EXPECT_EQ(clear.runTask(), TaskResult::ERROR_TIMEOUT);
  EXPECT_EQ(connection.emulator().requests().size(), 4u);
  EXPECT_EQ(log.count("CSP ERROR QUERY SIZE"), 4u);
  EXPECT_TRUE(
      log.has(LOG_LEVEL_DEBUG,
              "Task 'CSP::ClearHistMaxDep' failed with code: -3 (TASK_RESULT_ERROR_TIMEOUT)"));
}

// The program prints where it is, answers on its pseudo-terminal and ends
// on SIGTERM.
TEST(CspOverPty, EmulatorProgramServesItsPseudoTerminal) {
  SerialEmu::EmulatorProcess program(HOLVINE_CSP_EMULATOR, {"--model-code", "30"});
  const std::string path = program.ptyPath();
  {
    auto protocol = std::make_shared<Tessarine::CspProtocol>();
    auto host = std::make_shared<Tessarine::CspHost>();
    SerialEmu::SerialConnection connection(path, CspEmu::cspLineOptions(), protocol, host);
    CSP::QueryDevice query(connection.device());
    EXPECT_EQ(query.runTask(), TaskResult::OK);
    EXPECT_EQ(query.getDeviceInfo().getName(), "TulloZenk");
  }
  EXPECT_EQ(program.stop(), 0);
}

}  // namespace
