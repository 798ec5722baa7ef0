// The GPS sensor pod: its sizes, the tone byte of its settings set, the
// sport mode and satellite data writes, and the log download.
#include "platformdevices/sorvel/NavpuckDevice.h"

#include <vector>

#include "common/DateTime.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "customformats/QuarnelCustomModeConverter.h"
#include "devicebase/LogDownload.h"
#include "platformdevices/sorvel/QuarnelLegacySettings.h"
#include "platformdevices/sorvel/SorvelSgee.h"
#include "tasks/NspAppTasks.h"

namespace pt = boost::property_tree;
namespace Q = Tessarine::Quarnel;
using namespace Tessarine::Serialization;

const StructMap NavpuckDevice::navpuckSettings[2] = {
    {"device.audio.tones.tonesmode", kToneModeOffset, TYPE_UINT8, 1, Unit::None},
    {nullptr, 0, TYPE_END, 0, Unit::None},
};

namespace {

constexpr const char* kToneModeKey = "custom_modes.custom_mode.settings.tonesmode";

// The ERROR line of a failed request (the task's own result), and the
// request's device result.
DeviceResult failed(const char* name, const Task::DeviceTask& task, DeviceResult result) {
  HLOG_ERROR("%s failed with result %d (%s)", name, static_cast<int>(task.getResult()),
             Task::DeviceTask::taskResultStr(task.getResult()));
  return result;
}

}  // namespace

NavpuckDevice::NavpuckDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool skipQuery)
    : SorvelDevice(std::move(host), skipQuery) {
  mLogAreaLength = kLogAreaLength;
}

NavpuckDevice::NavpuckDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache)
    : SorvelDevice(std::move(host), cache) {
  mLogAreaLength = kLogAreaLength;
}

NavpuckDevice::~NavpuckDevice() = default;

std::string NavpuckDevice::getClassName() { return "NavpuckDevice"; }
std::uint32_t NavpuckDevice::getRamSize() { return 16384; }
std::uint32_t NavpuckDevice::getFlashSize() { return 0x40000; }
std::uint32_t NavpuckDevice::getExtFlashSize() { return 0x400000; }

// --- Settings ----------------------------------------------------------------

DeviceResult NavpuckDevice::doLoadSettings(pt::ptree& tree) {
  Task::NSP::NspTaskAppReadSettings<Q::Legacy_1_8_SettingsSet> read(this);
  const DeviceResult result = run(read);
  if (result != DeviceResult::OK) return failed("NspTaskAppReadSettings", read, result);
  const Q::Legacy_1_8_SettingsSet set = read.settings();
  tree.put_child("settings", StructToTree(navpuckSettings, set.bytes));
  return DeviceResult::OK;
}

DeviceResult NavpuckDevice::doSaveSettings(const pt::ptree& tree) {
  Q::Legacy_1_8_SettingsSet set{};
  if (!TreeToStruct(navpuckSettings, set.bytes, tree.get_child("settings")))
    return DeviceResult::ERROR;
  if (!tree.get_child_optional(kToneModeKey)) {
    HLOG_DEBUG("NavpuckDevice::saveSettings: custom modes including tone setting not changed, "
               "not writing device settings");
    return DeviceResult::OK;
  }
  // Only the tone mode is the host's: every other byte goes as 0.
  set = Q::Legacy_1_8_SettingsSet{};
  const auto tone = tree.get_optional<unsigned>(kToneModeKey);
  set.bytes[kToneModeOffset] = tone && *tone <= 0xFF ? static_cast<std::uint8_t>(*tone) : 1;
  HLOG_DEBUG("NavpuckDevice::saveSettings: saving settings with tone setting (%d) taken from "
             "custom modes", set.bytes[kToneModeOffset]);
  Task::NSP::NspTaskAppWriteSettings<Q::Legacy_1_8_SettingsSet> write(set, this);
  const DeviceResult result = run(write);
  if (result != DeviceResult::OK) return failed("NspTaskAppWriteSettings", write, result);
  return DeviceResult::OK;
}

