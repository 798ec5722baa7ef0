// A download into a data directory whose file system is full, end to end:
// the emulated Vantra (the csp-emulator program) on a pseudo-terminal and
// a host linked against libHolvineWrapper.so, its data directory on a
// small tmpfs of its own. With the file system filled up the download
// fails (-1, never 100) and the index lists exactly the dive files there;
// once there is room again the next download stores every dive and the
// index lists them all.
//
// Mounting needs root with the right to mount (CAP_SYS_ADMIN); where the
// mount is refused the test is skipped.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "HolvineApi.h"
#include "serial-emulation/EmulatorProcess.h"
#include "support/Eventually.h"
#include "support/TempDir.h"
#include "wrapper/ThroughLibrary.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using namespace std::chrono_literals;
using TestSupport::eventually;
using TestSupport::TempDir;
using namespace ThroughLibrary;

namespace {

constexpr const char* kSerial = "12340567";
// Room for the settings, the index and the log, not much more.
constexpr const char* kTmpfsSize = "size=1m";

// A tmpfs mounted at the folder for as long as it lives.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const fs::path& at) : mAt(at) {
    fs::create_directories(at);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, kTmpfsSize) == 0)
      mMounted = true;
    else
      mError = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (mMounted) ::umount2(mAt.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mMounted; }
  const std::string& error() const { return mError; }

 private:
  fs::path mAt;
  bool mMounted = false;
  std::string mError;
};

// Fills the file system of the folder with one file until a write fails.
void fillUp(const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  const std::string block(4096, 'x');
  while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
  }
}

std::set<std::string> diveFileNames(const fs::path& data) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(data)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("log-", 0) == 0) names.insert(name);
  }
  return names;
}

// The "Filename" of every "Log" entry of the index file on disk (none
// without one).
std::set<std::string> indexedFiles(const fs::path& data) {
  if (!fs::exists(data / "library.xml")) return {};
  pt::ptree index;
  pt::read_xml((data / "library.xml").string(), index);
  std::set<std::string> names;
  const auto devices = index.get_child_optional("Devices");
  if (!devices) return names;
  for (const auto& [key, device] : *devices)
    if (const auto logs = device.get_child_optional("Logs"))
      for (const auto& [logKey, log] : *logs)
        if (logKey == "Log") names.insert(log.get<std::string>("Filename", ""));
  return names;
}

TEST(VantraFullDisk, FailedDownloadOnAFullDiskThenEveryDiveOnceThereIsRoom) {
  TempDir dir;
  const fs::path mount = dir / "small";
  SmallFileSystem small(mount);
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs could be mounted: " << small.error();
  const WrapperTest::LibraryDirs dirs = WrapperTest::makeLibraryDirs(
      mount, TestSupport::readFile(TestSupport::sourceDir() / "src/device/catalogue/Devices.xml"));
  const fs::path& data = dirs.data;

  SerialEmu::EmulatorProcess emulator(HOLVINE_CSP_EMULATOR, {"--play", "vantra"});
  ::setenv("HOLVINE_SERIAL_PORTS", emulator.ptyPath().c_str(), 1);
  init_Mac(data.c_str(), dirs.config.c_str(), "host.log", &onFound, &onLost, &onProgress, nullptr,
           &onDone);
  ASSERT_TRUE(eventually([] { return gHeard.has("found Vantra|Vantra|12340567"); }, 30s));
  ASSERT_TRUE(eventually([] { return gHeard.has("done 1 5"); }, 30s));
  const bool indexed = fs::exists(data / "library.xml");
  const std::string indexBefore = text(data / "library.xml");

  const fs::path filler = mount / "filler";
  fillUp(filler);
  loadLogs();
  const std::vector<int> failed = gHeard.takeProgress();
  ASSERT_FALSE(failed.empty());
  EXPECT_EQ(failed.front(), 0);
  EXPECT_EQ(failed.back(), -1);
  for (int p : failed) EXPECT_NE(p, 100);
  // Nothing half there: the index is the one before (or still none), and
  // it lists exactly the dive files in the folder (none).
  EXPECT_EQ(fs::exists(data / "library.xml"), indexed);
  EXPECT_EQ(text(data / "library.xml"), indexBefore);
  EXPECT_EQ(diveFileNames(data), indexedFiles(data));

  fs::remove(filler);
  loadLogs();
  const std::vector<int> stored = gHeard.takeProgress();
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.back(), 100);
  EXPECT_EQ(diveFiles(data, kSerial), 4u);
  EXPECT_EQ(diveFileNames(data).size(), 4u);
  EXPECT_EQ(diveFileNames(data), indexedFiles(data));

  deinit();
  ::unsetenv("HOLVINE_SERIAL_PORTS");
}

}  // namespace
