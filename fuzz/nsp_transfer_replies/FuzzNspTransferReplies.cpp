// Device bytes through the NSP layer into the reply checks of the NSP
// transfer tasks (memory and file reads, directory batches, path and
// block loads, the waypoint count, the settings text, the display rows,
// acknowledgements of writes and saves): no input may crash, hang or read
// beyond what the device sent, and what a task keeps must fit its own
// buffers. The tasks live across the messages of one input, so pieces
// follow pieces. The second input byte picks the device's largest data
// length; a message whose flags have bit 0x80 is also handed over
// claiming 4096 more data bytes than the data area holds.
#include <functional>
#include <memory>
#include <vector>

#include "../NspFuzzSupport.h"
#include "../TessarineFuzzSupport.h"
#include "device/EndDevice.h"
#include "tasks/NspFileTasks.h"
#include "tasks/NspFirmwareTasks.h"
#include "tasks/NspMemoryTasks.h"
#include "tasks/NspPathTasks.h"
#include "tasks/NspSettingsTasks.h"
#include "tessarine/NspHost.h"
#include "tessarine/NspProtocol.h"

using namespace TessarineFuzz;
using NspFuzz::FuzzDevice;
using Tessarine::NspProtocol;
using namespace Task::NSP;

namespace {

// A task with its chunked side, started and holding its first request.
struct Live {
  Task::NspTask* task;
  Task::ChunkedTransfer* transfer;  // none for single exchanges
  NspPacket request{};

  void start() {
    task->startTask();
    if (transfer) {
      transfer->setUpTransfer(request);
      transfer->fillRequest(request, true);
    } else {
      task->preparePacket(request);
    }
  }
};

const std::uint8_t kBlock[] = {'V', 'E', 'X',  'A', '0', '1',  '1', '3', 1, 3, 'a', 'b', 'c',
                               2,   0,   0xFF, 1,   0,   0xFF, 2,   0,   0, 0, 'x', 'y'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzStack<NspProtocol> stack(new NspProtocol());
  stack.feed(data, size);
  static auto host = std::make_shared<Tessarine::NspHost>();
  FuzzDevice device(host);
  device.setMaxPacketSize(size > 1 ? 1 + data[1] * 5u : 1024u);

  const std::vector<std::uint8_t> pixels(16 * 3, 7);
  ReadMemory read(NSP_MSG_ID_FLASH, 0x1000, 3000, &device);
  WriteMemory write(NSP_MSG_ID_RAM, 0, pixels.data(), 40, &device);
  FileRead fileRead(2000, &device);
  FileSize fileSize(&device);
  DirectoryRead directory(&device);
  PathGet pathGet(std::string("/p"), &device);
  PathSet pathSet(kBlock, sizeof kBlock, &device);
  SettingsLoad settingsLoad(&device);
  DescriptorLoad descriptors(&device);
  SettingsSave settingsSave(kBlock, sizeof kBlock, &device);
  GetWaypointAmount waypoints(&device);
  SettingsRead settingsRead(&device);
  WriteDisplay display(pixels.data(), 0, 0, 16, 3, &device);
  FirmwareUploadData firmware(pixels.data(), 16, &device);
  std::vector<Live> live = {
      {&read, &read},
      {&write, &write},
      {&fileRead, &fileRead},
      {&fileSize, nullptr},
      {&directory, &directory},
      {&pathGet, &pathGet},
      {&pathSet, &pathSet},
      {&settingsLoad, &settingsLoad},
      {&descriptors, &descriptors},
      {&settingsSave, &settingsSave},
      {&waypoints, &waypoints},
      {&settingsRead, nullptr},
      {&display, &display},
      {&firmware, nullptr},
  };
  for (Live& l : live) l.start();

  NspPacket packet;
  while (stack.layer->getReceivedPacket(packet)) {
    check(packet.header.dataSize <= kNspMaxDataSize);
    const bool overclaim = (packet.header.flags & 0x80) != 0;
    for (Live& l : live) {
      if (l.task->isDone()) continue;
      NspPacket copy = packet;
      // The read checks the reply's number against its last request.
      if (l.task == &read) copy.header.packetNumber = read.getLastPacket();
      if (overclaim) copy.header.dataSize += 4096;
      l.task->processResponsePacket(copy);
      if (l.transfer && !l.task->isDone()) l.transfer->fillRequest(l.request, true);
    }
  }

  std::vector<std::uint8_t> out(4000);
  check(read.getData(out.data(), 4000) <= 3000);
  check(read.data().size() == 3000);
  check(fileRead.getReceived() <= 2000);
  check(fileRead.getData(out.data(), 4000) <= 2000);
  for (const auto& entry : directory.getEntries()) check(entry.name.size() <= kNspMaxDataSize);
  check(settingsRead.getText().size() < kNspMaxDataSize);
  check(settingsLoad.getDataSize() == settingsLoad.data().size());
  for (Live& l : live) l.task->endTask();
  return 0;
}
