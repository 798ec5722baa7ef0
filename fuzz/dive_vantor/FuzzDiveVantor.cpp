// Mutated log areas of the upgraded series fed to the ring walk and the
// header and block decoders of VantorDevice, Lumar2Device, Kalder2Device
// and Tesmo2Device over a handed-in image: every walk must end by itself,
// never read outside the memory image and never change it. The same bytes
// go through the Tralox (32 KiB memory, ring at 400 of 32,366 bytes), so
// its header decoder runs too.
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
#include "dive/upgraded/Kalder2Device.h"
#include "dive/upgraded/Lumar2Device.h"
#include "dive/upgraded/Tesmo2Device.h"
#include "dive/compact/Tralox.h"
#include "dive/upgraded/VantorDevice.h"
#include "tessarine/CspHost.h"

namespace {

// The model's walk over an image of the input at 400 (at most the ring's
// bytes) in a 0xFF memory of memorySize bytes; it must leave the image
// as it was.
template <class Model>
void walk(Model& model, std::size_t memorySize, std::size_t ringSize, const std::uint8_t* data,
          std::size_t size) {
  std::vector<std::uint8_t> image(memorySize, 0xFF);
  std::memcpy(image.data() + 400, data, std::min(size, ringSize));
  model.setExtFlash(image.data(), static_cast<std::uint32_t>(image.size()));
  if (!model.loadEeprom()) std::abort();
  boost::property_tree::ptree logs;
  model.ParseLogs(logs);
  if (std::memcmp(model.GetMemoryPointer(), image.data(), image.size()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
    return true;
  }();
  (void)quiet;
  static VantorDevice vantor(NspExtendedDeviceInfo(), std::make_shared<Tessarine::CspHost>());
  walk(vantor, DiveAbs::kMemorySize, 60000, data, size);
  static Lumar2Device lumar2(NspExtendedDeviceInfo(), std::make_shared<Tessarine::CspHost>());
  walk(lumar2, DiveAbs::kMemorySize, 60000, data, size);
  static Kalder2Device kalder2(NspExtendedDeviceInfo(), std::make_shared<Tessarine::CspHost>());
  walk(kalder2, DiveAbs::kMemorySize, 60000, data, size);
  static Tesmo2Device tesmo2(NspExtendedDeviceInfo(), std::make_shared<Tessarine::CspHost>());
  walk(tesmo2, DiveAbs::kMemorySize, 60000, data, size);
  static Tralox tralox(NspExtendedDeviceInfo(), std::make_shared<Tessarine::CspHost>());
  walk(tralox, Tralox::kEepromSize, 32366, data, size);
  return 0;
}
