// Mutated log directories of the file-system dive computer through its
// log download: a listing and its files served from memory, downloaded
// into a log library in a scratch directory. The download may skip, fail
// or throw, but never crashes, and never writes outside the library's
// directory.
//
// Input: one byte choosing the kind (0 event, 1 rnd, 2 dive, other: a kind
// the download does not know), then entries: attribute byte, name length
// byte, the name, a 16-bit little-endian content length, the content. A
// record cut short ends the listing. Each file is handed out in a buffer
// of its exact size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/Log.h"
#include "device/ProgressReporter.h"
#include "platformdevices/selka/SelkaLogDirectory.h"
#include "scratch/ScratchDir.h"
#include "storage/LogLibrary.h"

namespace {

namespace fs = std::filesystem;

class FuzzLibrary : public Holvine::LogLibrary {
 public:
  FuzzLibrary() = default;
};

// The listing and the files, by path.
class MemoryFiles : public SelkaLogs::FileSource {
 public:
  std::vector<SelkaLogs::DirEntry> entries;
  std::map<std::string, std::vector<std::uint8_t>> files;

  DeviceResult listDirectory(const std::string&, std::vector<SelkaLogs::DirEntry>& out) override {
    out = entries;
    return DeviceResult::OK;
  }
  DeviceResult readFile(const std::string& path, std::vector<std::uint8_t>& bytes) override {
    const auto file = files.find(path);
    if (file == files.end()) return DeviceResult::ERROR;
    bytes = file->second;
    return DeviceResult::OK;
  }
};

// <tmp>/holvine-fuzz-<pid>-XXXXXX/{sentinel, data/}, made once per process
// and removed at its exit.
const fs::path& root() {
  static const Scratch::ScratchDir dir = [] {
    Holvine::setDebugLevel(5);  // silent
    return Scratch::ScratchDir("holvine-fuzz");
  }();
  return dir.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1) return 0;
  const fs::path data = root() / "data";
  const fs::path sentinel = root() / "sentinel";
  std::error_code ec;
  fs::remove_all(data, ec);
  fs::create_directories(data);
  std::ofstream(sentinel) << "keep";

  static const char* const kinds[] = {"event", "rnd", "dive"};
  const std::string kind = bytes[0] < 3 ? kinds[bytes[0]] : "other";
  const std::string directory = "0:/logs";
  MemoryFiles source;
  std::size_t at = 1;
  while (at + 2 <= size) {
    const std::uint32_t type = bytes[at];
    const std::size_t nameLength = bytes[at + 1];
    if (at + 2 + nameLength + 2 > size) break;
    const std::string name(reinterpret_cast<const char*>(bytes + at + 2), nameLength);
    at += 2 + nameLength;
    const std::size_t length = bytes[at] | static_cast<std::size_t>(bytes[at + 1]) << 8;
    at += 2;
    if (at + length > size) break;
    source.entries.push_back({type, name});
    source.files[directory + "/" + name].assign(bytes + at, bytes + at + length);
    at += length;
  }

  {
    FuzzLibrary library;
    library.load(data);
    boost::property_tree::ptree info;
    info.put("serial", "FUZZ1");
    info.put("version.software", "1.0.0");
    ProgressReporter progress;
    const SelkaLogs::Target target{library, info, "FUZZ1", progress};
    try {
      SelkaLogs::processLogDirectory(source, target, directory, kind);
      SelkaLogs::processLogDirectory(source, target, directory, kind);  // all held now
    } catch (const std::exception&) {
      // A log without its time or serial ends the download.
    }
    for (const auto& entry : source.entries)
      SelkaLogs::isLogRead(library, "FUZZ1", entry.name);
  }

  // Only the library's own files, inside its directory.
  if (!fs::exists(sentinel)) std::abort();
  for (const auto& entry : fs::directory_iterator(root()))
    if (entry.path() != data && entry.path() != sentinel) std::abort();
  for (const auto& entry : fs::recursive_directory_iterator(data))
    if (entry.path().parent_path() != data || !entry.is_regular_file()) std::abort();
  return 0;
}
