// What the side records of the log library share: files named by the
// index checked to lie in the data directory, texts and times at dotted
// paths of a device node, and durable writes of XML files beside the index.
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <system_error>

#include "common/DateTime.h"
#include "common/PathComponent.h"
#include "common/StringUtil.h"
#include "core/Log.h"
#include "storage/IndexTree.h"
#include "storage/LogLibrary.h"

namespace fs = std::filesystem;

namespace Holvine {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The node at a dotted path, each part the first child of that key.
const LogLibrary::ptree* nodeAt(const LogLibrary::ptree& tree, const std::string& path) {
  const LogLibrary::ptree* node = &tree;
  std::size_t start = 0;
  while (node) {
    const std::size_t dot = path.find('.', start);
    node = IndexTree::firstChild(*node,
                                 path.substr(start, dot == std::string::npos ? dot : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return node;
}

// The node at a dotted path, made where missing.
LogLibrary::ptree& nodeOrAdd(LogLibrary::ptree& tree, const std::string& path) {
  LogLibrary::ptree* node = &tree;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = path.find('.', start);
    node = &IndexTree::childOrAdd(*node,
                                  path.substr(start, dot == std::string::npos ? dot : dot - start));
    if (dot == std::string::npos) return *node;
    start = dot + 1;
  }
}

}  // namespace

fs::path LogLibrary::recordedFile(const std::string& recorded, const char* operation) {
  Lock lock(mMutex);
  const fs::path file(recorded);
  const fs::path directory = mDataDirectory.empty() ? fs::path(".") : mDataDirectory;
  if (Util::isSafePathComponent(recorded)) return mDataDirectory / file;  // a bare name
  if (Util::isSafePathComponent(file.filename().string())) {
    std::error_code folderError, directoryError;
    const fs::path folder = fs::weakly_canonical(fs::absolute(file.parent_path()), folderError);
    const fs::path data = fs::weakly_canonical(fs::absolute(directory), directoryError);
    if (!folderError && !directoryError && folder == data) return file;
  }
  HLOG_ERROR("%s: refusing file '%s' outside the data directory", operation, recorded.c_str());
  return fs::path();
}

std::string LogLibrary::deviceText(const std::string& serial, const std::string& path) {
  Lock lock(mMutex);
  const ptree* device = deviceNode(serial);
  const ptree* node = device ? nodeAt(*device, path) : nullptr;
  return node ? node->data() : std::string();
}

void LogLibrary::setDeviceTime(const std::string& serial, const std::string& path,
                               const std::string& time) {
  Lock lock(mMutex);
  if (ptree* device = deviceNode(serial)) {
    if (IndexTree::isStorableText(time)) {
      forgetElementText(device);
      nodeOrAdd(*device, path).data() =
          time.empty()
              ? Util::TimeToString(boost::posix_time::second_clock::universal_time(), false)
              : time;
    } else {
      HLOG_ERROR("LogLibrary: a time text that cannot be stored is refused for %s", path.c_str());
    }
  }
}

bool LogLibrary::writeXmlDurably(const fs::path& file, const ptree& tree, const char* message) {
  if (!IndexTree::isStorableTree(tree)) {
    HLOG_ERROR("%skeys or texts that XML cannot hold in %s", message, file.string().c_str());
    return false;
  }
  std::shared_ptr<LogLibraryFiles> files;
  {
    Lock lock(mMutex);
    files = mFiles;
  }
  try {
    files->writeDurably(file, Util::toXmlString(tree));
    return true;
  } catch (const std::exception& e) {
    HLOG_ERROR("%s%s", message, e.what());
  }
  return false;
}

}  // namespace Holvine
