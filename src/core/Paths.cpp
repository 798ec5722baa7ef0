// Directories of the core: the check that creates them on demand, and the
// configuration file names.
#include "core/Paths.h"

#include <system_error>

#include "core/Exceptions.h"
#include "core/Log.h"

namespace fs = std::filesystem;

namespace Holvine {
namespace {

// Creates the library's directories on demand and builds paths inside the configuration one.
// Directories::check passes data, config and tmp in turn to checkDirectory, and the first
// exception leaves the later ones unchecked. configFile joins names without looking whether the
// file exists.
void checkDirectory(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    HLOG_INFO("Holvine::path %s does not exist, creating...", path.string().c_str());
    // A failed lookup also makes exists return false and sets ec; clearing it keeps that error
    // from passing for a failed creation.
    ec.clear();
    if (!path.empty()) fs::create_directories(path, ec);
    if (ec) {
      HLOG_ERROR("Holvine::Failed to create directory %s (%s)", path.string().c_str(),
                 ec.message().c_str());
      throw HolvineException("Failed to create required directory");
    }
  }
  ec.clear();
  // An empty path skips creation with no error set, so this second look is what rejects it.
  if (!fs::exists(path, ec)) throw HolvineException("Required directory not set");
}

}  // namespace

int debugLevelFromName(const std::string& name) {
  if (name == "LOG_LEVEL_TRACE") return LOG_LEVEL_TRACE;
  if (name == "LOG_LEVEL_DEBUG") return LOG_LEVEL_DEBUG;
  if (name == "LOG_LEVEL_INFO") return LOG_LEVEL_INFO;
  if (name == "LOG_LEVEL_SUCCESS") return LOG_LEVEL_SUCCESS;
  if (name == "LOG_LEVEL_ERROR") return LOG_LEVEL_ERROR;
  return 5;
}

void Directories::check() const {
  checkDirectory(data);
  checkDirectory(config);
  checkDirectory(tmp);
}

fs::path Directories::configFile(const std::string& fileName) const {
  const fs::path file = config / fileName;
  HLOG_TRACE("ConfigFile: %s", file.string().c_str());
  return file;
}

fs::path Directories::devicesFile() const { return configFile("Devices.xml"); }

}  // namespace Holvine
