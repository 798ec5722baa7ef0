// The device manager: catalogue loading, the worker and its passes, the
// active device list, lost ports and the silence check of serial devices.
#include "discovery/DeviceManager.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "core/Exceptions.h"
#include "core/Log.h"
#include "device/DeviceCatalogue.h"
#include "device/EndDevice.h"
#include "discovery/DeviceMatcher.h"
#include "discovery/DiscoveryParts.h"
#include "discovery/ProtocolHosts.h"
#include "ports/PortManager.h"
#include "tessarine/ProtocolHost.h"

using Tessarine::IPort;
using Tessarine::PortManager;

namespace {

// The number that names a port in the log.
unsigned portNumber(const IPort::Ptr& port) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(port.get()));
}

// The port at the bottom of the device's stack; empty when it has none.
IPort::Ptr portOf(const std::shared_ptr<EndDevice>& device) {
  const auto& host = device->getProtocolHost();
  return host ? host->getPort() : nullptr;
}

void installPortMatcher(PortManager& ports, DeviceMatcher& matcher) {
  ports.setPortMatcher(
      [&matcher](const Tessarine::PortInfo::Ptr& info, Tessarine::MatchPort::Ptr& rule) {
        return matcher.matchPort(info, rule);
      });
}

}  // namespace

namespace {
// The process's manager; written and read on the thread that starts and
// shuts down the library.
DeviceManager* sAppInstance = nullptr;
}  // namespace

DeviceManager::DeviceManager()
    : mParts(std::make_unique<DiscoveryParts>()), mPorts(mParts->ports), mMatcher(mParts->matcher) {}

DeviceManager::DeviceManager(PortManager& ports, DeviceMatcher& matcher)
    : mPorts(ports), mMatcher(matcher) {}

DeviceManager::~DeviceManager() {
  if (sAppInstance == this) sAppInstance = nullptr;
  try {
    reset();
  } catch (...) {
  }
}

DeviceManager& DeviceManager::appInstance() {
  if (!sAppInstance) throw HolvineException("The device manager is not started");
  return *sAppInstance;
}

void DeviceManager::setAppInstance(DeviceManager* manager) { sAppInstance = manager; }

void DeviceManager::configure(const Settings& settings) {
  mSettings = settings;
  mPorts.setSettings(settings.ports);
  mMatcher.setDeviceContext(settings.device);
}

void DeviceManager::init(std::istream& in) {
  installPortMatcher(mPorts, mMatcher);
  mMatcher.init(Tessarine::readDeviceCatalogue(in));
}

void DeviceManager::init(const std::string& path) {
  try {
    if (path.empty()) {
      installPortMatcher(mPorts, mMatcher);
      mMatcher.init(Tessarine::readBuiltinDeviceCatalogue(mSettings.ports.makerVendorId));
    } else {
      HLOG_INFO("DeviceManager: using mapping file '%s'", path.c_str());
      installPortMatcher(mPorts, mMatcher);
      mMatcher.init(path);
    }
  } catch (const std::exception& e) {
    HLOG_ERROR("DeviceManager: Exception catched when reading device mapping: %s", e.what());
    throw FatalError(e.what());
  }
}

void DeviceManager::start() {
  if (mRunning.load()) return;
  HLOG_DEBUG("DeviceManager: starting worker thread");
  PortManager& ports = mPorts;
  ports.mLostPortCallback = &DeviceManager::portLostCB;
  ports.mLostPortContext = this;
  mMatcher.resume();
  mStopping.store(false);
  mRunning.store(true);
  mWorker = std::thread(&DeviceManager::workerThread, this);
}

void DeviceManager::stop() {
  if (!mRunning.load()) return;
  HLOG_DEBUG("DeviceManager: stopping worker thread");
  {
    std::lock_guard<std::mutex> lock(mEventMutex);
    mRunning.store(false);
  }
  {
    std::lock_guard<std::mutex> lock(mHaltMutex);
    mHalted = false;
  }
  mHaltCond.notify_one();
  // Wakes the event wait and the pause between passes alike.
  mEventCond.notify_all();
  // A device being asked on a port that has gone would keep the worker
  // for its retries: its questions end now.
  mMatcher.cancel();
  {
    std::lock_guard<std::mutex> lock(mProbingMutex);
    mStopping.store(true);
    if (mProbing) mProbing->interrupt();
  }
  if (mWorker.joinable()) {
    try {
      mWorker.join();
    } catch (const std::exception& e) {
      HLOG_ERROR("DeviceManager::stop: Thread::join() threw exception %s", e.what());
      // Stopped from the worker itself: it ends by itself after this.
      if (mWorker.joinable()) mWorker.detach();
    }
  }
}

