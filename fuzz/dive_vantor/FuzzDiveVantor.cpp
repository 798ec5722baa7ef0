// Mutated Vantor log areas fed to VantorDevice's ring walk and header and
// block decoders over a handed-in image: every walk must end by itself,
// never read outside the memory image and never change it.
//
// Input: the first bytes of the model's log area (ring header at 400, then
// the data area); the rest of the 64 KiB image is 0xFF.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Log.h"
#include "dive/VantorDevice.h"
#include "tessarine/CspHost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
    return true;
  }();
  (void)quiet;
  static VantorDevice device(NspExtendedDeviceInfo(), std::make_shared<Tessarine::CspHost>());
  std::vector<std::uint8_t> image(DiveAbs::kMemorySize, 0xFF);
  std::memcpy(image.data() + 400, data, std::min<std::size_t>(size, 60000));
  device.setExtFlash(image.data(), static_cast<std::uint32_t>(image.size()));
  if (!device.loadEeprom()) std::abort();

  boost::property_tree::ptree logs;
  device.ParseLogs(logs);
  if (std::memcmp(device.GetMemoryPointer(), image.data(), image.size()) != 0) std::abort();
  return 0;
}
