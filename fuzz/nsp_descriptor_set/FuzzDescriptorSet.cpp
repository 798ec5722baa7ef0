// A descriptor-set reply from a device, decoded into a fresh set as the
// NSP device base does (a decoding failure is the codec's exception and
// leaves the set to be cleared), then the set at work: a markup query and
// a write encoded with it (the write cut at the packet limit) and a
// settings answer decoded with it. No input may crash, hang or read past
// the reply.
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "vexa/ZmlDescriptor.h"
#include "vexa/ZmlParser.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

namespace {

// Depth 3 in chunk 1, from the message table.
const std::vector<std::uint8_t> kSettings{'V', 'E', 'X', 'A', '0', '1', '1', '3', 1, 1, 3, 0, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> reply(data, data + size);  // exact size
  auto descriptor = std::make_shared<BZML::ZmlDescriptor>();
  try {
    BZML::ZmlParser parser(descriptor);
    parser.decode(reply.data(), reply.size());
  } catch (const std::exception&) {
    descriptor->clear();
    return 0;
  }
  if (descriptor->empty()) return 0;
  try {
    BZML::ZmlParser parser(descriptor);
    parser.encode("<zml.DeviceSettings/>", "", 0);
    const std::uint64_t written = parser.encode(
        "<zml><DeviceSettings><General><Depth>9</Depth></General></DeviceSettings></zml>", "",
        1010);
    check(written == parser.getData().size());
    parser.decode(kSettings.data(), kSettings.size());
  } catch (const std::exception&) {
  }
  return 0;
}
