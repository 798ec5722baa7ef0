// The device matcher on outside catalogue text: loading builds the rules
// of whatever rows can be used (or rejects the document with
// HolvineException), and a few fixed ports are then matched, their
// candidate rows listed and tried (every row's stack assembled on an idle
// port and rejected, since no device class is registered here). Version
// rules with texts that are no versions may throw while comparing; the
// matcher itself must let nothing out of getDevice.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Log.h"
#include "discovery/DeviceMatcher.h"
#include "discovery/DiscoveryParts.h"
#include "ports/PortManager.h"
#include "quietports/QuietPorts.h"
#include "tessarine/BleFrameProtocol.h"
#include "tessarine/CRC32Protocol.h"
#include "tessarine/CspProtocol.h"
#include "tessarine/MatchPort.h"
#include "tessarine/NspProtocol.h"
#include "tessarine/ProtocolFactory.h"
#include "tessarine/SerialFrameProtocol.h"
#include "tessarine/UsbFrameProtocol.h"

using namespace Tessarine;

namespace {

using QuietPorts::IdlePort;

class DescribedInfo : public PortInfo {
 public:
  explicit DescribedInfo(PortType type) : PortInfo(type) {}
  void createMatchTree(boost::property_tree::ptree& tree) const override {
    tree.put("type", "serial");
    tree.put("description", "Any");
  }
};

DiscoveryParts& prepare() {
  static DiscoveryParts* const parts = [] {
    auto* made = new DiscoveryParts;
    Holvine::setDebugLevel(5);
    ProtocolAdder<BleFrameProtocol>{made->protocols};
    ProtocolAdder<NspProtocol>{made->protocols};
    ProtocolAdder<CspProtocol>{made->protocols};
    ProtocolAdder<SerialFrameProtocol>{made->protocols};
    ProtocolAdder<UsbFrameProtocol>{made->protocols};
    ProtocolAdder<CRC32Protocol>{made->protocols};
    for (PortType type : {PORT_TYPE_SERIAL, PORT_TYPE_USB_CDC, PORT_TYPE_USB_HID, PORT_TYPE_NETWORK,
                          PORT_TYPE_NETWORK_SERVER, PORT_TYPE_PROXY})
      made->ports.addPortHost(std::make_shared<QuietPorts::QuietPortHost>(type));
    return made;
  }();
  return *parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DiscoveryParts& parts = prepare();
  DeviceMatcher matcher(parts.ports, parts.devices, parts.usbDrivers, parts.protocols);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    matcher.init(in);
  } catch (const HolvineException&) {
    return 0;
  }

  boost::property_tree::ptree description;
  description.put("device", "Plenn");
  description.put("serial", "00001234");
  description.put("swVersion", "1.6.9");
  description.put("hwVersion", "0.0.0");

  const std::vector<PortInfo::Ptr> ports{
      std::make_shared<SerialPortInfo>("/dev/ttyFUZZ0", "Varkel USB Serial Port"),
      std::make_shared<SerialPortInfo>("/dev/ttyFUZZ1", "Other"),
      std::make_shared<UsbPortInfo>(PORT_TYPE_USB_HID, 0x0000, 0x0019),
      std::make_shared<DescribedInfo>(PORT_TYPE_PROXY),
  };
  for (const PortInfo::Ptr& info : ports) {
    MatchPort::Ptr rule;
    if (!matcher.matchPort(info, rule)) continue;
    info->mMatchPort = rule;
    const auto port = std::make_shared<IdlePort>(*info);
    for (const auto& row : matcher.getCandidates(*port)) {
      try {
        (void)row->match(description);
      } catch (const std::exception&) {
      }
    }
    (void)matcher.getDevice(port);
    if (port->getUpperLayer()) __builtin_trap();  // a rejected row's stack left behind
  }
  return 0;
}
