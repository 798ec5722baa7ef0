// The file operations under the log library's index: the durable write
// seam of the common layer (writing a whole file durably, replacing one
// file by another in one step, removing and testing files). The library
// reaches the disk only through it, so tests can make any step fail.
#pragma once

#include "common/DurableFiles.h"

namespace Holvine {

using LogLibraryFiles = Util::DurableFiles;

}  // namespace Holvine
