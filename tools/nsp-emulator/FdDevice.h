// The emulator behind a file descriptor: the master side of a
// pseudo-terminal (the host opens the slave as a serial device) or a TCP
// listening socket on the loopback address (the host connects as a
// client, one connection at a time). A thread of its own reads what the
// host sends and lets the emulator answer; each new connection gets a
// fresh stack of frame layers. A pseudo-terminal may also be listed under
// a fixed name (a symbolic link, as a USB serial adapter's by-id name)
// that goes away while the device is away, so port discovery loses it and
// finds it again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "EmulatorStack.h"
#include "NspEmulator.h"
#include "pty/PseudoTerminal.h"

namespace NspEmu {

class FdDevice {
 public:
  // A new pseudo-terminal in raw mode; slavePath() names it. Throws
  // std::runtime_error when none can be made.
  static std::unique_ptr<FdDevice> openPty(NspEmulator& emulator, Framing framing);
  // Listens on 127.0.0.1 at the port (0: one the system picks; port()
  // names it). Throws std::runtime_error when it cannot listen.
  static std::unique_ptr<FdDevice> listenTcp(NspEmulator& emulator, Framing framing,
                                             std::uint16_t port = 0);

  ~FdDevice();
  FdDevice(const FdDevice&) = delete;
  FdDevice& operator=(const FdDevice&) = delete;

  const std::string& slavePath() const { return mSlavePath; }
  std::uint16_t port() const { return mPort; }
  // Drops the current TCP connection, as a device that goes away.
  void dropConnection();
  // Lists the pseudo-terminal under path too: a symbolic link to
  // slavePath(), made now (replacing one left at the path) and removed by
  // the destructor. Throws std::runtime_error when it cannot be made.
  void linkAs(const std::string& path);
  // The device goes away (false) or is back (true), as the emulator's
  // restart listener reports it: away drops a TCP connection and removes
  // the link; back makes the link again. Any thread.
  void setPresent(bool present);
  // CPU time the device thread has used, in seconds.
  double cpuSeconds() const;

 private:
  enum class Kind { Pty, Tcp };
  FdDevice(NspEmulator& emulator, Framing framing, Kind kind);
  void start();
  void run();
  void serve(int fd);

  NspEmulator& mEmulator;
  Framing mFraming;
  Kind mKind;
  int mListenFd = -1;  // the pty master or the listening socket
  // Holds the slave end open too, so the line keeps its settings.
  std::unique_ptr<Tessarine::Pty::PseudoTerminal> mPty;
  std::string mSlavePath;
  std::mutex mLinkMutex;
  std::string mLinkPath;  // empty: none; guarded by mLinkMutex
  std::uint16_t mPort = 0;
  std::mutex mConnectionMutex;
  int mConnectionFd = -1;  // guarded by mConnectionMutex
  std::atomic<bool> mRunning{true};
  std::atomic<bool> mClockReady{false};
  clockid_t mCpuClock{};
  std::thread mThread;
};

}  // namespace NspEmu
