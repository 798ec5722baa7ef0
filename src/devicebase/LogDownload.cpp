// The download road of the device bases: read, store, report, and one
// place where a failure becomes the operation's result.
#include "devicebase/LogDownload.h"

#include <exception>

#include "core/Log.h"

namespace LogDownload {

DeviceResult run(EndDevice& device, ProgressReporter& progress, Holvine::LogLibrary* library,
                 const Read& read) {
  try {
    progress.weighStages(ProgressReporter::kDone);
    progress.nextStage(kReadEnd);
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
    progress.nextStage(ProgressReporter::kDone - kReadEnd);
    const Holvine::LogLibrary::StoreReport report = library->storeDeviceLogs(
        device.getDeviceInfoTree(), logs,
        [&progress](std::size_t done, std::size_t total) { progress.step(done, total); });
    if (!report.ok()) {
      HLOG_ERROR("loadExerciseLogs: %u of %u logs not stored%s",
                 static_cast<unsigned>(report.failed), static_cast<unsigned>(logs.size()),
                 report.indexSaved ? "" : ", the log index not saved");
      return DeviceResult::ERROR;
    }
    return DeviceResult::OK;
  } catch (const std::exception& e) {
    HLOG_ERROR("loadExerciseLogs: failed with exception: %s", e.what());
    return DeviceResult::ERROR;
  }
}

bool deviceGone(DeviceResult result) {
  return result == DeviceResult::DEVICE_LOST || result == DeviceResult::PORT_ERROR ||
         result == DeviceResult::ERROR_TIMEOUT;
}

Stream::Stream(Holvine::LogLibrary& library, boost::property_tree::ptree deviceInfo,
               std::string serial, ProgressReporter& progress, std::string who)
    : mLibrary(library),
      mDeviceInfo(std::move(deviceInfo)),
      mSerial(std::move(serial)),
      mProgress(progress),
      mWho(std::move(who)) {}

Stream::~Stream() {
  if (mEnded) return;
  try {
    saveIndex();
  } catch (const std::exception& e) {
    HLOG_ERROR("%s: the log index was not saved: %s", mWho.c_str(), e.what());
  }
}

Stream::StoreOutcome Stream::store(const Holvine::LogLibrary::DeviceLog& log,
                                   const std::string& failedLine, std::string* fileName) {
  std::string stored;
  const StoreOutcome outcome = mLibrary.storeDeviceLog(mDeviceInfo, log, &stored);
  switch (outcome) {
    case StoreOutcome::Stored:
      mStored.push_back(stored);
      if (fileName) *fileName = stored;
      break;
    case StoreOutcome::Held:
      break;
    case StoreOutcome::Failed:
      skip(failedLine);
      break;
  }
  return outcome;
}

void Stream::skip(const std::string& line) {
  HLOG_ERROR("%s", line.c_str());
  ++mFailed;
}

bool Stream::saveIndex() {
  mEnded = true;
  if (mStored.empty()) return true;
  if (mLibrary.saveStoredLogs(mSerial, mStored)) return true;
  HLOG_ERROR("%s: the log index could not be saved, %u log(s) not kept", mWho.c_str(),
             static_cast<unsigned>(mStored.size()));
  mStored.clear();
  return false;
}

DeviceResult Stream::end(DeviceResult read) {
  const bool saved = saveIndex();
  if (read != DeviceResult::OK) return read;
  if (!saved) return DeviceResult::ERROR;
  if (mFailed > 0) {
    HLOG_ERROR("%s: %u log(s) not stored", mWho.c_str(), static_cast<unsigned>(mFailed));
    return DeviceResult::ERROR;
  }
  return DeviceResult::OK;
}

DeviceResult stream(Holvine::LogLibrary* library, const boost::property_tree::ptree& deviceInfo,
                    const std::string& serial, ProgressReporter& progress, const std::string& who,
                    const StreamRead& read) {
  if (!library) {
    HLOG_ERROR("%s: no log library to store the logs in", who.c_str());
    return DeviceResult::ERROR;
  }
  try {
    Stream logs(*library, deviceInfo, serial, progress, who);
    try {
      const DeviceResult result = read(logs);
      if (result == DeviceResult::NOT_IMPLEMENTED || result == DeviceResult::NOT_SUPPORTED) {
        logs.end(DeviceResult::OK);
        return result;
      }
      return logs.end(result);
    } catch (const std::exception& e) {
      HLOG_ERROR("%s: the download stopped: %s", who.c_str(), e.what());
      logs.end(DeviceResult::ERROR);
      return DeviceResult::ERROR;
    }
  } catch (const std::exception& e) {
    HLOG_ERROR("%s: the download stopped: %s", who.c_str(), e.what());
    return DeviceResult::ERROR;
  }
}

DeviceResult stream(EndDevice& device, ProgressReporter& progress, Holvine::LogLibrary* library,
                    const std::string& who, const StreamRead& read) {
  return stream(library, device.getDeviceInfoTree(), device.getSerialNumber(), progress, who,
                read);
}

}  // namespace LogDownload
