// CRC-32 trailer check of device bytes: no input may crash or read out of
// bounds; what is handed up is the input without its 4 trailer bytes, and
// only when the trailer is its CRC-32.
#include <algorithm>

#include "../TessarineFuzzSupport.h"
#include "tessarine/CRC32Protocol.h"
#include "tessarine/Crc.h"

using namespace TessarineFuzz;
using Tessarine::CRC32Protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzStack<CRC32Protocol> stack(new CRC32Protocol());
  // The layer sees whole packets: the control byte is ignored here.
  if (size > 0) stack.port->inject(Bytes(data + 1, data + size));
  const auto received = stack.top->received();
  check(received.size() <= 1);
  if (received.size() == 1) {
    const Bytes& content = received[0];
    check(content.size() + 4 == size - 1);
    check(std::equal(content.begin(), content.end(), data + 1));
    const std::uint32_t crc = Tessarine::crc32(content.data(), content.size());
    for (int i = 0; i < 4; ++i)
      check(data[1 + content.size() + i] == static_cast<std::uint8_t>(crc >> (8 * i)));
  }
  return 0;
}
