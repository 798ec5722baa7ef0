// The log download of the file-system dive computer: one of its log
// directories into the log library. The directory is listed, the entries
// the library already holds are skipped (by the device file name, letter
// case aside, then by the log time), each new file is read whole, decoded
// with a fresh parser of the binary message format, and handed to the
// library's store (LogLibrary::storeDeviceLog) as
// "<kind>-<serial>-<file name up to its last '.'>-<time, ':' as '_'>.zml"
// with the entry values "DeviceFilename" (as listed) and "LogType", on the
// download road's streamed form (LogDownload::stream): the index is saved
// once, at the end. The files come from a FileSource: the
// device (or its FAT image) for SelkaDevice, memory for tests and fuzzing.
//
// Threads: the caller's (the device's operation lock held); blocks on the
// source and the disk.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "device/EndDevice.h"
#include "device/ProgressReporter.h"
#include "devicebase/LogDownload.h"
#include "storage/LogLibrary.h"
#include "tasks/NspFileTasks.h"

namespace SelkaLogs {

using DirEntry = Task::NSP::DirectoryRead::DirEntry;

// Where the files come from. Both answer a device result; OK only with
// their out-argument filled.
class FileSource {
 public:
  virtual ~FileSource();
  virtual DeviceResult listDirectory(const std::string& path, std::vector<DirEntry>& entries) = 0;
  virtual DeviceResult readFile(const std::string& path, std::vector<std::uint8_t>& bytes) = 0;
};

// A log kind: its text, its directory on the device and the root element
// of its decoded logs.
struct LogKind {
  const char* kind;
  const char* directory;
  const char* root;
};
// "event", "rnd" and "dive"; null for anything else.
const LogKind* findLogKind(const std::string& kind);
const std::vector<LogKind>& logKinds();

// The attribute bit of a directory entry that is a directory.
constexpr std::uint32_t kDirectoryAttribute = 2;
// The counter file each log directory holds; never a log.
constexpr const char* kCounterFile = "FILECNT.DAT";

// What a download stores under: the library, the device's information
// tree (its "serial" files the entries) and serial number, and the
// device's progress reporter.
struct Target {
  Holvine::LogLibrary& library;
  boost::property_tree::ptree deviceInfo;
  std::string serial;
  ProgressReporter& progress;
};

// Reads the directory as logs of the kind into the stream (the download
// road's streamed form, which stores each log and saves the index once at
// the end). A failed listing answers its result, nothing else done; an
// empty directory answers OK. Otherwise, for the k-th of n entries: the
// counter file, directories and entries whose name is no single safe file
// name (an ERROR line) are skipped; a file listed in the library is
// skipped unread; an empty file and a log without "." in its name are
// skipped (the latter with an ERROR line); a file that cannot be read,
// does not decode, has no header, or has no usable "Header.DateTime" or
// "Device.SerialNumber", is skipped with an ERROR line naming it and
// fails the download (Stream::skip); a log whose header time the library
// holds, and one stored, report k of n (the last reports through the
// operation's end). A read that fails because the device has gone (lost,
// its port failing, no answer) ends the walk at once with that result.
DeviceResult readLogDirectory(FileSource& files, LogDownload::Stream& logs,
                              const std::string& directory, const LogKind& kind);

// The whole download of the directory under the target, on the streamed
// road: ERROR at once for an unknown kind; else readLogDirectory's walk,
// the index saved once for the logs stored, and the stream's result
// (LogDownload::Stream::end).
DeviceResult processLogDirectory(FileSource& files, const Target& target,
                                 const std::string& directory, const std::string& kind);

// Whether the library lists the file name (ASCII letter case aside) as a
// "DeviceFilename" of the device; false when it does not or on any
// failure.
bool isLogRead(Holvine::LogLibrary& library, const std::string& serial,
               const std::string& fileName);

}  // namespace SelkaLogs
