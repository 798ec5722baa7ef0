// Holvine::LogLibrary: the local store of the devices the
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
//     TimelineParts/TimelinePart  SyncedTime, Filename, SwVersion
//     Descriptors/DescriptorsFilename  the cached block's file
//     KvSync/<group>           LastSuccessfulTime, LastFailedTime, and the
//                              settings and points-of-interest timestamps
//     FirmwareUpdateSavings/   DeviceSettings and named blocks: file paths
//   Firmwares/<any key>        one stored image ("Firmware" when added here):
//     Model, HwVersion, SwVersion, Filename, Endpoint, Sha256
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
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage/LogLibraryFiles.h"
#include "tessarine/NspVersion.h"

class ServiceAdapterFactory;

namespace TimelineSQLService {
class TimelineSqlService;
}

namespace Holvine {

class LogLibrary {
 public:
  // Fresh and empty: no data directory until load. The start-up makes the
  // library of the started process (the wrapper object keeps it); tests
  // make their own.
  LogLibrary();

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

  // The timeline event store of the data directory ("timeline.db" beside
  // the index), opened on first use and kept until a load names another
  // directory. Throws SQLService::SqlServiceException when it cannot be
  // opened; the next call tries again. Callers must not keep the store
  // across a load.
  TimelineSQLService::TimelineSqlService& timelineStore();

  // The library mutex, for callers of the find operations.
  std::recursive_mutex& getMutex() { return mMutex; }

  // Replaces the file operations (tests); null restores the real ones.
  // The library's are the ones the wrapper and the devices that store in
  // it write their other durable files with.
  void setFiles(std::shared_ptr<LogLibraryFiles> files);
  std::shared_ptr<LogLibraryFiles> files();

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

  // The name of a device's memory dump in the data directory.
  static std::string memoryDumpFileName(const std::string& serial);
  // Whether a file of the data directory by that bare name belongs to the
  // store: a record names it (a log, its ZML or move file, a timeline
  // part, a descriptor cache, a firmware image, a saving), or it is the
  // memory dump of a device the index knows, or the index itself. Another
  // writer (a settings area's file) must never replace such a file.
  bool isStoreFile(const std::string& fileName);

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
  // Downloads do not call it themselves: storeDeviceLogs names, writes and
  // records their logs (as they were written, unconverted) and saves the
  // index once per download.
  //
  // A recorded entry is then converted at once (storeZmlLog): a raw ".xml"
  // or ".bin" file becomes a ZML file in the data directory, which the
  // entry names; a ".zml" file is only named as such.
  bool addDeviceLog(const ptree& info, const ptree& entry);

  // --- Downloaded logs (LogLibraryDeviceLogs.cpp) ----------------------------

  // One log read from a device, as storeDeviceLogs takes it: the content
  // (a tree written as a tab-indented UTF-8 XML document, or bytes written
  // as they are), the start time of the log, which names the file and
  // gives the entry's "LogTime" (logTimeText), and the entry's "LogType".
  struct DeviceLog {
    boost::posix_time::ptime start;
    std::string logType;
    ptree tree;
    std::string bytes;
    bool raw = false;  // bytes instead of tree
    std::string extension = ".xml";
    // What the file's name begins with, before the start: these parts,
    // each made a safe name, joined with "-"; none: "log" and the serial.
    std::vector<std::string> nameParts;
    // The entry's "LogTime"; empty: logTimeText(start).
    std::string logTime;
    // Further values of the entry, put after "Filename" in this order.
    std::vector<std::pair<std::string, std::string>> entryValues;
    // Logs that may start within one second of each other keep the
    // start's milliseconds in the name ("_mmm" after the seconds, when not
    // zero), so each gets a file of its own.
    bool fractionInName = false;
    // Whether the entry ends with the device information as "device".
    bool deviceInEntry = true;
    // Whether the name ends (before the extension) with "-" and the
    // number of logs the same storeDeviceLogs call stored before it, so
    // "-0" for the first new log.
    bool numbered = false;
  };

