// Directories of the core: storage, creation on demand, configuration
// file names.
#include "core/Paths.h"

#include <system_error>

#include "core/Exceptions.h"
#include "core/Log.h"

namespace fs = std::filesystem;

namespace Holvine {
namespace {

fs::path sDataDirectory;
fs::path sConfigDirectory;
fs::path sTmpDirectory;
std::string sApiRoot = "TRV";

void checkDirectory(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    HLOG_INFO("Holvine::path %s does not exist, creating...", path.string().c_str());
    ec.clear();
    if (!path.empty()) fs::create_directories(path, ec);
    if (ec) {
      HLOG_ERROR("Holvine::Failed to create directory %s (%s)", path.string().c_str(),
                 ec.message().c_str());
      throw HolvineException("Failed to create required directory");
    }
  }
  ec.clear();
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

void checkPaths() {
  checkDirectory(sDataDirectory);
  checkDirectory(sConfigDirectory);
  checkDirectory(sTmpDirectory);
}

void setPaths(const fs::path& data, const fs::path& config, const fs::path& tmp) {
  sDataDirectory = data;
  sConfigDirectory = config;
  sTmpDirectory = tmp;
}

void setPaths(const std::string& data, const std::string& config, const std::string& tmp) {
  setPaths(fs::path(data), fs::path(config), fs::path(tmp));
}

void setDataDirectory(const fs::path& path) { sDataDirectory = path; }
void setConfigDirectory(const fs::path& path) { sConfigDirectory = path; }
void setTmpDirectory(const fs::path& path) { sTmpDirectory = path; }
fs::path getDataDirectory() { return sDataDirectory; }
fs::path getConfigDirectory() { return sConfigDirectory; }
fs::path getTmpDirectory() { return sTmpDirectory; }
void setApiRoot(const std::string& root) { sApiRoot = root; }
std::string getApiRoot() { return sApiRoot; }

fs::path getConfigFile(const std::string& fileName) {
  const fs::path file = sConfigDirectory / fileName;
  HLOG_TRACE("ConfigFile: %s", file.string().c_str());
  return file;
}

fs::path getDevicesFile() { return getConfigFile("Devices.xml"); }

}  // namespace Holvine
