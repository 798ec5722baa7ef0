// A watch's path request is outside input: the first 12 bytes are the
// packet header as it arrives (any flags, sub-id and data size), the rest
// its data. The handler decodes with the third-generation watch's own
// descriptor set, as on a watch, and must take or refuse the request
// without reading outside the packet (definitions it carries change the
// handler's copy alone); a callback that answers with the request's own
// text drives the answer's encoding.
#include <cstdint>
#include <memory>
#include <string>

#include "../NspFuzzSupport.h"
#include "PivraFixtures.h"
#include "core/Log.h"
#include "platformdevices/pivra/NspRequestHandler.h"
#include "vexa/ZmlDescriptor.h"
#include "vexa/ZmlParser.h"

namespace {

bool echo(void*, bool, const std::string& request, std::string& response) {
  response = request;
  return true;
}

// The watch's descriptor set, made once.
const BZML::ZmlDescriptor& watchDescriptors() {
  static const std::shared_ptr<BZML::ZmlDescriptor> set = [] {
    Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
    auto made = std::make_shared<BZML::ZmlDescriptor>();
    const NspEmu::Bytes image = NspEmu::pivraDescriptorImage();
    BZML::ZmlParser(made).decode(image.data(), image.size());
    return made;
  }();
  return *set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto packet = NspFuzz::packetFrom(data, size);
  if (!packet) return 0;
  NspRequestHandler handler;
  handler.useDescriptors(watchDescriptors());
  handler.mRequestCallback = &echo;
  handler.processPacket(*packet);
  handler.processAnswerAck(*packet);
  return 0;
}
