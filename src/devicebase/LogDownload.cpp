// The download road of the device bases: read, store, report, and one
// place where a failure becomes the operation's result.
#include "devicebase/LogDownload.h"

#include <exception>

#include "core/Log.h"

namespace LogDownload {

DeviceResult run(EndDevice& device, ProgressReporter& progress, Holvine::LogLibrary* library,
                 const Read& read) {
  try {
    progress.start();
    progress.stage(0, kReadEnd);
    std::vector<Holvine::LogLibrary::DeviceLog> logs;
    const DeviceResult result = read(logs);
    if (result == DeviceResult::NOT_IMPLEMENTED || result == DeviceResult::NOT_SUPPORTED)
      return result;
    if (result != DeviceResult::OK) {
      HLOG_ERROR("loadExerciseLogs: reading the logs failed: %s",
                 EndDevice::getResultStr(result).c_str());
      return result;
    }
    if (!library) {
      HLOG_ERROR("loadExerciseLogs: no log library to store the dives in");
      return DeviceResult::ERROR;
    }
    progress.stage(kReadEnd, ProgressReporter::kDone);
    const Holvine::LogLibrary::StoreReport report = library->storeDeviceLogs(
        device.getDeviceInfoTree(), logs,
        [&progress](std::size_t done, std::size_t total) { progress.step(done, total); });
    if (!report.ok()) {
      HLOG_ERROR("loadExerciseLogs: %u of %u logs not stored%s",
                 static_cast<unsigned>(report.failed), static_cast<unsigned>(logs.size()),
                 report.indexSaved ? "" : ", the log index not saved");
      return DeviceResult::ERROR;
    }
    progress.finish();
    return DeviceResult::OK;
  } catch (const std::exception& e) {
    HLOG_ERROR("loadExerciseLogs: failed with exception: %s", e.what());
    return DeviceResult::ERROR;
  }
}

}  // namespace LogDownload
