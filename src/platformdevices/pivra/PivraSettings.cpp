// The third-generation watch's settings: the load of its settings, log
// book summary, points of interest and binary area list into one tree,
// and the save of settings, points and changed area images, which the
// watch then verifies by their checksums.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "common/PathComponent.h"
#include "core/Log.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "platformdevices/pivra/PivraTasks.h"
#include "storage/LogLibrary.h"
#include "tasks/NspAppTasks.h"
#include "tasks/NspSettingsTasks.h"
#include "vexa/ZmlParser.h"

namespace pt = boost::property_tree;

namespace {

// Bits of the mask loadSettings tests part by part. A new part needs its own free bit and must be
// added to kLoadAll, now 1 + 2 + 4 + 8 = 15.
enum LoadPart : std::uint32_t {
  kLoadSettings = 1,
  kLoadPois = 2,
  kLoadLogBook = 4,
  kLoadAreas = 8,
  kLoadAll = 15,
};

// The weight of the settings and of the points in a save's progress.
constexpr std::uint32_t kSavePhaseWeight = 300;
// An area image's write waits this long for each acknowledgement.
constexpr std::uint32_t kAreaWriteTimeout = 10000;
// The satellite data areas and their sync groups.
constexpr const char* kGpsArea = "GpsSGEE";
constexpr const char* kGlonassArea = "GlonassSGEE";
constexpr int kGpsSyncGroup = Holvine::LogLibrary::SyncGroupSgee;
constexpr int kGlonassSyncGroup = Holvine::LogLibrary::SyncGroupGlonass;
// The bytes of a settings piece request that are not the piece.
constexpr std::uint32_t kSettingsPieceOverhead = 14;

// Ends the weighted progress of an operation on every way out.
struct ProgressScope {
  PivraDevice& device;
  // Progress left from an earlier operation is cleared before the new total is set. The device is
  // held by reference and must outlive the scope.
  ProgressScope(PivraDevice& d, std::uint32_t total) : device(d) {
    device.progressHandler().clear();
    device.setupProgress(total);
  }
  ~ProgressScope() { device.progressHandler().clear(); }
  // A copy would clear the running operation's progress when it is destroyed, so copying is ruled
  // out.
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
};

}  // namespace

// Encodes the part of the tree at path into the watch's binary form. An empty vector is the one
// sign of failure, whether the encoder threw or produced nothing, so callers must test for it
// before sending.
std::vector<std::uint8_t> PivraDevice::encodeForWatch(const pt::ptree& tree,
                                                      const std::string& path,
                                                      std::uint32_t overhead) {
  const std::uint32_t packet = getMaxPacketSize();
  // An overhead of 0 passes a limit of 0. Otherwise the limit is what the packet has left: 512
  // bytes with an overhead of 14 give 498. The comparison comes before the subtraction because the
  // unsigned difference would wrap around, 10 - 14 becoming 4294967292.
  const std::uint64_t limit = overhead == 0 ? 0 : packet > overhead ? packet - overhead : 0;
  BZML::ZmlParser parser(getDescriptors());
  try {
    if (parser.encode(tree, path, limit) == 0) return {};
  } catch (const std::exception& e) {
    HLOG_ERROR("PivraDevice: %s", e.what());
    return {};
  }
  return parser.getData();
}

DeviceResult PivraDevice::doLoadSettings(pt::ptree& settings) {
  return loadSettings(settings, kLoadAll);
}

