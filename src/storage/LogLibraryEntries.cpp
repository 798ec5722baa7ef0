// The log library's device nodes and log entries: lookups by serial, log
// time and file name, adding devices and logs, updates after an upload,
// deleting log files, and counts and lists by log status.
#include <boost/property_tree/ptree.hpp>
#include <system_error>

#include "common/DateTime.h"
#include "common/PathComponent.h"
#include "core/Log.h"
#include "storage/IndexTree.h"
#include "storage/LogLibrary.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace Holvine {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

using IndexTree::childOrAdd;
using IndexTree::firstChild;
using IndexTree::hasChild;
using IndexTree::isStorablePath;
using IndexTree::isStorableText;
using IndexTree::isStorableTree;
using IndexTree::text;

// The status class of an entry (one LogStatus bit), 0 for none.
int statusOf(const pt::ptree& entry) {
  if (hasChild(entry, "KVSyncTime")) return LogLibrary::LogStatusSynced;
  const std::string status = text(entry, "ContentStatus");
  if (status.empty() || status == "valid") return LogLibrary::LogStatusPending;
  if (status == "suspicious") return LogLibrary::LogStatusSuspicious;
  if (status == "invalid") return LogLibrary::LogStatusInvalid;
  return 0;
}

// The keys of an entry that name files beside the index.
constexpr const char* kFileNameKeys[] = {"Filename", "ZmlFilename", "JsonFilename"};

bool isFileNameKey(const std::string& pathOrKey) {
  const std::string head = pathOrKey.substr(0, pathOrKey.find('.'));
  for (const char* key : kFileNameKeys)
    if (head == key) return true;
  return false;
}

}  // namespace

// --- Devices -----------------------------------------------------------------

// The find operations hand out nodes a caller may change: the text kept of
// the devices can no longer be trusted.
pt::ptree* LogLibrary::findDeviceNode(const std::string& serial) {
  Lock lock(mMutex);
  forgetAllElementText();
  return deviceNode(serial);
}

pt::ptree* LogLibrary::findLogNode(const std::string& serial, const std::string& logTime) {
  Lock lock(mMutex);
  forgetAllElementText();
  return logNode(serial, logTime);
}

pt::ptree* LogLibrary::findNodeForFile(const std::string& fileName, NodeType type) {
  Lock lock(mMutex);
  forgetAllElementText();
  return nodeForFile(fileName, type);
}

pt::ptree* LogLibrary::deviceNode(const std::string& serial) {
  Lock lock(mMutex);
  if (serial.empty()) return nullptr;
  pt::ptree* devices = firstChild(mIndex, "Devices");
  if (!devices) return nullptr;
  for (auto& device : *devices)
    if (text(device.second, "Serial") == serial) return &device.second;
  for (auto& device : *devices) {
    const pt::ptree* real = firstChild(device.second, "RealSerial");
    if (real && real->data() == serial) return &device.second;
  }
  return nullptr;
}

std::string LogLibrary::memoryDumpFileName(const std::string& serial) {
  // The serial comes from the device: it names a file in the data
  // directory and nothing else.
  return Util::fitPathComponent(Util::toSafePathComponent(serial) + ".bin");
}

namespace {

// Whether a text of the tree, or of any node below it, names the file
// (as a bare name or as the last component of a path).
bool namesFile(const pt::ptree& tree, const std::string& fileName) {
  for (const auto& [key, child] : tree) {
    const std::string& value = child.data();
    if (value.size() >= fileName.size() &&
        value.compare(value.size() - fileName.size(), fileName.size(), fileName) == 0 &&
        (value.size() == fileName.size() || value[value.size() - fileName.size() - 1] == '/'))
      return true;
    if (namesFile(child, fileName)) return true;
  }
  return false;
}

}  // namespace

bool LogLibrary::isStoreFile(const std::string& fileName) {
  Lock lock(mMutex);
  if (fileName.empty() || fileName == kIndexFileName) return true;
  if (namesFile(mIndex, fileName)) return true;
  if (const pt::ptree* devices = firstChild(mIndex, "Devices"))
    for (const auto& [key, device] : *devices)
      for (const char* field : {"Serial", "RealSerial"})
        if (const pt::ptree* serial = firstChild(device, field);
            serial && !serial->data().empty() && memoryDumpFileName(serial->data()) == fileName)
          return true;
  return false;
}

bool LogLibrary::hasDevice(const std::string& serial) {
  Lock lock(mMutex);
  return deviceNode(serial) != nullptr;
}

