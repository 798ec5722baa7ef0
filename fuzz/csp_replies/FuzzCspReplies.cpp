// Device bytes through the CSP layer and the CSP command tasks: no input
// may crash, hang or read or write beyond a record or a buffer; every
// queued reply is one whose checksum matched, and every task ends.
#include "../SerialTaskFuzz.h"
#include "../TessarineFuzzSupport.h"
#include "tasks/CspTasks.h"
#include "tessarine/CspHost.h"
#include "tessarine/CspProtocol.h"
#include "tessarine/XorChecksum.h"

using SerialEmu::QuickTask;
using SerialFuzz::Bytes;
using SerialFuzz::check;
namespace CSP = Task::CSP;
namespace Ids = Tessarine;

namespace {

// Each input is used twice, first against the bare CSP layer and then against one CSP command
// task. layerChecks feeds the bytes to a protocol stack and takes out the queued packets until
// none is left, checking each one. taskChecks turns the same bytes into an Input, whose task
// number picks the command and whose answers the scripted link gives back. Both halves build their
// stack afresh on each call, so they share nothing but the input bytes.
void layerChecks(const std::uint8_t* data, std::size_t size) {
  // The layer alone: the device bytes in receive calls of the piece size.
  if (size < 2) return;
  TessarineFuzz::FuzzStack<Tessarine::CspProtocol> stack(new Tessarine::CspProtocol());
  // The first byte stays in front and the second is left out, so an input of 5 bytes passes on 4:
  // data[0] and data[2] to data[4].
  Bytes controlled{data[0]};
  controlled.insert(controlled.end(), data + 2, data + size);
  stack.feed(controlled.data(), controlled.size());
  Tessarine::CspPacket packet;
  while (stack.layer->getReceivedPacket(packet)) {
    const unsigned int n = Tessarine::CspPacket::kHeaderSize + packet.length();
    // The checksum byte sits directly behind header and data, at index n, and covers all n bytes
    // before it.
    check(Util::xorChecksum(packet.bytes, n) == packet.bytes[n]);
    // With its checksum byte a packet takes n + 1 bytes, which can't be more than the input held.
    check(n + 1 <= size);
  }
}

void taskChecks(const SerialFuzz::Input& input) {
  auto host = std::make_shared<Tessarine::CspHost>();
  SerialEmu::ScriptedLink link(std::make_shared<Tessarine::CspProtocol>(), host,
                               SerialFuzz::answersFrom(input));
  EndDevice* device = link.device();
  // Odd task numbers get 120, even ones 240. As 15 is odd, each case below meets both sizes: task
  // 3 runs case 3 with 120, task 18 runs it with 240.
  device->setMaxPacketSize(input.task & 1 ? 120 : 240);
  const std::uint8_t thirty[30] = {1, 2, 3, 4, 5, 6, 7, 8};
  using SerialFuzz::runRead;
  using SerialFuzz::runTask;
  switch (input.task % 15) {
    case 0: {
      QuickTask<CSP::QueryDevice> task(device);
      SerialFuzz::runToEnd(task);
      if (task.getResult() == Task::TaskResult::OK) {
        const std::uint32_t packet = task.getDeviceInfo().maxPacketSize;
        // The size reported must be one of the two set above.
        check(packet == 120 || packet == 240);
        check(!task.getDeviceInfo().getName().empty());
      }
      break;
    }
    case 1:
      return runRead<CSP::ReadEeprom>(300, Ids::CSP_MSG_ID_READ_EEPROM, 0x100, 300, device);
    case 2:
      return runTask<CSP::WriteEeprom>(Ids::CSP_MSG_ID_WRITE_EEPROM, 0, thirty, 30, device);
    case 3:
      return runTask<CSP::SetDateAndTime>(boost::gregorian::date(2014, 3, 7),
                                          boost::posix_time::hours(13), device);
    case 4:
      return runTask<CSP::ClearHistMaxDep>(device);
    case 5:
      return runTask<CSP::WriteDiveMode>(1, device);
    case 6:
      return runRead<CSP::ReadOcMixtures>(18, Ids::CSP_MSG_ID_READ_OC_MIXTURES, 18, device);
    case 7:
      return runTask<CSP::WriteCcMixtures>(Ids::CSP_MSG_ID_WRITE_CC_MIXTURES, thirty, 6, device);
    case 8:
      return runRead<CSP::ReadAlarms>(2, 8, 2, device);
    case 9:
      return runRead<CSP::ReadTissueCalcSetting>(3, 0, 3, device);
    case 10:
      return runRead<CSP::ReadSetPoint>(8, 8, device);
    case 11:
      return runTask<CSP::WriteAlarms>(8, thirty, 4, device);
    case 12:
      return runTask<CSP::WriteTissueCalcSetting>(0, thirty, 3, device);
    case 13:
      return runTask<CSP::WriteSetPoint>(thirty, 8, device);
    // Takes the one remainder left, 14.
    default:
      return runTask<CSP::ClearHistFreeDive>(15, 4, device);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SerialFuzz::quiet();
  layerChecks(data, size);
  taskChecks(SerialFuzz::Input::of(data, size));
  return 0;
}
