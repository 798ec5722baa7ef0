// The device matcher: loading the catalogue's rules, port matching and
// the candidate loop that assembles a port's protocol stack.
#include "discovery/DeviceMatcher.h"

#include <boost/property_tree/xml_parser.hpp>
#include <exception>
#include <sstream>
#include <utility>

#include "core/Exceptions.h"
#include "core/Log.h"
#include "core/XmlFile.h"
#include "device/DeviceCatalogue.h"
#include "device/DeviceFactory.h"
#include "device/EndDevice.h"
#include "discovery/ProtocolHosts.h"
#include "ports/PortManager.h"
#include "ports/UsbDriverFactory.h"
#include "tessarine/NspHost.h"
#include "tessarine/ProtocolFactory.h"
#include "tessarine/ProtocolHost.h"

using boost::property_tree::ptree;
using Tessarine::IPort;
using Tessarine::MatchDevice;
using Tessarine::MatchPort;
using Tessarine::PortInfo;
using Tessarine::PortManager;
using Tessarine::ProtocolBase;

namespace {

bool isRow(const std::string& key) { return key == "device"; }

// Links the row's protocol layers on the port, from the port upward. False
// (logged) when the row names no protocols, a protocol without type or a
// type the protocol factory does not know; the layers linked so far stay
// for the caller to break up.
bool buildProtocolStack(Tessarine::ProtocolFactory& factory, const ptree& block,
                        const std::string& deviceName, const IPort::Ptr& port) {
  const auto protocols = block.get_child_optional("protocols");
  if (!protocols) {
    HLOG_ERROR("DeviceMatcher: device %s has no protocols", deviceName.c_str());
    return false;
  }
  ProtocolBase::Ptr top = port;
  for (const auto& [key, protocol] : *protocols) {
    if (key != "protocol") continue;
    const auto type = protocol.get_optional<std::string>("<xmlattr>.type");
    if (!type) {
      HLOG_ERROR("DeviceMatcher: a protocol of device %s has no type", deviceName.c_str());
      return false;
    }
    HLOG_DEBUG("Creating protocol \"%s\"", type->c_str());
    ProtocolBase::Ptr layer(factory.createProtocol(*type));
    if (!layer) {
      HLOG_ERROR("DeviceMatcher: unknown protocol type '%s' for device %s", type->c_str(),
                 deviceName.c_str());
      return false;
    }
    top->setUpperLayer(layer);
    layer->setLowerLayer(top);
    top = layer;
  }
  return true;
}

}  // namespace

DeviceMatcher::DeviceMatcher(PortManager& ports, DeviceFactory& devices,
                             Tessarine::UsbDriverFactory& usbDrivers,
                             Tessarine::ProtocolFactory& protocols)
    : mPorts(ports), mDevices(devices), mUsbDrivers(usbDrivers), mProtocols(protocols) {}

DeviceMatcher::~DeviceMatcher() = default;

void DeviceMatcher::init(const std::string& path) {
  std::string text;
  try {
    text = Holvine::readXmlFileText(path);  // never waits on a FIFO
  } catch (const boost::property_tree::xml_parser_error& e) {
    throw HolvineException("Cannot open the device catalogue '" + path + "': " + e.message());
  }
  std::istringstream in(text);
  init(in);
}

void DeviceMatcher::init(std::istream& in) { init(Tessarine::readDeviceCatalogue(in)); }

void DeviceMatcher::init(const ptree& tree) {
  HLOG_DEBUG("DeviceMatcher::init() called.");
  mDevicesTree = tree.get_child("devices");
  addPortHosts();
  const std::size_t firstNewPort = mMatchPorts.size();
  createDeviceMatches();
  addUsbDriverMatches(firstNewPort);
}

void DeviceMatcher::reset() {
  mDevicesTree.clear();
  mMatchDevices.clear();
  mMatchPorts.clear();
}

