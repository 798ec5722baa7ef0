// The bridge device: no query, the device's side of the NSP addressing.
#include "devicebase/DummyBridgeDevice.h"

#include "tessarine/NspHost.h"
#include "tessarine/NspProtocol.h"

std::shared_ptr<EndDevice> DummyBridgeDevice::create(
    const std::shared_ptr<Tessarine::ProtocolHost>& host, DeviceInfoCache&) {
  return std::make_shared<DummyBridgeDevice>(host);
}

DummyBridgeDevice::DummyBridgeDevice(std::shared_ptr<Tessarine::ProtocolHost> host)
    : NspEndDevice(std::move(host), true) {
  if (const auto nspHost = getHost()) {
    if (const auto protocol = nspHost->getProtocol()) protocol->setOwnAddress(0);
  }
}

bool DummyBridgeDevice::doQueryDevice() { return true; }
bool DummyBridgeDevice::isValid() { return true; }
std::string DummyBridgeDevice::getClassName() { return "DummyBridgeDevice"; }
std::string DummyBridgeDevice::getDeviceFamily() { return "Bridge"; }
bool DummyBridgeDevice::canMatchDevice() { return true; }
bool DummyBridgeDevice::matchDevice() { return true; }
bool DummyBridgeDevice::doCreateMatchTree(boost::property_tree::ptree&) { return false; }
