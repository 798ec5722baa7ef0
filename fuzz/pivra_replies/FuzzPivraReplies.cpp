// Replies of the watch are outside input: the first 12 bytes are the
// packet header (any flags and data size), the rest its data. The serial
// is read within the reply, at most 15 characters; the finalize array
// keeps at most 28 items and no more than the reply holds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "../NspFuzzSupport.h"
#include "platformdevices/pivra/PivraTasks.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto packet = NspFuzz::packetFrom(data, size);
  if (!packet) return 0;
  static auto host = std::make_shared<Tessarine::NspHost>();
  NspFuzz::FuzzDevice device(host);

  using namespace Task::NSP;
  NspTaskReadDevSerialNumber serial(&device);
  serial.startTask();
  serial.processResponsePacket(*packet);
  serial.endTask();
  check(serial.serial().size() <= NspTaskReadDevSerialNumber::kSerialSize);

  NspTaskWritePmemRawFinalizeArray finalize(&device);
  finalize.addItem(0x1000, "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");
  finalize.startTask();
  finalize.processResponsePacket(*packet);
  finalize.endTask();
  check(finalize.count() <= NspTaskWritePmemRawFinalizeArray::kMaxItems);
  if (finalize.getResult() == Task::TaskResult::OK)
    check(4 + finalize.count() * NspTaskWritePmemRawFinalizeArray::kItemSize <=
          std::max<std::uint32_t>(packet->header.dataSize, 4));
  return 0;
}
