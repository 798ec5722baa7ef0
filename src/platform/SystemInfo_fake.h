// Fake of the system-information seam: answers with a preset reading.
#pragma once

#include "platform/SystemInfo.h"

namespace Platform {

class FakeSystemInfoSource : public SystemInfoSource {
 public:
  bool readable = true;
  SystemInfoReading reading;
  bool read(SystemInfoReading& out) override {
    if (!readable) return false;
    out = reading;
    return true;
  }
};

}  // namespace Platform
