// csp-emulator: an emulated CSP dive computer on a pseudo-terminal, for
// trying the library (or a host program) without a dive computer.
//
//   csp-emulator [--model-code N] [--sw A.B.C] [--eeprom FILE] [--status N]
//                [--baud N] [--silent]
//
// --eeprom loads a plain byte image (at most 65,536 bytes; the rest stays
// as the built-in pattern); --status makes the clock, history and dive
// mode commands answer that status; --baud paces the replies like a line
// of that rate (8 data bits, no parity, 1 stop bit). Prints "pty <path>"
// and serves until SIGINT or SIGTERM.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "CspEmulator.h"
#include "serial-emulation/PtyDevice.h"

namespace {

volatile std::sig_atomic_t gStop = 0;

void onSignal(int) { gStop = 1; }

int usage() {
  std::fprintf(stderr,
               "usage: csp-emulator [--model-code N] [--sw A.B.C] [--eeprom FILE] [--status N]\n"
               "                    [--baud N] [--silent]\n");
  return 2;
}

bool parseNumber(const char* text, unsigned long maximum, unsigned long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoul(text, &end, 0);
  return errno == 0 && end != text && *end == '\0' && value <= maximum && text[0] != '-';
}

bool parseVersion(const char* text, CspEmu::CspDeviceModel& model) {
  unsigned a = 0, b = 0, c = 0;
  char tail = 0;
  if (std::sscanf(text, "%u.%u.%u%c", &a, &b, &c, &tail) != 3 || a > 255 || b > 255 || c > 255)
    return false;
  model.swMajor = static_cast<std::uint8_t>(a);
  model.swMinor = static_cast<std::uint8_t>(b);
  model.swBuild = static_cast<std::uint8_t>(c);
  return true;
}

bool loadImage(const char* path, CspEmu::Bytes& image) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const CspEmu::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() > image.size()) return false;
  std::copy(bytes.begin(), bytes.end(), image.begin());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CspEmu::CspDeviceModel model;
  CspEmu::CspBehaviour behaviour;
  unsigned long number = 0, baud = 0;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    const auto take = [&] { return value ? (++i, true) : false; };
    if (arg == "--model-code" && take() && parseNumber(value, 255, number)) {
      model.modelCode = static_cast<std::uint8_t>(number);
    } else if (arg == "--sw" && take() && parseVersion(value, model)) {
    } else if (arg == "--eeprom" && take()) {
      if (!loadImage(value, model.eeprom)) {
        std::fprintf(stderr, "csp-emulator: %s is not an image of at most 65536 bytes\n", value);
        return 1;
      }
    } else if (arg == "--status" && take() && parseNumber(value, 255, number)) {
      behaviour.status = static_cast<std::uint8_t>(number);
    } else if (arg == "--baud" && take() && parseNumber(value, 4000000, baud) && baud > 0) {
    } else if (arg == "--silent") {
      behaviour.silent = true;
    } else {
      return usage();
    }
  }

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  try {
    CspEmu::CspEmulator emulator(model);
    emulator.setBehaviour(behaviour);
    std::unique_ptr<SerialEmu::PtyDevice> device;
    device = std::make_unique<SerialEmu::PtyDevice>(
        [&](const std::uint8_t* bytes, std::size_t count) {
          emulator.receive(bytes, count, [&](const CspEmu::Bytes& reply) { device->send(reply); });
        },
        SerialEmu::characterTime(static_cast<unsigned>(baud), 10));
    std::printf("pty %s\n", device->slavePath().c_str());
    std::fflush(stdout);
    while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "csp-emulator: %s\n", e.what());
    return 1;
  }
  return 0;
}
