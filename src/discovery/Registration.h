// tessarineInitialize: fills the registries that the device matcher
// consults when it turns a catalogue row into a working device: the
// protocol factory with the eight protocol layers, the USB driver
// registry with the two HID report drivers ("QuarnelDriver", then
// "GenericHID"), the device factory with the device classes, and the
// version comparison of the catalogue's "swVersion"/"hwVersion" rules.
// It registers no port host (the matcher adds those the catalogue names).
//
// Call once at start-up, before the device catalogue is read and before
// the device manager's worker starts; a second call changes nothing. Not
// for two threads at once (the done flag is a plain value).
#pragma once

#include "core/Export.h"

extern "C" HOLVINE_EXPORT void tessarineInitialize(void);
