// Settings the log library keeps beside the index: the settings saved
// around a firmware update (an XML tree and named binary blocks, recorded
// under the device's "FirmwareUpdateSavings"), the device's and the web
// service's settings as one XML file each per serial, and the settings and
// points-of-interest sync timestamps. Web-service credentials in a settings
// tree never reach these files.
#include <boost/property_tree/xml_parser.hpp>
#include <boost/smart_ptr/scoped_array.hpp>
#include <system_error>

#include "common/Credentials.h"
#include "common/FileUtil.h"
#include "common/PathComponent.h"
#include "core/Log.h"
#include "core/XmlFile.h"
#include "storage/IndexTree.h"
#include "storage/LogLibrary.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace Holvine {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
using IndexTree::childOrAdd;
using IndexTree::firstChild;

// These are element names inside the device node, except the last, which is the root element of
// the saved XML file. Under the first of them the index keeps file paths as text, never the
// settings themselves.
constexpr const char kSavingsNode[] = "FirmwareUpdateSavings";
constexpr const char kSavedSettingsKey[] = "DeviceSettings";
constexpr const char kSavedSettingsRoot[] = "firmwareSavedSettings";

// Dotted paths from the device node: each part is one nested element, which setDeviceTime makes
// where missing.
constexpr const char kSettingsSyncPath[] = "KvSync.Settings.SettingsSyncTimestamp";
constexpr const char kPoisSyncPath[] = "KvSync.PointsOfInterest.PoisSyncTimestamp";

// The name with the part from its last "." on replaced by the extension,
// or the extension appended when it has no "."; cut to a file name's
// length.
std::string withExtension(const std::string& name, const std::string& extension) {
  // Without a "." rfind gives npos, and substr(0, npos) then takes the whole name. The cut to
  // length comes last, once the extension is on.
  return Util::fitPathComponent(name.substr(0, name.rfind('.')) + extension);
}

// A block name becomes part of a file name and a key of the device node:
// one element name without dots, and not the saved settings' own key.
bool isBlockName(const std::string& name) {
  // The setter stores the name as one key, but the getter joins it into a dotted path that
  // deviceText splits: "a.b" would be stored as one child and looked up as "b" inside "a". The
  // reserved key is barred because a block of that name would overwrite the recorded path of the
  // settings XML.
  return IndexTree::isElementName(name) && name.find('.') == std::string::npos &&
         name != kSavedSettingsKey;
}

// The empty string stands for an unknown type; both callers check for it before they build a path,
// which would otherwise be the data directory itself.
std::string settingsFileName(const std::string& serial, int type, const char* operation) {
  const std::string part = IndexTree::fileNamePart(serial);
  if (type == LogLibrary::DeviceSettingsSource)
    return Util::fitPathComponent(part + "_device_settings.xml");
  if (type == LogLibrary::ServerSettingsSource)
    return Util::fitPathComponent(part + "_server_settings.xml");
  HLOG_ERROR("%s: unknown settingsSourceType (%d)", operation, type);
  return "";
}

}  // namespace

// --- Settings saved around a firmware update -----------------------------------

bool LogLibrary::setFirmwareSettingsData(const std::string& serial, const ptree& settings) {
  // Held over the file write and the index change together. writeXmlDurably and other members lock
  // again on this thread, which works because the mutex is recursive.
  Lock lock(mMutex);
  ptree* device = deviceNode(serial);
  if (!device) return false;
  const fs::path file =
      mDataDirectory /
      withExtension("firmware_device_settings_" + IndexTree::fileNamePart(serial), ".xml");
  ptree document;
  // An XML document needs a single root element, so the settings are wrapped in one here and
  // getFirmwareSettingsData unwraps it.
  document.push_back({kSavedSettingsRoot, Util::withoutCredentials(settings)});
  // The file is written before the index names it: when the write fails, the index still holds
  // whatever it recorded before.
  if (!writeXmlDurably(file, document, "LogLibrary: exception catched when writting xml: "))
    return false;
  forgetElementText(device);
  // The path is stored with the data directory in front. recordedFile later accepts it only while
  // its folder still resolves to the current data directory.
  childOrAdd(childOrAdd(*device, kSavingsNode), kSavedSettingsKey).data() = file.string();
  save();
  return true;
}

// The caller's tree is assigned only after a complete read, so a false result leaves it as it was
// passed in.
bool LogLibrary::getFirmwareSettingsData(const std::string& serial, ptree& settings) {
  fs::path file;
  {
    // What the read needs is copied while the index cannot change.
    Lock lock(mMutex);
    if (!deviceNode(serial)) return false;
    const std::string recorded =
        deviceText(serial, std::string(kSavingsNode) + "." + kSavedSettingsKey);
    if (recorded.empty()) return false;
    file = recordedFile(recorded, "LogLibrary::getFirmwareSettingsData");
  }
  std::error_code error;
  // An empty path means recordedFile refused the recorded name. With an error_code, exists reports
  // a failed check as false instead of throwing.
  if (file.empty() || !fs::exists(file, error)) return false;
  try {
    ptree document;
    readXmlFile(file, document, pt::xml_parser::trim_whitespace);
    const auto saved = document.get_child_optional(kSavedSettingsRoot);
    if (!saved) return false;
    settings = *saved;
    return true;
  } catch (const std::exception& e) {
    HLOG_ERROR("LogLibrary: exception catched when reading xml: %s", e.what());
  }
  return false;
}

