// Tessarine::ProtocolHost: the base of the hosts that drive a port's
// protocol stack for the device tasks (the NSP, CSP and ACW hosts derive
// from it). A plain host only holds the port and watches the
// connection's activity: the device counts as gone when the connection
// has been silent for the activity time-out.
//
// Ownership: hosts are shared (std::shared_ptr); the device holds its
// host, the host holds the port from initForPort until releasePort. Each
// derived host's destructor calls its own releasePort.
//
// Threads: initForPort and releasePort are called by the device manager's
// worker. getPort, the activity timer and the time-out may be used from
// any thread (the polling thread and the device operations restart the
// timer, the worker reads it).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "tessarine/Timer.h"

namespace Tessarine {

class IPort;

class ProtocolHost {
 public:
  static constexpr std::uint32_t kDefaultActivityTimeout = 60000;  // milliseconds

  ProtocolHost();
  virtual ~ProtocolHost();
  ProtocolHost(const ProtocolHost&) = delete;
  ProtocolHost& operator=(const ProtocolHost&) = delete;

  // Attach to the port at the bottom of a linked stack; derived hosts then
  // find the top layer (findTopLayer) and start their own work.
  virtual void initForPort(const std::shared_ptr<IPort>& port);
  // Let go of the port; derived hosts stop their own work first.
  virtual void releasePort();
  // Ends at once every wait a task of the device runs on this host (the
  // library is stopping); later tasks fail at once as well. Any thread may
  // call it; it does not block. The base has no waits of its own.
  virtual void interrupt();

  // The attached port; empty before initForPort and after releasePort.
  std::shared_ptr<IPort> getPort() const;

  // Activity on the connection: restarts the activity timer.
  void noteActivity() { mActivityTimer.restart(); }
  Timer& getActivityTimer() { return mActivityTimer; }
  const Timer& getActivityTimer() const { return mActivityTimer; }

  std::uint32_t getActivityTimeout() const { return mActivityTimeout.load(); }
  void setActivityTimeout(std::uint32_t milliseconds) { mActivityTimeout.store(milliseconds); }

  // True when the connection has been silent for at least the time-out.
  bool isActivityTimeouted() const;

 private:
  mutable std::mutex mPortMutex;
  std::shared_ptr<IPort> mpPort;  // guarded by mPortMutex

 protected:
  Timer mActivityTimer;
  std::atomic<std::uint32_t> mActivityTimeout{kDefaultActivityTimeout};
};

}  // namespace Tessarine
