// The host's end of an emulated serial device over the library's serial
// port.
#include "serial-emulation/SerialConnection.h"

#include <stdexcept>

#include "tessarine/PortInfo.h"

namespace SerialEmu {

// Builds the line options and runs a host over a real serial port opened on a pseudo-terminal's
// slave path. The connection opens the port, links the protocol above it, gives the port to the
// host and puts a bare device on top.
boost::property_tree::ptree lineOptions(unsigned int baudrate, const std::string& parity,
                                        const std::string& duplex) {
  boost::property_tree::ptree options;
  options.put("baudrate", std::to_string(baudrate));
  options.put("parity", parity);
  options.put("stopbits", "1");
  options.put("bits", "8");
  options.put("flow", "none");
  options.put("duplex", duplex);
  return options;
}

SerialConnection::SerialConnection(const std::string& slavePath,
                                   const boost::property_tree::ptree& options,
                                   Tessarine::ProtocolBase::Ptr protocol,
                                   std::shared_ptr<Tessarine::ProtocolHost> host)
    : mPort(std::make_shared<Tessarine::SerialPort>(
          Tessarine::SerialPortInfo(slavePath, "emulated serial device"))),
      mProtocol(std::move(protocol)),
      mHost(std::move(host)) {
  mPort->mOptions = options;
  // Opening comes after the options are set and before any layer is linked, so a failure throws
  // with the protocol and host still untouched.
  if (!mPort->open() || !mPort->configure())
    throw std::runtime_error("the serial port does not open on " + slavePath);
  Tessarine::linkLayers(mPort, mProtocol);
  mHost->initForPort(mPort);
  mDevice = std::make_shared<BareDevice>(mHost);
}

SerialConnection::~SerialConnection() {
  // Taken down from the top: device, host, protocol layers, and the port is closed last, when
  // nothing is linked above it.
  mDevice.reset();
  mHost->releasePort();
  mPort->deleteProtocols();
  mPort->setUpperLayer(nullptr);
  mPort->close();
}

void SerialConnection::closePort() { mPort->close(); }

}  // namespace SerialEmu
