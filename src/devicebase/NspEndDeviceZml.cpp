// The NSP device base's descriptor set and markup trees: the set loaded
// from the log library's cache or from the device, markup queries encoded
// with it and read with the path tasks, markup written in chunks, each
// answered with a request status node.
#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>

#include "common/XmlNamespaces.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "core/Version.h"
#include "devicebase/NspDeviceTasks.h"
#include "devicebase/NspEndDevice.h"
#include "storage/LogLibrary.h"
#include "tasks/NspPathTasks.h"
#include "tasks/NspSettingsTasks.h"
#include "vexa/ZmlDecoder.h"
#include "vexa/ZmlDescriptor.h"
#include "vexa/ZmlParser.h"

namespace pt = boost::property_tree;
using Task::TaskResult;

namespace {

constexpr int kDescriptorAttempts = 3;
constexpr const char* kStatusPath = "zml.Holvine.RequestStatus";
constexpr const char* kWholeSettingsQuery = "<zml.DeviceSettings/>";
// An empty message is its 8-byte header.
constexpr std::uint64_t kEmptyMessageSize = 8;

std::mutex gNamespaceMutex;
std::string gZmlNamespace = Util::kZmlNamespaceUri;  // guarded by gNamespaceMutex

struct RequestStatus {
  std::uint16_t status = 0;
  std::string message;
  bool set = false;

  void put(std::uint16_t code, const std::string& text = "") {
    status = code;
    message = text;
    set = true;
  }
  pt::ptree node() const {
    pt::ptree node;
    if (set) node.put("Status", status);
    if (!message.empty()) node.put("Message", message);
    return node;
  }
};

}  // namespace

void NspEndDevice::setZmlNamespace(const std::string& uri) {
  std::lock_guard<std::mutex> lock(gNamespaceMutex);
  gZmlNamespace = uri;
}

std::string NspEndDevice::getZmlNamespace() {
  std::lock_guard<std::mutex> lock(gNamespaceMutex);
  return gZmlNamespace;
}

Holvine::LogLibrary& NspEndDevice::logLibrary() {
  if (mLogLibrary) return *mLogLibrary;
  if (Holvine::LogLibrary* library = getContext().logLibrary) return *library;
  throw HolvineException("no log library for the device's descriptors");
}

DeviceResult NspEndDevice::loadDescriptor(bool force) {
  return locked([&] { return doLoadDescriptor(force); });
}

DeviceResult NspEndDevice::doLoadDescriptor(bool force) {
  if (!force && !mDescriptor->empty()) return DeviceResult::OK;
  HLOG_DEBUG("NspEndDevice: Load BZML descriptors");
  bool pathRequest = true;
  Holvine::LogLibrary& library = logLibrary();
  for (int attempt = 1; attempt <= kDescriptorAttempts; ++attempt) {
    mDescriptor->clear();
    int major = 0, minor = 0, patch = 0;
    getSoftwareVersion(&major, &minor, &patch);
    if (major == 255) force = true;
    char version[48];
    std::snprintf(version, sizeof version, "%d.%d.%d", major, minor, patch);
    const std::string serial = getSerialNumber();

    std::vector<std::uint8_t> image;
    bool fromDevice = false;
    std::size_t cachedSize = 0;
    std::uint8_t* cached = nullptr;
    if (!force && library.getDeviceDescriptors(serial, version, cachedSize, &cached)) {
      image.assign(cached, cached + cachedSize);
      delete[] cached;
    } else {
      fromDevice = true;
      if (pathRequest) {
        Task::NSP::PathDescriptorGet task(this);
        const DeviceResult result = run(task);
        if (result == DeviceResult::NOT_SUPPORTED) {
          pathRequest = false;
        } else if (result != DeviceResult::OK) {
          HLOG_ERROR("NspEndDevice::loadDescriptor: Failed to read (path) descriptors");
          return result;
        } else {
          image.assign(task.getData(), task.getData() + task.getDataSize());
        }
      }
      if (!pathRequest) {
        Task::NSP::DescriptorLoad task(this);
        const DeviceResult result = run(task);
        if (result != DeviceResult::OK) {
          HLOG_ERROR("NspEndDevice::loadDescriptor: Failed to read (settings) descriptors");
          return result;
        }
        image.assign(task.getData(), task.getData() + task.getDataSize());
      }
    }

    try {
      BZML::ZmlParser parser(mDescriptor);
      parser.decode(image.data(), image.size());
      if (fromDevice) {
        // A device the library knows keeps its node: its logs, sync records
        // and settings stay; only the descriptor record is replaced. (Taking
        // the node out and adding it anew would forget every stored log.)
        library.addDevice(getDeviceInfoTree());
        library.setDeviceDescriptors(serial, version, image.size(), image.data());
      }
      return DeviceResult::OK;
    } catch (const std::exception& e) {
      HLOG_DEBUG("NspEndDevice::loadDescriptor: %s", e.what());
    }
    mDescriptor->clear();
    if (attempt < kDescriptorAttempts) {
      HLOG_ERROR("NspEndDevice::loadDescriptor: Failed to decode -> retrying to load and decode");
    } else {
      HLOG_ERROR("NspEndDevice::loadDescriptor: Failed to decode -> giving up");
    }
  }
  return DeviceResult::NOT_VALID_DATA;
}

std::shared_ptr<BZML::ZmlDescriptor> NspEndDevice::getDescriptors() {
  return locked([&] {
    doLoadDescriptor(false);
    return mDescriptor;
  });
}

