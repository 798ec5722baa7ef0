// NavpuckDevice: the GPS sensor pod of the watch platform. It keeps the
// 70-byte settings set of the first GPS watch's 1.8 firmware, of which
// only the tone mode (byte 26) is the host's; takes sport modes by erase,
// write and validate and satellite data by write and activate; and has
// its logs read from the whole log memory dump, stored one XML file each
// (numbered in the order stored) without the barometric header fields
// the pod cannot measure.
//
// Threads: the caller's; the caller serialises the operations on one
// device (each public operation takes the operation lock).
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <memory>

#include "device/DeviceCreation.h"
#include "device/StructMap.h"
#include "platformdevices/sorvel/SorvelDevice.h"

class NavpuckDevice : public SorvelDevice, public DeviceCreation<NavpuckDevice> {
 public:
  static constexpr std::uint32_t kLogAreaLength = 0x3C0000;
  static constexpr std::size_t kToneModeOffset = 26;
  // "device.audio.tones.tonesmode" at byte 26, and the end row.
  static const Tessarine::Serialization::StructMap navpuckSettings[2];

  NavpuckDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool skipQuery);
  NavpuckDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache);
  ~NavpuckDevice() override;

  std::string getClassName() override;
  std::uint32_t getRamSize() override;       // 16,384
  std::uint32_t getFlashSize() override;     // 0x40000
  std::uint32_t getExtFlashSize() override;  // 0x400000

  // Sport modes of the device tree: the converter's image (ERROR, nothing
  // sent, when it cannot be built), then erase, write and validate, each
  // failure its mapped result with an ERROR line naming the request.
  DeviceResult saveCustomModes(const boost::property_tree::ptree& tree);
  // Satellite data written whole, then activated: the write's mapped
  // result, or ERROR when the activation fails.
  DeviceResult updateSgee(const std::uint8_t* data, std::uint32_t length) override;

  // Takes the barometric fields ("Ascent", "Descent", "AscentTime",
  // "DescentTime", every one of them) out of a log's "header".
  static void removeBarometricFields(boost::property_tree::ptree& log);

 protected:
  // The tone mode as "settings.device.audio.tones.tonesmode".
  DeviceResult doLoadSettings(boost::property_tree::ptree& tree) override;
  // Writes 70 zero bytes but the tone mode of the first custom mode
  // ("custom_modes.custom_mode.settings.tonesmode"; 1 when it is not a
  // number); without it nothing is sent, OK. A tree without "settings"
  // throws the tree's bad-path error.
  DeviceResult doSaveSettings(const boost::property_tree::ptree& tree) override;
  // The device tree's "device" and "settings", then the new logs of the
  // dump stored through the download road.
  DeviceResult doLoadDevice() override;
  // "settings", then "custom_modes", each when the device tree has it.
  DeviceResult doSaveDevice() override;

  DeviceResult doSaveCustomModes(const boost::property_tree::ptree& tree);
};
