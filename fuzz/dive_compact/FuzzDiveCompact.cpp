// Mutated log areas of the 32 KiB dive computers fed to their ring walk,
// log headers (first generation, Lumar, console) and alarm tables over a
// handed-in image: every walk must end by itself, never read outside the
// memory image and never change it.
//
// Input: one byte choosing the model (its value modulo 3: Tesmo, Lumar,
// Ravik3), then the first bytes of the log area (ring header at 400, then
// the data area); the rest of the 32 KiB image is 0xFF.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Log.h"
#include "dive/compact/FirstGenNerio.h"
#include "dive/compact/SecondGenBig.h"
#include "tessarine/CspHost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
    return true;
  }();
  (void)quiet;
  if (size < 1) return 0;
  static Tesmo tesmo(NspExtendedDeviceInfo(), std::make_shared<Tessarine::CspHost>());
  static Lumar lumar(NspExtendedDeviceInfo(), std::make_shared<Tessarine::CspHost>());
  static Ravik3 ravik(NspExtendedDeviceInfo(), std::make_shared<Tessarine::CspHost>());
  CompactDiveDevice* const models[] = {&tesmo, &lumar, &ravik};
  CompactDiveDevice& device = *models[data[0] % 3];
  std::vector<std::uint8_t> image(CompactDiveDevice::kImageSize, 0xFF);
  std::memcpy(image.data() + 400, data + 1, std::min<std::size_t>(size - 1, 32366));
  device.setExtFlash(image.data(), static_cast<std::uint32_t>(image.size()));
  if (!device.loadEeprom()) std::abort();

  boost::property_tree::ptree logs;
  device.ParseLogs(logs);
  if (std::memcmp(device.GetMemoryPointer(), image.data(), image.size()) != 0) std::abort();
  return 0;
}
