// Fixed frame reception of device bytes: no input may crash, hang or read
// out of bounds; no frame handed up is longer than a length byte allows.
#include "../TessarineFuzzSupport.h"
#include "tessarine/FixedFrameProtocol.h"

using namespace TessarineFuzz;
using Tessarine::FixedFrameProtocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzStack<FixedFrameProtocol> stack(new FixedFrameProtocol(64));
  stack.feed(data, size);
  for (const Bytes& frame : stack.top->received()) check(!frame.empty() && frame.size() <= 255);
  return 0;
}
