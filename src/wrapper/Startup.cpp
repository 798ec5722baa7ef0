// The start-up sequence of the library. Each step is one call into the
// subsystem it starts.
#include "wrapper/Startup.h"

#include <filesystem>
#include <sstream>

#include "core/Exceptions.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/XmlFile.h"
#include "discovery/DeviceManager.h"
#include "registry/TessarineInitialize.h"
#include "storage/LogLibrary.h"
#include "sync/ServiceAdapterFactory.h"

namespace fs = std::filesystem;

namespace Holvine {
namespace {

// The text of a configuration file that must exist. One that is not a
// regular file or is too large throws the XML reader's error.
std::istringstream openRequiredConfig(const std::string& name, const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) throw HolvineException(name + " file is missing.");
  return std::istringstream(readXmlFileText(file));
}

}  // namespace

void init(int flags) {
  checkPaths();

  LogLibrary::appInstance().load(getDataDirectory());

  if (flags & kInitStopAfterLogLibrary) return;

  if (!(flags & kInitSkipAdapterRules)) {
    std::istringstream adapterRules =
        openRequiredConfig("ServiceAdapter.xml", getConfigFile("ServiceAdapter.xml"));
    ServiceAdapterFactory::appInstance().init(adapterRules);
  }

  tessarineInitialize();

  const fs::path devicesFile = getDevicesFile();
  std::istringstream catalogue = openRequiredConfig("Devices.xml", devicesFile);
  DeviceManager::appInstance().init(catalogue);
  HLOG_DEBUG("Using config file %s", devicesFile.string().c_str());
}

}  // namespace Holvine