bool LogLibrary::addDevice(const pt::ptree& info) {
  const std::string serial = info.get<std::string>("serial", "");
  if (serial.empty()) return false;

  Lock lock(mMutex);
  if (deviceNode(serial)) return true;

  pt::ptree node;
  node.put("Name", info.get<std::string>("name", ""));
  node.put("Serial", serial);
  const std::string realSerial = info.get<std::string>("realserial", "");
  if (!realSerial.empty()) node.put("RealSerial", realSerial);
  node.put("Model", info.get<std::string>("model", ""));
  node.put("HwVersion", info.get<std::string>("version.hardware", ""));
  if (!isStorableTree(node)) {
    HLOG_ERROR("LogLibrary::addDevice: refusing a device whose texts cannot be stored");
    return false;
  }

  pt::ptree& added = childOrAdd(mIndex, "Devices").push_back({"Device", node})->second;
  forgetElementText(&added);
  save();
  return true;
}

pt::ptree LogLibrary::getDeviceInfo(const std::string& serial) {
  Lock lock(mMutex);
  pt::ptree info;
  const pt::ptree* device = deviceNode(serial);
  if (!device) return info;
  info.put("name", text(*device, "Name"));
  info.put("model", text(*device, "Model"));
  info.put("serial", text(*device, "Serial"));
  const pt::ptree* descriptors = firstChild(*device, "Descriptors");
  info.put("version.software", descriptors ? text(*descriptors, "SwVersion") : std::string());
  info.put("version.hardware", text(*device, "HwVersion"));
  return info;
}

pt::ptree LogLibrary::getDeviceInfoForLog(const std::string& serial, const std::string& logTime) {
  Lock lock(mMutex);
  const pt::ptree* log = logNode(serial, logTime);
  pt::ptree info = getDeviceInfo(serial);
  if (!log || info.empty()) return pt::ptree();
  info.put("version.software", text(*log, "SwVersion"));
  return info;
}

