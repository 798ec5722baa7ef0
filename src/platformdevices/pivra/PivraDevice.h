// PivraDevice: the third-generation GPS watch. It keeps most of its state
// as a markup path tree with the root "zml" (settings, sync status, log
// book, points of interest, credentials), read and written through the
// path operations of the NSP device base; this file holds the device
// core: identity and sizes, the real serial read at start, the clock set
// through the tree, the path texts and keys the watch's operations share,
// the weighted progress of its long operations and the callback for the
// requests the watch sends on its own.
//
// Threads: operations run on the caller's thread under the operation lock
// (the rule of EndDevice). The request callback runs on the NSP host's
// poll thread (see NspRequestHandler) and must not wait for an operation
// of this device.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Export.h"
#include "device/DeviceCreation.h"
#include "platformdevices/pivra/NspRequestHandler.h"
#include "platformdevices/sorvel/SorvelDevice.h"

// Exported from the shared library: the host reaches the request callback
// and the real serial of the current device through this class.
class HOLVINE_EXPORT PivraDevice : public SorvelDevice, public DeviceCreation<PivraDevice> {
 public:
  // Path keys into the watch's tree (one dotted path each).
  static constexpr const char* kDeviceSettingsKey = "zml.DeviceSettings";
  static constexpr const char* kCustomizationsKey = "zml.DeviceSettings.Customizations";
  static constexpr const char* kSettingsStatusKey = "zml.DeviceSettings.Status";
  static constexpr const char* kIsKvSyncedKey = "zml.DeviceSettings.Status.IsKvSynced";
  static constexpr const char* kKvSyncTimestampKey = "zml.DeviceSettings.Status.Timestamp";
  static constexpr const char* kPoisKvSyncedKey =
      "zml.Navigation.PointsOfInterest.Status.IsKvSynced";
  static constexpr const char* kPoisSyncStatusKey = "zml.Navigation.PointsOfInterest.Status";
  static constexpr const char* kPoisSyncTimestampKey =
      "zml.Navigation.PointsOfInterest.Status.Timestamp";
  static constexpr const char* kLogBookKey = "zml.DeviceLogBook";
  static constexpr const char* kLogBookSummaryKey = "zml.DeviceLogBook.Summary";
  static constexpr const char* kLogBookEntriesKey = "zml.DeviceLogBook.Summary.Entries";
  static constexpr const char* kUnSyncedLogCountKey =
      "zml.DeviceLogBook.Summary.UnsyncedKvLogCount";
  static constexpr const char* kLogBookEntriesEntryKey = "zml.DeviceLogBook.Summary.Entries.Entry";
  static constexpr const char* kLogBookEntriesEntryTimeKey =
      "zml.DeviceLogBook.Summary.Entries.Entry.Time";
  static constexpr const char* kLogBookEntriesEntryIsKvSyncedKey =
      "zml.DeviceLogBook.Summary.Entries.Entry.IsKvSynced";
  static constexpr const char* kTimelinePartKey = "zml.TimelinePart";
  static constexpr const char* kTimelineSamplesKey = "zml.TimelinePart.Samples";
  static constexpr const char* kKvUserNameKey =
      "zml.DeviceSettings.Personal.KestrovaCredentials.UserName";
  static constexpr const char* kKvUserKeyKey =
      "zml.DeviceSettings.Personal.KestrovaCredentials.UserKey";
  static constexpr const char* kWayPointsKey = "zml.WayPoints";
  static constexpr const char* kTimeKey = "zml.DeviceSettings.Time.TimeISO8601";

  static constexpr std::uint32_t kRamSize = 0x10000;
  static constexpr std::uint32_t kFlashSize = 0x80000;
  static constexpr std::uint32_t kSmallExtFlashSize = 0x400000;
  static constexpr std::uint32_t kLargeExtFlashSize = 0x800000;
  // The name a watch in its boot loader reports.
  static constexpr const char* kBootLoaderName = "BSL";

