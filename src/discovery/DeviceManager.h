// DeviceManager: the owner of device discovery. It loads the
// device catalogue into the device matcher, runs one worker thread that
// takes new ports from the port manager, turns each into a device with
// the matcher, keeps the list of active devices, watches serial devices
// for silence, and reports found and lost devices to its client through
// two callbacks. It also creates the protocol hosts the matcher asks for.
//
// Threads and locks:
// - init, start, stop and reset run on the thread that starts or shuts
//   down the library; halt, deviceEvent and the list operations on any
//   thread.
// - The worker runs the passes, portLost, both callbacks and
//   createProtocolHost. The port manager is used by the worker only (and
//   by reset, after the worker has stopped).
// - mDevicesMutex (not recursive) guards mActiveDevices and the whole
//   handling of a pass's new ports; mHaltMutex/mHaltCond the halt gate;
//   mEventMutex/mEventCond the event wait and the pause between passes.
//   None is held while another is taken. The found callback runs with
//   mDevicesMutex held, the lost callback with it held when the port
//   vanished and without it when the silence check dropped the device:
//   a callback must not call the list operations.
// - Each adopted device gets the manager as its port host registry
//   before its start.
// - The process has one device manager while the library is started: the
//   start-up makes it (appInstance answers it from then on) and the
//   shut-down destroys it.
// - The silence check takes a device's operation lock only with a
//   try-lock and skips a device that is busy, holding no other lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/DeviceContext.h"
#include "ports/PortSettings.h"
#include "tessarine/IPort.h"
#include "tessarine/PortHost.h"

class DeviceMatcher;
class EndDevice;
struct DiscoveryParts;

namespace Tessarine {
class PortManager;
class ProtocolHost;
}

class DeviceManager : public Tessarine::PortHostRegistry {
 public:
  // Called on the worker with the context and the device.
  using DeviceCallback = void (*)(void* context, const std::shared_ptr<EndDevice>& device);

  static constexpr std::chrono::milliseconds kPassPeriod{1000};

  // Discovery over parts of its own (parts() answers them), or over the
  // port manager and device matcher given (which must outlive the manager;
  // parts() is null then).
  DeviceManager();
  DeviceManager(Tessarine::PortManager& ports, DeviceMatcher& matcher);
  // reset(); stops being the process's manager when it was.
  virtual ~DeviceManager();

  // The process's device manager while the library is started (the one
  // the start-up made); HolvineException when there is none.
  static DeviceManager& appInstance();
  // Makes this the process's device manager (null: none). The start-up
  // and shut-down call it, on the thread that starts the library.
  static void setAppInstance(DeviceManager* manager);

  // The registries and managers of its own; null over given ones.
  DiscoveryParts* parts() { return mParts.get(); }
  Tessarine::PortManager& ports() { return mPorts; }
  DeviceMatcher& matcher() { return mMatcher; }
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  // What the start-up hands discovery: the context every new device gets
  // (the device matcher hands its NSP figures to each NSP host it makes)
  // and the port manager's settings.
  struct Settings {
    DeviceContext device;
    Tessarine::PortSettings ports;
  };
  // Hands the settings to the device matcher and the port manager; call it
  // before init, on the thread that starts the library. The defaults hold
  // until then.
  void configure(const Settings& settings);
  const Settings& getSettings() const { return mSettings; }

  // Reads the catalogue document from the stream into the device matcher;
  // its reading and loading errors pass to the caller.
  void init(std::istream& in);
  // The catalogue file at the path, or the built-in catalogue (with the
  // maker's vendor id of the configured port settings) for an empty path. Any
  // failure is logged and thrown as FatalError with the same text.
  void init(const std::string& path);

  // Starts the worker unless it runs; registers the lost-port callback
  // with the port manager.
  void start();
  // Stops and joins the worker when it runs; clears a halt. Nothing when
  // it does not run. A device the worker is asking (a candidate of a new
  // port, or a silent device's probe) has its questions ended at once, so
  // the stop never waits for their time-outs and retries.
  void stop();
  // Halts discovery (from the worker's next pass on) or lets it go on.
  void halt(bool halted);
  // Wakes the worker when it waits for port events.
  void deviceEvent();
  bool isRunning() const { return mRunning.load(); }

