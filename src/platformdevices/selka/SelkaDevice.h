// SelkaDevice: the dive computer that keeps its dives, event logs and
// "rnd" logs as files in a file system of its own and speaks NSP. It reads
// and writes its settings as one binary message decoded and encoded with
// the device's own descriptors, reads, writes, deletes and sizes files and
// lists directories over the NSP file requests, or, once an image file is
// chosen (setImageFile), reads files and directories from a FAT image on
// the host instead, and downloads its logs into the log library
// (SelkaLogDirectory.h).
//
// Device paths are the dive computer's own: the drive "0:" and "/"
// separators ("0:/dives/DIVE0007.LOG").
//
// Threads: every operation runs its tasks on the calling thread; the
// public operations take the device's operation lock (EndDevice) for
// their whole run. The FAT image is made, used and dropped on the thread
// of the operation that needs it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceCreation.h"
#include "devicebase/NspEndDevice.h"
#include "platformdevices/selka/SelkaLogDirectory.h"
#include "tasks/NspFileTasks.h"

namespace Holvine {
class FatFS;
}

class SelkaDevice : public NspEndDevice, public DeviceCreation<SelkaDevice> {
 public:
  using DirEntry = Task::NSP::DirectoryRead::DirEntry;

  static constexpr std::uint32_t kRamSize = 0x20000;
  static constexpr std::uint32_t kFlashSize = 0x100000;
  static constexpr std::uint32_t kExtFlashSize = 0x4000000;
  static constexpr std::uint32_t kEepromSize = 0x20000;
  // The attribute word of a directory entry that is a directory (bit 1),
  // and the one an image's file gets.
  static constexpr std::uint32_t kDirectoryAttribute = SelkaLogs::kDirectoryAttribute;
  static constexpr std::uint32_t kFileAttribute = 1;
  // A file longer than the external flash cannot be on the device: a
  // size reported above it is refused.
  static constexpr std::uint32_t kMaxFileSize = kExtFlashSize;

