// The watch's log book is outside input: the whole input is its binary
// message, decoded over the emulated watch's descriptor set. Every filter
// chooses from it without trusting its texts or numbers: each move file
// lies in the library's directory under a single safe name, the pieces
// have a length, the totals add up, and the latest unsynchronised move is
// one move at most.
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include "PivraMoveFixtures.h"
#include "common/PathComponent.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "scratch/ScratchDir.h"
#include "storage/LogLibrary.h"
#include "tessarine/NspHost.h"
#include "vexa/ZmlParser.h"

namespace pt = boost::property_tree;

namespace {

// A broken property: its line goes to stderr before the abort.
void check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "FuzzPivraLogBook.cpp:%d: check failed\n", line);
  std::abort();
}

struct Setting {
  // The library, in a scratch directory of its own.
  Scratch::ScratchDir directory{"pivra-logbook"};
  std::unique_ptr<Holvine::LogLibrary> library = std::make_unique<Holvine::LogLibrary>();
  std::shared_ptr<Tessarine::NspHost> host = std::make_shared<Tessarine::NspHost>();
  std::unique_ptr<PivraDevice> watch;

  Setting() {
    library->load(directory.path());
    NspExtendedDeviceInfo info{};
    std::snprintf(info.serial, sizeof info.serial, "%s", "1234");
    info.maxPacketSize = 1024;
    watch = std::make_unique<PivraDevice>(info, host);
    watch->setLogLibrary(library.get());
    // One move the library holds already.
    pt::ptree entry;
    entry.put("LogTime", "2015-03-01T08:00:00");
    entry.put("Filename", "held-0.zml");
    library->addDeviceLog(watch->getDeviceInfoTree(), entry);
  }
  ~Setting() {
    watch.reset();
    library.reset();
  }
};

void checkList(const pt::ptree& list, PivraDevice::MoveLoadFilter filter,
               const std::filesystem::path& directory) {
  std::uint64_t sum = 0;
  std::size_t entries = 0;
  std::set<std::string> times;
  for (const auto& [key, entry] : list) {
    if (key != "Entry") continue;
    ++entries;
    times.insert(entry.get<std::string>("Time", ""));
    for (const char* size : {"Size1", "Size2"})
      if (auto n = entry.get_optional<std::uint64_t>(size)) {
        check(*n > 0);
        sum += *n;
      }
    check(entry.get_child_optional("Size1") || !entry.get_child_optional("Size2"));
    const std::filesystem::path file = entry.get<std::string>("FileName", "");
    if (file.empty()) continue;
    check(file.parent_path() == directory);
    check(Util::isSafePathComponent(file.filename().string()));
    check(file.filename().string().rfind("binlog_1234-", 0) == 0);
  }
  check(list.get<std::size_t>("TotalCount") == entries);
  check(list.get<std::uint64_t>("TotalSize") ==
        std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
  // The latest unsynced move: every book entry of that one time (a book
  // may list a time twice).
  if (filter == PivraDevice::LatestUnsyncedMove) check(times.size() <= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setting setting;
  static const NspEmu::Bytes image = NspEmu::pivraMovesDescriptorImage();
  // A parser of its own per input: definitions in the input stay in it.
  pt::ptree book;
  try {
    BZML::ZmlParser parser;
    parser.decode(image.data(), image.size());
    book = parser.decode(data, size);
  } catch (const std::exception&) {
    return 0;
  }
  auto entries = book.get_child_optional("zml.DeviceLogBook.Summary.Entries");
  if (!entries) return 0;
  for (const auto filter :
       {PivraDevice::AllMoves, PivraDevice::NewMoves, PivraDevice::LatestUnsyncedMove}) {
    const pt::ptree list = setting.watch->getLogsToLoad(*entries, filter);
    checkList(list, filter, setting.library->getDataDirectory());
  }
  const std::string latest = setting.watch->getLatestUnsyncedLogTime(*entries);
  check(latest != "2015-03-01T08:00:00");
  return 0;
}
