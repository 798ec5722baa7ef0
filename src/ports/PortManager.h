// Tessarine::PortManager: the owner of the port hosts and of
// the open ports. Each discovery pass (getNewPortsAndCleanup) asks every
// host which ports are present, closes the open ports that have gone
// (telling the lost-port callback of each first) and opens the new ones.
//
// Threads: the manager takes no lock; its operations must not run
// concurrently. Discovery passes and closePort run on the device
// manager's worker, reset after that thread has stopped; the lost-port
// callback runs on the thread of the pass (or of reset/closeAllPorts).
//
// Ownership: the manager holds its hosts and every open port. A port is
// freed once it is closed, deleteProtocols() has broken its stack and
// every other holder has let go.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ports/PortSettings.h"
#include "tessarine/IPort.h"
#include "tessarine/MatchPort.h"
#include "tessarine/PortHost.h"
#include "tessarine/PortInfo.h"

namespace Tessarine {

class UsbDriverFactory;

class PortManager {
 public:
  using LostPortCallback = void (*)(const IPort::Ptr& port, void* context);
  // Gives a listed port its description rule: true with rule set when
  // some catalogue rule takes the port. Installed by the device matcher.
  using PortMatcher = std::function<bool(const PortInfo::Ptr& info, MatchPort::Ptr& rule)>;

  struct OpenPort {
    PortInfo::Ptr mInfo;  // the description the port was opened from
    IPort::Ptr mPort;
  };

  // The USB hosts it adds look their drivers up in usbDrivers, which must
  // outlive the manager.
  explicit PortManager(UsbDriverFactory& usbDrivers);
  // reset(); lets no exception out.
  virtual ~PortManager();
  PortManager(const PortManager&) = delete;
  PortManager& operator=(const PortManager&) = delete;

  static PortType portHostNameToType(const std::string& name);
  // A new host of the type (SERIAL, CDC, HID, NETWORK, NETWORK_SERVER);
  // empty for the other types. The network server listens on the
  // settings' address; the USB hosts look their drivers up in usbDrivers.
  static PortHost::Ptr createPortHost(PortType type, const PortSettings& settings,
                                      UsbDriverFactory& usbDrivers);

  // The ports' settings, handed over by the start-up before the first host
  // is added (the defaults until then); hosts added afterwards use them.
  void setSettings(PortSettings settings) { mSettings = std::move(settings); }
  const PortSettings& getSettings() const { return mSettings; }

  // Adds a new host of the type (with the manager's settings) unless the
  // type is 0 or already has one (then only a trace line).
  void addPortHost(PortType type);
  void addPortHost(const std::string& name);
  // Appends the host (unless empty), even when its type has one.
  void addPortHost(const PortHost::Ptr& host);
  PortHost::Ptr getPortHost(PortType type) const;
  PortHost::Ptr getPortHost(const std::string& name) const;
  // Remove the first entry holding that host / of that type. Open ports
  // stay; the next pass finds them gone.
  void removePortHost(const PortHost::Ptr& host);
  void removePortHost(PortType type);
  const std::vector<PortHost::Ptr>& getPortHosts() const { return mPortHosts; }

  // True when some open port was opened from an equal description.
  bool hasPortInfo(const PortInfo& info) const;
  // Creates, opens and configures (with empty options) the port of the
  // description and records it; empty when any step fails.
  IPort::Ptr openPort(const PortInfo::Ptr& info);
  // Drops the port's record and hands it to its host's deletePort (a
  // port whose host is gone is closed directly).
  void closePort(const IPort::Ptr& port);
  void closePort(IPort* port);

  // One discovery pass: the ports opened in it, in order.
  std::vector<IPort::Ptr> getNewPortsAndCleanup();

  // The steps of a pass.
  void getAvailablePorts(PortInfoArray& ports);
  PortInfoArray filterDiscoveredPorts(const PortInfoArray& available) const;
  PortInfoArray filterExistingPorts(const PortInfoArray& available) const;
  std::vector<IPort::Ptr> filterRemovedPorts(const PortInfoArray& existing);
  void closePorts(const std::vector<IPort::Ptr>& ports);
  void callLostPortCallback(const IPort::Ptr& port);

  // True when every host supports eventing (also with no host).
  bool isEventingSupported() const;
  // Reports every open port lost and closes it.
  void closeAllPorts();
  // closeAllPorts, then no hosts and no lost-port callback.
  void reset();

  void setPortMatcher(PortMatcher matcher) { mPortMatcher = std::move(matcher); }
  const std::vector<std::shared_ptr<OpenPort>>& getOpenPorts() const { return mOpenPorts; }

  LostPortCallback mLostPortCallback = nullptr;
  void* mLostPortContext = nullptr;

 private:
  void removeOpenPort(const IPort::Ptr& port);

  UsbDriverFactory& mUsbDrivers;
  PortSettings mSettings;
  std::vector<PortHost::Ptr> mPortHosts;
  std::vector<std::shared_ptr<OpenPort>> mOpenPorts;
  PortMatcher mPortMatcher;
};

}  // namespace Tessarine