void DeviceMatcher::addPortHosts() {
  PortManager& ports = mPorts;
  for (const auto& [key, row] : mDevicesTree) {
    if (!isRow(key)) continue;
    try {
      const ptree& port = row.get_child("port");
      const auto typeName = port.get_optional<std::string>("<xmlattr>.type");
      if (!typeName) {
        HLOG_DEBUG("DeviceMatcher::addPortHosts: Missing/invalid port type (%s)",
                   row.get<std::string>("<xmlattr>.name", "").c_str());
        continue;
      }
      ports.addPortHost(*typeName);
      if (const Tessarine::PortHost::Ptr host = ports.getPortHost(*typeName))
        host->setOptions(port.get_child("options", ptree()));
    } catch (const std::exception& e) {
      HLOG_ERROR("DeviceMatcher::addPortHosts: error while parsing porthosts: %s", e.what());
    }
  }
}

MatchPort::Ptr DeviceMatcher::createPortMatch(const ptree& row) {
  try {
    const ptree& port = row.get_child("port");
    const Tessarine::PortType type =
        PortManager::portHostNameToType(port.get<std::string>("<xmlattr>.type"));
    const std::string driver = port.get<std::string>("driver", "not_valid");
    auto rule = std::make_shared<MatchPort>(type, driver, port.get_child("match"));
    mMatchPorts.push_back(rule);
    return rule;
  } catch (const boost::property_tree::ptree_error& e) {
    HLOG_DEBUG("DeviceMatcher::createPortMatch: Not fully configured port node: %s", e.what());
    return nullptr;
  }
}

void DeviceMatcher::createDeviceMatches() {
  DeviceFactory& factory = mDevices;
  for (const auto& [key, row] : mDevicesTree) {
    if (!isRow(key)) continue;
    try {
      const std::string name = row.get<std::string>("<xmlattr>.name");
      if (!createPortMatch(row)) {
        HLOG_DEBUG(
            "DeviceMatcher::createDeviceMatches: Invalid port configuration -> not "
            "creating device %s",
            name.c_str());
        continue;
      }
      const std::string deviceClass = row.get<std::string>("<xmlattr>.type");
      ptree hostRules = row.get_child("host.match");
      auto rule = std::make_shared<MatchDevice>(name, deviceClass, row, std::move(hostRules));
      factory.addDeviceMatch(deviceClass, name, rule);
      HLOG_TRACE("DeviceMatcher: Added device %s", name.c_str());
      mMatchDevices.push_back(std::move(rule));
    } catch (const std::exception& e) {
      HLOG_ERROR("DeviceMatcher::error while parsing devices: %s", e.what());
    }
  }
}

void DeviceMatcher::addUsbDriverMatches(std::size_t firstNewPort) {
  Tessarine::UsbDriverFactory& drivers = mUsbDrivers;
  for (std::size_t i = firstNewPort; i < mMatchPorts.size(); ++i) {
    const MatchPort::Ptr& rule = mMatchPorts[i];
    if (rule->mPortType == Tessarine::PORT_TYPE_USB_CDC ||
        rule->mPortType == Tessarine::PORT_TYPE_USB_HID)
      drivers.addDriverMatch(rule);
  }
}

bool DeviceMatcher::matchPort(const PortInfo::Ptr& info, MatchPort::Ptr& result) const {
  if (!info) return false;
  for (const MatchPort::Ptr& rule : mMatchPorts) {
    if (!rule->match(*info)) continue;
    ptree description;
    info->createMatchTree(description);
    result = std::make_shared<MatchPort>(rule->mPortType, rule->mDriver, std::move(description));
    return true;
  }
  return false;
}

std::vector<MatchDevice::Ptr> DeviceMatcher::getCandidates(const IPort& port) const {
  std::vector<MatchDevice::Ptr> candidates;
  if (!port.mMatchPort) return candidates;
  const ptree& description = port.mMatchPort->mRules;
  for (const MatchDevice::Ptr& row : mMatchDevices) {
    const auto rowRules = row->mDeviceBlock.get_child_optional("port.match");
    if (!rowRules) continue;
    try {
      if (Tessarine::compareMatchTree(description, *rowRules)) candidates.push_back(row);
    } catch (const std::exception& e) {
      HLOG_ERROR("DeviceMatcher: caught exception while matching device %s: %s",
                 row->mDeviceName.c_str(), e.what());
    }
  }
  return candidates;
}

