// Holvine::LogLibrary: the process-wide local store of the devices the
// library has met and the logs downloaded from them. Every record lives in
// one property tree, the index, kept in "library.xml" in the data
// directory; the files the records name lie beside it.
//
// Index layout (element names; lookups walk children in document order and
// the first match wins):
//   Devices/<any key>          one device node ("Device" when added here)
//     Name, Serial, RealSerial (only when known), Model, HwVersion
//     Descriptors/SwVersion    firmware whose descriptors are cached
//     Logs/<any key>           one log entry ("Log" when added here):
//       LogTime, SyncedTime, Filename, SwVersion, ZmlFilename,
//       JsonFilename, KVSyncTime, ContentStatus, and what callers store
//
// Locking: one recursive mutex guards the index. Every public operation
// takes it for its whole run; operations call one another while holding it.
// The pointers that the find operations return point into the index and
// may be used only while the caller holds getMutex() and nothing removes
// the node; a caller may change the node through them (a save keeps the
// text of unchanged devices from the last save, and each find operation
// makes the next save write the whole index afresh). Callers that also hold the wrapper's device lock take that one
// first; the library calls no device code. The library starts no thread.
//
// Failures (the storage style): every operation returns its outcome, true
// when done (false when refused, not found or failed), an empty tree or a
// null node when there is nothing, and logs the reason of a failure at
// ERROR; failures of the disk are caught inside. Two caller faults throw
// instead: addDeviceLog on a device information tree without "serial" or
// "version.software" (the tree's bad-path error), and load when the file
// system cannot tell whether the index exists.
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/property_tree/ptree.hpp>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Singleton.h"
#include "storage/LogLibraryFiles.h"

namespace Holvine {

class LogLibrary : public Util::Singleton<LogLibrary> {
 public:
  using ptree = boost::property_tree::ptree;

  // What findNodeForFile returns.
  enum NodeType { DeviceNode = 0, LogNode = 1 };

  // Status classes of a log entry, as bits of a status mask. An entry is
  // synced when it has "KVSyncTime" (whatever its text); otherwise its
  // "ContentStatus" decides: absent, empty or "valid" pending, "suspicious"
  // or "invalid". Any other text is in no class.
  enum LogStatus {
    LogStatusPending = 1,
    LogStatusSynced = 2,
    LogStatusSuspicious = 4,
    LogStatusInvalid = 8,
  };

  static constexpr const char* kIndexFileName = "library.xml";

  // Saves the index when a data directory was ever set.
  virtual ~LogLibrary();
  LogLibrary(const LogLibrary&) = delete;
  LogLibrary& operator=(const LogLibrary&) = delete;

  // --- Index file ---------------------------------------------------------

  // Sets the data directory (unless the argument is empty) and reads
  // "library.xml" from it, replacing the index; a missing file empties the
  // index. An unreadable or malformed file is logged at ERROR, the index
  // keeps its previous content, and the file is moved aside to a dated name
  // beside it before the next save writes a new one. Errors of the file
  // system while testing whether the file exists propagate.
  void load(const std::filesystem::path& dataDirectory);

  // Writes the index to "library.xml" durably (Util::DurableFiles): into a
  // temporary file in the same directory first, flushed, then renamed over
  // the old one, so the old file stays whole when anything fails. False
  // when it failed (logged at ERROR); the index in memory stays as it is.
  // Never throws.
  bool save();

  // Empty until load sets it; names then resolve against the working
  // directory.
  std::filesystem::path getDataDirectory();

  // The library mutex, for callers of the find operations.
  std::recursive_mutex& getMutex() { return mMutex; }

  // Replaces the file operations (tests); null restores the real ones.
  void setFiles(std::shared_ptr<LogLibraryFiles> files);

  // A file named in the index: the data directory joined with the name.
  std::filesystem::path buildLogFilename(const std::string& fileName);
  // A move JSON file: the data directory, the folder named after the
  // serial (made a safe name), "moves", the bare file name.
  std::filesystem::path buildJsonFilename(const std::string& serial, const std::string& fileName);

  // --- Devices ------------------------------------------------------------

  // The first device node whose "Serial" equals the serial, else the first
  // whose "RealSerial" does; exact comparison; an empty serial finds none.
  ptree* findDeviceNode(const std::string& serial);
  bool hasDevice(const std::string& serial);

  // Adds a device node from a device information tree ("serial",
  // "realserial", "name", "model", "version.hardware") unless its serial is
  // empty or known, and saves. Texts holding a NUL byte, which the index
  // file cannot hold, refuse the device with an ERROR line. True when the
  // device is in the index (added or known); false for an empty serial or
  // a refused device. A failed save is save's to report.
  bool addDevice(const ptree& info);

  // "name", "model", "serial", "version.software" (the cached descriptors'
  // firmware) and "version.hardware" of the device, all present; empty
  // when the device is unknown.
  ptree getDeviceInfo(const std::string& serial);
  // The same with "version.software" from the log entry's "SwVersion";
  // empty when the device or the log (looked up by "Serial" only) is
  // unknown.
  ptree getDeviceInfoForLog(const std::string& serial, const std::string& logTime);

  // Removes every device node whose "Serial" equals the serial and saves;
  // the log files stay. An empty serial or no devices: nothing, no save.
  // True when a device was removed.
  bool removeDevice(const std::string& serial);

  // The non-empty "Serial" texts of all device nodes, in order.
  std::vector<std::string> getDevices();
  // A copy of "Devices", or an empty tree.
  ptree getDevicesTree();

  // --- Log entries --------------------------------------------------------