// Runs the chosen parts in a fixed order with the descriptors at hand. Each part puts its result
// straight into the tree, so a load that fails midway leaves the earlier parts in it.
DeviceResult PivraDevice::loadSettings(pt::ptree& tree, std::uint32_t mask) {
  return withDescriptors([&] {
    ProgressScope progress(*this, 100);
    DeviceResult pending = DeviceResult::OK;

    // Each phase is started even when the mask leaves its part out, so the later parts keep the
    // same place in the progress.
    mProgressHandler.setNewPhase(25);
    if (mask & kLoadSettings) {
      const DeviceResult result = loadZmlSettings(tree);
      if (result != DeviceResult::OK) return result;
    }
    mProgressHandler.setNewPhase(25);
    if (mask & kLoadLogBook) {
      const DeviceResult result = loadZmlLogBookInfo(tree);
      if (result != DeviceResult::OK) return result;
    }
    mProgressHandler.setNewPhase(20);
    if (mask & kLoadPois) {
      const DeviceResult result = loadZmlPOIs(tree);
      // Points that do not decode do not stop the load: the result is held back and the areas can
      // still be read. Other errors end it at once.
      if (result == DeviceResult::NOT_VALID_DATA)
        pending = result;
      else if (result != DeviceResult::OK)
        return result;
    }
    mProgressHandler.setNewPhase(25);
    if (mask & kLoadAreas) {
      const DeviceResult result = getZmlBinaryAreas(tree);
      if (result != DeviceResult::OK) return result;
      pending = DeviceResult::OK;
    }
    return pending;
  });
}

// Copies only the device settings into the tree. Customizations are merely noted in
// mCustomizations, which doSaveSettings consults later.
DeviceResult PivraDevice::loadZmlSettings(pt::ptree& tree) {
  HLOG_DEBUG("PivraDevice: use ZML settings loading");
  Task::NSP::SettingsLoad load(this);
  const DeviceResult result = runWithProgress(load);
  if (result != DeviceResult::OK) {
    HLOG_ERROR("PivraDevice::loadZmlSettings: Failed to read settings");
    return result;
  }
  try {
    BZML::ZmlParser parser(getDescriptors());
    const pt::ptree decoded = parser.decode(load.getData(), load.getDataSize());
    // Settings missing from the decoded data are no error: the tree keeps what it had and the
    // result is still OK.
    if (const auto settings = decoded.get_child_optional(kDeviceSettingsKey))
      tree.put_child(kDeviceSettingsKey, *settings);
    if (decoded.get_child_optional(kCustomizationsKey)) mCustomizations = true;
  } catch (const std::exception&) {
    HLOG_ERROR("PivraDevice::loadZmlSettings: Failed to decode");
    return DeviceResult::NOT_VALID_DATA;
  }
  return DeviceResult::OK;
}

// Uses the descriptors without loading them, so it has to run inside withDescriptors, as it does
// from loadSettings and getBinaryAreas.
DeviceResult PivraDevice::getZmlBinaryAreas(pt::ptree& tree) {
  Task::NSP::GetBinaryAreas load(this);
  const DeviceResult result = runWithProgress(load);
  if (result != DeviceResult::OK) {
    HLOG_ERROR("PivraDevice::getZmlBinaryAreas: Failed to read binary areas");
    return result;
  }
  return decodeZmlBinaryAreas(getDescriptors(), load.getData(), load.getDataSize(), tree);
}

// Takes the descriptors and the raw bytes as arguments, so it needs no transfer from the watch.
// The decoded "zml" node is hung under kBinaryAreasKey, replacing a list already there; without
// that node the tree is left unchanged and the result is OK.
DeviceResult PivraDevice::decodeZmlBinaryAreas(
    const std::shared_ptr<BZML::ZmlDescriptor>& descriptors, const std::uint8_t* data,
    std::uint32_t size, pt::ptree& tree) {
  try {
    BZML::ZmlParser parser(descriptors);
    const pt::ptree decoded = parser.decode(data, size);
    if (const auto areas = decoded.get_child_optional("zml")) tree.put_child(kBinaryAreasKey, *areas);
  } catch (const std::exception&) {
    HLOG_ERROR("PivraDevice::getZmlBinaryAreas: Failed to decode");
    return DeviceResult::NOT_VALID_DATA;
  }
  return DeviceResult::OK;
}

