// The bare device of the serial emulations.
#include "serial-emulation/BareDevice.h"

namespace SerialEmu {

// Implements a device over the given host that answers its query with false and reports fixed
// strings for name, serial number, class and family.
BareDevice::BareDevice(std::shared_ptr<Tessarine::ProtocolHost> host)
    : EndDevice(std::move(host)) {}
bool BareDevice::doQueryDevice() { return false; }
std::string BareDevice::getName() { return "emulated"; }
std::string BareDevice::getSerialNumber() { return "0"; }
std::string BareDevice::getClassName() { return "SerialEmu::BareDevice"; }
std::string BareDevice::getDeviceFamily() { return "emulated"; }

}  // namespace SerialEmu
