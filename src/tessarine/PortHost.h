// Tessarine::PortHost: discovers the ports of one kind and creates port
// objects for them. The port manager owns the hosts (shared) and calls
// them only from the thread that runs the discovery passes (the device
// manager's worker), never concurrently; a host takes no lock unless it
// says so.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <memory>

#include "tessarine/IPort.h"
#include "tessarine/PortInfo.h"

namespace Tessarine {

class PortHost {
 public:
  using Ptr = std::shared_ptr<PortHost>;

  explicit PortHost(PortType type);
  virtual ~PortHost();
  PortHost(const PortHost&) = delete;
  PortHost& operator=(const PortHost&) = delete;

  // Services the host's platform event sources once. Default: nothing.
  virtual void poll();
  // Appends one description for every port of this kind present now.
  // Must not throw for an absent device or subsystem (an empty result).
  virtual void getAvailablePorts(PortInfoArray& ports) = 0;
  // A new, unopened port for the description (which came from this
  // host); empty when it cannot be made.
  virtual IPort::Ptr createPort(const PortInfo& info) = 0;
  // The host's last word on a port the manager has closed.
  virtual void deletePort(const IPort::Ptr& port) = 0;
  // Default: false (no host of this library supports eventing).
  virtual bool isEventingSupported();
  // The catalogue's options for the host. Default: ignored.
  virtual void setOptions(const boost::property_tree::ptree& options);

  const PortType mPortType;
};

// Where a device publishes a port host it brings along (the factory
// programmer's PROXY host for its slave), so that discovery lists that
// host's ports with the others. The device manager implements it and
// hands it to each device it adopts (EndDevice::setPortHostRegistry).
// Called on the device manager's worker (a device's start) or wherever
// the device's last owner lets it go (its destructor); the implementation
// says what it guards. Neither call blocks on device I/O or throws.
class PortHostRegistry {
 public:
  virtual ~PortHostRegistry() = default;
  // Appends the host (unless empty).
  virtual void addPortHost(const PortHost::Ptr& host) = 0;
  // Removes the host's entry; nothing when it has none.
  virtual void removePortHost(const PortHost::Ptr& host) = 0;
};

}  // namespace Tessarine