DeviceResult PivraDevice::getBinaryAreas(pt::ptree& tree) {
  return withDescriptors([&] { return getZmlBinaryAreas(tree); });
}

// Builds the whole table under the lock and prints it in one go. The fields are read without
// defaults, so an area lacking one of them throws, and then only the error is logged and no table
// appears.
void PivraDevice::printBinaryAreas() {
  locked([&] {
    const auto areas = mDeviceTree.get_child_optional(kBinaryAreasKey);
    if (!areas) {
      HLOG_ERROR("printBinaryAreas: No BinaryDataAreas found.");
      return;
    }
    try {
      std::string out = "\n";
      char line[256];
      std::snprintf(line, sizeof line, "%-24s%-11s%-11s%s\n", "Name:", "Address:", "Size:",
                    "Checksum:");
      out += line;
      for (const auto& [key, area] : *areas) {
        // A row normally takes 24 + 11 + 11 + 64 + 1 = 111 characters. Longer fields push it
        // wider, and snprintf cuts it at the 255 that line can hold.
        std::snprintf(line, sizeof line, "%-24s%-11s%-11s%-64s\n",
                      area.get<std::string>("Name").c_str(),
                      area.get<std::string>("Address").c_str(),
                      area.get<std::string>("Size").c_str(),
                      area.get<std::string>("ChecksumDevice").c_str());
        out += line;
      }
      std::fputs(out.c_str(), stdout);
      std::fflush(stdout);
    } catch (const std::exception& e) {
      HLOG_ERROR("printBinaryAreas: failed with exception: %s", e.what());
    }
  });
}

DeviceResult PivraDevice::doSaveDevice() {
  // The save works from a snapshot, so later changes to mDeviceTree do not reach a save under way.
  const pt::ptree copy = mDeviceTree;
  return saveSettings(copy);
}

// Brings the watch's area list into the form a save works with. An area with Checksum "ab12" ends
// with ChecksumDevice "ab12" and with ChecksumServer and PathToFile empty. An empty PathToFile
// means there is nothing to write for that area.
DeviceResult PivraDevice::getBinaryAreaTree(pt::ptree& tree) {
  const DeviceResult result = getBinaryAreas(tree);
  if (result != DeviceResult::OK) return result;
  if (auto areas = tree.get_child_optional(kBinaryAreasKey)) {
    for (auto& [key, area] : *areas) {
      // The checksum has to be copied before the old entry is erased below.
      area.put("ChecksumDevice", area.get<std::string>("Checksum", ""));
      area.put("ChecksumServer", "");
      area.put("PathToFile", "");
      area.erase("Checksum");
    }
  }
  return DeviceResult::OK;
}

// --- Saving ------------------------------------------------------------------

