// acw-emulator: an emulated ACW dive computer on a pseudo-terminal, with
// its replies paced like a 2400-baud line, for trying the library (or a
// host program) without a dive computer.
//
//   acw-emulator [--model-code N] [--sw N] [--serial A.B.C.D] [--eeprom FILE]
//                [--profile FILE]... [--dive FILE]... [--no-pace] [--silent]
//
// --eeprom loads a plain byte image (at most 8,192 bytes; the rest stays as
// the built-in pattern; the identity options are applied after it);
// every --profile adds a stored dive profile as it is sent (the built-in
// ones are dropped once one is given); every --dive adds a dive, oldest
// first, as start block, samples and end block, which the device hands out
// newest first and byte-reversed after the --profile ones. Prints "pty <path>" and serves until SIGINT
// or SIGTERM.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "AcwConnection.h"
#include "AcwEmulator.h"
#include "serial-emulation/ProgramSupport.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: acw-emulator [--model-code N] [--sw N] [--serial A.B.C.D] [--eeprom FILE]\n"
               "                    [--profile FILE]... [--dive FILE]... [--no-pace] [--silent]\n");
  return 2;
}

bool parseSerial(const char* text, std::array<std::uint8_t, 4>& serial) {
  unsigned parts[4] = {};
  char tail = 0;
  if (std::sscanf(text, "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4)
    return false;
  for (int i = 0; i < 4; ++i) {
    if (parts[i] > 255) return false;
    serial[i] = static_cast<std::uint8_t>(parts[i]);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using SerialEmu::parseNumber;
  AcwEmu::AcwDeviceModel model;
  AcwEmu::AcwBehaviour behaviour;
  std::optional<std::uint8_t> modelCode, software;
  std::array<std::uint8_t, 4> serialBytes{};
  bool serial = false;
  std::vector<AcwEmu::Bytes> profiles;
  std::vector<AcwEmu::Bytes> dives;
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
    } else if (arg == "--serial" && take() && parseSerial(value, serialBytes)) {
      serial = true;
    } else if (arg == "--eeprom" && take()) {
      const auto image = SerialEmu::readFile(value, model.eeprom.size());
      if (!image) {
        std::fprintf(stderr, "acw-emulator: %s is not an image of at most 8192 bytes\n", value);
        return 1;
      }
      std::copy(image->begin(), image->end(), model.eeprom.begin());
    } else if (arg == "--profile" && take()) {
      const auto profile = SerialEmu::readFile(value, 8192);
      if (!profile) {
        std::fprintf(stderr, "acw-emulator: %s is not a profile of at most 8192 bytes\n", value);
        return 1;
      }
      profiles.push_back(*profile);
    } else if (arg == "--dive" && take()) {
      const auto dive = SerialEmu::readFile(value, 8192);
      if (!dive) {
        std::fprintf(stderr, "acw-emulator: %s is not a dive of at most 8192 bytes\n", value);
        return 1;
      }
      dives.push_back(*dive);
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
  if (serial) std::copy(serialBytes.begin(), serialBytes.end(), model.eeprom.begin() + at + 2);
  for (const AcwEmu::Bytes& dive : AcwEmu::AcwDeviceModel::handedOut(dives)) profiles.push_back(dive);
  if (!profiles.empty()) model.profiles = profiles;

  AcwEmu::AcwEmulator emulator(model);
  emulator.setBehaviour(behaviour);
  return SerialEmu::servePty("acw-emulator", emulator,
                             pace ? AcwEmu::acwCharacterTime() : std::chrono::microseconds(0));
}