void DeviceManager::halt(bool halted) {
  std::lock_guard<std::mutex> lock(mHaltMutex);
  mHalted = halted;
  if (halted) {
    HLOG_DEBUG("DeviceManager: halted device connection thread");
  } else {
    mHaltCond.notify_one();
  }
}

void DeviceManager::deviceEvent() {
  HLOG_DEBUG("DeviceManager: deviceEvent()");
  std::lock_guard<std::mutex> lock(mEventMutex);
  mEventPending = true;
  mEventCond.notify_all();
}

void DeviceManager::addActiveDevice(const std::shared_ptr<EndDevice>& device) {
  HLOG_DEBUG("DeviceManager: addActiveDevice()");
  std::lock_guard<std::mutex> lock(mDevicesMutex);
  mActiveDevices.push_back(device);
}

bool DeviceManager::hasActiveDevice(const std::shared_ptr<EndDevice>& device) {
  HLOG_DEBUG("DeviceManager: hasActiveDevice()");
  std::lock_guard<std::mutex> lock(mDevicesMutex);
  return std::find(mActiveDevices.begin(), mActiveDevices.end(), device) != mActiveDevices.end();
}

void DeviceManager::removeActiveDevice(const std::shared_ptr<EndDevice>& device) {
  HLOG_DEBUG("DeviceManager: removeActiveDevice()");
  std::lock_guard<std::mutex> lock(mDevicesMutex);
  const auto it = std::find(mActiveDevices.begin(), mActiveDevices.end(), device);
  if (it != mActiveDevices.end()) mActiveDevices.erase(it);
}

std::vector<std::shared_ptr<EndDevice>> DeviceManager::getActiveDevices() {
  std::lock_guard<std::mutex> lock(mDevicesMutex);
  return mActiveDevices;
}

void DeviceManager::closeDevice(const std::shared_ptr<EndDevice>& device) {
  HLOG_DEBUG("DeviceManager: closing device %s", device ? device->getName().c_str() : "");
  removeActiveDevice(device);
}

std::shared_ptr<Tessarine::ProtocolHost> DeviceManager::createProtocolHost(
    const std::string& type) {
  return Discovery::createProtocolHost(type);
}

void DeviceManager::portLostCB(const IPort::Ptr& port, void* context) {
  if (context) static_cast<DeviceManager*>(context)->portLost(port);
}

void DeviceManager::portLost(const IPort::Ptr& port) {
  HLOG_DEBUG("DeviceManager: portLost()");
  std::lock_guard<std::mutex> lock(mDevicesMutex);
  const auto it = std::find_if(mActiveDevices.begin(), mActiveDevices.end(),
                               [&](const auto& device) { return portOf(device) == port; });
  if (it != mActiveDevices.end()) {
    const std::shared_ptr<EndDevice> device = *it;
    HLOG_DEBUG("DeviceManager: connection lost for device %s, closing", device->getName().c_str());
    if (device->isRealDevice() && mDeviceLostCB) mDeviceLostCB(mDeviceLostContext, device);
    mActiveDevices.erase(std::find(mActiveDevices.begin(), mActiveDevices.end(), device));
  }
  if (port) port->deleteProtocols();
}

void DeviceManager::reset() {
  stop();
  mMatcher.reset();
  mPorts.reset();
  {
    std::lock_guard<std::mutex> events(mEventMutex);
    mEventPending = false;
  }
  std::lock_guard<std::mutex> devices(mDevicesMutex);
  mDeviceFoundCB = nullptr;
  mDeviceLostCB = nullptr;
  mDeviceFoundContext = nullptr;
  mDeviceLostContext = nullptr;
  mActiveDevices.clear();
}

void DeviceManager::addPortHost(const Tessarine::PortHost::Ptr& host) {
  mPorts.addPortHost(host);
}

void DeviceManager::removePortHost(const Tessarine::PortHost::Ptr& host) {
  mPorts.removePortHost(host);
}

