// Reading the watch fixture files into the emulated watch application.
#include "WatchFiles.h"

#include <fstream>
#include <iterator>

namespace NspEmu {

namespace {

constexpr std::size_t kWaypointSize = 51;
constexpr std::size_t kExtFlashSize = 0x400000;

bool readFile(const std::filesystem::path& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Per slice a u32 block count, per block a u32 size and its bytes.
bool parseSlices(const Bytes& b, std::vector<std::vector<Bytes>>& slices) {
  std::size_t at = 0;
  const auto word = [&](std::uint32_t& v) {
    if (b.size() - at < 4) return false;
    v = le32(b.data() + at);
    at += 4;
    return true;
  };
  while (at < b.size()) {
    std::uint32_t blocks = 0;
    if (!word(blocks)) return false;
    std::vector<Bytes> slice;
    for (std::uint32_t i = 0; i < blocks; ++i) {
      std::uint32_t size = 0;
      if (!word(size) || b.size() - at < size) return false;
      slice.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at),
                         b.begin() + static_cast<std::ptrdiff_t>(at + size));
      at += size;
    }
    slices.push_back(std::move(slice));
  }
  return true;
}

}  // namespace

bool loadWatchFiles(DeviceModel& model, const std::filesystem::path& dir, std::string* error) {
  const auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  WatchApp& app = model.watch;
  Bytes waypoints, slices;
  if (!readFile(dir / "settings.bin", app.settings)) return fail("settings.bin cannot be read");
  if (!readFile(dir / "pmem.bin", app.pmem)) return fail("pmem.bin cannot be read");
  if (!readFile(dir / "waypoints.bin", waypoints) || waypoints.size() % kWaypointSize != 0)
    return fail("waypoints.bin cannot be read or is not whole records");
  if (!readFile(dir / "slices.bin", slices) || !parseSlices(slices, app.slices))
    return fail("slices.bin cannot be read or is cut short");
  for (std::size_t at = 0; at < waypoints.size(); at += kWaypointSize)
    app.waypoints.emplace_back(waypoints.begin() + static_cast<std::ptrdiff_t>(at),
                               waypoints.begin() + static_cast<std::ptrdiff_t>(at + kWaypointSize));
  Bytes flash;
  if (std::filesystem::exists(dir / "extflash.bin")) {
    if (!readFile(dir / "extflash.bin", flash) || flash.size() != kExtFlashSize)
      return fail("extflash.bin cannot be read or is not 4 MiB");
  } else {
    flash.assign(kExtFlashSize, 0xFF);
  }
  model.memories[7] = std::move(flash);
  app.enabled = true;
  return true;
}

}  // namespace NspEmu
