// SerialEmu::ScriptedPort: an in-process stand-in for a serial port, for
// tests and fuzz targets. Every write goes to the script, whose answer is
// what the device sends back; the bytes wait in the port until polls read
// them. A read hands over at most the chunk size (0: everything waiting)
// and then reports nothing until the next poll, so one reply can be made
// to span several polls. A closed port fails writes and reads, as a port
// that has gone away.
//
// SerialEmu::ScriptedLink wires such a port under a protocol layer and a
// polled host, with a bare device over the host.
//
// Threads: every operation may be called from any thread; the script runs
// on the writing thread without the port's lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "serial-emulation/BareDevice.h"
#include "tessarine/IPort.h"
#include "tessarine/ProtocolHost.h"

namespace SerialEmu {

using Bytes = std::vector<std::uint8_t>;

class ScriptedPort : public Tessarine::PortBase {
 public:
  // The bytes the device sends in answer to one write (may be none).
  using Script = std::function<Bytes(const Bytes& written)>;

  explicit ScriptedPort(Script script = {});
  ~ScriptedPort() override;

  bool configure() override;
  bool write(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written) override;
  bool read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* received) override;
  // Starts a poll: the next read may hand over a chunk again.
  bool poll() override;
  // Returns as soon as bytes wait (or the port is closed), at most after
  // the limit.
  void waitForData(std::chrono::microseconds limit) override;
  const char* getName() const override;
  void close() override;

  void setScript(Script script);
  void setChunkSize(std::size_t size);
  // Bytes that arrive as if the device had sent them unasked.
  void inject(const Bytes& bytes);

  // Every write so far, each as it was made.
  std::vector<Bytes> writes() const;
  std::size_t pendingBytes() const;

 private:
  mutable std::mutex mMutex;
  std::condition_variable mArrived;  // bytes waiting or the port closed
  Script mScript;                   // guarded by mMutex
  std::vector<Bytes> mWrites;       // guarded by mMutex
  std::deque<std::uint8_t> mInbox;  // guarded by mMutex
  std::size_t mChunkSize = 0;       // guarded by mMutex
  bool mChunkGiven = false;         // guarded by mMutex
  bool mClosed = false;             // guarded by mMutex
};

class ScriptedLink {
 public:
  ScriptedLink(Tessarine::ProtocolBase::Ptr protocol, std::shared_ptr<Tessarine::ProtocolHost> host,
               ScriptedPort::Script script = {});
  ~ScriptedLink();
  ScriptedLink(const ScriptedLink&) = delete;
  ScriptedLink& operator=(const ScriptedLink&) = delete;

  ScriptedPort& port() { return *mPort; }
  BareDevice* device() { return mDevice.get(); }

 private:
  std::shared_ptr<ScriptedPort> mPort;
  Tessarine::ProtocolBase::Ptr mProtocol;
  std::shared_ptr<Tessarine::ProtocolHost> mHost;
  std::shared_ptr<BareDevice> mDevice;
};

}  // namespace SerialEmu
