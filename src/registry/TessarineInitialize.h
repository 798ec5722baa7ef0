// tessarineInitialize: the exported one-time registration of every
// protocol layer, USB driver and device class (the communication layer's
// registration with the table of DeviceClasses.cpp). Call once at
// start-up, before the device catalogue is read and before the device
// manager's worker starts; a second call changes nothing. Not for two
// threads at once.
#pragma once

#include "core/Export.h"

extern "C" HOLVINE_EXPORT void tessarineInitialize(void);
