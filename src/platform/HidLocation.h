// Seam for the location id of a USB HID device: a 32-bit number that
// stays the same while the device stays in the same USB socket and
// differs between sockets. It is made from the USB bus number and the
// port path of the device (the sysfs "busnum" and "devpath" of the USB
// device above the hidraw node): the bus in the top byte, then one
// hexadecimal digit per port from the root, as in 0x01230000 for bus 1,
// ports 2.3. A path that does not fit (a port above 15, more than six
// levels, a bus above 255) is folded into the low 24 bits by a hash.
//
// Not found (no USB device above the node) is an empty result, never 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Platform {

// The location of the hidraw device at devicePath (e.g. "/dev/hidraw3"),
// looked up under sysClassHidraw. Reads local files only; any thread.
std::optional<std::uint32_t> hidLocationId(const std::string& devicePath,
                                           const std::string& sysClassHidraw = "/sys/class/hidraw");

// The encoding alone: bus number and port path ("2.3"); empty for a
// path that is not a list of port numbers.
std::optional<std::uint32_t> usbLocationId(unsigned int bus, const std::string& portPath);

}  // namespace Platform