std::shared_ptr<EndDevice> DeviceMatcher::getDevice(const IPort::Ptr& port) {
  HLOG_DEBUG("DeviceMatcher::matchDevice() called.");
  if (!port) return nullptr;
  const std::vector<MatchDevice::Ptr> candidates = getCandidates(*port);
  if (candidates.empty()) return nullptr;
  DeviceInfoCache cache;
  for (const MatchDevice::Ptr& row : candidates) {
    if (mCancelled.load()) return nullptr;
    if (std::shared_ptr<EndDevice> device = tryCandidate(*row, port, cache)) return device;
  }
  return nullptr;
}

void DeviceMatcher::cancel() {
  mCancelled.store(true);
  std::lock_guard<std::mutex> lock(mAskingMutex);
  if (mAsking) mAsking->interrupt();
}

std::shared_ptr<EndDevice> DeviceMatcher::tryCandidate(const MatchDevice& row,
                                                       const IPort::Ptr& port,
                                                       DeviceInfoCache& cache) {
  const ptree& block = row.mDeviceBlock;
  const std::string& name = row.mDeviceName;
  const std::string& deviceClass = row.mDeviceClass;
  std::shared_ptr<Tessarine::ProtocolHost> host;
  std::shared_ptr<EndDevice> device;
  // However the candidate ends, its host is no longer the one being asked.
  struct AskingEnds {
    DeviceMatcher& matcher;
    ~AskingEnds() {
      std::lock_guard<std::mutex> lock(matcher.mAskingMutex);
      matcher.mAsking.reset();
    }
  } askingEnds{*this};
  try {
    const std::string model = block.get<std::string>("<xmlattr>.model", "");
    HLOG_DEBUG(" deviceClass: %s, deviceName: %s, deviceModel: %s", deviceClass.c_str(),
               name.c_str(), model.c_str());

    // One cache serves a run of rows of one class; a change of class
    // starts it anew, and the next row tried adopts it.
    if (cache.mClassName.empty()) cache.mClassName = deviceClass;
    if (cache.mClassName != deviceClass) cache = DeviceInfoCache{};

    if (const auto options = block.get_child_optional("port.options")) {
      HLOG_DEBUG(" deviceBlock.get_child_optional(port.options)");
      port->mOptions = *options;
      if (!port->configure()) HLOG_ERROR("Failed to configure port for device %s", name.c_str());
    }

    if (buildProtocolStack(mProtocols, block, name, port)) {
      const auto hostType = block.get_optional<std::string>("host.<xmlattr>.type");
      if (!hostType) {
        HLOG_ERROR("DeviceMatcher: device %s names no protocol host", name.c_str());
      } else if (!(host = Discovery::createProtocolHost(*hostType))) {
        HLOG_INFO("Could not create protocolhost of type '%s'", hostType->c_str());
      } else {
        if (const auto nsp = std::dynamic_pointer_cast<Tessarine::NspHost>(host))
          nsp->setTaskSettings({mDeviceContext.nspDefaultTimeout, mDeviceContext.nspMaxRetryFlags});
        host->initForPort(port);
        {
          // From now on a stop ends the candidate's questions at once.
          std::lock_guard<std::mutex> lock(mAskingMutex);
          mAsking = host;
          if (mCancelled.load()) host->interrupt();
        }
        device = mDevices.create(deviceClass, host, cache);
        if (!device) {
          HLOG_INFO("Could not instantiate deviceclass '%s'", deviceClass.c_str());
        } else {
          device->setContext(mDeviceContext);
          device->configure();
          const bool accepted =
              (device->canMatchDevice() && device->matchDevice()) || row.match(device.get());
          if (accepted) {
            device->setFriendlyName(name);
            device->setModel(model);
            device->setOptions(block.get_child("options", ptree()));
            return device;
          }
        }
      }
    }
  } catch (const std::exception& e) {
    HLOG_ERROR("DeviceMatcher: caught exception while matching device %s: %s", name.c_str(),
               e.what());
  }
  // Rejected: the candidate's objects go and the port is bare again.
  device.reset();
  if (host) host->releasePort();
  host.reset();
  port->deleteProtocols();
  return nullptr;
}
