// SelkaDevice's files and directories: over the NSP file requests in
// pieces of the largest packet less 8 bytes, or from the FAT image chosen
// with setImageFile.
#include <algorithm>
#include <cstring>
#include <exception>

#include "core/Exceptions.h"
#include "core/Log.h"
#include "devlogs/FatImage.h"
#include "platformdevices/selka/SelkaDevice.h"
#include "tasks/NspTransfer.h"
#include "tessarine/LittleEndian.h"

using Task::TaskResult;

namespace {

// Leaves a transfer with the failed step's device result; never leaves
// the class.
class FileException : public HolvineException {
 public:
  explicit FileException(DeviceResult result)
      : HolvineException("File exception"), mResult(result) {}
  DeviceResult result() const { return mResult; }

 private:
  DeviceResult mResult;
};

// The open file read from its start, one request per piece of at most
// `piece` bytes. A reply that carries more than was asked or nothing
// before the end ends the read with ERROR.
class PieceRead : public Task::NSP::FileRead {
 public:
  PieceRead(std::uint32_t size, std::uint32_t piece, EndDevice* device)
      : FileRead(size, device), mSize(size), mPiece(piece) {}

  bool fillRequest(NspPacket& request, bool) override {
    mAsked = std::min(mSize - getReceived(), mPiece);
    Task::putLe32(request.data, getReceived());
    Task::putLe32(request.data + 4, mAsked);
    return true;
  }

  bool processResponsePacket(NspPacket& packet) override {
    if (packet.header.subId == NSP_MSG_SUBID_FILE_READ && (packet.header.flags & NSP_FLAG_ACK) &&
        Task::receivedDataSize(packet) >= 8) {
      const std::uint32_t count = Tessarine::readLe32(packet.data + 4);
      if (count > mAsked || (count == 0 && getReceived() < mSize)) {
        HLOG_ERROR("SelkaDevice::loadFile: the device sent %u bytes where %u were asked", count,
                   mAsked);
        setTaskDone(TaskResult::ERROR);
        return true;
      }
    }
    return FileRead::processResponsePacket(packet);
  }

 private:
  std::uint32_t mSize;
  std::uint32_t mPiece;
  std::uint32_t mAsked = 0;
};

// The device result of a task's run; a failure throws FileException.
void mustRun(NspEndDevice& device, Task::DeviceTask& task) {
  const DeviceResult result = device.run(task);
  if (result != DeviceResult::OK) throw FileException(result);
}

}  // namespace

std::uint32_t SelkaDevice::pieceSize() const {
  const std::uint32_t packet = std::min<std::uint32_t>(getMaxPacketSize(), kNspMaxDataSize);
  return packet > 8 ? packet - 8 : 1;
}

bool SelkaDevice::setImageFile(const std::string& path) {
  return locked([&] {
    mImageFile = path;
    mImage.reset();
    if (path.empty()) return false;
    try {
      mImage = std::make_unique<Holvine::FatFS>(path.c_str());
    } catch (const std::exception& e) {
      HLOG_ERROR("SelkaDevice::setImageFile: %s cannot be opened as an image (%s)", path.c_str(),
                 e.what());
      mImageFile.clear();
      return false;
    }
    if (mImage->driveNumber() == Holvine::FatFS::kNoDrive) {
      HLOG_ERROR("SelkaDevice::setImageFile: no drive left for %s", path.c_str());
      mImage.reset();
      mImageFile.clear();
      return false;
    }
    return true;
  });
}

// --- Reading ---------------------------------------------------------------------

DeviceResult SelkaDevice::loadFile(const std::string& path, std::vector<std::uint8_t>& data) {
  return locked([&] { return doLoadFile(path, data); });
}

DeviceResult SelkaDevice::loadFile(const char* path, unsigned char** data, unsigned* length) {
  if (!data || !length) return DeviceResult::NOT_VALID_DATA;
  *data = nullptr;
  if (!path) return DeviceResult::NOT_VALID_DATA;
  std::vector<std::uint8_t> bytes;
  const DeviceResult result = loadFile(std::string(path), bytes);
  // A transfer that failed on the way still hands over its array.
  if (result == DeviceResult::OK || !bytes.empty()) {
    *data = new unsigned char[bytes.size() > 0 ? bytes.size() : 1];
    if (!bytes.empty()) std::memcpy(*data, bytes.data(), bytes.size());
    *length = static_cast<unsigned>(bytes.size());
  }
  return result;
}

DeviceResult SelkaDevice::doLoadFile(const std::string& path, std::vector<std::uint8_t>& data) {
  data.clear();
  return mImage ? loadImageFile(path, data) : loadDeviceFile(path, data);
}

