// SerialEmu::PtyDevice: the device end of a pseudo-terminal. A thread of
// its own reads what the host writes to the slave and hands it to the
// device's handler; the handler answers through send, which writes to
// the master at the pace of the device's line when a pace is set (the
// pseudo-terminal itself has no baud rate): byte by byte, or in packets of
// up to setPacketBytes bytes as a USB serial adapter delivers them, each
// written when its last byte would have crossed the line.
//
// Threads: the handler runs on the device thread; send may be called from
// any thread (writes are serialised).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pty/PseudoTerminal.h"

namespace SerialEmu {

using Bytes = std::vector<std::uint8_t>;

// The time one character takes on a line: start bit, data bits, parity
// bit when there is one, stop bits.
std::chrono::nanoseconds characterTime(unsigned int baud, unsigned int bitsPerCharacter);

class PtyDevice {
 public:
  using Handler = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

  // Opens a pseudo-terminal (std::runtime_error when none can be made) and
  // starts the device thread.
  explicit PtyDevice(Handler handler, std::chrono::nanoseconds pace = {});
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  const std::string& slavePath() const { return mPty.slavePath(); }

  // Writes the bytes to the host, paced; false when the master is gone.
  bool send(const Bytes& bytes);
  void setPace(std::chrono::nanoseconds pace) { mPace.store(pace.count()); }
  // Paced bytes go out in packets of at most this many (1, the default:
  // byte by byte).
  void setPacketBytes(std::size_t bytes) { mPacketBytes.store(bytes); }

  // CPU time the device thread has used, in seconds.
  double cpuSeconds() const;
  // Bytes written to the host so far.
  std::uint64_t bytesSent() const { return mBytesSent.load(); }

 private:
  void run();

  Tessarine::Pty::PseudoTerminal mPty;
  Handler mHandler;
  std::atomic<std::chrono::nanoseconds::rep> mPace;
  std::atomic<std::size_t> mPacketBytes{1};
  std::atomic<std::uint64_t> mBytesSent{0};
  std::mutex mWriteMutex;
  std::chrono::steady_clock::time_point mLineFree;  // guarded by mWriteMutex
  std::atomic<bool> mRunning{true};
  std::atomic<bool> mClockReady{false};
  clockid_t mCpuClock{};
  std::thread mThread;
};

// CPU time of the thread (or process) with that clock, in seconds.
double cpuSecondsOf(clockid_t clock);

}  // namespace SerialEmu