void DeviceManager::workerThread() {
  HLOG_DEBUG("DeviceManager: worker thread started");
  while (mRunning.load()) {
    {
      std::unique_lock<std::mutex> lock(mHaltMutex);
      mHaltCond.wait(lock, [this] { return !mHalted; });
    }
    if (!mRunning.load()) break;
    try {
      runPass();
    } catch (const std::exception& e) {
      HLOG_ERROR("DeviceManager: caught exception in the worker's pass: %s", e.what());
    }
    waitForPortEvent();
    pauseBetweenPasses();
  }
  HLOG_DEBUG("DeviceManager: worker thread stopped");
}

void DeviceManager::runPass() {
  // Lost ports reach portLost from inside the port manager's pass.
  const std::vector<IPort::Ptr> ports = mPorts.getNewPortsAndCleanup();
  {
    std::lock_guard<std::mutex> lock(mDevicesMutex);
    for (const IPort::Ptr& port : ports) handleNewPort(port);
  }
  checkSilentSerialDevices();
}

void DeviceManager::handleNewPort(const IPort::Ptr& port) {
  std::shared_ptr<EndDevice> device;
  try {
    device = mMatcher.getDevice(port);
  } catch (const std::exception& e) {
    HLOG_ERROR("DeviceManager: caught exception while matching port 0x%x: %s", portNumber(port),
               e.what());
  }
  if (!device) {
    HLOG_DEBUG("DeviceManager: Could not create device for port 0x%0x", portNumber(port));
    mPorts.closePort(port);
    return;
  }
  mActiveDevices.push_back(device);
  device->setPortHostRegistry(this);
  device->start();
  const bool real = device->isRealDevice();
  if (real && mDeviceFoundCB) mDeviceFoundCB(mDeviceFoundContext, device);
  HLOG_DEBUG("DeviceManager: New device found! type=%s", real ? "real" : "internal ");
}

void DeviceManager::checkSilentSerialDevices() {
  // The list may change under other threads: examine a copy, without the
  // lock.
  const std::vector<std::shared_ptr<EndDevice>> devices = getActiveDevices();
  for (const std::shared_ptr<EndDevice>& device : devices) {
    if (dropIfSilent(device)) return;
  }
}

bool DeviceManager::dropIfSilent(const std::shared_ptr<EndDevice>& device) {
  const std::shared_ptr<Tessarine::ProtocolHost> host = device->getProtocolHost();
  const IPort::Ptr port = host ? host->getPort() : nullptr;
  if (!port || port->mPortType != Tessarine::PORT_TYPE_SERIAL) return false;
  {
    // A device that runs an operation for another thread is not probed
    // now; the next pass looks again.
    EndDevice::OperationLock operations = device->tryLockOperations();
    if (!operations.owns_lock()) {
      HLOG_DEBUG("DeviceManager: device %s is busy, not checked for silence",
                 device->getName().c_str());
      return false;
    }
    if (!device->isTimeouted()) return false;
    {
      std::lock_guard<std::mutex> lock(mProbingMutex);
      mProbing = host;
      if (mStopping.load()) host->interrupt();
    }
    const bool alive = device->isAlive();
    {
      std::lock_guard<std::mutex> lock(mProbingMutex);
      mProbing.reset();
    }
    // A probe a stop cut short says nothing of the device.
    if (alive || mStopping.load()) return false;
  }
  // Closed by another thread meanwhile: nothing left to drop.
  if (!hasActiveDevice(device)) return false;
  if (device->isRealDevice() && mDeviceLostCB) mDeviceLostCB(mDeviceLostContext, device);
  port->deleteProtocols();
  mPorts.closePort(port);
  host->releasePort();
  removeActiveDevice(device);
  return true;
}

void DeviceManager::waitForPortEvent() {
  if (!mPorts.isEventingSupported()) return;
  std::unique_lock<std::mutex> lock(mEventMutex);
  mEventCond.wait(lock, [this] { return mEventPending || !mRunning.load(); });
  mEventPending = false;
}

void DeviceManager::pauseBetweenPasses() {
  // A stop ends the pause at once; a device event does not shorten it.
  std::unique_lock<std::mutex> lock(mEventMutex);
  mEventCond.wait_for(lock, mPassPeriod.load(), [this] { return !mRunning.load(); });
}
