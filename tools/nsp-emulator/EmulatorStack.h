// The frames an emulated device is reached through, and the stacks that
// put an emulator (or, for tests, the library's NSP layer) above a port.
//   None         the NSP bytes as they are (in-process pairs)
//   Usb          USB subframes, as a HID watch sends them
//   SerialCrc32  serial frames around a CRC-32 trailer, as on a serial line
// The frame layers are the library's, which are tested on their own
// against their wire tables; the NSP side of the emulator is its own.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NspEmulator.h"
#include "loopback/LoopbackPort.h"
#include "tessarine/ProtocolBase.h"

namespace NspEmu {

enum class Framing { None, Usb, SerialCrc32 };

// "none", "usb", "serial-crc32"; false for any other text.
bool parseFraming(const std::string& text, Framing& framing);
const char* framingName(Framing framing);

// Fresh frame layers, from the port upward.
std::vector<Tessarine::ProtocolBase::Ptr> makeFrameLayers(Framing framing);

// Links bottom, the frame layers and top into one stack; unlinks it when
// destroyed.
class LinkedStack {
 public:
  LinkedStack(Tessarine::ProtocolBase::Ptr bottom, Framing framing,
              Tessarine::ProtocolBase::Ptr top);
  ~LinkedStack();
  LinkedStack(const LinkedStack&) = delete;
  LinkedStack& operator=(const LinkedStack&) = delete;

  const Tessarine::ProtocolBase::Ptr& bottom() const { return mBottom; }
  const Tessarine::ProtocolBase::Ptr& top() const { return mTop; }

 private:
  Tessarine::ProtocolBase::Ptr mBottom;
  Tessarine::ProtocolBase::Ptr mTop;
};

// The emulator on the device end of an in-process port pair: a thread of
// its own delivers what the host wrote and lets the emulator answer.
class LoopbackDevice {
 public:
  LoopbackDevice(NspEmulator& emulator, std::shared_ptr<Tessarine::Loopback::LoopbackPort> port,
                 Framing framing = Framing::None);
  ~LoopbackDevice();
  LoopbackDevice(const LoopbackDevice&) = delete;
  LoopbackDevice& operator=(const LoopbackDevice&) = delete;

  // CPU time the device thread has used, in seconds.
  double cpuSeconds() const;

 private:
  void run();

  std::shared_ptr<Tessarine::Loopback::LoopbackPort> mPort;
  LinkedStack mStack;
  std::atomic<bool> mRunning{true};
  std::atomic<bool> mClockReady{false};
  clockid_t mCpuClock{};
  std::thread mThread;
};

// CPU time of the thread with that clock, in seconds.
double threadCpuSeconds(clockid_t clock);

}  // namespace NspEmu
