// csp-emulator: an emulated CSP dive computer on a pseudo-terminal, for
// trying the library (or a host program) without a dive computer.
//
//   csp-emulator [--play MODEL [--dives N]] [--model-code N] [--sw A.B.C]
//                [--eeprom FILE] [--status N] [--baud N [--packet N]] [--silent]
//
// --play plays one of the models of PlayedModels.cpp, named or given by
// its model code ("--play vantra", "--play 28"; --vantra is short for the
// first), whose memory holds a demonstration image with N dives (4 unless
// given; give it before the other options); every request that changes
// the device is printed as "write <id>: <payload in hex>".
// --eeprom loads a plain byte image (at most the model's memory, 65,536
// or 32,768 bytes; the rest stays as the built-in pattern); --status makes the clock, history and
// dive mode commands answer that status; --baud paces the replies like a line of that rate (8 data
// bits, no parity, 1 stop bit), handed on in packets of up to 64 bytes, each when its last byte has
// crossed the line, as a USB serial adapter does (--packet N: up to N bytes, 1 for byte by byte).
// Prints "pty <path>" and serves until SIGINT or SIGTERM, then "sent <N>
// bytes".
#include <algorithm>
#include <cstdio>
#include <string>

#include "CspEmulator.h"
#include "PlayedModels.h"
#include "serial-emulation/ProgramSupport.h"

namespace {

// The paced replies reach the host in packets of this many bytes, as
// through the USB serial adapter of a dive computer's cable.
constexpr unsigned long kUsbPacket = 64;

int usage() {
  std::fprintf(
      stderr,
      "usage: csp-emulator [--play MODEL [--dives N]] [--model-code N] [--sw A.B.C]\n"
      "                    [--eeprom FILE] [--status N] [--baud N [--packet N]] [--silent]\n");
  return 2;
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

}  // namespace

int main(int argc, char** argv) {
  using SerialEmu::parseNumber;
  CspEmu::CspDeviceModel model;
  CspEmu::CspBehaviour behaviour;
  unsigned long number = 0, baud = 0, packet = kUsbPacket;
  const CspEmu::PlayedModel* played = nullptr;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    const auto take = [&] { return value ? (++i, true) : false; };
    if (arg == "--vantra" || (arg == "--play" && take())) {
      played = CspEmu::findPlayedModel(arg == "--vantra" ? "vantra" : value);
      if (!played) {
        std::fprintf(stderr, "csp-emulator: no model %s; models:", value);
        for (const auto& row : CspEmu::playedModels())
          std::fprintf(stderr, " %s (%u)", row.name, row.modelCode);
        std::fprintf(stderr, "\n");
        return 2;
      }
      model = played->make(4);
      behaviour.onWrite = [](const CspEmu::Frame& frame) {
        std::printf("write %u:", frame.id);
        for (std::uint8_t b : frame.payload) std::printf(" %02x", b);
        std::printf("\n");
        std::fflush(stdout);
      };
    } else if (arg == "--dives" && played && take() && parseNumber(value, 120, number)) {
      model.eeprom = played->make(number).eeprom;
    } else if (arg == "--model-code" && take() && parseNumber(value, 255, number)) {
      model.modelCode = static_cast<std::uint8_t>(number);
    } else if (arg == "--sw" && take() && parseVersion(value, model)) {
    } else if (arg == "--eeprom" && take()) {
      const auto image = SerialEmu::readFile(value, model.eeprom.size());
      if (!image) {
        std::fprintf(stderr, "csp-emulator: %s is not an image of at most %zu bytes\n", value,
                     model.eeprom.size());
        return 1;
      }
      std::copy(image->begin(), image->end(), model.eeprom.begin());
    } else if (arg == "--status" && take() && parseNumber(value, 255, number)) {
      behaviour.status = static_cast<std::uint8_t>(number);
    } else if (arg == "--baud" && take() && parseNumber(value, 4000000, baud) && baud > 0) {
    } else if (arg == "--packet" && take() && parseNumber(value, 4096, packet) && packet > 0) {
    } else if (arg == "--silent") {
      behaviour.silent = true;
    } else {
      return usage();
    }
  }

  CspEmu::CspEmulator emulator(model);
  emulator.setBehaviour(behaviour);
  return SerialEmu::servePty("csp-emulator", emulator,
                             SerialEmu::characterTime(static_cast<unsigned>(baud), 10), packet);
}