// --- Sport modes and satellite data --------------------------------------------

DeviceResult NavpuckDevice::saveCustomModes(const pt::ptree& tree) {
  return reported([&] { return doSaveCustomModes(tree); });
}

DeviceResult NavpuckDevice::doSaveCustomModes(const pt::ptree& tree) {
  Q::QuarnelCustomModeConverter converter(this, "");
  if (!converter.convertTreeToDevice(tree)) return DeviceResult::ERROR;
  Task::NSP::NspTaskEraseCustomModes erase(this);
  DeviceResult result = run(erase);
  if (result != DeviceResult::OK) return failed("NspTaskEraseCustomModes", erase, result);
  Task::NSP::NspTaskWriteCustomModes write(converter.image(), converter.imageLength(), this);
  result = run(write);
  if (result != DeviceResult::OK) return failed("NspTaskWriteCustomModes", write, result);
  Task::NSP::NspTaskValidateCustomModes validate(this);
  result = run(validate);
  if (result != DeviceResult::OK) return failed("NspTaskValidateCustomModes", validate, result);
  return DeviceResult::OK;
}

DeviceResult NavpuckDevice::updateSgee(const std::uint8_t* data, std::uint32_t length) {
  return reported([&] { return Sorvel::writeAndActivateSgee(*this, data, length); });
}

// --- Device load and save --------------------------------------------------------

void NavpuckDevice::removeBarometricFields(pt::ptree& log) {
  const auto header = log.get_child_optional("header");
  if (!header) return;
  for (const char* key : {"Ascent", "Descent", "AscentTime", "DescentTime"})
    header->erase(key);  // every child of that key
}

DeviceResult NavpuckDevice::doLoadDevice() {
  mDeviceTree.put_child("device", getDeviceInfoTree());
  const DeviceResult settings = doLoadSettings(mDeviceTree);
  if (settings != DeviceResult::OK) return settings;

  // The logs are all read and decoded before any is stored, so a device
  // that fails part-way leaves the library as it was.
  return LogDownload::run(
      *this, progressReporter(), downloadLibrary(),
      [this](std::vector<Holvine::LogLibrary::DeviceLog>& logs) {
        pt::ptree read;
        try {
          loadExerciseLogsDump(read);
        } catch (const DeviceException& e) {
          HLOG_ERROR("NavpuckDevice: loadExerciseLogs failed with exception: %s", e.what());
          return DeviceResult::ERROR;
        }
        for (auto& [key, tree] : read) {
          if (key != "log") continue;
          Holvine::LogLibrary::DeviceLog log;
          log.start = Util::StringToTime(tree.get<std::string>("header.DateTime"));
          removeBarometricFields(tree);
          log.tree = std::move(tree);
          // Logs of one second keep apart by their fractions; the number
          // counts the logs this download stored.
          log.fractionInName = true;
          log.numbered = true;
          logs.push_back(std::move(log));
        }
        return DeviceResult::OK;
      });
}

DeviceResult NavpuckDevice::doSaveDevice() {
  const pt::ptree tree = mDeviceTree;
  if (tree.get_child_optional("settings")) {
    const DeviceResult saved = doSaveSettings(tree);
    if (saved != DeviceResult::OK) return saved;
  } else {
    HLOG_DEBUG("NavpuckDevice: saveDevice: Not saving settings to device because they are not "
               "available.");
  }
  if (tree.get_child_optional("custom_modes")) {
    const DeviceResult saved = doSaveCustomModes(tree);
    if (saved != DeviceResult::OK) return saved;
  } else {
    HLOG_INFO("NavpuckDevice: saveDevice: Not saving exercise settings to device because they "
              "are not available (no changes in Kestrova)");
  }
  return DeviceResult::OK;
}
