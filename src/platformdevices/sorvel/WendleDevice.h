// WendleDevice: the small NSP devices of the watch platform that keep no
// settings or logs the host synchronises (the heart-rate belt and its boot
// loader). Over the watch base it adds the sizes of the device's memories,
// which the device reports in its configuration ("zml.DeviceConfiguration")
// and which the memory-size operations return. Settings and device load
// and save are not implemented (-6, nothing sent).
//
// Threads: the caller's; the caller serialises the operations on one
// device. The configuration reply is device text: a reply that does not
// parse gives no sizes and an ERROR line, never an exception.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "device/DeviceCreation.h"
#include "platformdevices/sorvel/SorvelDevice.h"

class WendleDevice : public SorvelDevice, public DeviceCreation<WendleDevice> {
 public:
  using MemorySizes = std::map<std::string, std::uint32_t>;

  WendleDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool skipQuery);
  WendleDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache);
  ~WendleDevice() override;

  // The log area behind the boot area: the external flash size less
  // kLogAreaOffset, or 0 when the flash is smaller.
  void start() override;
  std::string getClassName() override;
  std::uint32_t getRamSize() override;
  std::uint32_t getFlashSize() override;
  // "NORFLASH", else "NANDFLASH".
  std::uint32_t getExtFlashSize() override;
  std::uint32_t getEepromSize() override;

  // The size of the named memory; 0 when the device reported none. Reads
  // the configuration while no size is known, unless the device has the
  // option "firmware.upload" (which stops the configuration query).
  virtual std::uint32_t getMemorySize(const std::string& name);
  // Fills the sizes from the device's configuration; empty when the
  // request or the reply fails.
  virtual void readMemorySizesFromDevice();

  // The "Memory" entries of a configuration reply. False (and no sizes)
  // when the text is not XML; "Bytes" that is absent or not a number
  // counts 0, entries without a "Type" are skipped, a later entry of a
  // type replaces an earlier one.
  static bool parseMemorySizes(const std::string& text, MemorySizes& sizes);

  const MemorySizes& memorySizes() const { return mMemorySizes; }

 protected:
  DeviceResult doLoadSettings(boost::property_tree::ptree& settings) override;
  DeviceResult doSaveSettings(const boost::property_tree::ptree& settings) override;
  DeviceResult doLoadDevice() override;
  DeviceResult doSaveDevice() override;

  MemorySizes mMemorySizes;
};