  // What storeDeviceLogs did. ok: every log not held before was written
  // whole and recorded, and the index was saved.
  struct StoreReport {
    std::size_t stored = 0;  // written, recorded and in the saved index
    std::size_t held = 0;    // already in the index: nothing written
    std::size_t failed = 0;  // not written whole or refused
    bool indexSaved = false;
    bool ok() const { return failed == 0 && indexSaved; }
  };

  // Called before each log (done of total) during storeDeviceLogs.
  using StoreProgress = std::function<void(std::size_t done, std::size_t total)>;

  // Stores the logs of the device that info describes ("serial",
  // "version.software", as addDeviceLog needs): each log whose "LogTime"
  // the device does not hold yet, and whose file name no entry names yet
  // (names go by the second, or by the millisecond for a log with
  // fractionInName), is written durably as
  // "log-<serial made a safe name>-<start %Y-%m-%dT%H_%M_%S[_mmm]><extension>" in
  // the data directory, then recorded with "LogTime", "SyncedTime" (now,
  // local time), "Filename", "LogType" and "device" (the info tree); then
  // the index is saved once, also when nothing was stored ("LogType" is
  // left out for a log without one). A file that
  // cannot be written whole gets no entry (ERROR line naming it). When the
  // index cannot be saved, the entries of this call are taken back and
  // their files removed (ERROR lines naming them), so the index on disk
  // and in memory lists exactly the files written whole and a later call
  // stores those logs again; what was stored before stays. Blocks on the
  // disk; never throws.
  StoreReport storeDeviceLogs(const ptree& info, const std::vector<DeviceLog>& logs,
                              const StoreProgress& progress = {});

  // One log of a download that stores its logs one by one, as
  // storeDeviceLogs stores each (and never throwing), without saving the
  // index: the caller saves it once with saveStoredLogs. fileName, when
  // given, receives the name of a file written and recorded; number is
  // the one a numbered log's name ends with.
  enum class StoreOutcome { Stored, Held, Failed };
  StoreOutcome storeDeviceLog(const ptree& info, const DeviceLog& log,
                              std::string* fileName = nullptr, std::size_t number = 0);
  // Saves the index after storeDeviceLog calls; when it cannot be saved,
  // the entries of the named files (stored by those calls) are taken back
  // and the files removed, as storeDeviceLogs does. True when saved.
  bool saveStoredLogs(const std::string& serial, const std::vector<std::string>& fileNames);

  // The name storeDeviceLog gives the log's file in the data directory (a
  // single safe name; number as for storeDeviceLog), so a device can tell
  // where a log will be kept.
  static std::string deviceLogFileName(const std::string& serial, const DeviceLog& log,
                                       std::size_t number = 0);

  // "%Y-%m-%dT%H:%M:%S.mmm", the form of "LogTime" that storeDeviceLogs
  // writes and looks for.
  static std::string logTimeText(const boost::posix_time::ptime& time);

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

  // --- Loading stored logs (LogLibraryLoading.cpp) --------------------------
  // A stored log is a raw XML log, a binary log image (PMEM blocks) or a
  // ZML file. Loaded trees come in the ZML layout ("zml.DeviceLog" with
  // "Header", "Samples", "Apps", "R-R", ...) or the raw layout ("header",
  // "Samples", "Apps", "R-R" at the top). Names from the index are read
  // only when they are single safe names. Binary images are decoded by the
  // log options of the device catalogue (setDevicesFile) for the device's
  // model and the log's firmware version, looked up once per model and
  // version until the next load. Failures are false, logged; nothing here
  // throws.

  // The device catalogue the log options are read from ("Devices.xml" of
  // the configuration directory); without one binary logs do not load.
  void setDevicesFile(const std::filesystem::path& file);
  std::filesystem::path getDevicesFile();
  // The service adapters whose "Kestrova" rules write move files
  // (storeJsonLog); not owned, they outlive the library. None: no move
  // file is written. The start-up hands in its own.
  void setServiceAdapters(const ServiceAdapterFactory* adapters) { mServiceAdapters = adapters; }

