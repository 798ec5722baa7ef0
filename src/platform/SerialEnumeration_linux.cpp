// Linux implementation of the serial enumeration seam: the ttys of
// /sys/class/tty whose device is in the "usb-serial" subsystem (USB serial
// adapters; ACM modems and Bluetooth ttys have other subsystems or none),
// followed by the extra paths of the environment variable.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/SerialEnumeration.h"

namespace fs = std::filesystem;

namespace Platform {
namespace {

// Orders "ttyUSB2" before "ttyUSB10": digit runs compare by value.
bool naturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) &&
        std::isdigit(static_cast<unsigned char>(b[j]))) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
      na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
      nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

class LinuxSerialDeviceLister : public SerialDeviceLister {
 public:
  explicit LinuxSerialDeviceLister(LinuxSerialPaths paths) : mPaths(std::move(paths)) {}

  std::vector<std::string> listSerialDevices() override {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(mPaths.sysClassTty, ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code linkError;
      const fs::path subsystem = fs::read_symlink(it->path() / "device" / "subsystem", linkError);
      if (!linkError && subsystem.filename() == "usb-serial")
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(), naturalLess);

    std::vector<std::string> devices;
    for (const std::string& name : names)
      devices.push_back((fs::path(mPaths.devDir) / name).string());
    if (!mPaths.extraVariable.empty()) {
      if (const char* list = std::getenv(mPaths.extraVariable.c_str())) {
        for (const std::string& path : splitPathList(list)) {
          std::error_code existsError;
          if (!fs::exists(path, existsError)) continue;
          if (std::find(devices.begin(), devices.end(), path) == devices.end())
            devices.push_back(path);
        }
      }
    }
    return devices;
  }

 private:
  LinuxSerialPaths mPaths;
};

}  // namespace

std::vector<std::string> splitPathList(const std::string& list) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t colon = std::min(list.find(':', start), list.size());
    if (colon > start) entries.push_back(list.substr(start, colon - start));
    start = colon + 1;
  }
  return entries;
}

std::unique_ptr<SerialDeviceLister> createLinuxSerialDeviceLister(LinuxSerialPaths paths) {
  return std::make_unique<LinuxSerialDeviceLister>(std::move(paths));
}

}  // namespace Platform
