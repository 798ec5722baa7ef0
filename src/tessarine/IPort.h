// Tessarine::IPort: a port, the bottom layer of a device connection's
// protocol stack. It moves raw bytes over one channel (USB, serial line,
// TCP connection), hands what it reads upward as packets (poll) and
// writes what comes down (transmitPacket). Tessarine::PortBase is the
// base of every concrete port.
//
// Ownership: ports are shared (std::shared_ptr). The port manager holds
// every open port; the layers stacked on a port and the port refer to
// each other, so deleteProtocols() must break the stack before the port
// can go.
//
// Threads: poll, read and waitForData run on the thread that polls the
// port: the protocol host's, or a task the host lets read in its place,
// one thread at a time (the host orders the turns). write and
// transmitPacket run on the threads of the device tasks,
// configure/open/close/isAlive on the device manager's worker.
// Each concrete port guards its own receive buffer; mOptions and the
// links are set by the worker before a host uses the port.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <chrono>
#include <cstdint>
#include <memory>

#include "tessarine/PortInfo.h"
#include "tessarine/ProtocolBase.h"

namespace Tessarine {

class MatchPort;

class IPort : public ProtocolBase {
 public:
  using Ptr = std::shared_ptr<IPort>;
  using DataAvailableCallback = void (*)(void* context);

  // Takes the description's type and its match rule.
  explicit IPort(const PortInfo& info);
  // For a port that no description stands for: no match rule.
  explicit IPort(PortType type);
  ~IPort() override;

  // A port is the bottom of its stack: a lower layer is ignored.
  void setLowerLayer(ProtocolBase::Ptr lower) override;

  // Reads (1024 bytes at a time) until a read brings nothing, passing
  // each chunk up through receivePacket as one packet (its result is not
  // looked at). False when a read fails, else true.
  virtual bool poll();
  // Applies mOptions (the defaults when empty). False when the line or
  // device cannot be set up.
  virtual bool configure() = 0;
  // Default: true.
  virtual bool open();
  // Default: nothing.
  virtual void close();
  // Writes all bytes or fails; written (may be null) gets the count.
  virtual bool write(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written) = 0;
  // Hands over what has arrived, waiting at most briefly: true with a
  // count of 0 when nothing came, false when the port has failed.
  virtual bool read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* received) = 0;
  // Blocks the polling thread until data may be there to read or limit has
  // passed, whichever comes first; it may also return early for no reason,
  // so the caller reads to find out. Reads nothing itself. Default: sleeps
  // the whole limit (a port that cannot tell when data arrive).
  virtual void waitForData(std::chrono::microseconds limit);
  // True when waitForData returns as soon as data arrive, so a caller may
  // wait the whole time it is prepared to; false (the default) when it
  // only sleeps, so a caller waits in short steps.
  virtual bool wakesOnData() const;
  virtual const char* getName() const = 0;
  // Default: true.
  virtual bool isAlive();
  // Default: 0.
  virtual std::uint32_t getPortBus() const;
  virtual std::uint32_t getPortBusLocation() const;
  // Default: false (no port of this library offers data events).
  virtual bool isDataEventingSupported();
  // Default: nothing.
  virtual void setDataAvailableCallback(DataAvailableCallback callback, void* context);

  // Breaks up the stack above the port: every layer lets go of its
  // neighbours (the topmost keeps its upper link), the port's upper link
  // is empty afterwards.
  void deleteProtocols();

  // The catalogue row's port options; empty until the matcher sets them.
  boost::property_tree::ptree mOptions;
  // From the description; the matcher reads the port's description here.
  std::shared_ptr<MatchPort> mMatchPort;
  PortType mPortType;
};

class PortBase : public IPort {
 public:
  using IPort::IPort;
  ~PortBase() override;

  // Writes all bytes of the packet (from its first) with write. 0, or
  // kProtocolFailure when write fails.
  std::uint32_t transmitPacket(ProtocolPacket* packet) override;
  // Rewinds the packet and hands it to the upper layer; without one logs
  // "<name>: missing upper layer" and fails.
  std::uint32_t receivePacket(ProtocolPacket* packet) override;
  const char* getName() const override;
  void setDataAvailableCallback(DataAvailableCallback callback, void* context) override;

 protected:
  // Stored only; no port of this library calls it.
  DataAvailableCallback mDataAvailableCallback = nullptr;
  void* mDataAvailableContext = nullptr;
};

}  // namespace Tessarine
