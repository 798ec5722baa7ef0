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

bool runsOk(NspEndDevice* device, Task::DeviceTask& task) {
  return device->run(task) == DeviceResult::OK;
}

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
bool moved(NspEndDevice* device) {
  Move task(device);
  return runsOk(device, task);
}

// A count, or -1 when the request failed.
template <typename Count>
int counted(NspEndDevice* device) {
  Count task(device);
  return runsOk(device, task) ? static_cast<int>(task.getCount()) : -1;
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
  Task::TaskResult result = Task::TaskResult::OK;
  return readNextBlock(buffer, result);
}

int SorvelDevice::readNextBlock(std::vector<std::uint8_t>& buffer, Task::TaskResult& result) {
  return locked([&] {
    // No block is longer than the log memory it comes from.
    Task::NSP::PMemDataNextTask task(
        this, mLogAreaLength ? mLogAreaLength : Task::NSP::PMemDataNextTask::kNoLimit);
    const DeviceResult ran = run(task);
    result = task.getResult();
    if (ran != DeviceResult::OK) return -1;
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
    const DeviceResult result = run(task);
    if (result == DeviceResult::OK) task.getData(buffer, length);
    return result;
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
    if (run(task) != DeviceResult::OK) return false;
    task.getData(mExtFlash.data() + mLogAreaOffset, length);
    mImageStale = false;
    return true;
  });
}

// --- Bounded walks -----------------------------------------------------------

// One pass over the log memory, bounded by what the watch reported before
// it: at most its slice count of slices (so at most that many "next slice"
// requests), and in each slice at most its block count of blocks (so at
// most one "next block" request more). A watch that answers past a bound,
// or a block past the log memory's length, ends the pass: failed() is then
// true, with the ERROR line naming the count. A watch that ends early is
// no failure.
class SorvelDevice::LogWalk {
 public:
  LogWalk(SorvelDevice& device, int slices) : mDevice(device), mSlices(slices) {}

  // Moves to the next slice; false at the watch's end or past the bound.
  bool nextSlice() {
    if (mFailed || !mDevice.PMemSliceNext()) return false;
    if (++mSlice >= mSlices) {
      fail("the watch goes on past the " + std::to_string(mSlices) + " slices it reported");
      return false;
    }
    return true;
  }
  // Enters the current slice's blocks; false when it has none to give.
  bool beginBlocks() {
    if (mFailed) return false;
    mBlocks = mDevice.getPMemDataCount();
    mBlock = 0;
    if (mBlocks < 0) {
      fail("the block count of slice " + std::to_string(mSlice + 1) + " could not be read");
      return false;
    }
    return mDevice.PMemDataBegin();
  }
  // The next block of the slice: its size, or -1 at the slice's end or
  // past a bound.
  int nextBlock(std::vector<std::uint8_t>& buffer) {
    if (mFailed) return -1;
    Task::TaskResult result = Task::TaskResult::OK;
    const int size = mDevice.readNextBlock(buffer, result);
    if (size < 0) {
      if (result == Task::TaskResult::PROTOCOL_ERROR)
        fail("a block of slice " + std::to_string(mSlice + 1) + " could not be read");
      return -1;
    }
    if (++mBlock > mBlocks) {
      fail("the watch goes on past the " + std::to_string(mBlocks) + " blocks it reported for slice " +
           std::to_string(mSlice + 1));
      return -1;
    }
    return size;
  }
  // Feeds the parser the slice's blocks until its header is complete; the
  // header, or null when the blocks ran out first.
  std::shared_ptr<Holvine::LogContainer> readHeader(Logging::PMemExerciseParser& parser,
                                                    std::vector<std::uint8_t>& block) {
    std::shared_ptr<Holvine::LogContainer> header;
    while (!header) {
      const int size = nextBlock(block);
      if (size < 0) break;
      parser.processDataBuffer(block.data(), static_cast<unsigned>(size));
      header = completeHeader(parser);
    }
    return header;
  }

  bool failed() const { return mFailed; }
  // Throws the failure, when there was one.
  void check() const {
    if (mFailed) throw DeviceException("SorvelDevice: log memory walk ended: " + mReason);
  }

 private:
  void fail(const std::string& reason) {
    mFailed = true;
    mReason = reason;
    HLOG_ERROR("SorvelDevice: %s; the walk of the log memory ends", reason.c_str());
  }

  SorvelDevice& mDevice;
  const int mSlices;
  int mSlice = 0;  // the current slice's index
  int mBlocks = 0;
  int mBlock = 0;
  bool mFailed = false;
  std::string mReason;
};

// --- New logs ---------------------------------------------------------------

bool SorvelDevice::doHasNewLogs() {
  const pt::ptree options = logOptions();
  const int slices = getPMemSliceCount();
  if (slices < 1 || !PMemSliceBegin()) return false;
  Holvine::LogLibrary* library = downloadLibrary();
  const pt::ptree info = getDeviceInfoTree();
  bool found = false;
  std::vector<std::uint8_t> block;
  LogWalk walk(*this, slices);
  do {
    if (!walk.beginBlocks()) continue;
    if (found) {
      // One new log is enough: the rest of the slices are only stepped over.
      walk.nextBlock(block);
      continue;
    }
    Logging::PMemExerciseParser parser(options, "");
    const auto header = walk.readHeader(parser, block);
    if (!header) continue;
    try {
      const auto time = Util::StringToTime(header->getString("DateTime"));
      if (!library || !library->hasLog(info.get<std::string>("serial", ""),
                                       Holvine::LogLibrary::logTimeText(time)))
        found = true;
    } catch (const std::exception& e) {
      HLOG_ERROR("SorvelDevice::hasNewLogs: unreadable log time: %s", e.what());
    }
  } while (walk.nextSlice());
  walk.check();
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
    LogWalk counting(*this, slices);
    do {
      if (!counting.beginBlocks()) continue;
      Logging::PMemExerciseParser parser(options, "");
      const auto header = counting.readHeader(parser, block);
      if (header && header->hasProperty("LogItemCount"))
        totalSamples += std::max(0.0, header->getDouble("LogItemCount"));
    } while (counting.nextSlice());
    counting.check();
    HLOG_DEBUG("QuarnelDevice: number of total samples is %d", static_cast<int>(totalSamples));
    if (!PMemSliceBegin()) return;
    std::size_t fed = 0;
    LogWalk reading(*this, slices);
    do {
      HLOG_DEBUG("Device: ------------ New log.");
      if (!reading.beginBlocks()) continue;
      Logging::PMemExerciseParser parser(options, "");
      for (;;) {
        const int size = reading.nextBlock(block);
        if (size < 0) break;
        parser.processDataBuffer(block.data(), static_cast<unsigned>(size));
        ++fed;
        // A total of 0 (or headers that undercount) must not make the
        // fraction infinite or pass the end.
        const double fraction = totalSamples > 0 ? static_cast<double>(fed) / totalSamples : 1.0;
        progressReporter().step(static_cast<float>(std::min(1.0, fraction)));
      }
      // A log whose slice broke off is not kept: its blocks are not whole.
      if (reading.failed()) break;
      parser.finalize();
      const auto log = parser.getLog();
      if (const auto* logTree = dynamic_cast<const Holvine::LogContainerPtreeImpl*>(log.get()))
        tree.add_child("log", logTree->tree());
    } while (reading.nextSlice());
    reading.check();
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
