// DeviceContext: what the library hands every device it makes, besides its
// protocol host: the data directory, the log library that stores what the
// device downloads, and the NSP tasks' time-out and retry figures of the
// library settings. The start-up fills one for the device manager, which
// gives each new device a copy; a device made by hand (a tool, a test) has
// the defaults: no directory, no library and the tasks' own figures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace Holvine {
class LogLibrary;
}

struct DeviceContext {
  // Where a device class may leave files of its own, such as a memory
  // dump; empty: none are written.
  std::filesystem::path dataDirectory;
  // Where the dive computers store the dives they download (not owned; it
  // outlives the devices); none: a download fails.
  Holvine::LogLibrary* logLibrary = nullptr;
  // "NSPTasks.defaultTimeout" (milliseconds) and "NSPTasks.maxRetryFlags",
  // which the device matcher hands on to each NSP host it makes before
  // the device is created; none: each task keeps its built-in default.
  std::optional<std::uint32_t> nspDefaultTimeout;
  std::optional<std::uint32_t> nspMaxRetryFlags;
};
