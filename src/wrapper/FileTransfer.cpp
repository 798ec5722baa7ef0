// Pv::HolvineWrapper: the firmware update with its two reboots, and the
// copies of files between the host and a device's file system, all over
// the NSP file and firmware tasks on the current device.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include "common/FileUtil.h"
#include "core/Log.h"
#include "device/EndDevice.h"
#include "tasks/NspDeviceCommands.h"
#include "tasks/NspFileTasks.h"
#include "tasks/NspFirmwareTasks.h"
#include "tasks/TaskList.h"
#include "wrapper/HolvineWrapper.h"

namespace fs = std::filesystem;

namespace Pv {

using Task::TaskResult;

namespace {

constexpr std::size_t kFirmwareHeaderSize = 40;
constexpr std::size_t kFirmwarePieceSize = 512;
constexpr std::size_t kFilePieceSize = 512;
constexpr int kHeaderAttempts = 4;

bool sameChecksum(std::string a, std::string b) {
  const auto upper = [](std::string& s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  };
  upper(a);
  upper(b);
  return a == b;
}

// A device path the path commands can carry; logs and refuses others.
bool devicePathFits(const char* operation, const char* devicePath) {
  if (!devicePath) {
    HLOG_ERROR("%s: no device path", operation);
    return false;
  }
  if (std::char_traits<char>::length(devicePath) > Task::NSP::NspPathCommand::kMaxPathLength) {
    HLOG_ERROR("%s: the device path is longer than %u bytes", operation,
               static_cast<unsigned>(Task::NSP::NspPathCommand::kMaxPathLength));
    return false;
  }
  return true;
}

}  // namespace

void flashProgressCB(void* context, Task::DeviceTask* task, float progress) {
  (void)task;
  static_cast<HolvineWrapper*>(context)->flashProgress(progress);
}

void HolvineWrapper::flashProgress(float progress) {
  const float percent = progress * 100.0f;
  if (percent > 3.0f) reportFlash(static_cast<int>(percent));
}

void HolvineWrapper::reportFlash(int value) {
  if (mFlashProgressCB) mFlashProgressCB(value);
}

void HolvineWrapper::setFirmwareRetryPause(std::chrono::milliseconds pause) {
  std::lock_guard<std::mutex> lock(mDeviceMutex);
  mFirmwareRetryPause = pause;
}

void HolvineWrapper::uploadFirmwareFile(const char* imagePath) { uploadFirmwareFile(imagePath, ""); }

void HolvineWrapper::uploadFirmwareFile(const char* imagePath, const std::string& expectedChecksum) {
  reportFlash(0);
  std::vector<std::uint8_t> image;
  {
    std::ifstream in;
    if (imagePath) in.open(imagePath, std::ios::binary);
    std::error_code ec;
    if (!in.is_open() || !imagePath || !fs::is_regular_file(imagePath, ec)) {
      HLOG_ERROR("Failed to load firmware file");
      reportOperation(false, kOperationFirmwareUpdate);
      return;
    }
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      HLOG_ERROR("Failed to load firmware file");
      reportOperation(false, kOperationFirmwareUpdate);
      return;
    }
  }
  // Nothing goes to the device before the image is known to be whole.
  if (image.size() < kFirmwareHeaderSize) {
    HLOG_ERROR("Firmware file refused: %zu bytes, shorter than the %zu-byte header", image.size(),
               kFirmwareHeaderSize);
    reportOperation(false, kOperationFirmwareUpdate);
    return;
  }
  if (!expectedChecksum.empty() &&
      !sameChecksum(Util::calcChecksum(image.data(), image.size()), expectedChecksum)) {
    HLOG_ERROR("Firmware file refused: its checksum does not match");
    reportOperation(false, kOperationFirmwareUpdate);
    return;
  }

  const bool updated = runFirmwareUpdate(image);
  if (updated) {
    // Kept after a failure, so the host can try again with the same file.
    std::error_code ec;
    fs::remove(imagePath, ec);
    if (ec) HLOG_ERROR("Could not delete the firmware file: %s", ec.message().c_str());
  }
  reportOperation(updated, kOperationFirmwareUpdate);
}

