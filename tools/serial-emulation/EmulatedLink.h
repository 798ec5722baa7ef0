// The two ways tests and benchmarks reach an emulated serial device with
// the library's own protocol layer and host on top:
//   PtyLink        the emulator on the master end of a pseudo-terminal,
//                  the library's serial port on the slave end (with the
//                  catalogue row's line options), replies paced like the
//                  device's line when a pace is given;
//   InProcessLink  a scripted in-process port whose every write the
//                  emulator answers at once (no line, no pauses).
// Both put a bare device over the host on which tasks are run, with the
// largest packet given.
//
// Emulator provides: a Model type, a constructor from it, and
//   void receive(const std::uint8_t*, std::size_t, const std::function<void(const Bytes&)>&);
//   Bytes answer(const Bytes&);
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "serial-emulation/PtyDevice.h"
#include "serial-emulation/ScriptedPort.h"
#include "serial-emulation/SerialConnection.h"

namespace SerialEmu {

template <typename Emulator, typename Protocol, typename Host>
class PtyLink {
 public:
  PtyLink(typename Emulator::Model model, std::uint32_t maxPacketSize,
          const boost::property_tree::ptree& options, std::chrono::microseconds pace)
      : mEmulator(std::move(model)),
        mProtocol(std::make_shared<Protocol>()),
        mHost(std::make_shared<Host>()) {
    // The device thread runs before mPty is set and while it is reset, so
    // it reaches the device through a pointer of its own.
    mPty = std::make_unique<PtyDevice>(
        [this](const std::uint8_t* bytes, std::size_t count) {
          mEmulator.receive(bytes, count, [this](const Bytes& reply) {
            if (PtyDevice* pty = mReplyTo.load()) pty->send(reply);
          });
        },
        pace);
    mReplyTo.store(mPty.get());
    mConnection = std::make_unique<SerialConnection>(mPty->slavePath(), options, mProtocol, mHost);
    mConnection->device()->setMaxPacketSize(maxPacketSize);
  }
  ~PtyLink() {
    mConnection.reset();
    mPty.reset();
  }
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  Emulator& emulator() { return mEmulator; }
  Host& host() { return *mHost; }
  Protocol& protocol() { return *mProtocol; }
  EndDevice* device() { return mConnection->device(); }
  PtyDevice& pty() { return *mPty; }
  SerialConnection& connection() { return *mConnection; }

 private:
  Emulator mEmulator;
  std::atomic<PtyDevice*> mReplyTo{nullptr};
  std::unique_ptr<PtyDevice> mPty;
  std::shared_ptr<Protocol> mProtocol;
  std::shared_ptr<Host> mHost;
  std::unique_ptr<SerialConnection> mConnection;
};

template <typename Emulator, typename Protocol, typename Host>
class InProcessLink {
 public:
  InProcessLink(typename Emulator::Model model, std::uint32_t maxPacketSize)
      : mEmulator(std::move(model)),
        mProtocol(std::make_shared<Protocol>()),
        mHost(std::make_shared<Host>()),
        mLink(mProtocol, mHost,
              [this](const Bytes& written) { return mEmulator.answer(written); }) {
    mLink.device()->setMaxPacketSize(maxPacketSize);
  }

  Emulator& emulator() { return mEmulator; }
  Host& host() { return *mHost; }
  Protocol& protocol() { return *mProtocol; }
  EndDevice* device() { return mLink.device(); }
  ScriptedPort& port() { return mLink.port(); }

 private:
  Emulator mEmulator;
  std::shared_ptr<Protocol> mProtocol;
  std::shared_ptr<Host> mHost;
  ScriptedLink mLink;
};

}  // namespace SerialEmu
