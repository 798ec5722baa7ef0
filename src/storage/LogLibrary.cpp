// The log library's instance and its index file: creation, loading and
// saving of "library.xml", the data directory and the names of the files
// beside the index.
#include "storage/LogLibrary.h"

#include <time.h>

#include <boost/property_tree/xml_parser.hpp>
#include <chrono>
#include <sstream>
#include <fstream>
#include <stdexcept>

#include "common/PathComponent.h"
#include "common/StringUtil.h"
#include "core/Log.h"
#include "core/XmlFile.h"
#include "storage/TimelineSqlService.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace Holvine {
namespace {

// "20150601-120000" for the current UTC time.
std::string utcStamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
  return text;
}

}  // namespace

LogLibrary::LogLibrary() : mFiles(LogLibraryFiles::system()) {}

LogLibrary::~LogLibrary() {
  // An instance that never learnt its directory has nothing to write back.
  if (!mDataDirectory.empty()) save();
}

fs::path LogLibrary::getDataDirectory() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mDataDirectory;
}

void LogLibrary::setFiles(std::shared_ptr<LogLibraryFiles> files) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mFiles = files ? std::move(files) : LogLibraryFiles::system();
}

std::shared_ptr<LogLibraryFiles> LogLibrary::files() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mFiles;
}

fs::path LogLibrary::buildLogFilename(const std::string& fileName) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mDataDirectory / fileName;
}

fs::path LogLibrary::buildJsonFilename(const std::string& serial, const std::string& fileName) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mDataDirectory / Util::toSafePathComponent(serial) / "moves" / fileName;
}

void LogLibrary::load(const fs::path& dataDirectory) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  if (!dataDirectory.empty()) mDataDirectory = dataDirectory;
  const fs::path file = mDataDirectory / kIndexFileName;
  mUnreadableIndex.clear();

  if (mFiles->exists(file)) {
    HLOG_DEBUG("LogLibrary: loading data from %s", file.string().c_str());
    try {
      readXmlFile(file, mIndex, pt::xml_parser::trim_whitespace);
    } catch (const std::exception& e) {
      HLOG_ERROR("LogLibrary: exception catched when reading xml: %s", e.what());
      // The file may still hold records someone wants back: keep it.
      mUnreadableIndex = file;
    }
  } else {
    HLOG_DEBUG("LogLibrary: existing data not found.");
    mIndex.clear();
  }
  mOptionsCache.clear();
  forgetAllElementText();
}

bool LogLibrary::save() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  const fs::path file = mDataDirectory / kIndexFileName;
  HLOG_DEBUG("LogLibrary: saving data to %s", file.string().c_str());
  try {
    if (!mUnreadableIndex.empty()) moveUnreadableIndexAside(mUnreadableIndex);
    writeIndex(file);
    return true;
  } catch (const std::exception& e) {
    HLOG_ERROR("LogLibrary: failed to save %s: %s", file.string().c_str(), e.what());
  } catch (...) {
    HLOG_ERROR("LogLibrary: failed to save %s", file.string().c_str());
  }
  return false;
}

// Writes the whole index durably over the old one (a temporary file beside
// it, renamed over it). Throws on failure, with the old index untouched.
void LogLibrary::writeIndex(const fs::path& file) {
  // Room for the last index and some growth: the text is built in one go.
  Util::XmlElementSource kept;
  kept.depth = kKeptTextDepth;
  kept.write = [this](std::string& out, const std::string& key, const ptree& node) {
    const auto known = mKeptText.find(&node);
    if (known != mKeptText.end() && known->second.key == key) {
      out += known->second.text;
      return true;
    }
    // Written whole before it is kept: a failure part way keeps nothing.
    KeptText written{key, std::string()};
    Util::appendXmlElementText(written.text, key, node, kKeptTextDepth);
    out += written.text;
    mKeptText.insert_or_assign(&node, std::move(written));
    return true;
  };
  const std::string text = Util::toXmlString(mIndex, mIndexTextSize + mIndexTextSize / 8, kept);
  mIndexTextSize = text.size();
  mFiles->writeDurably(file, text);
}

void LogLibrary::forgetElementText(const ptree* node) { mKeptText.erase(node); }

void LogLibrary::forgetAllElementText() { mKeptText.clear(); }

// Renames the unreadable index to "library.xml.unreadable-<UTC time>" (with
// "-1", "-2", ... when that exists) in its directory. Throws when it cannot.
void LogLibrary::moveUnreadableIndexAside(const fs::path& file) {
  if (mFiles->exists(file)) {
    const std::string base = file.filename().string() + ".unreadable-" + utcStamp();
    fs::path aside = file.parent_path() / base;
    for (int n = 1; mFiles->exists(aside); ++n)
      aside = file.parent_path() / (base + "-" + std::to_string(n));
    mFiles->replaceFile(file, aside);
    HLOG_ERROR("LogLibrary: unreadable index kept as %s", aside.string().c_str());
  }
  mUnreadableIndex.clear();
}

}  // namespace Holvine
