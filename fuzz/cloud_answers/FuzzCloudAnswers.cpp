// Feeds one service answer text to the timeline download's answer step,
// to the firmware version and description conversions, and to the answer
// steps of the firmware download activity (version, then description, as
// if the service had sent it to both), under rules of the same shape as
// the service's.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cloud/FirmwareContexts.h"
#include "cloud/KestrovaService.h"
#include "cloud/TimelineContexts.h"
#include "core/Log.h"
#include "sync/ServiceAdapterFactory.h"
#include "web/KSContextData.h"

namespace {

constexpr const char kRules[] = R"(<adapters><any name="Kestrova">
<tree name="hardware">
<node key="hardware.firmware.version" target="LatestFirmwareVersion" type="string"/>
<node key="hardware.firmware.uri" target="LatestFirmwareURI" type="string"/>
</tree>
<tree name="firmware">
<node key="firmware.version" target="Version" type="string"/>
<node key="firmware.binaryUri" target="BinaryUri" type="string"/>
</tree>
<tree name="timeline">
<node key="TimeISO8601" target="TimeISO8601" type="string"/>
<node key="Source" target="Source" type="string"/>
<node key="Attributes" target="Attributes" type="string"/>
</tree>
</any></adapters>)";

// The rules the answers are converted with, for the whole run.
const ServiceAdapterFactory& rules() {
  static ServiceAdapterFactory* const made = [] {
    Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
    auto* factory = new ServiceAdapterFactory;
    factory->init(std::string(kRules));
    return factory;
  }();
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);

  auto context = std::make_shared<Ombrel::KSContextData>();
  const ServiceAdapterFactory* adapters = &rules();
  Ombrel::GetTimeline step(adapters);
  step.response(context, 200, std::string(), answer);

  boost::property_tree::ptree out;
  Ombrel::KestrovaService::convertAnswer(adapters, "hardware", answer, out, "fuzz");
  Ombrel::KestrovaService::convertAnswer(adapters, "firmware", answer, out, "fuzz");

  auto firmware = std::make_shared<Ombrel::KSContextData>();
  firmware->mAdapters = adapters;
  Ombrel::GetFirmwareVersion version;
  version.response(firmware, 200, std::string(), answer);
  Ombrel::isFirmwareImageAddress(firmware->mFirmwareAddress);
  Ombrel::GetFirmwareInfo info;
  info.response(firmware, 200, std::string(), answer);
  Ombrel::isFirmwareImageAddress(firmware->mFirmwareAddress);
  return 0;
}
