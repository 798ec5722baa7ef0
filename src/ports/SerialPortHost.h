// Tessarine::SerialPortHost: the port host of the serial lines (port type
// SERIAL). It lists the serial devices that the platform's enumeration
// gives (USB serial adapters, and the explicitly listed extra paths; see
// platform/SerialEnumeration.h), each with the fixed description
// kDescription, in the reverse of the order they were found.
//
// Threads: the device manager's worker only; no lock.
#pragma once

#include <memory>

#include "platform/SerialEnumeration.h"
#include "tessarine/PortHost.h"

namespace Tessarine {

class SerialPortHost : public PortHost {
 public:
  static constexpr const char* kDescription = "Varkel USB Serial Port";

  // Over the Linux enumeration.
  SerialPortHost();
  explicit SerialPortHost(std::shared_ptr<Platform::SerialDeviceLister> lister);
  ~SerialPortHost() override;

  void getAvailablePorts(PortInfoArray& ports) override;
  // A new SerialPort; empty for a description that is not a serial one.
  IPort::Ptr createPort(const PortInfo& info) override;
  // Closes the port.
  void deletePort(const IPort::Ptr& port) override;

 private:
  std::shared_ptr<Platform::SerialDeviceLister> mpLister;
};

}  // namespace Tessarine