  // The log of the device ("serial" of info) recorded at logTime, in the
  // ZML layout, into tree. A failure after the entry was found marks its
  // "ContentStatus" "suspicious", or "invalid" when it already was, and
  // saves. False when the entry is unknown (nothing changes) or the load
  // failed. A device catalogue that cannot be read (a binary log needs its
  // options) throws the reader's exception before anything is marked. The
  // serial form looks the device information up first.
  bool loadLog(const ptree& info, const std::string& logTime, ptree& tree);
  virtual bool loadLog(const std::string& serial, const std::string& logTime, ptree& tree);
  // Any log file of the data directory by its bare name, in the raw
  // layout; marks nothing.
  bool loadLog(const std::string& fileName, ptree& tree);

  // A binary image recorded in the index (by its file name): its ZML file
  // when the entry has one and zmlLayout is set, else the image decoded by
  // the catalogue's options; a catalogue that cannot be read throws.
  bool loadBinLog(const std::filesystem::path& path, ptree& tree, bool zmlLayout);
  // A ZML file as stored, or flattened into the raw layout.
  bool loadZmlLog(const std::filesystem::path& path, ptree& tree, bool asStored);
  // An XML log file into tree (replacing it). sliced: the samples are
  // parsed one by one and put at "zml.DeviceLog.Samples", so a long log is
  // never one parsed document.
  bool loadRawLog(const std::filesystem::path& path, ptree& tree, bool sliced);
  // Decodes a binary image by the options. An image tagged "PMEM" (or
  // 'P', 'M', 0, 0) has its blocks after a 12-byte head and a window of
  // the file size less 8, any other from offset 4 with the file size as
  // window; a read that comes short ends the image as cut short. The
  // window and the bytes used go to "parsingResume" ("binarySize",
  // "parsedSize"). False for an empty or unreadable file (ERROR line) or a
  // cut or empty image.
  bool readBinaryLogFile(const ptree& options, const std::filesystem::path& path, ptree& tree,
                         bool zmlLayout);
  // The catalogue's "options.log" of the first "device" row for the model
  // whose "host.match.swVersion" conditions all hold for the version
  // (version "2.0" becomes "2.0.1" for watches that write UTF-8). Cached
  // by model and version; false when no row fits, the row has no options
  // or the catalogue cannot be read.
  bool readLogOptions(const std::string& model, const std::string& version, ptree& options);

  // --- Converting stored logs (LogLibraryConversion.cpp) --------------------

  // The conversion of a recorded entry (addDeviceLog, under the mutex):
  // an ".xml" or ".bin" raw file is loaded, "binarySize" and "parsedSize"
  // are appended (4294967295 when the log carries none), the ZML file is
  // written (saveAsZml), the raw file removed and "Filename" forgotten,
  // and the index saved. A ".zml" file only gets "ZmlFilename". An entry
  // that already has "ZmlFilename" is left alone.
  void storeZmlLog(const ptree& info, ptree& entry);
  // Writes the decoded log as a ZML file: "<raw name without extension and
  // a leading "binlog_">-0.zml" for a ZML-layout log, else "<serial>-<log
  // date and time, ':' as '_'>-0.zml" (both made safe names), and records
  // it as the entry's "ZmlFilename". False, logged, when the file could not
  // be written; the entry keeps its raw file then.
  bool saveAsZml(const ptree& info, const ptree& entry, ptree& tree);
  // Writes the move JSON of a recorded binary log (Logging::JSONHelper)
  // under "<serial>/moves" and records it as "JsonFilename"; the raw file
  // is removed unless keepRaw is set ("Filename" stays). False for an
  // entry without "Filename", with "JsonFilename", not ".bin", that does
  // not load, or whose move cannot be written.
  bool storeJsonLog(const ptree& info, ptree& entry, bool keepRaw);

