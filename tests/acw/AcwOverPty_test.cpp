// The ACW tasks against the emulated dive computer on a pseudo-terminal,
// through the library's own serial port in the ACW line mode, with the
// replies paced like a 2400-baud line and the layer's pauses: these are
// slow by design (each request costs the line mode's 700 ms of pauses),
// so there are only a few. The acw-emulator program is run once as a
// whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AcwConnection.h"
#include "support/TempDir.h"
#include "serial-emulation/EmulatorProcess.h"
#include "tasks/AcwTasks.h"

namespace {

using AcwEmu::AcwConnection;
using AcwEmu::Bytes;
using Task::TaskResult;
namespace ACW = Task::ACW;

TEST(AcwOverPty, EepromReadOfSixtyBytesInChunksOf27) {
  AcwConnection connection;
  ACW::ReadEeprom read(0x0102, 60, connection.device());
  ASSERT_EQ(read.runTask(), TaskResult::OK);
  const auto requests = connection.emulator().requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].raw, (Bytes{0x05, 0x01, 0x02, 0x1B, 0x1D}));
  EXPECT_EQ(requests[1].raw, (Bytes{0x05, 0x01, 0x1D, 0x1B, 0x02}));
  EXPECT_EQ(requests[2].raw, (Bytes{0x05, 0x01, 0x38, 0x06, 0x3A}));
  Bytes data(60);
  ASSERT_EQ(read.getData(data.data(), 60), 60u);
  const Bytes image = connection.emulator().state().eeprom;
  EXPECT_EQ(data, Bytes(image.begin() + 0x0102, image.begin() + 0x0102 + 60));
}

TEST(AcwOverPty, WriteEnableReplyIsTaken) {
  AcwConnection connection;
  ACW::WriteEnable enable(connection.device());
  ASSERT_EQ(enable.runTask(), TaskResult::OK);
  EXPECT_EQ(connection.emulator().requests().at(0).raw, (Bytes{0x07, 0xA5, 0xA2}));
  EXPECT_TRUE(connection.emulator().state().writeEnabled);
}

// The first profile (74 bytes, frames of 32, 32, 10) read with one request.
void expectFirstProfileReadWhole(AcwConnection& connection) {
  std::uint32_t number = 0;
  ACW::ReadFirstProfile first(number, connection.device());
  ASSERT_EQ(first.runTask(), TaskResult::OK);
  EXPECT_EQ(connection.emulator().requests().size(), 1u);
  Bytes profile(8192);
  ASSERT_EQ(first.getData(profile.data(), profile.size()), 74u);
  profile.resize(74);
  EXPECT_EQ(profile, connection.emulator().state().profiles[0]);
}

TEST(AcwOverPty, ProfileDeliveredInOneBurstIsReadWhole) {
  AcwConnection connection;
  connection.host().setActivityTimeout(1234);
  expectFirstProfileReadWhole(connection);
  EXPECT_EQ(connection.host().getActivityTimeout(), ACW::kActivityTimeout);
}

TEST(AcwOverPty, ProfileOnASlowLineIsReadWhole) {
  // Each frame takes longer than the layer's pause after the one before.
  AcwConnection connection({}, 3 * AcwEmu::acwCharacterTime());
  expectFirstProfileReadWhole(connection);
}

TEST(AcwOverPty, EmulatorProgramServesItsPseudoTerminal) {
  SerialEmu::EmulatorProcess program(HOLVINE_ACW_EMULATOR,
                                     {"--model-code", "22", "--serial", "9.8.7.6", "--no-pace"});
  const std::string path = program.ptyPath();
  {
    auto protocol = std::make_shared<Tessarine::AcwProtocol>();
    auto host = std::make_shared<Tessarine::AcwHost>();
    SerialEmu::SerialConnection connection(path, AcwEmu::acwLineOptions(), protocol, host);
    ACW::ReadEeprom read(36, 6, connection.device());
    ASSERT_EQ(read.runTask(), TaskResult::OK);
    Bytes identity(6);
    read.getData(identity.data(), 6);
    EXPECT_EQ(identity[0], 22);
    EXPECT_EQ(Bytes(identity.begin() + 2, identity.end()), (Bytes{9, 8, 7, 6}));
  }
  EXPECT_EQ(program.stop(), 0);
}

TEST(AcwOverPty, EmulatorProgramHandsOutStoredDivesNewestFirstAndReversed) {
  TestSupport::TempDir dir;
  const Bytes older = {1, 2, 3, 4, 5};
  const Bytes newer = {10, 20, 30};
  TestSupport::writeFile(dir.path() / "older", std::string(older.begin(), older.end()));
  TestSupport::writeFile(dir.path() / "newer", std::string(newer.begin(), newer.end()));
  SerialEmu::EmulatorProcess program(
      HOLVINE_ACW_EMULATOR, {"--dive", (dir.path() / "older").string(), "--dive",
                             (dir.path() / "newer").string(), "--no-pace"});
  {
    auto protocol = std::make_shared<Tessarine::AcwProtocol>();
    auto host = std::make_shared<Tessarine::AcwHost>();
    SerialEmu::SerialConnection connection(program.ptyPath(), AcwEmu::acwLineOptions(), protocol,
                                           host);
    std::uint32_t number = 0;
    ACW::ReadFirstProfile first(number, connection.device());
    ASSERT_EQ(first.runTask(), TaskResult::OK);
    Bytes profile(8192);
    profile.resize(first.getData(profile.data(), profile.size()));
    EXPECT_EQ(profile, (Bytes{30, 20, 10}));
    ACW::ReadNextProfile next(number, connection.device());
    ASSERT_EQ(next.runTask(), TaskResult::OK);
    profile.resize(8192);
    profile.resize(next.getData(profile.data(), profile.size()));
    EXPECT_EQ(profile, (Bytes{5, 4, 3, 2, 1}));
  }
  EXPECT_EQ(program.stop(), 0);
}

}  // namespace
