// Linux implementation of the system-information seam: the operating
// system version from os-release, the hardware model from DMI (or the
// machine name of uname), the processor name from cpuinfo.
#include <sys/utsname.h>

#include <fstream>
#include <string>

#include "platform/SystemInfo.h"

namespace Platform {
namespace {

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string unquote(std::string v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

class LinuxSystemInfoSource : public SystemInfoSource {
 public:
  explicit LinuxSystemInfoSource(LinuxSystemInfoPaths paths) : mPaths(std::move(paths)) {}

  bool read(SystemInfoReading& out) override {
    std::ifstream osRelease(mPaths.osRelease);
    if (!osRelease) return false;
    std::string line, versionId, prettyName;
    while (std::getline(osRelease, line)) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = trim(line.substr(0, eq));
      const std::string value = unquote(trim(line.substr(eq + 1)));
      if (key == "VERSION_ID") versionId = value;
      if (key == "PRETTY_NAME") prettyName = value;
    }
    if (!versionId.empty())
      out.osVersion = versionId;
    else if (!prettyName.empty())
      out.osVersion = prettyName;

    std::ifstream product(mPaths.productName);
    std::string model;
    if (product && std::getline(product, model) && !trim(model).empty()) {
      out.hardwareModel = trim(model);
    } else {
      struct utsname u {};
      if (uname(&u) == 0) out.hardwareModel = std::string(u.machine);
    }

    std::ifstream cpu(mPaths.cpuInfo);
    while (cpu && std::getline(cpu, line)) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      if (trim(line.substr(0, colon)) == "model name") {
        out.processorName = trim(line.substr(colon + 1));
        break;
      }
    }
    return true;
  }

 private:
  LinuxSystemInfoPaths mPaths;
};

SystemInfoSource* gTestSource = nullptr;

}  // namespace

std::unique_ptr<SystemInfoSource> createLinuxSystemInfoSource(LinuxSystemInfoPaths paths) {
  return std::make_unique<LinuxSystemInfoSource>(std::move(paths));
}

SystemInfoSource& systemInfoSource() {
  if (gTestSource) return *gTestSource;
  static const std::unique_ptr<SystemInfoSource> linuxSource = createLinuxSystemInfoSource();
  return *linuxSource;
}

void setSystemInfoSourceForTesting(SystemInfoSource* source) { gTestSource = source; }

}  // namespace Platform
