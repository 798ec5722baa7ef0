// The watch application's images read from the files the watch fixture
// program writes (settings.bin, waypoints.bin, slices.bin, pmem.bin and,
// when present, extflash.bin as the external flash of message 7).
#pragma once

#include <filesystem>
#include <string>

#include "NspDeviceModel.h"

namespace NspEmu {

// Enables the watch application of the model with the files of dir. False
// (and a reason in *error) when a file is missing, cannot be read or does
// not hold what its format says.
bool loadWatchFiles(DeviceModel& model, const std::filesystem::path& dir, std::string* error);

}  // namespace NspEmu