DeviceResult SelkaDevice::loadImageFile(const std::string& path, std::vector<std::uint8_t>& data) {
  std::unique_ptr<Holvine::FatFS::File> file = mImage->open(path.c_str());
  if (!file) return DeviceResult::ERROR;
  const unsigned long long size = file->size();
  if (size > kMaxFileSize) {
    HLOG_ERROR("SelkaDevice::loadFile: %s in the image is larger than the device's memory",
               path.c_str());
    return DeviceResult::NOT_VALID_DATA;
  }
  data.resize(static_cast<std::size_t>(size));
  const unsigned long long got = size > 0 ? file->read(data.data(), size) : 0;
  file->close();
  if (got != size) {
    HLOG_ERROR("SelkaDevice::loadFile: %s could not be read whole from the image", path.c_str());
    data.clear();
    return DeviceResult::ERROR;
  }
  return DeviceResult::OK;
}

DeviceResult SelkaDevice::loadDeviceFile(const std::string& path, std::vector<std::uint8_t>& data) {
  Task::NSP::FileOpen open(path, false, this);
  const DeviceResult opened = run(open);
  if (opened != DeviceResult::OK) return opened;
  DeviceResult result = DeviceResult::OK;
  try {
    Task::NSP::FileSize size(this);
    mustRun(*this, size);
    if (size.getSize() > kMaxFileSize) {
      HLOG_ERROR("SelkaDevice::loadFile: %s reports %u bytes, more than the device holds",
                 path.c_str(), size.getSize());
      throw FileException(DeviceResult::NOT_VALID_DATA);
    }
    data.assign(size.getSize(), 0);
    if (!data.empty()) {
      PieceRead read(size.getSize(), pieceSize(), this);
      const DeviceResult readResult = run(read);
      read.getData(data.data(), static_cast<std::uint32_t>(data.size()));
      if (readResult != DeviceResult::OK) throw FileException(readResult);
    }
  } catch (const FileException& e) {
    result = e.result();
  }
  Task::NSP::FileClose close(this);
  run(close);
  return result;
}

// --- Writing, deleting, sizing ------------------------------------------------------

DeviceResult SelkaDevice::saveFile(const char* path, const unsigned char* data, unsigned length) {
  if (!path || (!data && length > 0)) return DeviceResult::NOT_VALID_DATA;
  return locked([&] {
    Task::NSP::FileOpen open(path, true, this);
    const DeviceResult opened = run(open);
    if (opened != DeviceResult::OK) return opened;
    DeviceResult result = DeviceResult::OK;
    try {
      const std::uint32_t piece = pieceSize();
      for (std::uint32_t at = 0; at < length; at += piece) {
        Task::NSP::FileWrite write(data + at, std::min(piece, length - at), this);
        mustRun(*this, write);
      }
    } catch (const FileException& e) {
      result = e.result();
    }
    Task::NSP::FileClose close(this);
    run(close);
    return result;
  });
}

DeviceResult SelkaDevice::getFileSize(const std::string& path, std::uint32_t& size) {
  return locked([&] {
    Task::NSP::FileOpen open(path, false, this);
    const DeviceResult opened = run(open);
    if (opened != DeviceResult::OK) return opened;
    Task::NSP::FileSize sized(this);
    const DeviceResult result = run(sized);
    Task::NSP::FileClose close(this);
    run(close);
    if (result != DeviceResult::OK) return result;
    size = sized.getSize();
    return DeviceResult::OK;
  });
}

// --- Directories -----------------------------------------------------------------

DeviceResult SelkaDevice::getDirectoryEntries(const std::string& path,
                                              std::vector<DirEntry>& entries) {
  return locked([&] { return doGetDirectoryEntries(path, entries); });
}

DeviceResult SelkaDevice::doGetDirectoryEntries(const std::string& path,
                                                std::vector<DirEntry>& entries) {
  entries.clear();
  if (mImage) {
    Holvine::FatFS::iterator item = mImage->readDir(path.c_str());
    // Opened, the walk starts before its first item; atEnd at once means
    // the directory could not be opened.
    if (item.atEnd()) {
      HLOG_ERROR("SelkaDevice::getDirectoryEntries: %s cannot be listed in the image",
                 path.c_str());
      return DeviceResult::ERROR;
    }
    while (!(++item).atEnd())
      entries.push_back({item.isDir() ? kDirectoryAttribute : kFileAttribute, item.fileName()});
    return DeviceResult::OK;
  }
  Task::NSP::DirectoryOpen open(path, this);
  const DeviceResult opened = run(open);
  if (opened != DeviceResult::OK) return opened;
  Task::NSP::DirectoryRead read(this);
  const DeviceResult listed = run(read);
  if (listed != DeviceResult::OK) return listed;
  Task::NSP::DirectoryClose close(this);
  const DeviceResult closed = run(close);
  if (closed != DeviceResult::OK) return closed;
  entries = read.getEntries();
  return DeviceResult::OK;
}
