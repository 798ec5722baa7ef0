// A "library.xml" of any content: loading it may fail but never crash, and
// whatever names it holds, deleting every log it lists and saving it never
// touches a file outside the data directory.

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Log.h"
#include "scratch/ScratchDir.h"
#include "storage/LogLibrary.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

class FuzzLibrary : public Holvine::LogLibrary {
 public:
  FuzzLibrary() = default;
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

void writeFile(const fs::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const fs::path data = root() / "data";
  const fs::path sentinel = root() / "sentinel";
  std::error_code ec;
  fs::remove_all(data, ec);
  fs::create_directories(data);
  writeFile(sentinel, "keep");
  writeFile(data / "library.xml", std::string(reinterpret_cast<const char*>(bytes), size));

  {
    FuzzLibrary library;
    library.load(data);
    const std::vector<std::string> serials = library.getDevices();
    library.getNumberOfLogsByStatus(15);
    library.getDeviceLogsByStatus(15);
    for (const std::string& serial : serials) {
      library.getDeviceInfo(serial);
      const pt::ptree logs = library.getDeviceLogs(serial);
      for (const auto& log : logs) {
        const std::string time = log.second.get<std::string>("LogTime", "");
        library.getDeviceInfoForLog(serial, time);
        const std::string file = log.second.get<std::string>("Filename", "");
        library.findNodeForFile(file, Holvine::LogLibrary::DeviceNode);
        // Names that lie plainly inside are created, so that deleting them
        // has something to remove.
        const fs::path inside = (data / file).lexically_normal();
        if (file.size() < 200 && inside.parent_path() == data) std::ofstream(inside) << "x";
        library.deleteLog(file, serial);
        library.removeDeviceLog(serial, time);
      }
      library.removeDevice(serial);
    }
    library.save();
  }

  if (!fs::exists(sentinel)) std::abort();
  return 0;
}
