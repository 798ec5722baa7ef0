// Pv::HolvineWrapper: the firmware update with its two reboots, and the
// copies of files between the host and a device's file system. The
// device does each step (EndDevice's firmware and file operations); the
// wrapper reads the image, waits for the restarts and reports.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "common/FileUtil.h"
#include "core/Log.h"
#include "device/EndDevice.h"
#include "wrapper/HolvineWrapper.h"

namespace fs = std::filesystem;

namespace Pv {

namespace {

constexpr std::size_t kFirmwareHeaderSize = EndDevice::kFirmwareHeaderSize;

bool sameChecksum(std::string a, std::string b) {
  const auto upper = [](std::string& s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  };
  upper(a);
  upper(b);
  return a == b;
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
    if (mCurrentDevice->enterFirmwareUpdate() != DeviceResult::OK) {
      setWaitForReboot(false);
      return false;
    }
  }
  if (!waitForEndDevice(serial)) return false;
  reportFlash(2);

  std::unique_lock<std::mutex> lock(mDeviceMutex);
  if (!mCurrentDevice) {
    HLOG_ERROR("Giving up. Firmware update failed");
    HLOG_ERROR(" (Device lost)");
    return false;
  }
  FirmwareUploadOptions options;
  options.retryPause = mFirmwareRetryPause;
  options.progress = &flashProgressCB;
  options.progressContext = this;
  if (mCurrentDevice->uploadFirmware(image, options) != DeviceResult::OK) return false;
  resetDevice();
  lock.unlock();

  if (waitForEndDevice(serial)) {
    std::lock_guard<std::mutex> relock(mDeviceMutex);
    if (mCurrentDevice) refreshSettings(*mCurrentDevice);
  }
  return true;
}

bool HolvineWrapper::downloadFile(const char* devicePath, const char* localPath) {
  if (!devicePath) {
    HLOG_ERROR("downloadFile: no device path");
    return false;
  }
  std::lock_guard<std::mutex> lock(mDeviceMutex);
  if (!mCurrentDevice) {
    HLOG_ERROR("downloadFile: no device");
    return false;
  }
  // A missing local path is a file that cannot be opened: the device file
  // is opened and closed again all the same.
  return mCurrentDevice->downloadFile(devicePath, localPath ? fs::path(localPath) : fs::path()) ==
         DeviceResult::OK;
}

bool HolvineWrapper::uploadFile(const char* localPath, const char* devicePath) {
  if (!devicePath) {
    HLOG_ERROR("uploadFile: no device path");
    return false;
  }
  if (!localPath) return false;
  std::lock_guard<std::mutex> lock(mDeviceMutex);
  if (!mCurrentDevice) return false;
  if (mCurrentDevice->uploadFile(localPath, devicePath) != DeviceResult::OK) return false;
  // The device takes the new file in when it starts again; whether it
  // restarts does not change the copy's outcome.
  mCurrentDevice->restart();
  return true;
}

}  // namespace Pv
