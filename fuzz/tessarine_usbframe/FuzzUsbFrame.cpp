// USB subframe reassembly of device bytes: no input may crash, hang or
// read out of bounds, and every message handed up survives being sent
// and reassembled again.
#include "../TessarineFuzzSupport.h"
#include "tessarine/UsbFrameProtocol.h"

using namespace TessarineFuzz;
using Tessarine::UsbFrameProtocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzStack<UsbFrameProtocol> stack(new UsbFrameProtocol(64));
  stack.feed(data, size);
  for (const Bytes& message : stack.top->received()) {
    check(message.size() <= size);
    if (message.empty()) continue;
    FuzzStack<UsbFrameProtocol> sender(new UsbFrameProtocol(64));
    FuzzStack<UsbFrameProtocol> receiver(new UsbFrameProtocol(64));
    check(sender.top->send(message) == Tessarine::kProtocolSuccess);
    receiver.port->inject(sender.port->written());
    const auto again = receiver.top->received();
    check(again.size() == 1 && again[0] == message);
  }
  return 0;
}
