// The start-up sequence of the library, in one place: directories, the
// host's log, the settings file (read once per start-up, handed to the
// parts that use it), then the library's parts in their fixed order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/Settings.h"

namespace Holvine {

// Start-up flags.
constexpr int kInitStopAfterLogLibrary = 1;  // stop after the log library is loaded
constexpr int kInitSkipAdapterRules = 2;     // skip "ServiceAdapter.xml"

// Rotation of the host's log: threshold in bytes, numbered older files.
constexpr std::uint64_t kHostLogThreshold = 1056784;
constexpr std::uint64_t kHostLogCount = 3;

// The whole start-up on the calling thread: stores the directories (the
// data directory is also the temporary one), checks and creates them,
// selects the host's log logFileName inside the data directory, then runs
// init(0). Throws HolvineException for a log name that is empty, absolute
// or leaves the data directory ("Log file name must stay inside the data
// directory") and for a log file that cannot be opened ("Cannot open the
// log file"), besides what checkPaths and init throw.
void startUp(const std::filesystem::path& dataDirectory,
             const std::filesystem::path& configDirectory, const std::string& logFileName);

// Checks the directories, reads "HolvineSettings.xml" and hands its values
// over (log level: the file's, else INFO; the NSP tasks; the ports), loads
// the log library, reads the adapter rules, registers the communication
// layer and hands the device catalogue to the device manager. A missing
// "ServiceAdapter.xml" or "Devices.xml" throws HolvineException "<name>
// file is missing."; parts started before stay started. Errors of the
// called parts pass through unchanged.
void init(int flags);

// Hands the settings to the parts that use them.
void applySettings(const Settings& settings);

// The log file name as a path inside the data directory, or none when it
// is empty, absolute or has a ".." component.
std::optional<std::filesystem::path> confinedLogPath(const std::filesystem::path& dataDirectory,
                                                     const std::string& logFileName);

}  // namespace Holvine
