// The process-wide directories (data, configuration, temporary), set once
// during start-up on the start-up thread and only read afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace Holvine {

// Stores the three directories; nothing else (the start-up checks and
// creates them with checkPaths).
void setPaths(const std::filesystem::path& data, const std::filesystem::path& config,
              const std::filesystem::path& tmp);
void setPaths(const std::string& data, const std::string& config, const std::string& tmp);

// Store a value only: no check, no creation.
void setDataDirectory(const std::filesystem::path& path);
void setConfigDirectory(const std::filesystem::path& path);
void setTmpDirectory(const std::filesystem::path& path);

std::filesystem::path getDataDirectory();
std::filesystem::path getConfigDirectory();
std::filesystem::path getTmpDirectory();

void setApiRoot(const std::string& root);
std::string getApiRoot();

// Checks the three directories, creating missing ones with their parents.
// Throws HolvineException "Failed to create required directory" or
// "Required directory not set".
void checkPaths();

// A file in the configuration directory.
std::filesystem::path getConfigFile(const std::string& fileName);
// "Devices.xml" in the configuration directory.
std::filesystem::path getDevicesFile();

// Maps a "debugLevel" settings word to a log level: "LOG_LEVEL_TRACE" 0 to
// "LOG_LEVEL_ERROR" 4; any other text 5, which suppresses everything.
int debugLevelFromName(const std::string& name);

}  // namespace Holvine
