// LogDownload: the download road that every device base takes for a log
// download (loadDevice, loadDiveLogs): the device class reads and decodes
// its logs (the read hook), the log library stores them
// (LogLibrary::storeDeviceLogs), the device's progress reporter hears
// both stages, and whatever goes wrong becomes the operation's result and
// one ERROR line. Device classes supply only the reading and decoding.
//
// Progress: 0 at the start, the reading stage up to kReadEnd, the storing
// stage up to 99, and 100 only when every new log was written whole and
// the index was saved.
//
// Threads: the caller's, with the device's operation lock held (the hooks
// of the public operations call it); blocks on device I/O and on the disk.
// Never throws.
#pragma once

#include <functional>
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

}  // namespace LogDownload
