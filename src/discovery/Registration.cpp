// The one-time registration of the communication layer's protocol
// layers, USB drivers and device classes.
#include "discovery/Registration.h"

#include "discovery/DeviceClasses.h"
#include "ports/HidReportDriver.h"
#include "ports/UsbDriverFactory.h"
#include "tessarine/AcwProtocol.h"
#include "tessarine/BleFrameProtocol.h"
#include "tessarine/CRC32Protocol.h"
#include "tessarine/CspProtocol.h"
#include "tessarine/FixedFrameProtocol.h"
#include "tessarine/MatchPort.h"
#include "tessarine/NspProtocol.h"
#include "tessarine/ProtocolFactory.h"
#include "tessarine/SerialFrameProtocol.h"
#include "tessarine/UsbFrameProtocol.h"

namespace {

bool tessarineInitialized = false;

}  // namespace

extern "C" HOLVINE_EXPORT void tessarineInitialize(void) {
  using namespace Tessarine;
  if (tessarineInitialized) return;

  ProtocolAdder<BleFrameProtocol>();
  Discovery::registerDeviceClasses(Discovery::beltDeviceClasses());
  ProtocolAdder<NspProtocol>();
  ProtocolAdder<CspProtocol>();
  ProtocolAdder<AcwProtocol>();
  ProtocolAdder<FixedFrameProtocol>();
  ProtocolAdder<SerialFrameProtocol>();
  ProtocolAdder<UsbFrameProtocol>();
  ProtocolAdder<CRC32Protocol>();

  UsbDriverFactory& drivers = UsbDriverFactory::appInstance();
  drivers.addDriver(&QuarnelDriver::create, "QuarnelDriver");
  drivers.addDriver(&GenericHID::create, "GenericHID");

  Discovery::registerDeviceClasses(Discovery::deviceClasses());

  setVersionMismatchTest(&nspVersionMismatch);
  tessarineInitialized = true;
}
