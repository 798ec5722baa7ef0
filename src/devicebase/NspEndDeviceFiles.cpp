// The NSP device base's firmware update and device files: update mode,
// the image in header, pieces and finish, the copies between a host file
// and a file of the device's file system, file deletion, and the device's
// own history record read as markup.
#include <algorithm>
#include <boost/property_tree/xml_parser.hpp>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/Log.h"
#include "devicebase/NspEndDevice.h"
#include "tasks/NspDeviceCommands.h"
#include "tasks/NspFileTasks.h"
#include "tasks/NspFirmwareTasks.h"
#include "tasks/TaskList.h"

namespace pt = boost::property_tree;
using Task::TaskResult;

namespace {

constexpr std::size_t kFilePieceSize = 512;

// The mapped result of a task, its failure logged.
DeviceResult logged(const Task::DeviceTask& task, DeviceResult result) {
  if (result != DeviceResult::OK) HLOG_ERROR("%s", Task::DeviceTask::taskResultStr(task.getResult()));
  return result;
}

// A device path the path requests can carry; logs the others.
bool devicePathFits(const char* operation, const std::string& devicePath) {
  if (devicePath.size() <= Task::NSP::NspPathCommand::kMaxPathLength) return true;
  HLOG_ERROR("%s: the device path is longer than %u bytes", operation,
             static_cast<unsigned>(Task::NSP::NspPathCommand::kMaxPathLength));
  return false;
}

}  // namespace

// --- Firmware -------------------------------------------------------------

DeviceResult NspEndDevice::doEnterFirmwareUpdate() {
  Task::NSP::SystemUpdateMode updateMode(this);
  return logged(updateMode, run(updateMode));
}

DeviceResult NspEndDevice::doUploadFirmware(const std::vector<std::uint8_t>& image,
                                            const FirmwareUploadOptions& options) {
  if (image.size() < kFirmwareHeaderSize) {
    HLOG_ERROR("Firmware image refused: %zu bytes, shorter than the %zu-byte header",
               image.size(), kFirmwareHeaderSize);
    return DeviceResult::NOT_VALID_DATA;
  }
  DeviceResult result = DeviceResult::ERROR;
  for (int attempt = 0; attempt < options.headerAttempts; ++attempt) {
    result = doSendFirmwareHeader(image.data(), kFirmwareHeaderSize);
    if (result == DeviceResult::OK) break;
    if (attempt + 1 < options.headerAttempts) std::this_thread::sleep_for(options.retryPause);
  }
  if (result != DeviceResult::OK) {
    HLOG_ERROR("Giving up. Firmware update failed");
    return result;
  }
  result = doSendFirmwareData(image.data() + kFirmwareHeaderSize,
                              image.size() - kFirmwareHeaderSize, options);
  if (result != DeviceResult::OK) return result;
  return doFinishFirmwareUpload();
}

DeviceResult NspEndDevice::doSendFirmwareHeader(const std::uint8_t* header, std::size_t size) {
  Task::NSP::FirmwareUploadStart start(header, static_cast<std::uint32_t>(size), this);
  return run(start);
}

DeviceResult NspEndDevice::doSendFirmwareData(const std::uint8_t* data, std::size_t size,
                                              const FirmwareUploadOptions& options) {
  Task::TaskList pieces(this);
  pieces.mProgressCB = options.progress;
  pieces.mProgressContext = options.progressContext;
  for (std::size_t offset = 0; offset < size; offset += kFirmwarePieceSize) {
    const std::size_t piece = std::min(kFirmwarePieceSize, size - offset);
    pieces.addTask(
        new Task::NSP::FirmwareUploadData(data + offset, static_cast<std::uint32_t>(piece), this));
  }
  // A task list, not one task: its result is mapped here.
  const TaskResult sent = pieces.runTasks();
  if (sent != TaskResult::OK) HLOG_ERROR("%s", Task::DeviceTask::taskResultStr(sent));
  return taskResultToDeviceResult(sent);
}

DeviceResult NspEndDevice::doFinishFirmwareUpload() {
  Task::NSP::FirmwareUploadFinished finished(this);
  return logged(finished, run(finished));
}

// --- Device files -----------------------------------------------------------

