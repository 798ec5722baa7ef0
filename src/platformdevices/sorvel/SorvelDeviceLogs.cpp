// Reading a watch's log memory (PMEM): slice by slice through the
// application requests, in one raw read, or as the dump file of the FAT
// volume in the external flash's log area; and whether the watch holds
// logs the log library lacks. The parser of the device logs subsystem
// turns what was read into log trees.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/DateTime.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "devicebase/NspDeviceTasks.h"
#include "devlogs/FatImage.h"
#include "devlogs/LogContainer.h"
#include "devlogs/PMemExerciseParser.h"
#include "platformdevices/sorvel/SorvelDevice.h"
#include "tasks/NspAppTasks.h"

namespace pt = boost::property_tree;

namespace {

bool runsOk(Task::DeviceTask& task) { return task.runTask() == Task::TaskResult::OK; }

// The parser's header once its header block was fed, else null.
std::shared_ptr<Holvine::LogContainer> completeHeader(Logging::PMemExerciseParser& parser) {
  auto header = parser.getHeaderBlock();
  return header && header->hasProperty("DateTime") ? header : nullptr;
}

}  // namespace

// --- Slice requests ---------------------------------------------------------

namespace {

// A cursor move: whether the watch moved.
template <typename Move>
bool moved(EndDevice* device) {
  Move task(device);
  return runsOk(task);
}

// A count, or -1 when the request failed.
template <typename Count>
int counted(EndDevice* device) {
  Count task(device);
  return runsOk(task) ? static_cast<int>(task.getCount()) : -1;
}

}  // namespace

int SorvelDevice::getPMemSliceCount() {
  return locked([&] { return counted<Task::NSP::PMemSliceCount>(this); });
}

bool SorvelDevice::PMemSliceBegin() {
  return locked([&] { return moved<Task::NSP::PMemSliceBeginTask>(this); });
}

bool SorvelDevice::PMemSliceNext() {
  return locked([&] { return moved<Task::NSP::PMemSliceNextTask>(this); });
}

int SorvelDevice::getPMemDataCount() {
  return locked([&] { return counted<Task::NSP::PMemDataCount>(this); });
}

bool SorvelDevice::PMemDataBegin() {
  return locked([&] { return moved<Task::NSP::PMemDataBeginTask>(this); });
}

int SorvelDevice::PMemDataNext(std::vector<std::uint8_t>& buffer) {
  return locked([&] {
    Task::NSP::PMemDataNextTask task(this);
    if (!runsOk(task)) return -1;
    buffer.resize(task.totalSize());
    std::size_t at = 0;
    for (const auto& chunk : task.chunks()) {
      const std::size_t n = std::min(chunk.size(), buffer.size() - at);
      if (n > 0) std::memcpy(buffer.data() + at, chunk.data(), n);
      at += n;
    }
    return static_cast<int>(at);
  });
}

DeviceResult SorvelDevice::readRawMemory(std::uint32_t address, std::uint8_t* buffer,
                                         std::uint32_t length) {
  return locked([&] {
    Task::NSP::NspTaskReadPmemRaw task(address, length, this);
    reportProgressOf(task);
    const Task::TaskResult result = task.runTask();
    if (result == Task::TaskResult::OK) task.getData(buffer, length);
    return taskResultToDeviceResult(result);
  });
}

bool SorvelDevice::loadExtMemory() {
  return locked([&] {
    if (extFlashImageCurrent()) return true;
    const std::uint32_t size = getExtFlashSize();
    if (mExtFlash.size() != size) mExtFlash.assign(size, 0xFF);
    std::fill(mExtFlash.begin(), mExtFlash.end(), 0xFF);
    const std::uint32_t room = size > mLogAreaOffset ? size - mLogAreaOffset : 0;
    const std::uint32_t length = std::min(mLogAreaLength, room);
    const std::uint32_t start = hasOption("firmware.upload") ? mLogAreaOffset : 0;
    Task::NSP::ReadExtFlash task(start, length, this);
    reportProgressOf(task);
    if (task.runTask() != Task::TaskResult::OK) return false;
    task.getData(mExtFlash.data() + mLogAreaOffset, length);
    mImageStale = false;
    return true;
  });
}

// --- New logs ---------------------------------------------------------------

std::shared_ptr<Holvine::LogContainer> SorvelDevice::readHeader(
    Logging::PMemExerciseParser& parser, std::vector<std::uint8_t>& block) {
  std::shared_ptr<Holvine::LogContainer> header;
  while (!header) {
    const int size = PMemDataNext(block);
    if (size < 0) break;
    parser.processDataBuffer(block.data(), static_cast<unsigned>(size));
    header = completeHeader(parser);
  }
  return header;
}

