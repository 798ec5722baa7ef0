// Loading stored logs back into log trees: raw XML logs (whole or sample
// by sample), ZML files (as stored or flattened), binary log images
// decoded by the log options of the device catalogue, and the marking of
// logs that fail to load.
#include <boost/property_tree/xml_parser.hpp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "common/PathComponent.h"
#include "common/Stream.h"
#include "core/Log.h"
#include "core/XmlFile.h"
#include "device/SorvelFeatures.h"
#include "devlogs/LogContainer.h"
#include "devlogs/PMemExerciseParser.h"
#include "storage/IndexTree.h"
#include "storage/LogLibrary.h"

namespace Holvine {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int kTrimmed = pt::xml_parser::trim_whitespace;

// The bare name recorded in the index, when it is a single safe name.
bool readableName(const std::string& name, const char* operation) {
  if (Util::isSafePathComponent(name)) return true;
  HLOG_ERROR("LogLibrary::%s: refusing unsafe file name '%s'", operation, name.c_str());
  return false;
}

// The parts of a log text split on its "Samples" elements, matched as
// plain text as Util::streamNodeSlice does: the document with each
// element left empty ("<Samples></Samples>"), and where their contents lie.
struct SplitLog {
  std::string rest;
  std::vector<std::pair<std::size_t, std::size_t>> contents;  // [begin, end)
};

SplitLog splitOnSamples(const std::string& text) {
  static const std::string open = "<Samples>", close = "</Samples>";
  SplitLog split;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t start = text.find(open, pos);
    if (start == std::string::npos) break;
    const std::size_t begin = start + open.size();
    split.rest.append(text, pos, begin - pos);
    split.rest += close;
    const std::size_t end = text.find(close, begin);
    if (end == std::string::npos) {
      split.contents.emplace_back(begin, text.size());
      pos = text.size();
      break;
    }
    split.contents.emplace_back(begin, end);
    pos = end + close.size();
  }
  split.rest.append(text, pos, std::string::npos);
  return split;
}

// Parses each whole "<Sample>...</Sample>" element of text[begin, end) on
// its own and appends it as a "Sample" child of samples; a sample left
// open at the end is not one.
void collectSamples(const std::string& text, std::size_t begin, std::size_t end,
                    pt::ptree& samples) {
  static const std::string open = "<Sample>", close = "</Sample>";
  std::string piece;
  while (begin < end) {
    const std::size_t start = text.find(open, begin);
    if (start == std::string::npos || start >= end) break;
    const std::size_t stop = text.find(close, start + open.size());
    if (stop == std::string::npos || stop + close.size() > end) break;
    piece.assign(text, start, stop + close.size() - start);
    pt::ptree element;
    readXmlText(piece, element, kTrimmed);
    samples.push_back({"Sample", pt::ptree()})->second.swap(element.get_child("Sample"));
    begin = stop + close.size();
  }
}

// The whole text of an open log file; refused (xml_parser_error) beyond
// the size the XML readers take.
std::string fileText(std::ifstream& in, const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (!error && size > kMaxXmlFileSize)
    throw pt::xml_parser_error("log file too large", path.string(), 0);
  std::string text;
  if (!error) text.reserve(static_cast<std::size_t>(size));
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (text.size() > kMaxXmlFileSize)
    throw pt::xml_parser_error("log file too large", path.string(), 0);
  return text;
}

}  // namespace

bool versionMatch(const std::string& op, const NspVersion& a, const NspVersion& b) {
  if (op == "lte") return !(b < a);
  if (op == "gte") return !(a < b);
  if (op == "eq") return a == b;
  if (op == "lt") return a < b;
  if (op == "gt") return b < a;
  if (op == "ne") return !(a == b);
  return false;
}

void LogLibrary::setDevicesFile(const fs::path& file) {
  Lock lock(mMutex);
  mDevicesFile = file;
  mOptionsCache.clear();
}

fs::path LogLibrary::getDevicesFile() {
  Lock lock(mMutex);
  return mDevicesFile;
}

// ---- Loading by index and by name -------------------------------------------------