bool HolvineWrapper::runFirmwareUpdate(const std::vector<std::uint8_t>& image) {
  setWaitForReboot(true);
  std::string serial;
  {
    std::unique_lock<std::mutex> lock(mDeviceMutex);
    if (!mCurrentDevice) {
      setWaitForReboot(false);
      HLOG_ERROR("uploadFirmwareFile: no device");
      return false;
    }
    serial = mCurrentDevice->getSerialNumber();
    reportFlash(1);
    // Tasks run here on the device's host: its operation lock keeps the
    // device manager's alive probe away meanwhile.
    const EndDevice::OperationLock operations = mCurrentDevice->lockOperations();
    Task::NSP::SystemUpdateMode updateMode(mCurrentDevice.get());
    const TaskResult result = updateMode.runTask();
    if (result != TaskResult::OK) {
      setWaitForReboot(false);
      HLOG_ERROR("%s", Task::DeviceTask::taskResultStr(result));
      return false;
    }
  }
  if (!waitForEndDevice(serial)) return false;
  reportFlash(2);

  std::unique_lock<std::mutex> lock(mDeviceMutex);
  const auto giveUp = [this] {
    HLOG_ERROR("Giving up. Firmware update failed");
    if (!mCurrentDevice) HLOG_ERROR(" (Device lost)");
    return false;
  };
  bool headerSent = false;
  for (int attempt = 0; attempt < kHeaderAttempts && mCurrentDevice; ++attempt) {
    Task::NSP::FirmwareUploadStart header(image.data(), kFirmwareHeaderSize, mCurrentDevice.get());
    const EndDevice::OperationLock operations = mCurrentDevice->lockOperations();
    if (header.runTask() == TaskResult::OK) {
      headerSent = true;
      break;
    }
    if (attempt + 1 < kHeaderAttempts) {
      // The device lock stays held: the device is in update mode and no
      // other operation should reach it in between.
      std::this_thread::sleep_for(mFirmwareRetryPause);
    }
  }
  if (!headerSent || !mCurrentDevice) return giveUp();

  const std::shared_ptr<EndDevice> device = mCurrentDevice;
  EndDevice::OperationLock operations = device->lockOperations();
  Task::TaskList pieces(mCurrentDevice.get());
  pieces.mProgressCB = &flashProgressCB;
  pieces.mProgressContext = this;
  for (std::size_t offset = kFirmwareHeaderSize; offset < image.size();
       offset += kFirmwarePieceSize) {
    const std::size_t size = std::min(kFirmwarePieceSize, image.size() - offset);
    pieces.addTask(new Task::NSP::FirmwareUploadData(
        image.data() + offset, static_cast<std::uint32_t>(size), mCurrentDevice.get()));
  }
  TaskResult result = pieces.runTasks();
  if (result != TaskResult::OK) {
    HLOG_ERROR("%s", Task::DeviceTask::taskResultStr(result));
    return false;
  }
  Task::NSP::FirmwareUploadFinished finished(mCurrentDevice.get());
  result = finished.runTask();
  if (result != TaskResult::OK) {
    HLOG_ERROR("%s", Task::DeviceTask::taskResultStr(result));
    return false;
  }
  resetDevice();
  operations.unlock();
  lock.unlock();

  if (waitForEndDevice(serial)) {
    std::lock_guard<std::mutex> relock(mDeviceMutex);
    if (mCurrentDevice) refreshSettings(*mCurrentDevice);
  }
  return true;
}

bool HolvineWrapper::downloadFile(const char* devicePath, const char* localPath) {
  if (!devicePathFits("downloadFile", devicePath)) return false;
  std::lock_guard<std::mutex> lock(mDeviceMutex);
  if (!mCurrentDevice) {
    HLOG_ERROR("downloadFile: no device");
    return false;
  }
  EndDevice* device = mCurrentDevice.get();
  const EndDevice::OperationLock operations = device->lockOperations();
  Task::NSP::FileOpen open(devicePath, false, device);
  if (open.runTask() != TaskResult::OK) {
    HLOG_ERROR("Failed to open error.txt for reading.");
    return false;
  }
  std::ofstream out;
  if (localPath) out.open(localPath, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) {
    HLOG_ERROR("Failed to write error.txt to local drive.");
    Task::NSP::FileClose close(device);
    close.runTask();
    return false;
  }

  bool copied = false;
  Task::NSP::FileSize size(device);
  if (size.runTask() == TaskResult::OK && size.getSize() != 0) {
    Task::NSP::FileRead read(size.getSize(), device);
    if (read.runTask() == TaskResult::OK) {
      // A device that sent fewer bytes than the file holds gives no copy.
      if (read.data().size() >= size.getSize()) {
        out.write(reinterpret_cast<const char*>(read.data().data()),
                  static_cast<std::streamsize>(size.getSize()));
        copied = out.good();
      } else {
        HLOG_ERROR("downloadFile: the device sent %zu of %u bytes", read.data().size(),
                   static_cast<unsigned>(size.getSize()));
      }
    }
  }
  Task::NSP::FileClose close(device);
  close.runTask();
  out.close();
  if (copied && !out.good()) {
    HLOG_ERROR("Failed to write error.txt to local drive.");
    copied = false;
  }
  return copied;
}

bool HolvineWrapper::uploadFile(const char* localPath, const char* devicePath) {
  if (!devicePathFits("uploadFile", devicePath)) return false;
  std::ifstream in;
  if (localPath) in.open(localPath, std::ios::binary);
  if (!in.is_open()) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  in.seekg(0, std::ios::beg);
  if (length < 0 || !in.good()) return false;

  std::lock_guard<std::mutex> lock(mDeviceMutex);
  if (!mCurrentDevice) return false;
  EndDevice* device = mCurrentDevice.get();
  const EndDevice::OperationLock operations = device->lockOperations();
  Task::NSP::FileOpen open(devicePath, true, device);
  if (open.runTask() != TaskResult::OK) return false;

  const auto fail = [device] {
    Task::NSP::FileClose close(device);
    close.runTask();
    return false;
  };
  std::vector<char> piece(kFilePieceSize);
  std::streamoff remaining = length;
  while (remaining > 0) {
    const auto want = static_cast<std::streamsize>(
        std::min<std::streamoff>(remaining, static_cast<std::streamoff>(kFilePieceSize)));
    in.read(piece.data(), want);
    const std::streamsize got = in.gcount();
    // A local read that yields less than asked (the file shrank, or could
    // not be read) ends the copy instead of looping on nothing.
    if (got != want) {
      HLOG_ERROR("uploadFile: the local file could not be read whole");
      return fail();
    }
    Task::NSP::FileWrite write(reinterpret_cast<const std::uint8_t*>(piece.data()),
                               static_cast<std::uint32_t>(got), device);
    if (write.runTask() != TaskResult::OK) return fail();
    remaining -= got;
  }
  Task::NSP::FileClose close(device);
  close.runTask();
  in.close();
  Task::NSP::SystemReset reset(device);
  reset.runTask();
  return true;
}

}  // namespace Pv