bool SorvelDevice::doHasNewLogs() {
  const pt::ptree options = logOptions();
  if (getPMemSliceCount() < 1 || !PMemSliceBegin()) return false;
  Holvine::LogLibrary* library = downloadLibrary();
  const pt::ptree info = getDeviceInfoTree();
  bool found = false;
  std::vector<std::uint8_t> block;
  do {
    if (!PMemDataBegin()) continue;
    if (found) {
      // One new log is enough: the rest of the slices are only stepped over.
      PMemDataNext(block);
      continue;
    }
    Logging::PMemExerciseParser parser(options, "");
    const auto header = readHeader(parser, block);
    if (!header) continue;
    try {
      const auto time = Util::StringToTime(header->getString("DateTime"));
      if (!library || !library->hasLog(info.get<std::string>("serial", ""),
                                       Holvine::LogLibrary::logTimeText(time)))
        found = true;
    } catch (const std::exception& e) {
      HLOG_ERROR("SorvelDevice::hasNewLogs: unreadable log time: %s", e.what());
    }
  } while (PMemSliceNext());
  return found;
}

// --- Log loaders --------------------------------------------------------------

void SorvelDevice::loadExerciseLogsIterator(pt::ptree& tree) {
  locked([&] {
    const pt::ptree options = logOptions();
    const int slices = getPMemSliceCount();
    if (slices < 1 || !PMemSliceBegin()) return;
    HLOG_INFO("QuarnelDevice: number of exercise logs: %d", slices);
    double totalSamples = 0;
    std::vector<std::uint8_t> block;
    do {
      if (!PMemDataBegin()) continue;
      Logging::PMemExerciseParser parser(options, "");
      const auto header = readHeader(parser, block);
      if (header && header->hasProperty("LogItemCount"))
        totalSamples += std::max(0.0, header->getDouble("LogItemCount"));
    } while (PMemSliceNext());
    HLOG_DEBUG("QuarnelDevice: number of total samples is %d", static_cast<int>(totalSamples));
    if (!PMemSliceBegin()) return;
    std::size_t fed = 0;
    do {
      HLOG_DEBUG("Device: ------------ New log.");
      if (!PMemDataBegin()) continue;
      Logging::PMemExerciseParser parser(options, "");
      for (;;) {
        const int size = PMemDataNext(block);
        if (size < 0) break;
        parser.processDataBuffer(block.data(), static_cast<unsigned>(size));
        ++fed;
        // A total of 0 (or headers that undercount) must not make the
        // fraction infinite or pass the end.
        const double fraction = totalSamples > 0 ? static_cast<double>(fed) / totalSamples : 1.0;
        progressReporter().step(static_cast<float>(std::min(1.0, fraction)));
      }
      parser.finalize();
      const auto log = parser.getLog();
      if (const auto* logTree = dynamic_cast<const Holvine::LogContainerPtreeImpl*>(log.get()))
        tree.add_child("log", logTree->tree());
    } while (PMemSliceNext());
  });
}

void SorvelDevice::parseDump(pt::ptree& tree, const std::vector<std::uint8_t>& dump) {
  Logging::PMemExerciseParser::parseDump(tree, dump.data(), kDumpLogStart, kDumpSize,
                                         kDumpLogLength, logOptions(), "");
}

void SorvelDevice::loadExerciseLogsDump(pt::ptree& tree) {
  locked([&] {
    if (!extFlashImageCurrent() && !hasNewLogs()) return;
    if (!loadExtMemory()) throw DeviceException("failed to read device memory");
    Holvine::FatFS volume(mExtFlash.data() + mLogAreaOffset,
                          std::min<unsigned long long>(mLogAreaLength,
                                                       mExtFlash.size() - mLogAreaOffset));
    std::unique_ptr<Holvine::FatFS::File> file = volume.open(kDumpFileName);
    if (!file) throw DeviceException("failed to read log data");
    std::vector<std::uint8_t> dump(kDumpSize, 0xFF);
    const unsigned long long n = std::min<unsigned long long>(file->size(), kDumpSize);
    file->read(dump.data(), n);
    file->close();
    file.reset();
    parseDump(tree, dump);
  });
}

void SorvelDevice::loadExerciseLogsDumpFast(pt::ptree& tree) {
  locked([&] {
    if (extFlashImageCurrent()) {
      loadExerciseLogsDump(tree);
      return;
    }
    if (!hasNewLogs()) return;
    std::vector<std::uint8_t> dump(kDumpSize, 0xFF);
    if (readRawMemory(kDumpLogStart, dump.data() + kDumpLogStart, kDumpLogLength) !=
        DeviceResult::OK)
      throw DeviceException("failed to read log data");
    parseDump(tree, dump);
  });
}
