// The diagnostic log archive: event-log trees turned into named byte
// blocks, and one zip archive of a logs directory (or one log file) and
// such blocks, made before the gateway client uploads it. Stateless; safe
// from any thread as long as two calls do not pack the same directory
// while it changes.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/Export.h"

namespace Ombrel {

using LogExtras = std::map<std::string, std::vector<std::uint8_t>>;

// A copy of the extras (empty without them) with, when the tree has a
// child, "EventLog_" + name + ".txt" set to the tree as XML ("utf-8",
// two blanks per level). Exported for the host, which hands the result
// to makeLogZip; nothing inside the library calls it.
HOLVINE_EXPORT LogExtras getEventLog(const std::string& name, const boost::property_tree::ptree& eventLog,
                      const LogExtras* extras);

// Packs the logs (the regular files directly inside a directory, or one
// file) and the non-empty extras into a new archive "varkel.XXXXXX.zip"
// in the directory; its path, or an empty path (ERROR line) on failure.
// Extras are taken by plain file names only (others are left out, ERROR
// line) and written into a private directory for the packing, never
// beside the logs. A markup or JSON file that names credentials
// ("...Credentials..." subtrees of a settings file) goes in as a copy
// without them, or is left out (ERROR line naming it) when it cannot be
// read as a tree; any other file that holds the word (the library's own
// log, a descriptor cache) holds no value and goes in as it is. Nothing
// below the logs path is written or removed.
HOLVINE_EXPORT std::filesystem::path makeLogZip(const std::filesystem::path& directory,
                                                const std::filesystem::path& logs,
                                                const LogExtras* extras);

}  // namespace Ombrel