  // The host's handler of the watch's own requests: see
  // NspRequestHandler::RequestCallback (the same thread and rules).
  using RequestCallback = bool (*)(void* userData, bool set, const std::string& request,
                                   std::string& reply);
  using MovesProgressCallback = void (*)(void* userData, int, int, int);

  // One overall fraction (0 to 1) for an operation cut into weighted
  // phases. Owned by the device; used on the operation's thread.
  struct ProgressHandler {
    std::uint32_t total = 0;
    std::uint32_t phaseWeight = 0;
    std::uint32_t doneWeight = 0;
    Task::ProgressFunction callback = nullptr;
    void* userData = nullptr;

    // Ends the phase under way (reported whole) and starts one of the
    // weight.
    void setNewPhase(std::uint32_t weight);
    // Reports done/total + phase/total * fraction, at most 1; nothing
    // without a callback or with a total of 0.
    void progress(Task::DeviceTask* task, float fraction);
    // The progress function handed to the operation's tasks (context: the
    // handler).
    static void progressCB(void* handler, Task::DeviceTask* task, float fraction);
    // No callback, all weights 0.
    void clear();
  };

  PivraDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool skipQuery);
  PivraDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache);
  PivraDevice(const NspExtendedDeviceInfo& info, std::shared_ptr<Tessarine::ProtocolHost> host);
  ~PivraDevice() override;

  // Reads the real serial, adds the device to the log library when it is
  // not there, and listens for the watch's requests; a watch in its boot
  // loader is neither asked nor listened to. On the device manager's
  // worker.
  void start() override;
  // Queried already, or a query succeeds now.
  bool isValid() override;
  std::string getClassName() override;
  std::uint32_t getRamSize() override;
  std::uint32_t getFlashSize() override;
  // 4 MiB for the hardware letter 'A' (and the code 0x40), 8 MiB for 'B'
  // and later letters and when the version cannot be read (the device
  // not identified yet).
  std::uint32_t getExtFlashSize() override;
  // The real serial (empty until read).
  std::optional<std::string> getRealSerial() override;
  bool binZmlChunkMustFitIntoOneNspPacket() override;

  // Asks the watch for its own serial (not in its boot loader); a failed
  // request is logged and keeps the old one. A leading '#' is dropped.
  void queryRealSerial();

  // Installs the device's progress function for a long operation of the
  // total weight.
  void setupProgress(std::uint32_t total);
  ProgressHandler& progressHandler() { return mProgressHandler; }

  // The host's request callback (none: the watch's requests are refused);
  // may be set while the watch is listened to.
  void setRequestCallback(RequestCallback callback, void* userData);
  static bool nspRequestCB(void* device, bool set, const std::string& request, std::string& reply);
  bool handleNspRequest(void* ignored, bool set, const std::string& request, std::string& reply);
  void setLoadMovesProgressCallback(MovesProgressCallback callback, void* userData);

  // --- Binary data areas (PivraBinaryAreas.cpp) ---------------------------
  // Each child of "zml.BinaryDataAreas" describes one area: "Name",
  // "Address", "Size", "Checksum" (the watch's); host and work trees add
  // "ChecksumDevice", "ChecksumServer" (SHA-256 of the new image, 64
  // upper-case hexadecimal digits) and "PathToFile" (the new image).
  static constexpr const char* kBinaryAreasKey = "zml.BinaryDataAreas";
  // The area of that name, found true; else the tree itself, found false.
  // An area without "Name" ends the search.
  static boost::property_tree::ptree& findBinaryArea(bool& found, boost::property_tree::ptree& tree,
                                                     const std::string& name);
  // A copy of the area, or an empty tree.
  static boost::property_tree::ptree getBinaryArea(const boost::property_tree::ptree& tree,
                                                   const std::string& name);
  // Names the file of the area's new image, its checksum unknown (64 'F');
  // ERROR for an unknown area, the tree unchanged.
  static DeviceResult setBinaryAreaFile(boost::property_tree::ptree& tree, const std::string& name,
                                        const std::string& path);
  // The image of the named area: when its SHA-256 differs from the
  // watch's "Checksum", written to "<name>.bin" in the data directory and
  // recorded in the area ("PathToFile", "ChecksumServer", "ChecksumDevice"
  // the old "Checksum", which is removed); an equal image writes nothing.
  // Nothing happens for an unknown area, a name that is no safe file name,
  // a device without a data directory or an area without "Checksum"; a
  // name whose file belongs to the log library is refused (ERROR line, no
  // "PathToFile", an empty "ChecksumServer").
  void handleBinArea(boost::property_tree::ptree& workTree, const std::string& name,
                     const std::uint8_t* data, std::uint32_t length);
  // The waypoint image of the list for this watch; false, with an ERROR
  // line naming the count, when the image cannot hold every point.
  bool wholeWaypointImage(const boost::property_tree::ptree& waypoints,
                          std::unique_ptr<std::uint8_t[]>& image, std::uint32_t& size);
  // Whether the data directory's file of that name belongs to the log
  // library (false without one).
  bool isStoreFile(const std::string& fileName);
  // Reads the area's "Size" bytes at its "Address" from the watch into the
  // file: OK, ERROR for an unknown area, a size or address that is no
  // number or a size past the external flash, an unwritable file, or the
  // read's result.
  DeviceResult loadBinaryAreaToFile(const boost::property_tree::ptree& tree, const std::string& name,
                                    const std::string& path);

  // --- Path-tree reads and the log book (PivraLogBook.cpp) ---------------
  // Puts the watch's "zml.DeviceLogBook" into the tree under the same key
  // (nothing when the answer has none): OK, the read's result, or
  // NOT_VALID_DATA for an answer that does not decode. A query the
  // descriptors cannot encode reloads them once.
  DeviceResult loadZmlLogBookInfo(boost::property_tree::ptree& tree);
  // The descriptors (when not loaded yet), then the log book.
  DeviceResult loadLogBookInfo(boost::property_tree::ptree& tree);
  // Replaces the tree with the watch's answer to the query (root "zml").
  DeviceResult loadZmlTree(const std::string& query, boost::property_tree::ptree& tree);

  // --- Moves (PivraMoves.cpp) ---------------------------------------------
  // Moves are raw log-memory images, one file each in the log library's
  // directory, named "binlog_<serial>-<start>.bin" by the library from the
  // log book's "Time" (parsed; a fraction of a second stays in the name as
  // "_mmm"), recorded with "LogTime" (the "Time" text), "SyncedTime",
  // "Filename" and "MarkedToDevice" false. All run on the caller's thread
  // under the operation lock; the moves progress callback is called on it.
  enum MoveLoadFilter {
    AllMoves = 0,            // every move the library does not hold
    NewMoves = 1,            // and whose "IsKvSynced" is present and false
    LatestUnsyncedMove = 2,  // the unsynchronised one with the latest "Time"
  };
  // Clears the data tree, puts the device information under "device",
  // loads the settings into it (a nonzero result is returned) and then the
  // chosen moves.
  using EndDevice::loadDevice;
  DeviceResult loadDevice(MoveLoadFilter filter);
  // loadMoves(tree, AllMoves / NewMoves / LatestUnsyncedMove).
  DeviceResult loadMoves(boost::property_tree::ptree& tree);
  DeviceResult loadNewMoves(boost::property_tree::ptree& tree);
  DeviceResult loadLatestUnsyncedMove(boost::property_tree::ptree& tree);
  // Reads the log book into the tree when it has none, then stores the
  // chosen moves: OK, the log book read's result, or ERROR after a move
  // that could not be read or stored (the others are stored all the same)
  // and without a log library.
  DeviceResult loadMoves(boost::property_tree::ptree& tree, MoveLoadFilter filter);
  // The load list of the log book entries ("Entry" children of entries):
  // "Entry" children with "Time", "StartAddress1"/"Size1" and
  // "StartAddress2"/"Size2" for the valid pieces, "FileName" (the move
  // file's path; empty when "Time" is no time); "TotalCount", "TotalSize".
  // Writes "FileName" into the chosen log book entries too.
  boost::property_tree::ptree getLogsToLoad(boost::property_tree::ptree& entries,
                                            MoveLoadFilter filter);
  // Reads the list entry's pieces into buffer (piece 1, then piece 2): OK,
  // ERROR when no piece is valid or the sizes, each or both together, pass
  // the log area (nothing is read then), or the read's mapped result
  // (buffer emptied).
  DeviceResult readLogMemory(const boost::property_tree::ptree& entry,
                             std::vector<std::uint8_t>& buffer);
  // The "Time" text of the unsynchronised entry with the latest time that
  // the library does not hold; empty for none.
  std::string getLatestUnsyncedLogTime(const boost::property_tree::ptree& entries);
  // Whether the watch's log book (read into the data tree when it has
  // none) lists a move of that "Time"; false also when it cannot be read.
  bool logExists(const std::string& time);
  // The same, with no answer when the log book cannot be read.
  std::optional<bool> holdsLog(const std::string& time);
  // Sets the move's "IsKvSynced" on the watch.
  DeviceResult markLogSyncState(const std::string& time, bool synced);
  // Marks synced on the watch the entries of the host tree's log book that
  // were transferred ("FileName") and are "IsKvSynced"; a failed mark sets
  // the entry's "MarkedToDevice" to "false".
  void markTransferredLogsSynced(boost::property_tree::ptree& tree);
  // Marks on the watch the stored moves uploaded since ("KVSyncTime",
  // "MarkedToDevice" false) and drops their "MarkedToDevice"; a move the
  // watch answers it no longer holds is dropped the same way; a failed
  // mark, or a log book that cannot be read, keeps it.
  void writePendingMoveStatus();
  // The watch's timeline part into the tree (root "zml"): samples without
  // "TimeISO8601" are dropped with an ERROR line, and with a since time
  // those earlier than it.
  DeviceResult loadTimeline(boost::property_tree::ptree& tree, const std::string& since);
  // The watch's "EventLog" area through the event-log parser ("EventLog"
  // slices); empty without the area, on a failed read or a damaged area.
  boost::property_tree::ptree loadEventLog();

  // --- Service trees (PivraServiceTrees.cpp) -------------------------------
  // Turn the host tree's service subtrees into area images marked in the
  // work tree (handleBinArea); true when the work tree is in order for the
  // save, false when an image could not be built.
  bool handleKVServiceCustomModes(const boost::property_tree::ptree& hostTree,
                                  boost::property_tree::ptree& workTree);
  bool handleKVServiceRoutes(const boost::property_tree::ptree& hostTree,
                             boost::property_tree::ptree& workTree);
  bool handleKVServiceRules(const boost::property_tree::ptree& hostTree,
                            boost::property_tree::ptree& workTree);
  bool handleKVServiceTrainingProgram(const boost::property_tree::ptree& hostTree,
                                      boost::property_tree::ptree& workTree);

  // --- Settings and binary area writes (PivraSettings.cpp) ---------------
  // Each runs under the operation lock (taken again when a hook already
  // holds it) on the caller's thread.
  using EndDevice::loadSettings;
  // Loads the parts the mask selects into the tree: 1 the settings
  // ("zml.DeviceSettings"), 2 the points of interest ("zml.WayPoints"), 4
  // the log book summary, 8 the binary area list ("zml.BinaryDataAreas").
  // The first failed step's result; a point list that does not decode is
  // left out and gives NOT_VALID_DATA at the end, unless the area list
  // was loaded after it.
  DeviceResult loadSettings(boost::property_tree::ptree& tree, std::uint32_t mask);
  // The watch's settings into the tree; a decoded set holding
  // "Customizations" marks the watch as one that takes its sport modes in
  // its settings. NOT_VALID_DATA for an answer that does not decode.
  DeviceResult loadZmlSettings(boost::property_tree::ptree& tree);
  // The watch's area list, as the children of "zml.BinaryDataAreas".
  DeviceResult getZmlBinaryAreas(boost::property_tree::ptree& tree);
  // The descriptors (when not loaded yet), then the area list.
  DeviceResult getBinaryAreas(boost::property_tree::ptree& tree);
  // The area list for the host: "ChecksumDevice" holds the watch's
  // checksum, "ChecksumServer" and "PathToFile" are empty.
  DeviceResult getBinaryAreaTree(boost::property_tree::ptree& tree);
  // The area list of the data tree on standard output: an empty line, the
  // header, then a line an area (name, address, size, the watch's
  // checksum in fixed columns). Without a list, or on a tree error, an
  // ERROR line instead.
  void printBinaryAreas();
  // Sends the tree's "zml.DeviceSettings" (OK without one); an empty
  // "Rules" node goes out as one holding "Id" 0. ERROR when the settings
  // do not encode.
  DeviceResult saveZmlSettings(const boost::property_tree::ptree& tree);

  // The area list block of the watch (outside input) into
  // "zml.BinaryDataAreas", over the descriptor set. NOT_VALID_DATA and the
  // tree unchanged for a block that does not decode.
  static DeviceResult decodeZmlBinaryAreas(const std::shared_ptr<BZML::ZmlDescriptor>& descriptors,
                                           const std::uint8_t* data, std::uint32_t size,
                                           boost::property_tree::ptree& tree);

  // One area image of a save, read whole before anything is written.
  struct BinaryAreaImage {
    std::string name;
    std::uint32_t address = 0;
    std::string checksum;  // the area's "ChecksumServer"
    std::vector<std::uint8_t> bytes;
  };
  // Reads the image of every area of the work tree that names a file
  // ("PathToFile"), in tree order, and checks it against the area: ERROR,
  // nothing to write, for a file that cannot be read, an image larger than
  // the area's "Size" or an area whose "Size" or "Address" is no number.
  // The "<Name>.bin" files that this save made in the data directory (the
  // work tree names them, the host tree does not) are deleted once read;
  // files the caller named are left alone.
  DeviceResult readBinaryAreaImages(const boost::property_tree::ptree& hostTree,
                                    boost::property_tree::ptree& workTree,
                                    std::vector<BinaryAreaImage>& images);
  // Writes the images (one progress phase of its length each), then asks
  // the watch to verify them by their SHA-256, up to 28 in one request; a
  // watch that does not know that request verifies them one by one
  // (legacyFinalizeBinarySettings). An area the watch does not verify
  // gives ERROR, its address logged. The satellite data's sync status is
  // recorded only when the watch verified them.
  DeviceResult saveBinarySettings(boost::property_tree::ptree& workTree,
                                  const std::vector<BinaryAreaImage>& images);
  // One finalize with the checksum text per image.
  DeviceResult legacyFinalizeBinarySettings(const std::vector<BinaryAreaImage>& images);

  // --- Points of interest (PivraPois.cpp) ---------------------------------
  // The descriptors (when not loaded yet), then loadZmlPOIs / saveZmlPOIs.
  DeviceResult loadPois(boost::property_tree::ptree& tree);
  DeviceResult savePois(const boost::property_tree::ptree& tree);
  // The watch's points into "zml.WayPoints" as the host names them; a
  // watch without points gives an empty node and no load request. A point
  // list that does not decode gives NOT_VALID_DATA and no node.
  DeviceResult loadZmlPOIs(boost::property_tree::ptree& tree);
  // Sends the tree's "zml.WayPoints" in place of the watch's points: the
  // points are completed and encoded first, and the watch's are erased
  // only when that worked (ERROR otherwise). OK, the watch unchanged, for
  // a tree without that node.
  DeviceResult saveZmlPOIs(const boost::property_tree::ptree& tree);
  // The points below the prefix's parent with every field the watch's
  // descriptors define under the prefix ("zml.WayPoint"), converted or
  // defaulted for the watch. Throws for a timestamp that is no time.
  boost::property_tree::ptree addMissingTags(const std::string& prefix,
                                             const boost::property_tree::ptree& tree);
  // The point list block of the watch (outside input) into
  // "zml.WayPoints" as loadZmlPOIs puts it, over the descriptor set; the
  // model's type mapping and text encoding as given. NOT_VALID_DATA and
  // the tree unchanged for a block that does not decode.
  static DeviceResult decodeZmlPOIs(const std::shared_ptr<BZML::ZmlDescriptor>& descriptors,
                                    const std::uint8_t* data, std::uint32_t size, bool mapping,
                                    bool utf8, boost::property_tree::ptree& tree);
  // The name cut to the watch's 15 bytes; on a watch that takes UTF-8 the
  // cut falls before a character that would not fit whole.
  virtual std::string getShortPoiName(const std::string& name);
  // --- Binary waypoint image (PivraWaypointImage.cpp) ---------------------
  // Builds the "Waypoints" area image (PivraWaypointImage.h) of the tree's
  // children that have children of their own, for the model and firmware
  // version given: image receives a new buffer of 16,384 bytes, size
  // 16,384 and other 20,480. At most 314 records of 52 bytes (302 of 54)
  // fit: the rest are left out with an ERROR line, and false is returned;
  // the image then holds the records that fit. Any thread.
  static bool waypointsTreeToBinArray(const boost::property_tree::ptree& tree,
                                      std::unique_ptr<std::uint8_t[]>& image,
                                      std::uint32_t& other, std::uint32_t& size,
                                      const std::string& model, const std::string& version);

  // --- Sync state, credentials, satellite data (PivraSyncState.cpp) -------
  // Each runs under the operation lock on the caller's thread and returns
  // the device result of its path read or write. A get leaves its output
  // unchanged on failure; an answer without the key it reads throws the
  // property tree's path error. Set texts are escaped for markup.
  DeviceResult getSettingsSyncTimestamp(std::string& timestamp);
  DeviceResult setSettingsSyncTimestamp(const std::string& timestamp);
  DeviceResult getPoisSyncTimestamp(std::string& timestamp);
  DeviceResult setPoisSyncTimestamp(const std::string& timestamp);
  DeviceResult getSettingsKvSyncedStatus(bool& synced);
  DeviceResult setSettingsKvSyncedStatus(bool& synced);
  DeviceResult getPoisKvSyncedStatus(bool& synced);
  DeviceResult setPoisKvSyncedStatus(bool synced);
  // The watch's count of moves not synchronised yet; 0 when the read fails.
  std::uint32_t getLogBookInfoUnSyncedKvLogCount();
  // Writes both credentials in one path set: ERROR when the descriptors
  // cannot encode them (nothing sent), else the write's result. Neither
  // value reaches a log line.
  DeviceResult saveKVCredentials(const std::string& user, const std::string& key);
  // The watch's credentials subtree put into the tree under its own key
  // (an empty one when the watch has none): OK, the read's result, or
  // NOT_VALID_DATA for an answer that does not decode.
  DeviceResult loadKVCredentials(boost::property_tree::ptree& tree);
  // The same as the two values (each empty when missing); unchanged on
  // failure.
  DeviceResult loadKVCredentials(std::string& user, std::string& key);
  // Writes satellite prediction data into the "GpsSGEE" or "GlonassSGEE"
  // area (updateSgeeFile).
  DeviceResult updateSgee(const std::uint8_t* data, std::uint32_t length) override;
  DeviceResult updateGlonass(const std::uint8_t* data, std::uint32_t length) override;
  // Writes the data at the named area's address and finalizes it with the
  // data's checksum. The area comes from the device's data tree, else
  // from the watch's area list. ERROR for no such area or one without
  // address or size; NOT_VALID_DATA, writing nothing, for data longer than
  // the area; else the write's or the finalize's result.
  DeviceResult updateSgeeFile(const std::uint8_t* data, std::uint32_t length,
                              const std::string& name);

  // Path texts: "<key>", "</key>", "<key/>", the key written whole as one
  // element name; valueElement puts the value between the first two,
  // escaped for markup.
  static std::string startingElement(const std::string& key);
  static std::string closingElement(const std::string& key);
  static std::string completeElement(const std::string& key);
  static std::string valueElement(const std::string& key, const std::string& value);

 protected:
  // Settings (PivraSettings.cpp): all four parts; the save of settings,
  // points (none in the tree: the watch keeps its own) and the changed
  // area images that the service-tree handlers made. ERROR, nothing sent,
  // when an image does not fit its area; ERROR at the end, all else
  // written, when the sport modes could not be converted.
  DeviceResult doLoadSettings(boost::property_tree::ptree& settings) override;
  DeviceResult doSaveSettings(const boost::property_tree::ptree& settings) override;

  // The clock through "TimeISO8601"; when that write fails, the NSP date
  // and time requests.
  DeviceResult doSetDateAndTime(const TimePoint& local, const TimePoint& utc) override;
  using SorvelDevice::doSetDateAndTime;
  // loadDevice(NewMoves) (PivraMoves.cpp).
  DeviceResult doLoadDevice() override;
  // The settings save of a copy of the data tree (what the host filled in
  // before the call); its result.
  DeviceResult doSaveDevice() override;
  // The event log into the data tree's "EventLog" (none without one): OK.
  DeviceResult doLoadEventLogs() override;

 private:
  void setLogAreaFromExtFlash();
  // Runs the step under the operation lock once the descriptors are
  // loaded (from the device when not cached); their failure is the result.
  template <typename Step>
  DeviceResult withDescriptors(Step&& step) {
    return reported([&] {
      const DeviceResult descriptors = loadDescriptor(false);
      return descriptors != DeviceResult::OK ? descriptors : step();
    });
  }
  // The moves progress callback, when set (PivraMoves.cpp).
  void movesProgress(int stage, int done, int total);
  // Encodes the query (reloading the descriptors once when it does not
  // encode), reads it with the progress handler's callback and decodes
  // the answer; the ERROR lines name the operation.
  DeviceResult readZmlQuery(const std::string& query, boost::property_tree::ptree& decoded,
                            const char* who);

  std::string mRealSerial;
  ProgressHandler mProgressHandler;
  NspRequestHandler mRequestHandler;
  RequestCallback mRequestCallback = nullptr;
  void* mRequestUserData = nullptr;
  MovesProgressCallback mMovesProgressCallback = nullptr;
  void* mMovesProgressUserData = nullptr;

  // Settings (PivraSettings.cpp): the watch takes its sport modes inside
  // its settings (seen in a load; never cleared).
  bool mCustomizations = false;
  // Runs the task with the progress handler's callback.
  DeviceResult runWithProgress(Task::DeviceTask& task);
  // The tree (below the path; all of it for an empty one) encoded in
  // pieces of one packet less the request's overhead (no limit when 0);
  // empty, logged, when it does not encode.
  std::vector<std::uint8_t> encodeForWatch(const boost::property_tree::ptree& tree,
                                           const std::string& path, std::uint32_t overhead);
  // The area's unsigned 32-bit number (PivraBinaryAreas.cpp), none when
  // the key is missing or holds no such number.
  static std::optional<std::uint32_t> areaNumber(const boost::property_tree::ptree& area,
                                                 const char* key);
};
