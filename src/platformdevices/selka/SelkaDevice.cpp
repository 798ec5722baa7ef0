// SelkaDevice: identity, fixed sizes, the settings through the device's
// own descriptors, and the log download over its three log directories.
#include "platformdevices/selka/SelkaDevice.h"

#include <exception>
#include <functional>

#include "core/Log.h"
#include "devlogs/FatImage.h"
#include "storage/LogLibrary.h"
#include "tasks/NspDeviceCommands.h"
#include "tasks/NspSettingsTasks.h"
#include "vexa/ZmlParser.h"

namespace pt = boost::property_tree;
using Task::TaskResult;

SelkaDevice::SelkaDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool skipQuery)
    : NspEndDevice(std::move(host), skipQuery) {}

SelkaDevice::SelkaDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache)
    : NspEndDevice(std::move(host), cache) {}

SelkaDevice::SelkaDevice(const NspExtendedDeviceInfo& info,
                         std::shared_ptr<Tessarine::ProtocolHost> host)
    : NspEndDevice(info, std::move(host)) {}

SelkaDevice::~SelkaDevice() = default;

bool SelkaDevice::isValid() { return true; }
std::string SelkaDevice::getClassName() { return "SelkaDevice"; }
std::string SelkaDevice::getDeviceFamily() { return "Selka"; }
std::uint32_t SelkaDevice::getRamSize() { return kRamSize; }
std::uint32_t SelkaDevice::getFlashSize() { return kFlashSize; }
std::uint32_t SelkaDevice::getExtFlashSize() { return kExtFlashSize; }
std::uint32_t SelkaDevice::getEepromSize() { return kEepromSize; }
bool SelkaDevice::isFileSystemDiveComputer() { return true; }

DeviceResult SelkaDevice::doReadRam(std::uint32_t, std::uint8_t*, std::uint32_t) {
  return DeviceResult::NOT_IMPLEMENTED;
}

DeviceResult SelkaDevice::doReadFlash(std::uint32_t, std::uint8_t*, std::uint32_t) {
  return DeviceResult::NOT_IMPLEMENTED;
}

DeviceResult SelkaDevice::doSetExtFlash(const std::uint8_t* image, std::uint32_t length) {
  if (!image) length = 0;
  mExtFlash.assign(image, image + length);
  return DeviceResult::OK;
}

DeviceResult SelkaDevice::doSaveDevice() { return DeviceResult::NOT_IMPLEMENTED; }

DeviceResult SelkaDevice::doRestart() {
  Task::NSP::SystemReset reset(this);
  return run(reset) == DeviceResult::OK ? DeviceResult::OK : DeviceResult::ERROR;
}

DeviceResult SelkaDevice::resetDevice() {
  return locked([&] { return doRestart(); });
}

bool SelkaDevice::getLogEntries(std::string&) { return true; }
bool SelkaDevice::getLogEntry(unsigned, std::string&) { return true; }
bool SelkaDevice::processLog(pt::ptree&, bool) { return true; }

// --- Settings ------------------------------------------------------------------

namespace {

// Teaches the parser the descriptors the load collected; false after the
// ERROR line "SelkaDevice::<operation>: Failed to decode descriptors".
bool learnDescriptors(BZML::ZmlParser& parser, const Task::NSP::DescriptorLoad& descriptors,
                      const char* operation) {
  try {
    parser.decode(descriptors.getData(), descriptors.getDataSize());
    return true;
  } catch (const std::exception&) {
    HLOG_ERROR("SelkaDevice::%s: Failed to decode descriptors", operation);
    return false;
  }
}

}  // namespace

DeviceResult SelkaDevice::doLoadSettings(pt::ptree& settings) {
  HLOG_DEBUG("SelkaDevice::loadSettings");
  Task::NSP::DescriptorLoad descriptors(this);
  const DeviceResult described = run(descriptors);
  if (described != DeviceResult::OK) return described;
  Task::NSP::SettingsLoad load(this);
  const DeviceResult loaded = run(load);
  if (loaded != DeviceResult::OK) return loaded;

  BZML::ZmlParser parser;
  if (!learnDescriptors(parser, descriptors, "loadSettings")) return DeviceResult::NOT_VALID_DATA;
  pt::ptree decoded;
  try {
    decoded = parser.decode(load.getData(), load.getDataSize());
  } catch (const std::exception&) {
    HLOG_ERROR("SelkaDevice::loadSettings: Failed to decode content");
    return DeviceResult::NOT_VALID_DATA;
  }
  if (decoded.get_child_optional("zml.DeviceSettings"))
    settings.put_child("zml", decoded.get_child("zml"));
  return DeviceResult::OK;
}

