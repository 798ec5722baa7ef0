// The recording top layer of the test stacks.
#include "loopback/RecordingLayer.h"

#include <utility>

#include "tessarine/ProtocolPacket.h"

namespace Tessarine::Loopback {

// Ends a stack at the top: send wraps bytes in a packet for the lower layer, while receivePacket
// stores a copy of what comes up. The mutex guards the records, the hook and the result to return.
RecordingLayer::RecordingLayer(const char* name) : ProtocolBase(name) {}

RecordingLayer::~RecordingLayer() = default;

std::uint32_t RecordingLayer::transmitPacket(ProtocolPacket* packet) {
  if (!mpLower) return missingLowerLayer();
  return mpLower->transmitPacket(packet);
}

std::uint32_t RecordingLayer::receivePacket(ProtocolPacket* packet) {
  const std::uint8_t* first = packet->getDataPtr(0);
  // A null data pointer is recorded as an empty unit.
  const Bytes unit = first ? Bytes(first, first + packet->getDataAvailable()) : Bytes();
  Hook hook;
  std::uint32_t result;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mReceived.push_back(unit);
    // Hook and result are copied so the hook runs unlocked and may itself call received, clear or
    // setHook. A result set inside the hook applies from the next packet.
    hook = mHook;
    result = mReceiveResult;
  }
  if (hook) hook(unit);
  return result;
}

std::uint32_t RecordingLayer::send(const Bytes& bytes) {
  ProtocolPacket packet(bytes.data(), static_cast<unsigned int>(bytes.size()));
  return transmitPacket(&packet);
}

std::vector<Bytes> RecordingLayer::received() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mReceived;
}

void RecordingLayer::clear() {
  std::lock_guard<std::mutex> lock(mMutex);
  mReceived.clear();
}

void RecordingLayer::setHook(Hook hook) {
  std::lock_guard<std::mutex> lock(mMutex);
  mHook = std::move(hook);
}

void RecordingLayer::setReceiveResult(std::uint32_t result) {
  std::lock_guard<std::mutex> lock(mMutex);
  mReceiveResult = result;
}

}  // namespace Tessarine::Loopback
