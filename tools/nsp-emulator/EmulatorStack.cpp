// Frame layer stacks for the emulator and the in-process device thread.
#include "EmulatorStack.h"

#include <pthread.h>
#include <time.h>

#include <chrono>

#include "tessarine/CRC32Protocol.h"
#include "tessarine/SerialFrameProtocol.h"
#include "tessarine/UsbFrameProtocol.h"

namespace NspEmu {

// Maps framing names to values and back, builds the frame layers for a framing and links them
// between a port and a top layer. LoopbackDevice uses such a stack with an emulator layer on top
// and runs it on its own thread, which delivers inbox bytes and sleeps briefly when there are
// none.
bool parseFraming(const std::string& text, Framing& framing) {
  if (text == "none") {
    framing = Framing::None;
  } else if (text == "usb") {
    framing = Framing::Usb;
  } else if (text == "serial-crc32") {
    framing = Framing::SerialCrc32;
  } else {
    return false;
  }
  return true;
}

const char* framingName(Framing framing) {
  switch (framing) {
    case Framing::Usb:
      return "usb";
    case Framing::SerialCrc32:
      return "serial-crc32";
    default:
      return "none";
  }
}

std::vector<Tessarine::ProtocolBase::Ptr> makeFrameLayers(Framing framing) {
  using Tessarine::ProtocolBase;
  switch (framing) {
    case Framing::Usb:
      return {ProtocolBase::Ptr(Tessarine::UsbFrameProtocol::create())};
    // Listed from the port upward: a packet going down meets the CRC32 layer first and the serial
    // frame layer last.
    case Framing::SerialCrc32:
      return {ProtocolBase::Ptr(Tessarine::SerialFrameProtocol::create()),
              ProtocolBase::Ptr(Tessarine::CRC32Protocol::create())};
    default:
      return {};
  }
}

LinkedStack::LinkedStack(Tessarine::ProtocolBase::Ptr bottom, Framing framing,
                         Tessarine::ProtocolBase::Ptr top)
    : mBottom(std::move(bottom)), mTop(std::move(top)) {
  Tessarine::ProtocolBase::Ptr below = mBottom;
  for (const Tessarine::ProtocolBase::Ptr& layer : makeFrameLayers(framing)) {
    Tessarine::linkLayers(below, layer);
    below = layer;
  }
  // Without frame layers below is still mBottom, so the two ends are linked directly.
  Tessarine::linkLayers(below, mTop);
}

LinkedStack::~LinkedStack() {
  Tessarine::unlinkLayersAbove(mBottom);
  // The bottom is shared and can outlive this stack, so it must not keep an upper layer.
  mBottom->setUpperLayer(nullptr);
}

double threadCpuSeconds(clockid_t clock) {
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return 0.0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

LoopbackDevice::LoopbackDevice(NspEmulator& emulator,
                               std::shared_ptr<Tessarine::Loopback::LoopbackPort> port,
                               Framing framing)
    : mPort(port), mStack(port, framing, std::make_shared<EmulatorLayer>(emulator)) {
  // Started in the body, when the stack is already linked, because run delivers at once.
  mThread = std::thread(&LoopbackDevice::run, this);
}

LoopbackDevice::~LoopbackDevice() {
  // The flag must be cleared before the join, or run would never return.
  mRunning.store(false);
  mThread.join();
}

void LoopbackDevice::run() {
  pthread_getcpuclockid(pthread_self(), &mCpuClock);
  // Set only after the clock id is stored, so cpuSeconds returns 0 instead of reading an unset id.
  mClockReady.store(true);
  while (mRunning.load()) {
    // The short limit lets an idle thread look at mRunning again soon, which keeps the
    // destructor's join brief.
    if (mPort->deliver() == 0) mPort->waitForData(std::chrono::microseconds(100));
  }
}

double LoopbackDevice::cpuSeconds() const {
  return mClockReady.load() ? threadCpuSeconds(mCpuClock) : 0.0;
}

}  // namespace NspEmu
