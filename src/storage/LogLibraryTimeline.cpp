// The log library's timeline parts (merged into one timeline file per
// device and second of saving, listed under the device's "TimelineParts")
// and its cache of device descriptor blocks (one file per device and
// firmware version, recorded as the device's "Descriptors").
#include <algorithm>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "common/DateTime.h"
#include "common/FileUtil.h"
#include "common/PathComponent.h"
#include "common/StringUtil.h"
#include "core/Log.h"
#include "core/XmlFile.h"
#include "storage/IndexTree.h"
#include "storage/LogLibrary.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace Holvine {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
using IndexTree::childOrAdd;
using IndexTree::firstChild;
using IndexTree::text;

constexpr const char kSamplesPath[] = "zml.TimelinePart.Samples";

std::string localTimeText() {
  return Util::TimeToString(boost::posix_time::second_clock::local_time(), false);
}

// TimelineSamplesTimeOrder: the samples sorted by their "TimeISO8601"
// (undelimited, then read as an ISO time), stably. Throws for a sample
// without a time or with one that does not read.
void sortSamplesByTime(pt::ptree& samples) {
  std::vector<std::pair<boost::posix_time::ptime, std::size_t>> order;
  order.reserve(samples.size());
  for (const auto& sample : samples) {
    const std::string time = sample.second.get<std::string>("TimeISO8601");
    order.emplace_back(boost::posix_time::from_iso_string(Util::ISO8601NonDashed(time)),
                       order.size());
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<pt::ptree::value_type> items(std::make_move_iterator(samples.begin()),
                                           std::make_move_iterator(samples.end()));
  samples.clear();
  for (const auto& [time, at] : order) samples.push_back(std::move(items[at]));
}

}  // namespace

// --- Timeline parts ------------------------------------------------------------

void LogLibrary::saveTimelinePart(const ptree& part, const ptree& info) {
  const std::string serial = info.get<std::string>("serial");
  const std::string software = info.get<std::string>("version.software");
  if (!IndexTree::isStorableText(software)) {
    HLOG_ERROR("LogLibrary::saveTimelinePart: a software version that cannot be stored");
    return;
  }
  const std::string name = getTimelineFilename(serial);
  const fs::path path = getDataDirectory() / name;
  if (!saveTimelinePartInFile(path.string(), part)) {
    HLOG_ERROR("LogLibrary::saveTimelinePart: Failed to save timelinepart to %s",
               path.string().c_str());
    return;
  }

  ptree entry;
  entry.push_back({"SyncedTime", ptree(localTimeText())});
  entry.push_back({"Filename", ptree(name)});
  entry.push_back({"SwVersion", ptree(software)});

  Lock lock(mMutex);
  ptree* device = deviceNode(serial);
  if (!device) {
    addDevice(info);
    device = deviceNode(serial);
  }
  if (!device) {
    HLOG_ERROR("saveTimelinePartPending failed");
    return;
  }
  forgetElementText(device);
  childOrAdd(*device, "TimelineParts").push_back({"TimelinePart", std::move(entry)});
  save();
}

std::string LogLibrary::getTimelineFilename(std::string serial) {
  return Util::fitPathComponent("timeline-" + IndexTree::fileNamePart(serial) + "-" +
                                localTimeText() + ".xml");
}

bool LogLibrary::saveTimelinePartInFile(const std::string& path, const ptree& part) {
  const auto samples = part.get_child_optional(kSamplesPath);
  if (!samples) {
    HLOG_ERROR("timeline part is missing samples");
    return false;
  }
  HLOG_DEBUG("adding new timelinepart to timeline file (%s)", path.c_str());
  std::shared_ptr<LogLibraryFiles> files;
  {
    Lock lock(mMutex);
    files = mFiles;
  }

  // One merge at a time: a second part read before the first was written
  // back would lose the first one's samples.
  std::lock_guard<std::mutex> merging(mTimelineMutex);
  try {
    if (!IndexTree::isStorableTree(part))
      throw std::invalid_argument("keys or texts that XML cannot hold");
    const fs::path file(path);
    ptree merged;
    if (!files->exists(file)) {
      merged = part;
    } else {
      readXmlFile(file, merged, pt::xml_parser::trim_whitespace);
      auto existing = merged.get_child_optional(kSamplesPath);
      if (!existing) {
        // Replaced below, in one step, by the new part.
        HLOG_ERROR("not any existing timeline samples in file (%s)", path.c_str());
        merged = part;
      } else {
        for (const auto& sample : *samples) existing->push_back(sample);
      }
    }
    sortSamplesByTime(merged.get_child(kSamplesPath));
    files->writeDurably(file, Util::toXmlString(merged));
    return true;
  } catch (const std::exception& e) {
    HLOG_ERROR("failed to save timeline part to %s (%s)", path.c_str(), e.what());
  }
  return false;
}