DeviceResult PivraDevice::doSaveSettings(const pt::ptree& tree) {
  // saveZmlSettings encodes with these descriptors, so they must be loaded before any other step.
  const DeviceResult descriptors = loadDescriptor(false);
  if (descriptors != DeviceResult::OK) return descriptors;

  // The handlers enter their images in this copy of the area list. The caller's tree stays
  // untouched, which lets readBinaryAreaImages tell a file made here from one the caller named.
  pt::ptree workTree;
  // An image that could not be built is left out of the save (its
  // handler logged it); the save goes on and ends with ERROR.
  bool imageFailed = false;
  std::vector<BinaryAreaImage> images;
  // Waypoints the image cannot hold fail the save before anything is sent.
  if (tree.get_child_optional(kBinaryAreasKey) && tree.get_child_optional("waypoints") &&
      tree.get_child_optional("routes")) {
    // This image is only a trial and is thrown away; handleKVServiceRoutes builds it again.
    // Failing there would merely set imageFailed, and the settings would still be sent.
    std::unique_ptr<std::uint8_t[]> image;
    std::uint32_t size = 0;
    if (!wholeWaypointImage(tree.get_child("waypoints"), image, size)) return DeviceResult::ERROR;
  }
  if (const auto areas = tree.get_child_optional(kBinaryAreasKey)) {
    workTree.put_child(kBinaryAreasKey, *areas);
    // The sport mode image is dropped only if both hold: the tree carries customizations and an
    // earlier load found them on the watch. Either one alone still gets an image.
    const bool modesInSettings = tree.get_child_optional(kCustomizationsKey) && mCustomizations;
    if (!modesInSettings && tree.get_child_optional("sport_modes") &&
        tree.get_child_optional("custom_modes") && !handleKVServiceCustomModes(tree, workTree)) {
      imageFailed = true;
      HLOG_ERROR("PivraDevice: handleKVServiceCustomModes failed");
    }
    if (tree.get_child_optional("waypoints") && tree.get_child_optional("routes") &&
        !handleKVServiceRoutes(tree, workTree))
      imageFailed = true;
    if ((tree.get_child_optional("rules") || tree.get_child_optional("userdevicerules")) &&
        !handleKVServiceRules(tree, workTree))
      imageFailed = true;
    if (tree.get_child_optional("zml.Plans") && !handleKVServiceTrainingProgram(tree, workTree))
      imageFailed = true;
    // Every image is checked against its area before anything is sent.
    const DeviceResult read = readBinaryAreaImages(tree, workTree, images);
    if (read != DeviceResult::OK) return read;
  }
  // The sum is kept in 64 bits and capped to 32 for the progress. Images of 1000 and 500 bytes
  // give 1500 + 2 * 300 = 2100 units, and saveBinarySettings later starts a phase of the same byte
  // count for each image.
  std::uint64_t total = 0;
  for (const BinaryAreaImage& image : images) total += image.bytes.size();

  ProgressScope progress(
      *this, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                 total + 2 * kSavePhaseWeight, std::numeric_limits<std::uint32_t>::max())));
  mProgressHandler.setNewPhase(kSavePhaseWeight);
  const DeviceResult settings = saveZmlSettings(tree);
  if (settings != DeviceResult::OK) return settings;
  mProgressHandler.setNewPhase(kSavePhaseWeight);
  const DeviceResult points = saveZmlPOIs(tree);
  if (points != DeviceResult::OK) return points;
  // With no bytes to write, neither the writes nor the checksum requests are sent.
  if (total != 0) {
    const DeviceResult written = saveBinarySettings(workTree, images);
    if (written != DeviceResult::OK) return written;
  }
  return imageFailed ? DeviceResult::ERROR : DeviceResult::OK;
}

// A tree without device settings is nothing to save and counts as OK, so a save of points or areas
// alone still goes through.
DeviceResult PivraDevice::saveZmlSettings(const pt::ptree& tree) {
  HLOG_DEBUG("PivraDevice: use ZML settings saving");
  const auto settings = tree.get_child_optional(kDeviceSettingsKey);
  if (!settings) {
    HLOG_DEBUG("PivraDevice::saveSettings: No settings available.");
    return DeviceResult::OK;
  }
  // Only the device settings go into the copy, which can then be changed without touching the
  // caller's tree.
  pt::ptree copy;
  copy.put_child(kDeviceSettingsKey, *settings);
  // An empty Rules node is replaced by one holding Id 0. The test looks at children only, so a
  // node with a text of its own but no children is replaced too.
  if (auto rules = copy.get_child_optional("zml.DeviceSettings.Rules"); rules && rules->empty()) {
    pt::ptree withId;
    withId.put("Id", 0);
    *rules = withId;
  }
  const std::vector<std::uint8_t> bytes = encodeForWatch(
      copy, kDeviceSettingsKey, binZmlChunkMustFitIntoOneNspPacket() ? kSettingsPieceOverhead : 0);
  if (bytes.empty()) {
    HLOG_ERROR("PivraDevice::saveSettings: could not encode settings");
    return DeviceResult::ERROR;
  }
  Task::NSP::SettingsSave save(bytes.data(), static_cast<std::uint32_t>(bytes.size()), this);
  const DeviceResult result = runWithProgress(save);
  if (result != DeviceResult::OK) {
    HLOG_ERROR("PivraDevice::saveSettings: Failed to save");
    return result;
  }
  return DeviceResult::OK;
}

