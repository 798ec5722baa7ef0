// What the emulator programs (csp-emulator, acw-emulator) share: reading
// their numbers and files, and serving an emulator on a pseudo-terminal
// until SIGINT or SIGTERM.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serial-emulation/PtyDevice.h"

namespace SerialEmu {

// A whole number in C notation (decimal, 0x.., 0..) from 0 to maximum.
bool parseNumber(const char* text, unsigned long maximum, unsigned long& value);

// The bytes of a file of at most maximum bytes; none when it cannot be
// read or is larger.
std::optional<Bytes> readFile(const char* path, std::size_t maximum);

// Puts the emulator on a new pseudo-terminal (replies paced as given, in
// packets of at most packetBytes), prints "pty <path>" on standard output
// and serves until SIGINT or SIGTERM, then prints "sent <N> bytes". Returns the program's exit code
// (1 with a message on standard error when no pseudo-terminal can be made).
template <typename Emulator>
int servePty(const char* program, Emulator& emulator, std::chrono::nanoseconds pace,
             std::size_t packetBytes = 1);

// Installs the stop signals and waits for one; the printing and signal
// part of servePty.
int serveUntilStopped(const char* program, const std::function<std::string()>& start);

template <typename Emulator>
int servePty(const char* program, Emulator& emulator, std::chrono::nanoseconds pace,
             std::size_t packetBytes) {
  // The device thread runs before device is set and while it goes, so it
  // reaches the device through a pointer of its own.
  std::atomic<PtyDevice*> replyTo{nullptr};
  std::unique_ptr<PtyDevice> device;
  const int status = serveUntilStopped(program, [&] {
    device = std::make_unique<PtyDevice>(
        [&](const std::uint8_t* bytes, std::size_t count) {
          emulator.receive(bytes, count, [&](const Bytes& reply) {
            if (PtyDevice* pty = replyTo.load()) pty->send(reply);
          });
        },
        pace);
    device->setPacketBytes(packetBytes);
    replyTo.store(device.get());
    return device->slavePath();
  });
  if (device) {
    std::printf("sent %llu bytes\n", static_cast<unsigned long long>(device->bytesSent()));
    std::fflush(stdout);
  }
  return status;
}

}  // namespace SerialEmu
