// Mutated log areas of the upgraded series fed to the ring walk and the
// header and block decoders of VantorDevice, Lumar2Device and
// Kalder2Device over a handed-in image: every walk must end by itself,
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
#include "dive/Kalder2Device.h"
#include "dive/Lumar2Device.h"
#include "dive/VantorDevice.h"
#include "tessarine/CspHost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
    return true;
  }();
  (void)quiet;
  static VantorDevice vantor(NspExtendedDeviceInfo(), std::make_shared<Tessarine::CspHost>());
  static Lumar2Device lumar2(NspExtendedDeviceInfo(), std::make_shared<Tessarine::CspHost>());
  static Kalder2Device kalder2(NspExtendedDeviceInfo(), std::make_shared<Tessarine::CspHost>());
  std::vector<std::uint8_t> image(DiveAbs::kMemorySize, 0xFF);
  std::memcpy(image.data() + 400, data, std::min<std::size_t>(size, 60000));
  for (NerioUpgradeDevice* device : {static_cast<NerioUpgradeDevice*>(&vantor),
                                     static_cast<NerioUpgradeDevice*>(&lumar2),
                                     static_cast<NerioUpgradeDevice*>(&kalder2)}) {
    device->setExtFlash(image.data(), static_cast<std::uint32_t>(image.size()));
    if (!device->loadEeprom()) std::abort();
    boost::property_tree::ptree logs;
    device->ParseLogs(logs);
    if (std::memcmp(device->GetMemoryPointer(), image.data(), image.size()) != 0) std::abort();
  }
  return 0;
}
