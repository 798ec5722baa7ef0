// The log library's stored firmware images: the names of image files and
// web-service endpoints, the "Firmwares" records, saving a downloaded image
// with its checksum, and choosing the image to offer to a device, checked
// against that checksum first.
#include <boost/algorithm/string/erase.hpp>
#include <boost/smart_ptr/scoped_array.hpp>
#include <system_error>

#include "common/FileUtil.h"
#include "common/PathComponent.h"
#include "common/StringUtil.h"
#include "core/Log.h"
#include "storage/IndexTree.h"
#include "storage/LogLibrary.h"
#include "storage/XPKVersionInternal.h"

namespace fs = std::filesystem;

namespace Holvine {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
using IndexTree::childOrAdd;
using IndexTree::firstChild;
using IndexTree::text;
using KTX::XPKVersionInternal;

std::uint32_t versionKey(const std::string& version) {
  return XPKVersionInternal::orderKey(XPKVersionInternal::fromString(version));
}

}  // namespace

std::string LogLibrary::resolveLegacyFirmwareFilename(const std::string& endpoint,
                                                      const std::string& model,
                                                      const std::string& hwVersion,
                                                      const std::string& swVersion) const {
  // Each part made safe before the joining: deSlash would turn a backslash
  // of a model or version into a folder.
  std::string name = IndexTree::fileNamePart(endpoint) + "-" + IndexTree::fileNamePart(model) +
                     "-" + IndexTree::fileNamePart(hwVersion) + "-" +
                     IndexTree::fileNamePart(swVersion) + ".xpk";
  Util::deSlash(name);
  return Util::fitPathComponent(name);
}

std::string LogLibrary::resolveFirmwareFilename(std::string downloadAddress) const {
  Util::deSlash(downloadAddress);
  const std::size_t slash = downloadAddress.rfind('/');
  if (slash == std::string::npos || downloadAddress.find("zip") == std::string::npos) return "";
  return downloadAddress.substr(slash + 1);
}

std::string LogLibrary::resolveServiceFilename(std::string serviceAddress) const {
  if (serviceAddress.empty()) return serviceAddress;
  boost::algorithm::erase_all(serviceAddress, "https://");
  boost::algorithm::erase_all(serviceAddress, "http://");
  boost::algorithm::erase_all(serviceAddress, "/");
  const std::size_t colon = serviceAddress.find(':');
  if (colon != std::string::npos && colon > 0) serviceAddress.resize(colon);
  boost::algorithm::erase_all(serviceAddress, ":");
  return serviceAddress;
}

LogLibrary::ptree* LogLibrary::findFirmwareNode(const std::string& serviceAddress,
                                                const std::string& model,
                                                const std::string& hwVersion,
                                                const std::string& swVersion) {
  Lock lock(mMutex);
  if (model.empty() || hwVersion.empty() || swVersion.empty()) {
    HLOG_ERROR("LogLibrary::findFirmwareNode: bad params");
    return nullptr;
  }
  ptree* firmwares = firstChild(mIndex, "Firmwares");
  if (!firmwares) return nullptr;
  // The record is handed out and may be changed: forget the kept text.
  forgetAllElementText();
  const std::string endpoint = resolveServiceFilename(serviceAddress);
  for (auto& record : *firmwares) {
    if (text(record.second, "Endpoint") == endpoint && text(record.second, "Model") == model &&
        text(record.second, "HwVersion") == hwVersion &&
        text(record.second, "SwVersion") == swVersion)
      return &record.second;
  }
  return nullptr;
}

bool LogLibrary::getFirmwareInfo(const std::string& serviceAddress, const std::string& model,
                                 const std::string& hwVersion, const std::string& swVersion,
                                 ptree& info) {
  Lock lock(mMutex);
  const ptree* record = findFirmwareNode(serviceAddress, model, hwVersion, swVersion);
  if (!record) return false;
  info = *record;
  return true;
}

