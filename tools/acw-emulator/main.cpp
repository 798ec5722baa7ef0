// acw-emulator: an emulated ACW dive computer on a pseudo-terminal, with
// its replies paced like a 2400-baud line, for trying the library (or a
// host program) without a dive computer.
//
//   acw-emulator [--model-code N] [--sw N] [--serial A.B.C.D] [--eeprom FILE]
//                [--profile FILE]... [--no-pace] [--silent]
//
// --eeprom loads a plain byte image (at most 8,192 bytes; the rest stays as
// the built-in pattern; the identity options are applied after it);
// every --profile adds a stored dive profile (the built-in ones are
// dropped once one is given). Prints "pty <path>" and serves until SIGINT
// or SIGTERM.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "AcwConnection.h"
#include "AcwEmulator.h"
#include "serial-emulation/PtyDevice.h"

namespace {

volatile std::sig_atomic_t gStop = 0;

void onSignal(int) { gStop = 1; }

int usage() {
  std::fprintf(stderr,
               "usage: acw-emulator [--model-code N] [--sw N] [--serial A.B.C.D] [--eeprom FILE]\n"
               "                    [--profile FILE]... [--no-pace] [--silent]\n");
  return 2;
}

bool parseNumber(const char* text, unsigned long maximum, unsigned long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoul(text, &end, 0);
  return errno == 0 && end != text && *end == '\0' && value <= maximum && text[0] != '-';
}

std::optional<AcwEmu::Bytes> readFile(const char* path, std::size_t maximum) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  AcwEmu::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() > maximum) return std::nullopt;
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  AcwEmu::AcwDeviceModel model;
  AcwEmu::AcwBehaviour behaviour;
  std::optional<std::uint8_t> modelCode, software;
  std::optional<std::array<std::uint8_t, 4>> serial;
  std::vector<AcwEmu::Bytes> profiles;
  bool pace = true;
  unsigned long number = 0;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    const auto take = [&] { return value ? (++i, true) : false; };
    if (arg == "--model-code" && take() && parseNumber(value, 255, number)) {
      modelCode = static_cast<std::uint8_t>(number);
    } else if (arg == "--sw" && take() && parseNumber(value, 255, number)) {
      software = static_cast<std::uint8_t>(number);
    } else if (arg == "--serial" && take()) {
      unsigned a = 0, b = 0, c = 0, d = 0;
      char tail = 0;
      if (std::sscanf(value, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 ||
          c > 255 || d > 255)
        return usage();
      serial =
          std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                      static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
    } else if (arg == "--eeprom" && take()) {
      const auto image = readFile(value, AcwEmu::AcwDeviceModel::kEepromSize);
      if (!image) {
        std::fprintf(stderr, "acw-emulator: %s is not an image of at most 8192 bytes\n", value);
        return 1;
      }
      std::copy(image->begin(), image->end(), model.eeprom.begin());
    } else if (arg == "--profile" && take()) {
      const auto profile = readFile(value, 8192);
      if (!profile) {
        std::fprintf(stderr, "acw-emulator: %s is not a profile of at most 8192 bytes\n", value);
        return 1;
      }
      profiles.push_back(*profile);
    } else if (arg == "--no-pace") {
      pace = false;
    } else if (arg == "--silent") {
      behaviour.silent = true;
    } else {
      return usage();
    }
  }
  const std::size_t at = AcwEmu::AcwDeviceModel::kModelCodeAddress;
  if (modelCode) model.eeprom[at] = *modelCode;
  if (software) model.eeprom[at + 1] = *software;
  if (serial) std::copy(serial->begin(), serial->end(), model.eeprom.begin() + at + 2);
  if (!profiles.empty()) model.profiles = profiles;

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  try {
    AcwEmu::AcwEmulator emulator(model);
    emulator.setBehaviour(behaviour);
    std::unique_ptr<SerialEmu::PtyDevice> device;
    device = std::make_unique<SerialEmu::PtyDevice>(
        [&](const std::uint8_t* bytes, std::size_t count) {
          emulator.receive(bytes, count, [&](const AcwEmu::Bytes& reply) { device->send(reply); });
        },
        pace ? AcwEmu::acwCharacterTime() : std::chrono::microseconds(0));
    std::printf("pty %s\n", device->slavePath().c_str());
    std::fflush(stdout);
    while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "acw-emulator: %s\n", e.what());
    return 1;
  }
  return 0;
}
