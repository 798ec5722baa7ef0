/*
 * Asks the device for its configuration as XML and answers memory-size queries from it. The first
 * size request finds the map empty, sends the query, and the parser fills the map by memory type;
 * later requests are lookups. start() relies on the same path, since it derives the log area
 * length from the external flash size.
 */
#include "platformdevices/sorvel/WendleDevice.h"

#include <boost/property_tree/xml_parser.hpp>
#include <charconv>
#include <sstream>

#include "core/Log.h"

namespace pt = boost::property_tree;

namespace {

constexpr const char* kConfigurationQuery = "<zml.DeviceConfiguration/>";
constexpr const char* kSubdevicePath = "zml.DeviceConfiguration.SubdeviceConfiguration";

// An unsigned decimal number filling the whole text (surrounding blanks
// allowed); 0 otherwise.
std::uint32_t decimalOrZero(const std::string& text) {
  // Trimming is needed because std::from_chars skips no leading blanks. " 4096\n" gives 4096.
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return 0;
  const auto last = text.find_last_not_of(" \t\r\n");
  std::uint32_t value = 0;
  const char* begin = text.data() + first;
  const char* end = text.data() + last + 1;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // Rejects a partial match as well as an error: "12 KB" stops at the blank and gives 0, and
  // 4294967296 overflows 32 bits and gives 0.
  if (ec != std::errc() || ptr != end) return 0;
  return value;
}

}  // namespace

WendleDevice::WendleDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool skipQuery)
    : SorvelDevice(std::move(host), skipQuery) {}

WendleDevice::WendleDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache)
    : SorvelDevice(std::move(host), cache) {}

WendleDevice::~WendleDevice() { HLOG_DEBUG("~WendleDevice()"); }

void WendleDevice::start() {
  const std::uint32_t size = getExtFlashSize();
  // The comparison keeps the unsigned subtraction from wrapping to a huge length when the flash is
  // smaller than the offset or its size is unknown (0).
  mLogAreaLength = size >= kLogAreaOffset ? size - kLogAreaOffset : 0;
}

std::string WendleDevice::getClassName() { return "WendleDevice"; }

std::uint32_t WendleDevice::getRamSize() { return getMemorySize("RAM"); }

std::uint32_t WendleDevice::getFlashSize() { return getMemorySize("ROM"); }

std::uint32_t WendleDevice::getExtFlashSize() {
  const std::uint32_t nor = getMemorySize("NORFLASH");
  // A NORFLASH entry whose size counted as 0 falls through to NANDFLASH just as a missing one
  // does.
  return nor != 0 ? nor : getMemorySize("NANDFLASH");
}

std::uint32_t WendleDevice::getEepromSize() { return getMemorySize("EEPROM"); }

std::uint32_t WendleDevice::getMemorySize(const std::string& name) {
  // An empty map means "not known yet", so after a failed query, or a reply without usable
  // entries, the next call asks the device again.
  if (mMemorySizes.empty() && !hasOption("firmware.upload")) readMemorySizesFromDevice();
  const auto found = mMemorySizes.find(name);
  return found == mMemorySizes.end() ? 0 : found->second;
}

void WendleDevice::readMemorySizesFromDevice() {
  mMemorySizes.clear();
  std::string text;
  if (getZmlData(kConfigurationQuery, text) != DeviceResult::OK) return;
  if (!parseMemorySizes(text, mMemorySizes))
    HLOG_ERROR("WendleDevice::readMemorySizesFromDevice: Failed to convert to property_tree [%s]",
               text.c_str());
}

bool WendleDevice::parseMemorySizes(const std::string& text, MemorySizes& sizes) {
  // An empty text is no XML document, though the parser takes it.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return false;
  pt::ptree tree;
  try {
    std::istringstream in(text);
    pt::read_xml(in, tree);
  } catch (const std::exception&) {
    return false;
  }
  const auto subdevice = tree.get_child_optional(kSubdevicePath);
  // Well-formed XML without this section is still a success with nothing added, so the caller logs
  // no error.
  if (!subdevice) return true;
  for (const auto& [name, child] : *subdevice) {
    if (name != "Memory") continue;
    const std::string type = child.get("Type", std::string());
    if (type.empty()) continue;
    // Assignment through the index lets a later entry win: RAM listed with 1024 and then 2048 ends
    // as 2048.
    sizes[type] = decimalOrZero(child.get("Bytes", std::string()));
  }
  return true;
}

DeviceResult WendleDevice::doLoadSettings(pt::ptree&) { return DeviceResult::NOT_IMPLEMENTED; }
DeviceResult WendleDevice::doSaveSettings(const pt::ptree&) { return DeviceResult::NOT_IMPLEMENTED; }
DeviceResult WendleDevice::doLoadDevice() { return DeviceResult::NOT_IMPLEMENTED; }
DeviceResult WendleDevice::doSaveDevice() { return DeviceResult::NOT_IMPLEMENTED; }
