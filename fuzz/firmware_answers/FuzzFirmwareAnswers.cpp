// One firmware service answer handed to the version step and then to the
// description step of the firmware download, as if the service had sent
// it to both: the conversions, the image address taken from them and the
// status may be anything, but no failure may escape a step.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cloud/FirmwareContexts.h"
#include "core/Log.h"
#include "sync/ServiceAdapterFactory.h"
#include "web/KSContextData.h"

namespace {

// The two rule sets of the steps, of the shape of the service's.
constexpr const char kFirmwareRules[] = R"(<adapters><any name="Kestrova">
<tree name="hardware">
<node key="hardware.model" target="Model" type="string"/>
<node key="hardware.firmware.version" target="LatestFirmwareVersion" type="string"/>
<node key="hardware.firmware.uri" target="LatestFirmwareURI" type="string"/>
</tree>
<tree name="firmware">
<node key="firmware.binaryUri" target="BinaryUri" type="string"/>
<node key="firmware.size" target="Size" type="uint32"/>
</tree>
</any></adapters>)";

bool setUp() {
  Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
  ServiceAdapterFactory::appInstance().init(std::string(kFirmwareRules));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = setUp();
  (void)ready;
  const std::string answer(reinterpret_cast<const char*>(data), size);
  auto context = std::make_shared<Ombrel::KSContextData>();
  Ombrel::GetFirmwareVersion version;
  version.response(context, 200, std::string(), answer);
  Ombrel::isFirmwareImageAddress(context->mFirmwareAddress);
  Ombrel::GetFirmwareInfo info;
  info.response(context, 200, std::string(), answer);
  Ombrel::isFirmwareImageAddress(context->mFirmwareAddress);
  return 0;
}
