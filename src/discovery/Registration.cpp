// The one-time registration of the communication layer's protocol
// layers, USB drivers and the device classes handed in.
#include "discovery/Registration.h"

#include "discovery/DiscoveryParts.h"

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

void registerCommunication(DiscoveryParts& parts, const DeviceClassTable& classes) {
  using namespace Tessarine;
  if (parts.communicationRegistered) return;

  ProtocolFactory& protocols = parts.protocols;
  ProtocolAdder<BleFrameProtocol>{protocols};
  registerDeviceClasses(parts.devices, classes.belt);
  ProtocolAdder<NspProtocol>{protocols};
  ProtocolAdder<CspProtocol>{protocols};
  ProtocolAdder<AcwProtocol>{protocols};
  ProtocolAdder<FixedFrameProtocol>{protocols};
  ProtocolAdder<SerialFrameProtocol>{protocols};
  ProtocolAdder<UsbFrameProtocol>{protocols};
  ProtocolAdder<CRC32Protocol>{protocols};

  UsbDriverFactory& drivers = parts.usbDrivers;
  drivers.addDriver(&QuarnelDriver::create, "QuarnelDriver");
  drivers.addDriver(&GenericHID::create, "GenericHID");

  registerDeviceClasses(parts.devices, classes.others);

  parts.communicationRegistered = true;
}

void registerDeviceClasses(DeviceFactory& factory, const std::vector<DeviceClassRow>& rows) {
  for (const DeviceClassRow& row : rows) factory.addDeviceClass(row.className, row.create);
}

}  // namespace Discovery