DeviceResult SelkaDevice::doSaveSettings(const pt::ptree& settings) {
  HLOG_DEBUG("SelkaDevice::saveSettings");
  Task::NSP::DescriptorLoad descriptors(this);
  const DeviceResult described = run(descriptors);
  if (described != DeviceResult::OK) return described;
  BZML::ZmlParser parser;
  if (!learnDescriptors(parser, descriptors, "saveSettings")) return DeviceResult::NOT_VALID_DATA;
  const char* what = nullptr;
  if (settings.get_child_optional("zml.DeviceSettings"))
    what = "settings";
  else if (settings.get_child_optional("zml.Plans"))
    what = "plans";
  if (!what) {
    HLOG_DEBUG(
        "SelkaDevice::saveSettings: Not saving settings to device because they are not "
        "available.");
    return DeviceResult::OK;
  }
  // One message carries the whole tree, settings and plans together. A
  // message that decodes to neither holds nothing of the tree the
  // descriptors know: it could not be encoded.
  bool encoded = false;
  try {
    const std::uint64_t size = parser.encode(settings, "", 0);
    if (size > 0 && size <= UINT32_MAX) {
      const pt::ptree back = parser.decode(parser.getData().data(), parser.getData().size());
      encoded = back.get_child_optional("zml.DeviceSettings") || back.get_child_optional("zml.Plans");
    }
  } catch (const std::exception& e) {
    HLOG_ERROR("SelkaDevice::saveSettings: encoding failed: %s", e.what());
  }
  if (!encoded) {
    HLOG_ERROR("SelkaDevice::saveSettings: could not encode %s", what);
    return DeviceResult::NOT_VALID_DATA;
  }
  const std::vector<std::uint8_t>& message = parser.getData();
  Task::NSP::SettingsSave save(message.data(), static_cast<std::uint32_t>(message.size()), this);
  return run(save);
}

// --- Logs ----------------------------------------------------------------------

namespace {

// The device's own file operations as the download's file source, run
// with the operation lock already held.
class DeviceFiles : public SelkaLogs::FileSource {
 public:
  using List = std::function<DeviceResult(const std::string&,
                                          std::vector<SelkaLogs::DirEntry>&)>;
  using Read = std::function<DeviceResult(const std::string&, std::vector<std::uint8_t>&)>;
  DeviceFiles(List list, Read read) : mList(std::move(list)), mRead(std::move(read)) {}
  DeviceResult listDirectory(const std::string& path,
                             std::vector<SelkaLogs::DirEntry>& entries) override {
    return mList(path, entries);
  }
  DeviceResult readFile(const std::string& path, std::vector<std::uint8_t>& bytes) override {
    return mRead(path, bytes);
  }

 private:
  List mList;
  Read mRead;
};

}  // namespace

Holvine::LogLibrary* SelkaDevice::downloadLibrary() {
  return mLogLibrary ? mLogLibrary : getContext().logLibrary;
}

DeviceResult SelkaDevice::processLogDirectory(const std::string& directory,
                                              const std::string& kind) {
  return locked([&] { return doProcessLogDirectory(directory, kind); });
}

DeviceResult SelkaDevice::doProcessLogDirectory(const std::string& directory,
                                                const std::string& kind) {
  if (!SelkaLogs::findLogKind(kind)) {
    HLOG_ERROR("SelkaDevice::processLogDirectory: unknown log kind %s", kind.c_str());
    return DeviceResult::ERROR;
  }
  const pt::ptree info = getDeviceInfoTree();
  mDeviceTree.clear();
  mDeviceTree.put_child("device", info);
  DeviceFiles files(
      [this](const std::string& path, std::vector<SelkaLogs::DirEntry>& entries) {
        return doGetDirectoryEntries(path, entries);
      },
      [this](const std::string& path, std::vector<std::uint8_t>& bytes) {
        return doLoadFile(path, bytes);
      });
  const SelkaLogs::LogKind& logKind = *SelkaLogs::findLogKind(kind);
  return LogDownload::stream(downloadLibrary(), info, getSerialNumber(), progressReporter(),
                             "Selka", [&](LogDownload::Stream& logs) {
                               return SelkaLogs::readLogDirectory(files, logs, directory, logKind);
                             });
}

bool SelkaDevice::isLogRead(const std::string& fileName) {
  Holvine::LogLibrary* library = downloadLibrary();
  return library && SelkaLogs::isLogRead(*library, getSerialNumber(), fileName);
}

DeviceResult SelkaDevice::loadKind(const char* kind) {
  return doProcessLogDirectory(SelkaLogs::findLogKind(kind)->directory, kind);
}

DeviceResult SelkaDevice::doLoadEventLogs() { return loadKind("event"); }
DeviceResult SelkaDevice::doLoadRndLogs() { return loadKind("rnd"); }
DeviceResult SelkaDevice::doLoadDiveLogs() { return loadKind("dive"); }

DeviceResult SelkaDevice::doLoadDevice() {
  // The three directories share the operation's scale.
  ProgressReporter& progress = progressReporter();
  progress.weighStages(3);
  progress.nextStage(1);
  const DeviceResult events = doLoadEventLogs();
  progress.nextStage(1);
  const DeviceResult rnd = doLoadRndLogs();
  progress.nextStage(1);
  const DeviceResult dives = doLoadDiveLogs();
  const bool allFailed =
      events != DeviceResult::OK && rnd != DeviceResult::OK && dives != DeviceResult::OK;
  return allFailed ? DeviceResult::ERROR : DeviceResult::OK;
}
