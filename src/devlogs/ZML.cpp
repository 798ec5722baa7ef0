// ZML log files: completing and writing device log trees, rebuilding older
// log-library logs into ZML documents, and the Device and Personal blocks.
#include "devlogs/ZML.h"

#include <algorithm>
#include <array>
#include <boost/algorithm/string/replace.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/PathComponent.h"
#include "common/StringUtil.h"
#include "core/Log.h"
#include "core/Version.h"

namespace Logging {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace {

constexpr std::array<const char*, 5> kLeadingNodes = {"Header", "Device", "Apps", "Samples", "R-R"};

std::size_t nodeRank(const std::string& key) {
  const auto it = std::find(kLeadingNodes.begin(), kLeadingNodes.end(), key);
  return static_cast<std::size_t>(it - kLeadingNodes.begin());
}

// The Personal block from the settings tree; nothing (and a DEBUG line)
// when any of its values is missing or unreadable.
std::optional<pt::ptree> personalBlock(const pt::ptree& settings) {
  try {
    pt::ptree personal;
    personal.put("BirthDay", settings.get<std::string>("personal.birthyear") + "-01-01");
    // A byte stored as its number: read it as a number, not as a character.
    personal.put("Gender", settings.get<int>("personal.gender") == 0 ? "Female" : "Male");
    personal.put("Length", settings.get<float>("personal.height"));
    personal.put("Weight", settings.get<float>("personal.weight"));
    personal.put("RestHR", settings.get<float>("personal.heartrate.rest"));
    personal.put("MaxHR", settings.get<float>("personal.heartrate.max"));
    personal.put("ActivityLevel", settings.get<float>("personal.activitylevel"));
    return personal;
  } catch (const pt::ptree_error& e) {
    HLOG_DEBUG("ZML::saveLogs: skipping personal info because not available on the device (%s)",
               e.what());
    return std::nullopt;
  }
}

// <serial>-<time>-<n>.zml, every piece from the device a safe component.
std::string logFileName(const pt::ptree& device, const std::string& dateTime, unsigned n) {
  std::string time = dateTime;
  boost::replace_all(time, ":", "_");
  fs::path name(Util::toSafePathComponent(device.get<std::string>("serial", "")) + "-" +
                Util::toSafePathComponent(time) + "-" + std::to_string(n));
  name.replace_extension(".zml");
  return Util::fitPathComponent(name.string());
}

}  // namespace

bool LogNodeOrder(const pt::ptree::value_type& a, const pt::ptree::value_type& b) {
  return nodeRank(a.first) < nodeRank(b.first);
}

ZML::ZML(std::string namespaceUri, std::shared_ptr<Util::DurableFiles> files)
    : mNamespaceUri(std::move(namespaceUri)), mFiles(std::move(files)) {
  if (!mFiles) mFiles = Util::DurableFiles::system();
}

void ZML::mergeValueNode(pt::ptree& destination, const pt::ptree& source,
                         const std::string& targetKey, const std::string& sourceKey) {
  const std::string& key = sourceKey.empty() ? targetKey : sourceKey;
  if (const auto node = source.get_child_optional(pt::path(key, '.')))
    destination.put(pt::path(targetKey, '.'), node->data());
}

pt::ptree ZML::compileLogDeviceInfo(const pt::ptree& deviceInfo, const pt::ptree& logNode) {
  const pt::ptree logDevice = logNode.get_child("Device", pt::ptree());
  pt::ptree device;
  mergeValueNode(device, deviceInfo, "Name", "name");
  mergeValueNode(device, deviceInfo, "SerialNumber", "serial");
  mergeValueNode(device, deviceInfo, "Info.SW", "version.software");
  mergeValueNode(device, logDevice, "Info.SW", "Info.SW");
  mergeValueNode(device, deviceInfo, "Info.HW", "version.hardware");
  mergeValueNode(device, deviceInfo, "Info.BSL", "version.bsl");
  mergeValueNode(device, logDevice, "Info.SWBuildDateTime", "Info.SWBuildDateTime");
  return device;
}

void ZML::putRootAttributes(pt::ptree& zml) const {
  zml.put("<xmlattr>.SdkVersion", Holvine::getVersionString());
  zml.put("<xmlattr>.Modified", kZmlModifiedText);
  zml.put("<xmlattr>.xmlns:xsi", Util::kXsiNamespaceUri);
  zml.put("<xmlattr>.xmlns:xsd", Util::kXsdNamespaceUri);
  zml.put("<xmlattr>.xmlns", mNamespaceUri);
}

void ZML::writeFile(const fs::path& path, const pt::ptree& document) {
  HLOG_DEBUG("ZML::Saving ZML file as %s", path.string().c_str());
  // Written beside its name and renamed over it: never a half file.
  mFiles->writeDurably(path, Util::toXmlString(document));
}

bool ZML::saveLog(const std::string& fileName, const pt::ptree& wrapper, pt::ptree& log,
                  const fs::path& directory) {
  const auto device = wrapper.get_child_optional("device");
  if (!device) return true;
  const auto deviceLogNode = log.get_child_optional("zml.DeviceLog");
  if (!deviceLogNode) {
    // As saveLogs of the wrapper with this log as its only one, without
    // copying the log first.
    const auto settings = wrapper.get_child_optional("settings");
    writeOlderLogs(*device, settings ? &*settings : nullptr, {&log}, directory);
    return true;
  }
  if (!Util::isSafePathComponent(fileName))
    throw std::invalid_argument("ZML::saveLog: not a file name: " + fileName);

  pt::ptree& zml = log.get_child("zml");
  putRootAttributes(zml);
  pt::ptree& deviceLog = *deviceLogNode;
  deviceLog.put_child("Device", compileLogDeviceInfo(*device, deviceLog));
  if (deviceLog.count("Laps") != 0 && deviceLog.count("Header") != 0)
    deviceLog.put("Header.ManualLaps", "Yes");
  deviceLog.sort(LogNodeOrder);  // stable: equal keys keep their order
  writeFile(directory / fileName, log);
  return true;
}

bool ZML::saveLogs(const pt::ptree& tree, const fs::path& directory) {
  const auto logs = tree.get_child_optional("logs");
  if (!logs) return true;
  const pt::ptree& device = tree.get_child("device");
  const auto settings = tree.get_child_optional("settings");
  std::vector<const pt::ptree*> olderLogs;
  for (const auto& child : *logs) olderLogs.push_back(&child.second);
  writeOlderLogs(device, settings ? &*settings : nullptr, olderLogs, directory);
  return true;
}

void ZML::writeOlderLogs(const pt::ptree& device, const pt::ptree* settings,
                         const std::vector<const pt::ptree*>& logs, const fs::path& directory) {
  std::optional<pt::ptree> personal;
  if (settings) personal = personalBlock(*settings);

  unsigned n = 0;
  for (const pt::ptree* log : logs) {
    const pt::ptree& g = *log;
    const auto header = g.get_child_optional("header");
    if (!header) {
      HLOG_ERROR("saveLogs: found invalid log without header, skipping");
      continue;
    }
    pt::ptree document;
    pt::ptree& deviceLog = document.put_child("zml.DeviceLog", pt::ptree());
    pt::ptree& outHeader = deviceLog.put_child("Header", *header);
    if (personal) outHeader.put_child("Personal", *personal);
    deviceLog.put_child("Device", compileLogDeviceInfo(device, g));
    const std::string dateTime = g.get<std::string>("header.DateTime");
    outHeader.put("DateTime", dateTime);
    if (const auto apps = g.get_child_optional("Apps")) deviceLog.put_child("Apps", *apps);
    if (const auto samples = g.get_child_optional("Samples")) {
      pt::ptree& outSamples = deviceLog.put_child("Samples", pt::ptree());
      for (const auto& sample : *samples) outSamples.add_child("Sample", sample.second);
    }
    if (const auto ibi = g.get_child_optional("IBI")) deviceLog.put("R-R.Data", ibi->data());
    if (const auto laps = g.get_child_optional("Laps")) {
      deviceLog.put_child("Laps", *laps);
      outHeader.put("ManualLaps", "Yes");
    }
    putRootAttributes(document.get_child("zml"));
    writeFile(directory / logFileName(device, dateTime, n), document);
    ++n;
  }
}

}  // namespace Logging
