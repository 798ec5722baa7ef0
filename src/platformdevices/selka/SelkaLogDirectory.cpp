// The file-system dive computer's log download: list, skip what the
// library holds, read, decode, store, and save the index once.
#include "platformdevices/selka/SelkaLogDirectory.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <unordered_set>

#include "common/DateTime.h"
#include "common/PathComponent.h"
#include "core/Log.h"
#include "devicebase/LogDownload.h"
#include "vexa/ZmlParser.h"

namespace pt = boost::property_tree;

namespace SelkaLogs {

namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The device file names the library lists for the device, lowered.
std::unordered_set<std::string> listedNames(Holvine::LogLibrary& library,
                                            const std::string& serial) {
  std::unordered_set<std::string> names;
  const pt::ptree logs = library.getDeviceLogs(serial);
  for (const auto& [key, log] : logs) {
    if (key != "Log") continue;
    if (const auto name = log.get_optional<std::string>("DeviceFilename"))
      names.insert(lowered(*name));
  }
  return names;
}

}  // namespace

FileSource::~FileSource() = default;

const std::vector<LogKind>& logKinds() {
  static const std::vector<LogKind> kinds = {
      {"event", "0:/skevlog", "DeviceDebugLog"},
      {"rnd", "0:/rndlogs", "RnDLog"},
      {"dive", "0:/dives", "DeviceLog"},
  };
  return kinds;
}

const LogKind* findLogKind(const std::string& kind) {
  for (const LogKind& k : logKinds())
    if (kind == k.kind) return &k;
  return nullptr;
}

bool isLogRead(Holvine::LogLibrary& library, const std::string& serial,
               const std::string& fileName) {
  try {
    return listedNames(library, serial).count(lowered(fileName)) > 0;
  } catch (const std::exception&) {
    return false;
  }
}

DeviceResult readLogDirectory(FileSource& files, LogDownload::Stream& logs,
                              const std::string& directory, const LogKind& logKind) {
  const std::string kind = logKind.kind;
  const std::string zml = std::string("zml.") + logKind.root;
  ProgressReporter& progress = logs.progress();
  Holvine::LogLibrary& library = logs.library();

  std::vector<DirEntry> entries;
  const DeviceResult listed = files.listDirectory(directory, entries);
  if (listed != DeviceResult::OK) {
    HLOG_ERROR("Selka: listing %s failed: %s", directory.c_str(),
               EndDevice::getResultStr(listed).c_str());
    return listed;
  }
  if (entries.empty()) return DeviceResult::OK;

  // One look at the library for the whole listing; what this call stores
  // joins it.
  std::unordered_set<std::string> read = listedNames(library, logs.serial());
  const std::size_t n = entries.size();
  const auto reportStep = [&](std::size_t k) {
    if (k < n) progress.step(k, n);  // the last one is the operation's end
  };
  std::size_t k = 0;
  for (const DirEntry& entry : entries) {
    ++k;
    const std::string& name = entry.name;
    if (name == kCounterFile || (entry.type & kDirectoryAttribute) != 0) continue;
    if (!Util::isSafePathComponent(name)) {
      HLOG_ERROR("Selka: unusable log file name in %s, skipping it", directory.c_str());
      continue;
    }
    const std::string path = directory + "/" + name;
    HLOG_DEBUG("Selka: reading log file %s", path.c_str());
    if (read.count(lowered(name))) continue;

    std::vector<std::uint8_t> bytes;
    if (const DeviceResult readResult = files.readFile(path, bytes);
        readResult != DeviceResult::OK) {
      if (LogDownload::deviceGone(readResult)) {
        // Every further read would fail as well: the walk ends here, with
        // what was stored kept.
        HLOG_ERROR("Selka: reading of log %s failed", name.c_str());
        HLOG_ERROR("Selka: the device no longer answers (%s); the download of %s stopped",
                   EndDevice::getResultStr(readResult).c_str(), directory.c_str());
        return readResult;
      }
      logs.skip("Selka: reading of log " + name + " failed");
      continue;
    }
    if (bytes.empty()) continue;

    HLOG_DEBUG("Selka: parsing log %s", name.c_str());
    pt::ptree tree;
    try {
      BZML::ZmlParser parser;
      tree = parser.decode(bytes.data(), bytes.size());
    } catch (const std::exception& e) {
      logs.skip("Selka: Failed to parse log " + name + " (" + e.what() + ")");
      continue;
    }
    bytes = {};
    if (!tree.get_child_optional(zml + ".Header")) {
      logs.skip("Selka: Log is missing header, skipping it (" + name + ")");
      continue;
    }
    // A log without a usable time or serial is this log's failure alone:
    // it is skipped, the others of the directory are still stored.
    const auto unusable = [&](const std::exception& e) {
      logs.skip("Selka: log " + name + " has no usable time or serial (" + e.what() +
                "), skipping it");
    };
    std::string timeText;
    boost::posix_time::ptime time;
    try {
      timeText = tree.get<std::string>(zml + ".Header.DateTime");
      time = Util::StringToTime(timeText);
    } catch (const std::exception& e) {
      unusable(e);
      continue;
    }
    if (library.hasLog(logs.serial(), timeText)) {
      HLOG_DEBUG("LogStore: log already in store, skipping");
      reportStep(k);
      continue;
    }
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
      HLOG_ERROR("Selka: Unexcpected log filename -> skiping file");
      continue;
    }
    std::string serial;
    try {
      serial = tree.get<std::string>(zml + ".Device.SerialNumber");
    } catch (const std::exception& e) {
      unusable(e);
      continue;
    }

    Holvine::LogLibrary::DeviceLog log;
    log.start = time;
    log.logType = kind;
    log.extension = ".zml";
    log.nameParts = {kind, serial, name.substr(0, dot)};
    log.logTime = Util::TimeToString(time, true);
    log.entryValues = {{"DeviceFilename", name}};
    log.deviceInEntry = false;
    log.tree = std::move(tree);
    const auto outcome = logs.store(log, "Selka: log " + name + " was not stored");
    if (outcome == LogDownload::Stream::StoreOutcome::Failed) continue;
    if (outcome == LogDownload::Stream::StoreOutcome::Stored) read.insert(lowered(name));
    reportStep(k);
  }
  return DeviceResult::OK;
}

DeviceResult processLogDirectory(FileSource& files, const Target& target,
                                 const std::string& directory, const std::string& kind) {
  const LogKind* logKind = findLogKind(kind);
  if (!logKind) {
    HLOG_ERROR("Selka: unknown log kind %s", kind.c_str());
    return DeviceResult::ERROR;
  }
  return LogDownload::stream(&target.library, target.deviceInfo, target.serial, target.progress,
                             "Selka",
                             [&](LogDownload::Stream& logs) {
                               return readLogDirectory(files, logs, directory, *logKind);
                             });
}

}  // namespace SelkaLogs