// Reads every area file named in the work tree into memory, all or nothing: one bad area empties
// the list, so no image is written. The loop goes on after an error only to collect the files this
// save made, which are deleted in either case.
DeviceResult PivraDevice::readBinaryAreaImages(const pt::ptree& hostTree, pt::ptree& workTree,
                                               std::vector<BinaryAreaImage>& images) {
  images.clear();
  const auto areas = workTree.get_child_optional(kBinaryAreasKey);
  if (!areas) return DeviceResult::OK;
  const std::filesystem::path& directory = getContext().dataDirectory;
  std::vector<std::filesystem::path> made;
  DeviceResult result = DeviceResult::OK;
  for (const auto& [key, area] : *areas) {
    const std::string path = area.get<std::string>("PathToFile", "");
    // No path means the area has no new image, so it is not sent.
    if (path.empty()) continue;
    const std::string name = area.get<std::string>("Name", "");
    // A file this save made: the area's own name in the data directory,
    // which the caller's tree does not name.
    const bool ours = !directory.empty() && Util::isSafePathComponent(name + ".bin") &&
                      path == (directory / (name + ".bin")).string() &&
                      getBinaryArea(hostTree, name).get<std::string>("PathToFile", "") != path;
    if (ours) made.emplace_back(path);
    if (result != DeviceResult::OK) continue;  // only the files to delete now

    const auto size = areaNumber(area, "Size");
    const auto address = areaNumber(area, "Address");
    if (!size || !address) {
      HLOG_ERROR("saveBinarySettings: area %s has no usable size or address", name.c_str());
      result = DeviceResult::ERROR;
      continue;
    }
    std::error_code error;
    const std::uintmax_t length = std::filesystem::file_size(path, error);
    if (error) {
      HLOG_ERROR("saveBinarySettings: failed to read file: %s", path.c_str());
      result = DeviceResult::ERROR;
      continue;
    }
    // The image must fit its area and end within the 32-bit address space. At address 0xFFFFFF00 a
    // length of 0x100 ends exactly at 0x100000000 and passes, while 0x101 is refused. The sum is
    // made in 64 bits so that it cannot wrap.
    if (length > *size || *address + static_cast<std::uint64_t>(length) > 0x100000000ull) {
      HLOG_ERROR("saveBinarySettings: too much data: %u to %u storage",
                 static_cast<unsigned>(std::min<std::uintmax_t>(length, 0xFFFFFFFFu)), *size);
      result = DeviceResult::ERROR;
      continue;
    }
    BinaryAreaImage image{name, *address, area.get<std::string>("ChecksumServer", ""),
                          std::vector<std::uint8_t>(static_cast<std::size_t>(length))};
    // The file may change after its size was taken. A shorter one fails the read, and a longer one
    // is caught by the peek, which must find the end.
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(image.bytes.data()),
                 static_cast<std::streamsize>(image.bytes.size())) ||
        in.peek() != std::ifstream::traits_type::eof()) {
      HLOG_ERROR("saveBinarySettings: failed to read file: %s", path.c_str());
      result = DeviceResult::ERROR;
      continue;
    }
    images.push_back(std::move(image));
  }
  // The files go only after all reads are done. One that cannot be removed is logged and does not
  // change the result.
  for (const std::filesystem::path& path : made) {
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error) HLOG_ERROR("saveBinarySettings: Exception %s", error.message().c_str());
  }
  if (result != DeviceResult::OK) images.clear();
  return result;
}

