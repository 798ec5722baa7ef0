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
    if (!message.empty())
      checkRoundTrip<UsbFrameProtocol>(message, [] { return new UsbFrameProtocol(64); });
  }
  return 0;
}
