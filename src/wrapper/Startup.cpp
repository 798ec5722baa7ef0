// The start-up sequence of the library. Each step is one call into the
// subsystem it starts.
#include "wrapper/Startup.h"

#include <filesystem>
#include <fstream>

#include "core/Exceptions.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "discovery/DeviceManager.h"
#include "registry/TessarineInitialize.h"
#include "storage/LogLibrary.h"
#include "sync/ServiceAdapterFactory.h"

namespace fs = std::filesystem;

namespace Holvine {
namespace {

// Opens a configuration file that must exist.
std::ifstream openRequiredConfig(const std::string& name, const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) throw HolvineException(name + " file is missing.");
  std::ifstream in(file);
  return in;
}

}  // namespace

void init(int flags) {
  checkPaths();

  LogLibrary::appInstance().load(getDataDirectory());

  if (flags & kInitStopAfterLogLibrary) return;

  if (!(flags & kInitSkipAdapterRules)) {
    std::ifstream adapterRules =
        openRequiredConfig("ServiceAdapter.xml", getConfigFile("ServiceAdapter.xml"));
    ServiceAdapterFactory::appInstance().init(adapterRules);
  }

  tessarineInitialize();

  const fs::path devicesFile = getDevicesFile();
  std::ifstream catalogue = openRequiredConfig("Devices.xml", devicesFile);
  DeviceManager::appInstance().init(catalogue);
  HLOG_DEBUG("Using config file %s", devicesFile.string().c_str());
}

}  // namespace Holvine