bool LogLibrary::loadLog(const ptree& info, const std::string& logTime, ptree& tree) {
  Lock lock(mMutex);
  ptree* entry = findLogNode(info.get<std::string>("serial", ""), logTime);
  if (!entry) return false;
  const pt::ptree* zml = IndexTree::firstChild(*entry, "ZmlFilename");
  const std::string name = zml ? zml->data() : entry->get<std::string>("Filename", "");

  bool loaded = false;
  if (readableName(name, "loadLog")) {
    const fs::path path = buildLogFilename(name);
    const std::string extension = path.extension().string();
    if (extension == ".bin")
      loaded = loadBinLog(path, tree, true);
    else if (extension == ".zml")
      loaded = loadZmlLog(path, tree, true);
    else
      loaded = loadRawLog(path, tree, false);
  }
  if (!loaded) {
    const bool wasSuspicious = entry->get<std::string>("ContentStatus", "") == "suspicious";
    entry->put("ContentStatus", wasSuspicious ? "invalid" : "suspicious");
    save();
  }
  return loaded;
}

bool LogLibrary::loadLog(const std::string& serial, const std::string& logTime, ptree& tree) {
  return loadLog(getDeviceInfoForLog(serial, logTime), logTime, tree);
}

bool LogLibrary::loadLog(const std::string& fileName, ptree& tree) {
  if (!readableName(fileName, "loadLog")) return false;
  const fs::path path = buildLogFilename(fileName);
  const std::string extension = path.extension().string();
  if (extension == ".bin") return loadBinLog(path, tree, false);
  if (extension == ".zml") return loadZmlLog(path, tree, false);
  return loadRawLog(path, tree, false);
}

// ---- The three formats -------------------------------------------------------------

bool LogLibrary::loadZmlLog(const fs::path& path, ptree& tree, bool asStored) {
  if (asStored) return loadRawLog(path, tree, false);
  ptree scratch;
  if (!loadRawLog(path, scratch, true) || scratch.empty()) return false;
  static const std::pair<const char*, const char*> kSections[] = {
      {"zml.DeviceLog.Header", "header"},
      {"zml.DeviceLog.Samples", "Samples"},
      {"zml.DeviceLog.Apps", "Apps"},
      {"zml.DeviceLog.R-R", "R-R"}};
  for (const auto& [from, to] : kSections)
    if (auto section = scratch.get_child_optional(from)) tree.put_child(to, *section);
  return true;
}

bool LogLibrary::loadRawLog(const fs::path& path, ptree& tree, bool sliced) {
  HLOG_INFO("LogLibrary: Reading of log %s.", path.string().c_str());
  try {
    if (!fs::exists(path)) return false;
  } catch (const fs::filesystem_error& e) {
    HLOG_ERROR("LogLibrary::loadRawLog: Exception %s", e.what());
    return false;
  }
  std::error_code error;
  std::ifstream in;
  // Only a regular file is opened: a FIFO in its place would block here.
  if (fs::is_regular_file(path, error)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    HLOG_ERROR("LogLibrary: Reading of log %s failed.", path.string().c_str());
    return false;
  }
  try {
    if (!sliced) {
      readXmlStream(in, tree, kTrimmed, path.string());
      return true;
    }
    // The text is held, never the whole document: the samples are parsed
    // one at a time into the tree.
    const std::string text = fileText(in, path);
    const SplitLog split = splitOnSamples(text);
    ptree document;
    readXmlText(split.rest, document, kTrimmed, path.string());
    ptree samples;
    for (const auto& [begin, end] : split.contents) collectSamples(text, begin, end, samples);
    if (!samples.empty()) {
      ptree& place = document.put_child("zml.DeviceLog.Samples", ptree());
      place.swap(samples);
    }
    tree.swap(document);
    return true;
  } catch (const std::exception& e) {
    HLOG_ERROR("LogLibrary: exception catched when reading xml: %s", e.what());
    return false;
  }
}

bool LogLibrary::loadBinLog(const fs::path& path, ptree& tree, bool zmlLayout) {
  Lock lock(mMutex);
  const std::string fileName = path.filename().string();
  const ptree* entry = nodeForFile(fileName, LogNode);
  if (!entry) return false;
  if (zmlLayout) {
    if (const pt::ptree* zml = IndexTree::firstChild(*entry, "ZmlFilename");
        zml && Util::isSafePathComponent(zml->data())) {
      const fs::path zmlPath = buildLogFilename(zml->data());
      try {
        if (fs::exists(zmlPath) && loadRawLog(zmlPath, tree, false)) return true;
      } catch (const fs::filesystem_error& e) {
        HLOG_ERROR("LogLibrary::loadBinLog: Exception %s", e.what());
        return false;
      }
    }
  }
  const ptree* device = nodeForFile(fileName, DeviceNode);
  if (!device) return false;
  // A catalogue that cannot be read throws to the caller: that says
  // nothing of this log, so nothing is marked (no log decodes until the
  // catalogue is mended).
  ptree options;
  if (!readLogOptions(device->get<std::string>("Model", ""),
                      entry->get<std::string>("SwVersion", ""), options))
    return false;
  return readBinaryLogFile(options, path, tree, zmlLayout);
}

