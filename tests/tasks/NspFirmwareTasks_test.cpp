// The NSP firmware tasks against the emulated device: an update as the
// wrapper runs it (update mode, the start with the image header, the
// data pieces in a task list, finished), the request layouts, the waits
// of each task, and what a request cannot carry.
#include "tasks/NspFirmwareTasks.h"

#include <gtest/gtest.h>

#include "EmulatedConnection.h"
#include "TaskTestSupport.h"
#include "TransferTestSupport.h"
#include "support/LogCapture.h"
#include "tasks/NspDeviceCommands.h"
#include "tasks/TaskList.h"

namespace {

using namespace TaskTest;
using namespace TransferTest;
using namespace Task::NSP;
using Task::TaskResult;
using TestSupport::LogCapture;

std::vector<WireMessage> firmwareRequests(NspEmu::EmulatedConnection& c) {
  std::vector<WireMessage> out;
  for (const auto& r : c.emulator().requests())
    if (r.id == NSP_MSG_ID_FIRMWARE) out.push_back(r);
  return out;
}

TEST(NspFirmwareTasks, UpdateSequence) {
  NspEmu::EmulatedConnection c;
  const Bytes image = pattern(1040, 21);

  // Not in update mode: the device refuses the image.
  EXPECT_EQ(FirmwareUploadStart(image.data(), 40, c.device()).runTask(), TaskResult::ERROR);
  ASSERT_EQ(SystemUpdateMode(c.device()).runTask(), TaskResult::OK);

  FirmwareUploadStart start(image.data(), 40, c.device());
  ASSERT_EQ(start.runTask(), TaskResult::OK);
  Task::TaskList list(c.device());
  for (std::size_t at = 40; at < image.size(); at += 512) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(512, image.size() - at));
    list.addTask(new FirmwareUploadData(image.data() + at, n, nullptr));
  }
  std::vector<float> progress;
  list.mProgressContext = &progress;
  list.mProgressCB = [](void* context, Task::DeviceTask*, float p) {
    static_cast<std::vector<float>*>(context)->push_back(p);
  };
  ASSERT_EQ(list.runTasks(), TaskResult::OK);
  EXPECT_EQ(progress, (std::vector<float>{0.0f, 0.5f, 0.5f, 1.0f}));  // a half for each piece
  ASSERT_EQ(FirmwareUploadFinished(c.device()).runTask(), TaskResult::OK);

  const auto firmware = c.emulator().state().firmware;
  EXPECT_FALSE(firmware.v3);
  EXPECT_EQ(firmware.header, Bytes(image.begin(), image.begin() + 40));
  EXPECT_EQ(firmware.image, Bytes(image.begin() + 40, image.end()));
  EXPECT_EQ(firmware.pieces, 2u);
  EXPECT_TRUE(firmware.finished);

  const auto requests = firmwareRequests(c);
  ASSERT_EQ(requests.size(), 5u);  // the refused start, start, two pieces, finished
  const WireMessage& header = requests[1];
  EXPECT_EQ(header.subId, NSP_MSG_SUBID_FIRMWARE_UPLOAD_START);
  EXPECT_EQ(header.flags, 0x05);
  ASSERT_EQ(header.data.size(), 48u);
  EXPECT_EQ(header.data,
            concat(concat(le32Bytes(0), le32Bytes(40)), Bytes(image.begin(), image.begin() + 40)));
  EXPECT_EQ(requests[2].subId, NSP_MSG_SUBID_FIRMWARE_UPLOAD_DATA);
  EXPECT_EQ(requests[2].data.size(), 512u);
  EXPECT_EQ(requests[3].data.size(), 488u);
  EXPECT_EQ(requests[4].subId, kFirmwareUploadFinishedSubId);
  EXPECT_TRUE(requests[4].data.empty());
}