  // The first entry whose "LogTime" equals the time, under the devices
  // whose "Serial" (not "RealSerial") equals the serial, tried in order.
  ptree* findLogNode(const std::string& serial, const std::string& logTime);
  // The first entry of any device whose "Filename" or "ZmlFilename" equals
  // the name (a missing key reads as empty), or its device node.
  ptree* findNodeForFile(const std::string& fileName, NodeType type);

  // Records a downloaded log: adds the device when it is unknown, appends a
  // copy of the entry under its "Logs" as "Log" and sets the entry's
  // "SwVersion" to the info tree's "version.software". A missing "serial"
  // or "version.software" throws the tree's bad-path error before anything
  // changes. An entry whose file names ("Filename", "ZmlFilename",
  // "JsonFilename") are not single safe names, or whose keys or texts the
  // index file cannot hold, is refused with an ERROR line. Does not save
  // and does not look for an entry of the same time (ask hasLog first).
  // True when the entry was recorded.
  //
  // A download records its logs and saves once per step: the device
  // classes write each log file, record it, and call save after the step
  // (after the last log of a dive computer's download). The index on disk
  // is then always whole; a log file written in a step that did not end in
  // a save has no entry yet, and the next download, which finds none for
  // it, writes and records it again.
  bool addDeviceLog(const ptree& info, const ptree& entry);

  // Whether getDeviceLog finds the log. The time form writes the time as
  // "%Y-%m-%dT%H:%M:%S" with ".mmm" when it has a fraction of a second;
  // the info forms take the serial from "serial".
  bool hasLog(const ptree& info, const boost::posix_time::ptime& time);
  bool hasLog(const ptree& info, const std::string& logTime);
  bool hasLog(const std::string& serial, const std::string& logTime);

  // A copy of the device's first entry with that "LogTime" (device found by
  // "Serial" or "RealSerial"), or an empty tree.
  ptree getDeviceLog(const std::string& serial, const std::string& logTime);
  // A copy of the device's "Logs", or an empty tree.
  ptree getDeviceLogs(const std::string& serial);
  virtual ptree getDeviceLogs(const ptree& info);
  // A copy of "Devices", or an empty tree.
  ptree getDeviceLogs();

  // Updates the device's first entry with that "LogTime": every child of
  // update (but "LogTime") is put at its key, read as a dotted path, with
  // its own text; a non-empty "KVSyncTime" marks the entry "valid"; every
  // key named by a child of removal (but "LogTime") is removed. Saves when
  // saveFlag is set. False when the entry is not found, and also, changing
  // nothing, when a key names one of the entry's file names or is no name
  // the index file can hold (both logged at ERROR).
  bool updateDeviceLogInfo(const std::string& serial, const std::string& logTime,
                           const ptree& update, const ptree& removal, bool saveFlag);
  // The same for the info tree's "serial" and the update's "LogTime"; false
  // when the update has no "LogTime".
  bool updateDeviceLogInfo(const ptree& info, const ptree& update, bool saveFlag);

  // Deletes the log file of that name in the data directory and, when an
  // entry names it, the entry's ZML file and (with a serial) its move JSON
  // file, forgetting their names and saving. The result is whether the log
  // file was removed; false when it does not exist, when a name is not a
  // single safe name, or on a file-system error (logged at ERROR).
  bool deleteLog(const std::string& fileName, const std::string& serial);

  // Deletes the files of the device's first entry with that "LogTime" (its
  // ZML file, else its raw file; a move JSON export stays) and the entry,
  // then saves. False when there is no such entry.
  bool removeDeviceLog(const std::string& serial, const std::string& logTime);

  // Counts the "Log" entries of all devices whose class is in the mask.
  int getNumberOfLogsByStatus(int mask);
  int getNumberOfPendingLogs();

  // Under "Device" nodes ("Serial", "Model" where known, "Logs"), copies of
  // the "Log" entries whose class is in the mask; empty when none matches.
  virtual ptree getDeviceLogsByStatus(int mask);
  ptree getPendingDeviceLogs();

 protected:
  // Fresh and empty; the process uses appInstance. Tests make their own.
  LogLibrary();

 private:
  friend class Util::Singleton<LogLibrary>;

  // The find operations without touching the kept text (for the library's
  // own use: each caller forgets the text of what it changes).
  ptree* deviceNode(const std::string& serial);
  ptree* logNode(const std::string& serial, const std::string& logTime);
  ptree* nodeForFile(const std::string& fileName, NodeType type);

  // The kept text of one device node (any node of the index at that depth)
  // or of all: every operation that changes a node below "Devices" forgets
  // its device's text first, and every one it cannot tell so for forgets
  // all (load, removals, the find operations, which give out nodes).
  void forgetElementText(const ptree* node);
  void forgetAllElementText();

  void writeIndex(const std::filesystem::path& file);
  void moveUnreadableIndexAside(const std::filesystem::path& file);

  std::filesystem::path mDataDirectory;
  std::recursive_mutex mMutex;
  ptree mIndex;
  ptree mOptionsCache;  // log decoding options already looked up; never saved
  std::shared_ptr<LogLibraryFiles> mFiles;
  std::size_t mIndexTextSize = 0;  // of the last index text written
  // The XML text of the nodes at depth kKeptTextDepth (the devices) as the
  // last save wrote it, by node; a save writes the kept text of a node that
  // has one and keeps the text of each node it writes.
  static constexpr int kKeptTextDepth = 1;
  struct KeptText {
    std::string key;
    std::string text;
  };
  std::unordered_map<const ptree*, KeptText> mKeptText;
  // The "library.xml" that load could not read, still to be moved aside
  // before anything is written over it; empty when there is none.
  std::filesystem::path mUnreadableIndex;
};

}  // namespace Holvine
