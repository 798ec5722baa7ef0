// The upgraded series base: the memory image from the EEPROM or from a
// handed-in image, the dump file, and the series' bookmark block.
#include "dive/upgraded/NerioUpgradeDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/FileUtil.h"
#include "core/Exceptions.h"
#include "core/Log.h"

NerioUpgradeDevice::~NerioUpgradeDevice() = default;

DeviceResult NerioUpgradeDevice::doSetExtFlash(const std::uint8_t* image, std::uint32_t length) {
  DiveComputerTrees::holdImage(mImage, image, length, kMemorySize);
  return DeviceResult::OK;
}

bool NerioUpgradeDevice::loadEeprom() {
  // A handed-in image bypasses the device entirely, and no dump file is written for it.
  if (mImage) {
    std::memcpy(GetMemoryPointer(), mImage->data(), kMemorySize);
    return true;
  }
  // The smaller size keeps the read inside the memory image if a model reports a larger EEPROM.
  const std::uint32_t size = std::min<std::uint32_t>(getEepromSize(), kMemorySize);
  // Leaving here on failure means a partial read is never dumped.
  if (readEeprom(0, GetMemoryPointer(), size) != DeviceResult::OK) return false;
  const std::filesystem::path& directory = getContext().dataDirectory;
  if (directory.empty()) return true;
  const auto dump = boost::filesystem::path(directory.string()) / "dumpee.bin";
  if (!Util::writeFileFromBuffer(dump, GetMemoryPointer(), size))
    HLOG_DEBUG("Memory dump %s not written", dump.string().c_str());
  return true;
}

void NerioUpgradeDevice::loadExerciseLogsDump() {
  // Turns the false of loadEeprom into an exception, as this method has no result to return.
  if (!loadEeprom()) throw DeviceException("failed to read device memory");
}

std::uint32_t NerioUpgradeDevice::ParseBookmark(std::uint32_t position, std::uint32_t size,
                                                ptree& tree) {
  if (size < 4) return 0;
  std::uint8_t body[4];
  ReadLog(body, position, 4);
  const std::uint16_t compass = static_cast<std::uint16_t>(body[2] | (body[3] << 8));
  HLOG_DEBUG("Bookmark nbr: %d, Compass: %d", body[0], compass);
  HLOG_DEBUG("Seconds from previous sample %d s", body[1]);
  // Degrees become radians: 90 gives about 1.571.
  const double heading = compass == 65535 ? 0.0 : compass * M_PI / 180.0;
  std::vector<std::pair<const char*, ptree>> events;
  events.emplace_back("Events.Bookmark", ptree());
  // The event is placed ahead of the current time without advancing it: at 120 with an offset of 7
  // it lands at 127. The bookmark's number is logged but not stored.
  placeEvents(tree, mCurrentTime + body[1], events,
              heading != 0.0 ? std::optional<double>(heading) : std::nullopt);
  // The block's fixed length, whatever size was offered.
  return 4;
}

void NerioUpgradeDevice::validateSettings(ptree&) {}
