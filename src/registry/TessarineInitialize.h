// tessarineInitialize: the exported one-time registration of every
// protocol layer, USB driver and device class (the communication layer's
// registration with the table of DeviceClasses.cpp). The start-up itself
// registers into its own device manager's parts (registerCommunication);
// the export, for a host that calls it, reaches the started library's
// device manager (DeviceManager::appInstance, the one process-wide way
// in, kept for the C interface). Call once at start-up, before the device
// catalogue is read and before the device manager's worker starts; a
// second call changes nothing, and a call while no device manager exists
// only logs an ERROR line. Not for two threads at once.
#pragma once

#include "core/Export.h"

struct DiscoveryParts;

namespace Registry {

// The same registration into the parts given (a device manager's own).
void registerCommunication(DiscoveryParts& parts);

}  // namespace Registry

extern "C" HOLVINE_EXPORT void tessarineInitialize(void);
