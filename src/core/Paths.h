// The library's directories (data, configuration, temporary) as one value:
// the start-up builds it from what the host hands in, checks it once and
// passes each part to the code that uses it. Nothing here is process-wide.
#pragma once

#include <filesystem>
#include <string>

namespace Holvine {

struct Directories {
  std::filesystem::path data;
  std::filesystem::path config;
  std::filesystem::path tmp;

  // Checks the three directories, creating missing ones with their
  // parents. Throws HolvineException "Failed to create required directory"
  // or "Required directory not set".
  void check() const;

  // A file in the configuration directory.
  std::filesystem::path configFile(const std::string& fileName) const;
  // "Devices.xml" in the configuration directory.
  std::filesystem::path devicesFile() const;
};

// Maps a "debugLevel" settings word to a log level: "LOG_LEVEL_TRACE" 0 to
// "LOG_LEVEL_ERROR" 4; any other text 5, which suppresses everything.
int debugLevelFromName(const std::string& name);

}  // namespace Holvine