bool LogLibrary::removeDevice(const std::string& serial) {
  Lock lock(mMutex);
  pt::ptree* devices = firstChild(mIndex, "Devices");
  if (serial.empty() || !devices) return false;
  bool removed = false;
  for (auto it = devices->begin(); it != devices->end();) {
    if (text(it->second, "Serial") == serial) {
      forgetAllElementText();
      it = devices->erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  save();
  return removed;
}

std::vector<std::string> LogLibrary::getDevices() {
  Lock lock(mMutex);
  std::vector<std::string> serials;
  if (const pt::ptree* devices = firstChild(mIndex, "Devices")) {
    for (const auto& device : *devices) {
      std::string serial = text(device.second, "Serial");
      if (!serial.empty()) serials.push_back(std::move(serial));
    }
  }
  return serials;
}

pt::ptree LogLibrary::getDevicesTree() {
  Lock lock(mMutex);
  const pt::ptree* devices = firstChild(mIndex, "Devices");
  return devices ? *devices : pt::ptree();
}

pt::ptree LogLibrary::getDeviceLogs() { return getDevicesTree(); }

// --- Log entries ---------------------------------------------------------------

pt::ptree* LogLibrary::logNode(const std::string& serial, const std::string& logTime) {
  Lock lock(mMutex);
  pt::ptree* devices = firstChild(mIndex, "Devices");
  if (!devices) return nullptr;
  for (auto& device : *devices) {
    if (text(device.second, "Serial") != serial) continue;
    pt::ptree* logs = firstChild(device.second, "Logs");
    if (!logs) continue;
    for (auto& log : *logs)
      if (text(log.second, "LogTime") == logTime) return &log.second;
  }
  return nullptr;
}

pt::ptree* LogLibrary::nodeForFile(const std::string& fileName, NodeType type) {
  Lock lock(mMutex);
  pt::ptree* devices = firstChild(mIndex, "Devices");
  if (!devices) return nullptr;
  for (auto& device : *devices) {
    pt::ptree* logs = firstChild(device.second, "Logs");
    if (!logs) continue;
    for (auto& log : *logs) {
      if (text(log.second, "Filename") == fileName || text(log.second, "ZmlFilename") == fileName)
        return type == DeviceNode ? &device.second : &log.second;
    }
  }
  return nullptr;
}

bool LogLibrary::addDeviceLog(const pt::ptree& info, const pt::ptree& entry) {
  Lock lock(mMutex);
  pt::ptree* added = recordDeviceLog(info, entry);
  if (!added) return false;
  storeZmlLog(info, *added);
  return true;
}

pt::ptree* LogLibrary::recordDeviceLog(const pt::ptree& info, const pt::ptree& entry) {
  const std::string serial = info.get<std::string>("serial");
  const std::string softwareVersion = info.get<std::string>("version.software");

  for (const char* key : kFileNameKeys) {
    const pt::ptree* name = firstChild(entry, key);
    if (name && !Util::isSafePathComponent(name->data())) {
      HLOG_ERROR("LogLibrary::addDeviceLog: refusing log with unsafe %s '%s'", key,
                 name->data().c_str());
      return nullptr;
    }
  }
  if (!isStorableTree(entry) || !isStorableText(softwareVersion)) {
    HLOG_ERROR("LogLibrary::addDeviceLog: refusing log whose keys or texts cannot be stored");
    return nullptr;
  }

  Lock lock(mMutex);
  pt::ptree* device = deviceNode(serial);
  if (!device) {
    addDevice(info);
    device = deviceNode(serial);
  }
  if (!device) {
    HLOG_ERROR("LogLibrary::addDeviceLog: failed to add device node");
    return nullptr;
  }
  forgetElementText(device);
  pt::ptree& added = childOrAdd(*device, "Logs").push_back({"Log", entry})->second;
  added.put("SwVersion", softwareVersion);
  return &added;
}

bool LogLibrary::hasLog(const pt::ptree& info, const boost::posix_time::ptime& time) {
  return hasLog(info, Util::TimeToString(time, true));
}

bool LogLibrary::hasLog(const pt::ptree& info, const std::string& logTime) {
  return hasLog(info.get<std::string>("serial", ""), logTime);
}

bool LogLibrary::hasLog(const std::string& serial, const std::string& logTime) {
  return !getDeviceLog(serial, logTime).empty();
}

pt::ptree LogLibrary::getDeviceLog(const std::string& serial, const std::string& logTime) {
  // Searched in place and only the match copied: the same answer as a walk
  // over a copy of the device's logs, without copying them all per lookup.
  Lock lock(mMutex);
  const pt::ptree* device = deviceNode(serial);
  const pt::ptree* logs = device ? firstChild(*device, "Logs") : nullptr;
  if (!logs) return pt::ptree();
  for (const auto& log : *logs) {
    const pt::ptree* time = firstChild(log.second, "LogTime");
    if (!time) {
      HLOG_DEBUG("LogLibrary: no logtime in log");
      continue;
    }
    if (time->data() == logTime) return log.second;
  }
  return pt::ptree();
}

pt::ptree LogLibrary::getDeviceLogs(const std::string& serial) {
  Lock lock(mMutex);
  const pt::ptree* device = deviceNode(serial);
  const pt::ptree* logs = device ? firstChild(*device, "Logs") : nullptr;
  return logs ? *logs : pt::ptree();
}

pt::ptree LogLibrary::getDeviceLogs(const pt::ptree& info) {
  return getDeviceLogs(info.get<std::string>("serial", ""));
}

bool LogLibrary::updateDeviceLogInfo(const std::string& serial, const std::string& logTime,
                                     const pt::ptree& update, const pt::ptree& removal,
                                     bool saveFlag) {
  Lock lock(mMutex);
  pt::ptree* device = deviceNode(serial);
  pt::ptree* logs = device ? firstChild(*device, "Logs") : nullptr;
  if (!logs) return false;
  pt::ptree* entry = nullptr;
  for (auto& log : *logs) {
    const pt::ptree* time = firstChild(log.second, "LogTime");
    if (time && time->data() == logTime) {
      entry = &log.second;
      break;
    }
  }
  if (!entry) return false;

  // Every key is checked before the entry changes. The file names are the
  // library's own: callers never set or drop them.
  for (const pt::ptree* keys : {&update, &removal}) {
    for (const auto& child : *keys) {
      if (child.first == "LogTime") continue;
      if (isFileNameKey(child.first)) {
        HLOG_ERROR("LogLibrary::updateDeviceLogInfo: file name key %s refused",
                   child.first.c_str());
        return false;
      }
      if (keys == &update &&
          !(isStorablePath(child.first) && isStorableText(child.second.data()))) {
        HLOG_ERROR("LogLibrary::updateDeviceLogInfo: key '%s' or its text cannot be stored",
                   child.first.c_str());
        return false;
      }
    }
  }

  forgetElementText(device);
  for (const auto& child : update) {
    if (child.first == "LogTime") continue;
    entry->put(child.first, child.second.data());
    if (child.first == "KVSyncTime" && !text(*entry, "KVSyncTime").empty()) {
      const pt::ptree* status = firstChild(*entry, "ContentStatus");
      if (status && status->data() != "valid") entry->put("ContentStatus", "valid");
    }
  }
  for (const auto& child : removal) {
    if (child.first == "LogTime") continue;
    entry->erase(child.first);
  }
  if (saveFlag) save();
  return true;
}

bool LogLibrary::updateDeviceLogInfo(const pt::ptree& info, const pt::ptree& update,
                                     bool saveFlag) {
  const pt::ptree* logTime = firstChild(update, "LogTime");
  if (!logTime) return false;
  return updateDeviceLogInfo(info.get<std::string>("serial", ""), logTime->data(), update,
                             pt::ptree(), saveFlag);
}

bool LogLibrary::deleteLog(const std::string& fileName, const std::string& serial) {
  if (!Util::isSafePathComponent(fileName)) {
    HLOG_ERROR("LogLibrary::deleteLog: unsafe file name '%s' refused", fileName.c_str());
    return false;
  }
  Lock lock(mMutex);
  try {
    const fs::path file = buildLogFilename(fileName);
    if (!mFiles->exists(file)) return false;
    const bool removed = mFiles->removeFile(file);

    pt::ptree* entry = nodeForFile(fileName, LogNode);
    if (entry) {
      forgetAllElementText();
      if (const pt::ptree* zml = firstChild(*entry, "ZmlFilename")) {
        if (Util::isSafePathComponent(zml->data())) {
          mFiles->removeFile(buildLogFilename(zml->data()));
          entry->erase("ZmlFilename");
        } else {
          HLOG_ERROR("LogLibrary::deleteLog: unsafe ZML file name '%s' left alone",
                     zml->data().c_str());
        }
      }
      const pt::ptree* json = firstChild(*entry, "JsonFilename");
      if (json && !serial.empty()) {
        if (Util::isSafePathComponent(json->data())) {
          mFiles->removeFile(buildJsonFilename(serial, json->data()));
          entry->erase("JsonFilename");
        } else {
          HLOG_ERROR("LogLibrary::deleteLog: unsafe JSON file name '%s' left alone",
                     json->data().c_str());
        }
      }
      save();
    }
    return removed;
  } catch (const std::exception& e) {
    HLOG_ERROR("LogLibrary::deleteLog: Exception %s", e.what());
    return false;
  }
}

bool LogLibrary::removeDeviceLog(const std::string& serial, const std::string& logTime) {
  Lock lock(mMutex);
  pt::ptree* device = deviceNode(serial);
  pt::ptree* logs = device ? firstChild(*device, "Logs") : nullptr;
  if (!logs) return false;
  auto it = logs->begin();
  for (; it != logs->end(); ++it) {
    const pt::ptree* time = firstChild(it->second, "LogTime");
    if (time && time->data() == logTime) break;
  }
  if (it == logs->end()) return false;

  const pt::ptree* zml = firstChild(it->second, "ZmlFilename");
  const std::string fileName = zml ? zml->data() : text(it->second, "Filename");
  if (!fileName.empty()) deleteLog(fileName, "");  // saves when an entry names the file
  forgetElementText(device);
  logs->erase(it);
  save();
  return true;
}

int LogLibrary::getNumberOfLogsByStatus(int mask) {
  Lock lock(mMutex);
  int count = 0;
  const pt::ptree* devices = firstChild(mIndex, "Devices");
  if (!devices) return 0;
  for (const auto& device : *devices) {
    const pt::ptree* logs = firstChild(device.second, "Logs");
    if (!logs) continue;
    for (const auto& log : *logs)
      if (log.first == "Log" && (statusOf(log.second) & mask)) ++count;
  }
  return count;
}

int LogLibrary::getNumberOfPendingLogs() { return getNumberOfLogsByStatus(LogStatusPending); }

pt::ptree LogLibrary::getDeviceLogsByStatus(int mask) {
  Lock lock(mMutex);
  pt::ptree result;
  bool copied = false;
  const pt::ptree* devices = firstChild(mIndex, "Devices");
  if (!devices) return result;
  for (const auto& device : *devices) {
    if (device.first != "Device") continue;
    const pt::ptree* logs = firstChild(device.second, "Logs");
    if (!logs) continue;
    pt::ptree& out = result.push_back({"Device", pt::ptree()})->second;
    for (const char* key : {"Serial", "Model"})
      if (const pt::ptree* value = firstChild(device.second, key)) out.put(key, value->data());
    pt::ptree& outLogs = out.push_back({"Logs", pt::ptree()})->second;
    for (const auto& log : *logs) {
      if (log.first == "Log" && (statusOf(log.second) & mask)) {
        outLogs.push_back({"Log", log.second});
        copied = true;
      }
    }
  }
  return copied ? result : pt::ptree();
}

pt::ptree LogLibrary::getPendingDeviceLogs() { return getDeviceLogsByStatus(LogStatusPending); }

}  // namespace Holvine