bool LogLibrary::loadTimelinePartFromFile(const std::string& fileName, ptree& tree) {
  const fs::path path = getDataDirectory() / fileName;
  try {
    if (!Util::isSafePathComponent(fileName))
      throw std::invalid_argument("not a file name in the data directory");
    readXmlFile(path, tree, pt::xml_parser::trim_whitespace);
  } catch (const std::exception& e) {
    HLOG_ERROR("LogLibrary::loadTimelinePartFromFile: failed to load timeline part from %s (%s)",
               path.string().c_str(), e.what());
    return false;
  }
  return static_cast<bool>(tree.get_child_optional(kSamplesPath));
}

bool LogLibrary::updateTimelinePartInfo(const std::string& serial, const ptree& info) {
  const std::string name = info.get<std::string>("Filename");
  Lock lock(mMutex);
  ptree* device = deviceNode(serial);
  ptree* parts = device ? firstChild(*device, "TimelineParts") : nullptr;
  if (!parts || name.empty()) return false;
  if (!IndexTree::isStorableTree(info)) {
    HLOG_ERROR("LogLibrary::updateTimelinePartInfo: keys or texts that cannot be stored");
    return false;
  }
  bool replaced = false;
  for (auto& entry : *parts) {
    const ptree* fileName = firstChild(entry.second, "Filename");
    if (!fileName) {
      HLOG_ERROR("LogLibrary::updateTimelinePartInfo: timeline entry without Filename passed over");
      continue;
    }
    if (fileName->data() != name) continue;
    forgetElementText(device);
    entry.second = info;
    replaced = true;
  }
  if (replaced) save();
  return replaced;
}

LogLibrary::ptree LogLibrary::getTimelinePartInfo(const std::string& serial) {
  Lock lock(mMutex);
  const ptree* device = deviceNode(serial);
  const ptree* parts = device ? firstChild(*device, "TimelineParts") : nullptr;
  return parts ? *parts : ptree();
}

// --- Descriptor cache ----------------------------------------------------------

bool LogLibrary::getDeviceDescriptors(const std::string& serial, const std::string& version,
                                      std::size_t& size, std::uint8_t** data) {
  HLOG_DEBUG("LogLibrary::getDeviceDescriptors: reading descriptors from library cache.");
  size = 0;
  fs::path file;
  {
    Lock lock(mMutex);
    const ptree* device = deviceNode(serial);
    const ptree* record = device ? firstChild(*device, "Descriptors") : nullptr;
    if (!record || text(*record, "SwVersion") != version) return false;
    const std::string recorded = text(*record, "DescriptorsFilename");
    if (recorded.empty()) return false;
    file = recordedFile(recorded, "LogLibrary::getDeviceDescriptors");
  }
  if (file.empty() || data == nullptr) return false;
  try {
    // A FIFO or a device in its place would block or never end.
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return false;
    std::uint8_t* buffer = nullptr;
    std::size_t length = 0;
    if (!Util::readFileToBuffer(file.c_str(), &buffer, &length)) return false;
    if (length == 0) {
      delete[] buffer;
      return false;
    }
    *data = buffer;
    size = length;
    return true;
  } catch (const std::exception& e) {
    HLOG_ERROR("LogLibrary: exception catched when reading descriptor file: %s", e.what());
    size = 0;
  }
  return false;
}

void LogLibrary::setDeviceDescriptors(const std::string& serial, const std::string& version,
                                      std::size_t size, const std::uint8_t* data) {
  HLOG_INFO("LogLibrary::setDeviceDescriptors: saving descriptors to library cache.");
  if ((data == nullptr && size != 0) || !IndexTree::isStorableText(version)) {
    HLOG_ERROR("LogLibrary: exception catched when writing descriptor file: %s",
               data ? "a version that cannot be stored" : "no bytes");
    return;
  }
  Lock lock(mMutex);
  const fs::path file =
      mDataDirectory / Util::fitPathComponent("descr+" + IndexTree::fileNamePart(serial) + "+" +
                                              IndexTree::fileNamePart(version));
  try {
    mFiles->writeDurably(
        file, data ? std::string(reinterpret_cast<const char*>(data), size) : std::string());
  } catch (const std::exception& e) {
    // The record names only a file that was written whole.
    HLOG_ERROR("LogLibrary: exception catched when writing descriptor file: %s", e.what());
    return;
  }
  ptree record;
  record.push_back({"SwVersion", ptree(version)});
  record.push_back({"DescriptorsFilename", ptree(file.string())});
  if (ptree* device = deviceNode(serial)) {
    forgetElementText(device);
    childOrAdd(*device, "Descriptors") = std::move(record);
  }
  save();
}

std::string LogLibrary::getDescriptorsFilename(const std::string& serial) {
  return deviceText(serial, "Descriptors.DescriptorsFilename");
}

}  // namespace Holvine
