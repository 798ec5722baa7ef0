// Wiring of the library's NSP host to an emulated device, over the
// in-process pair or over the library's own network and serial ports.
#include "EmulatedConnection.h"

#include <boost/asio/connect.hpp>
#include <stdexcept>

#include "ports/NetworkPort.h"
#include "ports/SerialPort.h"
#include "tessarine/PortInfo.h"

namespace NspEmu {

// Builds a connection from both ends: an emulated device on the chosen transport, then the
// library's frame layers and protocol over the host's port, then the host itself, and last a bare
// device over that host. The three connect functions differ in the port and in how the host is
// attached to it. Teardown starts at the host and ends with the emulated device.
BareNspDevice::BareNspDevice(std::shared_ptr<Tessarine::ProtocolHost> host)
    : EndDevice(std::move(host)) {}
bool BareNspDevice::doQueryDevice() { return false; }
std::string BareNspDevice::getName() { return ""; }
std::string BareNspDevice::getSerialNumber() { return ""; }
std::string BareNspDevice::getClassName() { return "BareNspDevice"; }
std::string BareNspDevice::getDeviceFamily() { return ""; }

const char* transportName(Transport transport) {
  switch (transport) {
    case Transport::Tcp:
      return "Tcp";
    case Transport::Pty:
      return "Pty";
    default:
      return "InProcess";
  }
}

EmulatedConnection::EmulatedConnection(Framing framing, DeviceModel model, Transport transport)
    : mEmulator(std::move(model)),
      mProtocol(std::make_shared<Tessarine::NspProtocol>()),
      mHost(std::make_shared<Tessarine::NspHost>()) {
  switch (transport) {
    case Transport::Tcp:
      connectTcp(framing);
      break;
    case Transport::Pty:
      connectPty(framing);
      break;
    default:
      connectInProcess(framing);
      break;
  }
  mDevice = std::make_shared<BareNspDevice>(mHost);
}

void EmulatedConnection::connectInProcess(Framing framing) {
  const auto pair = Tessarine::Loopback::PortPair::create();
  mLoopbackDevice = std::make_unique<LoopbackDevice>(mEmulator, pair.device, framing);
  mLoopbackPort = pair.host;
  mHostStack = std::make_unique<LinkedStack>(pair.host, framing, mProtocol);
  // The callbacks capture this shared pointer and not the connection, so the port stays alive for
  // as long as the host keeps them.
  auto port = pair.host;
  mHost->attachStack(
      port, [port] { return port->poll(); }, false,
      [port](std::chrono::microseconds limit) { port->waitForData(limit); });
}

void EmulatedConnection::connectTcp(Framing framing) {
  // The device must be listening first, since its port number is needed for the connect below.
  mFdDevice = FdDevice::listenTcp(mEmulator, framing);
  auto io = std::make_shared<boost::asio::io_context>();
  auto socket = std::make_shared<boost::asio::ip::tcp::socket>(*io);
  socket->connect({boost::asio::ip::address_v4::loopback(), mFdDevice->port()});
  // Without this, TCP may hold back a small write until earlier data is acknowledged, which would
  // add delay to short exchanges.
  socket->set_option(boost::asio::ip::tcp::no_delay(true));
  mPort = std::make_shared<Tessarine::NetworkPort>(
      Tessarine::NetworkPortInfo(false, "127.0.0.1", mFdDevice->port()), io, socket);
  // A throw from here leaves the constructor, so the destructor body does not run and the members
  // already built clean up after themselves.
  if (!mPort->open()) throw std::runtime_error("the network port does not open");
  mHostStack = std::make_unique<LinkedStack>(mPort, framing, mProtocol);
  mHost->initForPort(mPort);
}

void EmulatedConnection::connectPty(Framing framing) {
  mFdDevice = FdDevice::openPty(mEmulator, framing);
  mPort = std::make_shared<Tessarine::SerialPort>(
      Tessarine::SerialPortInfo(mFdDevice->slavePath(), "NSP emulator"));
  if (!mPort->open() || !mPort->configure())
    throw std::runtime_error("the serial port does not open");
  mHostStack = std::make_unique<LinkedStack>(mPort, framing, mProtocol);
  mHost->initForPort(mPort);
}

EmulatedConnection::~EmulatedConnection() {
  // The host gives up the port before the stack is unlinked, and the stack goes while its port
  // still exists. The devices go last; they use mEmulator, which as a member outlives all these
  // resets.
  mHost->releasePort();
  mHostStack.reset();
  if (mPort) mPort->close();
  mPort.reset();
  mLoopbackDevice.reset();
  mFdDevice.reset();
}

void EmulatedConnection::closeHostPort() {
  // Only one of the two ports is set, depending on the transport.
  if (mLoopbackPort) mLoopbackPort->close();
  if (mPort) mPort->close();
}

double EmulatedConnection::deviceCpuSeconds() const {
  // Each connect function creates exactly one of the two devices, so without a loopback device
  // mFdDevice is set.
  return mLoopbackDevice ? mLoopbackDevice->cpuSeconds() : mFdDevice->cpuSeconds();
}

}  // namespace NspEmu
