// DeviceMatcher: turns the device catalogue into rules and applies them.
//
// At load (init) it adds the port hosts that the catalogue's port types
// need (with each row's port options), builds one port rule and one
// device rule per valid row, adds the rows to the device factory and
// hands the USB port rules to the USB driver registry. During discovery
// the port manager asks matchPort whether a listed port is of interest;
// the answer is the port's own description rule. For a new port,
// getDevice tries the rows that fit the port in catalogue order: it
// stacks the row's protocol layers on the port, attaches the row's
// protocol host, creates the row's device class and keeps the first
// device that accepts itself or satisfies the row's host rules.
//
// Threads: init and reset run on the thread that starts or shuts down
// the library while the device manager's worker is not running;
// matchPort and getDevice run on the worker; cancel may come from any
// thread (one lock guards the host being asked).
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <atomic>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/DeviceContext.h"
#include "discovery/MatchDevice.h"
#include "tessarine/IPort.h"
#include "tessarine/MatchPort.h"
#include "tessarine/PortInfo.h"
#include "tessarine/ProtocolHost.h"

class DeviceFactory;
class EndDevice;
struct DeviceInfoCache;

namespace Tessarine {
class PortManager;
class ProtocolFactory;
class UsbDriverFactory;
}  // namespace Tessarine

class DeviceMatcher {
 public:
  // Over the port manager, device factory, USB driver registry and
  // protocol factory given (which must outlive the matcher).
  DeviceMatcher(Tessarine::PortManager& ports, DeviceFactory& devices,
                Tessarine::UsbDriverFactory& usbDrivers, Tessarine::ProtocolFactory& protocols);
  virtual ~DeviceMatcher();
  DeviceMatcher(const DeviceMatcher&) = delete;
  DeviceMatcher& operator=(const DeviceMatcher&) = delete;

  // Reads the catalogue file at the path (HolvineException when it cannot
  // be opened or read, is not a regular file or is larger than the XML
  // readers accept) and loads it.
  void init(const std::string& path);
  // Reads a catalogue document from the stream (HolvineException when it
  // is not well-formed or has no "devices" root) and loads it.
  void init(std::istream& in);
  // Loads a read catalogue: replaces the kept "devices" element and
  // appends to the rule lists, the device factory's rows and the USB
  // driver rules. Rows that cannot be used are logged and left out; a
  // tree without "devices" throws.
  void init(const boost::property_tree::ptree& tree);
  // Forgets the kept catalogue and both rule lists (the device factory
  // and the USB driver registry keep what they were given).
  void reset();

  // The port-level match of a listed port: true, with result set to a
  // rule of the first matching row's port type and driver whose rules
  // are the port's own description, when some row's port rule takes the
  // port; false when none does.
  bool matchPort(const Tessarine::PortInfo::Ptr& info, Tessarine::MatchPort::Ptr& result) const;

  // The rows worth trying for the port, in catalogue order: those whose
  // port rules name every key of the port's own description with an
  // equal value ("Any" on either side holds). None when the port has no
  // description rule.
  std::vector<Tessarine::MatchDevice::Ptr> getCandidates(const Tessarine::IPort& port) const;

  // The device of the first candidate row that yields one, with its
  // protocol stack linked on the port and its host attached; empty when
  // no row does. A rejected row's stack is broken up and its host
  // released before the next row is tried; a row that cannot be used
  // (no host type, no protocols, an unknown layer or host, a class that
  // is not registered, a failing rule) is logged and rejected, nothing
  // is thrown for it.
  std::shared_ptr<EndDevice> getDevice(const Tessarine::IPort::Ptr& port);
  // Ends a getDevice in progress at once (from any thread): the host of
  // the candidate being asked is interrupted, and no further row is tried
  // until resume. For a stop of the library.
  void cancel();
  void resume() { mCancelled.store(false); }

  // What every device getDevice makes is given (see DeviceContext), right
  // after its class created it. Set at start-up, before the worker runs;
  // reset keeps it.
  void setDeviceContext(DeviceContext context) { mDeviceContext = std::move(context); }
  const DeviceContext& getDeviceContext() const { return mDeviceContext; }

  const boost::property_tree::ptree& getDevicesTree() const { return mDevicesTree; }
  const std::vector<Tessarine::MatchDevice::Ptr>& getMatchDevices() const { return mMatchDevices; }
  const std::vector<Tessarine::MatchPort::Ptr>& getMatchPorts() const { return mMatchPorts; }

 private:
  void addPortHosts();
  // The rows' rules; the port rules appended from index firstNewPort on
  // are the new ones for the USB driver registry.
  void createDeviceMatches();
  Tessarine::MatchPort::Ptr createPortMatch(const boost::property_tree::ptree& row);
  void addUsbDriverMatches(std::size_t firstNewPort);
  // One candidate: the accepted device, or empty with the port's stack
  // broken up again.
  std::shared_ptr<EndDevice> tryCandidate(const Tessarine::MatchDevice& row,
                                          const Tessarine::IPort::Ptr& port,
                                          DeviceInfoCache& cache);

  boost::property_tree::ptree mDevicesTree;
  Tessarine::PortManager& mPorts;
  DeviceFactory& mDevices;
  Tessarine::UsbDriverFactory& mUsbDrivers;
  Tessarine::ProtocolFactory& mProtocols;
  DeviceContext mDeviceContext;
  std::atomic<bool> mCancelled{false};
  // The host of the candidate being asked (the worker's), for cancel.
  std::mutex mAskingMutex;
  std::shared_ptr<Tessarine::ProtocolHost> mAsking;  // guarded by mAskingMutex
  std::vector<Tessarine::MatchDevice::Ptr> mMatchDevices;
  std::vector<Tessarine::MatchPort::Ptr> mMatchPorts;
};
