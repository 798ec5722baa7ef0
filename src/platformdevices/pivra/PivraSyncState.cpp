// The third-generation watch's sync state, web-service credentials and
// satellite prediction data: the values of its markup tree read and
// written one path at a time, the credentials in one path set, and the
// GPS and GLONASS data written into their binary areas with the data's
// checksum. No credential value reaches a log line.
#include <boost/property_tree/xml_parser.hpp>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "common/FileUtil.h"
#include "core/Log.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "platformdevices/pivra/PivraTasks.h"
#include "tasks/NspAppTasks.h"
#include "tasks/NspPathTasks.h"
#include "tasks/NspSettingsTasks.h"
#include "vexa/ZmlParser.h"

namespace pt = boost::property_tree;

namespace {

constexpr const char* kCredentialsKey = "zml.DeviceSettings.Personal.KestrovaCredentials";
// A message of its header alone encodes nothing.
constexpr std::size_t kEmptyMessageSize = 8;

// Reads the query and puts the key of the answer into value: the read's
// result (value unchanged unless OK); an answer without the key throws
// the tree's path error.
template <typename T>
DeviceResult readPath(PivraDevice& device, const char* queried, const char* key, T& value) {
  std::string reply;
  const DeviceResult result = device.getZmlData(PivraDevice::completeElement(queried), reply);
  if (result != DeviceResult::OK) return result;
  pt::ptree answer;
  std::istringstream in(reply);
  pt::read_xml(in, answer, pt::xml_parser::trim_whitespace);
  value = answer.get<T>(key);
  return DeviceResult::OK;
}

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

DeviceResult PivraDevice::getSettingsSyncTimestamp(std::string& timestamp) {
  return readPath(*this, kSettingsStatusKey, kKvSyncTimestampKey, timestamp);
}

DeviceResult PivraDevice::setSettingsSyncTimestamp(const std::string& timestamp) {
  return setZmlData(valueElement(kKvSyncTimestampKey, timestamp));
}

DeviceResult PivraDevice::getPoisSyncTimestamp(std::string& timestamp) {
  return readPath(*this, kPoisSyncStatusKey, kPoisSyncTimestampKey, timestamp);
}

DeviceResult PivraDevice::setPoisSyncTimestamp(const std::string& timestamp) {
  return setZmlData(valueElement(kPoisSyncTimestampKey, timestamp));
}

DeviceResult PivraDevice::getSettingsKvSyncedStatus(bool& synced) {
  return readPath(*this, kIsKvSyncedKey, kIsKvSyncedKey, synced);
}

DeviceResult PivraDevice::setSettingsKvSyncedStatus(bool& synced) {
  return setZmlData(valueElement(kIsKvSyncedKey, boolText(synced)));
}

DeviceResult PivraDevice::getPoisKvSyncedStatus(bool& synced) {
  return readPath(*this, kPoisKvSyncedKey, kPoisKvSyncedKey, synced);
}

DeviceResult PivraDevice::setPoisKvSyncedStatus(bool synced) {
  return setZmlData(valueElement(kPoisKvSyncedKey, boolText(synced)));
}

std::uint32_t PivraDevice::getLogBookInfoUnSyncedKvLogCount() {
  std::uint32_t count = 0;
  if (readPath(*this, kUnSyncedLogCountKey, kUnSyncedLogCountKey, count) != DeviceResult::OK)
    return 0;
  return count;
}

// --- Credentials -------------------------------------------------------------

DeviceResult PivraDevice::saveKVCredentials(const std::string& user, const std::string& key) {
  return reported([&] {
    HLOG_DEBUG("PivraDevice::saveKVCredentials");
    pt::ptree tree;
    tree.put(kKvUserNameKey, user);
    tree.put(kKvUserKeyKey, key);
    BZML::ZmlParser parser(getDescriptors());
    std::uint64_t size = 0;
    try {
      size = parser.encode(tree, "", 0);
    } catch (const std::exception&) {
      size = 0;  // the encoder's message may hold the values: not logged
    }
    if (size <= kEmptyMessageSize || parser.getData().size() <= kEmptyMessageSize) {
      HLOG_ERROR("PivraDevice::saveKVCredentials: could not encode credentials");
      return DeviceResult::ERROR;
    }
    const std::vector<std::uint8_t> bytes = parser.getData();
    Task::NSP::PathSet task(bytes.data(), static_cast<std::uint32_t>(bytes.size()), this);
    const DeviceResult written = run(task);
    if (written != DeviceResult::OK) {
      HLOG_ERROR("PivraDevice::saveKVCredentials: Failed to write");
      return written;
    }
    return DeviceResult::OK;
  });
}

DeviceResult PivraDevice::loadKVCredentials(pt::ptree& tree) {
  return locked([&] {
    HLOG_DEBUG("PivraDevice::loadKVCredentials");
    pt::ptree answer;
    const DeviceResult result =
        readZmlQuery(completeElement(kCredentialsKey), answer, "loadKVCredentials");
    if (result != DeviceResult::OK) return result;
    tree.put_child(kCredentialsKey, answer.get_child(kCredentialsKey, pt::ptree{}));
    return DeviceResult::OK;
  });
}

DeviceResult PivraDevice::loadKVCredentials(std::string& user, std::string& key) {
  HLOG_DEBUG("PivraDevice::loadKVCredentials");
  pt::ptree tree;
  const DeviceResult result = loadKVCredentials(tree);
  if (result != DeviceResult::OK) return result;
  user = tree.get<std::string>(kKvUserNameKey, "");
  key = tree.get<std::string>(kKvUserKeyKey, "");
  return DeviceResult::OK;
}

// --- Satellite data ------------------------------------------------------------

DeviceResult PivraDevice::updateSgee(const std::uint8_t* data, std::uint32_t length) {
  return updateSgeeFile(data, length, "GpsSGEE");
}

DeviceResult PivraDevice::updateGlonass(const std::uint8_t* data, std::uint32_t length) {
  return updateSgeeFile(data, length, "GlonassSGEE");
}


DeviceResult PivraDevice::updateSgeeFile(const std::uint8_t* data, std::uint32_t length,
                                         const std::string& name) {
  return reported([&] {
    pt::ptree tree = mDeviceTree;
    bool found = false;
    const pt::ptree* area = &findBinaryArea(found, tree, name);
    if (!found) {
      const DeviceResult read = getBinaryAreas(tree);
      if (read != DeviceResult::OK) return read;
      area = &findBinaryArea(found, tree, name);
      if (!found) {
        HLOG_ERROR("PivraDevice::updateSgeeFile: no area named %s", name.c_str());
        return DeviceResult::ERROR;
      }
    }
    HLOG_DEBUG("PivraDevice::updateSgeeFile: found sgee area named %s", name.c_str());
    const std::uint32_t address = areaNumber(*area, "Address").value_or(0);
    const std::uint32_t size = areaNumber(*area, "Size").value_or(0);
    if (address == 0 || size == 0) {
      HLOG_ERROR("PivraDevice::updateSgeeFile: area %s has no address or size", name.c_str());
      return DeviceResult::ERROR;
    }
    // The finalize names the checksum of all the data: data the area
    // cannot hold whole is refused before anything is written.
    if (length > size) {
      HLOG_ERROR("PivraDevice::updateSgeeFile: %u bytes do not fit the %u-byte area %s", length,
                 size, name.c_str());
      return DeviceResult::NOT_VALID_DATA;
    }
    const std::string fresh = Util::calcChecksum(data, length);
    const std::string current =
        area->get<std::string>("ChecksumDevice", area->get<std::string>("Checksum", ""));
    if (fresh == current) HLOG_INFO("PivraDevice::updateSgeeFile: checksums matches");

    Task::NSP::NspTaskWritePmemRaw write(address, data, length, this);
    DeviceResult result = run(write);
    if (result != DeviceResult::OK) {
      HLOG_ERROR("PivraDevice::updateSgeeFile: write failed: %s",
                 Task::DeviceTask::taskResultStr(write.getResult()));
      return result;
    }
    Task::NSP::NspTaskWritePmemRawFinalizeWithChecksum finalize(address, fresh, this);
    result = run(finalize);
    if (result != DeviceResult::OK) {
      HLOG_ERROR("PivraDevice::updateSgeeFile: finalize failed: %s",
                 Task::DeviceTask::taskResultStr(finalize.getResult()));
      return result;
    }
    HLOG_INFO("PivraDevice::updateSgeeFile: succeeded to location %u", address);
    return DeviceResult::OK;
  });
}
