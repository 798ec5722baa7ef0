// The one-time registration of the communication layer's protocol
// layers, USB drivers and the device classes handed in.
#include "discovery/Registration.h"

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

namespace Discovery {

namespace {

bool communicationRegistered = false;

}  // namespace

void registerCommunication(const DeviceClassTable& classes) {
  using namespace Tessarine;
  if (communicationRegistered) return;

  ProtocolAdder<BleFrameProtocol>();
  registerDeviceClasses(classes.belt);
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

  registerDeviceClasses(classes.others);

  setVersionMismatchTest(&nspVersionMismatch);
  communicationRegistered = true;
}

void registerDeviceClasses(const std::vector<DeviceClassRow>& rows) {
  DeviceFactory& factory = DeviceFactory::appInstance();
  for (const DeviceClassRow& row : rows) factory.addDeviceClass(row.className, row.create);
}

}  // namespace Discovery
