// The start-up sequence of the library, in one place: directories, the
// host's log, the settings file (read once per start-up, handed to the
// parts that use it), then the library's parts in their fixed order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/Paths.h"
#include "core/Settings.h"
#include "discovery/DeviceManager.h"

class ServiceAdapterFactory;

namespace Holvine {

class LogLibrary;

// Start-up flags.
constexpr int kInitStopAfterLogLibrary = 1;  // stop after the log library is loaded
constexpr int kInitSkipAdapterRules = 2;     // skip "ServiceAdapter.xml"

// Rotation of the host's log: threshold in bytes, numbered older files.
constexpr std::uint64_t kHostLogThreshold = 1056784;
constexpr std::uint64_t kHostLogCount = 3;

// What one start-up made and read, kept by its caller (the wrapper
// object) until the shut-down: the typed settings, and the library's
// parts, which live as long as the context: the log library, the service
// adapters and the device manager (the process's while the context lives;
// it is destroyed first, since its devices store into the library). The
// directories are not kept: the data directory lives in the log library,
// and the configuration directory is read during the start-up only.
struct StartupContext {
  // The parts made, empty; the settings' defaults.
  StartupContext();
  ~StartupContext();
  StartupContext(const StartupContext&) = delete;
  StartupContext& operator=(const StartupContext&) = delete;

  Settings settings;
  std::unique_ptr<LogLibrary> library;
  std::unique_ptr<ServiceAdapterFactory> adapters;
  std::unique_ptr<DeviceManager> devices;
};

// The whole start-up on the calling thread, into the context: builds the
// directories (the data directory is also the temporary one), checks and
// creates them, selects the host's log logFileName inside the data
// directory, then runs init with flags 0. Throws HolvineException for a
// log name that is empty, absolute or leaves the data directory ("Log file
// name must stay inside the data directory") and for a log file that
// cannot be opened ("Cannot open the log file"), besides what
// Directories::check and init throw.
void startUp(StartupContext& context, const std::filesystem::path& dataDirectory,
             const std::filesystem::path& configDirectory, const std::string& logFileName);

// Checks the directories, reads "HolvineSettings.xml" into the context and
// hands its values over (log level: the file's, else INFO; the device
// manager's devices and ports; the web settings stay in the context, for
// the service objects), loads the context's log library from the data
// directory, reads the adapter rules, registers the communication layer
// and hands the device catalogue to the device manager. A missing
// "ServiceAdapter.xml" or "Devices.xml" throws HolvineException "<name>
// file is missing."; parts started before stay started (in the context).
// Errors of the called parts pass through unchanged.
void init(StartupContext& context, const Directories& directories, int flags);

// Hands the context's settings to the parts started here that use them:
// the log level and the device manager (whose devices store into the
// context's library).
void applySettings(const Directories& directories, StartupContext& context);

// What the device manager is handed: every device's context (the data
// directory, the log library, the NSP tasks' figures) and the ports'
// settings.
DeviceManager::Settings discoverySettings(const Directories& directories, const Settings& settings,
                                          LogLibrary& library);

// The log file name as a path inside the data directory, or none when it
// is empty, absolute or has a ".." component.
std::optional<std::filesystem::path> confinedLogPath(const std::filesystem::path& dataDirectory,
                                                     const std::string& logFileName);

}  // namespace Holvine
