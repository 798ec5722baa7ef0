// The third-generation watch's settings: the load of its settings, log
// book summary, points of interest and binary area list into one tree,
// and the save of settings, points and changed area images, which the
// watch then verifies by their checksums.
#include <exception>
#include <string>
#include <vector>

#include "core/Log.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "tasks/NspSettingsTasks.h"
#include "vexa/ZmlParser.h"

namespace pt = boost::property_tree;

namespace {

enum LoadPart : std::uint32_t {
  kLoadSettings = 1,
  kLoadPois = 2,
  kLoadLogBook = 4,
  kLoadAreas = 8,
  kLoadAll = 15,
};

// Ends the weighted progress of an operation on every way out.
struct ProgressScope {
  PivraDevice& device;
  ProgressScope(PivraDevice& d, std::uint32_t total) : device(d) {
    device.progressHandler().clear();
    device.setupProgress(total);
  }
  ~ProgressScope() { device.progressHandler().clear(); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
};

}  // namespace

DeviceResult PivraDevice::doLoadSettings(pt::ptree& settings) {
  return loadSettings(settings, kLoadAll);
}

DeviceResult PivraDevice::loadSettings(pt::ptree& tree, std::uint32_t mask) {
  const OperationLock lock = lockOperations();
  const DeviceResult descriptors = loadDescriptor(false);
  if (descriptors != DeviceResult::OK) return descriptors;
  ProgressScope progress(*this, 100);
  DeviceResult pending = DeviceResult::OK;

  mProgressHandler.setNewPhase(25);
  if (mask & kLoadSettings) {
    const DeviceResult result = loadZmlSettings(tree);
    if (result != DeviceResult::OK) return result;
  }
  mProgressHandler.setNewPhase(25);
  if (mask & kLoadLogBook) {
    const DeviceResult result = loadZmlLogBookInfo(tree);
    if (result != DeviceResult::OK) return result;
  }
  mProgressHandler.setNewPhase(20);
  if (mask & kLoadPois) {
    const DeviceResult result = loadZmlPOIs(tree);
    if (result == DeviceResult::NOT_VALID_DATA)
      pending = result;
    else if (result != DeviceResult::OK)
      return result;
  }
  mProgressHandler.setNewPhase(25);
  if (mask & kLoadAreas) {
    const DeviceResult result = getZmlBinaryAreas(tree);
    if (result != DeviceResult::OK) return result;
    pending = DeviceResult::OK;
  }
  return pending;
}

DeviceResult PivraDevice::loadZmlSettings(pt::ptree& tree) {
  HLOG_DEBUG("PivraDevice: use ZML settings loading");
  Task::NSP::SettingsLoad load(this);
  load.mProgressCB = &ProgressHandler::progressCB;
  load.mProgressContext = &mProgressHandler;
  const Task::TaskResult result = load.runTask();
  if (result != Task::TaskResult::OK) {
    HLOG_ERROR("PivraDevice::loadZmlSettings: Failed to read settings");
    return taskResultToDeviceResult(result);
  }
  try {
    BZML::ZmlParser parser(getDescriptors());
    const pt::ptree decoded = parser.decode(load.getData(), load.getDataSize());
    if (const auto settings = decoded.get_child_optional(kDeviceSettingsKey))
      tree.put_child(kDeviceSettingsKey, *settings);
    if (decoded.get_child_optional(kCustomizationsKey)) mCustomizations = true;
  } catch (const std::exception&) {
    HLOG_ERROR("PivraDevice::loadZmlSettings: Failed to decode");
    return DeviceResult::NOT_VALID_DATA;
  }
  return DeviceResult::OK;
}

DeviceResult PivraDevice::getZmlBinaryAreas(pt::ptree& tree) {
  Task::NSP::GetBinaryAreas load(this);
  load.mProgressCB = &ProgressHandler::progressCB;
  load.mProgressContext = &mProgressHandler;
  const Task::TaskResult result = load.runTask();
  if (result != Task::TaskResult::OK) {
    HLOG_ERROR("PivraDevice::getZmlBinaryAreas: Failed to read binary areas");
    return taskResultToDeviceResult(result);
  }
  try {
    BZML::ZmlParser parser(getDescriptors());
    const pt::ptree decoded = parser.decode(load.getData(), load.getDataSize());
    if (const auto areas = decoded.get_child_optional("zml")) tree.put_child(kBinaryAreasKey, *areas);
  } catch (const std::exception&) {
    HLOG_ERROR("PivraDevice::getZmlBinaryAreas: Failed to decode");
    return DeviceResult::NOT_VALID_DATA;
  }
  return DeviceResult::OK;
}

DeviceResult PivraDevice::getBinaryAreas(pt::ptree& tree) {
  const OperationLock lock = lockOperations();
  const DeviceResult descriptors = loadDescriptor(false);
  if (descriptors != DeviceResult::OK) return descriptors;
  return getZmlBinaryAreas(tree);
}

DeviceResult PivraDevice::getBinaryAreaTree(pt::ptree& tree) {
  const DeviceResult result = getBinaryAreas(tree);
  if (result != DeviceResult::OK) return result;
  if (auto areas = tree.get_child_optional(kBinaryAreasKey)) {
    for (auto& [key, area] : *areas) {
      area.put("ChecksumDevice", area.get<std::string>("Checksum", ""));
      area.put("ChecksumServer", "");
      area.put("PathToFile", "");
      area.erase("Checksum");
    }
  }
  return DeviceResult::OK;
}
