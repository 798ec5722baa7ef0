// Wiring of the library's NSP host to an emulated device.
#include "EmulatedConnection.h"

namespace NspEmu {

BareNspDevice::BareNspDevice(std::shared_ptr<Tessarine::ProtocolHost> host)
    : EndDevice(std::move(host)) {}
bool BareNspDevice::queryDevice() { return false; }
std::string BareNspDevice::getName() { return ""; }
std::string BareNspDevice::getSerialNumber() { return ""; }
std::string BareNspDevice::getClassName() { return "BareNspDevice"; }
std::string BareNspDevice::getDeviceFamily() { return ""; }

const char* transportName(Transport transport) {
  switch (transport) {
    default: return "InProcess";
  }
}

EmulatedConnection::EmulatedConnection(Framing framing, DeviceModel model, Transport)
    : mEmulator(std::move(model)),
      mPair(Tessarine::Loopback::PortPair::create()),
      mProtocol(std::make_shared<Tessarine::NspProtocol>()),
      mHost(std::make_shared<Tessarine::NspHost>()) {
  mLoopbackDevice = std::make_unique<LoopbackDevice>(mEmulator, mPair.device, framing);
  mHostStack = std::make_unique<LinkedStack>(mPair.host, framing, mProtocol);
  auto port = mPair.host;
  mHost->attachStack(port, [port] { return port->poll(); });
  mDevice = std::make_shared<BareNspDevice>(mHost);
}

EmulatedConnection::~EmulatedConnection() {
  mHost->releasePort();
  mHostStack.reset();
  mLoopbackDevice.reset();
}

void EmulatedConnection::closeHostPort() { mPair.host->close(); }

double EmulatedConnection::deviceCpuSeconds() const { return mLoopbackDevice->cpuSeconds(); }

}  // namespace NspEmu
