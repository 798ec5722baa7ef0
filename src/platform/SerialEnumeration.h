// Seam for finding the serial devices that may carry a device: the USB
// serial adapters of the machine, plus any device paths listed in the
// environment variable HOLVINE_SERIAL_PORTS (colon-separated, e.g.
// "/dev/pts/5:/dev/pts/7"). The variable lets a test, an emulator or the
// demo plug a pseudo-terminal in and out; nothing is listed through it
// unless it is set, and a listed path that does not exist is left out.
//
// One Linux implementation reads /sys/class/tty (paths passed in, so a
// test can point it at a fixture tree); a fake serves the tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Platform {

constexpr const char* kExtraSerialPortsVariable = "HOLVINE_SERIAL_PORTS";

class SerialDeviceLister {
 public:
  virtual ~SerialDeviceLister() = default;
  // The device paths present now, in the order found: the USB serial
  // adapters (by name, numbers in numeric order), then the listed extra
  // paths in their order, each path once. Bluetooth and modem (ACM)
  // ttys are not listed. Never throws; reads only local files and the
  // environment. Call from one thread at a time.
  virtual std::vector<std::string> listSerialDevices() = 0;
};

struct LinuxSerialPaths {
  std::string sysClassTty = "/sys/class/tty";
  std::string devDir = "/dev";
  // The environment variable with the extra paths; empty for none.
  std::string extraVariable = kExtraSerialPortsVariable;
};

// The ttys whose device belongs to the "usb-serial" subsystem.
std::unique_ptr<SerialDeviceLister> createLinuxSerialDeviceLister(LinuxSerialPaths paths = {});

// The colon-separated list split into its non-empty entries.
std::vector<std::string> splitPathList(const std::string& list);

}  // namespace Platform
