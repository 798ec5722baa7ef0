// The log library's store of downloaded logs: it names each log's file,
// writes it whole, records it and saves the index once for the batch; an
// index that cannot be saved takes the batch back, so the index and the
// files beside it always agree.
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <sstream>

#include "common/DateTime.h"
#include "common/PathComponent.h"
#include "core/Log.h"
#include "storage/IndexTree.h"
#include "storage/LogLibrary.h"

namespace bpt = boost::posix_time;
namespace pt = boost::property_tree;

namespace Holvine {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// "<name parts>-<start, ':' (and '.') as '_'>[-<number>]<extension>", the
// parts "log" and the serial unless the log names its own.
std::string logFileName(const std::string& serial, const LogLibrary::DeviceLog& log,
                        std::size_t number) {
  std::string stamp = Util::TimeToString(log.start, log.fractionInName);
  for (char& c : stamp)
    if (c == ':' || c == '.') c = '_';
  std::string name;
  if (log.nameParts.empty()) {
    name = "log-" + Util::toSafePathComponent(serial);
  } else {
    for (const std::string& part : log.nameParts)
      name += (name.empty() ? "" : "-") + Util::toSafePathComponent(part);
  }
  if (log.numbered) stamp += "-" + std::to_string(number);
  return Util::fitPathComponent(name + "-" + stamp + log.extension);
}

std::string contentOf(const LogLibrary::DeviceLog& log) {
  if (log.raw) return log.bytes;
  std::ostringstream xml;
  pt::write_xml(xml, log.tree, pt::xml_writer_make_settings<std::string>('\t', 1, "utf-8"));
  return xml.str();
}

}  // namespace

std::string LogLibrary::deviceLogFileName(const std::string& serial, const DeviceLog& log,
                                          std::size_t number) {
  return logFileName(serial, log, number);
}

std::string LogLibrary::logTimeText(const bpt::ptime& time) {
  const long millis = static_cast<long>(time.time_of_day().fractional_seconds() / 1000);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03ld", millis % 1000);
  return Util::TimeToString(time, false) + fraction;
}

LogLibrary::StoreReport LogLibrary::storeDeviceLogs(const ptree& info,
                                                    const std::vector<DeviceLog>& logs,
                                                    const StoreProgress& progress) {
  Lock lock(mMutex);
  StoreReport report;
  std::vector<std::string> written;
  std::size_t number = 0;
  for (const DeviceLog& log : logs) {
    if (progress) progress(number, logs.size());
    ++number;
    std::string fileName;
    switch (storeDeviceLog(info, log, &fileName, report.stored)) {
      case StoreOutcome::Stored:
        written.push_back(fileName);
        ++report.stored;
        break;
      case StoreOutcome::Held:
        ++report.held;
        break;
      case StoreOutcome::Failed:
        ++report.failed;
        break;
    }
  }
  report.indexSaved = saveStoredLogs(info.get<std::string>("serial", ""), written);
  if (!report.indexSaved && !written.empty()) {
    report.failed += report.stored;
    report.stored = 0;
  }
  return report;
}

LogLibrary::StoreOutcome LogLibrary::storeDeviceLog(const ptree& info, const DeviceLog& log,
                                                    std::string* storedName, std::size_t number) {
  Lock lock(mMutex);
  const std::string serial = info.get<std::string>("serial", "");
  std::string fileName;
  bool fileWritten = false;
  try {
    if (log.start.is_special()) {
      HLOG_ERROR("LogStore: a log without a start time is not stored");
      return StoreOutcome::Failed;
    }
    const std::string logTime = log.logTime.empty() ? logTimeText(log.start) : log.logTime;
    if (hasLog(serial, logTime)) {
      HLOG_DEBUG("LogStore: log already in store, skipping");
      return StoreOutcome::Held;
    }
    fileName = logFileName(serial, log, number);
    // Files are named by the second: a log of a second already stored
    // (with another fraction) is that log again, never written over it.
    if (nodeForFile(fileName, LogNode)) {
      HLOG_DEBUG("LogStore: %s already holds a log of that second, skipping", fileName.c_str());
      return StoreOutcome::Held;
    }
    const std::filesystem::path path = mDataDirectory / fileName;
    HLOG_DEBUG("LogStore: saving log to %s", path.c_str());
    try {
      mFiles->writeDurably(path, contentOf(log));
    } catch (const std::exception& e) {
      HLOG_ERROR("LogStore: failed to write %s: %s", path.c_str(), e.what());
      return StoreOutcome::Failed;
    }
    fileWritten = true;

    pt::ptree entry;
    entry.put("LogTime", logTime);
    entry.put("SyncedTime", logTimeText(bpt::microsec_clock::local_time()));
    entry.put("Filename", fileName);
    for (const auto& [key, value] : log.entryValues) entry.add(key, value);
    if (!log.logType.empty()) entry.put("LogType", log.logType);
    if (log.deviceInEntry) entry.add_child("device", info);
    // Recorded as written: the download keeps the files it wrote.
    if (!recordDeviceLog(info, entry)) {
      HLOG_ERROR("LogStore: the log library refused %s", fileName.c_str());
      takeBackDeviceLogs(serial, {fileName});
      return StoreOutcome::Failed;
    }
    if (storedName) *storedName = fileName;
    return StoreOutcome::Stored;
  } catch (const std::exception& e) {
    HLOG_ERROR("LogStore: log %s not stored: %s", fileName.c_str(), e.what());
    if (fileWritten) takeBackDeviceLogs(serial, {fileName});
    return StoreOutcome::Failed;
  }
}

bool LogLibrary::saveStoredLogs(const std::string& serial,
                                const std::vector<std::string>& fileNames) {
  Lock lock(mMutex);
  if (save()) return true;
  if (!fileNames.empty()) {
    for (const std::string& fileName : fileNames)
      HLOG_ERROR("LogStore: %s not kept, the index could not be saved", fileName.c_str());
    takeBackDeviceLogs(serial, fileNames);
  }
  return false;
}

void LogLibrary::takeBackDeviceLogs(const std::string& serial,
                                    const std::vector<std::string>& fileNames) {
  Lock lock(mMutex);
  if (ptree* device = deviceNode(serial)) {
    forgetElementText(device);
    if (ptree* entries = IndexTree::firstChild(*device, "Logs")) {
      for (auto it = entries->begin(); it != entries->end();) {
        const std::string name = it->second.get<std::string>("Filename", "");
        const bool named = it->first == "Log" &&
                           std::find(fileNames.begin(), fileNames.end(), name) != fileNames.end();
        it = named ? entries->erase(it) : std::next(it);
      }
    }
  }
  for (const std::string& fileName : fileNames) {
    try {
      mFiles->removeFile(mDataDirectory / fileName);
    } catch (const std::exception& e) {
      HLOG_ERROR("LogStore: %s could not be removed: %s", fileName.c_str(), e.what());
    }
  }
}

}  // namespace Holvine
