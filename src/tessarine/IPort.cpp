// The port base classes: polling into the stack, writing packets out and
// breaking up the stack above a port.
#include "tessarine/IPort.h"

#include <thread>

#include "core/Log.h"
#include "tessarine/ProtocolPacket.h"

namespace Tessarine {

IPort::IPort(const PortInfo& info)
    : ProtocolBase("IPort"), mMatchPort(info.mMatchPort), mPortType(info.mPortType) {}

IPort::IPort(PortType type) : ProtocolBase("IPort"), mPortType(type) {}

IPort::~IPort() = default;

void IPort::setLowerLayer(ProtocolBase::Ptr) {}

bool IPort::poll() {
  constexpr std::uint32_t kChunk = 1024;
  std::uint8_t buffer[kChunk];
  for (;;) {
    std::uint32_t received = 0;
    if (!read(buffer, kChunk, &received)) return false;
    if (received == 0) return true;
    if (received > kChunk) received = kChunk;
    ProtocolPacket packet(buffer, received);
    receivePacket(&packet);
  }
}

void IPort::waitForData(std::chrono::microseconds limit) { std::this_thread::sleep_for(limit); }

bool IPort::wakesOnData() const { return false; }

bool IPort::open() { return true; }

void IPort::close() {}

bool IPort::isAlive() { return true; }

std::uint32_t IPort::getPortBus() const { return 0; }

std::uint32_t IPort::getPortBusLocation() const { return 0; }

bool IPort::isDataEventingSupported() { return false; }

void IPort::setDataAvailableCallback(DataAvailableCallback, void*) {}

void IPort::deleteProtocols() { unlinkLayersAbove(*this); }

PortBase::~PortBase() = default;

std::uint32_t PortBase::transmitPacket(ProtocolPacket* packet) {
  packet->resetRead();
  const std::uint32_t length = packet->getDataAvailable();
  if (length == 0) return kProtocolSuccess;
  std::uint32_t written = 0;
  if (!write(packet->getDataPtr(0), length, &written)) return kProtocolFailure;
  return kProtocolSuccess;
}

std::uint32_t PortBase::receivePacket(ProtocolPacket* packet) {
  if (!mpUpper) {
    HLOG_ERROR("%s: missing upper layer", getName());
    return kProtocolFailure;
  }
  packet->resetRead();
  return mpUpper->receivePacket(packet);
}

const char* PortBase::getName() const { return "PORTBASE"; }

void PortBase::setDataAvailableCallback(DataAvailableCallback callback, void* context) {
  mDataAvailableCallback = callback;
  mDataAvailableContext = context;
}

}  // namespace Tessarine