TEST(NspFirmwareTasks, EachTaskWaitsItsOwnTime) {
  NspEmu::EmulatedConnection c;
  ASSERT_EQ(SystemUpdateMode(c.device()).runTask(), TaskResult::OK);
  const Bytes piece = pattern(512);
  {
    FirmwareUploadStart start(piece.data(), 40, c.device());
    ASSERT_EQ(start.runTask(), TaskResult::OK);
    EXPECT_EQ(start.mTimeout, 5000u);
    FirmwareUploadData data(piece.data(), 512, c.device());
    ASSERT_EQ(data.runTask(), TaskResult::OK);
    EXPECT_EQ(data.mTimeout, 120000u);
    FirmwareMessage message("abc", c.device());
    ASSERT_EQ(message.runTask(), TaskResult::OK);
    EXPECT_EQ(message.mTimeout, 5000u);
  }
  SettingScope timeout(c.host(), "NSPTasks.defaultTimeout", "2000");
  FirmwareUploadData data(piece.data(), 512, c.device());
  ASSERT_EQ(data.runTask(), TaskResult::OK);
  EXPECT_EQ(data.mTimeout, 2000u);
  FirmwareUploadFinished finished(c.device());
  ASSERT_EQ(finished.runTask(), TaskResult::OK);
  EXPECT_EQ(finished.mTimeout, 2000u);
}

TEST(NspFirmwareTasks, MessageAndTheNewerStart) {
  NspEmu::EmulatedConnection c;
  ASSERT_EQ(SystemUpdateMode(c.device()).runTask(), TaskResult::OK);
  ASSERT_EQ(FirmwareMessage("abc", c.device()).runTask(), TaskResult::OK);
  auto requests = firmwareRequests(c);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].subId, kFirmwareMessageSubId);
  EXPECT_EQ(requests[0].data, (Bytes{'a', 'b', 'c', 0}));
  EXPECT_EQ(c.emulator().state().firmware.messages, std::vector<std::string>{"abc"});

  const Bytes header = pattern(64, 3);
  FirmwareV3UploadStart start(header.data(), 64, c.device());
  EXPECT_STREQ(start.getName(), "Nsp::FirmwareV3UploadData");
  ASSERT_EQ(start.runTask(), TaskResult::OK);
  requests = firmwareRequests(c);
  EXPECT_EQ(requests.back().subId, NSP_MSG_SUBID_FIRMWARE_UPLOAD_START);
  EXPECT_EQ(requests.back().data, header);
  const auto firmware = c.emulator().state().firmware;
  EXPECT_TRUE(firmware.v3);
  EXPECT_EQ(firmware.header, header);
}

TEST(NspFirmwareTasks, WhatARequestCannotCarryIsRefusedBeforeSending) {
  LogCapture log(LOG_LEVEL_ERROR);
  ScriptedConnection c(
      [](const WireMessage& r) { return std::vector<WireMessage>{ScriptedConnection::ackOf(r)}; });
  const Bytes bytes = pattern(1045);
  struct Case {
    const char* what;
    std::function<TaskResult()> run;
    bool sent;
  };
  const Case cases[] = {
      {"start of 1036",
       [&] { return FirmwareUploadStart(bytes.data(), 1036, c.device()).runTask(); }, true},
      {"start of 1037",
       [&] { return FirmwareUploadStart(bytes.data(), 1037, c.device()).runTask(); }, false},
      {"newer start of 1044",
       [&] { return FirmwareV3UploadStart(bytes.data(), 1044, c.device()).runTask(); }, true},
      {"newer start of 1045",
       [&] { return FirmwareV3UploadStart(bytes.data(), 1045, c.device()).runTask(); }, false},
      {"piece of 1044",
       [&] { return FirmwareUploadData(bytes.data(), 1044, c.device()).runTask(); }, true},
      {"piece of 1045",
       [&] { return FirmwareUploadData(bytes.data(), 1045, c.device()).runTask(); }, false},
      {"message of 1043",
       [&] { return FirmwareMessage(std::string(1043, 'm'), c.device()).runTask(); }, true},
      {"message of 1044",
       [&] { return FirmwareMessage(std::string(1044, 'm'), c.device()).runTask(); }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::size_t before = c.requests().size();
    EXPECT_EQ(k.run(), k.sent ? TaskResult::OK : TaskResult::ERROR);
    ASSERT_EQ(c.requests().size(), before + (k.sent ? 1 : 0));
    if (k.sent) {
      EXPECT_EQ(c.requests().back().data.size(), 1044u);
    }
  }
  EXPECT_TRUE(log.contains("Nsp::FirmwareUploadStart: the bytes do not fit one request"));
  EXPECT_TRUE(log.contains("Nsp::FirmwareMessage: the text is too long"));
}

}  // namespace