bool LogLibrary::setFirmwareSettingsNode(const std::string& serial, const std::string& nodeName,
                                         const std::string& data) {
  Lock lock(mMutex);
  ptree* device = deviceNode(serial);
  if (!device) return false;
  if (!isBlockName(nodeName)) {
    HLOG_ERROR("LogLibrary::setFirmwareSettingsNode: refusing block name '%s'", nodeName.c_str());
    return false;
  }
  const fs::path file = mDataDirectory / withExtension("firmware_" + nodeName + "_node_settings_" +
                                                           IndexTree::fileNamePart(serial),
                                                       ".bin");
  try {
    // As with the settings XML, the block goes to disk first, so a failed write returns with the
    // index unchanged.
    mFiles->writeDurably(file, data);
  } catch (const std::exception& e) {
    HLOG_ERROR("LogLibrary: exception catched when writing node settings: %s", e.what());
    return false;
  }
  forgetElementText(device);
  childOrAdd(childOrAdd(*device, kSavingsNode), nodeName).data() = file.string();
  save();
  return true;
}

// Unlike getFirmwareSettingsData, this keeps the lock during the file read as well.
bool LogLibrary::getFirmwareSettingsNode(std::string serial, const std::string& nodeName,
                                         std::string& data) {
  Lock lock(mMutex);
  if (!deviceNode(serial) || !isBlockName(nodeName)) return false;
  const std::string recorded = deviceText(serial, std::string(kSavingsNode) + "." + nodeName);
  if (recorded.empty()) return false;
  const fs::path file = recordedFile(recorded, "LogLibrary::getFirmwareSettingsNode");
  std::error_code error;
  if (file.empty() || !fs::exists(file, error)) return false;
  boost::scoped_array<unsigned char> bytes;
  std::size_t size = 0;
  // A missing file has already returned quietly above; one that exists but is not a regular file,
  // or cannot be read, is logged.
  if (!fs::is_regular_file(file, error) || !Util::readFileToBuffer(file.c_str(), bytes, size)) {
    HLOG_ERROR("LogLibrary: exception catched when reading node settings: cannot read %s",
               file.string().c_str());
    return false;
  }
  // The block is added after what data already holds: "ab" and a block "cd" give "abcd". Passing
  // the size keeps zero bytes inside the block.
  data.append(reinterpret_cast<const char*>(bytes.get()), size);
  return true;
}

// --- Device and service settings -----------------------------------------------

bool LogLibrary::saveSettings(const std::string& serial, const ptree& settings,
                              int settingsSourceType) {
  // Only an empty serial is refused; no device node is looked up, so settings can be stored for a
  // serial the index does not hold.
  if (serial.empty()) return false;
  const std::string name = settingsFileName(serial, settingsSourceType, "LogLibrary::saveSettings");
  if (name.empty()) return false;
  const fs::path file = getDataDirectory() / name;
  HLOG_DEBUG("LogLibrary: saving settings data to %s", file.string().c_str());
  Lock lock(mMutex);
  return writeXmlDurably(file, Util::withoutCredentials(settings),
                         "LogLibrary: exception catched when writing settings xml: ");
}

// An empty tree is the answer for an empty serial, an unknown type, a missing file and a failed
// read alike; callers cannot tell these apart from the result.
LogLibrary::ptree LogLibrary::loadSettings(const std::string& serial, int settingsSourceType) {
  ptree settings;
  if (serial.empty()) return settings;
  const std::string name = settingsFileName(serial, settingsSourceType, "LogLibrary::loadSettings");
  if (name.empty()) return settings;
  const fs::path file = getDataDirectory() / name;
  std::error_code error;
  if (!fs::exists(file, error)) {
    HLOG_DEBUG("LogLibrary: settings existing data not found.");
    return settings;
  }
  HLOG_DEBUG("LogLibrary: loading settings data from %s", file.string().c_str());
  Lock lock(mMutex);
  try {
    readXmlFile(file, settings, pt::xml_parser::trim_whitespace);
  } catch (const std::exception& e) {
    HLOG_ERROR("LogLibrary: exception catched when reading settings xml: %s", e.what());
    // Drops anything the failed read may have left, so that no partial settings are returned.
    settings.clear();
  }
  return settings;
}

// --- Sync timestamps -----------------------------------------------------------

void LogLibrary::setSettingsSyncTimestamp(const std::string& serial, const std::string& time) {
  // One lock spans the change and the save. An empty time makes setDeviceTime store the current
  // UTC time; a text that cannot be stored is logged and the old value stays.
  Lock lock(mMutex);
  setDeviceTime(serial, kSettingsSyncPath, time);
  save();
}

// For an unknown serial the caller's time is left untouched, while a known device without a
// timestamp sets it to the empty string.
void LogLibrary::getSettingsSyncTimestamp(const std::string& serial, std::string& time) {
  Lock lock(mMutex);
  if (deviceNode(serial)) time = deviceText(serial, kSettingsSyncPath);
}

void LogLibrary::setPoisSyncTimestamp(const std::string& serial, const std::string& time) {
  Lock lock(mMutex);
  setDeviceTime(serial, kPoisSyncPath, time);
  save();
}

// Follows the same rule as getSettingsSyncTimestamp: only a known device changes time.
void LogLibrary::getPoisSyncTimestamp(const std::string& serial, std::string& time) {
  Lock lock(mMutex);
  if (deviceNode(serial)) time = deviceText(serial, kPoisSyncPath);
}

}  // namespace Holvine
