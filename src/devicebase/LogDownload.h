// LogDownload: the download road that every device class takes for a log
// download (loadDevice, loadDiveLogs, a watch's moves, a dive computer's
// log directories): the device class reads and decodes its logs, the log
// library stores them, the device's progress reporter hears both, and
// whatever goes wrong becomes the operation's result and ERROR lines
// naming it. Device classes supply only the reading and decoding.
//
// Two forms:
// - run, the batch: the read hook hands over every log at once, then the
//   library stores them all (LogLibrary::storeDeviceLogs). For devices
//   whose logs come out of one memory image.
// - stream: the read hook reads one log, hands it to the Stream, which
//   stores it at once (LogLibrary::storeDeviceLog), and goes on to the
//   next; the index is saved once at the end, for what was stored. A log
//   that cannot be read, decoded or stored is skipped with an ERROR line
//   naming it and makes the result a failure; the others are stored. For
//   devices that keep their logs one by one (files, log book entries).
//
// Progress: the device base's operation says 0 first and 100 or -1 last
// (ProgressReporter::Operation). Within the part of the scale the caller's
// stage gives it, the batch reads up to kReadEnd percent of it and stores
// in the rest; the stream's read hook reports its own steps.
//
// Threads: the caller's, with the device's operation lock held (the hooks
// of the public operations call it); blocks on device I/O and on the disk.
// Never throws.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "device/EndDevice.h"
#include "device/ProgressReporter.h"
#include "storage/LogLibrary.h"

namespace LogDownload {

// Where the reading stage ends on the progress scale.
constexpr int kReadEnd = 90;

// Reads the device's logs into logs (in the library's form, the reporter's
// current stage for its progress). OK to store them; any other result
// ends the download with it, nothing stored. May throw: the road catches
// every std::exception.
using Read = std::function<DeviceResult(std::vector<Holvine::LogLibrary::DeviceLog>& logs)>;

// The road: progress start, read, store in the library under the device's
// information tree, progress finish. OK only when the read was OK and the
// store ok(); ERROR (with an ERROR line) when the read threw, there is no
// library to store in (null) or the store failed; the read's own result otherwise (NOT_IMPLEMENTED for a device
// without logs, without a line).
DeviceResult run(EndDevice& device, ProgressReporter& progress, Holvine::LogLibrary* library,
                 const Read& read);

// What a streamed download's read hook hands its logs to. Made by stream;
// one download, on its thread.
class Stream {
 public:
  using StoreOutcome = Holvine::LogLibrary::StoreOutcome;

  Stream(Holvine::LogLibrary& library, boost::property_tree::ptree deviceInfo, std::string serial,
         ProgressReporter& progress, std::string who);
  // Saves the index for what was stored when end() was not called (an
  // exception left the read hook).
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Stores the log at once, under the device's information tree; the
  // index waits for end(). Failed: failedLine (naming the log) at ERROR,
  // and the download's result fails. fileName, when given, receives the
  // stored file's name.
  StoreOutcome store(const Holvine::LogLibrary::DeviceLog& log, const std::string& failedLine,
                     std::string* fileName = nullptr);
  // A log that could not be read or decoded: the reason as an ERROR line
  // (the caller's text, naming the log), and the download's result fails.
  void skip(const std::string& line);
  // Counts a failure whose line the caller wrote already.
  void failed() { ++mFailed; }

  Holvine::LogLibrary& library() { return mLibrary; }
  const std::string& serial() const { return mSerial; }
  ProgressReporter& progress() { return mProgress; }
  std::size_t storedCount() const { return mStored.size(); }
  std::size_t failedCount() const { return mFailed; }

  // Ends the download: saves the index once for the logs stored (nothing
  // to save when none was), and answers the download's result: read when
  // it is not OK (the read hook's own failure: the device gone, a listing
  // refused), ERROR when a log failed or the index could not be saved (the
  // logs of this download taken back, as LogLibrary::saveStoredLogs does),
  // OK otherwise.
  DeviceResult end(DeviceResult read);

 private:
  bool saveIndex();

  Holvine::LogLibrary& mLibrary;
  boost::property_tree::ptree mDeviceInfo;
  std::string mSerial;
  ProgressReporter& mProgress;
  std::string mWho;
  std::vector<std::string> mStored;
  std::size_t mFailed = 0;
  bool mEnded = false;
};

// Whether a read that failed this way says the device has gone (lost, its
// port failing, no answer), not that one log is unreadable: a streamed
// read ends there with that result instead of trying the next log.
bool deviceGone(DeviceResult result);

// Reads the device's logs one by one into the stream. Its result: OK, or
// the failure that ended the reading (the logs handed over before it are
// kept). May throw: the road catches every std::exception.
using StreamRead = std::function<DeviceResult(Stream& stream)>;

// The streamed road: ERROR with an ERROR line (who names the download)
// when there is no library to store in (null); else the read into a
// Stream under the device's information tree and serial number, then
// Stream::end. An exception out of the read saves what was stored, logs an
// ERROR line and answers ERROR. NOT_IMPLEMENTED and NOT_SUPPORTED from the
// read pass as they are.
DeviceResult stream(EndDevice& device, ProgressReporter& progress, Holvine::LogLibrary* library,
                    const std::string& who, const StreamRead& read);
// The same under the given information tree and serial number.
DeviceResult stream(Holvine::LogLibrary* library, const boost::property_tree::ptree& deviceInfo,
                    const std::string& serial, ProgressReporter& progress, const std::string& who,
                    const StreamRead& read);

}  // namespace LogDownload