DeviceResult NspEndDevice::doDownloadFile(const std::string& devicePath,
                                          const std::filesystem::path& localPath) {
  if (!devicePathFits("downloadFile", devicePath)) return DeviceResult::NOT_VALID_DATA;
  Task::NSP::FileOpen open(devicePath, false, this);
  const DeviceResult opened = run(open);
  if (opened != DeviceResult::OK) {
    HLOG_ERROR("Failed to open error.txt for reading.");
    return opened;
  }
  const auto closeDeviceFile = [this] {
    Task::NSP::FileClose close(this);
    run(close);
  };
  std::ofstream out(localPath, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) {
    HLOG_ERROR("Failed to write error.txt to local drive.");
    closeDeviceFile();
    return DeviceResult::ERROR;
  }

  DeviceResult result = DeviceResult::OK;
  bool written = false;
  Task::NSP::FileSize size(this);
  const DeviceResult sized = run(size);
  if (sized != DeviceResult::OK) {
    result = sized;
  } else if (size.getSize() == 0) {
    result = DeviceResult::NOT_DONE;
  } else {
    Task::NSP::FileRead read(size.getSize(), this);
    const DeviceResult readResult = run(read);
    if (readResult != DeviceResult::OK) {
      result = readResult;
    } else if (read.data().size() < size.getSize()) {
      // A device that sent fewer bytes than the file holds gives no copy.
      HLOG_ERROR("downloadFile: the device sent %zu of %u bytes", read.data().size(),
                 static_cast<unsigned>(size.getSize()));
      result = DeviceResult::NOT_VALID_DATA;
    } else {
      out.write(reinterpret_cast<const char*>(read.data().data()),
                static_cast<std::streamsize>(size.getSize()));
      written = true;
    }
  }
  closeDeviceFile();
  out.close();
  if (written && !out.good()) {
    HLOG_ERROR("Failed to write error.txt to local drive.");
    result = DeviceResult::ERROR;
  }
  return result;
}

DeviceResult NspEndDevice::doUploadFile(const std::filesystem::path& localPath,
                                        const std::string& devicePath) {
  if (!devicePathFits("uploadFile", devicePath)) return DeviceResult::NOT_VALID_DATA;
  std::ifstream in(localPath, std::ios::binary);
  if (!in.is_open()) return DeviceResult::ERROR;
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  in.seekg(0, std::ios::beg);
  if (length < 0 || !in.good()) return DeviceResult::ERROR;

  Task::NSP::FileOpen open(devicePath, true, this);
  const DeviceResult opened = run(open);
  if (opened != DeviceResult::OK) return opened;

  const auto closeDeviceFile = [this] {
    Task::NSP::FileClose close(this);
    run(close);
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
      closeDeviceFile();
      return DeviceResult::ERROR;
    }
    Task::NSP::FileWrite write(reinterpret_cast<const std::uint8_t*>(piece.data()),
                               static_cast<std::uint32_t>(got), this);
    const DeviceResult written = run(write);
    if (written != DeviceResult::OK) {
      closeDeviceFile();
      return written;
    }
    remaining -= got;
  }
  closeDeviceFile();
  return DeviceResult::OK;
}

DeviceResult NspEndDevice::doDeleteFile(const std::string& devicePath) {
  Task::NSP::FileDelete remove(devicePath, this);
  const DeviceResult result = run(remove);
  if (result == DeviceResult::OK) return DeviceResult::OK;
  HLOG_ERROR("Failed to delete file '%s', NspTask result: %d", devicePath.c_str(),
             static_cast<int>(remove.getResult()));
  return DeviceResult::ERROR;
}

// --- The device's history ---------------------------------------------------

DeviceResult NspEndDevice::doAddDeviceHistory(pt::ptree& settings) {
  std::string answer;
  const DeviceResult result = doGetZmlData("<zml.DeviceHistory/>", answer);
  if (result != DeviceResult::OK) return result;
  try {
    pt::ptree tree;
    std::istringstream in(answer);
    pt::read_xml(in, tree, pt::xml_parser::trim_whitespace);
    const auto history = tree.get_child_optional("zml.DeviceHistory");
    if (!history) return DeviceResult::NOT_VALID_DATA;
    settings.put_child("zml.DeviceHistory", *history);
  } catch (const pt::xml_parser_error& e) {
    HLOG_ERROR("The device history is not readable: %s", e.what());
    return DeviceResult::NOT_VALID_DATA;
  }
  return DeviceResult::OK;
}
