// A watch's path request is outside input: the first 12 bytes are the
// packet header as it arrives (any flags, sub-id and data size), the rest
// its data. The handler must take or refuse it without reading outside
// the packet, and a callback that answers with the request's own text
// drives the answer's encoding.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platformdevices/pivra/NspRequestHandler.h"

namespace {

bool echo(void*, bool, const std::string& request, std::string& response) {
  response = request;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kNspHeaderSize) return 0;
  auto packet = std::make_unique<NspPacket>();  // value-initialised: all zero
  packet->header = decodeNspHeader(data);
  const std::size_t bytes = std::min<std::size_t>(size - kNspHeaderSize, kNspMaxDataSize);
  std::memcpy(packet->data, data + kNspHeaderSize, bytes);
  NspRequestHandler handler;
  handler.mRequestCallback = &echo;
  handler.processPacket(*packet);
  handler.processAnswerAck(*packet);
  return 0;
}