  void addActiveDevice(const std::shared_ptr<EndDevice>& device);
  bool hasActiveDevice(const std::shared_ptr<EndDevice>& device);
  // Removes the first entry that is the device (the rest keep their
  // order); releases the manager's reference only.
  void removeActiveDevice(const std::shared_ptr<EndDevice>& device);
  // A copy of the list, in the order found.
  std::vector<std::shared_ptr<EndDevice>> getActiveDevices();
  void closeDevice(const std::shared_ptr<EndDevice>& device);

  // A new host for the catalogue's host type name: "NspHost", "CspHost",
  // "AcwHost" or "ProtocolHost"; empty for any other name. The caller
  // owns it. Any thread.
  static std::shared_ptr<Tessarine::ProtocolHost> createProtocolHost(const std::string& type);

  // The port manager's lost-port callback: portLost of the manager given
  // as context.
  static void portLostCB(const Tessarine::IPort::Ptr& port, void* context);
  // A port vanished: its device (when one is active) is reported lost and
  // removed, and the port's protocol chain is broken up. Takes
  // mDevicesMutex.
  void portLost(const Tessarine::IPort::Ptr& port);

  // stop(), then the matcher and the port manager are reset (open ports
  // are reported lost), then the callbacks, the pending event and the
  // list are cleared.
  void reset();

  // One pass of the worker on the calling thread: the port manager's
  // discovery (lost ports are reported through portLost), a device for
  // each new port, then the silence check of the serial devices (at most
  // one dropped per pass). The worker calls it once per period; a tool or
  // test may call it while the worker does not run.
  void runPass();

  // The port host registry handed to every adopted device: the port
  // manager's list of hosts. Like the port manager, used on the worker
  // (a device's start), or where an adopted device is let go, which the
  // worker's passes and reset do.
  void addPortHost(const Tessarine::PortHost::Ptr& host) override;
  void removePortHost(const Tessarine::PortHost::Ptr& host) override;

  // The pause between two passes; kPassPeriod unless a test or tool sets
  // another before start.
  void setPassPeriod(std::chrono::milliseconds period) { mPassPeriod.store(period); }

  // Set by the client before start; read by the worker.
  DeviceCallback mDeviceFoundCB = nullptr;
  DeviceCallback mDeviceLostCB = nullptr;
  void* mDeviceFoundContext = nullptr;
  void* mDeviceLostContext = nullptr;

 private:
  void workerThread();
  void handleNewPort(const Tessarine::IPort::Ptr& port);  // with mDevicesMutex held
  void checkSilentSerialDevices();
  // True when the device was dropped.
  bool dropIfSilent(const std::shared_ptr<EndDevice>& device);
  void waitForPortEvent();
  void pauseBetweenPasses();

  std::unique_ptr<DiscoveryParts> mParts;  // before the references into it
  Tessarine::PortManager& mPorts;
  DeviceMatcher& mMatcher;
  Settings mSettings;  // written by configure before the worker runs
  std::thread mWorker;
  std::mutex mDevicesMutex;
  // The host of the silent device being probed (the worker's), for stop.
  std::mutex mProbingMutex;
  std::shared_ptr<Tessarine::ProtocolHost> mProbing;  // guarded by mProbingMutex
  std::atomic<bool> mStopping{false};  // from stop until the next start
  std::vector<std::shared_ptr<EndDevice>> mActiveDevices;  // guarded by mDevicesMutex
  bool mEventPending = false;                              // guarded by mEventMutex
  // Written under mEventMutex (so the worker's waits see a stop), read
  // anywhere.
  std::atomic<bool> mRunning{false};
  std::mutex mEventMutex;
  std::condition_variable mEventCond;
  bool mHalted = false;  // guarded by mHaltMutex
  std::mutex mHaltMutex;
  std::condition_variable mHaltCond;
  std::atomic<std::chrono::milliseconds> mPassPeriod{kPassPeriod};
};
