// The third-generation watch's binary data areas: finding an area in a
// tree, naming the file of its new image, keeping an image that differs
// from the watch's, and reading an area into a file.
#include <boost/lexical_cast.hpp>
#include <exception>
#include <string>
#include <vector>

#include "common/DurableFiles.h"
#include "common/FileUtil.h"
#include "common/PathComponent.h"
#include "core/Log.h"
#include "storage/LogLibrary.h"
#include "platformdevices/pivra/PivraDevice.h"

namespace pt = boost::property_tree;

namespace {

const std::string kUnknownChecksum(64, 'F');

}  // namespace

std::optional<std::uint32_t> PivraDevice::areaNumber(const pt::ptree& area, const char* key) {
  const auto text = area.get_optional<std::string>(key);
  if (!text || text->empty() || (*text)[0] == '-') return std::nullopt;
  try {
    return boost::lexical_cast<std::uint32_t>(*text);
  } catch (const boost::bad_lexical_cast&) {
    return std::nullopt;
  }
}

pt::ptree& PivraDevice::findBinaryArea(bool& found, pt::ptree& tree, const std::string& name) {
  found = false;
  auto areas = tree.get_child_optional(kBinaryAreasKey);
  if (!areas) {
    HLOG_DEBUG("findBinaryArea: No BinaryDataAreas found.");
    return tree;
  }
  for (auto& [key, area] : *areas) {
    const auto areaName = area.get_optional<std::string>("Name");
    if (!areaName) {
      HLOG_ERROR("findBinaryArea: failed.");
      return tree;
    }
    if (*areaName == name) {
      found = true;
      return area;
    }
  }
  HLOG_DEBUG("findBinaryArea: no such area found (%s).", name.c_str());
  return tree;
}

pt::ptree PivraDevice::getBinaryArea(const pt::ptree& tree, const std::string& name) {
  const auto areas = tree.get_child_optional(kBinaryAreasKey);
  if (!areas) {
    HLOG_ERROR("getBinaryArea: No BinaryDataAreas found.");
    return {};
  }
  for (const auto& [key, area] : *areas) {
    const auto areaName = area.get_optional<std::string>("Name");
    if (!areaName) {
      HLOG_ERROR("getBinaryArea: failed.");
      return {};
    }
    if (*areaName == name) return area;
  }
  HLOG_DEBUG("getBinaryArea: no such area found (%s).", name.c_str());
  return {};
}

DeviceResult PivraDevice::setBinaryAreaFile(pt::ptree& tree, const std::string& name,
                                            const std::string& path) {
  bool found = false;
  pt::ptree& area = findBinaryArea(found, tree, name);
  if (!found) return DeviceResult::ERROR;
  area.put("PathToFile", path);
  area.put("ChecksumServer", kUnknownChecksum);
  return DeviceResult::OK;
}

bool PivraDevice::isStoreFile(const std::string& fileName) {
  try {
    return logLibrary().isStoreFile(fileName);
  } catch (const std::exception&) {
    return false;  // no library: no stored file to keep
  }
}

void PivraDevice::handleBinArea(pt::ptree& workTree, const std::string& name,
                                const std::uint8_t* data, std::uint32_t length) {
  const std::filesystem::path& directory = getContext().dataDirectory;
  if (directory.empty() || !Util::isSafePathComponent(name + ".bin")) {
    HLOG_ERROR("PivraDevice::handleBinArea Can't write binary data area to file");
    return;
  }
  auto areas = workTree.get_child_optional(kBinaryAreasKey);
  if (!areas) return;
  pt::ptree* area = nullptr;
  for (auto& [key, candidate] : *areas)
    if (candidate.get<std::string>("Name", "NoName") == name) {
      area = &candidate;
      break;
    }
  if (!area) return;
  const auto device = area->get_optional<std::string>("Checksum");
  if (!device) {
    HLOG_ERROR("PivraDevice::handleBinArea: area %s has no checksum", name.c_str());
    return;
  }
  const std::string fresh = Util::calcChecksum(data, length);
  HLOG_DEBUG("Area %s reqChecksum %s vs rspChecksum %s. Compared to %d ", name.c_str(),
             device->c_str(), fresh.c_str(), fresh.compare(*device));
  if (fresh == *device) return;
  const std::filesystem::path path = directory / (name + ".bin");
  if (isStoreFile(path.filename().string())) {
    HLOG_ERROR("PivraDevice::handleBinArea: area %s would replace the stored file %s; refused",
               name.c_str(), path.filename().string().c_str());
    area->erase("PathToFile");
    area->put("ChecksumServer", std::string());
    return;
  }
  try {
    durableFiles()->writeDurably(
        path, std::string(reinterpret_cast<const char*>(data), length));
  } catch (const std::exception& e) {
    HLOG_ERROR("PivraDevice::handleBinArea Can't write binary data area to file (%s)", e.what());
    return;
  }
  area->put("ChecksumDevice", *device);
  area->erase("Checksum");
  area->put("ChecksumServer", fresh);
  area->put("PathToFile", path.string());
}

DeviceResult PivraDevice::loadBinaryAreaToFile(const pt::ptree& tree, const std::string& name,
                                               const std::string& path) {
  const pt::ptree area = getBinaryArea(tree, name);
  if (area.empty()) return DeviceResult::ERROR;
  const auto size = areaNumber(area, "Size");
  const auto address = areaNumber(area, "Address");
  // The watch's numbers: the area lies within its external flash.
  if (!size || !address || *size > getExtFlashSize()) {
    HLOG_ERROR("PivraDevice::loadBinaryAreaToFile: area %s has no usable size or address",
               name.c_str());
    return DeviceResult::ERROR;
  }
  std::vector<std::uint8_t> bytes(*size);
  const DeviceResult result = readRawMemory(*address, bytes.data(), *size);
  if (result != DeviceResult::OK) return result;
  try {
    durableFiles()->writeDurably(
        path, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const std::exception& e) {
    HLOG_ERROR("PivraDevice::loadBinaryAreaToFile: %s", e.what());
    return DeviceResult::ERROR;
  }
  return DeviceResult::OK;
}