bool LogLibrary::saveFirmware(const std::string& serviceAddress, const std::string& model,
                              const std::string& hwVersion, const std::string& swVersion,
                              const std::uint8_t* data, std::uint32_t size,
                              const std::string& downloadAddress) {
  Lock lock(mMutex);
  std::string name = resolveFirmwareFilename(downloadAddress);
  const std::string endpoint = resolveServiceFilename(serviceAddress);
  if (!name.empty() && !Util::isSafePathComponent(name)) {
    HLOG_ERROR("LogLibrary::saveFirmware: download name '%s' is no file name, legacy name used",
               name.c_str());
    name.clear();
  }
  if (name.empty()) name = resolveLegacyFirmwareFilename(endpoint, model, hwVersion, swVersion);
  for (const std::string* value : std::initializer_list<const std::string*>{
           &model, &hwVersion, &swVersion, &endpoint, &name}) {
    if (!IndexTree::isStorableText(*value)) {
      HLOG_ERROR("LogLibrary::saveFirmware: a text that cannot be stored");
      return false;
    }
  }
  if (data == nullptr && size != 0) {
    HLOG_ERROR("LogLibrary::saveFirmware: no image bytes");
    return false;
  }

  const std::string image = data ? std::string(reinterpret_cast<const char*>(data), size) : "";
  const fs::path file = mDataDirectory / name;
  try {
    mFiles->writeDurably(file, image);
  } catch (const std::exception& e) {
    HLOG_ERROR("LogLibrary::saveFirmware: failed to write %s: %s", file.string().c_str(), e.what());
    return false;
  }

  ptree record;
  record.push_back({"Model", ptree(model)});
  record.push_back({"HwVersion", ptree(hwVersion)});
  record.push_back({"SwVersion", ptree(swVersion)});
  record.push_back({"Filename", ptree(name)});
  record.push_back({"Endpoint", ptree(endpoint)});
  record.push_back({"Sha256", ptree(Util::calcChecksum(data, size))});
  childOrAdd(mIndex, "Firmwares").push_back({"Firmware", std::move(record)});
  save();
  return true;
}

// Whether the record's image lies in the data directory with the checksum
// recorded when it was saved. Records without a checksum are never offered:
// their bytes cannot be vouched for.
bool LogLibrary::isFirmwareImageIntact(const ptree& record) {
  const std::string name = text(record, "Filename");
  const std::string expected = text(record, "Sha256");
  if (!Util::isSafePathComponent(name) || expected.empty()) {
    HLOG_ERROR("LogLibrary::isNewFirmwareAvailable: image '%s' has no checksum or file name",
               name.c_str());
    return false;
  }
  const fs::path file = mDataDirectory / name;
  std::error_code error;
  boost::scoped_array<unsigned char> bytes;
  std::size_t size = 0;
  if (!fs::is_regular_file(file, error) || !Util::readFileToBuffer(file.c_str(), bytes, size)) {
    HLOG_ERROR("LogLibrary::isNewFirmwareAvailable: image %s cannot be read",
               file.string().c_str());
    return false;
  }
  if (Util::calcChecksum(bytes.get(), size) != expected) {
    HLOG_ERROR("LogLibrary::isNewFirmwareAvailable: image %s does not match its checksum",
               file.string().c_str());
    return false;
  }
  return true;
}

bool LogLibrary::isNewFirmwareAvailable(const std::string& serviceAddress,
                                        const std::string& serial, std::string& imageAddress,
                                        std::string& imageVersion, const std::string& wantedVersion,
                                        bool anyVersion) {
  if (serviceAddress.empty()) return false;
  Lock lock(mMutex);
  const ptree* device = deviceNode(serial);
  if (!device) {
    HLOG_ERROR("LogLibrary::isNewFirmwareAvailable: node not found (serial: %s)", serial.c_str());
    return false;
  }
  const std::uint32_t current = versionKey(deviceText(serial, "Descriptors.SwVersion"));
  std::uint32_t wanted = 0;
  if (!wantedVersion.empty()) {
    wanted = versionKey(wantedVersion);
    anyVersion = true;
  }
  const ptree* firmwares = firstChild(mIndex, "Firmwares");
  if (!firmwares || firmwares->empty()) return false;

  const std::string endpoint = resolveServiceFilename(serviceAddress);
  const std::string model = text(*device, "Model");
  const std::string hardware = text(*device, "HwVersion");
  std::uint32_t bestKey = 0;
  const ptree* best = nullptr;
  for (const auto& [key, record] : *firmwares) {
    if (text(record, "Model") != model || text(record, "HwVersion") != hardware ||
        text(record, "Endpoint") != endpoint)
      continue;
    const ptree* version = firstChild(record, "SwVersion");
    if (!version) {
      HLOG_ERROR("LogLibrary::isNewFirmwareAvailable: firmware record without SwVersion");
      continue;
    }
    const std::uint32_t candidate = versionKey(version->data());
    if (!anyVersion && candidate <= current) continue;
    if (candidate <= bestKey) continue;
    if (wanted != 0 && candidate > wanted) continue;
    // An image changed on disk since it was saved is passed over; an older
    // intact one may still be offered.
    if (!text(record, "Filename").empty() && !isFirmwareImageIntact(record)) continue;
    best = &record;
    bestKey = candidate;
  }
  if (!best || text(*best, "Filename").empty()) return false;

  std::string address = fs::absolute(mDataDirectory / text(*best, "Filename")).string();
  Util::deSlash(address);
  imageAddress = Util::kFileUriPrefix + address;
  imageVersion = text(*best, "SwVersion");
  return true;
}

}  // namespace Holvine