  // --- Timeline parts (LogLibraryTimeline.cpp) ----------------------------
  // A timeline part is a tree rooted at "zml.TimelinePart" with its samples
  // under "zml.TimelinePart.Samples", each with a "TimeISO8601" time. Parts
  // are merged into one file per device and second of saving, listed under
  // the device's "TimelineParts" as "TimelinePart" entries ("SyncedTime",
  // "Filename", "SwVersion"). Merges into timeline files are serialised
  // (one at a time in the process) and replace the file durably.

  // Merges the part into getTimelineFilename(serial) in the data directory
  // and lists the file under the device (added from the info tree when
  // unknown), then saves. The info tree's "serial" and "version.software"
  // must be there (the tree's bad-path error otherwise, before anything
  // happens). A failed merge is logged at ERROR and lists nothing.
  void saveTimelinePart(const ptree& part, const ptree& info);
  // "timeline-" + serial + "-" + the local time "%Y-%m-%dT%H:%M:%S" +
  // ".xml"; a serial that is no safe file name part is made one.
  std::string getTimelineFilename(std::string serial);
  // Adds the part's samples to the timeline file at the path (created from
  // the part when missing; replaced by it when it holds no samples) and
  // sorts them by time, stably (earlier file samples before the part's at
  // equal times), then replaces the file durably. False, logged at ERROR and
  // with the file as it was, when the part has no samples, a sample has no
  // time or a time that does not parse, or a file cannot be read or written.
  bool saveTimelinePartInFile(const std::string& path, const ptree& part);
  // Reads the timeline file of that name (a single safe name) in the data
  // directory into tree; true when it was read and has samples.
  bool loadTimelinePartFromFile(const std::string& fileName, ptree& tree);
  // Replaces the content of every entry under the device's "TimelineParts"
  // whose "Filename" equals the info tree's with a copy of info, and saves;
  // true when one was replaced. The info tree's "Filename" must be there
  // (bad-path error). Entries without "Filename" are passed over.
  bool updateTimelinePartInfo(const std::string& serial, const ptree& info);
  // A copy of the device's "TimelineParts", or an empty tree.
  ptree getTimelinePartInfo(const std::string& serial);

  // --- Descriptor cache (LogLibraryTimeline.cpp) --------------------------
  // The descriptor block of a device's firmware version, kept byte for byte
  // in "descr+" + serial + "+" + version in the data directory and recorded
  // as the device's "Descriptors" ("SwVersion", "DescriptorsFilename").

  // When the device's record is for exactly this version, reads its file
  // into a new buffer (the caller releases it with delete[]) and sets size;
  // true when a non-empty block was read. Size 0 and false otherwise (no
  // record, another version: no file is read; a file that is missing,
  // unreadable or outside the data directory).
  bool getDeviceDescriptors(const std::string& serial, const std::string& version,
                            std::size_t& size, std::uint8_t** data);
  // Writes the block to its cache file durably and, only when that
  // succeeded, records it for the device (replacing an older record) and
  // saves. The bytes are not taken over.
  void setDeviceDescriptors(const std::string& serial, const std::string& version,
                            std::size_t size, const std::uint8_t* data);
  // The recorded "Descriptors.DescriptorsFilename", or an empty text.
  std::string getDescriptorsFilename(const std::string& serial);

  // --- Sync status and device data (LogLibrarySync.cpp) -------------------
  // Sync groups, one bit each, recorded at "KvSync.<group>.LastSuccessfulTime"
  // or ".LastFailedTime" in the device node.
  enum SyncGroup {
    SyncGroupMove = 1,
    SyncGroupSettings = 2,
    SyncGroupSgee = 4,
    SyncGroupGlonass = 8,
    SyncGroupTimeline = 16,
  };

