// A watch's path request is outside input: the first 12 bytes are the
// packet header as it arrives (any flags, sub-id and data size), the rest
// its data. The handler must take or refuse it without reading outside
// the packet, and a callback that answers with the request's own text
// drives the answer's encoding.
#include <cstdint>
#include <memory>
#include <string>

#include "../NspFuzzSupport.h"
#include "platformdevices/pivra/NspRequestHandler.h"

namespace {

bool echo(void*, bool, const std::string& request, std::string& response) {
  response = request;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto packet = NspFuzz::packetFrom(data, size);
  if (!packet) return 0;
  NspRequestHandler handler;
  handler.mRequestCallback = &echo;
  handler.processPacket(*packet);
  handler.processAnswerAck(*packet);
  return 0;
}
