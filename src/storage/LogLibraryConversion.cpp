// Converting recorded logs: a raw XML log or binary image becomes a ZML
// file in the data directory (the raw file goes once the ZML file is
// written), and a binary log can be exported as the web service's move
// JSON.
#include <boost/property_tree/ptree.hpp>
#include <optional>

#include "common/PathComponent.h"
#include "core/Log.h"
#include "devlogs/JSONHelper.h"
#include "devlogs/ZML.h"
#include "storage/IndexTree.h"
#include "storage/LogLibrary.h"

namespace Holvine {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr std::uint32_t kNoCounter = 4294967295u;

// A decode counter of the loaded log; kNoCounter when it has none that
// reads as a number.
std::uint32_t counter(const pt::ptree& tree, const char* key) {
  try {
    return tree.get<std::uint32_t>(key, kNoCounter);
  } catch (const pt::ptree_error&) {
    return kNoCounter;
  }
}

std::string colonsAsUnderscores(std::string text) {
  for (char& c : text)
    if (c == ':') c = '_';
  return text;
}

// The ZML file name of a decoded log (see saveAsZml).
std::string zmlFileName(const std::string& rawName, const pt::ptree& info, const pt::ptree& tree) {
  if (!rawName.empty() && tree.get_child_optional("zml.DeviceLog")) {
    std::string base = rawName.substr(0, rawName.rfind('.'));
    if (base.rfind("binlog_", 0) == 0) base.erase(0, 7);
    return Util::fitPathComponent(base + "-0.zml");
  }
  const std::string dateTime =
      tree.get_child_optional("zml.DeviceLog")
          ? tree.get<std::string>("zml.DeviceLog.Header.DateTime", "unknown")
          : tree.get<std::string>("header.DateTime", "unknown");
  return Util::fitPathComponent(Util::toSafePathComponent(info.get<std::string>("serial", "unknown")) +
                                "-" + Util::toSafePathComponent(colonsAsUnderscores(dateTime)) +
                                "-0.zml");
}

}  // namespace

void LogLibrary::storeZmlLog(const ptree& info, ptree& entry) {
  const pt::ptree* filename = IndexTree::firstChild(entry, "Filename");
  if (!filename || IndexTree::firstChild(entry, "ZmlFilename")) return;
  const std::string raw = filename->data();
  if (!Util::isSafePathComponent(raw)) return;
  const fs::path path = buildLogFilename(raw);
  const std::string extension = path.extension().string();
  if (extension == ".zml") {
    entry.put("ZmlFilename", raw);
    return;
  }
  if (extension != ".xml" && extension != ".bin") return;

  const std::string logTime = entry.get<std::string>("LogTime", "");
  ptree tree;
  try {
    if (!loadLog(info, logTime, tree)) return;
  } catch (const std::exception& e) {
    // The device catalogue cannot be read: the log stays raw and unmarked,
    // for a later conversion.
    HLOG_ERROR("LogLibrary::storeZmlLog: the log stays raw: %s", e.what());
    return;
  }
  entry.add("binarySize", counter(tree, "zml.DeviceLog.parsingResume.binarySize"));
  entry.add("parsedSize", counter(tree, "zml.DeviceLog.parsingResume.parsedSize"));
  if (!saveAsZml(info, entry, tree)) return;

  try {
    if (mFiles->exists(path)) mFiles->removeFile(path);
  } catch (const std::exception& e) {
    HLOG_ERROR("LogLibrary::storeZmlLog: Exception %s", e.what());
  }
  Lock lock(mMutex);
  if (ptree* found = findLogNode(info.get<std::string>("serial", ""), logTime)) {
    found->erase("Filename");
    save();
  }
}

bool LogLibrary::saveAsZml(const ptree& info, const ptree& entry, ptree& tree) {
  ptree wrapper;
  wrapper.put_child("device", info);
  const std::string raw = entry.get<std::string>("Filename");
  const std::string name = zmlFileName(raw, info, tree);
  try {
    Logging::ZML writer(Util::kZmlNamespaceUri, mFiles);
    if (!writer.saveLog(name, wrapper, tree, getDataDirectory())) return false;
  } catch (const std::exception& e) {
    // The raw file and its entry stay; a later conversion may try again.
    HLOG_ERROR("LogLibrary::saveAsZml: the ZML file %s was not written: %s", name.c_str(),
               e.what());
    return false;
  }
  Lock lock(mMutex);
  if (ptree* found = findLogNode(info.get<std::string>("serial", ""),
                                 entry.get<std::string>("LogTime", ""))) {
    found->put("ZmlFilename", name);
    save();
  }
  return true;
}

bool LogLibrary::storeJsonLog(const ptree& info, ptree& entry, bool keepRaw) {
  const pt::ptree* filename = IndexTree::firstChild(entry, "Filename");
  if (!filename || IndexTree::firstChild(entry, "JsonFilename")) return false;
  const std::string raw = filename->data();
  if (!Util::isSafePathComponent(raw)) return false;
  const fs::path path = buildLogFilename(raw);
  if (path.extension() != ".bin") return false;

  Lock lock(mMutex);
  const std::string logTime = entry.get<std::string>("LogTime", "");
  ptree tree;
  if (!loadLog(info, logTime, tree)) return false;
  std::string jsonName;
  Logging::JSONHelper writer(mServiceAdapters, mDataDirectory, mFiles);
  if (!writer.saveAsJson(jsonName, info, entry, tree)) return false;
  if (!keepRaw) {
    try {
      if (mFiles->exists(path)) mFiles->removeFile(path);
    } catch (const std::exception& e) {
      HLOG_ERROR("LogLibrary::storeJsonLog: Exception %s", e.what());
    }
  }
  if (ptree* found = findLogNode(info.get<std::string>("serial", ""), logTime)) {
    found->put("JsonFilename", jsonName);
    save();
  }
  return true;
}

}  // namespace Holvine
