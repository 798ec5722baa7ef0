// The NSP tasks of the NSP device base.
#include "devicebase/NspDeviceTasks.h"

namespace Task::NSP {

ReadRam::ReadRam(std::uint32_t address, std::uint32_t length, EndDevice* device)
    : ReadMemory(NSP_MSG_ID_RAM, address, length, device) {}
const char* ReadRam::getName() const { return "NSP::ReadRam"; }

ReadFlash::ReadFlash(std::uint32_t address, std::uint32_t length, EndDevice* device)
    : ReadMemory(NSP_MSG_ID_FLASH, address, length, device) {}
const char* ReadFlash::getName() const { return "NSP::ReadFlash"; }

ReadExtFlash::ReadExtFlash(std::uint32_t address, std::uint32_t length, EndDevice* device)
    : ReadMemory(NSP_MSG_ID_EXT_FLASH, address, length, device) {}
const char* ReadExtFlash::getName() const { return "NSP::ReadExtFlash"; }

ReadEeprom::ReadEeprom(std::uint32_t address, std::uint32_t length, EndDevice* device)
    : ReadMemory(NSP_MSG_ID_EEPROM, address, length, device) {}
const char* ReadEeprom::getName() const { return "NSP::ReadEeprom"; }

WriteExtFlash::WriteExtFlash(std::uint32_t address, const std::uint8_t* data, std::uint32_t length,
                             EndDevice* device)
    : WriteMemory(NSP_MSG_ID_EXT_FLASH, address, data, length, device) {}
const char* WriteExtFlash::getName() const { return "NSP::WriteExtFlash"; }

WriteEeprom::WriteEeprom(std::uint32_t address, const std::uint8_t* data, std::uint32_t length,
                         EndDevice* device)
    : WriteMemory(NSP_MSG_ID_EEPROM, address, data, length, device) {}
const char* WriteEeprom::getName() const { return "NSP::WriteEeprom"; }

EraseExtFlash::EraseExtFlash(std::uint32_t address, std::uint32_t length, EndDevice* device)
    : EraseMemory(NSP_MSG_ID_EXT_FLASH, address, length, device) {}
const char* EraseExtFlash::getName() const { return "NSP::EraseExtFlash"; }

void EraseExtFlash::preparePacket(NspPacket& packet) {
  EraseMemory::preparePacket(packet);
  mTimeout = defaultTimeout(kEraseTimeout);
}

PathDescriptorGet::PathDescriptorGet(EndDevice* device)
    : DescriptorLoad(kPathMsgId, kSubId, device) {}
const char* PathDescriptorGet::getName() const { return "NSP::PathDescriptorGet"; }

}  // namespace Task::NSP
