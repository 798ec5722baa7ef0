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

void layerChecks(const std::uint8_t* data, std::size_t size) {
  // The layer alone: the device bytes in receive calls of the piece size.
  if (size < 2) return;
  TessarineFuzz::FuzzStack<Tessarine::CspProtocol> stack(new Tessarine::CspProtocol());
  Bytes controlled{data[0]};
  controlled.insert(controlled.end(), data + 2, data + size);
  stack.feed(controlled.data(), controlled.size());
  Tessarine::CspPacket packet;
  while (stack.layer->getReceivedPacket(packet)) {
    const unsigned int n = Tessarine::CspPacket::kHeaderSize + packet.length();
    check(Util::xorChecksum(packet.bytes, n) == packet.bytes[n]);
    check(n + 1 <= size);
  }
}

void taskChecks(const SerialFuzz::Input& input) {
  auto host = std::make_shared<Tessarine::CspHost>();
  SerialEmu::ScriptedLink link(std::make_shared<Tessarine::CspProtocol>(), host,
                               SerialFuzz::answersFrom(input));
  EndDevice* device = link.device();
  device->setMaxPacketSize(input.task & 1 ? 120 : 240);
  const std::uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  switch (input.task % 15) {
    case 0: {
      QuickTask<CSP::QueryDevice> task(device);
      SerialFuzz::runToEnd(task);
      if (task.getResult() == Task::TaskResult::OK) {
        const std::uint32_t packet = task.getDeviceInfo().maxPacketSize;
        check(packet == 120 || packet == 240);
        check(!task.getDeviceInfo().getName().empty());
      }
      break;
    }
    case 1: {
      QuickTask<CSP::ReadEeprom> task(Ids::CSP_MSG_ID_READ_EEPROM, 0x100, 300, device);
      SerialFuzz::runToEnd(task);
      SerialFuzz::readBack(task, 300);
      break;
    }
    case 2: {
      const Bytes data(30, 0x5A);
      QuickTask<CSP::WriteEeprom> task(Ids::CSP_MSG_ID_WRITE_EEPROM, 0, data.data(), 30, device);
      SerialFuzz::runToEnd(task);
      break;
    }
    case 3: {
      QuickTask<CSP::SetDateAndTime> task(boost::gregorian::date(2014, 3, 7),
                                          boost::posix_time::hours(13), device);
      SerialFuzz::runToEnd(task);
      break;
    }
    case 4: {
      QuickTask<CSP::ClearHistMaxDep> task(device);
      SerialFuzz::runToEnd(task);
      break;
    }
    case 5: {
      QuickTask<CSP::WriteDiveMode> task(1, device);
      SerialFuzz::runToEnd(task);
      break;
    }
    case 6: {
      QuickTask<CSP::ReadOcMixtures> task(Ids::CSP_MSG_ID_READ_OC_MIXTURES, 18, device);
      SerialFuzz::runToEnd(task);
      SerialFuzz::readBack(task, 18);
      break;
    }
    case 7: {
      QuickTask<CSP::WriteCcMixtures> task(Ids::CSP_MSG_ID_WRITE_CC_MIXTURES, eight, 6, device);
      SerialFuzz::runToEnd(task);
      break;
    }
    case 8: {
      QuickTask<CSP::ReadAlarms> task(8, 2, device);
      SerialFuzz::runToEnd(task);
      SerialFuzz::readBack(task, 2);
      break;
    }
    case 9: {
      QuickTask<CSP::ReadTissueCalcSetting> task(0, 3, device);
      SerialFuzz::runToEnd(task);
      SerialFuzz::readBack(task, 3);
      break;
    }
    case 10: {
      QuickTask<CSP::ReadSetPoint> task(8, device);
      SerialFuzz::runToEnd(task);
      SerialFuzz::readBack(task, 8);
      break;
    }
    case 11: {
      QuickTask<CSP::WriteAlarms> task(8, eight, 4, device);
      SerialFuzz::runToEnd(task);
      break;
    }
    case 12: {
      QuickTask<CSP::WriteTissueCalcSetting> task(0, eight, 3, device);
      SerialFuzz::runToEnd(task);
      break;
    }
    case 13: {
      QuickTask<CSP::WriteSetPoint> task(eight, 8, device);
      SerialFuzz::runToEnd(task);
      break;
    }
    default: {
      QuickTask<CSP::ClearHistFreeDive> task(15, 4, device);
      SerialFuzz::runToEnd(task);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SerialFuzz::quiet();
  layerChecks(data, size);
  taskChecks(SerialFuzz::Input::of(data, size));
  return 0;
}
