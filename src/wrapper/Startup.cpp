// The start-up sequence of the library. Each step is one call into the
// subsystem it starts.
#include "wrapper/Startup.h"

#include <filesystem>
#include <sstream>
#include <fstream>

#include "core/Exceptions.h"
#include "core/Log.h"
#include "core/XmlFile.h"
#include "discovery/DeviceManager.h"
#include "discovery/DiscoveryParts.h"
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

// Selects the host's log; a name or file that cannot serve leaves the log
// on standard output and throws.
void openHostLog(const fs::path& dataDirectory, const std::string& logFileName) {
  const auto path = confinedLogPath(dataDirectory, logFileName);
  if (!path) {
    setDebugOutput("", kHostLogThreshold, kHostLogCount);
    HLOG_ERROR("Log file name '%s' refused: it must name a file inside the data directory",
               logFileName.c_str());
    throw HolvineException("Log file name must stay inside the data directory");
  }
  if (!setDebugOutput(path->string(), kHostLogThreshold, kHostLogCount)) {
    setDebugOutput("", kHostLogThreshold, kHostLogCount);
    HLOG_ERROR("Cannot open the log file %s", path->string().c_str());
    throw HolvineException("Cannot open the log file");
  }
  resetDebugOutput();
  setDebugLevel(LOG_LEVEL_INFO);
}

// Everything after the directories are known to exist.
void startParts(StartupContext& context, const Directories& directories, int flags) {
  context.settings = Settings::read(directories.config);
  applySettings(directories, context);

  context.library->load(directories.data);
  context.library->setDevicesFile(directories.devicesFile());
  context.library->setServiceAdapters(context.adapters.get());

  if (flags & kInitStopAfterLogLibrary) return;

  if (!(flags & kInitSkipAdapterRules)) {
    std::istringstream adapterRules =
        openRequiredConfig("ServiceAdapter.xml", directories.configFile("ServiceAdapter.xml"));
    context.adapters->init(adapterRules);
  }

  // Registers the communication layer into the context's own discovery
  // parts.
  if (DiscoveryParts* parts = context.devices->parts()) Registry::registerCommunication(*parts);

  const fs::path devicesFile = directories.devicesFile();
  std::istringstream catalogue = openRequiredConfig("Devices.xml", devicesFile);
  context.devices->init(catalogue);
  HLOG_DEBUG("Using config file %s", devicesFile.string().c_str());
}

}  // namespace

StartupContext::StartupContext()
    : library(std::make_unique<LogLibrary>()),
      adapters(std::make_unique<ServiceAdapterFactory>()),
      devices(std::make_unique<DeviceManager>()) {
  DeviceManager::setAppInstance(devices.get());
}

StartupContext::~StartupContext() {
  // The device manager first: its worker and devices use the library.
  devices.reset();
}

std::optional<fs::path> confinedLogPath(const fs::path& dataDirectory,
                                        const std::string& logFileName) {
  const fs::path name(logFileName);
  if (logFileName.empty() || name.has_root_path() || !name.has_filename()) return std::nullopt;
  for (const fs::path& part : name) {
    if (part == "..") return std::nullopt;
  }
  return dataDirectory / name;
}

DeviceManager::Settings discoverySettings(const Directories& directories, const Settings& settings,
                                          LogLibrary& library) {
  DeviceManager::Settings out;
  out.device.dataDirectory = directories.data;
  out.device.logLibrary = &library;
  out.device.nspDefaultTimeout = settings.nspDefaultTimeout;
  out.device.nspMaxRetryFlags = settings.nspMaxRetryFlags;
  out.ports = {settings.makerVendorId, settings.networkServerAddress};
  return out;
}

void applySettings(const Directories& directories, StartupContext& context) {
  setDebugLevel(context.settings.debugLevel.value_or(LOG_LEVEL_INFO));
  context.devices->configure(discoverySettings(directories, context.settings, *context.library));
}

void startUp(StartupContext& context, const fs::path& dataDirectory,
             const fs::path& configDirectory, const std::string& logFileName) {
  const Directories directories{dataDirectory, configDirectory, dataDirectory};
  directories.check();
  openHostLog(dataDirectory, logFileName);
  startParts(context, directories, 0);
}

void init(StartupContext& context, const Directories& directories, int flags) {
  directories.check();
  startParts(context, directories, flags);
}

}  // namespace Holvine
