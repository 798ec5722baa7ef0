// The serial port host: listing through the platform enumeration, port
// creation and close.
#include "ports/SerialPortHost.h"

#include "ports/SerialPort.h"

namespace Tessarine {

SerialPortHost::SerialPortHost()
    : SerialPortHost(std::shared_ptr<Platform::SerialDeviceLister>(
          Platform::createLinuxSerialDeviceLister())) {}

SerialPortHost::SerialPortHost(std::shared_ptr<Platform::SerialDeviceLister> lister)
    : PortHost(PORT_TYPE_SERIAL), mpLister(std::move(lister)) {}

SerialPortHost::~SerialPortHost() = default;

void SerialPortHost::getAvailablePorts(PortInfoArray& ports) {
  const std::vector<std::string> found = mpLister->listSerialDevices();
  for (auto it = found.rbegin(); it != found.rend(); ++it)
    ports.push_back(std::make_shared<SerialPortInfo>(*it, kDescription));
}

IPort::Ptr SerialPortHost::createPort(const PortInfo& info) {
  const auto* serial = dynamic_cast<const SerialPortInfo*>(&info);
  if (!serial) return nullptr;
  return std::make_shared<SerialPort>(*serial);
}

void SerialPortHost::deletePort(const IPort::Ptr& port) {
  if (port) port->close();
}

}  // namespace Tessarine
