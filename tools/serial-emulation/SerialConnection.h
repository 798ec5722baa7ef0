// SerialEmu::SerialConnection: the host's end of an emulated serial
// device: the library's own serial port opened on a pseudo-terminal's
// slave with the line options of the device's catalogue row, the
// library's protocol layer above it, the library's host attached to the
// port and a bare device over the host on which tasks are run.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <string>

#include "ports/SerialPort.h"
#include "serial-emulation/BareDevice.h"
#include "tessarine/ProtocolBase.h"
#include "tessarine/ProtocolHost.h"

namespace SerialEmu {

// The line options of a catalogue row: the rate, the parity ("n", "odd",
// "even") and the duplex mode ("duplex", "ACW", "ACW2"); one stop bit, 8
// bits, no flow control.
boost::property_tree::ptree lineOptions(unsigned int baudrate, const std::string& parity,
                                        const std::string& duplex);

class SerialConnection {
 public:
  // Throws std::runtime_error when the port does not open or configure.
  SerialConnection(const std::string& slavePath, const boost::property_tree::ptree& options,
                   Tessarine::ProtocolBase::Ptr protocol,
                   std::shared_ptr<Tessarine::ProtocolHost> host);
  ~SerialConnection();
  SerialConnection(const SerialConnection&) = delete;
  SerialConnection& operator=(const SerialConnection&) = delete;

  BareDevice* device() { return mDevice.get(); }
  Tessarine::SerialPort& port() { return *mPort; }
  // Closes the library's port, as a port that goes away.
  void closePort();

 private:
  std::shared_ptr<Tessarine::SerialPort> mPort;
  Tessarine::ProtocolBase::Ptr mProtocol;
  std::shared_ptr<Tessarine::ProtocolHost> mHost;
  std::shared_ptr<BareDevice> mDevice;
};

}  // namespace SerialEmu