  // The recorded time of one group (empty when never recorded); time is
  // left as it is for an unknown device or group (the latter logged).
  void getLastSyncStatus(const std::string& serial, int syncGroup, bool successful,
                         std::string& time);
  // Records the time (the current UTC time "%Y-%m-%dT%H:%M:%S" when empty)
  // for every group of the mask and saves, also for an unknown device.
  void setLastSyncStatus(const std::string& serial, int syncGroupMask, bool successful,
                         const std::string& time);
  // The same by name: "Move", "Settings" or "Sgee"; any other name changes
  // nothing and saves nothing.
  void setLastSyncStatus(const std::string& serial, const std::string& syncGroup,
                         bool successful, const std::string& time);
  // A copy of the device node, or an empty tree.
  ptree getDeviceData(const std::string& serial);
  // Merges the data's top-level children into the device node (the
  // identity keys "Serial", "SerialNumber", "SerialInternal", "Name",
  // "Model", "SwVersion", "HwVersion", "Logs" and "DescriptorsFilename" are
  // never copied; "KvSync" replaces group by group) and saves. False for an
  // unknown device, or, changing nothing, for data the index cannot hold.
  bool updateDeviceData(const std::string& serial, const ptree& data);
  // updateDeviceData for the data's "Serial", or the data as a new device
  // node when the serial is unknown. False when the data names no serial or
  // cannot be stored.
  bool updateOrAddDevice(const ptree& data);
  // Deletes the raw log files of logs uploaded ("KVSyncTime") more than
  // ageHours hours ago and forgets their "Filename"; always saves when there
  // are devices. An entry whose "KVSyncTime" does not read as a time is
  // logged at ERROR and kept.
  void deleteSyncedLogFiles(int ageHours);

  // --- Firmware files (LogLibraryFirmware.cpp) ----------------------------
  // Stored images lie in the data directory, recorded under
  // "Firmwares.Firmware" ("Model", "HwVersion", "SwVersion", "Filename",
  // "Endpoint", and "Sha256": the checksum of the stored bytes, checked
  // again before an image is offered).

  // endpoint-model-hardware-firmware.xpk, each part made a safe file name
  // part when it is none.
  std::string resolveLegacyFirmwareFilename(const std::string& endpoint, const std::string& model,
                                            const std::string& hwVersion,
                                            const std::string& swVersion) const;
  // The last path part of a download address naming a zip file, else empty.
  std::string resolveFirmwareFilename(std::string downloadAddress) const;
  // The service address without scheme, slashes and port: the endpoint name.
  std::string resolveServiceFilename(std::string serviceAddress) const;
  // The first record of the endpoint, model, hardware and firmware version;
  // null when none (or, logged, when a text is empty). Valid while the
  // caller holds getMutex().
  ptree* findFirmwareNode(const std::string& serviceAddress, const std::string& model,
                          const std::string& hwVersion, const std::string& swVersion);
  // findFirmwareNode; a copy of the record into info and true on a match.
  bool getFirmwareInfo(const std::string& serviceAddress, const std::string& model,
                       const std::string& hwVersion, const std::string& swVersion, ptree& info);
  // Stores the image durably (named after the download address when that
  // gives a safe name, else the legacy name) with its checksum, adds a
  // record and saves. False, recording nothing, when the file cannot be
  // written.
  bool saveFirmware(const std::string& serviceAddress, const std::string& model,
                    const std::string& hwVersion, const std::string& swVersion,
                    const std::uint8_t* data, std::uint32_t size,
                    const std::string& downloadAddress);
  // Picks the newest stored image of the device's model, hardware and the
  // endpoint that is newer than its firmware (any version with the flag or
  // a wanted version; never above a wanted version) and whose file still
  // has its recorded checksum; sets its "file://" address and version and
  // returns true. Outputs are written only then.
  bool isNewFirmwareAvailable(const std::string& serviceAddress, const std::string& serial,
                              std::string& imageAddress, std::string& imageVersion,
                              const std::string& wantedVersion, bool anyVersion);

  // --- Saved settings and sync timestamps (LogLibrarySettings.cpp) --------
  // Settings source types of saveSettings and loadSettings.
  enum SettingsSourceType { DeviceSettingsSource = 1, ServerSettingsSource = 2 };

