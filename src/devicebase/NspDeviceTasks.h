// The NSP tasks of the NSP device base: the generic memory and descriptor
// tasks bound to one memory or message, each with its own name, created
// and run only by the device operation of the same name.
//
// The external flash erase waits longer than the other commands: unless
// "NSPTasks.defaultTimeout" is set, each attempt waits up to a minute for
// the device's answer, as erasing a large area takes that long.
#pragma once

#include <cstdint>

#include "tasks/NspMemoryTasks.h"
#include "tasks/NspPathTasks.h"
#include "tasks/NspSettingsTasks.h"

namespace Task::NSP {

class ReadRam : public ReadMemory {
 public:
  ReadRam(std::uint32_t address, std::uint32_t length, EndDevice* device);
  const char* getName() const override;
};

class ReadFlash : public ReadMemory {
 public:
  ReadFlash(std::uint32_t address, std::uint32_t length, EndDevice* device);
  const char* getName() const override;
};

class ReadExtFlash : public ReadMemory {
 public:
  ReadExtFlash(std::uint32_t address, std::uint32_t length, EndDevice* device);
  const char* getName() const override;
};

class ReadEeprom : public ReadMemory {
 public:
  ReadEeprom(std::uint32_t address, std::uint32_t length, EndDevice* device);
  const char* getName() const override;
};

// Both copy the data.
class WriteExtFlash : public WriteMemory {
 public:
  WriteExtFlash(std::uint32_t address, const std::uint8_t* data, std::uint32_t length,
                EndDevice* device);
  const char* getName() const override;
};

class WriteEeprom : public WriteMemory {
 public:
  WriteEeprom(std::uint32_t address, const std::uint8_t* data, std::uint32_t length,
              EndDevice* device);
  const char* getName() const override;
};

class EraseExtFlash : public EraseMemory {
 public:
  static constexpr std::uint32_t kEraseTimeout = 60000;  // milliseconds

  EraseExtFlash(std::uint32_t address, std::uint32_t length, EndDevice* device);
  const char* getName() const override;
  // The erase request; the wait becomes "NSPTasks.defaultTimeout" when
  // set, else kEraseTimeout.
  void preparePacket(NspPacket& packet) override;
};

// The descriptor set of every path the device serves (message 18).
class PathDescriptorGet : public DescriptorLoad {
 public:
  static constexpr NspMsgSubId kSubId = 2;

  explicit PathDescriptorGet(EndDevice* device);
  const char* getName() const override;
};

}  // namespace Task::NSP
