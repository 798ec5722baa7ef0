// The log library's sync status of each device (when each kind of sync
// with the web service last succeeded or failed), the device node given
// out and merged into, and the removal of log files uploaded long ago.
#include <boost/date_time/posix_time/posix_time.hpp>
#include <string>

#include "common/DateTime.h"
#include "core/Log.h"
#include "storage/IndexTree.h"
#include "storage/LogLibrary.h"

namespace pt = boost::property_tree;

namespace Holvine {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
using IndexTree::childOrAdd;
using IndexTree::firstChild;
using IndexTree::hasChild;
using IndexTree::text;

struct SyncGroupName {
  int group;
  const char* name;
};
constexpr SyncGroupName kSyncGroups[] = {
    {LogLibrary::SyncGroupMove, "Move"},         {LogLibrary::SyncGroupSettings, "Settings"},
    {LogLibrary::SyncGroupSgee, "Sgee"},         {LogLibrary::SyncGroupGlonass, "Glonass"},
    {LogLibrary::SyncGroupTimeline, "Timeline"},
};

std::string syncStatusPath(const char* group, bool successful) {
  return std::string("KvSync.") + group + ".Last" + (successful ? "Successful" : "Failed") + "Time";
}

// Top-level keys of merged data that never replace the device's own.
constexpr const char* kProtectedKeys[] = {"Serial",    "SerialNumber", "SerialInternal",
                                          "Name",      "Model",        "SwVersion",
                                          "HwVersion", "Logs",         "DescriptorsFilename"};

bool isProtectedKey(const std::string& key) {
  for (const char* protectedKey : kProtectedKeys)
    if (key == protectedKey) return true;
  return false;
}

// Replaces the first child of that key by node, or adds it at the end.
void replaceOrAdd(pt::ptree& tree, const std::string& key, const pt::ptree& node) {
  childOrAdd(tree, key) = node;
}

}  // namespace

void LogLibrary::getLastSyncStatus(const std::string& serial, int syncGroup, bool successful,
                                   std::string& time) {
  Lock lock(mMutex);
  if (!deviceNode(serial)) return;
  for (const auto& group : kSyncGroups) {
    if (group.group == syncGroup) {
      time = deviceText(serial, syncStatusPath(group.name, successful));
      return;
    }
  }
  HLOG_ERROR("LogLibrary::getLastSyncStatus: unknown syncGroup (%d)", syncGroup);
}

void LogLibrary::setLastSyncStatus(const std::string& serial, int syncGroupMask, bool successful,
                                   const std::string& time) {
  Lock lock(mMutex);
  if (deviceNode(serial)) {
    // One time for every group of the mask, even across a second's turn.
    const std::string stamp =
        time.empty() ? Util::TimeToString(boost::posix_time::second_clock::universal_time(), false)
                     : time;
    for (const auto& group : kSyncGroups)
      if (syncGroupMask & group.group)
        setDeviceTime(serial, syncStatusPath(group.name, successful), stamp);
  }
  save();
}

void LogLibrary::setLastSyncStatus(const std::string& serial, const std::string& syncGroup,
                                   bool successful, const std::string& time) {
  int mask = 0;
  if (syncGroup == "Move") mask = SyncGroupMove;
  if (syncGroup == "Settings") mask = SyncGroupSettings;
  if (syncGroup == "Sgee") mask = SyncGroupSgee;
  if (mask == 0) return;
  setLastSyncStatus(serial, mask, successful, time);
}

LogLibrary::ptree LogLibrary::getDeviceData(const std::string& serial) {
  Lock lock(mMutex);
  const ptree* device = deviceNode(serial);
  return device ? *device : ptree();
}

bool LogLibrary::updateDeviceData(const std::string& serial, const ptree& data) {
  Lock lock(mMutex);
  ptree* device = deviceNode(serial);
  if (!device) return false;
  if (!IndexTree::isStorableTree(data)) {
    HLOG_ERROR("LogLibrary::updateDeviceData: refusing data whose keys or texts cannot be stored");
    return false;
  }
  forgetElementText(device);
  for (const auto& [key, value] : data) {
    if (isProtectedKey(key)) continue;
    if (key == "KvSync") {
      ptree& sync = childOrAdd(*device, "KvSync");
      for (const auto& [group, node] : value) replaceOrAdd(sync, group, node);
    } else if (!value.empty()) {
      replaceOrAdd(*device, key, value);
    } else {
      childOrAdd(*device, key).data() = value.data();
    }
  }
  save();
  return true;
}

bool LogLibrary::updateOrAddDevice(const ptree& data) {
  const std::string serial = text(data, "Serial");
  if (serial.empty()) return false;
  Lock lock(mMutex);
  if (deviceNode(serial)) return updateDeviceData(serial, data);
  if (!IndexTree::isStorableTree(data)) {
    HLOG_ERROR("LogLibrary::updateOrAddDevice: refusing data whose keys or texts cannot be stored");
    return false;
  }
  ptree& added = childOrAdd(mIndex, "Devices").push_back({"Device", data})->second;
  forgetElementText(&added);
  save();
  return true;
}

void LogLibrary::deleteSyncedLogFiles(int ageHours) {
  Lock lock(mMutex);
  ptree* devices = firstChild(mIndex, "Devices");
  if (!devices) return;
  for (auto& device : *devices) {
    ptree* logs = firstChild(device.second, "Logs");
    if (!logs) continue;
    for (auto& log : *logs) {
      if (log.first != "Log") continue;
      const ptree* syncTime = firstChild(log.second, "KVSyncTime");
      const ptree* fileName = firstChild(log.second, "Filename");
      if (!syncTime || !fileName) continue;
      const boost::posix_time::ptime now = boost::posix_time::second_clock::local_time();
      boost::posix_time::ptime expiry;
      try {
        expiry = Util::StringToTime(syncTime->data()) + boost::posix_time::hours(ageHours);
      } catch (const std::exception& e) {
        // Kept: a bad time must not stop the sweep before the index is saved.
        HLOG_ERROR("LogLibrary::deleteSyncedLogFiles: KVSyncTime '%s' of %s unreadable (%s)",
                   syncTime->data().c_str(), fileName->data().c_str(), e.what());
        continue;
      }
      if (expiry >= now) continue;
      const std::string name = fileName->data();
      if (!deleteLog(name, "")) continue;  // deleteLog saves: its change is kept text now
      log.second.erase("Filename");
      forgetElementText(&device.second);
    }
  }
  save();
}

}  // namespace Holvine
