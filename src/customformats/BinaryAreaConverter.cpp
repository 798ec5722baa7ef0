// The binary area converters: the area size, the "Apps" image and the
// "CustomModes" image.
#include "customformats/BinaryAreaConverter.h"

#include <cstring>

#include "core/Log.h"
#include "customformats/AreaChecksum.h"
#include "customformats/FieldText.h"
#include "customformats/QuarnelCustomModeConverter.h"

namespace Tessarine {

namespace {

constexpr std::uint32_t kEntryHeader = 32;
constexpr std::size_t kNameSize = 29;

void putLe32(std::uint8_t* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// At most kNameSize bytes of the name; on UTF-8 watches never half a
// character.
std::string fittedName(const std::string& name, bool utf8) {
  if (name.size() <= kNameSize) return name;
  std::size_t cut = kNameSize;
  if (utf8)
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

}  // namespace

BinaryAreaConverter::BinaryAreaConverter(const ptree& settings, const std::string& name)
    : mName(name), mAreas(settings.get_child("zml.BinaryDataAreas", ptree{})) {}

BinaryAreaConverter::BinaryAreaConverter(std::uint32_t size, const std::string& name)
    : mName(name), mAreaSize(size) {}

BinaryAreaConverter::~BinaryAreaConverter() = default;

std::uint32_t BinaryAreaConverter::getAreaStoreSize() {
  if (mAreaSize != 0) return mAreaSize;
  const std::string wanted = getAreaName();
  for (const auto& [key, area] : mAreas) {
    if (key != "BinaryDataArea" || area.get<std::string>("Name", "") != wanted) continue;
    mAreaSize = static_cast<std::uint32_t>(
        Quarnel::Detail::plainDecimal(area.get<std::string>("Size", ""), UINT32_MAX).value_or(0));
  }
  return mAreaSize;
}

std::uint8_t BinaryAreaConverter::lrcChkSize32Sum(const std::uint8_t* bytes,
                                                  std::uint32_t count) const {
  return Tessarine::lrcChkSize32Sum(bytes, count);
}

// --- Apps ------------------------------------------------------------------------

BinaryAreaAppsConverter::BinaryAreaAppsConverter(std::uint32_t size, const std::string& name)
    : BinaryAreaConverter(size, name), mTypeMap{{"generic", 0}, {"guidance", 1}} {}

std::uint8_t BinaryAreaAppsConverter::typeMapping(const std::string& type) const {
  const auto it = mTypeMap.find(type);
  return it == mTypeMap.end() ? 0 : it->second;
}

bool BinaryAreaAppsConverter::convert(const ptree& tree, std::uint8_t* buffer,
                                      std::uint32_t& length) {
  const std::uint64_t size = getAreaStoreSize();
  if (size == 0) {
    HLOG_ERROR("[%s] BinaryAreaAppsConverter::convert: Store size unknown/invalid", mName.c_str());
    return false;
  }
  const auto outOfArea = [&] {
    HLOG_ERROR("[%s] BinaryAreaAppsConverter::convert: Out of Apps FLASH area", mName.c_str());
    return false;
  };
  const std::uint64_t count = tree.size();
  // The count, its checksum and the whole offset table must fit first.
  if (count > 0xFFFF || 8 + 4 * count > size) return outOfArea();
  std::memset(buffer, 0, size);
  buffer[0] = static_cast<std::uint8_t>(count);
  buffer[1] = static_cast<std::uint8_t>(count >> 8);
  buffer[2] = lrcChkSize32Sum(buffer, 2);
  std::uint64_t position = 8 + 4 * count;
  std::uint32_t index = 0;
  for (const auto& [key, app] : tree) {
    // The entry header must fit before it is written.
    if (position + kEntryHeader >= size - 1) return outOfArea();
    const std::uint64_t entry = position;
    putLe32(buffer + 4 + 4 * index, static_cast<std::uint32_t>(entry));
    buffer[entry] = typeMapping(app.get<std::string>("type", "generic"));
    buffer[entry + 1] = static_cast<std::uint8_t>(
        Quarnel::Detail::plainDecimal(app.get<std::string>("activityid", ""), 0xFF).value_or(1));
    const std::string name = fittedName(app.get<std::string>("name", ""), mUtf8);
    std::memcpy(buffer + entry + 3, name.data(), name.size());
    position += kEntryHeader;
    if (const auto bytes = app.get_child_optional("binarydata")) {
      for (const auto& [byteKey, byteNode] : *bytes) {
        const auto value = Quarnel::Detail::plainDecimal(byteNode.data(), 0xFF);
        if (!value) {
          HLOG_ERROR("[%s] BinaryAreaAppsConverter::convert: application %u byte is not a number "
                     "from 0 to 255: %s",
                     mName.c_str(), index, byteNode.data().c_str());
          return false;
        }
        buffer[position++] = static_cast<std::uint8_t>(*value);
        if (position >= size - 1) return outOfArea();
      }
    }
    const std::uint64_t dataStart = entry + kEntryHeader;
    buffer[entry + 2] =
        lrcChkSize32Sum(buffer + dataStart, static_cast<std::uint32_t>(position - dataStart));
    ++index;
  }
  putLe32(buffer + 4 + 4 * count, static_cast<std::uint32_t>(position));
  length = static_cast<std::uint32_t>(position);
  return true;
}

// --- Custom modes ---------------------------------------------------------------

BinaryAreaCustomModesConverter::BinaryAreaCustomModesConverter(std::uint32_t size,
                                                               const std::string& name,
                                                               NspEndDevice* device)
    : BinaryAreaConverter(size, name), mDevice(device) {}

bool BinaryAreaCustomModesConverter::convert(const ptree& tree, std::uint8_t* buffer,
                                             std::uint32_t& length) {
  const std::uint32_t size = getAreaStoreSize();
  if (size == 0) {
    HLOG_ERROR("[%s] BinaryAreaCustomModesConverter::convert: Store size unknown/invalid",
               mName.c_str());
    return false;
  }
  std::memset(buffer, 0, size);
  if (!mDevice) {
    HLOG_ERROR("[%s] BinaryAreaCustomModesConverter::convert: No NspEndDevice", mName.c_str());
    return false;
  }
  Quarnel::QuarnelCustomModeConverter converter(mDevice, mName);
  if (!converter.convertTreeToDevice(tree)) return false;
  length = converter.imageLength();
  if (length > size) {
    HLOG_ERROR("[%s] BinaryAreaCustomModesConverter::convert: CustomModes size larger than "
               "FLASH area",
               mName.c_str());
    return false;
  }
  std::memcpy(buffer, converter.image(), length);
  return true;
}

}  // namespace Tessarine
