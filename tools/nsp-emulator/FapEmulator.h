// NspEmu::FapEmulator: plays a factory programmer from its frame table
// (start byte 0x11, command, 16-bit little-endian payload length, payload),
// written from the programmer's side and sharing no code with the
// library's receiver. It answers the query (command 0), announces and
// withdraws a slave (commands 1 and 2), and relays slave data (command 3:
// byte 0 = count + 2, byte 1 = 0x3F, byte 2 = count, the data) to an
// emulated NSP device behind it, whose replies go back the same way.
//
// Threads: receive runs on the transport's device thread; attach, detach
// and the counters may be called from any thread (one lock guards all).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "NspEmulator.h"

namespace NspEmu {

struct FapSlave {
  std::uint16_t vendorId = 0x1234;
  std::uint16_t productId = 0x0042;
  std::string name = "EMUSLAVE";
  std::string manufacturer = "Emulated";
  std::string serial = "SLAVE0001";
};

class FapEmulator {
 public:
  using Send = std::function<void(const Bytes&)>;

  // slave: the device behind the programmer; send: bytes to the host.
  FapEmulator(NspEmulator& slave, Send send);

  // Bytes from the host.
  void receive(const std::uint8_t* bytes, std::size_t count);

  void attach(const FapSlave& slave = {});
  void detach();
  // Sends a frame as it is given (tests of the receiver's limits).
  void sendRaw(const Bytes& bytes);

  unsigned int queries() const;
  // Slave data frames received from the host, and their data bytes.
  unsigned int slaveFrames() const;
  // Whether queries get their reply (true at first).
  void setAnswerQueries(bool answer);

  // One frame's bytes.
  static Bytes frame(std::uint8_t command, const Bytes& payload);

 private:
  void handleFrame(std::uint8_t command, const Bytes& payload);
  void sendSlaveData(const Bytes& data);

  NspEmulator& mSlave;
  Send mSend;
  mutable std::mutex mMutex;
  bool mAttached = false;  // guarded by mMutex
  bool mAnswerQueries = true;  // guarded by mMutex
  bool mFreshSlave = false;    // guarded by mMutex
  unsigned int mQueries = 0, mSlaveFrames = 0;
  // Receive state, owned by the feeding thread.
  Bytes mPending;
};

}  // namespace NspEmu