  // Queries the device while constructing unless skipQuery is set.
  SelkaDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool skipQuery);
  SelkaDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache);
  SelkaDevice(const NspExtendedDeviceInfo& info, std::shared_ptr<Tessarine::ProtocolHost> host);
  ~SelkaDevice() override;

  bool isValid() override;  // always true
  std::string getClassName() override;    // "SelkaDevice"
  std::string getDeviceFamily() override;  // "Selka"
  std::uint32_t getRamSize() override;
  std::uint32_t getFlashSize() override;
  std::uint32_t getExtFlashSize() override;
  std::uint32_t getEepromSize() override;
  // Plans travel in the settings; a settings save restarts it; when found,
  // its history joins its settings and its debug file is deleted.
  bool isFileSystemDiveComputer() override;

  // --- Files ---------------------------------------------------------------
  // Under the operation lock; each opens and closes what it uses within
  // the call. Results are device results: a failed task's mapped result
  // unless said otherwise.

  // Mounts the FAT image in the host file at path (unmounting any held
  // before): true when an image is now held. An empty path, or a file
  // that cannot be opened (logged at ERROR), returns the class to the
  // device: false. While an image is held, loadFile and
  // getDirectoryEntries read the image; everything else talks to the
  // device.
  bool setImageFile(const std::string& path);
  const std::string& getImageFile() const { return mImageFile; }

  // The whole file into data (replaced). On the device: opened, sized and
  // read in pieces of the largest packet less 8 bytes, then closed. A size
  // above kMaxFileSize is NOT_VALID_DATA; a failed size or read, or a
  // piece the device sends empty before the end, ends the transfer with
  // the failed step's result (ERROR for the empty piece) after the close
  // is sent; data then holds what came, at the full size. A failed open
  // sends no close. From an image: ERROR when the file cannot be opened
  // or read whole.
  DeviceResult loadFile(const std::string& path, std::vector<std::uint8_t>& data);
  // The same with an array the caller owns (delete[]) in *data and its
  // size in *length; *data is null when nothing was handed over.
  DeviceResult loadFile(const char* path, unsigned char** data, unsigned* length);
  // Always on the device: opened for writing, written in pieces of the
  // largest packet less 8 bytes, closed. A failed write sends the close
  // and answers its result; the pieces before it stay written.
  DeviceResult saveFile(const char* path, const unsigned char* data, unsigned length);
  // EndDevice::deleteFile (ERROR, with the ERROR line naming the path and
  // the task result, when the device refuses) serves device paths too.
  using NspEndDevice::deleteFile;
  // Always on the device: the file's size into size; a failed open or
  // size request answers its result and leaves size alone.
  DeviceResult getFileSize(const std::string& path, std::uint32_t& size);
  // The NSP system reset: ERROR when it fails.
  DeviceResult resetDevice();
  // The directory's entries (emptied first). On the device: opened, read
  // and closed; a failed close empties them. From an image: attribute 2
  // for a directory, 1 for a file, in the image's order; ERROR (logged)
  // when the directory cannot be opened.
  DeviceResult getDirectoryEntries(const std::string& path, std::vector<DirEntry>& entries);

  // --- Logs (SelkaLogDirectory.h) ------------------------------------------
  // Downloads one log directory into the log library as logs of the kind
  // "event", "rnd" or "dive" (ERROR for any other kind, or without a log
  // library: the one set with setLogLibrary, else the context's). The
  // device tree is left holding the device information as "device".
  // Under the operation lock.
  DeviceResult processLogDirectory(const std::string& directory, const std::string& kind);
  // Whether the library lists the device file name (letter case aside)
  // under this device; false on any failure.
  bool isLogRead(const std::string& fileName);

  // The device's own log entries: nothing to do; true.
  bool getLogEntries(std::string& entries);
  bool getLogEntry(unsigned index, std::string& entry);
  bool processLog(boost::property_tree::ptree& tree, bool flag);

 protected:
  DeviceResult doReadRam(std::uint32_t address, std::uint8_t* buffer,
                         std::uint32_t length) override;  // NOT_IMPLEMENTED
  DeviceResult doReadFlash(std::uint32_t address, std::uint8_t* buffer,
                           std::uint32_t length) override;  // NOT_IMPLEMENTED
  // Keeps a copy of the image; no operation reads it.
  DeviceResult doSetExtFlash(const std::uint8_t* image, std::uint32_t length) override;

  // Settings: the descriptor request (17/4) and the settings load (17/0),
  // decoded with a fresh parser; "zml" replaces the tree's when the
  // settings hold "zml.DeviceSettings". NOT_VALID_DATA when either does
  // not decode.
  DeviceResult doLoadSettings(boost::property_tree::ptree& settings) override;
  // The descriptor request, then, when the tree holds
  // "zml.DeviceSettings" or "zml.Plans", the whole tree encoded as one
  // message and sent with the settings save (17/1); NOT_VALID_DATA when
  // the descriptors do not decode or the tree cannot be encoded; OK, with
  // only the descriptor request sent, for a tree with neither.
  DeviceResult doSaveSettings(const boost::property_tree::ptree& settings) override;

  // The three log directories in the order event, rnd, dive: ERROR only
  // when all three fail, else OK.
  DeviceResult doLoadDevice() override;
  DeviceResult doLoadEventLogs() override;
  DeviceResult doLoadRndLogs() override;
  DeviceResult doLoadDiveLogs() override;
  DeviceResult doSaveDevice() override;  // NOT_IMPLEMENTED
  // The NSP system reset; ERROR when it fails.
  DeviceResult doRestart() override;

  // The operations above, under the lock already held.
  virtual DeviceResult doLoadFile(const std::string& path, std::vector<std::uint8_t>& data);
  virtual DeviceResult doGetDirectoryEntries(const std::string& path,
                                             std::vector<DirEntry>& entries);
  virtual DeviceResult doProcessLogDirectory(const std::string& directory,
                                             const std::string& kind);

 private:
  DeviceResult loadDeviceFile(const std::string& path, std::vector<std::uint8_t>& data);
  DeviceResult loadImageFile(const std::string& path, std::vector<std::uint8_t>& data);
  // The directory of the log kind ("event", "rnd", "dive"), downloaded.
  DeviceResult loadKind(const char* kind);
  // The largest file piece one request carries.
  std::uint32_t pieceSize() const;
  Holvine::LogLibrary* downloadLibrary();

  std::string mImageFile;
  std::unique_ptr<Holvine::FatFS> mImage;
  std::vector<std::uint8_t> mExtFlash;
};