  // Settings kept around a firmware update: the tree in
  // "firmware_device_settings_<serial>.xml" (root "firmwareSavedSettings"),
  // named blocks in "firmware_<name>_node_settings_<serial>.bin", their
  // paths under the device's "FirmwareUpdateSavings". Files are replaced
  // durably; subtrees holding web-service credentials are never written.
  // The setters are false, recording nothing, for an unknown device or a
  // file that cannot be written; the getters false when nothing was read.
  bool setFirmwareSettingsData(const std::string& serial, const ptree& settings);
  bool getFirmwareSettingsData(const std::string& serial, ptree& settings);
  bool setFirmwareSettingsNode(const std::string& serial, const std::string& nodeName,
                               const std::string& data);
  // Appends the block's bytes to data.
  bool getFirmwareSettingsNode(std::string serial, const std::string& nodeName,
                               std::string& data);
  // The device's (type 1, "<serial>_device_settings.xml") or the service's
  // (type 2, "<serial>_server_settings.xml") settings tree, credentials
  // left out. False for an empty serial, another type or a failed write.
  bool saveSettings(const std::string& serial, const ptree& settings, int settingsSourceType);
  // The tree saveSettings wrote, or an empty tree.
  ptree loadSettings(const std::string& serial, int settingsSourceType);
  // "KvSync.Settings.SettingsSyncTimestamp" and
  // "KvSync.PointsOfInterest.PoisSyncTimestamp": the setters record the time
  // (the current UTC time when empty) and save, also for an unknown device;
  // the getters leave time as it is for an unknown device.
  void setSettingsSyncTimestamp(const std::string& serial, const std::string& time);
  void getSettingsSyncTimestamp(const std::string& serial, std::string& time);
  void setPoisSyncTimestamp(const std::string& serial, const std::string& time);
  void getPoisSyncTimestamp(const std::string& serial, std::string& time);

 private:

  // addDeviceLog without the conversion (the entry in the index, or null
  // when refused); storeDeviceLogs records the files it wrote this way.
  ptree* recordDeviceLog(const ptree& info, const ptree& entry);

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

  // The file a record of the index names, when it lies directly in the data
  // directory: a bare safe name joined to it, or a full path whose folder
  // is the data directory. Empty otherwise (logged at ERROR with the
  // operation's name).
  std::filesystem::path recordedFile(const std::string& recorded, const char* operation);
  // The device's text at a dotted path; empty when unknown or missing.
  std::string deviceText(const std::string& serial, const std::string& path);
  // Puts the time (now in UTC, whole seconds, when empty) at the dotted path
  // of the device node when the device is known; does not save.
  void setDeviceTime(const std::string& serial, const std::string& path, const std::string& time);
  // Whether a firmware record's image file still has its recorded checksum.
  bool isFirmwareImageIntact(const ptree& record);
  // Takes back the entries of the device that name the files and removes
  // the files (storeDeviceLogs after a failed index save).
  void takeBackDeviceLogs(const std::string& serial, const std::vector<std::string>& fileNames);
  // Writes an XML file durably; false, logged at ERROR with message, on
  // failure.
  bool writeXmlDurably(const std::filesystem::path& file, const ptree& tree, const char* message);

  std::filesystem::path mDataDirectory;
  std::filesystem::path mDevicesFile;
  const ServiceAdapterFactory* mServiceAdapters = nullptr;
  std::recursive_mutex mMutex;
  // Opened by timelineStore for mTimelineDirectory; guarded by mMutex.
  std::unique_ptr<TimelineSQLService::TimelineSqlService> mTimelineStore;
  std::filesystem::path mTimelineDirectory;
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
  // Serialises the merges into timeline files (taken before mMutex).
  std::mutex mTimelineMutex;
};

// a compared with b by the catalogue's operator: "lte", "gte", "eq",
// "lt", "gt" or "ne"; any other text is false.
bool versionMatch(const std::string& op, const NspVersion& a, const NspVersion& b);

}  // namespace Holvine
