// A top layer for tests: records every unit that the layer below hands up
// and sends test bytes down through the stack. An optional hook runs on
// every received unit (for example to answer or to reset the stack from
// inside a delivery).
//
// Threads: received() and the counters may be read from any thread; the
// hook runs on the receiving thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "loopback/LoopbackPort.h"

namespace Tessarine::Loopback {

class RecordingLayer : public ProtocolBase {
 public:
  using Hook = std::function<void(const Bytes& unit)>;

  explicit RecordingLayer(const char* name = "Recorder");
  ~RecordingLayer() override;

  // Passes the packet to the lower layer and returns its result.
  std::uint32_t transmitPacket(ProtocolPacket* packet) override;
  // Records the unread bytes, runs the hook, returns receiveResult.
  std::uint32_t receivePacket(ProtocolPacket* packet) override;

  // Sends the bytes down as one packet built to their exact size.
  std::uint32_t send(const Bytes& bytes);

  std::vector<Bytes> received() const;
  void clear();
  void setHook(Hook hook);
  void setReceiveResult(std::uint32_t result);

 private:
  mutable std::mutex mMutex;
  std::vector<Bytes> mReceived;
  Hook mHook;
  std::uint32_t mReceiveResult = kProtocolSuccess;
};

}  // namespace Tessarine::Loopback
