// The exported registration: the communication layer's registries with
// the library's device classes.
#include "registry/TessarineInitialize.h"

#include "core/Log.h"
#include "discovery/DeviceManager.h"
#include "discovery/DiscoveryParts.h"
#include "discovery/Registration.h"
#include "registry/DeviceClasses.h"

void Registry::registerCommunication(DiscoveryParts& parts) {
  Discovery::registerCommunication(parts, Registry::deviceClassTable());
}

// The registries are the started library's: those of the process's
// device manager.
extern "C" HOLVINE_EXPORT void tessarineInitialize(void) {
  try {
    if (DiscoveryParts* parts = DeviceManager::appInstance().parts()) Registry::registerCommunication(*parts);
  } catch (const std::exception& e) {
    HLOG_ERROR("tessarineInitialize: %s", e.what());
  }
}
