// The first GPS watch's log download: the device tree with the settings,
// the new logs of the log memory (one raw read, or the dump file of the
// FAT volume with "legacy.use_dump_read") stored through the download
// road, then the mark that the watch's logs are synchronised.
#include "common/DateTime.h"
#include "core/Log.h"
#include "devicebase/LogDownload.h"
#include "platformdevices/sorvel/QuarnelDevice.h"

namespace pt = boost::property_tree;

namespace {

constexpr int kFirstMarkingLetter = 'G';

}  // namespace

DeviceResult QuarnelDevice::doLoadDevice() {
  mDeviceTree.clear();
  mDeviceTree.put_child("device", getDeviceInfoTree());
  const DeviceResult settings = doLoadSettings(mDeviceTree);
  if (settings != DeviceResult::OK) return settings;

  const DeviceResult result = LogDownload::run(
      *this, progressReporter(), downloadLibrary(),
      [this](std::vector<Holvine::LogLibrary::DeviceLog>& logs) {
        pt::ptree read;
        if (hasOption("legacy.use_dump_read")) {
          HLOG_DEBUG("loadDevice: use old dump, found option legacy.use_dump_read");
          loadExerciseLogsDump(read);
        } else {
          HLOG_DEBUG("loadDevice: use fast dump, no option legacy.use_dump_read found");
          loadExerciseLogsDumpFast(read);
        }
        for (const auto& [key, tree] : read) {
          if (key != "log") continue;
          Holvine::LogLibrary::DeviceLog log;
          log.start = Util::StringToTime(tree.get<std::string>("header.DateTime"));
          log.logType = "exercise";
          log.tree = tree;
          log.fractionInName = true;
          logs.push_back(std::move(log));
        }
        return DeviceResult::OK;
      });
  if (result != DeviceResult::OK) return result;

  if (hardwareLetter() >= kFirstMarkingLetter) {
    // A failed mark is logged by markLogsSynced; the logs are stored all
    // the same.
    markLogsSynced();
  } else {
    HLOG_DEBUG("loadExerciseLogs: Legacy device, skipping mark logs synced");
  }
  return DeviceResult::OK;
}
