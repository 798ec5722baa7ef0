// Serial frame unstuffing of device bytes: no input may crash, hang or
// read out of bounds; every frame handed up is within the cap and
// survives being stuffed and unstuffed again.
#include "../TessarineFuzzSupport.h"
#include "tessarine/SerialFrameProtocol.h"

using namespace TessarineFuzz;
using Tessarine::SerialFrameProtocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzStack<SerialFrameProtocol> stack(new SerialFrameProtocol(1024));
  stack.feed(data, size);
  for (const Bytes& frame : stack.top->received()) {
    check(!frame.empty() && frame.size() <= SerialFrameProtocol::kMaxFrameSize);
    checkRoundTrip<SerialFrameProtocol>(frame, [] { return new SerialFrameProtocol(1024); });
  }
  return 0;
}
