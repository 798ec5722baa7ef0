// The port manager: hosts, open ports and the discovery pass.
#include "ports/PortManager.h"

#include <algorithm>
#include <exception>

#include "core/Log.h"
#include "ports/NetworkPortHost.h"
#include "ports/SerialPortHost.h"
#include "ports/UsbCdcHost.h"
#include "ports/UsbDriverFactory.h"
#include "ports/UsbHidHost.h"
#include "ports/UsbPort.h"

namespace Tessarine {


// Keeps the open ports in step with the devices present. A discovery pass, getNewPortsAndCleanup,
// collects descriptions from the hosts, lets the matcher attach a rule, closes ports that are no
// longer listed and opens new ones through the host of their type. Each open port is recorded in
// mOpenPorts with its description, and comparing those with fresh descriptions decides what is
// new, kept or lost. No method here takes a lock, so calls that touch these lists must not
// overlap.
PortManager::PortManager(UsbDriverFactory& usbDrivers) : mUsbDrivers(usbDrivers) {}

PortManager::~PortManager() {
  // reset runs the lost-port callback and host code; an exception leaving a destructor would end
  // the program.
  try {
    reset();
  } catch (...) {
  }
}

PortType PortManager::portHostNameToType(const std::string& name) {
  return Tessarine::portHostNameToType(name);
}

PortHost::Ptr PortManager::createPortHost(PortType type, const PortSettings& settings,
                                          UsbDriverFactory& usbDrivers) {
  switch (type) {
    case PORT_TYPE_SERIAL:
      return std::make_shared<SerialPortHost>();
    case PORT_TYPE_USB_CDC:
      return std::make_shared<UsbCdcHost>(nullptr, usbDrivers);
    case PORT_TYPE_USB_HID:
      return UsbHidHost::create(usbDrivers);
    case PORT_TYPE_NETWORK:
      return std::make_shared<NetworkPortHost>();
    case PORT_TYPE_NETWORK_SERVER:
      return std::make_shared<NetworkServerPortHost>(settings.networkServerAddress,
                                                     kDefaultNetworkPort);
    // Types without a case above, the BLE ones among them, give null, which addPortHost ignores.
    default:
      return nullptr;
  }
}

void PortManager::addPortHost(PortType type) {
  // Keeps one host per type on this path: a repeated request falls through to the trace line, as
  // the unknown type does.
  if (type != PORT_TYPE_UNKNOWN && !getPortHost(type)) {
    addPortHost(createPortHost(type, mSettings, mUsbDrivers));
    return;
  }
  HLOG_TRACE("PortManager::addPortHost: No port host for type %d", static_cast<int>(type));
}

void PortManager::addPortHost(const std::string& name) {
  HLOG_TRACE("addPortHost() name: %s", name.c_str());
  addPortHost(portHostNameToType(name));
}

void PortManager::addPortHost(const PortHost::Ptr& host) {
  if (host) mPortHosts.push_back(host);
}

PortHost::Ptr PortManager::getPortHost(PortType type) const {
  for (const PortHost::Ptr& host : mPortHosts)
    if (host->mPortType == type) return host;
  return nullptr;
}

PortHost::Ptr PortManager::getPortHost(const std::string& name) const {
  return getPortHost(portHostNameToType(name));
}

// Ports opened through the host stay in mOpenPorts; closePort then finds no host for them and
// closes them directly.
void PortManager::removePortHost(const PortHost::Ptr& host) {
  const auto it = std::find(mPortHosts.begin(), mPortHosts.end(), host);
  if (it != mPortHosts.end()) mPortHosts.erase(it);
}

void PortManager::removePortHost(PortType type) {
  const auto it = std::find_if(mPortHosts.begin(), mPortHosts.end(),
                               [type](const PortHost::Ptr& h) { return h->mPortType == type; });
  if (it != mPortHosts.end()) mPortHosts.erase(it);
}

bool PortManager::hasPortInfo(const PortInfo& info) const {
  // Compares the descriptions, not their pointers, because the network hosts build new objects on
  // every pass.
  for (const auto& record : mOpenPorts)
    if (*record->mInfo == info) return true;
  return false;
}

IPort::Ptr PortManager::openPort(const PortInfo::Ptr& info) {
  HLOG_TRACE("PortManager:openPort() called");
  const PortHost::Ptr host = getPortHost(info->mPortType);
  IPort::Ptr port = host ? host->createPort(*info) : nullptr;
  if (!port) {
    HLOG_ERROR("Could not create port");
    return nullptr;
  }
  HLOG_TRACE("PortManager:openPort created %p", static_cast<void*>(port.get()));
  // A port that fails here or in configure is never recorded, so the next pass that lists it tries
  // again. For the listening network host this is the normal course until a client connects.
  if (!port->open()) {
    HLOG_TRACE("PortManager:openPort cannot open %p, skipping", static_cast<void*>(port.get()));
    return nullptr;
  }
  if (!port->configure()) {
    HLOG_TRACE("PortManager:port %p configure failed", static_cast<void*>(port.get()));
    return nullptr;
  }
  if (port->mPortType == PORT_TYPE_USB_CDC || port->mPortType == PORT_TYPE_USB_HID) {
    if (const auto* usb = dynamic_cast<const UsbPort*>(port.get())) {
      HLOG_INFO("Vendor name: %s", usb->getVendorName());
      HLOG_INFO("Product name: %s", usb->getProductName());
      HLOG_INFO("Serial: %s", usb->getSerialNumber());
      HLOG_DEBUG("VID: 0x%04x", usb->getVendorId());
      HLOG_DEBUG("PID: 0x%04x", usb->getProductId());
    }
  }
  HLOG_TRACE("PortManager:openPort returning %p", static_cast<void*>(port.get()));
  mOpenPorts.push_back(std::make_shared<OpenPort>(OpenPort{info, port}));
  return port;
}

void PortManager::removeOpenPort(const IPort::Ptr& port) {
  const auto it = std::find_if(mOpenPorts.begin(), mOpenPorts.end(),
                               [&](const auto& record) { return record->mPort == port; });
  if (it != mOpenPorts.end()) mOpenPorts.erase(it);
}

void PortManager::closePort(const IPort::Ptr& port) {
  if (!port) return;
  const PortHost::Ptr host = getPortHost(port->mPortType);
  HLOG_TRACE("PortManager: Closing port %p", static_cast<void*>(port.get()));
  removeOpenPort(port);
  if (host) {
    host->deletePort(port);
  } else {
    port->close();
  }
}

void PortManager::closePort(IPort* port) {
  const auto it = std::find_if(mOpenPorts.begin(), mOpenPorts.end(),
                               [&](const auto& record) { return record->mPort.get() == port; });
  if (it == mOpenPorts.end()) return;
  // A copy, because closePort erases the record before it closes the port, and a reference to the
  // record's mPort would then dangle.
  const IPort::Ptr shared = (*it)->mPort;
  closePort(shared);
}

void PortManager::getAvailablePorts(PortInfoArray& ports) {
  HLOG_TRACE("PortManager::getAvailablePorts() called.");
  for (const PortHost::Ptr& host : mPortHosts) host->getAvailablePorts(ports);
  if (!mPortMatcher) return;
  for (const PortInfo::Ptr& info : ports) {
    // A fresh rule for each description, so one match cannot carry over to the next; without a
    // match mMatchPort stays as it was.
    MatchPort::Ptr rule;
    if (mPortMatcher(info, rule)) info->mMatchPort = rule;
  }
}

PortInfoArray PortManager::filterDiscoveredPorts(const PortInfoArray& available) const {
  PortInfoArray discovered;
  for (const PortInfo::Ptr& info : available)
    if (!hasPortInfo(*info)) discovered.push_back(info);
  return discovered;
}

PortInfoArray PortManager::filterExistingPorts(const PortInfoArray& available) const {
  PortInfoArray existing;
  for (const PortInfo::Ptr& info : available)
    if (hasPortInfo(*info)) existing.push_back(info);
  return existing;
}

std::vector<IPort::Ptr> PortManager::filterRemovedPorts(const PortInfoArray& existing) {
  std::vector<IPort::Ptr> removed;
  for (const auto& record : mOpenPorts) {
    const bool listed = std::any_of(existing.begin(), existing.end(), [&](const PortInfo::Ptr& i) {
      return record->mInfo->compare(*i);
    });
    if (listed) continue;
    // A BLE device commonly stops advertising once connected, so a missing listing does not prove
    // it lost; isAlive decides instead. For other types the missing listing is enough.
    const PortType type = record->mPort->mPortType;
    if ((type == PORT_TYPE_BLE_CENTRAL || type == PORT_TYPE_BLE_PERIPHERAL) &&
        record->mPort->isAlive())
      continue;
    removed.push_back(record->mPort);
  }
  return removed;
}

void PortManager::callLostPortCallback(const IPort::Ptr& port) {
  if (mLostPortCallback) mLostPortCallback(port, mLostPortContext);
}

void PortManager::closePorts(const std::vector<IPort::Ptr>& ports) {
  for (const IPort::Ptr& port : ports) {
    // The callback comes first, while the port is still recorded and the manager has not yet
    // closed it.
    callLostPortCallback(port);
    closePort(port);
  }
}

std::vector<IPort::Ptr> PortManager::getNewPortsAndCleanup() {
  HLOG_TRACE("PortManager::performPortDiscoveryAndCleanup() called.");
  PortInfoArray available;
  getAvailablePorts(available);
  // Both lists are taken before anything is closed or opened. With A and B open and B and C
  // listed, discovered is C, existing is B, and A is closed.
  const PortInfoArray discovered = filterDiscoveredPorts(available);
  const PortInfoArray existing = filterExistingPorts(available);
  closePorts(filterRemovedPorts(existing));

  std::vector<IPort::Ptr> opened;
  for (const PortInfo::Ptr& info : discovered) {
    if (IPort::Ptr port = openPort(info)) {
      HLOG_TRACE("PortManager: discovered port of type %s", portTypeLogName(info->mPortType));
      opened.push_back(std::move(port));
    } else {
      HLOG_TRACE("PortManager openPort() failed");
    }
  }
  return opened;
}

bool PortManager::isEventingSupported() const {
  // One host without eventing makes this false; with no hosts at all, all_of gives true.
  return std::all_of(mPortHosts.begin(), mPortHosts.end(),
                     [](const PortHost::Ptr& h) { return h->isEventingSupported(); });
}

void PortManager::closeAllPorts() {
  std::vector<IPort::Ptr> ports;
  // Copied first: closePorts erases records from mOpenPorts, which would invalidate a loop running
  // over it.
  for (const auto& record : mOpenPorts) ports.push_back(record->mPort);
  closePorts(ports);
}

void PortManager::reset() {
  // Ports close while hosts and callback are still in place, so deletePort reaches the right host
  // and the callback hears of each port. The matcher and settings are not touched.
  closeAllPorts();
  mPortHosts.clear();
  mLostPortCallback = nullptr;
  mLostPortContext = nullptr;
}

}  // namespace Tessarine