DeviceResult NspEndDevice::encodeZmlQuery(BZML::ZmlParser& parser, const std::string& query) {
  const std::uint64_t size = parser.encode(query, "", 0);
  if (size <= kEmptyMessageSize) {
    HLOG_INFO("NspEndDevice::encodeZmlQuery: Failed to find matching descriptor to [%s]",
              query.c_str());
    return DeviceResult::NOT_VALID_DATA;
  }
  return DeviceResult::OK;
}

DeviceResult NspEndDevice::setZmlData(const std::string& text) {
  std::string status;
  return setZmlData(text, status);
}

DeviceResult NspEndDevice::setZmlData(const std::string& text, std::string& statusText) {
  return locked([&] { return doSetZmlData(text, statusText); });
}

DeviceResult NspEndDevice::doSetZmlData(const std::string& text, std::string& statusText) {
  HLOG_DEBUG("NspEndDevice::setZmlData");
  statusText.clear();
  RequestStatus status;
  const auto render = [&] {
    pt::ptree tree;
    tree.put_child(kStatusPath, status.node());
    statusText = BZML::ZmlDecoder::treeToStr(tree);
  };

  DeviceResult result = loadDescriptor(false);
  if (result != DeviceResult::OK) {
    status.put(deviceResultToStatusCode(result), "Failed to load descriptors from the device");
    render();
    return result;
  }
  BZML::ZmlParser parser(getDescriptors());
  result = encodeZmlQuery(parser, text);
  if (result != DeviceResult::OK) return result;

  const std::uint64_t limit = binZmlChunkMustFitIntoOneNspPacket()
                                  ? (mMaxPacketSize > Task::NSP::PathSet::kOverhead
                                         ? mMaxPacketSize - Task::NSP::PathSet::kOverhead
                                         : 1)
                                  : 0;
  const std::uint64_t size = parser.encode(text, "", limit);
  if (size == 0 || parser.getData().empty()) {
    HLOG_ERROR("NspEndDevice::setZmlData: could not encode");
    status.put(400, "Failed to encode to binary format");
    result = DeviceResult::ERROR;
  } else {
    const std::vector<std::uint8_t> encoded = parser.getData();
    Task::NSP::PathSet task(encoded.data(), static_cast<std::uint32_t>(encoded.size()), this);
    const DeviceResult written = run(task);
    if (written == DeviceResult::OK) {
      status.put(200);
      result = DeviceResult::OK;
    } else {
      HLOG_ERROR("NspEndDevice::setZmlData: Failed to write to device");
      status.put(deviceResultToStatusCode(written), "Failed to write to device");
      result = written;
    }
  }
  render();
  return result;
}

DeviceResult NspEndDevice::getZmlData(const std::string& query, std::string& resultText) {
  return locked([&] { return doGetZmlData(query, resultText); });
}

DeviceResult NspEndDevice::doGetZmlData(const std::string& query, std::string& resultText) {
  pt::ptree answer;
  RequestStatus status;
  DeviceResult result = DeviceResult::OK;
  const auto readInto = [&](BZML::ZmlParser& parser, DeviceResult read,
                            const std::vector<std::uint8_t>& data) {
    if (read == DeviceResult::OK) {
      answer = parser.decode(data.data(), data.size());
      if (auto zml = answer.get_child_optional("zml")) {
        zml->put("<xmlattr>.Version", Holvine::getVersionString());
        zml->put("<xmlattr>.xmlns:xsi", Util::kXsiNamespaceUri);
        zml->put("<xmlattr>.xmlns:xsd", Util::kXsdNamespaceUri);
        zml->put("<xmlattr>.xmlns", getZmlNamespace());
      }
      status.put(200);
      result = DeviceResult::OK;
    } else {
      HLOG_ERROR("NspEndDevice::getZmlData: Failed to read");
      status.put(deviceResultToStatusCode(read), "Failed to read from device");
      result = read;
    }
  };

  try {
    [&] {
      result = loadDescriptor(false);
      if (result != DeviceResult::OK) {
        HLOG_ERROR("NspEndDevice::getZmlData: Failed to load descriptors from the device");
        status.put(deviceResultToStatusCode(result), "Failed to load descriptors from the device");
        return;
      }
      BZML::ZmlParser parser(getDescriptors());
      if (encodeZmlQuery(parser, query) != DeviceResult::OK) {
        if (query == kWholeSettingsQuery) {
          Task::NSP::SettingsLoad task(this);
          const DeviceResult read = run(task);
          readInto(parser, read, task.data());
          return;
        }
        result = loadDescriptor(true);
        if (result != DeviceResult::OK) {
          status.put(deviceResultToStatusCode(result),
                     "Failed to force load descriptors from the device");
          return;
        }
        result = encodeZmlQuery(parser, query);
        if (result != DeviceResult::OK) {
          HLOG_ERROR("NspEndDevice::encodeZmlQuery: could not encode %s", query.c_str());
          status.put(deviceResultToStatusCode(result), "Could not encode query to binary format");
          return;
        }
      }
      const std::vector<std::uint8_t> encoded = parser.getData();
      Task::NSP::PathGet task(encoded.data(), static_cast<std::uint32_t>(encoded.size()), this);
      const DeviceResult read = run(task);
      std::vector<std::uint8_t> data;
      if (read == DeviceResult::OK) data.assign(task.getData(), task.getData() + task.getDataSize());
      readInto(parser, read, data);
    }();
  } catch (...) {
    HLOG_ERROR("NspEndDevice::getZmlData: Failed to decode");
    answer.clear();
    status.put(400);
    result = DeviceResult::NOT_VALID_DATA;
  }
  answer.put_child(kStatusPath, status.node());
  resultText = BZML::ZmlDecoder::treeToStr(answer);
  return result;
}
