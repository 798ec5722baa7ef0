// The diagnostic log archive: names it uniquely in the given directory,
// packs the logs and the caller's extras with Zipper, and keeps the
// service's credentials out of it. The extras and the cleaned copies live
// in a private directory beside the archive for the time of the packing.
#include "cloud/LogZip.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "common/Credentials.h"
#include "common/FileUtil.h"
#include "common/PathComponent.h"
#include "common/Zipper.h"
#include "core/Log.h"

namespace Ombrel {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace {

using Util::kCredentialsKeyPart;
using Util::withoutCredentials;

// A directory of our own that is removed with what it holds when the
// packing ends, however it ends.
class PrivateDirectory {
 public:
  explicit PrivateDirectory(const fs::path& parent) {
    std::string pattern = (parent / "varkel-extras.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw fs::filesystem_error("cannot make a private directory", parent,
                                 std::error_code(errno, std::generic_category()));
    mPath = pattern;
  }
  ~PrivateDirectory() {
    std::error_code ignored;
    fs::remove_all(mPath, ignored);
  }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  const fs::path& path() const { return mPath; }

 private:
  fs::path mPath;
};

// A new unique archive path in the directory: the name is reserved by
// creating the file, which is then removed for the archive to be made.
fs::path uniqueArchivePath(const fs::path& directory) {
  std::string pattern = (directory / "varkel.XXXXXX.zip").string();
  const int fd = ::mkstemps(pattern.data(), 4);
  if (fd < 0)
    throw fs::filesystem_error("cannot name the archive", directory,
                               std::error_code(errno, std::generic_category()));
  ::close(fd);
  return pattern;
}

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) throw std::runtime_error("unreadable log file");
  return text.str();
}

// Whether the file's bytes hold the text, read in pieces that overlap by
// the text's length less one (most log files hold no credentials and are
// only scanned).
bool fileHolds(const fs::path& file, std::string_view text) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) throw std::runtime_error("unreadable log file");
  static thread_local std::vector<char> buffer(1 << 16);
  const std::size_t keep = text.size() - 1;
  std::size_t held = 0;
  bool found = false;
  while (!found) {
    const std::size_t got = std::fread(buffer.data() + held, 1, buffer.size() - held, f);
    if (got == 0) break;
    const std::string_view piece(buffer.data(), held + got);
    found = piece.find(text) != std::string_view::npos;
    held = std::min(keep, piece.size());
    std::memmove(buffer.data(), piece.data() + piece.size() - held, held);
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw std::runtime_error("unreadable log file");
  return found;
}

// The file to pack for a log file: itself, or a copy without credentials
// in the private directory; empty when it is left out.
//
// Only a tree (a settings or service file, markup or JSON) can hold a
// credential value: such a file is packed as a copy without the
// credential subtrees, and one that holds the word but cannot be read as
// a tree is left out. Any other file that holds the word (the library's
// own log, which writes names and never a key; a binary descriptor cache
// holding field names) is packed as it is.
fs::path packedFile(const fs::path& file, const fs::path& privateDir) {
  if (!fileHolds(file, kCredentialsKeyPart)) return file;
  const std::string text = readText(file);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  const char opening = first == std::string::npos ? '\0' : text[first];
  const bool json = opening == '{' || opening == '[';
  if (!json && opening != '<') return file;
  const fs::path copy = privateDir / "clean" / file.filename();
  fs::create_directories(copy.parent_path());
  try {
    std::istringstream in(text);
    pt::ptree tree;
    if (json) {
      pt::read_json(in, tree);
      pt::write_json(copy.string(), withoutCredentials(tree), std::locale(), false);
    } else {
      pt::read_xml(in, tree, pt::xml_parser::trim_whitespace);
      pt::write_xml(copy.string(), withoutCredentials(tree), std::locale(),
                    pt::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
    }
  } catch (const pt::ptree_error&) {
    HLOG_ERROR("makeLogZip() left out a log file holding credentials: %s",
               file.filename().string().c_str());
    return fs::path();
  }
  return copy;
}

// Adds the logs: the regular files directly inside a directory, or the
// one file. False when a file could not be added or the path is neither.
bool addLogs(Zipper::Zipper& zip, const fs::path& logs, const fs::path& privateDir,
             const fs::path& archive) {
  const auto add = [&](const fs::path& file) {
    const fs::path packed = packedFile(file, privateDir);
    return packed.empty() || zip.addFileToArchive(packed.string()) == 0;
  };
  if (fs::is_directory(logs)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(logs)) {
      // The archive itself, when it is made among the logs, is no log.
      if (!fs::is_regular_file(entry.status()) || entry.path() == archive) continue;
      if (!add(entry.path())) return false;
    }
    return true;
  }
  if (fs::is_regular_file(logs)) return add(logs);
  return false;
}

}  // namespace

LogExtras getEventLog(const std::string& name, const pt::ptree& eventLog, const LogExtras* extras) {
  LogExtras out = extras ? *extras : LogExtras();
  if (eventLog.empty()) return out;
  std::ostringstream xml;
  pt::write_xml(xml, eventLog, pt::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
  const std::string text = xml.str();
  out["EventLog_" + name + ".txt"] = std::vector<std::uint8_t>(text.begin(), text.end());
  return out;
}

fs::path makeLogZip(const fs::path& directory, const fs::path& logs, const LogExtras* extras) {
  try {
    const fs::path archive = uniqueArchivePath(directory);
    HLOG_INFO("makeLogZip() zip is named %s", archive.string().c_str());
    std::error_code ignored;
    fs::remove(archive, ignored);
    if (fs::exists(fs::symlink_status(archive))) {
      HLOG_ERROR("makeZipFile() zipfile %s exists already.", archive.string().c_str());
    } else {
      const PrivateDirectory privateDir(directory);
      std::vector<fs::path> extraFiles;
      if (extras) {
        for (const auto& [name, bytes] : *extras) {
          if (!Util::isSafePathComponent(name)) {
            HLOG_ERROR("makeLogZip() left out an extra whose name is no plain file name");
            continue;
          }
          if (bytes.empty()) continue;
          const fs::path file = privateDir.path() / name;
          if (!Util::writeFileFromBuffer(file.string().c_str(), bytes.data(), bytes.size()))
            throw std::runtime_error("cannot write an extra for the archive");
          extraFiles.push_back(file);
        }
      }
      Zipper::Zipper zip(archive.string());
      bool packed = addLogs(zip, logs, privateDir.path(), archive);
      for (const fs::path& file : extraFiles)
        if (packed) packed = zip.addFileToArchive(file.string()) == 0;
      if (packed) return archive;
    }
  } catch (const fs::filesystem_error& e) {
    HLOG_ERROR("makeZipFile() filesystem_error exception %s", e.what());
  } catch (const std::exception& e) {
    HLOG_ERROR("makeZipFile() std::exception %s", e.what());
  }
  HLOG_ERROR("makeLogZip() failed");
  return fs::path();
}

}  // namespace Ombrel