bool LogLibrary::readBinaryLogFile(const ptree& options, const fs::path& path, ptree& tree,
                                   bool zmlLayout) {
  HLOG_INFO("LogLibrary::readBinaryLogFile: Reading of log %s.", path.string().c_str());
  Util::Stream file(path);
  if (file.size == 0) {
    HLOG_ERROR("LogLibrary::readBinaryLogFile: failed to read file: %s", path.string().c_str());
    return false;
  }
  char tag[4] = {};
  file.stream->read(tag, sizeof tag);
  std::uint64_t window = file.size;
  if (file.stream->gcount() == sizeof tag &&
      (std::memcmp(tag, "PMEM", 4) == 0 || std::memcmp(tag, "PM\0\0", 4) == 0)) {
    file.stream->ignore(8);
    window = file.size >= 8 ? file.size - 8 : 0;
  }
  try {
    const auto container = std::make_shared<LogContainerPtreeImpl>(&tree);
    return Logging::PMemExerciseParser::parseSlice(container, *file.stream,
                                                   static_cast<unsigned long>(window), options,
                                                   std::string(), zmlLayout);
  } catch (const std::exception& e) {
    HLOG_ERROR("LogLibrary::readBinaryLogFile: %s does not decode: %s", path.string().c_str(),
               e.what());
    return false;
  }
}

// ---- Log options of the device catalogue --------------------------------------------

bool LogLibrary::readLogOptions(const std::string& model, const std::string& version,
                                ptree& options) {
  Lock lock(mMutex);
  // One key of model and version (not a path: a version that is no
  // version must not find the levels of a longer one).
  const std::string cached = model + "." + version;
  if (const auto known = mOptionsCache.find(cached); known != mOptionsCache.not_found()) {
    options = known->second;
    return true;
  }
  // No catalogue set: binary logs do not load (no error of the catalogue's).
  if (mDevicesFile.empty()) {
    HLOG_DEBUG("LogLibrary::readLogOptions failed - no device catalogue");
    return false;
  }
  ptree catalogue;
  readXmlFile(mDevicesFile, catalogue);
  const auto devices = catalogue.get_child_optional("devices");
  if (!devices) {
    HLOG_DEBUG("LogLibrary::readLogOptions failed");
    return false;
  }
  try {
    for (const auto& [key, row] : *devices) {
      if (key != "device") continue;
      const std::string rowModel = row.get<std::string>("<xmlattr>.model", "");
      if (!rowModel.empty() && rowModel != model) continue;
      const auto match = row.get_child_optional("host.match");
      if (!match || match->empty() || match->get<std::string>("device", "") != model) continue;
      if (!version.empty()) {
        const NspVersion device = NspVersion::fromString(version);
        bool holds = true;
        for (const auto& [name, condition] : *match) {
          if (name != "swVersion") continue;
          const std::string op = condition.get<std::string>("<xmlattr>.op", "eq");
          if (!versionMatch(op, device, NspVersion::fromString(condition.data()))) {
            holds = false;
            break;
          }
        }
        if (!holds) continue;
      }
      const auto log = row.get_child_optional("options.log");
      if (!log) break;
      options = *log;
      if (SorvelFeatures::supportsUtf8Encoding(model, version) &&
          options.get<std::string>("<xmlattr>.version", "1.0") == "2.0")
        options.put("<xmlattr>.version", "2.0.1");
      mOptionsCache.push_back({cached, options});
      return true;
    }
  } catch (const std::exception& e) {
    HLOG_DEBUG("LogLibrary::readLogOptions %s", e.what());
    return false;
  }
  HLOG_DEBUG("LogLibrary::readLogOptions failed - no options for model %s", model.c_str());
  return false;
}

}  // namespace Holvine
