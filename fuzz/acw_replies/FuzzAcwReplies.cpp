// Device bytes through the ACW layer and the ACW command tasks: no input
// may crash, hang or read or write beyond a record or a buffer; every
// queued reply fits the record, and every task ends (the layer's pause
// after each reply is left out).
#include <chrono>

#include "../SerialTaskFuzz.h"
#include "../TessarineFuzzSupport.h"
#include "tasks/AcwTasks.h"
#include "tessarine/AcwHost.h"
#include "tessarine/AcwProtocol.h"

using SerialEmu::QuickTask;
using SerialFuzz::Bytes;
using SerialFuzz::check;
namespace ACW = Task::ACW;

namespace {

std::shared_ptr<Tessarine::AcwProtocol> unpaused() {
  auto protocol = std::make_shared<Tessarine::AcwProtocol>();
  protocol->setReplyPause(std::chrono::milliseconds(0));
  return protocol;
}

// Runs the device bytes through the layer alone, with no host or task above. Byte 0 sets the
// receive size and byte 1 is skipped, so an input under two bytes has nothing to feed.
void layerChecks(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  // The stack takes this raw pointer into a shared_ptr and so owns the layer; deleting it here
  // would free it twice.
  auto* layer = new Tessarine::AcwProtocol();
  layer->setReplyPause(std::chrono::milliseconds(0));
  TessarineFuzz::FuzzStack<Tessarine::AcwProtocol> stack(layer);
  // Rebuilds the form feed() expects, control byte first. With five input bytes and data[0] = 2,
  // the three device bytes arrive as receives of 2 and 1.
  Bytes controlled{data[0]};
  controlled.insert(controlled.end(), data + 2, data + size);
  stack.feed(controlled.data(), controlled.size());
  Tessarine::AcwPacket packet;
  // Empties the queue; the loop ends only when the layer has no packet left to give.
  while (stack.layer->getReceivedPacket(packet)) {
    const std::uint8_t command = packet.command();
    check(command == 0 || (command >= 5 && command <= 9));
    // A write reply's count is not held to the record's data size; every other command's is.
    if (command != Tessarine::ACW_MSG_ID_WRITE_EEPROM)
      check(packet.count() <= Tessarine::AcwPacket::kDataSize);
  }
}

// Runs one command task against replies scripted from the input. The remainder picks the task, so
// 8 runs case 2 and a remainder of 5 falls to default.
void taskChecks(const SerialFuzz::Input& input) {
  auto host = std::make_shared<Tessarine::AcwHost>();
  SerialEmu::ScriptedLink link(unpaused(), host, SerialFuzz::answersFrom(input));
  EndDevice* device = link.device();
  std::uint32_t number = 0;
  const std::uint8_t thirty[30] = {0x5A, 0x5B};
  switch (input.task % 6) {
    case 0:
      return SerialFuzz::runRead<ACW::ReadEeprom>(60, 0x0102, 60, device);
    case 1:
      return SerialFuzz::runTask<ACW::WriteEeprom>(0, thirty, 30, device);
    case 2: {
      // Written out rather than passed to a helper, because the received size and the host's
      // activity timeout are checked once the task has ended.
      QuickTask<ACW::ReadFirstProfile> task(number, device);
      SerialFuzz::runToEnd(task);
      check(task.getReceived() <= ACW::kProfileSize);
      SerialFuzz::readBack(task, ACW::kProfileSize);
      check(host->getActivityTimeout() == ACW::kActivityTimeout);
      break;
    }
    case 3:
      return SerialFuzz::runRead<ACW::ReadNextProfile>(100, number, device);
    case 4:
      return SerialFuzz::runTask<ACW::WriteEnable>(device);
    default:
      return SerialFuzz::runRead<ACW::ReadRam>(10, 0, 10, device);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SerialFuzz::quiet();
  // Both passes get the same whole input; one too short for the layer pass still reaches a task.
  layerChecks(data, size);
  taskChecks(SerialFuzz::Input::of(data, size));
  return 0;
}
