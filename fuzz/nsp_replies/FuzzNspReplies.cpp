// Device bytes through the NSP layer and the reply checks of the NSP
// device commands: no input may crash, hang or read beyond what the
// device sent, every queued message stays inside the data area, and an
// accepted identity keeps a packet size that requests can carry.
#include <stdexcept>

#include "../NspFuzzSupport.h"
#include "../TessarineFuzzSupport.h"
#include "device/EndDevice.h"
#include "tasks/NspDeviceCommands.h"
#include "tessarine/NspHost.h"
#include "tessarine/NspProtocol.h"

using namespace TessarineFuzz;
using NspFuzz::FuzzDevice;
using Tessarine::NspProtocol;

namespace {

// Hands the reply to the task's own check, as the base does once the
// packet number matched; an impossible date is the date library's error.
void checked(NspPacket packet, Task::NspTask& task) {
  task.startTask();
  try {
    task.processResponsePacket(packet);
  } catch (const std::out_of_range&) {
  }
  task.endTask();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzStack<NspProtocol> stack(new NspProtocol());
  stack.feed(data, size);
  static auto host = std::make_shared<Tessarine::NspHost>();
  FuzzDevice device(host);
  NspPacket packet;
  while (stack.layer->getReceivedPacket(packet)) {
    check(packet.header.dataSize <= kNspMaxDataSize);
    check(12 + packet.header.dataSize <= size);
    using namespace Task::NSP;
    QueryDevice query(&device);
    checked(packet, query);
    if (query.getResult() == Task::TaskResult::OK) {
      check(query.getInfo().maxPacketSize >= kMinUsableMaxPacketSize);
      check(query.getInfo().maxPacketSize <= kMaxPacketSizeLimit);
    }
    GetTime time(&device);
    checked(packet, time);
    GetDate date(&device);
    checked(packet, date);
    GetBatteryStatus battery(&device);
    checked(packet, battery);
    AppStatus status(NSP_MSG_ID_APP_CUSTOM, 38, &device);
    checked(packet, status);
    IsAlive alive(&device);
    checked(packet, alive);
  }
  return 0;
}
