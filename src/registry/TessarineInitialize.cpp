// The exported registration: the communication layer's registries with
// the library's device classes.
#include "registry/TessarineInitialize.h"

#include "discovery/Registration.h"
#include "registry/DeviceClasses.h"

extern "C" HOLVINE_EXPORT void tessarineInitialize(void) {
  Discovery::registerCommunication(Registry::deviceClassTable());
}
