// Linux implementation of the HID location seam: follows the hidraw
// node's device link in sysfs up to the USB device and encodes its bus
// number and port path.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/HidLocation.h"

namespace fs = std::filesystem;

namespace Platform {
namespace {

// Reads the first line without its trailing white space. False means the file could not be opened
// or holds nothing; a blank line succeeds with an empty string.
bool readLine(const fs::path& file, std::string& line) {
  std::ifstream in(file);
  if (!in || !std::getline(in, line)) return false;
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return true;
}

}  // namespace

std::optional<std::uint32_t> usbLocationId(unsigned int bus, const std::string& portPath) {
  std::vector<unsigned long> ports;
  std::size_t start = 0;
  // The bound includes the end of the string, so an empty path or a trailing dot yields an empty
  // piece and is refused.
  while (start <= portPath.size()) {
    std::size_t dot = portPath.find('.', start);
    if (dot == std::string::npos) dot = portPath.size();
    const std::string piece = portPath.substr(start, dot - start);
    // Three digits at most keep std::stoul from overflowing.
    if (piece.empty() || piece.size() > 3) return std::nullopt;
    for (char c : piece)
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    ports.push_back(std::stoul(piece));
    start = dot + 1;
  }
  bool fits = bus <= 0xFF && ports.size() <= 6;
  for (unsigned long port : ports) fits = fits && port >= 1 && port <= 15;
  if (fits) {
    std::uint32_t id = static_cast<std::uint32_t>(bus) << 24;
    // Bus 1 with ports 2.3 gives 0x01000000, then 2 << 20 and 3 << 16, together 0x01230000. A
    // sixth port lands at shift 0, which is why six levels are the limit.
    int shift = 20;
    for (unsigned long port : ports) {
      id |= static_cast<std::uint32_t>(port) << shift;
      shift -= 4;
    }
    return id;
  }
  // FNV-1a over the bus and the path, folded into 24 bits.
  std::uint32_t hash = 2166136261u;
  const std::string key = std::to_string(bus) + "-" + portPath;
  for (unsigned char c : key) hash = (hash ^ c) * 16777619u;
  // The top byte keeps the low eight bits of the bus, while the hash covers the whole number.
  return (static_cast<std::uint32_t>(bus & 0xFF) << 24) | ((hash ^ (hash >> 24)) & 0xFFFFFF);
}

std::optional<std::uint32_t> hidLocationId(const std::string& devicePath,
                                           const std::string& sysClassHidraw) {
  const fs::path name = fs::path(devicePath).filename();
  if (name.empty()) return std::nullopt;
  std::error_code ec;
  // Resolving the links first makes parent_path climb the real device tree instead of the class
  // directory.
  fs::path dir = fs::canonical(fs::path(sysClassHidraw) / name / "device", ec);
  if (ec) return std::nullopt;
  // The nearest directory with both files wins, because hubs further up have them too.
  for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
    std::string busText, portPath;
    if (!readLine(dir / "busnum", busText) || !readLine(dir / "devpath", portPath)) continue;
    if (busText.empty() || busText.size() > 3) return std::nullopt;
    for (char c : busText)
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return usbLocationId(static_cast<unsigned int>(std::stoul(busText)), portPath);
  }
  return std::nullopt;
}

}  // namespace Platform
