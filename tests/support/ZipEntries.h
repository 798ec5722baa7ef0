// Reads a zip archive back with minizip for the log archive tests (the
// program links minizip): every entry's name and bytes in archive order,
// or nothing for an archive minizip cannot read whole.
#pragma once

#include <minizip/unzip.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

inline std::optional<ZipEntries> readZip(const std::filesystem::path& archive) {
  unzFile zip = unzOpen(archive.string().c_str());
  if (!zip) return std::nullopt;
  ZipEntries entries;
  bool ok = true;
  for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
    char name[512];
    unz_file_info info;
    if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile(zip) != UNZ_OK) {
      ok = false;
      break;
    }
    std::string bytes(info.uncompressed_size, '\0');
    const int read =
        bytes.empty() ? 0
                      : unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
    if (unzCloseCurrentFile(zip) != UNZ_OK || read != static_cast<int>(bytes.size())) ok = false;
    entries.emplace_back(name, std::move(bytes));
  }
  unzClose(zip);
  if (!ok) return std::nullopt;
  return entries;
}

// The same as a map by name (names that occur once).
inline std::map<std::string, std::string> zipContents(const ZipEntries& entries) {
  return std::map<std::string, std::string>(entries.begin(), entries.end());
}

}  // namespace TestSupport