// Writes all images first and only then asks the watch to verify them against their checksums, in
// groups. A failed write returns at once, before any area is finalized.
DeviceResult PivraDevice::saveBinarySettings(pt::ptree& workTree,
                                             const std::vector<BinaryAreaImage>& images) {
  bool gps = false, glonass = false;
  for (const BinaryAreaImage& image : images) {
    // The phase weighs as much as the image has bytes, matching the total set up in
    // doSaveSettings.
    mProgressHandler.setNewPhase(static_cast<std::uint32_t>(image.bytes.size()));
    Task::NSP::NspTaskWritePmemRaw write(image.address, image.bytes.data(),
                                         static_cast<std::uint32_t>(image.bytes.size()), this);
    write.setTimeout(kAreaWriteTimeout);
    const DeviceResult written = runWithProgress(write);
    if (written != DeviceResult::OK) {
      HLOG_ERROR("saveBinarySettings: failed to write binary area: %u", image.address);
      return written;
    }
    bool found = false;
    pt::ptree& area = findBinaryArea(found, workTree, image.name);
    if (found) area.put("ChecksumDevice", image.checksum);
    gps = gps || image.name == kGpsArea;
    glonass = glonass || image.name == kGlonassArea;
  }

  using Finalize = Task::NSP::NspTaskWritePmemRawFinalizeArray;
  DeviceResult result = DeviceResult::OK;
  // One request takes at most kMaxItems areas. If that were 10, 25 images would go out as 0 to 9,
  // 10 to 19 and 20 to 24. The loop ends at the first group that is not OK.
  for (std::size_t first = 0; first < images.size() && result == DeviceResult::OK;
       first += Finalize::kMaxItems) {
    Finalize finalize(this);
    const std::size_t end = std::min<std::size_t>(images.size(), first + Finalize::kMaxItems);
    for (std::size_t i = first; i < end; ++i) finalize.addItem(images[i].address, images[i].checksum);
    result = run(finalize);
    // A watch that does not know the array request gets the whole image list again, one area per
    // request.
    if (result == DeviceResult::NOT_SUPPORTED) return legacyFinalizeBinarySettings(images);
    // A count past the items listed leaves areas unverified that the reply
    // does not name: never a verified save.
    if (result == DeviceResult::OK && finalize.reportedCount() > finalize.count()) {
      HLOG_ERROR("saveBinarySettings: the watch counts %u unverified areas but lists %u",
                 finalize.reportedCount(), finalize.count());
      result = DeviceResult::ERROR;
    } else if (result == DeviceResult::OK && finalize.count() != 0) {
      // After the run the task lists the areas the reply left unverified, so an OK reply counts as
      // success only when that list is empty. The first area listed is the one logged.
      HLOG_ERROR("saveBinarySettings: failed to finalize binary area: %u",
                 finalize.items().front().address);
      result = DeviceResult::ERROR;
    }
  }
  // The satellite data counts as synchronised only once the watch took it.
  Holvine::LogLibrary* library = downloadLibrary();
  // There may be no library, in which case the save succeeds without a sync status being recorded.
  if (result == DeviceResult::OK && library) {
    if (gps) library->setLastSyncStatus(getSerialNumber(), kGpsSyncGroup, true, "");
    if (glonass) library->setLastSyncStatus(getSerialNumber(), kGlonassSyncGroup, true, "");
  }
  return result;
}

// Verifies one area per request, in the order they were written. The first failure ends it,
// leaving the areas after it without a request.
DeviceResult PivraDevice::legacyFinalizeBinarySettings(const std::vector<BinaryAreaImage>& images) {
  for (const BinaryAreaImage& image : images) {
    Task::NSP::NspTaskWritePmemRawFinalizeWithChecksum finalize(image.address, image.checksum, this);
    const DeviceResult result = run(finalize);
    if (result != DeviceResult::OK) {
      HLOG_ERROR("legacyFinalizeBinarySettings: failed to finalize binary area: %u", image.address);
      return result;
    }
  }
  return DeviceResult::OK;
}
