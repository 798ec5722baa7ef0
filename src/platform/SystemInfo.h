// Seam for the machine facts written into user agents: hardware model,
// operating system version and processor name. One Linux implementation
// reads them from files whose paths are passed in; a fake serves tests.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace Platform {

struct SystemInfoReading {
  std::optional<std::string> hardwareModel;
  std::optional<std::string> osVersion;
  std::optional<std::string> processorName;
};

class SystemInfoSource {
 public:
  virtual ~SystemInfoSource() = default;
  // Fills what can be read. Returns false when the operating system
  // description itself cannot be read; the reading is then left empty.
  // Blocks only on local file reads; any thread.
  virtual bool read(SystemInfoReading& out) = 0;
};

struct LinuxSystemInfoPaths {
  std::string osRelease = "/etc/os-release";
  std::string productName = "/sys/class/dmi/id/product_name";
  std::string cpuInfo = "/proc/cpuinfo";
};

std::unique_ptr<SystemInfoSource> createLinuxSystemInfoSource(LinuxSystemInfoPaths paths = {});

// The process-wide source (the Linux one unless a test replaced it).
SystemInfoSource& systemInfoSource();
// Replaces the process-wide source; null restores the Linux one. The
// caller keeps ownership and must outlive its use.
void setSystemInfoSourceForTesting(SystemInfoSource* source);

}  // namespace Platform
