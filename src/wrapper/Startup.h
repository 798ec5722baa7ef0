// Holvine::init: starts the library's parts in their fixed order once the
// directories are set (Holvine::setPaths).
#pragma once

namespace Holvine {

// Start-up flags.
constexpr int kInitStopAfterLogLibrary = 1;  // stop after the log library is loaded
constexpr int kInitSkipAdapterRules = 2;     // skip "ServiceAdapter.xml"

// Checks the directories, loads the log library, reads the adapter rules,
// registers the communication layer and hands the device catalogue to the
// device manager. A missing "ServiceAdapter.xml" or "Devices.xml" throws
// HolvineException "<name> file is missing."; parts started before stay
// started. Errors of the called parts pass through unchanged.
void init(int flags);

}  // namespace Holvine
