// Tessarine::PolledHost: the common part of the hosts without a thread of
// their own (the CSP and ACW hosts). The task that waits for a reply calls
// poll() on its own thread: the port is read, the protocol on top of the
// stack cuts what arrived into replies, and each reply goes to the
// handler registered for its message id (byte 0), on the same thread.
//
// Derived (CRTP) provides:
//   static constexpr const char* kHostName;     // in log lines
//   void afterReplies(Packet& last);            // after a poll that took replies
// Protocol provides bool getReceivedPacket(Packet&).
//
// Ownership: held by a shared reference (the device owns it); handlers get
// a shared reference to the host, empty while it is being destroyed.
//
// Threads and locks: the host's recursive lock guards the handler table
// and the protocol link; it is held while a handler runs, so a handler may
// add or remove handlers. The port link has the base's own lock.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/Log.h"
#include "tessarine/IPort.h"
#include "tessarine/LinkResult.h"
#include "tessarine/ProtocolHost.h"

namespace Tessarine {

// Results of a polled host's poll (LinkResult).
constexpr std::uint32_t kPolledHostOk = code(LinkResult::OK);
constexpr std::uint32_t kPolledHostNoPort = code(LinkResult::CLOSED);

template <typename Derived, typename Protocol, typename Packet>
class PolledHost : public ProtocolHost, public std::enable_shared_from_this<Derived> {
 public:
  // True when the handler has dealt with the reply.
  using HandlerFunction = bool (*)(void* context, Packet& packet,
                                   const std::shared_ptr<Derived>& host);
  struct PacketHandler {
    HandlerFunction function = nullptr;
    void* context = nullptr;
  };

  // When a poll took no reply, it waits for data on the port this long at
  // most (never longer than the wait it was given) before returning, so a
  // task that polls in a loop does not spin while the device is silent,
  // yet polls again as soon as bytes arrive. A port that wakes its waiter
  // when data arrive (IPort::wakesOnData) is waited on up to
  // kWakingPause: the poll still returns as the bytes come, and a slow
  // line no longer wakes the task thousands of times per reply.
  static constexpr std::chrono::microseconds kIdlePause{500};
  static constexpr std::chrono::microseconds kWakingPause{std::chrono::milliseconds(50)};

  ~PolledHost() override = default;

  // Stores the port and keeps the top of its stack as the protocol (empty
  // when the top is not of the host's protocol). Logged at DEBUG.
  void initForPort(const std::shared_ptr<IPort>& port) override {
    ProtocolHost::initForPort(port);
    {
      std::lock_guard<std::recursive_mutex> lock(mMutex);
      mpProtocol = std::dynamic_pointer_cast<Protocol>(findTopLayer(port));
    }
    HLOG_DEBUG("%s: initialized for port %p", Derived::kHostName, static_cast<void*>(port.get()));
  }

  // Drops the protocol and the port; safe to call more than once.
  void releasePort() override {
    {
      std::lock_guard<std::recursive_mutex> lock(mMutex);
      mpProtocol.reset();
    }
    ProtocolHost::releasePort();
  }

  // Reads what the port has, routes every complete reply (oldest first)
  // and restarts the activity timer, also when the port's read failed.
  // kPolledHostOk, or kPolledHostNoPort without a port. wait: the
  // caller's wait in milliseconds, which only bounds the idle pause.
  std::uint32_t poll(unsigned int wait) {
    const std::shared_ptr<IPort> port = getPort();
    if (!port) return kPolledHostNoPort;
    bool routed = false;
    if (port->poll()) {
      const std::shared_ptr<Protocol> protocol = getProtocol();
      Packet packet;
      Packet last;
      while (protocol && protocol->getReceivedPacket(packet)) {
        routePacket(packet);
        last = packet;
        routed = true;
      }
      if (routed) static_cast<Derived*>(this)->afterReplies(last);
    }
    mActivityTimer.restart();
    if (!routed && wait > 0) {
      const auto pause = std::min<std::chrono::microseconds>(
          port->wakesOnData() ? kWakingPause : kIdlePause, std::chrono::milliseconds(wait));
      port->waitForData(pause);
    }
    return kPolledHostOk;
  }

  // Calls the handler of the reply's id with the lock held and returns its
  // answer; false (logged at DEBUG) when the id has none.
  bool routePacket(Packet& packet) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    const auto handler = mHandlers.find(packet.bytes[0]);
    if (handler == mHandlers.end()) {
      HLOG_DEBUG("%s: Cannot find handler for packet with id %d", Derived::kHostName,
                 static_cast<int>(packet.bytes[0]));
      return false;
    }
    const PacketHandler entry = handler->second;
    return entry.function(entry.context, packet, this->weak_from_this().lock());
  }

  // One handler per id (by its low byte, which is what replies carry): the
  // first registration stays until it is removed.
  void addHandler(std::uint32_t id, HandlerFunction function, void* context) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mHandlers.try_emplace(static_cast<std::uint8_t>(id & 0xFF), PacketHandler{function, context});
  }
  void removeHandler(std::uint32_t id) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mHandlers.erase(static_cast<std::uint8_t>(id & 0xFF));
  }
  bool hasHandler(std::uint32_t id) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mHandlers.count(static_cast<std::uint8_t>(id & 0xFF)) != 0;
  }

  // The protocol on top of the port's stack; empty before initForPort,
  // after releasePort and when the top is of another kind.
  std::shared_ptr<Protocol> getProtocol() {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mpProtocol;
  }

 protected:
  PolledHost() = default;

 private:
  std::recursive_mutex mMutex;
  std::map<std::uint8_t, PacketHandler> mHandlers;  // guarded by mMutex
  std::shared_ptr<Protocol> mpProtocol;             // guarded by mMutex
};

}  // namespace Tessarine
